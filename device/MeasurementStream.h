#pragma once
// The simulated device's sampling: the sampling clock, the measured value at each sample, and the
// measurement stream, one line of GBK text per sample, "测量值=" then the value with the decimals
// of the decimal-point code, then CR LF.
//
// Sample k is taken at the clock's start plus k periods (3, 6 or 12 samples a second for the
// sampling-rate codes 1, 2, 3). A new sampling-rate code starts the clock again.

#include <cstdint>
#include <optional>

#include "device/Measurement.h"
#include "protocol/HexText.h"

namespace device {

class MeasurementStream {
public:
    static constexpr std::uint8_t kMaxSampleRateCode = 3;

    MeasurementStream(int fullScale, std::uint64_t seed);

    std::uint8_t sampleRateCode() const { return m_sampleRateCode; }
    // A new code from `now` on: the clock starts again, and a running stream goes on from it.
    void setSampleRateCode(std::uint8_t code, Micros now);
    // The clock starts again at `now` (the device was switched on); the stream stops.
    void restart(Micros now);

    // The latest sample at `now`, in counts of the last of `decimals` decimals.
    std::int64_t countsAt(Micros now, int decimals) const;

    bool isStreaming() const { return m_streaming; }
    // Starts the stream with the first sample after `now`; a running stream goes on as it was.
    void start(Micros now);
    void stop() { m_streaming = false; }
    // When the stream's next line is due; nullopt when it does not run.
    std::optional<Micros> nextLineAt() const;
    // Appends the next line, the value with `decimals` decimals.
    void emitLine(protocol::Bytes& out, int decimals);

private:
    Micros sampleTime(std::int64_t index) const;
    std::int64_t latestSampleIndex(Micros now) const;

    Measurement m_measurement;
    std::uint8_t m_sampleRateCode = 1;
    Micros m_samplingSince = 0;  // sample k is taken at m_samplingSince + k periods
    bool m_streaming = false;
    std::int64_t m_nextStreamSample = 0;
};

}  // namespace device
