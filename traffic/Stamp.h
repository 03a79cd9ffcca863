#pragma once
// When something happened on the port: nanoseconds of the monotonic clock that goes on counting
// while the computer sleeps (CLOCK_BOOTTIME). Monotonic so that a change of the wall clock never
// reorders or stretches a record; counting the sleep so that a listener that shows local time
// converts with one offset, taken once, and stays right after a suspend.

#include <QtGlobal>

#include <time.h>

namespace traffic {

using Stamp = qint64;

inline Stamp Now()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return Stamp(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace traffic
