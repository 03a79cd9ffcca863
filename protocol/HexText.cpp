#include "protocol/HexText.h"

#include <algorithm>
#include <optional>

namespace protocol {

namespace {

// The value of a hex digit, or nothing for any other character. Characters are taken as
// unsigned bytes, so the lead and trail bytes of GBK characters simply are not digits.
constexpr std::optional<std::uint8_t> HexDigitValue(unsigned char c)
{
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    return std::nullopt;
}

}  // namespace

std::string FormatHexText(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.resize(bytes.size() * 3);
    char* out = text.data();
    for (const std::uint8_t byte : bytes) {
        const std::array<char, 3> unit = FormatHexByte(byte);
        out = std::copy(unit.begin(), unit.end(), out);
    }
    return text;
}

std::size_t ParseHexText(std::string_view text, Bytes& bytes)
{
    return ParseHexTextUntilStop(text, bytes).count;
}

HexParse ParseHexTextUntilStop(std::string_view text, Bytes& bytes)
{
    const std::size_t length = text.size();
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < length) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ' ') {
            ++i;
            continue;
        }
        // Past the end counts as a blank, so a final lone digit is a byte of its own.
        const auto d = i + 1 < length ? static_cast<unsigned char>(text[i + 1]) : static_cast<unsigned char>(' ');
        const auto high = HexDigitValue(c);
        if (!high) {
            return {count, i};
        }
        std::uint8_t byte = *high;
        if (d != ' ') {
            // A pair whose second character is not a digit is dropped whole: "1G" gives nothing.
            const auto low = HexDigitValue(d);
            if (!low) {
                return {count, i};
            }
            byte = static_cast<std::uint8_t>(*high << 4 | *low);
        }
        bytes.push_back(byte);
        ++count;
        // Past the pair, or past the lone digit and the blank after it.
        i += 2;
    }
    return {count, std::nullopt};
}

}  // namespace protocol
