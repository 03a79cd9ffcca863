#pragma once
// The Telnet layer of an RFC 2217 connection, as a client: bytes from the server in, the serial
// data, our answers to the server's negotiation and the COM-PORT-OPTION replies out. No I/O.
//
// How it works: a byte-at-a-time state machine, so that any split of the input into pieces gives
// the same output. IAC (255) is doubled on the wire in both directions, in data and inside
// subnegotiation values alike.
//
// Negotiation: the client offers WILL COM-PORT-OPTION, BINARY both ways and SUPPRESS-GO-AHEAD
// both ways (start()), agrees to exactly those and refuses every other option. It follows RFC 1143's
// rule of never answering a request for a state already in force, so the two sides cannot loop.
// Each option is answered a bounded number of times, whatever the server sends: a refusal is sent
// once per option, and an option the server switches off after it was on stays off (the switch-off
// is acknowledged, a later request to switch it on again is refused once, like any other). So a
// server that keeps toggling an option, and perhaps never reads, gets a few bytes back, not a
// queue of answers that grows with what it sends. A server may answer our requests with WONT/DONT
// (no binary mode, say): that is accepted as it is. A server banner (text before or between
// negotiation) is serial data.
//
// Received data: unless the server sends in BINARY, it sends a network virtual terminal's text, in
// which a bare CR travels as CR NUL (RFC 854): the NUL is dropped, so the data is what the far
// port received. In BINARY every byte is data.
//
// A subnegotiation longer than kMaxSubnegotiation bytes (a server that never sends IAC SE, or one
// that is not speaking Telnet) ends the codec: failed() turns true with the reason in words, and
// everything after is ignored.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>

namespace platform::serial {

namespace telnet {
inline constexpr std::uint8_t kSe = 240;
inline constexpr std::uint8_t kNop = 241;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kIac = 255;

inline constexpr std::uint8_t kOptionBinary = 0;
inline constexpr std::uint8_t kOptionEcho = 1;
inline constexpr std::uint8_t kOptionSuppressGoAhead = 3;
inline constexpr std::uint8_t kOptionComPort = 44;
}  // namespace telnet

// COM-PORT-OPTION commands (RFC 2217) as the client sends them; the server answers with the
// command plus kServerReply.
namespace comport {
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kNotifyLineState = 6;
inline constexpr std::uint8_t kSetLineStateMask = 10;
inline constexpr std::uint8_t kSetModemStateMask = 11;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kServerReply = 100;
}  // namespace comport

class TelnetCodec {
public:
    static constexpr int kMaxSubnegotiation = 256;

    // One COM-PORT-OPTION subnegotiation from the server: its command (with kServerReply added)
    // and its value, IAC doubling undone.
    struct ComPortReply {
        std::uint8_t command = 0;
        QByteArray value;
        bool operator==(const ComPortReply&) const = default;
    };
    struct Output {
        QByteArray data;   // serial data, in order
        QByteArray reply;  // negotiation answers to send to the server
        QList<ComPortReply> comPort;
    };
    // Whether the server takes COM-PORT-OPTION commands: undecided until it answers our WILL.
    enum class ComPortState { Asked, Agreed, Refused };

    TelnetCodec();

    // Our opening requests, to be sent once when the connection is up.
    QByteArray start();
    // Decodes `in`, appending to `out`.
    void feed(QByteArrayView in, Output& out);

    ComPortState comPortState() const { return m_comPort; }
    bool failed() const { return !m_failure.isEmpty(); }
    QString failure() const { return m_failure; }

    // Serial data for the wire: IAC doubled.
    static QByteArray escape(QByteArrayView data);
    // IAC SB COM-PORT-OPTION command value IAC SE, the command and the value escaped.
    static QByteArray comPortCommand(std::uint8_t command, QByteArrayView value);

private:
    enum class State { Data, Iac, Negotiate, SbOption, SbData, SbIac };
    // RFC 1143's states without the queue bit: we never change our mind while a request is out.
    enum class Option : std::uint8_t { No, Yes, WantYes };
    struct Side {
        std::array<Option, 256> state{};
        std::array<bool, 256> refusedOnce{};
        std::array<bool, 256> switchedOff{};  // was on, and the server switched it off: stays off
    };

    void byteAfterIac(std::uint8_t byte, Output& out);
    void negotiate(std::uint8_t verb, std::uint8_t option, Output& out);
    void appendToSubnegotiation(char c);
    void endSubnegotiation(Output& out);
    static void send(QByteArray& reply, std::uint8_t verb, std::uint8_t option);

    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    std::uint8_t m_sbOption = 0;
    QByteArray m_sb;
    Side m_us;    // options we perform (WILL/WONT from us, DO/DONT from the server)
    Side m_them;  // options the server performs
    bool m_afterCr = false;  // the last byte taken was a CR of the data
    ComPortState m_comPort = ComPortState::Asked;
    QString m_failure;
};

// Which of the bytes given to the network are serial data, so that what is still queued can be
// told in data bytes: the data a close discards, as the user sent it, not as the wire carries it
// (IAC doubled, commands and answers between).
//
// How it works: each piece written is recorded in order, data with its escaped form; the bytes
// still queued are always the last ones written, so those taken are a prefix. A data byte counts
// as queued until the last of its wire bytes is taken. Pieces wholly taken are forgotten; the
// piece being taken is walked once, so asking costs nothing beyond what was written.
class WireDataCount {
public:
    // `wire` went to the network: serial data, escape()d from `dataBytes` bytes.
    void addData(const QByteArray& wire, qint64 dataBytes);
    // `wireBytes` that are no data went to the network (negotiation, COM-PORT-OPTION commands).
    void addOther(qint64 wireBytes);
    // The data bytes not wholly taken while the last `wireQueued` wire bytes written are queued.
    // `wireQueued` grows only by what is added between calls.
    qint64 dataQueued(qint64 wireQueued);
    void clear();

private:
    struct Piece {
        qint64 wireStart = 0;  // where on the wire it begins
        QByteArray wire;       // kept only when it differs from the data (it holds an IAC)
        qint64 wireBytes = 0;
        qint64 dataBytes = 0;
        qint64 wireWalked = 0;  // how far the taken part has been walked, at a data byte's end
        qint64 dataTaken = 0;   // data bytes wholly taken, up to wireWalked
    };
    std::deque<Piece> m_pieces;  // data not yet wholly taken, in the order written
    qint64 m_written = 0;
    qint64 m_dataInPieces = 0;
};

}  // namespace platform::serial
