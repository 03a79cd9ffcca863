#pragma once
// The line settings of the open port, from the window's choices.

#include <cstdint>

namespace terminal {

struct LineSettings {
    std::int32_t baudRate;
    int dataBits;
    int parityCode;   // platform::kParityNone, kParityOdd, kParityEven
    int stopBitCode;  // platform::kStopBitsOne, kStopBitsTwo
    bool operator==(const LineSettings&) const = default;
};

// Baud rate by the index of the baud box (none or unknown: 9600), parity by the index of the
// parity box (none: no parity), always 8 data bits, and two stop bits exactly in "MODBUS - RTU"
// (interface mode 2) without parity.
LineSettings LineSettingsFor(int baudIndex, int parityIndex, int interfaceMode);

}  // namespace terminal
