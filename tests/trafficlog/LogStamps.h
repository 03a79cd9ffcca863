#pragma once
// Times in the traffic path's stamps (nanoseconds of the monotonic clock), as the log's tests
// write them.

#include "traffic/Stamp.h"

inline constexpr traffic::Stamp kMs = 1'000'000;
