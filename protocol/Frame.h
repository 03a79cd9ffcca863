#pragma once
// The two frames a command travels in.
//
// TS frame:  AA 55 | payload (N bytes, the first is N itself) | sum hi | sum lo
//            sum = 16-bit sum of the N payload bytes, sent most significant byte first.
// RTU frame: MODBUS RTU message | CRC-16/MODBUS, low byte first.

#include <cstdint>
#include <optional>
#include <span>

#include "protocol/HexText.h"

namespace protocol {

// The two bytes that open every TS frame.
inline constexpr std::uint8_t kTsHeader0 = 0xAA;
inline constexpr std::uint8_t kTsHeader1 = 0x55;

// The TS frame of `payload`, whose first byte N says how many of its bytes are sent (the
// length byte included; bytes beyond the first N are not sent; N = 0 gives AA 55 00 00).
// nullopt when `payload` is empty or holds fewer than N bytes: no byte beyond those supplied
// is ever used.
std::optional<Bytes> BuildTsFrame(std::span<const std::uint8_t> payload);

// The TS frame's checksum over `payload` (all of it): the sum of its bytes modulo 65536. A payload
// of at most 255 bytes sums to at most 65025, so the sum never wraps.
std::uint16_t TsSum(std::span<const std::uint8_t> payload);

// CRC-16/MODBUS (reflected polynomial 0xA001, initial value 0xFFFF, no final XOR);
// "123456789" gives 0x4B37. Table-driven. An RTU message has a 16-bit length, so the console's
// messages stay below 65536 bytes; the CRC itself covers every byte it is given.
std::uint16_t Crc16Modbus(std::span<const std::uint8_t> message);
// The CRC carried on over more bytes: Crc16Modbus(a then b) is
// Crc16ModbusUpdate(Crc16Modbus(a), b), and Crc16Modbus(m) is Crc16ModbusUpdate(0xFFFF, m).
std::uint16_t Crc16ModbusUpdate(std::uint16_t crc, std::span<const std::uint8_t> bytes);

// Appends the CRC of `message` to it: low byte first, then high byte.
void AppendModbusCrc(Bytes& message);

}  // namespace protocol
