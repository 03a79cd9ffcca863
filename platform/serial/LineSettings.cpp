/*
 * Turns the baud-box index, the parity-box index and the interface mode into the line settings
 * that Setup() takes.
 */
#include "platform/serial/LineSettings.h"

#include <array>

#include "platform/serial/SerialKit.h"

namespace platform {
namespace {

constexpr std::array<std::int32_t, 10> kBaudRates = {2400,  4800,   9600,   19200,  38400,
                                                     57600, 115200, 230400, 460800, 921600};
constexpr std::array kParityNames = {"NONE", "ODD", "EVEN"};
constexpr std::int32_t kFallbackBaudRate = 9600;

}  // namespace

std::span<const std::int32_t> BaudRates() { return kBaudRates; }
std::span<const char* const> ParityNames() { return kParityNames; }

LineSettings LineSettingsFor(int baudIndex, int parityIndex, protocol::InterfaceMode mode)
{
    LineSettings s{};
    // Any index outside the list, including -1 for an empty box, falls back to 9600 rather than
    // failing.
    s.baudRate = (baudIndex >= 0 && baudIndex < static_cast<int>(kBaudRates.size()))
                     ? kBaudRates[static_cast<std::size_t>(baudIndex)]
                     : kFallbackBaudRate;
    s.dataBits = 8;
    // These indices follow ParityNames(): 1 is odd, 2 is even, and anything else is none.
    switch (parityIndex) {
    case 1: s.parityCode = platform::kParityOdd; break;
    case 2: s.parityCode = platform::kParityEven; break;
    default: s.parityCode = platform::kParityNone; break;
    }
    // In Modbus RTU without parity, 9600 gives 8N2; in the same mode with even parity it gives
    // 8E1, and every other mode gets one stop bit.
    s.stopBitCode = (mode == protocol::InterfaceMode::ModbusRtu && s.parityCode == platform::kParityNone)
                        ? platform::kStopBitsTwo
                        : platform::kStopBitsOne;
    return s;
}

}  // namespace platform
