#include "device/SimulatedDevice.h"

#include <algorithm>
#include <array>
#include <string>

#include "protocol/DeviceCommands.h"
#include "protocol/Frame.h"

namespace device {

namespace {

using protocol::kCmdAcknowledge;
using protocol::kMaxBusAddress;
using protocol::kMaxModbusAddress;
using protocol::kModbusReadHolding;
using protocol::kModbusWriteSingle;
using protocol::kRegAddress;
using protocol::kRegBaudRate;
using protocol::kRegDecimalPlace;
using protocol::kRegSampleRate;
using protocol::kTsBusMarker;
using protocol::kTsHeader0;
using protocol::kTsHeader1;

constexpr std::size_t kKnownRequestLength = 8;  // address, function, two words, CRC
constexpr std::uint8_t kBroadcast = 0x00;
constexpr std::uint8_t kIllegalFunction = 0x01;
constexpr std::uint8_t kIllegalAddress = 0x02;
constexpr std::uint8_t kIllegalValue = 0x03;
constexpr unsigned kMaxReadCount = 125;  // the most registers one MODBUS answer can carry
constexpr unsigned kReadableRegisters = 5;

constexpr std::uint8_t kMaxBaudCode = 5;
constexpr std::uint8_t kMaxSampleRateCode = 3;
constexpr std::uint8_t kMaxDecimalCode = 4;

// Above 19200 bit/s the MODBUS serial-line guide fixes the end-of-frame silence at 1750 us
// instead of letting it shrink with the character time.
constexpr std::int32_t kFixedSilenceAbove = 19200;
constexpr Micros kFixedSilenceUs = 1750;

// "测量值=" in GBK, the start of every line of the measurement stream.
constexpr std::array<std::uint8_t, 7> kStreamLinePrefix{0xB2, 0xE2, 0xC1, 0xBF, 0xD6, 0xB5, '='};

bool InRange(unsigned value, unsigned low, unsigned high)
{
    return value >= low && value <= high;
}

std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void AppendWord(Bytes& bytes, std::uint16_t word)
{
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
}

void AppendTsFrame(Bytes& out, const Bytes& payload)
{
    const std::optional<Bytes> frame = protocol::BuildTsFrame(payload);
    out.insert(out.end(), frame->begin(), frame->end());
}

Bytes ModbusException(std::uint8_t address, std::uint8_t function, std::uint8_t code)
{
    return {address, static_cast<std::uint8_t>(function | 0x80), code};
}

bool StartsTsFrame(std::span<const std::uint8_t> bytes)
{
    return bytes[0] == kTsHeader0 && (bytes.size() < 2 || bytes[1] == kTsHeader1);
}

int SamplesPerSecond(std::uint8_t sampleRateCode)
{
    return 3 << (sampleRateCode - 1);  // 1, 2, 3: 3, 6, 12
}

}  // namespace

std::int32_t BaudRateOfCode(std::uint8_t code)
{
    static constexpr std::array<std::int32_t, 5> kRates{115200, 57600, 38400, 19200, 9600};
    return InRange(code, 1, kMaxBaudCode) ? kRates[code - 1] : 0;
}

SimulatedDevice::SimulatedDevice(const Identity& identity)
    : m_identity(identity)
    , m_measurement(kRangeCode, identity.seed)
    , m_address(static_cast<std::uint8_t>(identity.factoryNumber % 100 + 1))
{
}

Bytes SimulatedDevice::receive(std::span<const std::uint8_t> bytes, Micros now, const Line& line)
{
    Bytes out = poll(now);
    if (bytes.empty()) {
        return out;
    }
    if (line.baudRate != lineBaudRate()) {
        // Characters at another rate arrive as garbage with framing errors: whatever was
        // collected is spoiled with them.
        m_frame.clear();
        return out;
    }
    m_bitsPerCharacter = std::max(line.bitsPerCharacter, 1);
    m_frame.insert(m_frame.end(), bytes.begin(), bytes.end());
    m_lastByteAt = now;
    parseComplete(now, out);
    return out;
}

std::optional<Micros> SimulatedDevice::nextDue() const
{
    std::optional<Micros> due;
    if (!m_frame.empty()) {
        due = silenceEnd();
    }
    if (m_streaming) {
        const Micros line = sampleTime(m_nextStreamSample);
        due = due ? std::min(*due, line) : line;
    }
    return due;
}

Bytes SimulatedDevice::poll(Micros now)
{
    Bytes out;
    for (;;) {
        const bool silenceDue = !m_frame.empty() && silenceEnd() <= now;
        const bool lineDue = m_streaming && sampleTime(m_nextStreamSample) <= now;
        if (silenceDue && (!lineDue || silenceEnd() <= sampleTime(m_nextStreamSample))) {
            endFrameBySilence(silenceEnd(), out);
        } else if (lineDue) {
            emitStreamLine(out);
        } else {
            return out;
        }
    }
}

void SimulatedDevice::restart(Micros now)
{
    m_lineBaudCode = m_storedBaudCode;
    m_streaming = false;
    m_frame.clear();
    m_samplingSince = now;
}

bool SimulatedDevice::setAddress(std::uint8_t address)
{
    if (!InRange(address, 1, kMaxModbusAddress)) {
        return false;
    }
    m_address = address;
    return true;
}

bool SimulatedDevice::setBaudCode(std::uint8_t code)
{
    if (!InRange(code, 1, kMaxBaudCode)) {
        return false;
    }
    m_storedBaudCode = code;
    m_lineBaudCode = code;
    return true;
}

std::int64_t SimulatedDevice::measurementCounts(Micros now) const
{
    const Micros taken = sampleTime(latestSampleIndex(now));
    return Measurement::Counts(m_measurement.tenThousandthsAt(taken), m_decimalCode);
}

std::uint16_t SimulatedDevice::informationWord(int number) const
{
    switch (number) {
    case 1: return static_cast<std::uint16_t>(kCategory << 8 | kRangeCode);
    case 2: return m_identity.factoryNumber;
    case 3: return static_cast<std::uint16_t>(m_address << 8 | m_storedBaudCode);
    case 4: return static_cast<std::uint16_t>(m_sampleRateCode << 8 | m_decimalCode);
    default: return 0;
    }
}

// Answers every frame at the start of the buffer that is complete by its length; stops at the
// first that needs more bytes or a silence.
void SimulatedDevice::parseComplete(Micros now, Bytes& out)
{
    while (!m_frame.empty()) {
        std::size_t length = 0;
        if (StartsTsFrame(m_frame)) {
            if (m_frame.size() < 3) {
                return;
            }
            length = std::size_t{m_frame[2]} + 4;
        } else {
            if (m_frame.size() < 2) {
                return;
            }
            if (m_frame[1] != kModbusReadHolding && m_frame[1] != kModbusWriteSingle) {
                return;  // a function of unknown length: the silence ends it
            }
            length = kKnownRequestLength;
        }
        if (m_frame.size() < length) {
            return;
        }
        const std::span<const std::uint8_t> frame(m_frame.data(), length);
        if (StartsTsFrame(frame)) {
            answerTs(frame, now, out);
        } else {
            answerRtu(frame, now, out);
        }
        m_frame.erase(m_frame.begin(), m_frame.begin() + static_cast<std::ptrdiff_t>(length));
    }
}

void SimulatedDevice::endFrameBySilence(Micros at, Bytes& out)
{
    // Only a request of unknown length is complete here; anything else is short of its length.
    if (m_frame.size() >= 2 && !StartsTsFrame(m_frame) && m_frame[1] != kModbusReadHolding
        && m_frame[1] != kModbusWriteSingle) {
        answerRtu(m_frame, at, out);
    }
    m_frame.clear();
}

Micros SimulatedDevice::silenceEnd() const
{
    const std::int32_t baud = lineBaudRate();
    if (baud > kFixedSilenceAbove) {
        return m_lastByteAt + kFixedSilenceUs;
    }
    // 3.5 characters, rounded up to whole microseconds.
    const std::int64_t bitsTimesMillion = std::int64_t{m_bitsPerCharacter} * 3'500'000;
    return m_lastByteAt + (bitsTimesMillion + baud - 1) / baud;
}

Micros SimulatedDevice::sampleTime(std::int64_t index) const
{
    return m_samplingSince + index * 1'000'000 / SamplesPerSecond(m_sampleRateCode);
}

std::int64_t SimulatedDevice::latestSampleIndex(Micros now) const
{
    const Micros since = std::max<Micros>(now - m_samplingSince, 0);
    // The last k with sampleTime(k) <= now: the division gives it or one short of it.
    std::int64_t index = since * SamplesPerSecond(m_sampleRateCode) / 1'000'000;
    while (sampleTime(index + 1) <= now) {
        ++index;
    }
    return index;
}

void SimulatedDevice::emitStreamLine(Bytes& out)
{
    const Micros taken = sampleTime(m_nextStreamSample);
    const std::int64_t counts = Measurement::Counts(m_measurement.tenThousandthsAt(taken), m_decimalCode);
    const std::string value = Measurement::FormatCounts(counts, m_decimalCode);
    out.insert(out.end(), kStreamLinePrefix.begin(), kStreamLinePrefix.end());
    out.insert(out.end(), value.begin(), value.end());
    out.push_back('\r');
    out.push_back('\n');
    ++m_nextStreamSample;
}

void SimulatedDevice::answerTs(std::span<const std::uint8_t> frame, Micros now, Bytes& out)
{
    const std::size_t length = frame[2];
    const std::span<const std::uint8_t> payload = frame.subspan(2, length);
    std::uint16_t sum = 0;
    for (const std::uint8_t byte : payload) {
        sum = static_cast<std::uint16_t>(sum + byte);
    }
    if (Word(frame, 2 + length) != sum || length < 2) {
        return;
    }

    TsForm form = TsForm::Plain;
    std::optional<std::uint8_t> value;
    if (length == 2 || length == 3) {
        if (length == 3) {
            value = payload[2];
        }
    } else if ((length == 4 || length == 5) && payload[3] == kTsBusMarker) {
        if (payload[2] != m_address) {
            return;
        }
        form = TsForm::Addressed;
        if (length == 5) {
            value = payload[4];
        }
    } else {
        return;
    }
    const std::uint8_t command = payload[1];
    const bool streamCommand = command == protocol::kCmdConnect || command == protocol::kCmdDisconnect;
    if ((form == TsForm::Addressed && streamCommand) || !applyTsCommand(command, value, now)) {
        return;
    }

    Bytes acknowledgement{static_cast<std::uint8_t>(length + 1), kCmdAcknowledge};
    acknowledgement.insert(acknowledgement.end(), payload.begin() + 1, payload.end());
    AppendTsFrame(out, acknowledgement);

    Bytes data;
    if (command == protocol::kCmdGetInfo) {
        for (int word = 1; word <= 4; ++word) {
            AppendWord(data, informationWord(word));
        }
    } else if (command == protocol::kCmdScanData) {
        AppendWord(data, static_cast<std::uint16_t>(measurementCounts(now)));
    } else {
        return;
    }
    Bytes reply(payload.begin(), payload.end());
    reply.insert(reply.end(), data.begin(), data.end());
    reply[0] = static_cast<std::uint8_t>(reply.size());
    AppendTsFrame(out, reply);
}

// Acts on a TS command; false when it is not one the device takes in this form.
bool SimulatedDevice::applyTsCommand(std::uint8_t command, std::optional<std::uint8_t> value, Micros now)
{
    switch (command) {
    case protocol::kCmdConnect:
        if (value) {
            return false;
        }
        if (!m_streaming) {
            m_streaming = true;
            m_nextStreamSample = latestSampleIndex(now) + 1;
        }
        return true;
    case protocol::kCmdDisconnect:
        if (value) {
            return false;
        }
        m_streaming = false;
        return true;
    case protocol::kCmdGetInfo:
    case protocol::kCmdScanData:
        return !value;
    case protocol::kCmdChangeAddress:
        if (!value || !InRange(*value, 1, kMaxBusAddress)) {
            return false;
        }
        m_address = *value;
        return true;
    case protocol::kCmdSampleRate:
        if (!value || !InRange(*value, 1, kMaxSampleRateCode)) {
            return false;
        }
        setSampleRateCode(*value, now);
        return true;
    case protocol::kCmdDecimalPlace:
        if (!value || !InRange(*value, 1, kMaxDecimalCode)) {
            return false;
        }
        m_decimalCode = *value;
        return true;
    case protocol::kCmdBaudRate:
        if (!value || !InRange(*value, 1, kMaxBaudCode)) {
            return false;
        }
        m_storedBaudCode = *value;
        return true;
    default:
        return false;
    }
}

void SimulatedDevice::answerRtu(std::span<const std::uint8_t> frame, Micros now, Bytes& out)
{
    if (frame.size() < 4) {
        return;
    }
    const std::span<const std::uint8_t> message = frame.first(frame.size() - 2);
    const std::uint16_t crc = protocol::Crc16Modbus(message);
    // The CRC travels low byte first.
    if (frame[frame.size() - 2] != (crc & 0xFF) || frame[frame.size() - 1] != (crc >> 8)) {
        return;
    }
    const std::uint8_t address = frame[0];
    if (address != kBroadcast && address != m_address) {
        return;
    }
    const std::uint8_t function = frame[1];
    Bytes reply;
    if (function == kModbusReadHolding) {
        reply = readRegisters(message, now);
    } else if (function == kModbusWriteSingle) {
        reply = writeRegister(message, now);
    } else {
        reply = ModbusException(address, function, kIllegalFunction);
    }
    if (address == kBroadcast) {
        return;
    }
    protocol::AppendModbusCrc(reply);
    out.insert(out.end(), reply.begin(), reply.end());
}

Bytes SimulatedDevice::readRegisters(std::span<const std::uint8_t> request, Micros now) const
{
    const unsigned start = Word(request, 2);
    const unsigned count = Word(request, 4);
    if (!InRange(count, 1, kMaxReadCount)) {
        return ModbusException(request[0], kModbusReadHolding, kIllegalValue);
    }
    if (start + count > kReadableRegisters) {
        return ModbusException(request[0], kModbusReadHolding, kIllegalAddress);
    }
    Bytes reply{request[0], kModbusReadHolding, static_cast<std::uint8_t>(2 * count)};
    for (unsigned reg = start; reg < start + count; ++reg) {
        // The measurement word is signed: two's complement in 16 bits.
        AppendWord(reply, reg == 0 ? static_cast<std::uint16_t>(measurementCounts(now))
                                   : informationWord(static_cast<int>(reg)));
    }
    return reply;
}

Bytes SimulatedDevice::writeRegister(std::span<const std::uint8_t> request, Micros now)
{
    const std::uint16_t reg = Word(request, 2);
    const std::uint16_t value = Word(request, 4);
    unsigned highest = 0;
    switch (reg) {
    case kRegAddress: highest = kMaxModbusAddress; break;
    case kRegBaudRate: highest = kMaxBaudCode; break;
    case kRegSampleRate: highest = kMaxSampleRateCode; break;
    case kRegDecimalPlace: highest = kMaxDecimalCode; break;
    default: return ModbusException(request[0], kModbusWriteSingle, kIllegalAddress);
    }
    if (!InRange(value, 1, highest)) {
        return ModbusException(request[0], kModbusWriteSingle, kIllegalValue);
    }
    const auto code = static_cast<std::uint8_t>(value);
    switch (reg) {
    case kRegAddress: m_address = code; break;
    case kRegBaudRate: m_storedBaudCode = code; break;
    case kRegSampleRate: setSampleRateCode(code, now); break;
    default: m_decimalCode = code; break;
    }
    return Bytes(request.begin(), request.end());
}

void SimulatedDevice::setSampleRateCode(std::uint8_t code, Micros now)
{
    m_sampleRateCode = code;
    m_samplingSince = now;
    if (m_streaming) {
        m_nextStreamSample = 1;
    }
}

}  // namespace device
