#pragma once
// The device command set: the bytes of every command in every interface mode, the value byte of
// every radio choice, and the two device address rules.

#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/HexText.h"

namespace protocol {

enum class InterfaceMode : int {
    TtlRs232 = 0,   // TS frame, no address in the payload
    TsRs485 = 1,    // TS frame, address and 0x80 in the payload
    ModbusRtu = 2,  // RTU frame, address first
};

enum class FrameKind { Ts, Rtu };

// What a command hands to the frame layer: a TS payload or an RTU message (CRC not yet added).
struct Command {
    FrameKind frame;
    Bytes bytes;
    bool operator==(const Command&) const = default;
};

// Command codes of the TS frame (the second payload byte).
inline constexpr std::uint8_t kCmdConnect = 0xF1;
inline constexpr std::uint8_t kCmdDisconnect = 0xF2;
inline constexpr std::uint8_t kCmdGetInfo = 0xF4;
inline constexpr std::uint8_t kCmdScanData = 0xFE;
inline constexpr std::uint8_t kCmdChangeAddress = 0xFA;
inline constexpr std::uint8_t kCmdSampleRate = 0xF8;
inline constexpr std::uint8_t kCmdDecimalPlace = 0xF7;
inline constexpr std::uint8_t kCmdBaudRate = 0xF9;
// The command code of a device's acknowledgement; the byte after it names the command taken.
inline constexpr std::uint8_t kCmdAcknowledge = 0xF3;

// Marks an addressed TS payload: length, command code, address, this byte, value.
inline constexpr std::uint8_t kTsBusMarker = 0x80;

// MODBUS function codes the console sends.
inline constexpr std::uint8_t kModbusReadHolding = 0x03;
inline constexpr std::uint8_t kModbusWriteSingle = 0x06;

// The device's holding registers, as the console's commands read and write them.
inline constexpr std::uint8_t kRegScan = 0x00;         // read: the measurement
inline constexpr std::uint8_t kRegInfo = 0x01;         // read: the first information word
inline constexpr std::uint8_t kRegAddress = 0x00;      // write: the address
inline constexpr std::uint8_t kRegBaudRate = 0x01;     // write: the baud-rate code
inline constexpr std::uint8_t kRegSampleRate = 0x03;   // write: the sampling-rate code
inline constexpr std::uint8_t kRegDecimalPlace = 0x05; // write: the decimal-point code

// The address ranges of the two bus modes.
inline constexpr int kMinBusAddress = 1;
inline constexpr int kMaxBusAddress = 100;
inline constexpr std::uint8_t kMinModbusAddress = 0x01;
inline constexpr std::uint8_t kMaxModbusAddress = 0xF7;

// The baud-rate codes of the device's baud-rate setting, fastest first.
inline constexpr std::uint8_t kMinBaudCode = 1;
inline constexpr std::uint8_t kMaxBaudCode = 5;
// The rate of a baud-rate code: 1 = 115200, 2 = 57600, 3 = 38400, 4 = 19200, 5 = 9600; 0 for any
// other code.
std::int32_t BaudRateOfCode(std::uint8_t code);

// Connect and disconnect are TS payloads whatever the mode: 02 F1 and 02 F2.
Command ConnectDevice();
Command DisconnectDevice();

Command GetInfo(InterfaceMode mode, std::uint8_t address);
Command ScanData(InterfaceMode mode, std::uint8_t address);
// nullopt in "TTL - RS232", which has no addresses.
std::optional<Command> ChangeAddress(InterfaceMode mode, std::uint8_t address, std::uint8_t newAddress);
Command SampleRate(InterfaceMode mode, std::uint8_t address, std::uint8_t value);
Command DecimalPlace(InterfaceMode mode, std::uint8_t address, std::uint8_t value);
Command BaudRate(InterfaceMode mode, std::uint8_t address, std::uint8_t value);
// The typed bytes are the whole payload (modes 0 and 1) or the whole message (mode 2).
Command CustomCommand(InterfaceMode mode, Bytes typed);

// Value bytes of the radio choices, in 8-bit arithmetic: index + 1, index + 1, 5 - index.
std::uint8_t SampleRateValue(int index);
std::uint8_t DecimalPlaceValue(int index);
std::uint8_t BaudRateValue(int index);

enum class AddressStatus {
    Ok,
    Empty,
    OutOfRange,    // not a number, or one outside the mode's range
    NotAddressed,  // "TTL - RS232" has no device addresses
};

struct AddressResult {
    AddressStatus status;
    std::uint8_t address;  // valid when status is Ok
};

// "TS - RS485": a decimal number read the way atoi reads it (leading blanks skipped, optional
// sign, digits up to the first non-digit, 0 when there are none), accepted from 1 to 100.
// A number too large for an int is out of range.
AddressResult ParseDecimalAddress(std::string_view text);

// "MODBUS - RTU": ParseHexText must give exactly one byte, from 0x01 to 0xF7.
AddressResult ParseHexAddress(std::string_view text);

// A device address as the mode writes it: decimal on the TS bus, hex in MODBUS; the caller
// chooses what to tell the user from the status.
AddressResult ParseAddress(InterfaceMode mode, std::string_view text);

}  // namespace protocol
