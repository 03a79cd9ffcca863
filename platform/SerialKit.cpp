/*
 * Wraps one QSerialPort, with m_port null meaning closed. Open() creates the port, opens it
 * read-write and takes a non-blocking flock on its descriptor; Setup() applies the four line
 * settings; Read() and Write() pass through to the port, with a cap on queued output; Close()
 * detaches, closes and frees it. readyRead becomes portEvent(kEventReceived), and a resource or
 * read error becomes portLost(), emitted at most once per Open().
 */
#include "platform/SerialKit.h"

#include <QSerialPort>

#include <sys/file.h>
#include <unistd.h>

namespace platform {

// Any code that is not a SerialError value gets "unknown error".
const char* SerialErrorName(int code)
{
    switch (code) {
    case kSerialOk: return "ok";
    case kSerialInvalidHandle: return "port not open";
    case kSerialOpenFailed: return "cannot open the port";
    case kSerialAccessDenied: return "port busy or access denied";
    case kSerialSetupFailed: return "line setting refused";
    case kSerialWriteFailed: return "write failed";
    case kSerialQueueFull: return "send queue full";
    case kSerialReadFailed: return "read failed";
    }
    return "unknown error";
}

SerialKit::SerialKit(QObject* parent) : QObject(parent) {}

SerialKit::~SerialKit()
{
    Close();
}

int SerialKit::Open(const QString& name)
{
    // A second Open() is refused rather than closing the first port; the caller must Close()
    // first.
    if (m_port)
        return kSerialAccessDenied;
    auto* port = new QSerialPort(this);
    // A name without a leading slash is taken as under /dev: ttyUSB0 becomes /dev/ttyUSB0, and
    // /dev/pts/3 stays as it is.
    port->setPortName(name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name);
    if (!port->open(QIODevice::ReadWrite)) {
        // Only a permission error maps to AccessDenied; any other open failure is OpenFailed.
        const int code = port->error() == QSerialPort::PermissionError ? kSerialAccessDenied
                                                                       : kSerialOpenFailed;
        delete port;
        return code;
    }
    // Exclusive even for root, whom the tty's own exclusive mode does not stop, and even
    // against a second port object in this process.
    const int fd = static_cast<int>(port->handle());
    // LOCK_NB makes a held lock fail at once instead of blocking. flock locks belong to the open
    // file description, so a second open of the device, in this process or another, fails here.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        port->close();
        delete port;
        return kSerialAccessDenied;
    }
    m_port = port;
    // Cleared so that RequestedSettings() reports only what was asked since this Open().
    m_requested = {};
    m_lostReported = false;
    connect(m_port, &QSerialPort::readyRead, this, [this] { emit portEvent(kEventReceived); });
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // Only resource and read errors count as losing the port; any other error is ignored here.
        if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError)
            return;
        // One removal may raise several errors, and this flag keeps portLost() to one emission.
        if (m_lostReported)
            return;
        m_lostReported = true;
        emit portLost();
    });
    return kSerialOk;
}

int SerialKit::Setup(std::int32_t baudRate, int dataBits, int parityCode, int stopBitCode)
{
    if (!m_port)
        return kSerialInvalidHandle;
    // Recorded before anything is applied, so it holds what was asked even when the driver refuses
    // some of it.
    m_requested = {baudRate, dataBits, parityCode, stopBitCode};
    // Each setter runs even after an earlier one fails, because ok sits on the right of &&, so all
    // four settings are tried.
    bool ok = m_port->setBaudRate(baudRate);
    ok = m_port->setDataBits(static_cast<QSerialPort::DataBits>(dataBits)) && ok;
    // Any parity code other than odd or even means no parity, and any stop-bit code other than
    // kStopBitsTwo means one stop bit.
    const QSerialPort::Parity parity = parityCode == kParityOdd    ? QSerialPort::OddParity
                                       : parityCode == kParityEven ? QSerialPort::EvenParity
                                                                   : QSerialPort::NoParity;
    ok = m_port->setParity(parity) && ok;
    ok = m_port->setStopBits(stopBitCode == kStopBitsTwo ? QSerialPort::TwoStop : QSerialPort::OneStop) && ok;
    m_port->clearError();
    return ok ? kSerialOk : kSerialSetupFailed;
}

int SerialKit::Close()
{
    if (!m_port)
        return kSerialOk;
    QSerialPort* port = m_port;
    // m_port is nulled and the port's signals are detached before close(), so closing cannot
    // re-enter this kit.
    m_port = nullptr;
    port->disconnect(this);
    port->close();
    // Close() may run inside a handler of the port's own signal, for example on portLost(), so
    // deletion is deferred.
    port->deleteLater();
    return kSerialOk;
}

int SerialKit::Read(void* buffer, std::int64_t maxSize, std::int64_t* bytesRead)
{
    *bytesRead = 0;
    if (!m_port)
        return kSerialInvalidHandle;
    const qint64 n = m_port->read(static_cast<char*>(buffer), maxSize);
    if (n < 0)
        return kSerialReadFailed;
    *bytesRead = n;
    return kSerialOk;
}

int SerialKit::Write(const void* data, std::int64_t size)
{
    if (!m_port)
        return kSerialInvalidHandle;
    // Queued bytes and new bytes are counted together: with 60 KiB queued, a 5 KiB write makes 65
    // KiB, which is over 64 KiB, so it is refused whole.
    if (m_port->bytesToWrite() + size > kMaxQueuedBytes)
        return kSerialQueueFull;
    const qint64 n = m_port->write(static_cast<const char*>(data), size);
    // Anything short of the whole size counts as a failure.
    return n == size ? kSerialOk : kSerialWriteFailed;
}

int SerialKit::WriteString(const QByteArray& bytes)
{
    return Write(bytes.constData(), bytes.size());
}

bool SerialKit::IsOpen() const
{
    return m_port != nullptr;
}

QString SerialKit::DevicePath() const
{
    return m_port ? m_port->portName() : QString();
}

std::int64_t SerialKit::QueuedBytes() const
{
    return m_port ? m_port->bytesToWrite() : 0;
}

SerialKit::Settings SerialKit::RequestedSettings() const
{
    return m_requested;
}

}  // namespace platform
