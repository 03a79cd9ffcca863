#include "traffic/PortSession.h"

#include <algorithm>

#include "platform/serial/Reconnector.h"
#include "traffic/Exchange.h"
#include "traffic/ReplyMonitor.h"

namespace traffic {

namespace {

// One read takes what the port holds up to this; a longer backlog (a remote port holds up to
// 1 MiB) takes more reads. A serial port's read is one piece of a few KiB (in a flood, what the
// kit hands out for one turn: at most 16 KiB), so a flood still leaves the event loop a turn
// between pieces.
constexpr std::int64_t kReadBufferBytes = 64 * 1024;
// A trickle lets the next bytes gather for kGatherMs (when no reply is awaited): it is read in a
// few larger pieces instead of one piece per millisecond or two. A trickle is a wake-up that found
// less than kGatherBelowBytes, less than kTrickleGapNs after the last one (bytes keep coming) but
// at less than kGatherBelowRate since it. A flood is read as fast as it comes (at each wake-up it
// finds a full buffer or a little very soon), and so is whatever comes after a pause: a device's
// occasional line or frame is read, and time-stamped, the moment it arrives. A tty hands out at
// most 4 KiB a read: one that finds the driver's buffer full ends gathering.
constexpr std::int64_t kGatherBelowBytes = 2048;
constexpr std::int64_t kGatherBelowRate = 1'000'000;  // bytes a second
constexpr int kGatherMs = 10;
constexpr Stamp kTrickleGapNs = 2 * kGatherMs * Stamp(1'000'000);

}  // namespace

PortSession::PortSession(QObject* parent)
    : QObject(parent), m_replyMonitor(new ReplyMonitor(this)), m_readBuffer(kReadBufferBytes)
{
    qRegisterMetaType<Span>();
    m_exchange = new Exchange(
        [this](const QByteArray& bytes) {
            announceOpenIfPending();
            return writeNow(bytes.constData(), bytes.size());
        },
        [this] { return UnsentBytes(); }, this);
    m_exchange->setMode(m_replyMonitor->mode());
    connect(m_replyMonitor, &ReplyMonitor::verdict, this, [this](const QString& words) {
        emit replyJudged(Now(), words, m_replyMonitor->saidNoReply());
    });
}

PortSession::~PortSession()
{
    if (m_port)
        m_port->Close();  // closing always succeeds; nobody listens any more
}

platform::SerialError PortSession::Open(const QString& name, OpenKind kind)
{
    if (IsOpen() || IsConnecting())
        return platform::SerialError::AccessDenied;
    if (m_port) {
        m_refusedBefore += m_port->RefusedWrites();
        m_port->disconnect(this);
        m_port.release()->deleteLater();  // it may be telling us of its loss just now
    }
    m_port = m_factory.make(name);
    platform::Port* port = m_port.get();
    connect(port, &platform::Port::readyRead, this, &PortSession::onReadyRead);
    connect(port, &platform::Port::lost, this, &PortSession::onLost);
    connect(port, &platform::Port::openDone, this, &PortSession::onConnected);
    connect(port, &platform::Port::openFailed, this, &PortSession::onConnectFailed);
    connect(port, &platform::Port::lineNotice, this, &PortSession::lineNotice);
    const platform::SerialError result = port->Open();
    if (result == platform::SerialError::Pending) {
        m_connectingName = name;
        m_connectingKind = kind;
        return result;
    }
    if (result == platform::SerialError::Ok)
        startOpen(name, kind);
    return result;
}

void PortSession::startOpen(const QString& name, OpenKind kind)
{
    m_portName = name;
    m_line = platform::LineSettings{9600, 8, platform::kParityNone, platform::kStopBitsOne};
    m_exchange->setLine(m_line);
    m_openPending = true;
    RestartDecoder();
    if (kind == OpenKind::Fresh) {
        m_receivedBytes = 0;
        m_sentBytes = 0;
    }
    emit countersChanged(m_receivedBytes, m_sentBytes);
}

void PortSession::onConnected()
{
    startOpen(m_connectingName, m_connectingKind);
    if (!m_remotePortsUsed.contains(m_connectingName))
        m_remotePortsUsed.append(m_connectingName);
    if (m_connectingKind == OpenKind::Reconnect && IsReconnecting()) {
        m_reconnector->attemptSucceeded();
        emit reconnected();
        return;
    }
    emit connectDone();
}

void PortSession::onConnectFailed(const QString& reason)
{
    if (m_connectingKind == OpenKind::Reconnect && IsReconnecting()) {
        m_reconnector->attemptFailed();  // tried again in a second, without a word each time
        return;
    }
    emit connectFailed(reason);
}

bool PortSession::IsConnecting() const
{
    return m_port && m_port->IsConnecting();
}

void PortSession::CancelOpen()
{
    if (IsConnecting())
        m_port->CancelOpen();
}

void PortSession::announceOpenIfPending()
{
    if (!m_openPending)
        return;
    m_openPending = false;
    emit opened(Now(), m_portName, m_line);
}

platform::SerialError PortSession::Setup(std::int32_t baudRate, int dataBits, int parityCode, int stopBitCode)
{
    return Setup(platform::LineSettings{baudRate, dataBits, parityCode, stopBitCode});
}

platform::SerialError PortSession::Setup(const platform::LineSettings& line)
{
    if (!IsOpen())
        return platform::SerialError::NotOpen;
    const platform::SerialError result = m_port->Setup(line);
    if (result == platform::SerialError::NotOpen)
        return result;
    const bool changed = line != m_line;
    m_line = line;
    m_exchange->setLine(line);
    if (m_openPending)
        announceOpenIfPending();
    else if (changed)
        emit lineSettingsChanged(Now(), m_line);
    return result;
}

std::int64_t PortSession::UnsentBytes() const
{
    return m_port ? m_port->QueuedBytes() + m_port->DriverQueuedBytes() : 0;
}

platform::SerialError PortSession::Close()
{
    if (!IsOpen()) {
        CancelOpen();
        return platform::SerialError::Ok;
    }
    announceOpenIfPending();
    // What the line has not taken yet is dropped by the close: it was never sent.
    const std::int64_t unsent = UnsentBytes();
    const platform::SerialError result = m_port->Close();
    m_replyMonitor->reset();
    m_portName.clear();
    if (unsent > 0) {
        m_sentBytes = std::max<std::int64_t>(0, m_sentBytes - unsent);
        emit countersChanged(m_receivedBytes, m_sentBytes);
    }
    emit closed(Now(), CloseReason::ByUser, {});
    // After closed(): its listeners stop their senders first; what is left hears NotOpen.
    m_exchange->portClosed();
    return result;
}

platform::SerialError PortSession::Write(const void* data, std::int64_t size)
{
    announceOpenIfPending();
    if (!IsOpen())
        return platform::SerialError::NotOpen;
    if (size <= 0)
        return writeNow(data, size);
    // At the next free turn: at once unless a request of exchange() waits for its answer.
    return m_exchange->sendUser(QByteArray(static_cast<const char*>(data), size));
}

platform::SerialError PortSession::writeNow(const void* data, std::int64_t size)
{
    if (!m_port)
        return platform::SerialError::NotOpen;
    const std::int64_t queuedAhead = UnsentBytes();
    const platform::SerialError result = m_port->Write(data, size);
    if (result != platform::SerialError::Ok || size <= 0)
        return result;
    const Stamp at = Now();
    const QByteArray bytes(static_cast<const char*>(data), size);
    m_sentBytes += size;
    m_exchange->noteSent(at, bytes);
    // Listeners hear of the bytes before the reply check's words on them (a broadcast's).
    emit sent(at, bytes);
    m_replyMonitor->requestSent(bytes, m_line, queuedAhead);
    if (m_replyMonitor->isWaiting() || m_exchange->isBusy())
        m_port->StopGathering();
    emit countersChanged(m_receivedBytes, m_sentBytes);
    return result;
}

platform::SerialError PortSession::WriteString(const QByteArray& bytes)
{
    return Write(bytes.constData(), bytes.size());
}

QString PortSession::DevicePath() const
{
    return m_port ? m_port->DevicePath() : QString();
}

std::uint64_t PortSession::RefusedWrites() const
{
    return m_refusedBefore + (m_port ? m_port->RefusedWrites() : 0) + m_exchange->refusedUserSends();
}

platform::Port::Settings PortSession::RequestedSettings() const
{
    return m_port ? m_port->RequestedSettings() : platform::Port::Settings{};
}

void PortSession::SetMode(protocol::InterfaceMode mode)
{
    if (m_replyMonitor->mode() == mode)
        return;
    m_replyMonitor->setMode(mode);
    m_exchange->setMode(mode);
    emit modeChanged(mode);
}

protocol::InterfaceMode PortSession::Mode() const
{
    return m_replyMonitor->mode();
}

void PortSession::ResetCounters()
{
    m_receivedBytes = 0;
    m_sentBytes = 0;
    emit countersChanged(m_receivedBytes, m_sentBytes);
}

void PortSession::onReadyRead()
{
    readWaiting();
    emit portEvent(platform::kEventReceived);
}

bool PortSession::IsTrickle(std::int64_t bytes, Stamp sinceLastRead)
{
    return bytes < kGatherBelowBytes && sinceLastRead < kTrickleGapNs &&
           sinceLastRead >= bytes * (std::int64_t(1'000'000'000) / kGatherBelowRate);
}

void PortSession::readWaiting()
{
    announceOpenIfPending();
    std::int64_t total = 0;
    for (;;) {
        std::int64_t n = 0;
        if (!m_port)
            break;
        m_port->Read(m_readBuffer.data(), kReadBufferBytes, &n);  // a failed read leaves n at 0
        if (n <= 0)
            break;
        const Stamp at = Now();
        const QByteArray chunk(m_readBuffer.data(), n);
        const Span stored = m_store.append(chunk.constData(), chunk.size());
        if (const auto notice = m_store.takeNotice())
            emit storageNotice(*notice);
        m_receivedBytes += n;
        total += n;
        // The bytes first, then the verdict on the reply they complete: a listener puts the
        // verdict with the bytes it has.
        emit received(at, chunk, stored);
        m_replyMonitor->received(chunk);
        m_exchange->noteReceived(at, chunk);
        if (n < kReadBufferBytes || !IsOpen())
            break;
    }
    if (total > 0) {
        const Stamp now = Now();
        const bool trickle = IsTrickle(total, now - m_lastReadAt);
        m_lastReadAt = now;
        // An awaited reply is read the moment it comes: its time on the status line is exact.
        if (trickle && m_port && m_port->CanGather() && !m_replyMonitor->isWaiting() && !m_exchange->isBusy())
            m_port->GatherReads(kGatherMs);
    }
    emit countersChanged(m_receivedBytes, m_sentBytes);
}

void PortSession::onLost(const QString& reason)
{
    // The port has closed itself already. The name is kept for bringing it back.
    announceOpenIfPending();
    const QString lostName = m_portName;
    m_replyMonitor->reset();
    m_portName.clear();
    emit closed(Now(), CloseReason::Lost, reason);
    emit portLost();
    m_exchange->portClosed();
    if (m_reconnectOnLoss && !lostName.isEmpty() && !IsOpen()) {
        m_lostName = lostName;
        if (!m_reconnector) {
            m_reconnector = new platform::serial::Reconnector([this] { tryReopen(); }, [this] { CancelOpen(); }, this);
            connect(m_reconnector, &platform::serial::Reconnector::attempting, this, &PortSession::reconnectAttempt);
        }
        emit reconnectStarted();
        m_reconnector->start();
    }
}

bool PortSession::IsReconnecting() const
{
    return m_reconnector && m_reconnector->isActive();
}

void PortSession::StopReconnecting()
{
    if (!IsReconnecting())
        return;
    m_reconnector->cancel();
    emit reconnectStopped();
}

void PortSession::tryReopen()
{
    // The same port; the counters run on, so they show the gap.
    const platform::SerialError result = Open(m_lostName, OpenKind::Reconnect);
    if (result == platform::SerialError::Pending)
        return;  // onConnected or onConnectFailed reports the outcome
    if (result != platform::SerialError::Ok) {
        m_reconnector->attemptFailed();
        return;
    }
    m_reconnector->attemptSucceeded();
    emit reconnected();
}

}  // namespace traffic

#include "moc_PortSession.cpp"
