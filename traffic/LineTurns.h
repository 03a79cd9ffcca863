#pragma once
// Whose turn the line is: keeps exchange()'s requests from overlapping what the user sends
// meanwhile (the send box, cyclic sending).
//
// Every write on the port is reported (noteSent), exchange()'s own ones included. The owner
// announces its own write before making it (the report comes from inside the write), so a report
// with those bytes is known as its own; any other write is foreign. A foreign request
// has the line until its reply has come and the line has gone quiet, or until the status line's
// wait for that reply has run out; a foreign write that asks for no reply (text, a broadcast) has
// it while its bytes are on the line. freeAt() says when the owner may send again.

#include <QByteArray>

#include "platform/serial/LineSettings.h"
#include "protocol/ReplyScanner.h"
#include "traffic/LineTiming.h"

namespace traffic {

class LineTurns {
public:
    // Quiet time after a foreign reply before the line is free: a device that answers in more
    // than one frame sends them back to back.
    static constexpr qint64 kQuietNs = 20 * kNsPerMs;

    void setLine(const platform::LineSettings& line) { m_line = line; }
    // The interface mode the port's traffic is in, for judging what a foreign request awaits.
    void setMode(protocol::InterfaceMode mode);

    void ownWriteStarting(const QByteArray& bytes);
    void ownWriteFailed() { m_ownPending = false; }
    // A write went out. True when it was foreign.
    bool noteSent(Stamp at, const QByteArray& bytes);
    void noteReceived(Stamp at, const QByteArray& bytes);

    // The earliest moment an own request may go; in the past when the line is free.
    Stamp freeAt() const { return m_freeAt; }
    void reset();

private:
    platform::LineSettings m_line = DefaultLine();
    protocol::ReplyScanner m_foreign{protocol::InterfaceMode::ModbusRtu};
    QByteArray m_ownBytes;
    bool m_ownPending = false;
    bool m_awaitingForeignReply = false;
    bool m_settling = false;  // a foreign reply came; waiting for the line to go quiet
    Stamp m_freeAt = 0;
};

}  // namespace traffic
