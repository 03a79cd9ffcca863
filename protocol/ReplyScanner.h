#pragma once
// Finding the device's replies in the received bytes.
//
// ReplyScanner is fed the received bytes in whatever chunks the port delivers and reports every
// reply that a chunk completes. What it looks for follows the interface mode:
//   "TTL - RS232", "TS - RS485": TS frames (AA 55 | N payload bytes, the first is N | 16-bit sum
//     of the payload, high byte first). Every frame is reported, asked for or not, except the
//     echo of the last request (a half-duplex adapter hears the console's own frame): a right
//     frame equal to it is passed over.
//   "MODBUS - RTU": the replies to the requests it was told of (Expect) and that are still
//     outstanding (the last kMaxOutstanding of them): a request's address, then its function code
//     with the data whose length that function fixes, or the function code + 0x80 and an
//     exception code; then the CRC-16/MODBUS, low byte first. A right reply answers the oldest
//     request it fits, and gives up every request older than that one (their replies were lost).
//
// How it finds frames. The scanner holds the bytes not yet judged and asks, at each position,
// whether a frame starts there:
//   - no (no header, another address or function, an impossible length): the byte is passed over;
//   - not yet (too few bytes to tell): it waits for the next chunk;
//   - yes, with a right sum or CRC: the frame is reported and its bytes consumed;
//   - yes, with a wrong check: a candidate. It is either a damaged reply or garbage that happens
//     to look like a frame's start (AA 55, or the address and function), and then a real frame
//     may start inside it. So the candidate is reported (with its check wrong) only once every
//     position inside it has been ruled out as the start of a frame with a right check; when such
//     a frame starts inside it, the candidate is dropped as garbage and that frame reported.
//     Ruling out a position may need bytes past the candidate's end, so the verdict can come a
//     chunk later; Flush() decides at once with what has come, for when the line has gone quiet.
//   - MODBUS only, a reply that does not fit: the awaited address, but another function of a
//     known layout or a read's byte count other than the one asked for. Such a frame is a
//     candidate too, reported only with a right CRC, only when no right reply starts inside it,
//     and never when it is the request itself (an echo): a device that answers wrongly has still
//     answered, and says so (ModbusReply::mismatch).
// What is held is at most two frames' worth of bytes plus one chunk, so a stream of garbage
// costs bounded memory, and each byte is looked at a bounded number of times.
//
// MODBUS details:
//   - a reply from another address is not the reply: its bytes are passed over;
//   - a reply to a read (01 to 04) must announce the byte count that the request asked for
//     (2 per register, 1 per 8 coils or inputs); this keeps garbage, and the request's own echo
//     on a half-duplex adapter, from being taken for a reply. A read asking for more than 250
//     bytes (or none) is beyond what one reply can carry: only an exception answers it;
//   - replies to the writes 05, 06, 0F and 10 are 8 bytes, exception replies 5;
//   - other function codes have no length the scanner knows: their reply ends at the first
//     length (4 to 256 bytes) whose CRC is right, so such a reply is found only when it is right;
//   - a request to address 0 (broadcast) gets no reply, and neither does a request whose CRC is
//     wrong or that is too short to be a MODBUS message: the device ignores such requests.
// Every reply carries where it ended in the stream of bytes fed (Reply::end), so that a caller
// can tell which chunk completed it even when the verdict comes later.
// The scanner only reads the bytes it is given; it changes nothing the caller shows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "protocol/DeviceCommands.h"
#include "protocol/HexText.h"
#include "protocol/Modbus.h"

namespace protocol {

struct TsReply {
    Bytes payload;  // the N payload bytes, N (at least 2) first
    bool sumOk = false;

    std::uint8_t command() const { return payload[1]; }
    // For an acknowledgement (F3): the command it acknowledges, the third payload byte.
    std::optional<std::uint8_t> acknowledged() const;
    bool operator==(const TsReply&) const = default;
};

struct ModbusReply {
    enum class Kind {
        Read,           // 01 to 04: byte count, then the values
        WriteSingle,    // 05, 06: register (or coil) address and value, as in the request
        WriteMultiple,  // 0F, 10: start address and quantity, as in the request
        Exception,      // function + 0x80, exception code
        Other,          // any other function; data as it came
    };
    Kind kind = Kind::Other;
    std::uint8_t address = 0;
    std::uint8_t function = 0;  // as in the reply: 0x80 set in an exception
    Bytes data;                 // the bytes between the function code and the CRC
    bool crcOk = false;
    // Writes: the echoed address and value (or quantity) are those of the request. Else true.
    bool matchesRequest = true;
    // From the awaited address, with a right CRC, but not what the request asked for.
    enum class Mismatch {
        None,
        ByteCount,  // a read reply announcing another byte count
        Function,   // another function (or an exception to another function)
    };
    Mismatch mismatch = Mismatch::None;

    // The big-endian word at data[at], data[at + 1].
    std::uint16_t word(std::size_t at) const;
    // 03 and 04: the register values after the byte count. Empty for other kinds.
    std::vector<std::uint16_t> registers() const;
    std::uint8_t exceptionCode() const { return data.empty() ? 0 : data[0]; }
    bool operator==(const ModbusReply&) const = default;
};

struct Reply {
    std::variant<TsReply, ModbusReply> frame;
    // Just past the frame's last byte, counted in bytes fed since the scanner was made.
    std::uint64_t end = 0;
    // MODBUS, a right reply: the request it answers, numbered from 1 in the order Expect() took
    // them (ReplyScanner::RequestsExpected()); 0 when not known.
    std::uint64_t answers = 0;
    bool checkOk() const;  // the sum or the CRC
    bool operator==(const Reply&) const = default;
};

// What may answer a request.
enum class Expectation {
    Reply,      // a reply the scanner will recognise
    Broadcast,  // MODBUS address 0: every device acts, none answers
    None,       // not a whole request of the mode (text, a wrong sum or CRC): no reply comes
};

class ReplyScanner {
public:
    // Largest frames: a TS frame of 255 payload bytes; a MODBUS RTU message.
    static constexpr std::size_t kMaxTsFrame = 255 + 4;
    static constexpr std::size_t kMaxRtuFrame = protocol::kMaxRtuFrame;
    // MODBUS requests awaiting a reply at once; an older one is given up.
    static constexpr std::size_t kMaxOutstanding = 8;

    explicit ReplyScanner(InterfaceMode mode = InterfaceMode::TtlRs232);

    // Switches what is looked for. Held bytes and the last request are dropped.
    void SetMode(InterfaceMode mode);
    InterfaceMode Mode() const { return m_mode; }

    // The request that went out last, whole, as sent (TS frame or MODBUS message with its CRC).
    // In MODBUS mode it joins the outstanding requests that replies are matched against; bytes
    // already held (a reply to a request sent a moment earlier) are judged afresh, so a reply on
    // its way is not lost. A request that gets no reply (Expectation::None) changes nothing: the
    // replies to the ones before it may still come; a broadcast ends the wait for all of them.
    // In the TS modes every frame but the request's echo is reported anyway; the result says
    // whether the request was a whole TS frame.
    Expectation Expect(std::span<const std::uint8_t> request);

    // The most bytes a reply to the last request can take on the line: what a read asks for,
    // 8 for a write, 5 for a read that only an exception answers, else the largest frame of the
    // mode. For working out how long to wait.
    std::size_t LongestReply() const;

    // The replies that `chunk` completes, in the order they ended.
    std::vector<Reply> Feed(std::span<const std::uint8_t> chunk);
    // Decides everything held as if no more bytes were coming: a candidate with a wrong check
    // is reported unless a right frame starts inside it, and incomplete frames are dropped.
    // Afterwards nothing is held.
    std::vector<Reply> Flush();
    // Drops held bytes; keeps the mode and the request.
    void Reset();

    std::size_t HeldBytes() const { return m_held.size() - m_start; }
    // Where in the stream the first byte still held sits: every reply still to come ends past it.
    std::uint64_t HeldFrom() const { return m_fed - m_held.size(); }
    // Bytes fed in all: where the next chunk starts in the stream.
    std::uint64_t FedBytes() const { return m_fed; }
    // MODBUS requests that Expect() took to await a reply, in all: the number of the last one.
    std::uint64_t RequestsExpected() const { return m_expected; }

private:
    enum class Verdict {
        NotAStart,
        NeedMore,
        Frame,     // a reply that fits an outstanding request (or a TS frame)
        Mismatch,  // MODBUS: the awaited address with a reply that does not fit; length known
    };
    struct Probe {
        Verdict verdict;
        std::size_t length = 0;
        bool checkOk = false;
        std::size_t request = 0;  // MODBUS: the outstanding request it was probed against
        ModbusReply::Mismatch mismatch = ModbusReply::Mismatch::None;
    };
    struct Request {
        std::uint8_t address;
        std::uint8_t function;
        std::optional<std::size_t> readByteCount;  // 01 to 04 with a well-formed quantity
        bool exceptionOnly = false;  // a read beyond one reply: only an exception answers it
        Bytes bytes;                 // the whole request, CRC included
        std::uint64_t number = 0;    // counted by Expect(), from 1
    };
    struct Candidate {
        std::size_t start;
        std::size_t end;
        Probe probe;  // a wrong check (Frame) or a reply that does not fit (Mismatch)
    };

    Probe ProbeAt(std::size_t pos) const;
    // The first position from `pos` on whose byte may start a frame (or the end of what is
    // held): AA for the framed protocol, an awaited address for MODBUS. Every position before it
    // probes as no start, so it is passed over without probing.
    std::size_t NextPossibleStart(std::size_t pos) const;
    static Probe ProbeTs(std::span<const std::uint8_t> bytes);
    Probe ProbeRtu(std::span<const std::uint8_t> bytes) const;
    static Probe ProbeRtuFor(const Request& request, std::span<const std::uint8_t> bytes);
    bool IsEcho(std::size_t start, std::size_t length) const;
    std::optional<bool> MismatchIsEcho(std::size_t start) const;
    Reply MakeReply(std::size_t start, const Probe& probe);
    std::vector<Reply> Scan(bool flushing);
    void Compact();

    InterfaceMode m_mode;
    Bytes m_tsRequest;               // TS: the last whole request, whose echo is passed over
    std::vector<Request> m_requests; // MODBUS: outstanding, oldest first
    Bytes m_held;                    // bytes from m_start on are not judged yet
    std::size_t m_start = 0;         // first position that may still start a frame
    std::optional<Candidate> m_bad;  // a frame at m_start reported only once confirmed
    std::size_t m_probe = 0;         // with m_bad: the next position inside it to rule out
    std::uint64_t m_fed = 0;         // bytes fed in all
    std::uint64_t m_expected = 0;    // MODBUS requests awaited in all
};

}  // namespace protocol
