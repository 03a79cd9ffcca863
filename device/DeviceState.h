#pragma once
// What the simulated device knows and keeps: its identity, its settings and its sampling. The
// TS responder and the MODBUS registers both read and change it.

#include <cstdint>

#include "device/MeasurementStream.h"
#include "protocol/DeviceCommands.h"

namespace device {

// What makes one simulated device differ from another.
struct Identity {
    std::uint16_t factoryNumber = 52300;  // default address 01
    std::uint64_t seed = 7305;            // of the measurement noise
};

struct DeviceState {
    static constexpr std::uint8_t kCategory = 0x01;
    static constexpr std::uint8_t kRangeCode = 0x03;  // the range is 0 to 3 units
    static constexpr std::uint8_t kMaxDecimalCode = 4;

    explicit DeviceState(const Identity& identity);

    // The measurement word: the latest sample at `now` in counts of its last decimal.
    std::int64_t measurementCounts(Micros now) const;
    // Information words 1 to 4: category and range code; factory number; address and stored
    // baud-rate code; sampling-rate code and decimal-point code (high byte first in each).
    std::uint16_t informationWord(int number) const;

    Identity identity;
    std::uint8_t address;
    std::uint8_t storedBaudCode = 5;  // what the next restart puts on the line
    std::uint8_t lineBaudCode = 5;    // what the line runs at now
    std::uint8_t decimalCode = 3;
    MeasurementStream sampling;
};

}  // namespace device
