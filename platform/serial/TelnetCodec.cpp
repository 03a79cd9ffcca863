/*
 * Decodes what an RFC 2217 server sends, and encodes what the client sends to it; it also counts
 * how much serial data is still queued for the network. feed() runs each byte through the m_state
 * machine. A byte after IAC goes to byteAfterIac(), which hands negotiation verbs to negotiate()
 * and starts subnegotiation collection in m_sb, which endSubnegotiation() turns into a
 * ComPortReply. start() and negotiate() share the per-option tables in m_us and m_them, so start()
 * does not offer again an option the server has already asked for. escape() and comPortCommand()
 * are static and touch no decoder state.
 */
#include "TelnetCodec.h"

#include <utility>

namespace platform::serial {

using namespace telnet;

namespace {

// The options we agree to perform on the server's DO, the same ones start() offers with WILL.
bool WeWill(std::uint8_t option)
{
    return option == kOptionComPort || option == kOptionBinary || option == kOptionSuppressGoAhead;
}

// The options the server may perform on its WILL; COM-PORT-OPTION is only ever ours.
bool TheyMay(std::uint8_t option)
{
    return option == kOptionBinary || option == kOptionSuppressGoAhead;
}

}  // namespace

TelnetCodec::TelnetCodec() = default;

void TelnetCodec::send(QByteArray& reply, std::uint8_t verb, std::uint8_t option)
{
    reply.append(char(kIac));
    reply.append(char(verb));
    reply.append(char(option));
}

// Each option is marked WantYes before its request goes out, so the server's WILL or DO in reply
// counts as an acknowledgement, not a new request to answer; only options still at No are
// requested, so a repeated call adds nothing.
QByteArray TelnetCodec::start()
{
    QByteArray out;
    for (std::uint8_t option : {kOptionComPort, kOptionBinary, kOptionSuppressGoAhead}) {
        if (m_us.state[option] == Option::No) {
            m_us.state[option] = Option::WantYes;
            send(out, kWill, option);
        }
    }
    for (std::uint8_t option : {kOptionBinary, kOptionSuppressGoAhead}) {
        if (m_them.state[option] == Option::No) {
            m_them.state[option] = Option::WantYes;
            send(out, kDo, option);
        }
    }
    return out;
}

void TelnetCodec::feed(QByteArrayView in, Output& out)
{
    for (char c : in) {
        // appendToSubnegotiation() can fail partway through a chunk, and every byte after that
        // point is dropped.
        if (failed())
            return;
        const auto byte = static_cast<std::uint8_t>(c);
        switch (m_state) {
        case State::Data: {
            // The flag is consumed on every data byte, so a NUL counts as padding only when it
            // follows the CR directly; outside BINARY, "A\r\0B" yields "A\rB", while "\r\n" keeps
            // both bytes.
            const bool afterCr = std::exchange(m_afterCr, false);
            if (byte == kIac) {
                m_state = State::Iac;
            } else if (byte == 0 && afterCr && m_them.state[kOptionBinary] != Option::Yes) {
                // CR NUL: a bare CR in text; the NUL is no data.
            } else {
                out.data.append(c);
                m_afterCr = byte == '\r';
            }
            break;
        }
        case State::Iac:
            byteAfterIac(byte, out);
            break;
        case State::Negotiate:
            negotiate(m_verb, byte, out);
            m_state = State::Data;
            break;
        case State::SbOption:
            // Clearing here means a subnegotiation that broke off earlier leaves nothing behind.
            m_sbOption = byte;
            m_sb.clear();
            m_state = State::SbData;
            break;
        case State::SbData:
            if (byte == kIac) {
                m_state = State::SbIac;
                break;
            }
            appendToSubnegotiation(c);
            break;
        case State::SbIac:
            if (byte == kIac) {
                m_state = State::SbData;
                appendToSubnegotiation(c);  // a doubled IAC is one value byte
            } else if (byte == kSe) {
                endSubnegotiation(out);
                m_state = State::Data;
            } else {
                // IAC and a command inside a subnegotiation: the server broke off; drop what was
                // collected and take the command as it stands.
                m_sb.clear();
                // The command starts fresh: IAC WILL 1 inside an SB is negotiated normally, and
                // the subnegotiation is abandoned.
                byteAfterIac(byte, out);
            }
            break;
        }
    }
}

void TelnetCodec::appendToSubnegotiation(char c)
{
    // The check comes before the append, so 256 collected bytes are accepted and the 257th sets
    // m_failure, which makes failed() true.
    if (m_sb.size() >= kMaxSubnegotiation) {
        m_failure = QStringLiteral("服务器的子协商超过 %1 字节仍未结束，对方不像 RFC 2217 服务器")
                        .arg(kMaxSubnegotiation);
        m_sb.clear();
        return;
    }
    m_sb.append(c);
}

void TelnetCodec::byteAfterIac(std::uint8_t byte, Output& out)
{
    switch (byte) {
    case kIac:
        out.data.append(char(kIac));
        m_state = State::Data;
        break;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
        m_verb = byte;
        m_state = State::Negotiate;
        break;
    case kSb:
        m_state = State::SbOption;
        break;
    default:  // NOP, GA, a stray SE and the other one-byte commands carry nothing for a serial line
        m_state = State::Data;
        break;
    }
}

void TelnetCodec::negotiate(std::uint8_t verb, std::uint8_t option, Output& out)
{
    // DO and DONT ask about what we perform; WILL and WONT about what the server performs.
    const bool forUs = verb == kDo || verb == kDont;
    Side& side = forUs ? m_us : m_them;
    Option& state = side.state[option];
    const bool enable = verb == kDo || verb == kWill;
    const std::uint8_t yes = forUs ? kWill : kDo;
    const std::uint8_t no = forUs ? kWont : kDont;

    if (enable) {
        // WantYes means the enable is the answer to our own request, so nothing is sent; for Yes
        // nothing changes and nothing is sent either.
        if (state == Option::WantYes) {
            state = Option::Yes;
        } else if (state == Option::No) {
            if (!side.switchedOff[option] && (forUs ? WeWill(option) : TheyMay(option))) {
                state = Option::Yes;
                send(out.reply, yes, option);
            } else if (!side.refusedOnce[option]) {
                side.refusedOnce[option] = true;
                send(out.reply, no, option);
            }
        }
    } else {
        // Only leaving Yes is acknowledged. A disable at WantYes is the server declining our
        // request, and it is accepted without a reply.
        if (state == Option::Yes) {
            send(out.reply, no, option);
            side.switchedOff[option] = true;
        }
        state = Option::No;
    }

    // For example, DO 44 after start() moves WantYes to Yes, giving Agreed; a DONT 44 at any point
    // gives Refused.
    if (forUs && option == kOptionComPort)
        m_comPort = state == Option::Yes ? ComPortState::Agreed : ComPortState::Refused;
}

void TelnetCodec::endSubnegotiation(Output& out)
{
    // The first value byte is the command. IAC SB 44 101 00 00 25 80 IAC SE yields {101,
    // "\x00\x00\x25\x80"}; a subnegotiation with no value is dropped.
    if (m_sbOption == kOptionComPort && !m_sb.isEmpty())
        out.comPort.append({static_cast<std::uint8_t>(m_sb.front()), m_sb.mid(1)});
    m_sb.clear();
}

// For example, 01 FF becomes 01 FF FF.
QByteArray TelnetCodec::escape(QByteArrayView data)
{
    QByteArray out;
    out.reserve(data.size());
    for (char c : data) {
        out.append(c);
        if (static_cast<std::uint8_t>(c) == kIac)
            out.append(c);
    }
    return out;
}

QByteArray TelnetCodec::comPortCommand(std::uint8_t command, QByteArrayView value)
{
    QByteArray out;
    out.append(char(kIac));
    out.append(char(kSb));
    out.append(char(kOptionComPort));
    // The command byte is escaped along with the value. Command 1 with value 00 00 25 80 gives FF
    // FA 2C 01 00 00 25 80 FF F0.
    out.append(escape(QByteArray(1, char(command)).append(value)));
    out.append(char(kIac));
    out.append(char(kSe));
    return out;
}

// An empty write adds no piece. The wire bytes are copied only when escaping lengthened them,
// because only then does the walk in dataQueued() need them.
void WireDataCount::addData(const QByteArray& wire, qint64 dataBytes)
{
    if (wire.isEmpty())
        return;
    Piece piece;
    piece.wireStart = m_written;
    piece.wireBytes = wire.size();
    piece.dataBytes = dataBytes;
    if (piece.wireBytes != dataBytes)
        piece.wire = wire;
    m_pieces.push_back(std::move(piece));
    m_written += wire.size();
    m_dataInPieces += dataBytes;
}

// Only the wire position moves, so these bytes lie in the gaps between pieces and never count as
// data.
void WireDataCount::addOther(qint64 wireBytes)
{
    m_written += wireBytes;
}

qint64 WireDataCount::dataQueued(qint64 wireQueued)
{
    // The count of wire bytes already handed on, from the first byte written.
    const qint64 taken = m_written - wireQueued;
    while (!m_pieces.empty() && m_pieces.front().wireStart + m_pieces.front().wireBytes <= taken) {
        m_dataInPieces -= m_pieces.front().dataBytes;
        m_pieces.pop_front();
    }
    if (m_pieces.empty())
        return 0;
    Piece& front = m_pieces.front();
    const qint64 takenOfFront = taken - front.wireStart;
    // This can be zero or less when the taken bytes end in a gap before this piece; then none of
    // its data counts as taken.
    if (takenOfFront > 0) {
        if (front.wire.isEmpty()) {
            front.dataTaken = takenOfFront;
        } else {
            // Escaped data: an IAC is two wire bytes for one data byte, and counts as taken only
            // once both are.
            while (front.wireWalked < takenOfFront) {
                // For wire 41 FF FF 42 (data 41 FF 42) with 2 bytes taken: 41 is walked, then FF
                // needs 2 and 1 + 2 > 2 stops the walk, so dataTaken is 1 and 2 data bytes count
                // as queued.
                const qint64 width = static_cast<std::uint8_t>(front.wire[front.wireWalked]) == kIac ? 2 : 1;
                if (front.wireWalked + width > takenOfFront)
                    break;
                front.wireWalked += width;
                ++front.dataTaken;
            }
        }
    }
    return m_dataInPieces - front.dataTaken;
}

void WireDataCount::clear()
{
    // Wire positions restart at 0, so the next dataQueued() must be given a queue count for writes
    // made after this call.
    m_pieces.clear();
    m_written = 0;
    m_dataInPieces = 0;
}

}  // namespace platform::serial
