#pragma once
// The timer of cyclic sending. It keeps its schedule: tick n is due n intervals after the start,
// so each tick is due one interval after the previous one was due, not after it ran, and the rate
// does not drift.
//
// How it works: a repeating Qt timer re-arms itself one interval after it *fired* and drops every
// tick that comes late, which at 1 ms costs about a tenth of the ticks. Instead, one single-shot
// precise timer is armed for the next due time on the schedule, rounded up to whole milliseconds
// (so it never fires early). A tick that comes late is delivered at once and the one after it is
// armed for its own due time, so a late tick is caught up by the next ones. Only when the event
// loop falls two or more intervals behind (a modal drag, a stalled machine) are the missed ticks
// dropped: the schedule moves on to the latest due time that has passed, so a stall gives at most
// two ticks in a row, never a burst.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdint>

namespace terminal {

// The schedule alone, on a monotonic clock in nanoseconds; CyclicTimer drives it.
class CyclicSchedule {
public:
    // Tick 1 is due one interval after `nowNs`. An interval below 1 ns is taken as 1 ns.
    void start(std::int64_t nowNs, std::int64_t intervalNs);
    std::int64_t nextDue() const { return m_startNs + m_tick * m_intervalNs; }
    std::int64_t tick() const { return m_tick; }
    // The due tick was delivered at `nowNs`: moves on to the tick after it, or, when that one
    // is already a whole interval overdue, to the latest tick due by `nowNs`.
    void advance(std::int64_t nowNs);
    // Whole milliseconds to wait at `nowNs` for the next due time: rounded up, 0 when it is due,
    // at most `maxMs` (the timer then fires early and waits again).
    int delayMs(std::int64_t nowNs, int maxMs) const;

private:
    std::int64_t m_startNs = 0;
    std::int64_t m_intervalNs = 1;
    std::int64_t m_tick = 1;
};

class CyclicTimer : public QObject {
    Q_OBJECT
public:
    explicit CyclicTimer(QObject* parent = nullptr);

    // (Re)starts the schedule now: the first timeout comes one interval later. 0 is taken as 1 ms.
    void start(std::uint32_t intervalMs);
    void stop();
    bool isActive() const { return m_active; }
    std::uint32_t interval() const { return m_interval; }

signals:
    void timeout();

private:
    void onFire();
    void arm(std::int64_t nowNs);

    QTimer m_timer;
    QElapsedTimer m_clock;
    CyclicSchedule m_schedule;
    std::uint32_t m_interval = 0;
    bool m_active = false;
};

}  // namespace terminal
