#include "protocol/ReplyScanner.h"

#include <algorithm>

#include "protocol/Frame.h"

namespace protocol {

namespace {

constexpr std::uint8_t kExceptionBit = 0x80;
// A read reply's byte count is at most 250: the 253 bytes of a MODBUS PDU less the function
// code, the count itself and one spare.
constexpr std::size_t kMaxReadByteCount = 250;

bool IsRead(std::uint8_t function) { return function >= 0x01 && function <= 0x04; }
bool IsWriteSingle(std::uint8_t function) { return function == 0x05 || function == 0x06; }
bool IsWriteMultiple(std::uint8_t function) { return function == 0x0F || function == 0x10; }

// The CRC at the end of an RTU frame, low byte first, against the CRC of the rest.
bool CrcRight(std::span<const std::uint8_t> frame)
{
    const std::size_t n = frame.size();
    const std::uint16_t sent = static_cast<std::uint16_t>(frame[n - 2] | frame[n - 1] << 8);
    return Crc16Modbus(frame.first(n - 2)) == sent;
}

bool IsModbus(InterfaceMode mode) { return mode == InterfaceMode::ModbusRtu; }

}  // namespace

std::optional<std::uint8_t> TsReply::acknowledged() const
{
    if (command() != kCmdAcknowledge || payload.size() < 3) {
        return std::nullopt;
    }
    return payload[2];
}

std::uint16_t ModbusReply::word(std::size_t at) const
{
    return static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
}

std::vector<std::uint16_t> ModbusReply::registers() const
{
    std::vector<std::uint16_t> values;
    if (kind != Kind::Read || (function != 0x03 && function != 0x04) || data.empty()) {
        return values;
    }
    const std::size_t count = std::min<std::size_t>(data[0], data.size() - 1) / 2;
    values.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        values.push_back(word(1 + 2 * i));
    }
    return values;
}

bool Reply::checkOk() const
{
    if (const auto* ts = std::get_if<TsReply>(&frame)) {
        return ts->sumOk;
    }
    return std::get<ModbusReply>(frame).crcOk;
}

ReplyScanner::ReplyScanner(InterfaceMode mode) : m_mode(mode) {}

void ReplyScanner::SetMode(InterfaceMode mode)
{
    m_mode = mode;
    m_request.reset();
    Reset();
}

void ReplyScanner::Reset()
{
    m_held.clear();
    m_start = 0;
    m_bad.reset();
    m_probe = 0;
}

Expectation ReplyScanner::Expect(std::span<const std::uint8_t> request)
{
    if (!IsModbus(m_mode)) {
        const Probe probe = ProbeTs(request);
        const bool whole = probe.verdict == Verdict::Frame && probe.checkOk && probe.length == request.size();
        return whole ? Expectation::Reply : Expectation::None;
    }
    // What no device answers leaves the earlier request's reply to be found.
    if (request.size() < 4 || (request[1] & kExceptionBit) || !CrcRight(request)) {
        return Expectation::None;
    }
    // Held bytes are judged afresh against the new request.
    m_bad.reset();
    m_request.reset();
    if (request[0] == 0) {
        return Expectation::Broadcast;
    }
    Request expected{request[0], request[1], std::nullopt, {}};
    if (IsRead(expected.function) && request.size() == 8) {
        const std::size_t quantity = static_cast<std::size_t>(request[4] << 8 | request[5]);
        // Coils and inputs come 8 to a byte, registers 2 bytes each.
        expected.readByteCount = expected.function <= 0x02 ? (quantity + 7) / 8 : 2 * quantity;
    }
    // A write's reply repeats the address, function, register and value (or quantity).
    if ((IsWriteSingle(expected.function) || IsWriteMultiple(expected.function)) && request.size() >= 8) {
        expected.echo.assign(request.begin(), request.begin() + 6);
    }
    m_request = std::move(expected);
    return Expectation::Reply;
}

std::size_t ReplyScanner::LongestReply() const
{
    if (!IsModbus(m_mode)) {
        return kMaxTsFrame;
    }
    if (m_request && m_request->readByteCount) {
        return std::min(3 + *m_request->readByteCount + 2, kMaxRtuFrame);
    }
    if (m_request && (IsWriteSingle(m_request->function) || IsWriteMultiple(m_request->function))) {
        return 8;
    }
    return kMaxRtuFrame;
}

std::vector<Reply> ReplyScanner::Feed(std::span<const std::uint8_t> chunk)
{
    m_held.insert(m_held.end(), chunk.begin(), chunk.end());
    return Scan(false);
}

std::vector<Reply> ReplyScanner::Flush()
{
    std::vector<Reply> found = Scan(true);
    Reset();
    return found;
}

ReplyScanner::Probe ReplyScanner::ProbeAt(std::size_t pos) const
{
    const std::span<const std::uint8_t> rest(m_held.data() + pos, m_held.size() - pos);
    return IsModbus(m_mode) ? ProbeRtu(rest) : ProbeTs(rest);
}

ReplyScanner::Probe ReplyScanner::ProbeTs(std::span<const std::uint8_t> bytes) const
{
    if (bytes.empty()) {
        return {Verdict::NeedMore};
    }
    if (bytes[0] != kTsHeader0) {
        return {Verdict::NotAStart};
    }
    if (bytes.size() < 2) {
        return {Verdict::NeedMore};
    }
    if (bytes[1] != kTsHeader1) {
        return {Verdict::NotAStart};
    }
    if (bytes.size() < 3) {
        return {Verdict::NeedMore};
    }
    // A payload of fewer than 2 bytes has no command: nothing a device answers with.
    const std::size_t payloadLength = bytes[2];
    if (payloadLength < 2) {
        return {Verdict::NotAStart};
    }
    const std::size_t length = payloadLength + 4;
    if (bytes.size() < length) {
        return {Verdict::NeedMore};
    }
    // The sum goes out most significant byte first.
    const std::uint16_t sent = static_cast<std::uint16_t>(bytes[length - 2] << 8 | bytes[length - 1]);
    return {Verdict::Frame, length, TsSum(bytes.subspan(2, payloadLength)) == sent};
}

ReplyScanner::Probe ReplyScanner::ProbeRtu(std::span<const std::uint8_t> bytes) const
{
    if (!m_request) {
        return {Verdict::NotAStart};
    }
    if (bytes.empty()) {
        return {Verdict::NeedMore};
    }
    if (bytes[0] != m_request->address) {
        return {Verdict::NotAStart};
    }
    if (bytes.size() < 2) {
        return {Verdict::NeedMore};
    }
    const std::uint8_t function = m_request->function;
    std::size_t length = 0;
    if (bytes[1] == (function | kExceptionBit)) {
        length = 5;
    } else if (bytes[1] != function) {
        return {Verdict::NotAStart};
    } else if (IsRead(function)) {
        if (bytes.size() < 3) {
            return {Verdict::NeedMore};
        }
        const std::size_t count = bytes[2];
        const bool countFits = m_request->readByteCount ? count == *m_request->readByteCount
                                                        : count >= 1 && count <= kMaxReadByteCount;
        if (!countFits) {
            return {Verdict::NotAStart};
        }
        length = 3 + count + 2;
    } else if (IsWriteSingle(function) || IsWriteMultiple(function)) {
        length = 8;
    } else {
        // No known length: the reply ends at the first CRC that is right.
        const std::size_t available = std::min(bytes.size(), kMaxRtuFrame);
        std::uint16_t crc = Crc16Modbus(bytes.first(2));
        for (std::size_t n = 4; n <= available; ++n) {
            const std::uint16_t sent = static_cast<std::uint16_t>(bytes[n - 2] | bytes[n - 1] << 8);
            if (crc == sent) {
                return {Verdict::Frame, n, true};
            }
            crc = Crc16ModbusUpdate(crc, bytes.subspan(n - 2, 1));
        }
        return {bytes.size() < kMaxRtuFrame ? Verdict::NeedMore : Verdict::NotAStart};
    }
    if (bytes.size() < length) {
        return {Verdict::NeedMore};
    }
    return {Verdict::Frame, length, CrcRight(bytes.first(length))};
}

Reply ReplyScanner::MakeReply(std::size_t start, std::size_t length, bool checkOk) const
{
    const std::uint8_t* frame = m_held.data() + start;
    if (!IsModbus(m_mode)) {
        return Reply{TsReply{Bytes(frame + 2, frame + length - 2), checkOk}};
    }
    ModbusReply reply;
    reply.address = frame[0];
    reply.function = frame[1];
    reply.data.assign(frame + 2, frame + length - 2);
    reply.crcOk = checkOk;
    if (reply.function & kExceptionBit) {
        reply.kind = ModbusReply::Kind::Exception;
    } else if (IsRead(reply.function)) {
        reply.kind = ModbusReply::Kind::Read;
    } else if (IsWriteSingle(reply.function) || IsWriteMultiple(reply.function)) {
        reply.kind = IsWriteSingle(reply.function) ? ModbusReply::Kind::WriteSingle : ModbusReply::Kind::WriteMultiple;
        reply.matchesRequest = m_request->echo.empty() || std::equal(frame, frame + 6, m_request->echo.begin());
    } else {
        reply.kind = ModbusReply::Kind::Other;
    }
    return Reply{std::move(reply)};
}

std::vector<Reply> ReplyScanner::Scan(bool flushing)
{
    std::vector<Reply> found;
    for (;;) {
        if (m_bad) {
            // Rule out every position inside the candidate as the start of a right frame.
            bool rightInside = false;
            for (; m_probe < m_bad->end; ++m_probe) {
                const Probe probe = ProbeAt(m_probe);
                if (probe.verdict == Verdict::NeedMore && !flushing) {
                    Compact();
                    return found;
                }
                if (probe.verdict == Verdict::Frame && probe.checkOk) {
                    rightInside = true;
                    break;
                }
            }
            if (rightInside) {
                m_start = m_probe;  // the candidate was garbage; the right frame follows below
            } else {
                found.push_back(MakeReply(m_bad->start, m_bad->end - m_bad->start, false));
                m_start = m_bad->end;
            }
            m_bad.reset();
            continue;
        }
        if (m_start == m_held.size()) {
            break;
        }
        const Probe probe = ProbeAt(m_start);
        if (probe.verdict == Verdict::NotAStart || (probe.verdict == Verdict::NeedMore && flushing)) {
            ++m_start;
        } else if (probe.verdict == Verdict::NeedMore) {
            break;
        } else if (probe.checkOk) {
            found.push_back(MakeReply(m_start, probe.length, true));
            m_start += probe.length;
        } else {
            m_bad = Candidate{m_start, m_start + probe.length};
            m_probe = m_start + 1;
        }
    }
    Compact();
    return found;
}

void ReplyScanner::Compact()
{
    if (m_start == 0) {
        return;
    }
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(m_start));
    if (m_bad) {
        m_bad->start -= m_start;
        m_bad->end -= m_start;
        m_probe -= m_start;
    }
    m_start = 0;
}

}  // namespace protocol
