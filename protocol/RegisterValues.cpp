/*
 * Turns raw MODBUS register words into scaled numbers and builds the read request that fetches
 * them. DecodeValue puts the bytes back in A B C D order, reinterprets them as the chosen type and
 * divides by a power of ten. DecodeValues repeats this over consecutive slices of a word list.
 * ParseRegisterNumber reads a typed register address of the kind BuildReadRequest takes.
 */
#include "protocol/RegisterValues.h"

#include <array>
#include <bit>
#include <cctype>
#include <cmath>

#include "protocol/Frame.h"

namespace protocol {

namespace {

// The four bytes as they came, in wire order, put back into A B C D (most significant first).
std::array<std::uint8_t, 4> ToAbcd(std::uint16_t first, std::uint16_t second, ByteOrder order)
{
    // Each word splits high byte first, so the words 0x1234 and 0x5678 give w0 to w3 = 12 34 56
    // 78.
    const std::uint8_t w0 = static_cast<std::uint8_t>(first >> 8), w1 = static_cast<std::uint8_t>(first & 0xFF);
    const std::uint8_t w2 = static_cast<std::uint8_t>(second >> 8), w3 = static_cast<std::uint8_t>(second & 0xFF);
    switch (order) {
    case ByteOrder::ABCD: return {w0, w1, w2, w3};
    // With CDAB the first word holds C and D, so the example comes out as 56 78 12 34, the value
    // 0x56781234; BADC would give 0x34127856.
    case ByteOrder::CDAB: return {w2, w3, w0, w1};
    case ByteOrder::BADC: return {w1, w0, w3, w2};
    case ByteOrder::DCBA: return {w3, w2, w1, w0};
    }
    // Reached only for a value outside the four enumerators, which is then read as ABCD.
    return {w0, w1, w2, w3};
}

// True for the orders that swap the two bytes of a word; a 16-bit value uses it, so 0x1234 read as
// BADC or DCBA is 0x3412.
bool SwapsBytes(ByteOrder order)
{
    return order == ByteOrder::BADC || order == ByteOrder::DCBA;
}

}  // namespace

int RegistersPerValue(RegisterType type)
{
    return type == RegisterType::Int16 || type == RegisterType::UInt16 ? 1 : 2;
}

std::string_view TypeName(RegisterType type)
{
    switch (type) {
    case RegisterType::Int16: return "INT16";
    case RegisterType::UInt16: return "UINT16";
    case RegisterType::Int32: return "INT32";
    case RegisterType::UInt32: return "UINT32";
    case RegisterType::Float32: return "FLOAT32";
    }
    return {};
}

std::string_view OrderName(ByteOrder order)
{
    switch (order) {
    case ByteOrder::ABCD: return "ABCD";
    case ByteOrder::CDAB: return "CDAB";
    case ByteOrder::BADC: return "BADC";
    case ByteOrder::DCBA: return "DCBA";
    }
    return {};
}

std::optional<double> DecodeValue(std::span<const std::uint16_t> words, RegisterType type, ByteOrder order,
                                  int decimals)
{
    // Only the first one or two words are used: extra words are ignored, and too few give nullopt.
    if (words.size() < static_cast<std::size_t>(RegistersPerValue(type))) {
        return std::nullopt;
    }
    double value = 0;
    if (RegistersPerValue(type) == 1) {
        std::uint16_t word = words[0];
        if (SwapsBytes(order)) {
            word = static_cast<std::uint16_t>(word << 8 | word >> 8);
        }
        // The cast reinterprets the word as two's complement, so 0xFFFF is -1 for Int16 and 65535
        // for UInt16.
        value = type == RegisterType::Int16 ? static_cast<double>(static_cast<std::int16_t>(word)) : word;
    } else {
        const auto b = ToAbcd(words[0], words[1], order);
        const std::uint32_t bits = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
        switch (type) {
        case RegisterType::Int32: value = static_cast<std::int32_t>(bits); break;
        case RegisterType::UInt32: value = bits; break;
        // Float32 falls here: the 32 bits are taken as an IEEE single, so 0x3FC00000 decodes to
        // 1.5.
        default: value = std::bit_cast<float>(bits); break;
        }
    }
    // Division by an exact power of ten, not multiplication by 0.1^n, so 1501 with 3 decimals is
    // the double nearest 1.501.
    static constexpr std::array<double, kMaxDecimals + 1> kPowers{1, 10, 100, 1e3, 1e4, 1e5, 1e6};
    // Decimals of zero, below zero or above kMaxDecimals leave the value unscaled.
    if (decimals > 0 && decimals <= kMaxDecimals) {
        value /= kPowers[static_cast<std::size_t>(decimals)];
    }
    return value;
}

std::vector<double> DecodeValues(std::span<const std::uint16_t> words, RegisterType type, ByteOrder order,
                                 int decimals)
{
    const std::size_t width = static_cast<std::size_t>(RegistersPerValue(type));
    std::vector<double> values;
    // Room for the whole values only; for example, 5 words of Int32 give 2 values and the fifth
    // word is left out.
    values.reserve(words.size() / width);
    for (std::size_t at = 0; at + width <= words.size(); at += width) {
        // The loop bound leaves width words in each subspan, so the dereferenced result is never
        // nullopt.
        values.push_back(*DecodeValue(words.subspan(at, width), type, order, decimals));
    }
    return values;
}

Bytes BuildReadRequest(std::uint8_t address, std::uint8_t function, std::uint16_t start, std::uint16_t count)
{
    // Start and count go high byte first, as every MODBUS field does; the CRC is appended low byte
    // first by AppendModbusCrc.
    Bytes request{address,
                  function,
                  static_cast<std::uint8_t>(start >> 8),
                  static_cast<std::uint8_t>(start & 0xFF),
                  static_cast<std::uint8_t>(count >> 8),
                  static_cast<std::uint8_t>(count & 0xFF)};
    // For example, address 1, function 03, start 0x0102 and count 10 give 01 03 01 02 00 0A before
    // the two CRC bytes.
    AppendModbusCrc(request);
    return request;
}

std::optional<std::uint16_t> ParseRegisterNumber(std::string_view text)
{
    auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    int base = 10;
    // At least one character must follow the prefix: "0x" alone stays decimal and fails at the
    // 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    unsigned long value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        }
        if (digit < 0) {
            // A sign, an inner blank or any other non-digit gives nullopt, as for "12 3" or "-1".
            return std::nullopt;
        }
        value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
        // Checked after every digit, so the running value never grows far past 65535; "65536"
        // fails on its last digit, while "0xFFFF" gives 65535.
        if (value > 0xFFFF) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace protocol
