/*
 * Drives the retries with one single-shot timer: start() arms it, each timeout makes an attempt
 * and marks it in flight, and the owner's attemptSucceeded() or attemptFailed() either ends the
 * cycle or arms the timer again. An outcome that comes while no attempt is in flight, or after
 * cancel(), is dropped.
 */
#include "Reconnector.h"

namespace platform::serial {

Reconnector::Reconnector(std::function<void()> attempt, std::function<void()> abandon, QObject* parent)
    : QObject(parent), m_attempt(std::move(attempt)), m_abandon(std::move(abandon))
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Reconnector::makeAttempt);
}

void Reconnector::start()
{
    if (m_active)
        return;
    m_active = true;
    m_inFlight = false;
    m_attempts = 0;
    m_timer.start(kIntervalMs);
}

void Reconnector::cancel()
{
    if (!m_active)
        return;
    m_active = false;
    m_timer.stop();
    if (m_inFlight) {
        m_inFlight = false;
        if (m_abandon)
            m_abandon();
    }
}

void Reconnector::makeAttempt()
{
    if (!m_active)
        return;
    ++m_attempts;
    m_inFlight = true;
    emit attempting(m_attempts);
    // Checked again because a slot on attempting() may have called cancel() or reported an outcome
    // already.
    if (m_active && m_inFlight)
        m_attempt();  // may report its outcome before returning
}

void Reconnector::attemptSucceeded()
{
    if (!m_active || !m_inFlight)
        return;
    m_inFlight = false;
    m_active = false;
    emit reconnected(m_attempts);
}

void Reconnector::attemptFailed()
{
    if (!m_active || !m_inFlight)
        return;
    m_inFlight = false;
    m_timer.start(kIntervalMs);
}

}  // namespace platform::serial

#include "moc_Reconnector.cpp"
