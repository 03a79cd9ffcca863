/*
 * Builds the state that the TS and MODBUS answers share from the device identity, and packs it
 * into the measurement word and the four information words.
 */
#include "device/DeviceState.h"

namespace device {

DeviceState::DeviceState(const Identity& id)
    : identity(id)
    , address(static_cast<std::uint8_t>(id.factoryNumber % 100 + 1))
    , sampling(kRangeCode, id.seed)
{
}

std::int64_t DeviceState::measurementCounts(Micros now) const
{
    return sampling.countsAt(now, decimalCode);
}

std::uint16_t DeviceState::informationWord(int number) const
{
    switch (number) {
    case 1: return static_cast<std::uint16_t>(kCategory << 8 | kRangeCode);
    case 2: return identity.factoryNumber;
    // The defaults, address 1 and baud code 5, give 0x0105.
    case 3: return static_cast<std::uint16_t>(address << 8 | storedBaudCode);
    case 4: return static_cast<std::uint16_t>(sampling.sampleRateCode() << 8 | decimalCode);
    // Any other number, 0 and 5 included, gives 0.
    default: return 0;
    }
}

}  // namespace device
