/*
 * Splits a stream of received bytes into device replies: TS frames, or MODBUS RTU replies matched
 * to the requests passed to Expect. Feed appends each chunk to m_held and runs Scan. Scan skips
 * bytes that cannot start a frame and probes each remaining position through ProbeTs or ProbeRtu
 * and ProbeRtuFor. It then reports a right frame, waits for more bytes, or parks a doubtful frame
 * in m_bad until the positions inside it are ruled out. MakeReply turns a frame into a Reply and
 * retires the requests it supersedes, and Compact drops the judged bytes. In MODBUS mode Expect
 * must come before the reply is fed, since with nothing outstanding every held byte is discarded.
 */
#include "protocol/ReplyScanner.h"

#include <algorithm>
#include <cstring>

#include "protocol/Frame.h"

namespace protocol {

namespace {

bool IsModbus(InterfaceMode mode) { return mode == InterfaceMode::ModbusRtu; }

bool IsWrite(std::uint8_t function)
{
    const FunctionClass kind = ClassOf(function);
    return kind == FunctionClass::WriteSingle || kind == FunctionClass::WriteMultiple;
}

// A write's reply repeats the request's address, function, register and value (or quantity).
constexpr std::size_t kWriteEchoLength = 6;

}  // namespace

// payload[0] is N and payload[1] the command, so the acknowledged command needs at least three
// payload bytes.
std::optional<std::uint8_t> TsReply::acknowledged() const
{
    if (command() != kCmdAcknowledge || payload.size() < 3) {
        return std::nullopt;
    }
    return payload[2];
}

// The caller must keep at + 1 below data.size().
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
    // Takes no more words than the bytes actually present: data 04 00 0A 00 0B gives min(4, 4) / 2
    // = 2 words, 0x000A and 0x000B; an odd count drops its last byte.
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
    // m_fed and m_expected are kept, so stream positions and request numbers go on counting across
    // a mode change.
    m_mode = mode;
    m_requests.clear();
    m_tsRequest.clear();
    Reset();
}

void ReplyScanner::Reset()
{
    // Only the held bytes and the candidate go; m_fed stays, so after Reset HeldFrom() equals
    // FedBytes().
    m_held.clear();
    m_start = 0;
    m_bad.reset();
    m_probe = 0;
}

Expectation ReplyScanner::Expect(std::span<const std::uint8_t> request)
{
    if (!IsModbus(m_mode)) {
        const Probe probe = ProbeTs(request);
        // The request must be exactly one TS frame with a right sum: a trailing byte makes the
        // probed length shorter than the request and gives None.
        const bool whole = probe.verdict == Verdict::Frame && probe.checkOk && probe.length == request.size();
        if (!whole) {
            return Expectation::None;
        }
        m_tsRequest.assign(request.begin(), request.end());
        return Expectation::Reply;
    }
    // What no device answers leaves the earlier requests' replies to be found.
    if (request.size() < 4 || IsException(request[1]) || !RtuCrcOk(request)) {
        return Expectation::None;
    }
    // Held bytes are judged afresh against the requests now outstanding.
    m_bad.reset();
    if (request[0] == 0) {
        m_requests.clear();
        return Expectation::Broadcast;
    }
    Request expected{request[0], request[1], std::nullopt, false, Bytes(request.begin(), request.end())};
    // Eight bytes is the read layout: address, function, start, quantity, CRC.
    if (ClassOf(expected.function) == FunctionClass::Read && request.size() == 8) {
        const auto quantity = static_cast<unsigned>(request[4] << 8 | request[5]);
        // For example, function 03 for 10 registers gives 20; a count outside 1 to
        // kMaxReadByteCount leaves only an exception reply possible.
        const std::size_t count = ReadByteCount(expected.function, quantity).value();
        if (count >= 1 && count <= kMaxReadByteCount) {
            expected.readByteCount = count;
        } else {
            expected.exceptionOnly = true;
        }
    }
    // Keeps at most kMaxOutstanding: the ninth request pushes out the oldest.
    if (m_requests.size() == kMaxOutstanding) {
        m_requests.erase(m_requests.begin());
    }
    // The pre-increment numbers requests from 1, leaving 0 for Reply::answers to mean unknown.
    expected.number = ++m_expected;
    m_requests.push_back(std::move(expected));
    return Expectation::Reply;
}

// Judged from the newest request only, even when older ones are still outstanding.
std::size_t ReplyScanner::LongestReply() const
{
    if (!IsModbus(m_mode)) {
        return kMaxTsFrame;
    }
    if (m_requests.empty()) {
        return kMaxRtuFrame;
    }
    const Request& last = m_requests.back();
    if (last.exceptionOnly) {
        return kExceptionReplyLength;
    }
    if (last.readByteCount) {
        // Address, function and byte count, then the data, then two CRC bytes: 20 data bytes give
        // 25.
        return 3 + *last.readByteCount + 2;
    }
    if (IsWrite(last.function)) {
        return kWriteReplyLength;
    }
    return kMaxRtuFrame;
}

std::vector<Reply> ReplyScanner::Feed(std::span<const std::uint8_t> chunk)
{
    m_held.insert(m_held.end(), chunk.begin(), chunk.end());
    // Counted before scanning, so HeldFrom() and Reply::end place the new bytes in the stream.
    m_fed += chunk.size();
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

std::size_t ReplyScanner::NextPossibleStart(std::size_t pos) const
{
    if (pos >= m_held.size()) {
        return m_held.size();  // nothing held: no pointer to search from
    }
    const std::uint8_t* begin = m_held.data() + pos;
    const std::size_t size = m_held.size() - pos;
    if (!IsModbus(m_mode)) {
        const void* found = std::memchr(begin, kTsHeader0, size);
        // TS frames start with kTsHeader0, so every other byte is skipped by one memchr.
        return found ? std::size_t(static_cast<const std::uint8_t*>(found) - m_held.data()) : m_held.size();
    }
    if (m_requests.empty()) {
        return m_held.size();  // nothing is awaited: no byte starts a reply
    }
    const std::uint8_t address = m_requests.front().address;
    // With one address among the outstanding requests a single memchr finds it; with several, each
    // byte is tested against all of them.
    const bool oneAddress = std::all_of(m_requests.begin(), m_requests.end(),
                                        [address](const Request& r) { return r.address == address; });
    if (oneAddress) {
        const void* found = std::memchr(begin, address, size);
        return found ? std::size_t(static_cast<const std::uint8_t*>(found) - m_held.data()) : m_held.size();
    }
    for (std::size_t i = pos; i < m_held.size(); ++i) {
        if (std::any_of(m_requests.begin(), m_requests.end(), [&](const Request& r) { return r.address == m_held[i]; })) {
            return i;
        }
    }
    return m_held.size();
}

ReplyScanner::Probe ReplyScanner::ProbeTs(std::span<const std::uint8_t> bytes)
{
    const TsFrameRead read = ReadTsFrame(bytes);
    switch (read.status) {
    case TsFrameRead::Status::NotTs: return {Verdict::NotAStart};
    case TsFrameRead::Status::NeedMore:
        // A payload of fewer than 2 bytes has no command: nothing a device answers with.
        return {bytes.size() >= 3 && bytes[2] < 2 ? Verdict::NotAStart : Verdict::NeedMore};
    case TsFrameRead::Status::Frame: break;
    }
    // A complete frame with fewer than 2 payload bytes likewise has no command.
    if (read.payload.size() < 2) {
        return {Verdict::NotAStart};
    }
    return {Verdict::Frame, read.length, read.sumOk};
}

ReplyScanner::Probe ReplyScanner::ProbeRtu(std::span<const std::uint8_t> bytes) const
{
    // Whatever fits a request comes before a reply that does not fit another: at one position,
    // the address and function leave at most one length for the requests that fit.
    std::optional<Probe> mismatch;
    // Oldest request first, so a reply that fits several goes to the oldest; the first Mismatch is
    // kept only in case no request fits.
    for (std::size_t i = 0; i < m_requests.size(); ++i) {
        Probe probe = ProbeRtuFor(m_requests[i], bytes);
        probe.request = i;
        if (probe.verdict == Verdict::Frame || probe.verdict == Verdict::NeedMore) {
            return probe;
        }
        if (probe.verdict == Verdict::Mismatch && !mismatch) {
            mismatch = probe;
        }
    }
    return mismatch.value_or(Probe{Verdict::NotAStart});
}

ReplyScanner::Probe ReplyScanner::ProbeRtuFor(const Request& request, std::span<const std::uint8_t> bytes)
{
    using Mismatch = ModbusReply::Mismatch;
    if (bytes.empty()) {
        return {Verdict::NeedMore};
    }
    if (bytes[0] != request.address) {
        return {Verdict::NotAStart};
    }
    if (bytes.size() < 2) {
        return {Verdict::NeedMore};
    }
    const std::uint8_t function = bytes[1];
    const FunctionClass kind = ClassOf(function);
    // A read's reply tells its length in its third byte.
    if (kind == FunctionClass::Read && !IsException(function) && bytes.size() < 3) {
        return {Verdict::NeedMore};
    }
    const std::uint8_t count = kind == FunctionClass::Read ? bytes[2] : 0;
    std::size_t length = 0;
    // An exception to this request's own function has the fixed exception length, whatever the
    // request asked.
    if (function == (request.function | kExceptionBit)) {
        length = kExceptionReplyLength;
    } else if (function != request.function) {
        // Another function: a reply only when its layout is known and its CRC right.
        const bool sensible = IsException(function) || kind != FunctionClass::Read
                              || (count >= 1 && count <= kMaxReadByteCount);
        const std::optional<std::size_t> known = ReplyLength(function, count);
        if (!known || !sensible) {
            return {Verdict::NotAStart};
        }
        // checkOk stays false: Scan checks the CRC itself once all the bytes are held.
        return {Verdict::Mismatch, *known, false, 0, Mismatch::Function};
    } else if (kind == FunctionClass::Read) {
        // The announced count must equal what was asked or, for a read whose quantity was not
        // taken, be any possible count; asked 20 and announced 10 gives a ByteCount mismatch.
        const bool fits = !request.exceptionOnly
                          && (request.readByteCount ? count == *request.readByteCount
                                                    : count >= 1 && count <= kMaxReadByteCount);
        if (!fits) {
            if (count < 1 || count > kMaxReadByteCount) {
                return {Verdict::NotAStart};
            }
            return {Verdict::Mismatch, *ReplyLength(function, count), false, 0, Mismatch::ByteCount};
        }
        length = *ReplyLength(function, count);
    } else if (IsWrite(function)) {
        length = kWriteReplyLength;
    } else {
        // No known length: the reply ends at the first CRC that is right.
        const std::size_t available = std::min(bytes.size(), kMaxRtuFrame);
        // At each n, crc covers bytes 0 to n-3 and is compared with the low-byte-first pair at n-2
        // and n-1. So n = 4 checks the CRC of address and function against bytes 2 and 3, then
        // byte 2 is folded in for n = 5.
        std::uint16_t crc = Crc16Modbus(bytes.first(2));
        for (std::size_t n = 4; n <= available; ++n) {
            const auto sent = static_cast<std::uint16_t>(bytes[n - 2] | bytes[n - 1] << 8);
            if (crc == sent) {
                return {Verdict::Frame, n, true};
            }
            crc = Crc16ModbusUpdate(crc, bytes.subspan(n - 2, 1));
        }
        // Below the largest frame a right CRC may still come; at that size none did, so the
        // position is no start.
        return {bytes.size() < kMaxRtuFrame ? Verdict::NeedMore : Verdict::NotAStart};
    }
    if (bytes.size() < length) {
        return {Verdict::NeedMore};
    }
    // Known length: the frame is returned with its CRC verdict, and a wrong one becomes a
    // candidate in Scan.
    return {Verdict::Frame, length, RtuCrcOk(bytes.first(length))};
}

bool ReplyScanner::IsEcho(std::size_t start, std::size_t length) const
{
    // Only the last whole TS request counts, and only a frame of exactly its length.
    return !m_tsRequest.empty() && length == m_tsRequest.size()
           && std::equal(m_tsRequest.begin(), m_tsRequest.end(), m_held.begin() + static_cast<std::ptrdiff_t>(start));
}

// Whether the bytes at `start` are an outstanding request itself; nullopt while too few bytes
// have come to tell.
std::optional<bool> ReplyScanner::MismatchIsEcho(std::size_t start) const
{
    const std::span<const std::uint8_t> rest(m_held.data() + start, m_held.size() - start);
    bool undecided = false;
    for (const Request& request : m_requests) {
        // A request that matches what is held but is longer than it may still prove an echo, so
        // the answer waits; a full match is an echo at once.
        const std::size_t common = std::min(rest.size(), request.bytes.size());
        if (!std::equal(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(common), request.bytes.begin())) {
            continue;
        }
        if (common == request.bytes.size()) {
            return true;
        }
        undecided = true;
    }
    return undecided ? std::nullopt : std::optional<bool>(false);
}

Reply ReplyScanner::MakeReply(std::size_t start, const Probe& probe)
{
    const std::uint8_t* frame = m_held.data() + start;
    const std::size_t length = probe.length;
    // The stream position just past the frame, since HeldFrom() is where m_held[0] sits.
    const std::uint64_t end = HeldFrom() + start + length;
    if (!IsModbus(m_mode)) {
        return Reply{TsReply{Bytes(frame + 2, frame + length - 2), probe.checkOk}, end};
    }
    ModbusReply reply;
    reply.address = frame[0];
    reply.function = frame[1];
    reply.data.assign(frame + 2, frame + length - 2);
    reply.crcOk = probe.checkOk;
    reply.mismatch = probe.mismatch;
    // Defaults to the probed request; a write echo may move it to a later one.
    std::size_t answered = probe.request;
    if (IsException(reply.function)) {
        reply.kind = ModbusReply::Kind::Exception;
    } else if (ClassOf(reply.function) == FunctionClass::Read) {
        reply.kind = ModbusReply::Kind::Read;
    } else if (IsWrite(reply.function)) {
        reply.kind = ClassOf(reply.function) == FunctionClass::WriteSingle ? ModbusReply::Kind::WriteSingle
                                                                          : ModbusReply::Kind::WriteMultiple;
        if (reply.mismatch == ModbusReply::Mismatch::None) {
            // Of several writes outstanding, the reply answers the one whose echo it is.
            reply.matchesRequest = false;
            // From the probed request on, the first write whose first six bytes, address through
            // value or quantity, equal the reply's is taken as answered.
            for (std::size_t i = probe.request; i < m_requests.size(); ++i) {
                const Bytes& sent = m_requests[i].bytes;
                if (sent.size() >= 8 && sent[0] == frame[0] && sent[1] == frame[1]
                    && std::equal(frame, frame + kWriteEchoLength, sent.begin())) {
                    reply.matchesRequest = true;
                    answered = i;
                    break;
                }
            }
            if (m_requests[probe.request].bytes.size() < 8) {
                reply.matchesRequest = true;  // a custom message too short to be echoed
            }
        }
    } else {
        reply.kind = ModbusReply::Kind::Other;
    }
    // A right reply gives up every request older than the one it answers; that one stays
    // matched against, as the last request always was, for a device that answers it again.
    std::uint64_t answers = 0;
    // Only a right CRC retires requests; answered = 2 erases the two older ones and leaves the
    // answered one at the front.
    if (reply.crcOk && answered < m_requests.size()) {
        answers = m_requests[answered].number;
        m_requests.erase(m_requests.begin(), m_requests.begin() + static_cast<std::ptrdiff_t>(answered));
    }
    return Reply{std::move(reply), end, answers};
}

std::vector<Reply> ReplyScanner::Scan(bool flushing)
{
    std::vector<Reply> found;
    for (;;) {
        if (m_bad) {
            // Rule out every position inside the candidate as the start of a right frame.
            bool rightInside = false;
            for (; m_probe < m_bad->end; ++m_probe) {
                if (m_probe == m_held.size()) {
                    // A reply that does not fit may be waited for before all its bytes are here.
                    if (!flushing) {
                        Compact();
                        return found;
                    }
                    break;
                }
                const Probe probe = ProbeAt(m_probe);
                // An inner position that cannot yet be judged makes the whole candidate wait,
                // unless flushing.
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
                m_bad.reset();
                continue;
            }
            // A wrong-check frame with no right frame inside is reported with checkOk false.
            if (m_bad->probe.verdict == Verdict::Frame) {
                found.push_back(MakeReply(m_bad->start, m_bad->probe));
                m_start = m_bad->end;
                m_bad.reset();
                continue;
            }
            // A reply that does not fit: it needs all its bytes, a right CRC, and not to be the
            // request's own echo.
            std::optional<bool> echo = MismatchIsEcho(m_bad->start);
            // Waits while the mismatch is incomplete or its echo test undecided; when flushing, it
            // is decided now.
            if ((m_held.size() < m_bad->end || !echo) && !flushing) {
                Compact();
                return found;
            }
            const std::span<const std::uint8_t> frame(m_held.data() + m_bad->start, m_bad->end - m_bad->start);
            if (m_held.size() >= m_bad->end && !echo.value_or(false) && RtuCrcOk(frame)) {
                Probe probe = m_bad->probe;
                probe.checkOk = true;
                found.push_back(MakeReply(m_bad->start, probe));
                m_start = m_bad->end;
            } else {
                // Rejected: only its first byte is passed over, so a frame starting inside it is
                // still found.
                m_start = m_bad->start + 1;
            }
            m_bad.reset();
            continue;
        }
        m_start = NextPossibleStart(m_start);
        // Reaching the end means nothing held can start a frame; Compact then discards all of it.
        if (m_start == m_held.size()) {
            break;
        }
        const Probe probe = ProbeAt(m_start);
        // At a flush an incomplete frame is given up one byte at a time, so a frame starting later
        // is still found.
        if (probe.verdict == Verdict::NotAStart || (probe.verdict == Verdict::NeedMore && flushing)) {
            ++m_start;
        } else if (probe.verdict == Verdict::NeedMore) {
            // m_start is kept, so the same position is probed again after the next Feed.
            break;
        } else if (probe.verdict == Verdict::Frame && probe.checkOk) {
            if (!IsModbus(m_mode) && IsEcho(m_start, probe.length)) {
                m_start += probe.length;  // the console's own request, heard back
                continue;
            }
            found.push_back(MakeReply(m_start, probe));
            m_start += probe.length;
        } else {
            // The wrong-check frame or mismatch becomes the candidate, and its inner positions are
            // checked from the next byte.
            m_bad = Candidate{m_start, m_start + probe.length, probe};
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
    // The judged bytes go while m_fed is unchanged, so HeldFrom() rises by m_start.
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(m_start));
    if (m_bad) {
        // Candidate offsets shift with the bytes: m_start 5 with a candidate from 5 to 13 leaves
        // it at 0 to 8, and m_probe moves likewise.
        m_bad->start -= m_start;
        m_bad->end -= m_start;
        m_probe -= m_start;
    }
    m_start = 0;
}

}  // namespace protocol
