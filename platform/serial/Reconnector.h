#pragma once
// Brings a lost port back: tries to open it again about once a second until an attempt succeeds
// or the attempts are cancelled. It knows nothing of ports: the owner gives it an attempt to make
// (open the same local path with the serial kit, or open the same address with a remote port,
// then apply the same line settings) and reports each attempt's outcome, at once for a local
// port, later for a remote one.
//
// The next attempt is due kIntervalMs after the previous one failed, so a slow attempt (a remote
// port waiting for its time limit) never overlaps the next. cancel() stops at once; an outcome
// reported after that is ignored, and the abandon callable (if given) is called for an attempt
// still running, so that the owner can stop it (RemotePort::cancelOpen).

#include <QObject>
#include <QTimer>

#include <functional>

namespace platform::serial {

class Reconnector : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 1000;

    explicit Reconnector(std::function<void()> attempt, std::function<void()> abandon = {},
                         QObject* parent = nullptr);

    // Starts the attempts, the first one kIntervalMs from now (the port has just gone, so at once
    // would fail). Starting again while active changes nothing.
    void start();
    void cancel();
    bool isActive() const { return m_active; }
    // Attempts made since start().
    int attempts() const { return m_attempts; }

    // The outcome of the attempt in flight.
    void attemptSucceeded();
    void attemptFailed();

signals:
    // An attempt begins (1 for the first one): the status line says "正在重连…".
    void attempting(int attempt);
    // The port is back after `attempts` attempts; no more are made.
    void reconnected(int attempts);

private:
    void makeAttempt();

    std::function<void()> m_attempt;
    std::function<void()> m_abandon;
    QTimer m_timer;
    bool m_active = false;
    bool m_inFlight = false;
    int m_attempts = 0;
};

}  // namespace platform::serial
