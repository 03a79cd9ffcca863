#include "protocol/DeviceCommands.h"

#include <cctype>
#include <climits>
#include <utility>

namespace protocol {

namespace {

// Read `count` holding registers from `reg` (both below 256, so their high bytes are 00).
Command ModbusRead(std::uint8_t address, std::uint8_t reg, std::uint8_t count)
{
    return {FrameKind::Rtu, {address, kModbusReadHolding, 0x00, reg, 0x00, count}};
}

// Write one holding register; every value the device takes fits in the low byte.
Command ModbusWrite(std::uint8_t address, std::uint8_t reg, std::uint8_t value)
{
    return {FrameKind::Rtu, {address, kModbusWriteSingle, 0x00, reg, 0x00, value}};
}

// A command without a value: 02 code in point-to-point mode, 04 code A 80 on the bus.
Command TsQuery(InterfaceMode mode, std::uint8_t code, std::uint8_t address)
{
    if (mode == InterfaceMode::TsRs485) {
        return {FrameKind::Ts, {0x04, code, address, kTsBusMarker}};
    }
    return {FrameKind::Ts, {0x02, code}};
}

// A setting: 03 code v in point-to-point mode, 05 code A 80 v on the bus.
Command TsSetting(InterfaceMode mode, std::uint8_t code, std::uint8_t address, std::uint8_t value)
{
    if (mode == InterfaceMode::TsRs485) {
        return {FrameKind::Ts, {0x05, code, address, kTsBusMarker, value}};
    }
    return {FrameKind::Ts, {0x03, code, value}};
}

Command Setting(InterfaceMode mode, std::uint8_t code, std::uint8_t reg, std::uint8_t address, std::uint8_t value)
{
    if (mode == InterfaceMode::ModbusRtu) {
        return ModbusWrite(address, reg, value);
    }
    return TsSetting(mode, code, address, value);
}

}  // namespace

Command ConnectDevice()
{
    return {FrameKind::Ts, {0x02, kCmdConnect}};
}

Command DisconnectDevice()
{
    return {FrameKind::Ts, {0x02, kCmdDisconnect}};
}

Command GetInfo(InterfaceMode mode, std::uint8_t address)
{
    if (mode == InterfaceMode::ModbusRtu) {
        return ModbusRead(address, kRegInfo, 3);
    }
    return TsQuery(mode, kCmdGetInfo, address);
}

Command ScanData(InterfaceMode mode, std::uint8_t address)
{
    if (mode == InterfaceMode::ModbusRtu) {
        return ModbusRead(address, kRegScan, 1);
    }
    return TsQuery(mode, kCmdScanData, address);
}

std::optional<Command> ChangeAddress(InterfaceMode mode, std::uint8_t address, std::uint8_t newAddress)
{
    if (mode == InterfaceMode::TtlRs232) {
        return std::nullopt;
    }
    return Setting(mode, kCmdChangeAddress, kRegAddress, address, newAddress);
}

Command SampleRate(InterfaceMode mode, std::uint8_t address, std::uint8_t value)
{
    return Setting(mode, kCmdSampleRate, kRegSampleRate, address, value);
}

Command DecimalPlace(InterfaceMode mode, std::uint8_t address, std::uint8_t value)
{
    return Setting(mode, kCmdDecimalPlace, kRegDecimalPlace, address, value);
}

Command BaudRate(InterfaceMode mode, std::uint8_t address, std::uint8_t value)
{
    return Setting(mode, kCmdBaudRate, kRegBaudRate, address, value);
}

Command CustomCommand(InterfaceMode mode, Bytes typed)
{
    const FrameKind frame = mode == InterfaceMode::ModbusRtu ? FrameKind::Rtu : FrameKind::Ts;
    return {frame, std::move(typed)};
}

// 8-bit arithmetic: an index outside its radio group wraps modulo 256 instead of failing.
std::uint8_t SampleRateValue(int index)
{
    return static_cast<std::uint8_t>(index + 1);
}

std::uint8_t DecimalPlaceValue(int index)
{
    return static_cast<std::uint8_t>(index + 1);
}

std::int32_t BaudRateOfCode(std::uint8_t code)
{
    static constexpr std::int32_t kRates[kMaxBaudCode] = {115200, 57600, 38400, 19200, 9600};
    return code >= kMinBaudCode && code <= kMaxBaudCode ? kRates[code - kMinBaudCode] : 0;
}

std::uint8_t BaudRateValue(int index)
{
    return static_cast<std::uint8_t>(5 - index);
}

AddressResult ParseDecimalAddress(std::string_view text)
{
    if (text.empty()) {
        return {AddressStatus::Empty, 0};
    }
    std::size_t i = 0;
    // The cast keeps GBK bytes (0x80 and up) away from isspace's undefined negative range.
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulation stops once the number has left int: it is then out of range whatever its sign,
    // never wrapped back into 1..100 the way an overflowing int could be.
    long long magnitude = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) {
            break;
        }
    }
    const long long value = negative ? -magnitude : magnitude;
    if (value < kMinBusAddress || value > kMaxBusAddress) {
        return {AddressStatus::OutOfRange, 0};
    }
    return {AddressStatus::Ok, static_cast<std::uint8_t>(value)};
}

AddressResult ParseHexAddress(std::string_view text)
{
    if (text.empty()) {
        return {AddressStatus::Empty, 0};
    }
    Bytes bytes;
    if (ParseHexText(text, bytes) != 1 || bytes[0] < kMinModbusAddress || bytes[0] > kMaxModbusAddress) {
        return {AddressStatus::OutOfRange, 0};
    }
    return {AddressStatus::Ok, bytes[0]};
}

AddressResult ParseAddress(InterfaceMode mode, std::string_view text)
{
    switch (mode) {
    case InterfaceMode::TsRs485:
        return ParseDecimalAddress(text);
    case InterfaceMode::ModbusRtu:
        return ParseHexAddress(text);
    case InterfaceMode::TtlRs232:
        break;
    }
    return {AddressStatus::NotAddressed, 0};
}

}  // namespace protocol
