#pragma once
// The serial kit: one port, opened exclusively, read without blocking and written without
// blocking the window thread. Every operation returns 0 on success or a SerialError code.
//
// Port events reach the owner as portEvent(eventBits), with kEventReceived when bytes are
// waiting. When the port goes away under us (a USB adapter pulled, the other side of a
// pseudo-terminal closed) portLost() is emitted once; the owner decides how to close.

#include <QObject>
#include <QString>

#include <cstdint>

class QSerialPort;

namespace platform {

enum SerialError : int {
    kSerialOk = 0,
    kSerialInvalidHandle = 6,     // the port is not open
    kSerialOpenFailed = 2,        // no such device, or it could not be opened
    kSerialAccessDenied = 5,      // held by another program (or by us), or no permission
    kSerialSetupFailed = 87,      // a line setting the driver refused
    kSerialWriteFailed = 29,
    kSerialQueueFull = 1450,      // the write would exceed the send queue's cap; dropped
    kSerialReadFailed = 30,
};

// A short English name for a SerialError, for logs and test failures.
const char* SerialErrorName(int code);

// Event bits of portEvent(), in the low 16 bits.
inline constexpr std::uint32_t kEventReceived = 0x0001;
inline constexpr std::uint32_t kEventBreak = 0x0040;
inline constexpr std::uint32_t kEventLineError = 0x0080;

// Parity codes of Setup().
inline constexpr int kParityNone = 0;
inline constexpr int kParityOdd = 1;
inline constexpr int kParityEven = 2;
// Stop-bit codes of Setup().
inline constexpr int kStopBitsOne = 0;
inline constexpr int kStopBitsTwo = 2;

class SerialKit : public QObject {
    Q_OBJECT
public:
    // Most bytes the kit keeps queued for writing; a write that would exceed it is dropped.
    static constexpr std::int64_t kMaxQueuedBytes = 64 * 1024;

    explicit SerialKit(QObject* parent = nullptr);
    ~SerialKit() override;

    // `name` is a port name as listed (ttyUSB0 opens /dev/ttyUSB0) or a device path (/dev/pts/3).
    int Open(const QString& name);
    int Setup(std::int32_t baudRate, int dataBits, int parityCode, int stopBitCode);
    int Close();
    // Returns at once with what is waiting, at most maxSize bytes; *bytesRead is 0 on failure.
    int Read(void* buffer, std::int64_t maxSize, std::int64_t* bytesRead);
    int Write(const void* data, std::int64_t size);
    int WriteString(const QByteArray& bytes);

    bool IsOpen() const;
    QString DevicePath() const;  // of the open port, empty when closed
    std::int64_t QueuedBytes() const;

    // The settings last asked of Setup() since Open(), for checks: the driver may refuse some.
    struct Settings {
        std::int32_t baudRate = 0;
        int dataBits = 0;
        int parityCode = 0;
        int stopBitCode = 0;
    };
    Settings RequestedSettings() const;

signals:
    void portEvent(std::uint32_t eventBits);
    void portLost();

private:
    QSerialPort* m_port = nullptr;
    int m_lockFd = -1;
    Settings m_requested;
    bool m_lostReported = false;
};

}  // namespace platform
