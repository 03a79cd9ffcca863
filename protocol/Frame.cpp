#include "protocol/Frame.h"

#include <array>
#include <utility>

namespace protocol {

namespace {

// CRC-16/MODBUS one bit at a time: the reference that the tables below are generated from.
constexpr std::uint16_t Crc16ModbusBitwise(std::uint16_t crc, std::uint8_t byte)
{
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) {
        crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

// The two 256-entry tables of the MODBUS serial-line CRC, generated at compile time.
//
// The MODBUS serial-line guide's names for the two CRC bytes are the reverse of their place in the
// 16-bit value: its "high-order" byte is the low byte of the CRC value (the one sent first) and
// its "low-order" byte is the high byte. With T(i) the bitwise CRC register after feeding byte i
// into a register of zero:
//   high-order table[i] = low byte of T(i)   (0x00, 0xC1, 0x81, 0x40, ...)
//   low-order table[i]  = high byte of T(i)  (0x00, 0xC0, 0xC1, 0x01, ...)
struct CrcTables {
    std::array<std::uint8_t, 256> highOrder{};
    std::array<std::uint8_t, 256> lowOrder{};
};

constexpr CrcTables MakeCrcTables()
{
    CrcTables tables;
    for (unsigned i = 0; i < 256; ++i) {
        const std::uint16_t t = Crc16ModbusBitwise(0, static_cast<std::uint8_t>(i));
        tables.highOrder[i] = static_cast<std::uint8_t>(t & 0xFF);
        tables.lowOrder[i] = static_cast<std::uint8_t>(t >> 8);
    }
    return tables;
}

constexpr CrcTables kCrcTables = MakeCrcTables();

constexpr std::uint16_t Crc16ModbusTable(std::uint16_t crc, std::span<const std::uint8_t> message)
{
    // Named as in the MODBUS serial-line guide: `high` is the byte that goes out first, i.e. the
    // low byte of the CRC value; `low` goes out second.
    auto high = static_cast<std::uint8_t>(crc & 0xFF);
    auto low = static_cast<std::uint8_t>(crc >> 8);
    for (const std::uint8_t byte : message) {
        const std::uint8_t index = high ^ byte;
        high = low ^ kCrcTables.highOrder[index];
        low = kCrcTables.lowOrder[index];
    }
    return static_cast<std::uint16_t>(low << 8 | high);
}

constexpr std::array<std::uint8_t, 9> kCheckText{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
static_assert(Crc16ModbusTable(0xFFFF, kCheckText) == 0x4B37, "CRC-16/MODBUS check value");

}  // namespace

TsBuild BuildTsFrameOrSayWhy(std::span<const std::uint8_t> payload)
{
    if (payload.empty()) {
        return {std::nullopt, TsRefusal::EmptyPayload};
    }
    const std::size_t length = payload[0];
    // A length byte that promises more than was supplied can only come from a typed custom
    // command; the frame is refused rather than padded or read past its end.
    if (payload.size() < length) {
        return {std::nullopt, TsRefusal::LengthBeyondPayload};
    }
    const std::span<const std::uint8_t> sent = payload.first(length);
    Bytes frame;
    frame.reserve(length + 4);
    frame.push_back(kTsHeader0);
    frame.push_back(kTsHeader1);
    frame.insert(frame.end(), sent.begin(), sent.end());
    const std::uint16_t sum = TsSum(sent);
    // The sum goes out most significant byte first.
    frame.push_back(static_cast<std::uint8_t>(sum >> 8));
    frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    return {std::move(frame), TsRefusal::None};
}

std::optional<Bytes> BuildTsFrame(std::span<const std::uint8_t> payload)
{
    return BuildTsFrameOrSayWhy(payload).frame;
}

TsFrameRead ReadTsFrame(std::span<const std::uint8_t> bytes)
{
    using Status = TsFrameRead::Status;
    if (bytes.empty() || bytes[0] != kTsHeader0 || (bytes.size() >= 2 && bytes[1] != kTsHeader1)) {
        return {bytes.empty() ? Status::NeedMore : Status::NotTs, 0, {}, false};
    }
    if (bytes.size() < 3) {
        return {Status::NeedMore, 0, {}, false};
    }
    const std::size_t payloadLength = bytes[2];
    const std::size_t length = payloadLength + 4;
    if (bytes.size() < length) {
        return {Status::NeedMore, 0, {}, false};
    }
    const std::span<const std::uint8_t> payload = bytes.subspan(2, payloadLength);
    // The sum goes out most significant byte first.
    const auto sent = static_cast<std::uint16_t>(bytes[length - 2] << 8 | bytes[length - 1]);
    return {Status::Frame, length, payload, TsSum(payload) == sent};
}

std::uint16_t TsSum(std::span<const std::uint8_t> payload)
{
    std::uint16_t sum = 0;
    for (const std::uint8_t byte : payload) {
        sum = static_cast<std::uint16_t>(sum + byte);
    }
    return sum;
}

std::uint16_t Crc16Modbus(std::span<const std::uint8_t> message)
{
    return Crc16ModbusTable(0xFFFF, message);
}

std::uint16_t Crc16ModbusUpdate(std::uint16_t crc, std::span<const std::uint8_t> bytes)
{
    return Crc16ModbusTable(crc, bytes);
}

void AppendModbusCrc(Bytes& message)
{
    const std::uint16_t crc = Crc16Modbus(message);
    // Wire order: CRC low byte first, then the high byte ("123456789" is followed by 37 4B).
    message.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    message.push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool RtuCrcOk(std::span<const std::uint8_t> frame)
{
    const std::size_t n = frame.size();
    if (n < 4) {
        return false;
    }
    // Wire order: low byte first.
    const auto sent = static_cast<std::uint16_t>(frame[n - 2] | frame[n - 1] << 8);
    return Crc16Modbus(frame.first(n - 2)) == sent;
}

}  // namespace protocol
