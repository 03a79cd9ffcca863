/*
 * Turns line settings into timings: how long one character or a run of bytes holds the line, how
 * long to wait for a reply, the silence that ends a frame, and whole milliseconds until a stamp.
 */
#include "traffic/LineTiming.h"

#include <algorithm>
#include <cmath>

#include "platform/serial/SerialError.h"
#include "protocol/Line.h"

namespace traffic {

double CharacterTimeMs(const platform::LineSettings& line)
{
    const int bits = protocol::BitsPerCharacter(line.dataBits, line.parityCode != platform::kParityNone,
                                                line.stopBitCode == platform::kStopBitsTwo ? 2 : 1);
    // The max keeps a zero or negative baud rate from dividing by zero; it is then treated as 1
    // baud.
    return 1000.0 * bits / std::max(line.baudRate, 1);
}

double LineTimeMs(std::size_t bytes, const platform::LineSettings& line)
{
    return static_cast<double>(bytes) * CharacterTimeMs(line);
}

int ReplyWaitMs(std::size_t longestReply, const platform::LineSettings& line, int marginMs)
{
    return static_cast<int>(std::ceil(LineTimeMs(longestReply, line))) + marginMs;
}

qint64 FrameGapNs(const platform::LineSettings& line)
{
    // Above 19200 baud the gap is fixed at 1.75 ms instead of 3.5 character times.
    if (line.baudRate > 19200) {
        return 1'750'000;
    }
    return static_cast<qint64>(3.5 * CharacterTimeMs(line) * kNsPerMs);
}

int MsUntil(Stamp then, Stamp now)
{
    if (then <= now) {
        return 0;
    }
    // Rounds up, so a stamp 1 ns ahead gives 1 ms rather than 0.
    return static_cast<int>((then - now + kNsPerMs - 1) / kNsPerMs);
}

platform::LineSettings DefaultLine()
{
    return {9600, 8, platform::kParityNone, platform::kStopBitsOne};
}

}  // namespace traffic
