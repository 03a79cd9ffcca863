#pragma once
// The two frames a command travels in.
//
// TS frame:  AA 55 | payload (N bytes, the first is N itself) | sum hi | sum lo
//            sum = 16-bit sum of the N payload bytes, sent most significant byte first.
// RTU frame: MODBUS RTU message | CRC-16/MODBUS, low byte first.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "protocol/HexText.h"

namespace protocol {

// The two bytes that open every TS frame.
inline constexpr std::uint8_t kTsHeader0 = 0xAA;
inline constexpr std::uint8_t kTsHeader1 = 0x55;

// Why a payload has no TS frame.
enum class TsRefusal {
    None,
    EmptyPayload,        // no length byte at all
    LengthBeyondPayload, // the length byte N promises more bytes than the payload holds
};

struct TsBuild {
    std::optional<Bytes> frame;  // set when why is TsRefusal::None
    TsRefusal why = TsRefusal::None;
};

// The TS frame of `payload`, whose first byte N says how many of its bytes are sent (the
// length byte included; bytes beyond the first N are not sent; N = 0 gives AA 55 00 00).
// Refused when `payload` is empty or holds fewer than N bytes: no byte beyond those supplied
// is ever used, and a frame is never padded.
TsBuild BuildTsFrameOrSayWhy(std::span<const std::uint8_t> payload);
// The same, for callers that need no reason.
std::optional<Bytes> BuildTsFrame(std::span<const std::uint8_t> payload);

// What the bytes at the start of `bytes` are, read as a TS frame.
struct TsFrameRead {
    enum class Status {
        NotTs,     // no AA 55 at the start
        NeedMore,  // a start, but too few bytes to hold the frame its length byte announces
        Frame,
    };
    Status status = Status::NotTs;
    std::size_t length = 0;               // Frame: AA 55, the N payload bytes, the two sum bytes
    std::span<const std::uint8_t> payload;  // Frame: the N payload bytes, N first
    bool sumOk = false;                   // Frame: the sum after the payload is its TsSum
};
TsFrameRead ReadTsFrame(std::span<const std::uint8_t> bytes);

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
// Whether the last two bytes of an RTU frame are the CRC of the rest, in wire order (low byte
// first). False for a frame too short to hold an address, a function and a CRC.
bool RtuCrcOk(std::span<const std::uint8_t> frame);

}  // namespace protocol
