/*
 * Ties the framer, the sampling stream and the TS and RTU responders to one DeviceState. receive
 * first emits what poll finds due up to `now`, then feeds the bytes to the framer and answers each
 * frame they complete by length. poll interleaves frames ended by a silence with stream lines in
 * time order. nextDue tells the runner when to call poll next. Times passed in must not go back.
 */
#include "device/SimulatedDevice.h"

#include <algorithm>

#include "device/ModbusRegisters.h"
#include "device/TsResponder.h"
#include "protocol/Frame.h"

namespace device {

SimulatedDevice::SimulatedDevice(const Identity& identity) : m_state(identity) {}

Bytes SimulatedDevice::receive(std::span<const std::uint8_t> bytes, Micros now, const Line& line)
{
    // Polling first keeps the output in time order and closes a frame that a silence ended before
    // these bytes arrived, so they do not join it.
    Bytes out = poll(now);
    if (bytes.empty()) {
        return out;
    }
    // The comparison uses the rate now on the line, not the stored code, so a baud rate written by
    // MODBUS does not apply before a restart.
    if (line.baudRate != lineBaudRate()) {
        // Characters at another rate arrive as garbage with framing errors: whatever was
        // collected is spoiled with them.
        m_framer.clear();
        return out;
    }
    for (const Bytes& frame : m_framer.hear(bytes, now, lineBaudRate(), line.bitsPerCharacter)) {
        answer(frame, now, out);
    }
    return out;
}

std::optional<Micros> SimulatedDevice::nextDue() const
{
    const std::optional<Micros> silence = m_framer.silenceEnd();
    const std::optional<Micros> line = m_state.sampling.nextLineAt();
    if (silence && line) {
        // Both are pending: the earlier one is due first.
        return std::min(*silence, *line);
    }
    return silence ? silence : line;
}

Bytes SimulatedDevice::poll(Micros now)
{
    Bytes out;
    for (;;) {
        const std::optional<Micros> silence = m_framer.silenceEnd();
        const std::optional<Micros> line = m_state.sampling.nextLineAt();
        const bool silenceDue = silence && *silence <= now;
        const bool lineDue = line && *line <= now;
        // On a tie the silence wins, so a frame's answer goes out before a stream line due at the
        // same moment. The answer is stamped with the silence time, not with `now`.
        if (silenceDue && (!lineDue || *silence <= *line)) {
            // endBySilence empties the framer even when it returns nothing, so silenceEnd turns
            // nullopt and the loop moves on.
            if (const std::optional<Bytes> frame = m_framer.endBySilence()) {
                answer(*frame, *silence, out);
            }
        } else if (lineDue) {
            // emitLine advances the stream by one sample, so each pass moves forward until nothing
            // more is due.
            m_state.sampling.emitLine(out, m_state.decimalCode);
        } else {
            return out;
        }
    }
}

void SimulatedDevice::restart(Micros now)
{
    // Only a restart moves the stored code onto the line.
    m_state.lineBaudCode = m_state.storedBaudCode;
    m_framer.clear();
    m_state.sampling.restart(now);
}

bool SimulatedDevice::setAddress(std::uint8_t address)
{
    if (address < 1 || address > protocol::kMaxModbusAddress) {
        return false;
    }
    m_state.address = address;
    return true;
}

bool SimulatedDevice::setBaudCode(std::uint8_t code)
{
    if (code < protocol::kMinBaudCode || code > protocol::kMaxBaudCode) {
        return false;
    }
    m_state.storedBaudCode = code;
    // Unlike a register or TS write, this sets both codes, so the new rate applies at once.
    m_state.lineBaudCode = code;
    return true;
}

void SimulatedDevice::answer(std::span<const std::uint8_t> frame, Micros now, Bytes& out)
{
    // Anything that ReadTsFrame does not read as a complete TS frame is treated as an RTU request,
    // and its CRC check decides.
    if (protocol::ReadTsFrame(frame).status == protocol::TsFrameRead::Status::Frame) {
        AnswerTsFrame(m_state, frame, now, out);
    } else {
        AnswerRtuFrame(m_state, frame, now, out);
    }
}

}  // namespace device
