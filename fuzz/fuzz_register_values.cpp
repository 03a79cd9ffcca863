// MODBUS register values: the words a read returns made numbers, in every type and byte order,
// and register numbers as typed.
//
// Input: the cuts (FuzzInput.h, unused here); the type (a byte, % 5); the decimals (a byte,
// taken as -2 to 9, beyond the range the decoder takes too); the four bytes A B C D of a value,
// most significant first; then words, two bytes each, high byte first, and the same bytes as text.
// Invariants, beyond no crash and no sanitizer report:
//   - a value laid on the wire in any byte order, as the order's name says (ABCD, CDAB, BADC,
//     DCBA; a 16-bit value AB, or BA for the orders that swap bytes), and decoded in that order,
//     is the value: the integer its bytes make, or the float32 they are (NaN as NaN);
//   - decimals 1 to 6 divide the value by that power of ten, other decimals leave it as it is;
//   - too few words give no value; DecodeValues gives one value per whole value in the words,
//     each what DecodeValue gives for its words;
//   - a register number written in decimal or hex (0x...), blanks around it, reads back as
//     itself; past 65535 it does not read; any text reads without fault.

#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "FuzzInput.h"
#include "protocol/RegisterValues.h"

using protocol::ByteOrder;
using protocol::RegisterType;

namespace {

bool Same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

// The value the bytes A B C D (or A B for 16-bit types) make, computed here from the type's
// definition.
double Expected(RegisterType type, const std::uint8_t (&abcd)[4])
{
    const auto ab = std::uint16_t(abcd[0] << 8 | abcd[1]);
    const std::uint32_t bits = std::uint32_t(abcd[0]) << 24 | std::uint32_t(abcd[1]) << 16 | std::uint32_t(abcd[2]) << 8 | abcd[3];
    switch (type) {
    case RegisterType::Int16: return std::int16_t(ab);
    case RegisterType::UInt16: return ab;
    case RegisterType::Int32: return std::int32_t(bits);
    case RegisterType::UInt32: return bits;
    case RegisterType::Float32: return std::bit_cast<float>(bits);
    }
    return 0;
}

// The words on the wire for the value A B C D in `order`.
std::vector<std::uint16_t> OnTheWire(RegisterType type, ByteOrder order, const std::uint8_t (&v)[4])
{
    auto word = [](std::uint8_t high, std::uint8_t low) { return std::uint16_t(high << 8 | low); };
    const bool swapped = order == ByteOrder::BADC || order == ByteOrder::DCBA;
    if (protocol::RegistersPerValue(type) == 1) {
        return {swapped ? word(v[1], v[0]) : word(v[0], v[1])};
    }
    switch (order) {
    case ByteOrder::ABCD: return {word(v[0], v[1]), word(v[2], v[3])};
    case ByteOrder::CDAB: return {word(v[2], v[3]), word(v[0], v[1])};
    case ByteOrder::BADC: return {word(v[1], v[0]), word(v[3], v[2])};
    case ByteOrder::DCBA: return {word(v[3], v[2]), word(v[1], v[0])};
    }
    return {};
}

void CheckRegisterNumbers(fuzz::ByteSpan text, std::uint16_t number)
{
    protocol::ParseRegisterNumber(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", unsigned(number));
    FUZZ_CHECK(protocol::ParseRegisterNumber(std::to_string(number)) == number);
    FUZZ_CHECK(protocol::ParseRegisterNumber(hex) == number);
    FUZZ_CHECK(protocol::ParseRegisterNumber(" \t" + std::to_string(number) + " ") == number);
    FUZZ_CHECK(!protocol::ParseRegisterNumber(std::to_string(65536u + number)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const auto type = static_cast<RegisterType>(input.byte() % 5);
    const int decimals = int(input.byte() % 12) - 2;
    std::uint8_t abcd[4];
    for (std::uint8_t& b : abcd) {
        b = input.byte();
    }
    const double expected = Expected(type, abcd);
    const double divisor = decimals >= 1 && decimals <= protocol::kMaxDecimals ? std::pow(10.0, decimals) : 1.0;

    for (const ByteOrder order : {ByteOrder::ABCD, ByteOrder::CDAB, ByteOrder::BADC, ByteOrder::DCBA}) {
        const std::vector<std::uint16_t> wire = OnTheWire(type, order, abcd);
        FUZZ_CHECK(wire.size() == std::size_t(protocol::RegistersPerValue(type)));
        const std::optional<double> value = protocol::DecodeValue(wire, type, order, 0);
        FUZZ_CHECK(value && Same(*value, expected));
        const std::optional<double> scaled = protocol::DecodeValue(wire, type, order, decimals);
        FUZZ_CHECK(scaled && Same(*scaled, expected / divisor));
        FUZZ_CHECK(!protocol::DecodeValue(std::span(wire).first(wire.size() - 1), type, order, decimals));
    }

    const fuzz::ByteSpan rest = input.rest();
    std::vector<std::uint16_t> words;
    for (std::size_t i = 0; i + 1 < rest.size(); i += 2) {
        words.push_back(std::uint16_t(rest[i] << 8 | rest[i + 1]));
    }
    const std::size_t width = std::size_t(protocol::RegistersPerValue(type));
    for (const ByteOrder order : {ByteOrder::ABCD, ByteOrder::CDAB, ByteOrder::BADC, ByteOrder::DCBA}) {
        const std::vector<double> values = protocol::DecodeValues(words, type, order, decimals);
        FUZZ_CHECK(values.size() == words.size() / width);
        for (std::size_t i = 0; i < values.size(); ++i) {
            const std::optional<double> one = protocol::DecodeValue(std::span(words).subspan(i * width), type, order, decimals);
            FUZZ_CHECK(one && Same(*one, values[i]));
        }
    }

    CheckRegisterNumbers(rest, std::uint16_t(abcd[0] << 8 | abcd[1]));
    return 0;
}
