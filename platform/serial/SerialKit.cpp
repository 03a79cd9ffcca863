#include "platform/serial/SerialKit.h"

#include "platform/serial/ReadAhead.h"

#include <QSerialPort>
#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>

#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

const char* SerialErrorText(SerialError error)
{
    switch (error) {
    case SerialError::Ok: return "ok";
    case SerialError::NotOpen: return "port not open";
    case SerialError::OpenFailed: return "cannot open the port";
    case SerialError::AccessDenied: return "port busy or access denied";
    case SerialError::SetupFailed: return "line setting refused";
    case SerialError::WriteFailed: return "write failed";
    case SerialError::QueueFull: return "send queue full";
    case SerialError::ReadFailed: return "read failed";
    case SerialError::Pending: return "opening in the background";
    }
    return "unknown error";
}

SerialKit::SerialKit(QObject* parent)
    : QObject(parent),
      m_readAhead(std::make_unique<serial::ReadAhead>(
          [this] { QMetaObject::invokeMethod(this, &SerialKit::onReadAheadReady, Qt::QueuedConnection); },
          [this] { QMetaObject::invokeMethod(this, &SerialKit::onReadAheadEnded, Qt::QueuedConnection); }))
{
    connect(&m_gatherTimer, &QTimer::timeout, this, &SerialKit::onGatherTick);
}

SerialKit::~SerialKit()
{
    Close();  // closing always succeeds
}

SerialError SerialKit::Open(const QString& name)
{
    if (m_port)
        return SerialError::AccessDenied;
    if (name.isEmpty())
        return SerialError::OpenFailed;
    const QString path = name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
    auto* port = new QSerialPort(this);
    port->setPortName(path);
    // QSerialPort takes a lock file and sets the tty's exclusive mode (which does not stop root).
    if (!port->open(QIODevice::ReadWrite)) {
        const SerialError error = port->error() == QSerialPort::PermissionError
                                      ? SerialError::AccessDenied
                                      : SerialError::OpenFailed;
        delete port;
        return error;
    }
    // flock() adds exclusivity that holds for root too and for a second kit in this process
    // when the lock file could not be taken.
    if (::flock(static_cast<int>(port->handle()), LOCK_EX | LOCK_NB) != 0) {
        port->close();
        delete port;
        return SerialError::AccessDenied;
    }
    m_port = port;
    m_devicePath = path;
    m_requested = {};
    m_lostPending = false;
    ++m_generation;
    connect(m_port, &QSerialPort::readyRead, this, [this] { emit portEvent(kEventReceived); });
    // QSerialPort watches the descriptor with a notifier of its own, made at the open.
    m_readNotifier = nullptr;
    for (QSocketNotifier* notifier : m_port->findChildren<QSocketNotifier*>(Qt::FindDirectChildrenOnly)) {
        if (notifier->type() == QSocketNotifier::Read && notifier->socket() == m_port->handle())
            m_readNotifier = notifier;
    }
    connect(m_port, &QSerialPort::errorOccurred, this,
            [this](QSerialPort::SerialPortError error) { onPortError(error); });
    return SerialError::Ok;
}

void SerialKit::onPortError(int error)
{
    if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
        return;  // a refused setting or modem-line control: the port is still there
    if (m_lostPending)
        return;
    m_lostPending = true;
    m_lossReason = m_port->errorString();
    // Not closed here: we are inside QSerialPort's own notifier. Until the queued close runs,
    // further reports of the same loss are dropped above.
    const std::uint64_t generation = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation] {
            if (!m_port || m_generation != generation)
                return;  // closed (and perhaps reopened) by the owner in the meantime
            Close();  // closing always succeeds
            emit portLost();
        },
        Qt::QueuedConnection);
}

SerialError SerialKit::Setup(std::int32_t baudRate, int dataBits, int parityCode, int stopBitCode)
{
    if (!m_port)
        return SerialError::NotOpen;
    m_requested = {baudRate, dataBits, parityCode, stopBitCode};
    bool ok = m_port->setBaudRate(baudRate);
    ok = m_port->setDataBits(static_cast<QSerialPort::DataBits>(dataBits)) && ok;
    const QSerialPort::Parity parity = parityCode == kParityOdd    ? QSerialPort::OddParity
                                       : parityCode == kParityEven ? QSerialPort::EvenParity
                                                                   : QSerialPort::NoParity;
    ok = m_port->setParity(parity) && ok;
    ok = m_port->setStopBits(stopBitCode == kStopBitsTwo ? QSerialPort::TwoStop : QSerialPort::OneStop) && ok;
    // A refused setting leaves an error on the port that would otherwise stick to later calls.
    m_port->clearError();
    return ok ? SerialError::Ok : SerialError::SetupFailed;
}

SerialError SerialKit::Close()
{
    if (!m_port)
        return SerialError::Ok;
    QSerialPort* port = m_port;
    m_port = nullptr;
    m_readAhead->stop();
    m_readAhead->discard();
    m_gatherTimer.stop();
    m_readNotifier = nullptr;
    m_devicePath.clear();
    m_lostPending = false;
    port->disconnect(this);
    // Drop what the line has not taken yet (ours and the driver's): a tty close otherwise waits
    // until its output has drained, which on a slow or stalled line blocks the window.
    port->clear(QSerialPort::Output);
    port->close();
    // We may be inside one of the port's own signals (a slot of portEvent closing the port).
    port->deleteLater();
    return SerialError::Ok;
}

SerialError SerialKit::Read(void* buffer, std::int64_t maxSize, std::int64_t* bytesRead)
{
    *bytesRead = 0;
    if (!m_port)
        return SerialError::NotOpen;
    if (maxSize <= 0)
        return SerialError::Ok;
    char* out = static_cast<char*>(buffer);
    // What the reading thread took from the driver is older than anything QSerialPort or the
    // driver holds now; while it runs, it alone reads the driver.
    if (ReadAheadBusy()) {
        *bytesRead = m_readAhead->take(out, maxSize);
        return SerialError::Ok;
    }
    // What QSerialPort took at its last notification is older than anything still in the
    // driver, so it comes first. Asking for no more than it holds keeps QSerialPort from
    // watching the port again (it does when a read wants more than its buffer).
    qint64 n = 0;
    const qint64 buffered = std::min<qint64>(maxSize, m_port->bytesAvailable());
    if (buffered > 0) {
        n = m_port->read(out, buffered);
        if (n < 0)
            return SerialError::ReadFailed;
    }
    if (n == 0) {
        // Otherwise straight from the driver (what gathered while the port was not watched).
        // The port is non-blocking and set to return at once (0 or EAGAIN when nothing waits).
        // Not both in one read: during a flood each turn of the event loop handles one piece
        // of a few KiB, and timers (a 1 ms cyclic send) keep their pace between them.
        const ssize_t direct = ::read(static_cast<int>(m_port->handle()), out, size_t(maxSize));
        if (direct > 0)
            n += direct;
        else if (direct < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            StopGathering();  // QSerialPort's notifier sees the failure too and reports it
    }
    *bytesRead = n;
    if (m_floodSpans.add(n, serial::FloodSpans::Clock::now()) == serial::FloodSpans::Verdict::Flood &&
        m_port->bytesAvailable() == 0 && !IsGathering())
        startReadingAhead();
    return SerialError::Ok;
}

SerialError SerialKit::Write(const void* data, std::int64_t size)
{
    if (!m_port)
        return SerialError::NotOpen;
    if (size <= 0)
        return SerialError::Ok;
    const std::int64_t backlog = m_port->bytesToWrite();
    if (backlog > 0 && backlog + size > kMaxQueuedBytes) {
        ++m_refusedWrites;
        return SerialError::QueueFull;
    }
    const qint64 n = m_port->write(static_cast<const char*>(data), size);
    return n == size ? SerialError::Ok : SerialError::WriteFailed;
}

SerialError SerialKit::WriteString(const QByteArray& bytes)
{
    return Write(bytes.constData(), bytes.size());
}

void SerialKit::GatherReads(int ms)
{
    m_gatherAsked = true;
    if (!m_port || !m_readNotifier || m_gatherTimer.isActive() || ReadAheadBusy())
        return;
    m_readNotifier->setEnabled(false);
    m_gatherTimer.start(ms);
}

void SerialKit::StopGathering()
{
    m_gatherTimer.stop();
    // A notifier is level-triggered: bytes that came meanwhile bring their event at once.
    if (m_port && m_readNotifier && !ReadAheadBusy())
        m_readNotifier->setEnabled(true);
}

void SerialKit::onGatherTick()
{
    if (!m_port)
        return;
    // While bytes keep coming the timer keeps running and the notifier stays off: each tick
    // is one wake-up and one read. A tick that finds nothing (or a port that no longer answers,
    // which the notifier then reports) watches the port again.
    int waiting = 0;
    if (::ioctl(static_cast<int>(m_port->handle()), FIONREAD, &waiting) != 0 || waiting <= 0) {
        StopGathering();
        return;
    }
    m_gatherAsked = false;
    emit portEvent(kEventReceived);
    if (!m_gatherAsked)
        StopGathering();  // the owner read more than a trickle, or closed the port
}

bool SerialKit::IsGathering() const
{
    return m_gatherTimer.isActive();
}

bool SerialKit::IsReadingAhead() const
{
    return m_readAhead->running();
}

void SerialKit::SetFloodBytes(std::int64_t bytesPerSpan)
{
    m_floodSpans = serial::FloodSpans(bytesPerSpan);
}

bool SerialKit::ReadAheadBusy() const
{
    return m_readAhead->running() || m_readAhead->holdsBytes();
}

void SerialKit::startReadingAhead()
{
    if (!m_readNotifier || m_readAhead->running())
        return;  // without a notifier to switch off, QSerialPort would read beside the thread
    m_readNotifier->setEnabled(false);
    if (!m_readAhead->start(static_cast<int>(m_port->handle())))
        m_readNotifier->setEnabled(true);
}

void SerialKit::onReadAheadReady()
{
    // One event a turn; a turn takes at most ReadAhead::kTurnBytes.
    m_readAhead->turnBegins();
    if (m_port && m_readAhead->holdsBytes())
        emit portEvent(kEventReceived);
    m_readAhead->turnDone();  // brings another turn while the thread's bytes last
    watchAgainWhenDrained();
}

void SerialKit::onReadAheadEnded()
{
    if (!m_readAhead->ended())
        return;  // from a thread stopped since (the port closed)
    m_readAhead->stop();
    m_floodSpans.restart(serial::FloodSpans::Clock::now());
    watchAgainWhenDrained();
}

void SerialKit::watchAgainWhenDrained()
{
    // The flood is over, or a read failed. The port is watched again once the thread's bytes
    // are all taken: they come before anything newer, and a lost port (QSerialPort reports it
    // when it reads again) closes only after them.
    if (m_port && m_readNotifier && !ReadAheadBusy() && !IsGathering())
        m_readNotifier->setEnabled(true);
}

bool SerialKit::IsOpen() const
{
    return m_port != nullptr;
}

QString SerialKit::DevicePath() const
{
    return m_devicePath;
}

std::int64_t SerialKit::QueuedBytes() const
{
    return m_port ? m_port->bytesToWrite() : 0;
}

std::int64_t SerialKit::DriverQueuedBytes() const
{
    if (!m_port) {
        return 0;
    }
    int queued = 0;
    if (::ioctl(static_cast<int>(m_port->handle()), TIOCOUTQ, &queued) != 0 || queued < 0) {
        return 0;
    }
    return queued;
}

SerialKit::Settings SerialKit::RequestedSettings() const
{
    return m_requested;
}

}  // namespace platform

#include "moc_SerialKit.cpp"
