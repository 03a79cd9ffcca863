#pragma once
// A port: whatever the console talks to a device through, behind one set of calls. One
// implementation per transport (a local tty, a port on a serial device server, the simulated
// device), made by one factory from what the port box holds (traffic/PortFactory.h); nothing
// else asks what kind of port it has.
//
// The contract every implementation keeps (tests/port runs one table of cases against each):
// - Open() answers at once: Ok (open now), Pending (opening goes on in the background: openDone()
//   or openFailed(reason) follows once, from the event loop, unless CancelOpen() or Close() came
//   first), or why not. A port is made for one name and may be opened again after a close.
// - Every call on a closed port answers NotOpen and changes nothing, except Close() (no error).
// - Setup() asks for all four line settings even when one is refused, and a refused setting
//   never closes the port. RequestedSettings() is what was asked, for checks.
// - Write() queues all of its bytes or none: all of them on an empty queue, whatever their size;
//   with a backlog, none when they would take the queue over kMaxQueuedBytes (QueueFull, counted
//   in RefusedWrites()). QueuedBytes() counts data bytes given to Write() and not yet taken.
// - Read() returns at once with what waits; readyRead() says something does.
// - Close() frees the port at once and drops what is queued; no signal follows.
// - A port that goes away under us (an adapter pulled, the server gone) closes itself and emits
//   lost(reason) once, from the event loop, never from inside a call.

#include <QObject>
#include <QString>

#include <cstdint>

#include "platform/serial/LineSettings.h"
#include "platform/serial/SerialError.h"

namespace platform {

class Port : public QObject {
    Q_OBJECT
public:
    using Settings = RequestedLine;
    static constexpr std::int64_t kMaxQueuedBytes = platform::kMaxQueuedBytes;

    explicit Port(const QString& name, QObject* parent = nullptr) : QObject(parent), m_name(name) {}

    // The name it was made for, as the port box holds it.
    QString name() const { return m_name; }

    virtual SerialError Open() = 0;
    virtual void CancelOpen() {}
    virtual bool IsConnecting() const { return false; }
    virtual SerialError Setup(const LineSettings& line) = 0;
    virtual SerialError Close() = 0;
    virtual SerialError Read(void* buffer, std::int64_t maxSize, std::int64_t* bytesRead) = 0;
    virtual SerialError Write(const void* data, std::int64_t size) = 0;

    virtual bool IsOpen() const = 0;
    // What was opened (a device path, an address in its canonical form); empty when closed.
    virtual QString DevicePath() const = 0;
    // Data bytes given to Write() that the port has not handed on yet.
    virtual std::int64_t QueuedBytes() const = 0;
    // Bytes handed on but not yet on the line (a tty driver's output queue); 0 where unknown.
    virtual std::int64_t DriverQueuedBytes() const { return 0; }
    virtual std::uint64_t RefusedWrites() const = 0;
    virtual Settings RequestedSettings() const = 0;

    // Letting a trickle of received bytes gather before the next read (a local tty's kit can);
    // a port that cannot says so and reads at every arrival.
    virtual bool CanGather() const { return false; }
    virtual void GatherReads(int /*ms*/) {}
    virtual void StopGathering() {}
    virtual bool IsGathering() const { return false; }

signals:
    void readyRead();
    void lost(const QString& reason);
    void openDone();
    void openFailed(const QString& reason);
    // What the far end says of the line (settings it did not apply, line errors), once a report.
    void lineNotice(const QString& words);

private:
    QString m_name;
};

}  // namespace platform
