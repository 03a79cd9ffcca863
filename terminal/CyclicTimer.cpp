#include "terminal/CyclicTimer.h"

#include <algorithm>
#include <limits>

namespace terminal {

namespace {
constexpr std::int64_t kNsPerMs = 1'000'000;
}  // namespace

void CyclicSchedule::start(std::int64_t nowNs, std::int64_t intervalNs)
{
    m_startNs = nowNs;
    m_intervalNs = std::max<std::int64_t>(intervalNs, 1);
    m_tick = 1;
}

void CyclicSchedule::advance(std::int64_t nowNs)
{
    ++m_tick;
    if (nowNs - nextDue() >= m_intervalNs)
        m_tick = (nowNs - m_startNs) / m_intervalNs;  // the latest tick due by now
}

int CyclicSchedule::delayMs(std::int64_t nowNs, int maxMs) const
{
    const std::int64_t remaining = nextDue() - nowNs;
    if (remaining <= 0)
        return 0;
    const std::int64_t ms = (remaining + kNsPerMs - 1) / kNsPerMs;
    return static_cast<int>(std::min<std::int64_t>(ms, maxMs));
}

CyclicTimer::CyclicTimer(QObject* parent) : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CyclicTimer::onFire);
}

void CyclicTimer::start(std::uint32_t intervalMs)
{
    m_interval = intervalMs;
    m_active = true;
    m_clock.start();
    const std::int64_t now = m_clock.nsecsElapsed();
    m_schedule.start(now, static_cast<std::int64_t>(std::max<std::uint32_t>(intervalMs, 1)) * kNsPerMs);
    arm(now);
}

void CyclicTimer::stop()
{
    m_active = false;
    m_timer.stop();
}

void CyclicTimer::arm(std::int64_t nowNs)
{
    // QTimer takes an int of milliseconds; an interval of up to 2^32 - 1 ms is waited in parts.
    m_timer.start(m_schedule.delayMs(nowNs, std::numeric_limits<int>::max()));
}

void CyclicTimer::onFire()
{
    const std::int64_t now = m_clock.nsecsElapsed();
    if (now < m_schedule.nextDue()) {
        arm(now);
        return;
    }
    m_schedule.advance(now);
    // Armed before the signal, so that a slot that stops or restarts the timer has the last word.
    arm(now);
    emit timeout();
}

}  // namespace terminal

#include "moc_CyclicTimer.cpp"
