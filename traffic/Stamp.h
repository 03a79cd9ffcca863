#pragma once
// When something happened on the port: nanoseconds of the monotonic clock (steady_clock, the
// clock QElapsedTimer reads on Linux). Monotonic so that a change of the wall clock never
// reorders or stretches a record; a listener that shows local time converts once (see
// WallClock below).

#include <QDateTime>
#include <QtGlobal>

#include <chrono>

namespace traffic {

using Stamp = qint64;

inline Stamp Now()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Local time of a stamp, from one pairing of the two clocks taken when it is made.
class WallClock {
public:
    WallClock() : m_wallMs(QDateTime::currentMSecsSinceEpoch()), m_stamp(Now()) {}
    QDateTime toLocal(Stamp at) const
    {
        return QDateTime::fromMSecsSinceEpoch(m_wallMs + (at - m_stamp) / 1'000'000);
    }

private:
    qint64 m_wallMs;
    Stamp m_stamp;
};

}  // namespace traffic
