#pragma once
// The simulated device's MODBUS side: its holding registers and its answers to RTU requests
// (the register map and the exceptions are in SimulatedDevice.h).

#include <span>

#include "device/DeviceState.h"
#include "protocol/HexText.h"

namespace device {

// Acts on the whole RTU frame `frame` heard at `now` and appends the answer to `out`. A wrong
// CRC or another address: nothing. Address 0 (broadcast): a write is applied, nothing answered.
void AnswerRtuFrame(DeviceState& device, std::span<const std::uint8_t> frame, Micros now, protocol::Bytes& out);

}  // namespace device
