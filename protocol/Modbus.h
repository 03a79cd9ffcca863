#pragma once
// MODBUS facts that the console, the reply scanner and the simulated device all go by: the
// exception bit, the exception codes and their words, the classes of function codes and the
// lengths their replies take.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/HexText.h"

namespace protocol {

// Set in the function code of a reply that refuses the request: function | 0x80, then one code.
inline constexpr std::uint8_t kExceptionBit = 0x80;

// The largest RTU frame: address, 253 bytes of PDU, CRC.
inline constexpr std::size_t kMaxRtuFrame = 256;
// A read reply's byte count is at most 250: the 253 bytes of a PDU less the function code, the
// count itself and one spare. A read asking for more can only be refused.
inline constexpr std::size_t kMaxReadByteCount = 250;
// The most registers one read reply carries (250 / 2, rounded down to what the rule allows).
inline constexpr unsigned kMaxReadRegisters = 125;
// The length of a reply to a single or multiple write, and of an exception reply, CRC included.
inline constexpr std::size_t kWriteReplyLength = 8;
inline constexpr std::size_t kExceptionReplyLength = 5;

enum class ExceptionCode : std::uint8_t {
    IllegalFunction = 0x01,
    IllegalDataAddress = 0x02,
    IllegalDataValue = 0x03,
    ServerDeviceFailure = 0x04,
    Acknowledge = 0x05,
    ServerDeviceBusy = 0x06,
    MemoryParityError = 0x08,
    GatewayPathUnavailable = 0x0A,
    GatewayTargetFailedToRespond = 0x0B,
};

// The words of an exception code as the console shows them ("非法数据地址"), UTF-8; empty for a
// code without a name.
std::string_view ExceptionWords(std::uint8_t code);

enum class FunctionClass {
    Read,           // 01 to 04: the reply carries a byte count and the values
    WriteSingle,    // 05, 06: the reply repeats the request's first six bytes
    WriteMultiple,  // 0F, 10: the reply repeats the start address and quantity
    Other,          // any other function: no length known here
};

FunctionClass ClassOf(std::uint8_t function);
constexpr bool IsException(std::uint8_t function) { return (function & kExceptionBit) != 0; }

// The byte count a reply to the read `function` of `quantity` items announces: 1 per 8 coils or
// inputs, 2 per register. nullopt for a function that is not a read.
std::optional<std::size_t> ReadByteCount(std::uint8_t function, unsigned quantity);

// The reply's whole length, CRC included, that a function fixes: 8 for a write, 5 for an
// exception, 3 + byteCount + 2 for a read; nullopt for another function.
std::optional<std::size_t> ReplyLength(std::uint8_t function, std::uint8_t byteCount);

// The exception reply of `address` refusing `function` with `code`, without its CRC.
Bytes ExceptionReply(std::uint8_t address, std::uint8_t function, ExceptionCode code);

}  // namespace protocol
