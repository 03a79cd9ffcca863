#include "device/SilenceFramer.h"

#include <algorithm>

#include "protocol/DeviceCommands.h"
#include "protocol/Frame.h"
#include "protocol/Modbus.h"

namespace device {

namespace {

constexpr std::size_t kKnownRequestLength = 8;  // address, function, two words, CRC

// Above 19200 bit/s the MODBUS serial-line guide fixes the end-of-frame silence at 1750 us
// instead of letting it shrink with the character time.
constexpr std::int32_t kFixedSilenceAbove = 19200;
constexpr Micros kFixedSilenceUs = 1750;

bool StartsTsFrame(std::span<const std::uint8_t> bytes)
{
    return bytes[0] == protocol::kTsHeader0 && (bytes.size() < 2 || bytes[1] == protocol::kTsHeader1);
}

bool HasKnownLength(std::uint8_t function)
{
    return function == protocol::kModbusReadHolding || function == protocol::kModbusWriteSingle;
}

// A request of a function of unknown length: only a silence completes it.
bool EndsBySilence(std::span<const std::uint8_t> frame)
{
    return frame.size() >= 2 && !StartsTsFrame(frame) && !HasKnownLength(frame[1]);
}

}  // namespace

std::vector<protocol::Bytes> SilenceFramer::hear(std::span<const std::uint8_t> bytes, Micros now,
                                                 std::int32_t baudRate, int bitsPerCharacter)
{
    std::vector<protocol::Bytes> frames;
    m_baudRate = std::max(baudRate, 1);
    m_bitsPerCharacter = std::max(bitsPerCharacter, 1);
    if (m_overlong && now < silenceAfterLastByte()) {
        // Still the frame that outgrew every RTU frame: only a silence ends it.
        m_lastByteAt = now;
        return frames;
    }
    m_overlong = false;
    m_frame.insert(m_frame.end(), bytes.begin(), bytes.end());
    m_lastByteAt = now;
    // Every frame at the start that is complete by its length; stop at the first that needs
    // more bytes or a silence.
    while (!m_frame.empty()) {
        std::size_t length = 0;
        if (StartsTsFrame(m_frame)) {
            if (m_frame.size() < 3) {
                break;
            }
            length = std::size_t{m_frame[2]} + 4;
        } else {
            if (m_frame.size() < 2 || !HasKnownLength(m_frame[1])) {
                break;
            }
            length = kKnownRequestLength;
        }
        if (m_frame.size() < length) {
            break;
        }
        frames.emplace_back(m_frame.begin(), m_frame.begin() + static_cast<std::ptrdiff_t>(length));
        m_frame.erase(m_frame.begin(), m_frame.begin() + static_cast<std::ptrdiff_t>(length));
    }
    if (m_frame.size() > protocol::kMaxRtuFrame) {
        // A frame of unknown length longer than any RTU frame is no request: it is dropped, and
        // so is the rest of it until the line goes quiet.
        m_frame.clear();
        m_overlong = true;
    }
    return frames;
}

std::optional<Micros> SilenceFramer::silenceEnd() const
{
    if (m_frame.empty()) {
        return std::nullopt;
    }
    return silenceAfterLastByte();
}

std::optional<protocol::Bytes> SilenceFramer::endBySilence()
{
    std::optional<protocol::Bytes> frame;
    // Only a request of unknown length is complete here; anything else is short of its length.
    if (EndsBySilence(m_frame)) {
        frame = std::move(m_frame);
    }
    m_frame.clear();
    return frame;
}

void SilenceFramer::clear()
{
    m_frame.clear();
    m_overlong = false;
}

Micros SilenceFramer::silenceAfterLastByte() const
{
    if (m_baudRate > kFixedSilenceAbove) {
        return m_lastByteAt + kFixedSilenceUs;
    }
    // 3.5 characters, rounded up to whole microseconds.
    const std::int64_t bitsTimesMillion = std::int64_t{m_bitsPerCharacter} * 3'500'000;
    return m_lastByteAt + (bitsTimesMillion + m_baudRate - 1) / m_baudRate;
}

}  // namespace device
