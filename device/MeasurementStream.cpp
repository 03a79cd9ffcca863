/*
 * Keeps the sampling clock and the stream's cursor. A sample index maps to a time through
 * m_samplingSince and the rate code. The current value is the newest sample at or before `now`,
 * and stream lines are made by index. The owner asks nextLineAt when a line is due and calls
 * emitLine once for each due line.
 */
#include "device/MeasurementStream.h"

#include <algorithm>
#include <array>
#include <string>

namespace device {

namespace {

// "测量值=" in GBK, the start of every line of the measurement stream.
constexpr std::array<std::uint8_t, 7> kStreamLinePrefix{0xB2, 0xE2, 0xC1, 0xBF, 0xD6, 0xB5, '='};

int SamplesPerSecond(std::uint8_t sampleRateCode)
{
    // Code 2 gives 3 << 1 = 6.
    return 3 << (sampleRateCode - 1);  // 1, 2, 3: 3, 6, 12
}

}  // namespace

MeasurementStream::MeasurementStream(int fullScale, std::uint64_t seed) : m_measurement(fullScale, seed) {}

void MeasurementStream::setSampleRateCode(std::uint8_t code, Micros now)
{
    m_sampleRateCode = code;
    m_samplingSince = now;
    if (m_streaming) {
        // The clock restarted at `now`, so sample 0 falls at `now` itself; the stream goes on with
        // the first sample after it.
        m_nextStreamSample = 1;
    }
}

void MeasurementStream::restart(Micros now)
{
    // m_nextStreamSample is left as it was; start works it out again.
    m_streaming = false;
    m_samplingSince = now;
}

std::int64_t MeasurementStream::countsAt(Micros now, int decimals) const
{
    // Repeated calls within one period give the same counts.
    const Micros taken = sampleTime(latestSampleIndex(now));
    return Measurement::Counts(m_measurement.tenThousandthsAt(taken), decimals);
}

void MeasurementStream::start(Micros now)
{
    if (!m_streaming) {
        m_streaming = true;
        // At rate code 1, with `now` 0.5 s after the clock start, the latest sample is 1 (333333
        // us), so the first line is for sample 2 at 666666 us.
        m_nextStreamSample = latestSampleIndex(now) + 1;
    }
}

std::optional<Micros> MeasurementStream::nextLineAt() const
{
    if (!m_streaming) {
        return std::nullopt;
    }
    return sampleTime(m_nextStreamSample);
}

void MeasurementStream::emitLine(protocol::Bytes& out, int decimals)
{
    // The line carries the value of the sample it is due for, not of the moment it is emitted, so
    // a late poll writes the same bytes.
    const Micros taken = sampleTime(m_nextStreamSample);
    const std::int64_t counts = Measurement::Counts(m_measurement.tenThousandthsAt(taken), decimals);
    const std::string value = Measurement::FormatCounts(counts, decimals);
    out.insert(out.end(), kStreamLinePrefix.begin(), kStreamLinePrefix.end());
    out.insert(out.end(), value.begin(), value.end());
    out.push_back('\r');
    out.push_back('\n');
    ++m_nextStreamSample;
}

Micros MeasurementStream::sampleTime(std::int64_t index) const
{
    // Truncation: at 3 a second, sample 1 is at +333333 us, sample 2 at +666666 us and sample 3 at
    // +1000000 us.
    return m_samplingSince + index * 1'000'000 / SamplesPerSecond(m_sampleRateCode);
}

std::int64_t MeasurementStream::latestSampleIndex(Micros now) const
{
    // A time before the clock start gives index 0.
    const Micros since = std::max<Micros>(now - m_samplingSince, 0);
    // The last k with sampleTime(k) <= now: the division gives it or one short of it.
    std::int64_t index = since * SamplesPerSecond(m_sampleRateCode) / 1'000'000;
    // At 3 a second with since = 333333, the division gives 999999 / 1000000 = 0, but
    // sampleTime(1) = 333333 <= now, so the loop moves the index to 1.
    while (sampleTime(index + 1) <= now) {
        ++index;
    }
    return index;
}

}  // namespace device
