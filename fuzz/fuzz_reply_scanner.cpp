// The reply scanner fed what a device (or the line's noise) sends, in each interface mode.
//
// Input: the cuts (FuzzInput.h); the mode (a byte, % 3); the number of requests sent before the
// stream (a byte, % 4), each a length byte then that many bytes (% 16): made a whole request of
// the mode (a TS frame around them, or a MODBUS message with its CRC), or sent as they are when
// the length byte's top bit is set; then the received stream.
// Invariants, beyond no crash and no sanitizer report:
//   - feeding the stream cut into chunks gives the same replies, ending at the same places, as
//     feeding it whole (Feed's results and then Flush's);
//   - every reply lies in the stream where it says it ends, whole: its bytes are the frame's
//     (TS: AA 55, the payload, whose first byte is its length, the sum; MODBUS: address,
//     function, data, the CRC), replies do not overlap, and they come in the order they end;
//   - a reply's check (sum or CRC) is right exactly when recomputing it here says so;
//   - MODBUS: only an address asked gives replies; TS: a right frame equal to the last whole
//     request (its echo) is never reported;
//   - a reply ends past where the held bytes started before the chunk that completed it, and
//     what is held stays within two frames' worth plus the chunk.

#include "FuzzInput.h"
#include "protocol/Frame.h"
#include "protocol/ReplyScanner.h"

using protocol::Bytes;
using protocol::InterfaceMode;
using protocol::ModbusReply;
using protocol::Reply;
using protocol::ReplyScanner;
using protocol::TsReply;

namespace {

// Recomputed here bit by bit, not taken from the code under test.
std::uint16_t Crc16(fuzz::ByteSpan bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? std::uint16_t((crc >> 1) ^ 0xA001) : std::uint16_t(crc >> 1);
        }
    }
    return crc;
}

std::uint16_t Sum(fuzz::ByteSpan bytes)
{
    unsigned sum = 0;
    for (const std::uint8_t byte : bytes) {
        sum += byte;
    }
    return std::uint16_t(sum);
}

std::vector<Reply> Scan(InterfaceMode mode, const std::vector<Bytes>& requests, const std::vector<fuzz::ByteSpan>& chunks)
{
    ReplyScanner scanner(mode);
    for (const Bytes& request : requests) {
        scanner.Expect(request);
    }
    const std::size_t largest = mode == InterfaceMode::ModbusRtu ? ReplyScanner::kMaxRtuFrame : ReplyScanner::kMaxTsFrame;
    std::vector<Reply> replies;
    for (const fuzz::ByteSpan chunk : chunks) {
        const std::uint64_t heldFrom = scanner.HeldFrom();
        for (Reply& reply : scanner.Feed(chunk)) {
            FUZZ_CHECK(reply.end > heldFrom);
            FUZZ_CHECK(reply.end <= scanner.FedBytes());
            replies.push_back(std::move(reply));
        }
        FUZZ_CHECK(scanner.HeldBytes() <= 2 * largest + chunk.size());
        scanner.LongestReply();
    }
    for (Reply& reply : scanner.Flush()) {
        replies.push_back(std::move(reply));
    }
    FUZZ_CHECK(scanner.HeldBytes() == 0);
    return replies;
}

void CheckInStream(const Reply& reply, fuzz::ByteSpan stream, std::uint64_t& lastEnd, InterfaceMode mode,
                   const std::vector<Bytes>& requests)
{
    FUZZ_CHECK(reply.end <= stream.size());
    if (const auto* ts = std::get_if<TsReply>(&reply.frame)) {
        FUZZ_CHECK(mode != InterfaceMode::ModbusRtu);
        const std::size_t length = ts->payload.size() + 4;
        FUZZ_CHECK(reply.end >= length && reply.end - length >= lastEnd);
        const fuzz::ByteSpan frame = stream.subspan(std::size_t(reply.end - length), length);
        FUZZ_CHECK(frame[0] == 0xAA && frame[1] == 0x55);
        FUZZ_CHECK(ts->payload.size() >= 2 && ts->payload[0] == ts->payload.size());
        FUZZ_CHECK(std::equal(ts->payload.begin(), ts->payload.end(), frame.begin() + 2));
        const bool sumOk = Sum(frame.subspan(2, ts->payload.size())) == (frame[length - 2] << 8 | frame[length - 1]);
        FUZZ_CHECK(ts->sumOk == sumOk);
        if (ts->sumOk && !requests.empty()) {
            const Bytes& last = requests.back();
            FUZZ_CHECK(!std::equal(frame.begin(), frame.end(), last.begin(), last.end()));
        }
        lastEnd = reply.end;
        return;
    }
    const auto& mb = std::get<ModbusReply>(reply.frame);
    FUZZ_CHECK(mode == InterfaceMode::ModbusRtu);
    const std::size_t length = mb.data.size() + 4;
    FUZZ_CHECK(reply.end >= length && reply.end - length >= lastEnd);
    const fuzz::ByteSpan frame = stream.subspan(std::size_t(reply.end - length), length);
    FUZZ_CHECK(frame[0] == mb.address && frame[1] == mb.function);
    FUZZ_CHECK(std::equal(mb.data.begin(), mb.data.end(), frame.begin() + 2));
    FUZZ_CHECK(mb.crcOk == (Crc16(frame.first(length - 2)) == (frame[length - 2] | frame[length - 1] << 8)));
    FUZZ_CHECK(std::any_of(requests.begin(), requests.end(),
                           [&](const Bytes& r) { return r.size() >= 4 && r[0] == mb.address; }));
    lastEnd = reply.end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const auto mode = static_cast<InterfaceMode>(input.byte() % 3);
    std::vector<Bytes> requests;
    for (int count = input.byte() % 4; count > 0; --count) {
        const std::uint8_t lengthByte = input.byte();
        const fuzz::ByteSpan taken = input.take(lengthByte % 16);
        Bytes request(taken.begin(), taken.end());
        if (!(lengthByte & 0x80)) {
            if (mode == InterfaceMode::ModbusRtu) {
                protocol::AppendModbusCrc(request);
            } else if (!request.empty()) {
                request[0] = std::uint8_t(request.size());
                request = protocol::BuildTsFrame(request).value();
            }
        }
        requests.push_back(std::move(request));
    }
    // What the TS echo rule and the MODBUS address rule look at: the requests the scanner took.
    std::vector<Bytes> taken;
    {
        ReplyScanner probe(mode);
        for (const Bytes& request : requests) {
            const protocol::Expectation expectation = probe.Expect(request);
            if (expectation == protocol::Expectation::Reply) {
                taken.push_back(request);
            } else if (expectation == protocol::Expectation::Broadcast) {
                taken.clear();
            }
        }
    }
    const fuzz::ByteSpan stream = input.rest();

    const std::vector<Reply> whole = Scan(mode, requests, {stream});
    const std::vector<Reply> cut = Scan(mode, requests, input.chunks(stream));
    FUZZ_CHECK(cut == whole);

    std::uint64_t lastEnd = 0;
    for (const Reply& reply : whole) {
        CheckInStream(reply, stream, lastEnd, mode, taken);
    }
    return 0;
}
