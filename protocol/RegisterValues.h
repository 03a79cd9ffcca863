#pragma once
// Values in MODBUS registers: how the words a read returns become numbers.
//
// A register is a 16-bit word sent high byte first. 16-bit types take one register, 32-bit types
// two. The byte order names where the four bytes of a 32-bit value sit, A being its most
// significant byte, as they come on the wire:
//   ABCD  big-endian words in big-endian order (the MODBUS convention)
//   CDAB  the low word first ("word swapped")
//   BADC  bytes swapped within each word
//   DCBA  little-endian throughout
// 16-bit types take the order of their two bytes from the same name: "BA" for BADC and DCBA, else
// "AB", so a device that swaps bytes is read right whatever the width.
// The scale divides the value by 10^decimals, the way a device keeps 1.501 as 1501.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/HexText.h"
#include "protocol/Modbus.h"

namespace protocol {

enum class RegisterType { Int16, UInt16, Int32, UInt32, Float32 };
enum class ByteOrder { ABCD, CDAB, BADC, DCBA };

inline constexpr int kMaxDecimals = 6;

// Registers one value of the type takes: 1 or 2.
int RegistersPerValue(RegisterType type);
// "INT16", "UINT16", "INT32", "UINT32", "FLOAT32"; "ABCD" ...
std::string_view TypeName(RegisterType type);
std::string_view OrderName(ByteOrder order);

// One value from the first RegistersPerValue(type) words of `words`, divided by 10^decimals
// (decimals 0 to kMaxDecimals). nullopt when too few words are given. FLOAT32 keeps NaN and the
// infinities as they are.
std::optional<double> DecodeValue(std::span<const std::uint16_t> words, RegisterType type, ByteOrder order,
                                  int decimals);
// Every whole value in `words`, in order; registers left over at the end are not used.
std::vector<double> DecodeValues(std::span<const std::uint16_t> words, RegisterType type, ByteOrder order,
                                 int decimals);

// A read request (function 03 or 04) with its CRC: address, function, start, count, CRC low byte
// first.
Bytes BuildReadRequest(std::uint8_t address, std::uint8_t function, std::uint16_t start, std::uint16_t count);

// A register number as typed: decimal, or hex after "0x"/"0X"; 0 to 65535; blanks around it allowed.
std::optional<std::uint16_t> ParseRegisterNumber(std::string_view text);

}  // namespace protocol
