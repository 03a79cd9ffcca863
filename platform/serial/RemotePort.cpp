/*
 * Opens a TCP connection to a network serial port, either a plain data connection or a Telnet one
 * carrying RFC 2217 COM-PORT-OPTION, and serves it through the same Read/Write/Setup calls as a
 * local port. open() moves the port from Closed to Connecting; a plain connection opens as soon as
 * TCP connects, while a Telnet one first negotiates, then sends a purge and opens once the server
 * confirms it, the option is refused, or the time limit passes. Incoming bytes flow through
 * pump(), which decodes Telnet, answers the server, advances the negotiation, handles COM-PORT
 * replies and fills m_received up to kMaxReceiveBuffer for Read(). Setup() sends the line settings
 * and matches the server's confirmations, reporting what was not applied through settingsReport.
 * m_generation is bumped by each open() so that queued callbacks from an earlier connection do
 * nothing.
 */
#include "RemotePort.h"

#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTimer>

#include <cstring>

#include "TelnetCodec.h"

namespace platform::serial {

namespace {

// What Qt's socket may hold in its own buffer before it stops reading from the system.
constexpr qint64 kSocketReadBuffer = 64 * 1024;
// Each read from the socket takes at most this much; pump() also limits it to the room left under
// kMaxReceiveBuffer unless told to ignore the cap.
constexpr qint64 kReadChunk = 64 * 1024;

// The errors asked for with SET-LINESTATE-MASK: the ones the console counts.
constexpr std::uint8_t kLineErrorMask = kLineOverrun | kLineParity | kLineFraming | kLineBreak;

QByteArray OneByte(int value)
{
    return QByteArray(1, char(value));
}

// For 115200 (0x0001C200) the four bytes are 00 01 C2 00.
QByteArray BaudRateValue(std::uint32_t rate)
{
    // RFC 2217 sends the rate as four bytes, most significant first (network order).
    QByteArray value(4, '\0');
    value[0] = char(rate >> 24);
    value[1] = char(rate >> 16);
    value[2] = char(rate >> 8);
    value[3] = char(rate);
    return value;
}

QString SettingName(std::uint8_t command)
{
    switch (command) {
    case comport::kSetBaudRate: return QStringLiteral("波特率");
    case comport::kSetDataSize: return QStringLiteral("数据位");
    case comport::kSetParity: return QStringLiteral("校验位");
    case comport::kSetStopSize: return QStringLiteral("停止位");
    case comport::kSetControl: return QStringLiteral("流控制");
    default: return QStringLiteral("设置 %1").arg(command);
    }
}

// Turns a setting's value into words for the settings report. The baud rate is rebuilt from four
// bytes, most significant first; any other setting must be a single byte. A value of the wrong
// size becomes the invalid-reply text, and a code without a name is shown as its number.
QString SettingValue(std::uint8_t command, const QByteArray& value)
{
    if (command == comport::kSetBaudRate) {
        if (value.size() != 4)
            return QStringLiteral("（无效应答）");
        std::uint32_t rate = 0;
        for (char c : value)
            rate = (rate << 8) | static_cast<std::uint8_t>(c);
        return QString::number(rate);
    }
    if (value.size() != 1)
        return QStringLiteral("（无效应答）");
    const int code = static_cast<std::uint8_t>(value[0]);
    switch (command) {
    case comport::kSetParity: {
        static const char16_t* const kNames[] = {u"无", u"奇校验", u"偶校验", u"标记", u"空格"};
        return code >= 1 && code <= 5 ? QString::fromUtf16(kNames[code - 1]) : QString::number(code);
    }
    case comport::kSetStopSize:
        return code == 1 ? QStringLiteral("1") : code == 2 ? QStringLiteral("2")
             : code == 3 ? QStringLiteral("1.5") : QString::number(code);
    case comport::kSetControl:
        return code == 1 ? QStringLiteral("无") : QString::number(code);
    default:
        return QString::number(code);
    }
}

QString SocketErrorWords(const QTcpSocket& socket, const PortUrl& url)
{
    switch (socket.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("连接被拒绝：%1 上没有服务在等待连接").arg(url.endpoint());
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("找不到主机“%1”").arg(url.host);
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("服务器 %1 关闭了连接").arg(url.endpoint());
    case QAbstractSocket::NetworkError:
        return QStringLiteral("与 %1 的网络连接出错：%2").arg(url.endpoint(), socket.errorString());
    default:
        return QStringLiteral("与 %1 的连接出错：%2").arg(url.endpoint(), socket.errorString());
    }
}

}  // namespace

RemotePort::RemotePort(QObject* parent) : QObject(parent), m_wireData(std::make_unique<WireDataCount>())
{
    m_openTimer = new QTimer(this);
    m_openTimer->setSingleShot(true);
    connect(m_openTimer, &QTimer::timeout, this, &RemotePort::onOpenTimeout);
    m_settingsTimer = new QTimer(this);
    m_settingsTimer->setSingleShot(true);
    connect(m_settingsTimer, &QTimer::timeout, this, &RemotePort::onSettingsTimeout);
}

RemotePort::~RemotePort()
{
    resetConnection();
}

// Close() comes first so that the previous socket and timers go, and the generation bump makes
// every queued callback of that earlier connection ignore itself. A bad address is not reported
// from inside open() but from the event loop.
void RemotePort::open(const QString& url, int timeoutMs)
{
    Close();
    ++m_generation;
    const std::uint64_t generation = m_generation;
    QString reason;
    const std::optional<PortUrl> parsed = ParsePortUrl(url, &reason);
    if (!parsed) {
        // Answered from the event loop like every other outcome of open().
        QMetaObject::invokeMethod(
            this,
            [this, generation, text = url.trimmed(), reason] {
                // If open() or Close() was called again before the event loop got here, this
                // failure belongs to nobody and is dropped.
                if (generation == m_generation && m_state == State::Closed)
                    emit openFailed(QStringLiteral("“%1”不是有效的网络端口地址：%2").arg(text, reason));
            },
            Qt::QueuedConnection);
        return;
    }
    m_url = *parsed;
    m_openTimeoutMs = timeoutMs;
    m_state = State::Connecting;
    m_requested = {};
    m_lineErrors = {};

    m_socket = new QTcpSocket(this);
    m_socket->setProxy(QNetworkProxy::NoProxy);
    // With Qt's buffer limited, bytes that pump() leaves unread once m_received reaches its cap
    // stay with the system instead of piling up in the process.
    m_socket->setReadBufferSize(kSocketReadBuffer);
    connect(m_socket, &QTcpSocket::connected, this, &RemotePort::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { pump(); });
    // Queued: a socket may report an error from inside one of its own calls, and the port's
    // answers must come from the event loop.
    connect(
        m_socket, &QTcpSocket::errorOccurred, this,
        [this, generation] {
            if (generation == m_generation)
                onSocketError();
        },
        Qt::QueuedConnection);
    connect(
        m_socket, &QTcpSocket::disconnected, this,
        [this, generation] {
            if (generation == m_generation)
                onDisconnected();
        },
        Qt::QueuedConnection);
    // One time limit covers the TCP connect and, for Telnet, the negotiation and purge after it;
    // onOpenTimeout() decides from the state reached which of these ran out.
    m_openTimer->start(timeoutMs);
    m_socket->connectToHost(m_url.host, m_url.port);
}

void RemotePort::cancelOpen()
{
    if (m_state == State::Connecting)
        Close();
}

QString RemotePort::DevicePath() const
{
    return m_state == State::Closed ? QString() : m_url.toString();
}

std::int64_t RemotePort::QueuedBytes() const
{
    // Only data bytes count: the bytes Qt still has to send are given to WireDataCount, which
    // leaves out the command bytes counted by writeOther(). Nothing is queued unless open.
    return m_socket && m_state == State::Open ? m_wireData->dataQueued(m_socket->bytesToWrite()) : 0;
}

void RemotePort::writeOther(const QByteArray& wire)
{
    // Command and negotiation bytes are counted as non-data so that QueuedBytes() and the write
    // limit measure only the user's bytes; a failed write (-1) counts as 0.
    m_wireData->addOther(qMax<qint64>(m_socket->write(wire), 0));
}

void RemotePort::onConnected()
{
    if (m_state != State::Connecting)
        return;
    // Small writes (a command frame) should leave at once rather than wait for more.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_comPortRefusedNoticed = false;
    if (isTelnet()) {
        // Still connecting until the server has answered for COM-PORT-OPTION: the purge at opening
        // must reach it before any byte the user sends.
        m_codec = std::make_unique<TelnetCodec>();
        writeOther(m_codec->start());
        return;
    }
    // A plain connection has nothing to negotiate, so it opens as soon as TCP connects.
    m_openTimer->stop();
    m_state = State::Open;
    const std::uint64_t generation = m_generation;
    emit connected();
    // A slot on connected() may have closed or reopened the port; the notice then belongs to
    // nobody.
    if (generation == m_generation && m_state == State::Open)
        emit notice(QStringLiteral("socket:// 端口只传送数据，波特率、校验位等线路设置无法应用"));
}

void RemotePort::startPurge()
{
    // Whatever the server's port collected before we came is not ours. The port opens only once
    // the server has confirmed the purge: a byte the far device sends after connected() must not
    // fall to it.
    sendCommand(comport::kPurgeData, OneByte(3));
    sendCommand(comport::kSetLineStateMask, OneByte(kLineErrorMask));
    // Modem lines mean nothing to the console; without this a server reports them unasked.
    sendCommand(comport::kSetModemStateMask, OneByte(0));
    m_awaitingPurge = true;
}

void RemotePort::finishOpening()
{
    m_openTimer->stop();
    m_awaitingPurge = false;
    m_state = State::Open;
    // Reached with the option agreed, after the purge was confirmed or its wait timed out, or with
    // the option refused; a refusal opens the port for data only, and m_comPortRefusedNoticed
    // keeps pump() from announcing it a second time.
    const bool agreed = m_codec->comPortState() == TelnetCodec::ComPortState::Agreed;
    m_comPortRefusedNoticed = !agreed;
    const std::uint64_t generation = m_generation;
    emit connected();
    if (!agreed && generation == m_generation && m_state == State::Open)
        emit notice(comPortRefusedWords());
}

QString RemotePort::comPortRefusedWords() const
{
    return QStringLiteral("服务器 %1 不接受 RFC 2217 串口设置：只传送数据，线路设置无法应用").arg(m_url.endpoint());
}

void RemotePort::onOpenTimeout()
{
    if (m_state != State::Connecting)
        return;
    if (m_awaitingPurge) {
        finishOpening();  // a server that never confirms the purge still carries data
        return;
    }
    // A codec exists only after TCP connected, so this time limit ran out in the Telnet
    // negotiation; without one the connect itself never completed. A limit of 5000 ms is shown as
    // 5 seconds.
    if (m_codec) {
        failOpen(QStringLiteral("服务器 %1 在 %2 秒内没有应答 RFC 2217 协商；若它只转发数据，请用 socket://%1")
                     .arg(m_url.endpoint(), QString::number(m_openTimeoutMs / 1000.0)));
        return;
    }
    failOpen(QStringLiteral("连接 %1 超时：%2 秒内没有应答")
                 .arg(m_url.endpoint(), QString::number(m_openTimeoutMs / 1000.0)));
}

void RemotePort::onSocketError()
{
    if (!m_socket)
        return;
    if (m_state == State::Connecting) {
        failOpen(SocketErrorWords(*m_socket, m_url));
    } else if (m_state == State::Open) {
        // The words are taken before pump(), since pump() may close the port and delete the socket
        // they are read from.
        const QString reason = SocketErrorWords(*m_socket, m_url);
        // Reads what the socket still holds, past the cap, and announces it, so that the owner can
        // take those bytes before lose() clears the buffer.
        pump(true);
        lose(reason);
    }
}

void RemotePort::onDisconnected()
{
    if (m_state == State::Connecting) {
        failOpen(QStringLiteral("服务器 %1 关闭了连接").arg(m_url.endpoint()));
        return;
    }
    if (m_state != State::Open)
        return;
    // As for an error: the last bytes are read and announced before the loss.
    pump(true);
    lose(QStringLiteral("服务器 %1 关闭了连接").arg(m_url.endpoint()));
}

void RemotePort::failOpen(const QString& reason)
{
    resetConnection();
    m_state = State::Closed;
    emit openFailed(reason);
}

void RemotePort::lose(const QString& reason)
{
    if (m_state != State::Open)
        return;
    resetConnection();
    m_state = State::Closed;
    emit portLost(reason);
}

// The socket's signals are disconnected before abort() so that closing it reports nothing back
// here, and it is deleted later because this may run inside one of its own signals. Every buffer
// and pending confirmation belongs to the connection and goes with it.
void RemotePort::resetConnection()
{
    m_openTimer->stop();
    m_settingsTimer->stop();
    if (m_socket) {
        disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    m_codec.reset();
    m_wireData->clear();
    m_received.clear();
    m_pendingConfirmations.clear();
    m_staleReplies.clear();
    m_unapplied.clear();
    // Close() does not change the generation, so clearing this flag is what makes a pump already
    // queued for this connection do nothing.
    m_pumpScheduled = false;
    m_awaitingPurge = false;
}

SerialError RemotePort::Close()
{
    resetConnection();
    m_state = State::Closed;
    return SerialError::Ok;
}

// At most one pump waits in the event loop at a time; the flag is cleared when pump() runs,
// whichever way it was called.
void RemotePort::schedulePump()
{
    if (m_pumpScheduled)
        return;
    m_pumpScheduled = true;
    const std::uint64_t generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (generation == m_generation && m_pumpScheduled)
                pump();
        },
        Qt::QueuedConnection);
}

// Reads chunk by chunk while the socket has bytes and m_received is under its cap; ignoreCap lifts
// the cap when the connection is ending. Each chunk is appended as it is, or decoded by the codec,
// whose replies go back to the server and whose COM-PORT replies are handled in order. Anything
// that may emit is followed by a stillOurs() check, because a slot may have closed or reopened the
// port. New bytes are announced once, at the end.
void RemotePort::pump(bool ignoreCap)
{
    m_pumpScheduled = false;
    const bool negotiating = m_state == State::Connecting && m_codec;
    if ((m_state != State::Open && !negotiating) || !m_socket)
        return;
    const qsizetype before = m_received.size();
    const bool wasOpen = m_state == State::Open;
    const std::uint64_t generation = m_generation;
    // True while the connection this pump began with is still the current one and not closed.
    const auto stillOurs = [&] { return generation == m_generation && m_state != State::Closed; };
    while (m_socket->bytesAvailable() > 0 && (ignoreCap || m_received.size() < kMaxReceiveBuffer)) {
        // The room is what the cap leaves, so m_received never passes kMaxReceiveBuffer when the
        // cap holds.
        const qint64 room = ignoreCap ? kReadChunk : kMaxReceiveBuffer - m_received.size();
        const QByteArray chunk = m_socket->read(qMin(room, kReadChunk));
        if (chunk.isEmpty())
            break;
        if (!m_codec) {
            m_received += chunk;
            continue;
        }
        TelnetCodec::Output out;
        m_codec->feed(chunk, out);
        m_received += out.data;  // never longer than the chunk, so the cap holds
        if (!out.reply.isEmpty())
            writeOther(out.reply);
        // While negotiating: an agreed option leads to the purge, and opening then waits for its
        // confirmation; a refused one opens the port for data only.
        if (m_state == State::Connecting && !m_awaitingPurge) {
            if (m_codec->comPortState() == TelnetCodec::ComPortState::Agreed)
                startPurge();
            else if (m_codec->comPortState() == TelnetCodec::ComPortState::Refused)
                finishOpening();
            if (!stillOurs())
                return;
        } else if (m_state == State::Open && m_codec->comPortState() == TelnetCodec::ComPortState::Refused &&
                   !m_comPortRefusedNoticed) {
            // The server withdrew COM-PORT-OPTION while open.
            m_comPortRefusedNoticed = true;
            // The confirmations still awaited will not come now; a zero timer lets
            // finishSettings() report them as refused from the event loop.
            if (!m_pendingConfirmations.isEmpty())
                m_settingsTimer->start(0);
            emit notice(comPortRefusedWords());
            if (!stillOurs())
                return;
        }
        for (const TelnetCodec::ComPortReply& reply : std::as_const(out.comPort)) {
            handleComPortReply(reply.command, reply.value);
            if (!stillOurs())
                return;
        }
        // After a codec failure nothing more is read; the failure is acted on below, once the
        // bytes already decoded are announced.
        if (m_codec->failed())
            break;
    }
    // Bytes that came while the server was still negotiating are announced once the port is open.
    const bool opened = !wasOpen && m_state == State::Open;
    // Bytes decoded during the negotiation sit in m_received before the port opens; on the pump
    // that opens it, opened is true, so they are announced even if this pump added none.
    if (m_state == State::Open && (m_received.size() > before || (opened && !m_received.isEmpty()))) {
        emit portEvent(kEventReceived);
        if (generation != m_generation || m_state != State::Open)
            return;
    }
    if (m_codec && m_codec->failed()) {
        if (m_state == State::Connecting)
            failOpen(m_codec->failure());
        else
            lose(m_codec->failure());
    }
}

void RemotePort::sendCommand(std::uint8_t command, const QByteArray& value)
{
    writeOther(TelnetCodec::comPortCommand(command, value));
}

void RemotePort::handleComPortReply(std::uint8_t command, const QByteArray& value)
{
    // The server's replies carry the command code plus kServerReply; a purge confirmation counts
    // only while opening waits for it.
    if (command == comport::kServerReply + comport::kPurgeData) {
        if (m_awaitingPurge)
            finishOpening();
        return;
    }
    if (command == comport::kServerReply + comport::kNotifyLineState) {
        // Only the error bits that were asked for are counted; an empty value means none, and a
        // report with none is ignored.
        const std::uint32_t bits = value.isEmpty() ? 0 : static_cast<std::uint8_t>(value[0]) & kLineErrorMask;
        if (bits == 0)
            return;
        if (bits & kLineOverrun)
            ++m_lineErrors.overrun;
        if (bits & kLineParity)
            ++m_lineErrors.parity;
        if (bits & kLineFraming)
            ++m_lineErrors.framing;
        if (bits & kLineBreak)
            ++m_lineErrors.breaks;
        emit lineErrors(bits);
        return;
    }
    // The server answers each command in turn: the first answers to a command asked again are
    // those of the earlier Setup().
    if (auto stale = m_staleReplies.find(command); stale != m_staleReplies.end() && *stale > 0) {
        --*stale;
        return;
    }
    // Only a reply to a setting still awaited counts. A value other than the one asked for is
    // recorded with both values, and once the last awaited reply has come the report goes out.
    const auto asked = m_pendingConfirmations.constFind(command);
    if (asked == m_pendingConfirmations.constEnd())
        return;  // unasked
    const std::uint8_t setting = command - comport::kServerReply;
    // For a baud rate of 115200 answered with 9600, the entry names the setting, 115200 as asked
    // and 9600 as what the server uses.
    if (value != *asked) {
        m_unapplied << QStringLiteral("%1 %2（服务器采用 %3）")
                           .arg(SettingName(setting), SettingValue(setting, *asked), SettingValue(setting, value));
    }
    m_pendingConfirmations.erase(asked);
    if (m_pendingConfirmations.isEmpty())
        finishSettings();
}

void RemotePort::onSettingsTimeout()
{
    m_staleReplies.clear();  // what has not come by now is not coming
    if (m_state == State::Open && !m_pendingConfirmations.isEmpty())
        finishSettings();
}

// Every setting still awaited is reported as unapplied, with the reason that the server refused
// COM-PORT-OPTION or that it did not confirm. The report goes out even when the list is empty,
// which means every setting was applied.
void RemotePort::finishSettings()
{
    m_settingsTimer->stop();
    const bool refused = m_codec && m_codec->comPortState() == TelnetCodec::ComPortState::Refused;
    for (auto it = m_pendingConfirmations.cbegin(); it != m_pendingConfirmations.cend(); ++it) {
        const std::uint8_t setting = it.key() - comport::kServerReply;
        m_unapplied << QStringLiteral("%1 %2（%3）")
                           .arg(SettingName(setting), SettingValue(setting, it.value()),
                                refused ? QStringLiteral("服务器不支持 RFC 2217") : QStringLiteral("服务器未确认"));
    }
    m_pendingConfirmations.clear();
    const QStringList unapplied = std::exchange(m_unapplied, {});
    emit settingsReport(unapplied);
}

// Checks the values and maps them to RFC 2217 codes: parityCode 2 becomes kParity[2], 3 (even);
// kStopBitsOne becomes 1, code 1 becomes 3 (1.5 bits) and kStopBitsTwo becomes 2. A plain
// connection only records the request and gives no report.
SerialError RemotePort::Setup(std::int32_t baudRate, int dataBits, int parityCode, int stopBitCode)
{
    if (m_state != State::Open)
        return SerialError::NotOpen;
    // RFC 2217's codes: parity 1 none, 2 odd, 3 even, 4 mark, 5 space; stop bits 1, 2, 3 (1.5).
    static constexpr int kParity[] = {1, 2, 3, 4, 5};
    int stopSize = 0;
    switch (stopBitCode) {
    case kStopBitsOne: stopSize = 1; break;
    case 1: stopSize = 3; break;
    case kStopBitsTwo: stopSize = 2; break;
    default: break;
    }
    if (baudRate <= 0 || dataBits < 5 || dataBits > 8 || parityCode < 0 || parityCode > 4 || stopSize == 0)
        return SerialError::SetupFailed;
    m_requested = {baudRate, dataBits, parityCode, stopBitCode};
    if (!isTelnet())
        return SerialError::Ok;

    const QList<std::pair<std::uint8_t, QByteArray>> commands = {
        {comport::kSetBaudRate, BaudRateValue(static_cast<std::uint32_t>(baudRate))},
        {comport::kSetDataSize, OneByte(dataBits)},
        {comport::kSetParity, OneByte(kParity[parityCode])},
        {comport::kSetStopSize, OneByte(stopSize)},
        {comport::kSetControl, OneByte(1)},  // no flow control
    };
    QByteArray wire;
    // A Setup() still waiting for its confirmations is replaced by this one, and only this one is
    // reported.
    for (auto it = m_pendingConfirmations.cbegin(); it != m_pendingConfirmations.cend(); ++it)
        ++m_staleReplies[it.key()];
    // The pending replies are counted as stale before being cleared, so that their late answers
    // are not taken for this Setup()'s.
    m_pendingConfirmations.clear();
    m_unapplied.clear();
    for (const auto& [command, value] : commands) {
        // Keyed by the reply's code, which is what handleComPortReply() receives.
        m_pendingConfirmations.insert(command + comport::kServerReply, value);
        wire += TelnetCodec::comPortCommand(command, value);
    }
    // Sent only when the server agreed to the option; otherwise nothing is sent, and
    // finishSettings() reports every setting as unapplied.
    if (m_codec->comPortState() == TelnetCodec::ComPortState::Agreed) {
        writeOther(wire);
        m_settingsTimer->start(kSettingsTimeoutMs);
    } else {
        m_settingsTimer->start(0);  // the report comes from the event loop, as the others do
    }
    return SerialError::Ok;
}

// Serves bytes from m_received, oldest first. Once it falls under the cap while Qt still holds
// bytes, a pump is queued, since those bytes are already in Qt's buffer and no new readyRead is
// certain to come for them.
SerialError RemotePort::Read(void* buffer, std::int64_t maxSize, std::int64_t* bytesRead)
{
    if (!bytesRead)
        return SerialError::ReadFailed;
    *bytesRead = 0;
    if (m_state != State::Open)
        return SerialError::NotOpen;
    // A zero maxSize with a null buffer is allowed and reads nothing.
    if (maxSize < 0 || (maxSize > 0 && !buffer))
        return SerialError::ReadFailed;
    const qsizetype n = qMin<qsizetype>(maxSize, m_received.size());
    if (n > 0) {
        std::memcpy(buffer, m_received.constData(), size_t(n));
        m_received.remove(0, n);
        *bytesRead = n;
    }
    if (m_received.size() < kMaxReceiveBuffer && m_socket->bytesAvailable() > 0)
        schedulePump();
    return SerialError::Ok;
}

// Bytes are escaped for Telnet before sending, and the backlog check is made in data bytes. A
// write is refused only while something is already queued, so when the queue is empty a single
// write larger than kMaxQueuedBytes is still sent.
SerialError RemotePort::Write(const void* data, std::int64_t size)
{
    if (m_state != State::Open)
        return SerialError::NotOpen;
    if (size < 0 || (size > 0 && !data))
        return SerialError::WriteFailed;
    if (size == 0)
        return SerialError::Ok;
    const QByteArrayView bytes(static_cast<const char*>(data), qsizetype(size));
    const QByteArray wire = isTelnet() ? TelnetCodec::escape(bytes) : bytes.toByteArray();
    // The backlog in data bytes, as the serial kit counts it: commands waiting to go are none.
    const std::int64_t backlog = QueuedBytes();
    if (backlog > 0 && backlog + size > kMaxQueuedBytes) {
        ++m_refusedWrites;
        return SerialError::QueueFull;
    }
    const qint64 written = m_socket->write(wire);
    if (written != wire.size()) {
        // The bytes that did go are counted as non-data.
        m_wireData->addOther(qMax<qint64>(written, 0));
        return SerialError::WriteFailed;
    }
    // Both the wire bytes and the user's size are passed, so that escaped bytes still count as
    // `size` data bytes.
    m_wireData->addData(wire, size);
    return SerialError::Ok;
}

SerialError RemotePort::WriteString(const QByteArray& bytes)
{
    return Write(bytes.constData(), bytes.size());
}

}  // namespace platform::serial

#include "moc_RemotePort.cpp"
