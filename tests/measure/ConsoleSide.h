#pragma once
// The console's side of a pseudo-terminal, as the traffic path gives it to the measurement
// window: a real serial kit, a write function that reports what the kit took (sent) and every
// read (received), stamped with the traffic path's clock.

#include <QObject>

#include <functional>
#include <vector>

#include "PtyPair.h"
#include "measure/LineTiming.h"
#include "platform/serial/SerialKit.h"

class ConsoleSide : public QObject {
    Q_OBJECT
public:
    explicit ConsoleSide(PtyPair& pty, int baudRate = 115200)
    {
        m_openError = m_kit.Open(pty.slavePath());
        m_kit.Setup(baudRate, 8, platform::kParityNone, platform::kStopBitsOne);
        connect(&m_kit, &platform::SerialKit::portEvent, this, [this] {
            char buffer[4096];
            std::int64_t got = 0;
            while (m_kit.Read(buffer, sizeof buffer, &got) == platform::SerialError::Ok && got > 0) {
                emit received(measure::Now(), QByteArray(buffer, qsizetype(got)));
            }
        });
    }

    // What the traffic path's write does: the kit's answer, and sent() for what it took.
    platform::SerialError write(const QByteArray& bytes)
    {
        const platform::SerialError error = m_kit.WriteString(bytes);
        if (error == platform::SerialError::Ok) {
            emit sent(measure::Now(), bytes);
        }
        return error;
    }
    std::function<platform::SerialError(const QByteArray&)> writer()
    {
        return [this](const QByteArray& bytes) { return write(bytes); };
    }
    platform::SerialKit& kit() { return m_kit; }
    // Checked by the test: a constructor cannot fail a test.
    platform::SerialError openError() const { return m_openError; }

signals:
    void sent(qint64 at, const QByteArray& bytes);
    void received(qint64 at, const QByteArray& bytes);

private:
    platform::SerialKit m_kit;
    platform::SerialError m_openError = platform::SerialError::Ok;
};
