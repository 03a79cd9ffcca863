#include "traffic/PortTraffic.h"

#include <algorithm>

#include "platform/serial/PortUrl.h"
#include "simulator/PtyDevice.h"
#include "traffic/ReplyMonitor.h"
#include "traffic/ReplyWords.h"

namespace traffic {

namespace {

// One read takes what the kit holds up to this; a longer backlog (a remote port holds up to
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

PortTraffic::PortTraffic(QObject* parent)
    : QObject(parent), m_replyMonitor(new ReplyMonitor(this)), m_readBuffer(kReadBufferBytes)
{
    connect(&m_kit, &platform::SerialKit::portEvent, this, &PortTraffic::onKitEvent);
    connect(&m_kit, &platform::SerialKit::portLost, this, [this] { onLost(m_kit.LossReason()); });
    using platform::serial::RemotePort;
    connect(&m_remote, &RemotePort::portEvent, this, &PortTraffic::onKitEvent);
    connect(&m_remote, &RemotePort::portLost, this, &PortTraffic::onLost);
    connect(&m_remote, &RemotePort::connected, this, &PortTraffic::onRemoteConnected);
    connect(&m_remote, &RemotePort::openFailed, this, [this](const QString& reason) {
        m_remoteInUse = false;
        emit connectFailed(reason);
    });
    connect(&m_remote, &RemotePort::notice, this, &PortTraffic::lineNotice);
    connect(&m_remote, &RemotePort::settingsReport, this, [this](const QStringList& unapplied) {
        if (!unapplied.isEmpty())
            emit lineNotice(QStringLiteral("服务器未采用的串口设置：") + unapplied.join(QStringLiteral("，")));
    });
    connect(&m_remote, &RemotePort::lineErrors, this, &PortTraffic::onRemoteLineErrors);
    connect(m_replyMonitor, &ReplyMonitor::verdict, this, [this](const QString& words) {
        emit replyJudged(Now(), words, m_replyMonitor->saidNoReply());
    });
}

PortTraffic::~PortTraffic()
{
    m_kit.Close();  // closing always succeeds; nobody listens any more
    m_remote.Close();
}

bool PortTraffic::IsRemoteName(const QString& name)
{
    return platform::serial::IsRemotePortName(name);
}

QString PortTraffic::SimulatedDeviceName()
{
    return QStringLiteral("模拟设备");
}

QString PortTraffic::StartSimulatedDevice()
{
    if (!m_simulatedDevice)
        m_simulatedDevice = new simulator::PtyDevice({}, this);
    if (!m_simulatedDevice->start())
        return {};  // no pseudo-terminal: the open fails as any other would
    return m_simulatedDevice->portPath();
}

platform::SerialError PortTraffic::Open(const QString& name, OpenKind kind)
{
    if (IsOpen() || IsConnecting())
        return platform::SerialError::AccessDenied;
    if (IsRemoteName(name)) {
        m_remoteInUse = true;
        m_connectingName = name;
        m_connectingKind = kind;
        m_remote.open(name);
        return platform::SerialError::Pending;
    }
    const QString path = name == SimulatedDeviceName() ? StartSimulatedDevice() : name;
    if (path.isEmpty())
        return platform::SerialError::OpenFailed;
    const platform::SerialError result = m_kit.Open(path);
    if (result != platform::SerialError::Ok)
        return result;
    startOpen(name, kind);
    return result;
}

void PortTraffic::startOpen(const QString& name, OpenKind kind)
{
    m_portName = name;
    m_line = platform::LineSettings{9600, 8, platform::kParityNone, platform::kStopBitsOne};
    m_openPending = true;
    RestartDecoder();
    if (kind == OpenKind::Fresh) {
        m_receivedBytes = 0;
        m_sentBytes = 0;
    }
    emit countersChanged(m_receivedBytes, m_sentBytes);
}

void PortTraffic::onRemoteConnected()
{
    startOpen(m_connectingName, m_connectingKind);
    emit connectDone();
}

bool PortTraffic::IsConnecting() const
{
    return m_remoteInUse && m_remote.IsConnecting();
}

void PortTraffic::CancelOpen()
{
    if (!IsConnecting())
        return;
    m_remote.cancelOpen();
    m_remoteInUse = false;
}

void PortTraffic::onRemoteLineErrors()
{
    const platform::serial::RemotePort::LineErrorCounts counts = m_remote.LineErrors();
    emit lineNotice(QStringLiteral("线路错误：溢出 %1 次，奇偶校验 %2 次，帧错误 %3 次，中断 %4 次")
                        .arg(counts.overrun)
                        .arg(counts.parity)
                        .arg(counts.framing)
                        .arg(counts.breaks));
}

void PortTraffic::announceOpenIfPending()
{
    if (!m_openPending)
        return;
    m_openPending = false;
    emit opened(Now(), m_portName, m_line);
}

platform::SerialError PortTraffic::Setup(std::int32_t baudRate, int dataBits, int parityCode, int stopBitCode)
{
    const platform::SerialError result = m_remoteInUse
                                             ? m_remote.Setup(baudRate, dataBits, parityCode, stopBitCode)
                                             : m_kit.Setup(baudRate, dataBits, parityCode, stopBitCode);
    if (result == platform::SerialError::NotOpen)
        return result;
    const platform::LineSettings line{baudRate, dataBits, parityCode, stopBitCode};
    const bool changed = line != m_line;
    m_line = line;
    if (m_openPending)
        announceOpenIfPending();
    else if (changed)
        emit lineSettingsChanged(Now(), m_line);
    return result;
}

platform::SerialError PortTraffic::Setup(const platform::LineSettings& line)
{
    return Setup(line.baudRate, line.dataBits, line.parityCode, line.stopBitCode);
}

platform::SerialError PortTraffic::Close()
{
    if (!IsOpen()) {
        CancelOpen();
        return m_kit.Close();
    }
    announceOpenIfPending();
    // What the line has not taken yet is dropped by the close: it was never sent.
    const std::int64_t unsent = m_remoteInUse ? m_remote.QueuedBytes() : m_kit.QueuedBytes() + m_kit.DriverQueuedBytes();
    const platform::SerialError result = m_remoteInUse ? m_remote.Close() : m_kit.Close();
    m_remoteInUse = false;
    m_replyMonitor->reset();
    m_portName.clear();
    if (unsent > 0) {
        m_sentBytes = std::max<std::int64_t>(0, m_sentBytes - unsent);
        emit countersChanged(m_receivedBytes, m_sentBytes);
    }
    emit closed(Now(), CloseReason::ByUser, {});
    return result;
}

platform::SerialError PortTraffic::Write(const void* data, std::int64_t size)
{
    announceOpenIfPending();
    const std::int64_t queuedAhead = m_remoteInUse ? m_remote.QueuedBytes() : m_kit.QueuedBytes() + m_kit.DriverQueuedBytes();
    const platform::SerialError result = m_remoteInUse ? m_remote.Write(data, size) : m_kit.Write(data, size);
    if (result != platform::SerialError::Ok || size <= 0)
        return result;
    const Stamp at = Now();
    const QByteArray bytes(static_cast<const char*>(data), size);
    m_sentBytes += size;
    // Listeners hear of the bytes before the reply check's words on them (a broadcast's).
    emit sent(at, bytes);
    m_replyMonitor->requestSent(bytes, m_line, queuedAhead);
    if (m_replyMonitor->isWaiting())
        m_kit.StopGathering();
    emit countersChanged(m_receivedBytes, m_sentBytes);
    return result;
}

platform::SerialError PortTraffic::WriteString(const QByteArray& bytes)
{
    return Write(bytes.constData(), bytes.size());
}

bool PortTraffic::IsOpen() const
{
    return m_remoteInUse ? m_remote.IsOpen() : m_kit.IsOpen();
}

QString PortTraffic::DevicePath() const
{
    return m_remoteInUse ? m_remote.DevicePath() : m_kit.DevicePath();
}

std::int64_t PortTraffic::QueuedBytes() const
{
    return m_remoteInUse ? m_remote.QueuedBytes() : m_kit.QueuedBytes();
}

std::uint64_t PortTraffic::RefusedWrites() const
{
    return m_kit.RefusedWrites() + m_remote.RefusedWrites();
}

platform::SerialKit::Settings PortTraffic::RequestedSettings() const
{
    return m_remoteInUse ? m_remote.RequestedSettings() : m_kit.RequestedSettings();
}

platform::SerialError PortTraffic::readOnce(void* buffer, std::int64_t maxSize, std::int64_t* bytesRead)
{
    return m_remoteInUse ? m_remote.Read(buffer, maxSize, bytesRead) : m_kit.Read(buffer, maxSize, bytesRead);
}

void PortTraffic::SetMode(protocol::InterfaceMode mode)
{
    if (m_replyMonitor->mode() == mode)
        return;
    m_replyMonitor->setMode(mode);
    emit modeChanged(mode);
}

protocol::InterfaceMode PortTraffic::Mode() const
{
    return m_replyMonitor->mode();
}

void PortTraffic::ResetCounters()
{
    m_receivedBytes = 0;
    m_sentBytes = 0;
    emit countersChanged(m_receivedBytes, m_sentBytes);
}

void PortTraffic::onKitEvent(std::uint32_t eventBits)
{
    if (eventBits & platform::kEventReceived)
        readWaiting();
    emit portEvent(eventBits);
}

bool PortTraffic::IsTrickle(std::int64_t bytes, Stamp sinceLastRead)
{
    return bytes < kGatherBelowBytes && sinceLastRead < kTrickleGapNs &&
           sinceLastRead >= bytes * (std::int64_t(1'000'000'000) / kGatherBelowRate);
}

void PortTraffic::readWaiting()
{
    announceOpenIfPending();
    std::int64_t total = 0;
    for (;;) {
        std::int64_t n = 0;
        readOnce(m_readBuffer.data(), kReadBufferBytes, &n);  // a failed read leaves n at 0
        if (n <= 0)
            break;
        const Stamp at = Now();
        const QByteArray chunk(m_readBuffer.data(), n);
        m_receivedBytes += n;
        total += n;
        // The bytes first, then the verdict on the reply they complete: a listener puts the
        // verdict with the bytes it has.
        emit received(at, chunk);
        m_replyMonitor->received(chunk);
        if (n < kReadBufferBytes || !IsOpen())
            break;
    }
    if (total > 0) {
        const Stamp now = Now();
        const bool trickle = IsTrickle(total, now - m_lastReadAt);
        m_lastReadAt = now;
        // An awaited reply is read the moment it comes: its time on the status line is exact.
        if (trickle && !m_remoteInUse && !m_replyMonitor->isWaiting())
            m_kit.GatherReads(kGatherMs);
    }
    emit countersChanged(m_receivedBytes, m_sentBytes);
}

void PortTraffic::onLost(const QString& reason)
{
    // The kit (or the remote port) has closed the port already.
    announceOpenIfPending();
    m_remoteInUse = false;
    m_replyMonitor->reset();
    m_portName.clear();
    emit closed(Now(), CloseReason::Lost, reason);
    emit portLost();
}

}  // namespace traffic

#include "moc_PortTraffic.cpp"
