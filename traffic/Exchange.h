#pragma once
// Asking the device: "send this request, expect this kind of answer, within this time", one line
// turn at a time for every sender of the session (the command buttons, the poller, the bus scan).
//
// How it works. Requests wait in one queue and go out one at a time: the next one only once the
// one before has its answer or its wait has run out, and once the line is free of the user's own
// writes (LineTurns: a request typed in the send box has the line until its reply came and the
// line went quiet, or until the status line's wait for it ran out), always after the silence that
// ends a MODBUS frame (3.5 characters). A sender's own schedule is `notBefore`. The request is
// written through the session, so the receive box, the status line and the traffic log see it
// as any other write.
//
// Its answer is looked for in what arrives after it, by a scanner of its own that knows only this
// request, so a late reply to an earlier request (another address, another function) is never
// taken for this one's:
//   - Frame in a TS mode: a TS frame with a right sum; when the request is addressed (the address
//     and its 0x80 mark in the payload) and the frame carries an address, the same address;
//   - Frame in MODBUS RTU: a reply from the request's address with a right CRC: to the request
//     (Reply), an exception (Exception), or one that does not fit it (WrongReply: another
//     function, another byte count, a write echoing other values);
//   - Pattern: received text (GBK) that the regular expression matches;
//   - Nothing: no answer is awaited; the turn ends once the request is on the line.
// No right answer within the wait (from the request's last byte) is NoReply; its words say why
// when a damaged frame came. A request the port refused is NotSent, with the port's error.
// Latency is from the request's last byte (estimated from what was queued ahead of it and the
// line's character time) to the arrival of the chunk that completed the answer.
//
// After the answer the line may be held a little longer (`settleNs`, for a device that answers in
// more than one frame): every chunk moves the end on, the right frames that come meanwhile join
// the answer (Answer::following), never the next request's, and the answer is delivered once
// the line has been quiet that long.
//
// The user's own sends (the send box, cyclic sending) go at once, as always, unless a request is
// on the line (they follow the end of its turn) or, under contention, the user had the last turn
// and a request is due (they follow that request's turn: the two take turns, so that neither
// starves the other). One send waits at most; a further one is refused as a full send queue
// refuses it (sendUser()). Sends made at once do not wait for each other's replies, as they
// never did. A request made by hand (Request::userTurn: a command button) takes the line as such
// a send does, and its answer is looked for beside the queue's.
//
// Answers are delivered from the event loop or from the session's read of the reply; only a
// request the port refuses at once (NotSent) is answered inside ask(), as a write's error would
// be. A request whose owner is gone is dropped.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/serial/LineSettings.h"
#include "platform/serial/SerialError.h"
#include "protocol/ReplyScanner.h"
#include "traffic/LineTurns.h"
#include "traffic/Stamp.h"

namespace traffic {

struct Expectation {
    enum class Kind { Nothing, Frame, Pattern };
    Kind kind = Kind::Frame;
    protocol::InterfaceMode mode = protocol::InterfaceMode::ModbusRtu;  // for Frame
    QRegularExpression pattern;                                        // for Pattern

    static Expectation Nothing() { return {Kind::Nothing, {}, {}}; }
    static Expectation FrameIn(protocol::InterfaceMode mode) { return {Kind::Frame, mode, {}}; }
    static Expectation Matching(const QRegularExpression& pattern) { return {Kind::Pattern, {}, pattern}; }
};

struct Answer {
    enum class Outcome { Reply, Exception, WrongReply, NoReply, NotSent };
    Outcome outcome = Outcome::NoReply;
    std::optional<protocol::Reply> frame;  // Frame: the reply, the exception or the wrong reply
    std::vector<protocol::Reply> following;  // right frames that came while the line settled
    QString text;                          // Pattern: the text matched
    QString words;                         // the answer as the status line says it
    double latencyMs = 0;
    Stamp at = 0;  // when the answer came, or the wait ran out
    platform::SerialError error = platform::SerialError::Ok;  // NotSent
    bool answered() const { return outcome == Outcome::Reply || outcome == Outcome::Exception; }
};

struct Request {
    QByteArray bytes;
    Expectation expect;
    int timeoutMs = 0;      // from the request's last byte; 0: the status line's wait
    qint64 settleNs = 0;    // the line stays held after the answer until quiet this long
    Stamp notBefore = 0;    // the sender's own schedule
    // A request the user makes by hand (a command button): it takes the line as the user's own
    // sends do, at once on a free line, and never holds the queue's requests back longer than a
    // request typed in the send box would; its answer is looked for all the same.
    bool userTurn = false;
    // Called when the port has taken the request, with the moment it did.
    using Written = std::function<void(Stamp at)>;
    Written written;
};

class Exchange : public QObject {
    Q_OBJECT
public:
    using Writer = std::function<platform::SerialError(const QByteArray&)>;
    // What was queued for the line, ahead of a request: for its time on the wire.
    using QueuedAhead = std::function<std::int64_t()>;
    using Done = std::function<void(const Answer&)>;

    Exchange(Writer write, QueuedAhead queuedAhead, QObject* parent = nullptr);

    // Queues `request`; `done` is called once with its answer, unless `owner` is gone by then.
    // Returns an id for cancel().
    quint64 ask(const QObject* owner, Request request, Done done);
    // Drops a request, queued or in flight: its callbacks are not called. The line stays held
    // until the turn of one in flight would have ended.
    void cancel(quint64 id);
    // Drops every request of `owner`.
    void cancelAll(const QObject* owner);
    bool isBusy() const { return m_inFlight.has_value() || !m_queue.empty() || !m_watches.empty(); }
    // The user's sends refused because one already waited for its turn.
    std::uint64_t refusedUserSends() const { return m_refusedUserSends; }

    // A write of the user's own: at once, or after the turn it must wait for (Ok then; a later
    // refusal is the port's, as for a cyclic tick).
    platform::SerialError sendUser(const QByteArray& bytes);

    // What the session tells it.
    void setLine(const platform::LineSettings& line);
    void setMode(protocol::InterfaceMode mode) { m_turns.setMode(mode); }
    void noteSent(Stamp at, const QByteArray& bytes);
    void noteReceived(Stamp at, const QByteArray& bytes);
    // The port closed: what waits is answered NotSent, the line is free.
    void portClosed();

    // The longest reply to `request` in `mode`, in bytes: for a wait of one's own.
    static std::size_t LongestReply(protocol::InterfaceMode mode, const QByteArray& request);

private:
    struct Pending {
        quint64 id = 0;
        QPointer<const QObject> owner;
        bool hasOwner = false;
        Request request;
        Done done;
    };
    enum class Phase { Waiting, Settling };
    // A request on the line whose answer is looked for.
    struct Watch {
        Pending pending;
        Phase phase = Phase::Waiting;
        protocol::ReplyScanner scanner;
        QByteArray text;  // Pattern: what came
        Stamp requestEnd = 0;
        Stamp deadline = 0;
        Stamp settleUntil = 0;
        std::optional<protocol::Reply> damagedFrame;
        Answer settled;  // Settling: the answer, delivered once the line is quiet
    };
    struct UserSend {
        QByteArray bytes;
        std::optional<Pending> request;  // a request by hand, whose answer is looked for
    };

    void schedule(int ms = 0);
    void nextTurn();
    // Writes the queue's request and watches for its answer; false when the port refused it.
    bool start(Pending pending, Stamp now);
    void writeUser(UserSend send);
    Watch watchFor(Pending pending, Stamp writtenAt, std::int64_t queuedAhead) const;
    void onTimer();
    void onWatchTimer();
    void scheduleWatches();
    // The answer that `chunk` completes for `watch`, if any.
    std::optional<Answer> judge(Watch& watch, Stamp at, const QByteArray& chunk) const;
    std::optional<Answer> judgeFrames(Watch& watch, Stamp at, const std::vector<protocol::Reply>& replies) const;
    // The answer of a watch whose wait ran out.
    Answer timedOut(Watch& watch, Stamp now) const;
    void finish(Answer answer, Stamp lineFreeFrom);
    void deliver(const Answer& answer, Stamp lineFreeFrom);
    void endTurn(Stamp lineFreeFrom);
    static void Tell(const Pending& pending, const Answer& answer);
    static Answer Refused(platform::SerialError error, Stamp at);
    // Whether a send of the user's must wait for its turn instead of going at once.
    bool UserMustWait(Stamp now) const;
    static bool Alive(const Pending& pending) { return !pending.hasOwner || pending.owner; }

    Writer m_write;
    QueuedAhead m_queuedAhead;
    platform::LineSettings m_line{9600, 8, platform::kParityNone, platform::kStopBitsOne};
    LineTurns m_turns;
    std::deque<Pending> m_queue;
    std::optional<Watch> m_inFlight;   // the queue's request on the line
    std::vector<Watch> m_watches;      // requests by hand on the line
    std::deque<UserSend> m_userSends;  // at most one
    std::uint64_t m_refusedUserSends = 0;
    Stamp m_ownFreeAt = 0;  // the end of the last own turn and its silence
    QTimer m_timer;
    QTimer m_watchTimer;
    quint64 m_nextId = 1;
    bool m_lastTurnWasUser = false;  // the line's last turn was a send of the user's
};

}  // namespace traffic
