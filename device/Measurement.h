#pragma once
// The simulated device's measured value: a slow drift over its range plus a little noise.
//
// The value is a function of the time it is sampled at, so a device that is asked twice for the
// same sample gives the same answer, and a run with the same seed gives the same values. The
// noise of a sample comes from a hash of the seed and the sample's time (splitmix64), not from a
// generator that is drawn from in order: asking for a value never changes a later one.
//
// Values are held in ten-thousandths of the unit (the finest of the four decimal-point settings)
// and rounded half away from zero to the decimals the device shows.

#include <cstdint>
#include <string>

namespace device {

// Microseconds on a monotonic clock; the device's only notion of time.
using Micros = std::int64_t;

class Measurement {
public:
    // `fullScale` in whole units (the top of the measuring range, 0 being its bottom); at least 1.
    Measurement(int fullScale, std::uint64_t seed);

    // The value sampled at `sampleTime`, in ten-thousandths of the unit; always within the range.
    std::int64_t tenThousandthsAt(Micros sampleTime) const;

    // The value rounded to `decimals` places (1 to 4) as an integer count of the last place:
    // 1.2345 with 2 decimals gives 123.
    static std::int64_t Counts(std::int64_t tenThousandths, int decimals);
    // A count of the last place as text with `decimals` places: 123 with 2 decimals gives "1.23",
    // -5 with 3 gives "-0.005".
    static std::string FormatCounts(std::int64_t counts, int decimals);

private:
    std::int64_t m_fullScale;  // in ten-thousandths
    std::uint64_t m_seed;
};

}  // namespace device
