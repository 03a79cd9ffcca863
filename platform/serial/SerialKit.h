#pragma once
// The serial kit: one port, opened exclusively, read without blocking and written without
// blocking the window thread. Every operation returns a SerialError: SerialError::Ok or why not.
//
// How it works: a QSerialPort on the owner's thread does the I/O. When bytes arrive, QSerialPort
// moves what is waiting into its own read buffer and the kit reports portEvent(kEventReceived);
// Read() then takes from that buffer or, when it holds nothing, reads the driver directly (so a
// read event may also come from the kit's own timer, below), and never waits. Writes are queued
// in QSerialPort's write buffer and leave as fast as the line takes them.
//
// Gathering: a steady trickle (a device streaming at 921,600 baud in a few hundred bytes every
// millisecond or two) would otherwise wake the window thread for every few bytes. After a read,
// the owner may ask the kit to let bytes gather for a few milliseconds (GatherReads): the port is
// not watched meanwhile, and at the end of the time a read event follows if anything came. If
// the owner asks again during that event, the next comes after the same time, and so on while
// bytes keep coming; otherwise, or when nothing came, the port is watched again. The kernel keeps
// what arrives (64 KiB and more for a tty), so nothing is lost; the owner asks only after a small
// read, and stops gathering (StopGathering) when it wants the next byte at once.
//
// The send queue: a write that finds the queue empty is always taken whole, whatever its size
// (a pasted or loaded text of megabytes goes out at the line's pace). A write that finds a
// backlog is taken only while the queue stays within kMaxQueuedBytes; otherwise it is refused
// whole, nothing already queued is touched, and the refusal is counted. So a sender faster than
// the line (cyclic sending into a slow line, or a pseudo-terminal nobody reads) costs at most the
// cap plus one write, and the caller decides what a refusal means: a cyclic tick is skipped, a
// one-time send tells the user.
//
// A flood (a device or a pseudo-terminal sending flat out; serial::FloodSpans tells it from the
// reads) hands the port's reads to a thread (serial::ReadAhead) until it is over: the kernel
// refills while the window thread works, and Read() takes the bytes the thread read, up to
// serial::ReadAhead::kTurnBytes (16 KiB) a turn of the event loop. The port is not watched
// meanwhile, and gathering is off.
//
// Losing the port: QSerialPort reports a read or resource error when the device goes away (a USB
// adapter pulled, the other side of a pseudo-terminal closed) and, left open, reports it again on
// every turn of the event loop. The kit therefore closes such a port itself, once control is back
// in the event loop, and then emits portLost() once. Every other error (a line setting the driver
// refuses, an unsupported modem-line control) leaves the port open.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <memory>

#include "platform/serial/ReadAhead.h"
#include "platform/serial/SerialError.h"

class QSerialPort;
class QSocketNotifier;

namespace platform {

class SerialKit : public QObject {
    Q_OBJECT
public:
    // Most bytes a write that finds a backlog may bring the queue to; see the top of this file.
    static constexpr std::int64_t kMaxQueuedBytes = platform::kMaxQueuedBytes;
    // See SetFloodBytes().
    static constexpr std::int64_t kFloodBytes = 1536 * 1024;

    explicit SerialKit(QObject* parent = nullptr);
    ~SerialKit() override;

    // `name` is a port name as listed (ttyUSB0 opens /dev/ttyUSB0) or a device path (/dev/pts/3).
    // The port is held exclusively: a second open of the same device, from this program or any
    // other that honours tty exclusivity or flock(), fails with SerialError::AccessDenied. The line
    // starts at 9600 8N1 without flow control until Setup().
    SerialError Open(const QString& name);
    // Asks for all four settings even when one is refused; SetupFailed when any was.
    // A refused setting never closes the port.
    SerialError Setup(std::int32_t baudRate, int dataBits, int parityCode, int stopBitCode);
    // Frees the port at once for other programs. What is still queued for the line is discarded,
    // so that closing never waits on a slow or stalled line. Closing a closed kit is no error.
    SerialError Close();
    // Returns at once with what is waiting, at most maxSize bytes; *bytesRead is 0 on failure.
    SerialError Read(void* buffer, std::int64_t maxSize, std::int64_t* bytesRead);
    // Queues all `size` bytes or none of them: all of them when the queue is empty; with a
    // backlog, none when they would take the queue over kMaxQueuedBytes (SerialError::QueueFull).
    SerialError Write(const void* data, std::int64_t size);
    SerialError WriteString(const QByteArray& bytes);
    // Watches the port again only `ms` from now; see the top of this file. Does nothing on a
    // closed kit; while gathering already, keeps on gathering.
    void GatherReads(int ms);
    // Watches the port again at once: a byte waiting (or coming) brings its read event.
    void StopGathering();
    bool IsGathering() const;
    // Whether a flood's reads are on the reading thread (see the top of this file).
    bool IsReadingAhead() const;
    // A flood begins when the reads made here bring this many bytes within 50 ms, mostly in
    // reads that found the tty's buffer full (serial::FloodSpans). For tests.
    void SetFloodBytes(std::int64_t bytesPerSpan);

    bool IsOpen() const;
    QString DevicePath() const;  // of the open port, empty when closed
    std::int64_t QueuedBytes() const;
    // Bytes the driver has taken but not yet put on the line (TIOCOUTQ): after a large write
    // they are most of what is still to go. 0 when closed or when the driver cannot tell; a
    // pseudo-terminal hands its bytes over at once and always has 0.
    std::int64_t DriverQueuedBytes() const;
    // Why the last lost port went away, in the system's words.
    QString LossReason() const { return m_lossReason; }
    // Writes refused with SerialError::QueueFull since the kit was made.
    std::uint64_t RefusedWrites() const { return m_refusedWrites; }

    // The settings last asked of Setup() since Open(), for checks: the driver may refuse some.
    using Settings = RequestedLine;
    Settings RequestedSettings() const;

signals:
    void portEvent(std::uint32_t eventBits);
    // The port went away and the kit has closed it. Emitted once per lost port, from the event
    // loop (never from inside a kit call).
    void portLost();

private:
    void onPortError(int error);
    void onGatherTick();
    void startReadingAhead();
    void onReadAheadReady();
    void onReadAheadEnded();
    void watchAgainWhenDrained();
    // The reading thread runs, or left bytes not yet taken: Read() takes those first.
    bool ReadAheadBusy() const;

    QSerialPort* m_port = nullptr;
    // The port's own read notifier, switched off while bytes gather; null when QSerialPort has
    // none we can find (then the kit does not gather).
    QPointer<QSocketNotifier> m_readNotifier;
    QTimer m_gatherTimer;      // runs while gathering; see onGatherTick()
    bool m_gatherAsked = false;  // GatherReads() was called during the last tick's event
    std::unique_ptr<serial::ReadAhead> m_readAhead;
    // Of the reads made here, to tell when a flood begins: the window thread reading at 31 MB/s
    // or more and falling behind. Below that it keeps up better alone than beside a reading
    // thread on a small machine (a 1 ms cyclic send keeps its pace under a 20 MB/s flood).
    serial::FloodSpans m_floodSpans{kFloodBytes};
    QString m_devicePath;
    QString m_lossReason;
    Settings m_requested;
    std::uint64_t m_refusedWrites = 0;
    std::uint64_t m_generation = 0;  // counts opens, so a late loss report cannot close a newer port
    bool m_lostPending = false;
};

}  // namespace platform
