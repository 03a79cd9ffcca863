#pragma once
// The simulated device's answers to TS frames (the layouts are in SimulatedDevice.h).

#include <span>

#include "device/DeviceState.h"
#include "protocol/HexText.h"

namespace device {

// Acts on the whole TS frame `frame` heard at `now` and appends the answer to `out`: the
// acknowledgement, and the data reply after F4 and FE. A frame the device does not take (a wrong
// sum, another address, an unknown command, a missing or extra value, a value out of range)
// changes nothing and is not answered.
void AnswerTsFrame(DeviceState& device, std::span<const std::uint8_t> frame, Micros now, protocol::Bytes& out);

}  // namespace device
