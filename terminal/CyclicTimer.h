#pragma once
// The timer of cyclic sending. It keeps its schedule: each tick is due one interval after the
// previous one was due, not after it ran, so the rate does not drift.

#include <QObject>
#include <QTimer>

#include <cstdint>

namespace terminal {

class CyclicTimer : public QObject {
    Q_OBJECT
public:
    explicit CyclicTimer(QObject* parent = nullptr);

    void start(std::uint32_t intervalMs);
    void stop();
    bool isActive() const;
    std::uint32_t interval() const { return m_interval; }

signals:
    void timeout();

private:
    QTimer m_timer;
    std::uint32_t m_interval = 0;
};

}  // namespace terminal
