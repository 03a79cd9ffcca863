#include "device/Measurement.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace device {

namespace {

constexpr std::int64_t kTenThousandths = 10000;

// Two slow waves, so the value wanders rather than swings: about a quarter of the range over a
// minute and a half, and a twentieth of it over thirteen seconds, around the middle.
constexpr double kSlowPeriodUs = 90e6;
constexpr double kSlowShare = 0.2;
constexpr double kFastPeriodUs = 13e6;
constexpr double kFastShare = 0.05;
// Noise: up to 9 ten-thousandths either way, so it shows from the third decimal on.
constexpr std::uint64_t kNoiseSpan = 19;

std::uint64_t SplitMix64(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

std::int64_t PowerOfTen(int exponent)
{
    std::int64_t value = 1;
    for (int i = 0; i < exponent; ++i) {
        value *= 10;
    }
    return value;
}

}  // namespace

Measurement::Measurement(int fullScale, std::uint64_t seed)
    : m_fullScale(std::max(fullScale, 1) * kTenThousandths)
    , m_seed(seed)
{
}

std::int64_t Measurement::tenThousandthsAt(Micros sampleTime) const
{
    const double t = static_cast<double>(sampleTime);
    const double share = 0.5 + kSlowShare * std::sin(2 * std::numbers::pi * t / kSlowPeriodUs)
                       + kFastShare * std::sin(2 * std::numbers::pi * t / kFastPeriodUs);
    const std::uint64_t hash = SplitMix64(m_seed ^ SplitMix64(static_cast<std::uint64_t>(sampleTime)));
    const std::int64_t noise = static_cast<std::int64_t>(hash % kNoiseSpan) - static_cast<std::int64_t>(kNoiseSpan / 2);
    const std::int64_t value = std::llround(share * static_cast<double>(m_fullScale)) + noise;
    return std::clamp<std::int64_t>(value, 0, m_fullScale);
}

std::int64_t Measurement::Counts(std::int64_t tenThousandths, int decimals)
{
    const std::int64_t divisor = PowerOfTen(4 - std::clamp(decimals, 0, 4));
    const std::int64_t half = divisor / 2;
    return tenThousandths >= 0 ? (tenThousandths + half) / divisor : -((-tenThousandths + half) / divisor);
}

std::string Measurement::FormatCounts(std::int64_t counts, int decimals)
{
    const bool negative = counts < 0;
    std::string digits = std::to_string(negative ? -counts : counts);
    if (decimals > 0) {
        // At least one digit before the point: 5 with 3 decimals is 0.005.
        if (digits.size() <= static_cast<std::size_t>(decimals)) {
            digits.insert(0, static_cast<std::size_t>(decimals) + 1 - digits.size(), '0');
        }
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), 1, '.');
    }
    return negative ? "-" + digits : digits;
}

}  // namespace device
