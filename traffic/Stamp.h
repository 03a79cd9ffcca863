#pragma once
// When something happened on the port: nanoseconds of the monotonic clock (steady_clock, the
// clock QElapsedTimer reads on Linux). Monotonic so that a change of the wall clock never
// reorders or stretches a record; a listener that shows local time converts with one offset.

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

}  // namespace traffic
