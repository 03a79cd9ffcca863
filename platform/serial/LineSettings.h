#pragma once
// The line settings of the open port, from the window's choices, and the choices themselves:
// the items of the baud box and of the parity box, in the order the boxes list them.

#include <cstdint>
#include <span>

#include "protocol/DeviceCommands.h"

namespace platform {

struct LineSettings {
    std::int32_t baudRate;
    int dataBits;
    int parityCode;   // platform::kParityNone, kParityOdd, kParityEven
    int stopBitCode;  // platform::kStopBitsOne, kStopBitsTwo
    bool operator==(const LineSettings&) const = default;
};

// The baud box's items: an index of the box is an index of this list.
std::span<const std::int32_t> BaudRates();
// The parity box's items: none, odd, even.
std::span<const char* const> ParityNames();

// Baud rate by the index of the baud box (none or unknown: 9600), parity by the index of the
// parity box (none: no parity), always 8 data bits, and two stop bits exactly in "MODBUS - RTU"
// without parity.
LineSettings LineSettingsFor(int baudIndex, int parityIndex, protocol::InterfaceMode mode);

}  // namespace platform
