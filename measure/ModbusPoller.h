#pragma once
// Polling MODBUS registers over the port, whatever interface mode the console is in.
//
// How it works: one read request (03 or 04) is outstanding at a time, asked through the port
// session's exchange() (so the receive box and the status line see it as any request, and it takes
// its line turn after the user's own requests and the other senders'). The exchange waits for the
// reply to it or for the status line's wait (the longest reply's line time plus kReplyMarginMs,
// from the request's last byte); the next poll is due one interval after the previous one went,
// or at once when that is past, always after the 3.5-character silence that ends a frame.
//
// What counts: 已发送, every request the port accepted; 有效应答, a reply to the request with a
// right CRC; 异常应答, an exception reply with a right CRC; 无应答, no right reply within the wait
// (a reply with a wrong CRC, or from the right address but not answering the request, such as
// another function or byte count, counts here too, as the status line judges it). 用时 is from the
// request's last byte to the arrival of the reply's last byte, as the status line measures it.
// Each decoded value is a sample stamped with the arrival of the chunk that completed the reply.

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>

#include "measure/LineTiming.h"
#include "platform/serial/SerialError.h"
#include "protocol/RegisterValues.h"
#include "traffic/Exchange.h"

namespace measure {

struct PollSettings {
    int slave = 1;           // 1 to 247
    int function = 0x03;     // 0x03 or 0x04
    int startRegister = 0;   // 0 to 65535
    int count = 1;           // 1 to 125
    protocol::RegisterType type = protocol::RegisterType::Int16;
    protocol::ByteOrder order = protocol::ByteOrder::ABCD;
    int decimals = 0;        // 0 to 6
    int intervalMs = 1000;
    bool operator==(const PollSettings&) const = default;
};

struct PollStats {
    qint64 sent = 0;
    qint64 valid = 0;
    qint64 exceptions = 0;
    qint64 noReply = 0;
    qint64 timed = 0;       // replies timed (valid and exception)
    double minMs = 0;
    double maxMs = 0;
    double sumMs = 0;
    double averageMs() const { return timed ? sumMs / double(timed) : 0; }
};

class ModbusPoller : public QObject {
    Q_OBJECT
public:
    explicit ModbusPoller(traffic::Exchange& exchange, QObject* parent = nullptr);

    void setLineSettings(const platform::LineSettings& line) { m_line = line; }

    // The shortest interval the line allows: the request's and the longest reply's line time.
    static int MinimumIntervalMs(const PollSettings& settings, const platform::LineSettings& line);
    // Empty when the settings can be polled, else what is wrong (in the window's words).
    static QString Problem(const PollSettings& settings);
    // One series name per decoded value: the slave and the value's first register.
    static QStringList SeriesNames(const PollSettings& settings);

    // Starts polling (statistics start from zero); the interval is raised to the minimum. False
    // when the settings are wrong.
    bool start(const PollSettings& settings);
    void stop();
    bool isRunning() const { return m_running; }
    const PollSettings& settings() const { return m_settings; }
    const PollStats& stats() const { return m_stats; }

signals:
    // The values one right reply held, in register order.
    void samples(qint64 at, const QVector<double>& values);
    void statsChanged();
    // A write the port refused; NotOpen stops the polling.
    void writeFailed(platform::SerialError error);
    void runningChanged(bool running);

private:
    void ask();
    void onAnswer(const traffic::Answer& answer);
    void noteTime(double ms);

    traffic::Exchange& m_exchange;
    platform::LineSettings m_line = DefaultLine();
    PollSettings m_settings;
    PollStats m_stats;
    QByteArray m_request;
    quint64 m_asked = 0;  // the request in the exchange, 0 when none
    bool m_running = false;
    Stamp m_nextDue = 0;
};

}  // namespace measure
