#pragma once
// Whose turn the line is: keeps the poller's and the bus scan's own requests from overlapping a
// command the user sends meanwhile.
//
// Every write on the port is reported (sent()), the measurement window's own ones included. The
// owner announces its own write before making it (the report may come from inside the write), so
// a report with those bytes is known as its own; any other write is foreign. A foreign request
// has the line until its reply has come and the line has gone quiet, or until the status line's
// wait for that reply has run out; a foreign write that asks for no reply (text, a broadcast) has
// it while its bytes are on the line. freeAt() says when the owner may send again.

#include <QByteArray>
#include <QTimer>

#include <functional>
#include <optional>

#include "measure/LineTiming.h"
#include "platform/serial/SerialKit.h"
#include "protocol/ReplyScanner.h"

namespace measure {

// How the measurement window's parts write on the port.
using Writer = std::function<platform::SerialError(const QByteArray&)>;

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
    // The one way the poller and the bus scan send a request of their own. Before `due` (their
    // own schedule) or before the line is free, arms `timer` for the later of the two and gives
    // nothing. Otherwise `scanner` starts awaiting the reply to `request`, which is announced as
    // the owner's and written: the write's outcome (a failed write is the owner's no more).
    std::optional<platform::SerialError> sendOwnWhenFree(Stamp due, Stamp now, QTimer& timer, const QByteArray& request,
                                                         protocol::ReplyScanner& scanner, const Writer& write);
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

}  // namespace measure
