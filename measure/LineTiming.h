#pragma once
// Time on the line and the clock of the traffic path, for the measurement window's sources.
//
// Stamps are nanoseconds of the traffic path's clock (traffic/Stamp.h), as the traffic path
// stamps every write and read. The waits follow the status line's rule: a reply may take the
// line time of the longest reply the request allows, plus a margin for the device's turnaround
// and both systems' latency.

#include <QtGlobal>

#include <cstddef>

#include "platform/serial/LineSettings.h"
#include "traffic/Stamp.h"

namespace measure {

using traffic::Stamp;
using traffic::Now;

inline constexpr qint64 kNsPerMs = 1'000'000;
// The status line's margin over the longest reply's line time.
inline constexpr int kReplyMarginMs = 500;
// The bus scan's default margin: a device on a quiet bus answers at once.
inline constexpr int kScanMarginMs = 100;

// One character: start bit, data bits, parity bit, stop bits.
double CharacterTimeMs(const platform::LineSettings& line);
// `bytes` characters back to back.
double LineTimeMs(std::size_t bytes, const platform::LineSettings& line);
// The wait for a reply of at most `longestReply` bytes, from the request's last byte.
int ReplyWaitMs(std::size_t longestReply, const platform::LineSettings& line, int marginMs = kReplyMarginMs);
// The silence that ends a MODBUS RTU frame: 3.5 characters, 1.75 ms above 19200 bit/s.
qint64 FrameGapNs(const platform::LineSettings& line);
// Milliseconds from `now` to `then` for a QTimer, rounded up, never negative.
int MsUntil(Stamp then, Stamp now);

// 9600 8N1 until the port says otherwise.
platform::LineSettings DefaultLine();

}  // namespace measure
