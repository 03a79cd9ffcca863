#pragma once
// Small rules both of the simulated device's responders follow: a value within the limits a
// command allows, and a 16-bit word on the wire, high byte first.

#include <cstdint>

#include "protocol/HexText.h"

namespace device {

inline bool InRange(unsigned value, unsigned low, unsigned high)
{
    return value >= low && value <= high;
}

inline void AppendWord(protocol::Bytes& bytes, std::uint16_t word)
{
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

}  // namespace device
