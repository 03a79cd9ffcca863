#include "terminal/CyclicTimer.h"

namespace terminal {

CyclicTimer::CyclicTimer(QObject* parent) : QObject(parent)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &CyclicTimer::timeout);
}

void CyclicTimer::start(std::uint32_t intervalMs)
{
    m_interval = intervalMs;
    m_timer.start(static_cast<int>(intervalMs));
}

void CyclicTimer::stop()
{
    m_timer.stop();
}

bool CyclicTimer::isActive() const
{
    return m_timer.isActive();
}

}  // namespace terminal
