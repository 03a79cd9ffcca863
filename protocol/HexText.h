#pragma once
// Hex text: how the console shows bytes and reads bytes that the user typed.
//
// Text here is 8-bit text (the wire encoding, GBK for the console's users); every character is
// one byte. Only the blank (0x20) separates; any other character that is not a hex digit ends
// a parse where it stands.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

using Bytes = std::vector<std::uint8_t>;

// One byte as hex text: two upper-case hex digits and one blank ("%02X "). Inline, so that a
// view rendering received bytes on the fly pays no call per byte.
constexpr std::array<char, 3> FormatHexByte(std::uint8_t byte)
{
    constexpr char kUpperHexDigits[] = "0123456789ABCDEF";
    return {kUpperHexDigits[byte >> 4], kUpperHexDigits[byte & 0x0F], ' '};
}

// Every byte as FormatHexByte writes it, the last byte included: exactly three characters per
// byte; no line breaks.
std::string FormatHexText(std::span<const std::uint8_t> bytes);

// Appends the bytes read from `text` to `bytes` and returns how many it appended.
// Blank-separated pairs; a lone digit before a blank or at the end is a byte of its own
// ("7" gives 07); a pair whose second character is not a hex digit is rejected whole and ends
// the parse; so does any first character that is neither a blank nor a hex digit. Never fails.
std::size_t ParseHexText(std::string_view text, Bytes& bytes);

// How far ParseHexText got.
struct HexParse {
    std::size_t count = 0;  // bytes appended
    // Where a character that is neither a blank nor part of a whole pair ended the parse before
    // the end of the text (for a rejected pair, where the pair starts). Empty when all was read.
    std::optional<std::size_t> stoppedAt;
};
// ParseHexText, also telling where it stopped.
HexParse ParseHexTextUntilStop(std::string_view text, Bytes& bytes);

}  // namespace protocol
