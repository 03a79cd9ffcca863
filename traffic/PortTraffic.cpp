#include "traffic/PortTraffic.h"

#include <algorithm>

#include "simulator/PtyDevice.h"
#include "traffic/ReplyMonitor.h"
#include "traffic/ReplyWords.h"

namespace traffic {

namespace {

// One read takes everything the kit holds up to this; a longer backlog takes more reads.
constexpr std::int64_t kReadBufferBytes = 64 * 1024;

}  // namespace

PortTraffic::PortTraffic(QObject* parent)
    : QObject(parent), m_replyMonitor(new ReplyMonitor(this)), m_readBuffer(kReadBufferBytes)
{
    connect(&m_kit, &platform::SerialKit::portEvent, this, &PortTraffic::onKitEvent);
    connect(&m_kit, &platform::SerialKit::portLost, this, &PortTraffic::onKitLost);
    connect(m_replyMonitor, &ReplyMonitor::verdict, this, [this](const QString& words) {
        emit replyJudged(Now(), words, m_replyMonitor->saidNoReply());
    });
}

PortTraffic::~PortTraffic()
{
    m_kit.Close();  // closing always succeeds; nobody listens any more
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

platform::SerialError PortTraffic::Open(const QString& name)
{
    if (m_kit.IsOpen())
        return platform::SerialError::AccessDenied;
    const QString path = name == SimulatedDeviceName() ? StartSimulatedDevice() : name;
    if (path.isEmpty())
        return platform::SerialError::OpenFailed;
    const platform::SerialError result = m_kit.Open(path);
    if (result != platform::SerialError::Ok)
        return result;
    m_portName = name;
    m_line = platform::LineSettings{9600, 8, platform::kParityNone, platform::kStopBitsOne};
    m_openPending = true;
    m_decoder.resetState();
    m_receivedBytes = 0;
    m_sentBytes = 0;
    emit countersChanged(m_receivedBytes, m_sentBytes);
    return result;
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
    const platform::SerialError result = m_kit.Setup(baudRate, dataBits, parityCode, stopBitCode);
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
    if (!m_kit.IsOpen())
        return m_kit.Close();
    announceOpenIfPending();
    // What the line has not taken yet is dropped by the close: it was never sent.
    const std::int64_t unsent = m_kit.QueuedBytes() + m_kit.DriverQueuedBytes();
    const platform::SerialError result = m_kit.Close();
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
    const std::int64_t queuedAhead = m_kit.QueuedBytes() + m_kit.DriverQueuedBytes();
    const platform::SerialError result = m_kit.Write(data, size);
    if (result != platform::SerialError::Ok || size <= 0)
        return result;
    const Stamp at = Now();
    const QByteArray bytes(static_cast<const char*>(data), size);
    m_sentBytes += size;
    m_replyMonitor->requestSent(bytes, m_line, queuedAhead);
    emit sent(at, bytes);
    emit countersChanged(m_receivedBytes, m_sentBytes);
    return result;
}

platform::SerialError PortTraffic::WriteString(const QByteArray& bytes)
{
    return Write(bytes.constData(), bytes.size());
}

bool PortTraffic::IsOpen() const
{
    return m_kit.IsOpen();
}

QString PortTraffic::DevicePath() const
{
    return m_kit.DevicePath();
}

std::int64_t PortTraffic::QueuedBytes() const
{
    return m_kit.QueuedBytes();
}

std::uint64_t PortTraffic::RefusedWrites() const
{
    return m_kit.RefusedWrites();
}

platform::SerialKit::Settings PortTraffic::RequestedSettings() const
{
    return m_kit.RequestedSettings();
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

void PortTraffic::readWaiting()
{
    announceOpenIfPending();
    for (;;) {
        std::int64_t n = 0;
        m_kit.Read(m_readBuffer.data(), kReadBufferBytes, &n);  // a failed read leaves n at 0
        if (n <= 0)
            break;
        const Stamp at = Now();
        const QByteArray chunk(m_readBuffer.data(), n);
        m_receivedBytes += n;
        m_replyMonitor->received(chunk);
        emit received(at, chunk);
        if (n < kReadBufferBytes || !m_kit.IsOpen())
            break;
    }
    emit countersChanged(m_receivedBytes, m_sentBytes);
}

void PortTraffic::onKitLost()
{
    // The kit has closed the port already.
    announceOpenIfPending();
    m_replyMonitor->reset();
    m_portName.clear();
    emit closed(Now(), CloseReason::Lost, m_kit.LossReason());
    emit portLost();
}

}  // namespace traffic
