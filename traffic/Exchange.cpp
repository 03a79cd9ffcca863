/*
 * Carries requests to the line one turn at a time and matches what arrives against each of them.
 * ask() puts a request in the queue, or on the user-send path when it is made by hand. nextTurn()
 * chooses between the queue's front and the one waiting user send, and start() or writeUser()
 * writes the bytes and builds a Watch. The answer then comes from noteReceived() passing chunks to
 * judge(), or from a timer calling timedOut(). Queue turns keep their watch in m_inFlight and
 * drive m_timer; hand requests keep theirs in m_watches and drive m_watchTimer. m_ownFreeAt and
 * m_lastTurnWasUser are shared by every path, and portClosed() empties every holder and answers
 * each request still waiting NotSent.
 */
#include "traffic/Exchange.h"

#include <QStringDecoder>

#include <algorithm>

#include "platform/serial/AsBytes.h"
#include "protocol/Frame.h"
#include "traffic/ReplyWords.h"

namespace traffic {

namespace {

// An addressed TS payload: length, command, address, the bus marker, value.
std::optional<std::uint8_t> TsAddressOf(std::span<const std::uint8_t> payload)
{
    // Needs at least four bytes with the bus marker at index 3, and the address is byte 2: a
    // payload {length, command, 5, marker, value} gives 5, and a three-byte payload gives nullopt.
    if (payload.size() >= 4 && payload[3] == protocol::kTsBusMarker)
        return payload[2];
    return std::nullopt;
}

}  // namespace

Exchange::Exchange(Writer write, QueuedAhead queuedAhead, QObject* parent)
    : QObject(parent), m_write(std::move(write)), m_queuedAhead(std::move(queuedAhead))
{
    // Single-shot, so only one time is pending: each schedule() call restarts it, and the later
    // time replaces the earlier one.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Exchange::onTimer);
    // A separate timer for the deadlines of hand requests, so that their timeouts never move the
    // queue's turn timer.
    m_watchTimer.setSingleShot(true);
    m_watchTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_watchTimer, &QTimer::timeout, this, &Exchange::onWatchTimer);
}

std::size_t Exchange::LongestReply(protocol::InterfaceMode mode, const QByteArray& request)
{
    // A throwaway scanner primed with the request, in the same way watchFor() primes a watch's
    // scanner, so a caller's own wait rests on the same longest reply.
    protocol::ReplyScanner scanner(mode);
    scanner.Expect(platform::AsBytes(request));
    return scanner.LongestReply();
}

void Exchange::setLine(const platform::LineSettings& line)
{
    m_line = line;
    m_turns.setLine(line);
}

Answer Exchange::Refused(platform::SerialError error, Stamp at)
{
    Answer answer;
    answer.outcome = Answer::Outcome::NotSent;
    answer.error = error;
    answer.at = at;
    return answer;
}

void Exchange::Tell(const Pending& pending, const Answer& answer)
{
    // A callback emptied by cancel() or cancelAll() is skipped, and so is a request whose owner
    // has been destroyed; a request made without an owner is always told.
    if (pending.done && Alive(pending))
        pending.done(answer);
}

// ---- asking -------------------------------------------------------------------------------------

quint64 Exchange::ask(const QObject* owner, Request request, Done done)
{
    Pending pending;
    pending.id = m_nextId++;
    pending.owner = owner;
    // QPointer alone cannot tell "never had an owner" from "owner destroyed", so Alive() checks
    // this flag together with the pointer.
    pending.hasOwner = owner != nullptr;
    pending.request = std::move(request);
    pending.done = std::move(done);
    // The id is copied here because pending is moved away below.
    const quint64 id = pending.id;
    if (pending.request.userTurn) {
        const Stamp now = Now();
        if (!UserMustWait(now)) {
            // A hand request on a free line is written at once through writeUser(), so its watch
            // joins m_watches rather than m_inFlight.
            writeUser({pending.request.bytes, std::move(pending)});
        } else if (!m_userSends.empty()) {
            // One send already waits for its turn, so this request is answered NotSent with
            // QueueFull, inside ask() before it returns.
            ++m_refusedUserSends;
            Tell(pending, Refused(platform::SerialError::QueueFull, now));
        } else {
            // The bytes are copied out first, so the UserSend holds its own copy while pending
            // moves into the optional.
            const QByteArray bytes = pending.request.bytes;
            m_userSends.push_back({bytes, std::move(pending)});
            // A turn in flight arms the timer itself when it ends, through endTurn(), so the timer
            // is only armed here when the line is idle.
            if (!m_inFlight && !m_timer.isActive())
                schedule(MsUntil(m_ownFreeAt, now));
        }
        return id;
    }
    m_queue.push_back(std::move(pending));
    if (!m_inFlight) {
        // A free line takes the request at once, as a write made by hand would go.
        if (m_queue.size() == 1 && m_userSends.empty() && !m_timer.isActive())
            nextTurn();
        else if (!m_timer.isActive())
            schedule();
    }
    return id;
}

bool Exchange::UserMustWait(Stamp now) const
{
    // For example, the line may be free and now past m_ownFreeAt, but if the user had the last
    // turn and the queue's front is due, the send must still wait.
    if (m_inFlight || !m_userSends.empty() || now < m_ownFreeAt)
        return true;
    // A request due by its sender's schedule has its turn once the user had one since the last.
    return m_lastTurnWasUser && !m_queue.empty() && m_queue.front().request.notBefore <= now;
}

void Exchange::cancel(quint64 id)
{
    // Queued requests are removed outright. A request in flight keeps its watch, so the line stays
    // held until its turn ends, and only its callback is emptied.
    std::erase_if(m_queue, [id](const Pending& p) { return p.id == id; });
    if (m_inFlight && m_inFlight->pending.id == id)
        m_inFlight->pending.done = {};
    for (Watch& watch : m_watches) {
        if (watch.pending.id == id)
            watch.pending.done = {};
    }
    for (UserSend& send : m_userSends) {
        if (send.request && send.request->id == id)
            send.request->done = {};
    }
}

void Exchange::cancelAll(const QObject* owner)
{
    // A request made without an owner never matches, because hasOwner is false for it.
    auto owned = [owner](const Pending& p) { return p.hasOwner && p.owner == owner; };
    std::erase_if(m_queue, owned);
    if (m_inFlight && owned(m_inFlight->pending))
        m_inFlight->pending.done = {};
    for (Watch& watch : m_watches) {
        if (owned(watch.pending))
            watch.pending.done = {};
    }
    for (UserSend& send : m_userSends) {
        if (send.request && owned(*send.request))
            send.request->done = {};
    }
}

platform::SerialError Exchange::sendUser(const QByteArray& bytes)
{
    const Stamp now = Now();
    if (!UserMustWait(now)) {
        // On a free line the send goes straight to m_write, and any refusal from the port is
        // returned to the caller.
        m_lastTurnWasUser = true;
        return m_write(bytes);
    }
    // One send waits for its turn at most: a further one is refused whole, as the port's queue
    // refuses a write past its cap (a cyclic tick is skipped and counted, a send by hand told),
    // so that sends faster than the line's turns never pile up and then go out back to back.
    if (!m_userSends.empty()) {
        ++m_refusedUserSends;
        return platform::SerialError::QueueFull;
    }
    // No Pending goes with it, so no answer is looked for after this send.
    m_userSends.push_back({bytes, std::nullopt});
    if (!m_inFlight && !m_timer.isActive())
        schedule(MsUntil(m_ownFreeAt, now));
    return platform::SerialError::Ok;
}

// ---- turns --------------------------------------------------------------------------------------

void Exchange::schedule(int ms)
{
    // A time already past (negative ms) is clamped to 0, so it fires on the next pass of the event
    // loop.
    m_timer.start(std::max(ms, 0));
}

void Exchange::nextTurn()
{
    for (;;) {
        // Requests whose owner has gone are dropped here without ever being written.
        while (!m_queue.empty() && !Alive(m_queue.front()))
            m_queue.pop_front();
        const Stamp now = Now();
        const bool ownWants = !m_queue.empty() && m_queue.front().request.notBefore <= now;
        if (!ownWants && m_userSends.empty()) {
            if (!m_queue.empty())
                schedule(MsUntil(m_queue.front().request.notBefore, now));
            return;
        }
        // Under contention the user's sends and the queue's requests take turns.
        const bool ownFirst = ownWants && (m_userSends.empty() || m_lastTurnWasUser);
        if (ownFirst) {
            // A queue turn waits for the later of two times: when LineTurns says the line is free,
            // and the end of the last own turn.
            const Stamp due = std::max(m_turns.freeAt(), m_ownFreeAt);
            if (now < due) {
                schedule(MsUntil(due, now));
                return;
            }
            Pending pending = std::move(m_queue.front());
            m_queue.pop_front();
            if (start(std::move(pending), now))
                return;
            // start() has already told the refused request NotSent, so the loop goes on with the
            // next one.
            continue;  // refused at once: the next turn
        }
        // A user send waits only for m_ownFreeAt, not for LineTurns' free time.
        if (now < m_ownFreeAt) {
            schedule(MsUntil(m_ownFreeAt, now));
            return;
        }
        UserSend send = std::move(m_userSends.front());
        m_userSends.pop_front();
        // writeUser() sets m_lastTurnWasUser, so on the next pass a due queue request takes the
        // following turn.
        writeUser(std::move(send));
    }
}

Exchange::Watch Exchange::watchFor(Pending pending, Stamp writtenAt, std::int64_t queuedAhead) const
{
    const Request& request = pending.request;
    Watch watch;
    // The estimated end of the request on the wire: the write time plus the line time of the bytes
    // queued ahead and the request itself, converted from ms to ns.
    watch.requestEnd =
        writtenAt + static_cast<Stamp>(LineTimeMs(static_cast<std::size_t>(queuedAhead + request.bytes.size()), m_line) * kNsPerMs);
    int timeoutMs = request.timeoutMs;
    if (request.expect.kind == Expectation::Kind::Frame) {
        watch.scanner.SetMode(request.expect.mode);
        watch.scanner.Expect(platform::AsBytes(request.bytes));
        // Zero or a negative timeout means the wait is derived from the longest reply this request
        // can get on the current line.
        if (timeoutMs <= 0)
            timeoutMs = ReplyWaitMs(watch.scanner.LongestReply(), m_line);
    } else if (timeoutMs <= 0) {
        // With Nothing expected the deadline equals requestEnd, so the turn ends once the request
        // is on the line; Pattern gets kReplyMarginMs.
        timeoutMs = request.expect.kind == Expectation::Kind::Nothing ? 0 : kReplyMarginMs;
    }
    watch.deadline = watch.requestEnd + timeoutMs * kNsPerMs;
    watch.pending = std::move(pending);
    return watch;
}

bool Exchange::start(Pending pending, Stamp now)
{
    // Read before the write, so it counts only the bytes queued ahead of this request.
    const std::int64_t ahead = m_queuedAhead ? m_queuedAhead() : 0;
    // LineTurns is told before m_write about the bytes coming, and the notice is withdrawn with
    // ownWriteFailed() when the port refuses them.
    m_turns.ownWriteStarting(pending.request.bytes);
    m_lastTurnWasUser = false;
    const platform::SerialError error = m_write(pending.request.bytes);
    if (error != platform::SerialError::Ok) {
        m_turns.ownWriteFailed();
        Tell(pending, Refused(error, now));
        return false;
    }
    const Request::Written written = pending.request.written;
    // m_inFlight is set before the written callback runs, so a callback already sees this request
    // in flight.
    m_inFlight = watchFor(std::move(pending), now, ahead);
    // Now() is read again after the write, so the time the write took is not counted into the
    // wait.
    schedule(MsUntil(m_inFlight->deadline, Now()));
    if (written && Alive(m_inFlight->pending))
        written(now);
    return true;
}

void Exchange::writeUser(UserSend send)
{
    m_lastTurnWasUser = true;
    // Only hand requests need the bytes queued ahead, for their watch's end estimate.
    const std::int64_t ahead = send.request && m_queuedAhead ? m_queuedAhead() : 0;
    const Stamp now = Now();
    // A refusal of a plain send is the port's, as for a send made at once.
    const platform::SerialError error = m_write(send.bytes);
    // For a plain send the port's result is not returned anywhere from here.
    if (!send.request)
        return;
    if (error != platform::SerialError::Ok) {
        Tell(*send.request, Refused(error, now));
        return;
    }
    const Request::Written written = send.request->request.written;
    m_watches.push_back(watchFor(std::move(*send.request), now, ahead));
    scheduleWatches();
    if (written)
        written(now);
}

void Exchange::onTimer()
{
    if (!m_inFlight) {
        nextTurn();
        return;
    }
    Watch& turn = *m_inFlight;
    const Stamp now = Now();
    // While settling, the timer waits until the line has been quiet long enough, then delivers the
    // answer it stored; the line is free one frame gap later.
    if (turn.phase == Phase::Settling) {
        if (now < turn.settleUntil) {
            schedule(MsUntil(turn.settleUntil, now));
            return;
        }
        deliver(turn.settled, now + FrameGapNs(m_line));
        return;
    }
    if (now < turn.deadline) {
        schedule(MsUntil(turn.deadline, now));
        return;
    }
    // The deadline has passed: the stored frames are judged one last time, and the turn ends with
    // the frame gap added.
    finish(timedOut(turn, now), now + FrameGapNs(m_line));
}

// ---- answers ------------------------------------------------------------------------------------

void Exchange::noteSent(Stamp at, const QByteArray& bytes)
{
    const bool foreign = m_turns.noteSent(at, bytes);  // exchange's own writes are known as such
    // A write that is not the exchange's own may move LineTurns' free time, so a waiting queue is
    // rescheduled to match.
    if (foreign && !m_inFlight && !m_queue.empty())
        schedule(MsUntil(m_turns.freeAt(), Now()));
}

void Exchange::noteReceived(Stamp at, const QByteArray& bytes)
{
    m_turns.noteReceived(at, bytes);
    // Every hand watch sees every chunk. The index only advances when nothing is erased, and a
    // watch is erased before its callback runs.
    for (std::size_t i = 0; i < m_watches.size();) {
        if (std::optional<Answer> answer = judge(m_watches[i], at, bytes)) {
            const Pending pending = std::move(m_watches[i].pending);
            m_watches.erase(m_watches.begin() + std::ptrdiff_t(i));
            Tell(pending, *answer);
            continue;
        }
        ++i;
    }
    if (!m_inFlight) {
        // The reply to a request of the user's may free the line earlier than its wait.
        if (!m_queue.empty() || !m_userSends.empty())
            schedule(MsUntil(m_turns.freeAt(), Now()));
        return;
    }
    Watch& turn = *m_inFlight;
    if (turn.phase == Phase::Settling) {
        // Every chunk while settling, part of a frame or not, says the line is not quiet yet.
        turn.settleUntil = at + turn.pending.request.settleNs;
        if (turn.pending.request.expect.kind == Expectation::Kind::Frame) {
            for (const protocol::Reply& reply : turn.scanner.Feed(platform::AsBytes(bytes))) {
                // Only frames with a right check join following; damaged ones are dropped.
                if (reply.checkOk())
                    turn.settled.following.push_back(reply);
            }
        }
        return;
    }
    if (std::optional<Answer> answer = judge(turn, at, bytes))
        finish(*answer, at + FrameGapNs(m_line));
}

std::optional<Answer> Exchange::judge(Watch& watch, Stamp at, const QByteArray& chunk) const
{
    switch (watch.pending.request.expect.kind) {
    case Expectation::Kind::Nothing:
        return std::nullopt;
    case Expectation::Kind::Frame:
        return judgeFrames(watch, at, watch.scanner.Feed(platform::AsBytes(chunk)));
    case Expectation::Kind::Pattern: {
        // Raw bytes build up and the whole text is decoded again on every chunk, so a GBK
        // character split across two chunks decodes once both halves have come.
        watch.text += chunk;
        QStringDecoder decoder("GBK");
        const QString text = decoder.decode(watch.text);
        const QRegularExpressionMatch match = watch.pending.request.expect.pattern.match(text);
        if (!match.hasMatch())
            return std::nullopt;
        Answer answer;
        answer.outcome = Answer::Outcome::Reply;
        answer.text = match.captured(0);
        answer.words = answer.text;
        answer.at = at;
        // Clamped at 0 when the chunk arrives before the estimated end of the request.
        answer.latencyMs = std::max<Stamp>(0, at - watch.requestEnd) / double(kNsPerMs);
        return answer;
    }
    }
    return std::nullopt;
}

std::optional<Answer> Exchange::judgeFrames(Watch& watch, Stamp at, const std::vector<protocol::Reply>& replies) const
{
    for (const protocol::Reply& reply : replies) {
        if (!reply.checkOk()) {
            // Only the last damaged frame is kept; timedOut() uses it to say why no reply came.
            watch.damagedFrame = reply;
            continue;
        }
        Answer answer;
        answer.frame = reply;
        answer.at = at;
        answer.latencyMs = std::max<Stamp>(0, at - watch.requestEnd) / double(kNsPerMs);
        // The latency is rounded to whole ms for the words.
        answer.words = DescribeReply(reply, static_cast<qint64>(answer.latencyMs + 0.5));
        if (const auto* modbus = std::get_if<protocol::ModbusReply>(&reply.frame)) {
            if (modbus->mismatch != protocol::ModbusReply::Mismatch::None || !modbus->matchesRequest)
                answer.outcome = Answer::Outcome::WrongReply;
            else if (modbus->kind == protocol::ModbusReply::Kind::Exception)
                answer.outcome = Answer::Outcome::Exception;
            else
                answer.outcome = Answer::Outcome::Reply;
        } else {
            const auto& ts = std::get<protocol::TsReply>(reply.frame);
            const protocol::TsFrameRead request = protocol::ReadTsFrame(platform::AsBytes(watch.pending.request.bytes));
            const std::optional<std::uint8_t> asked =
                request.status == protocol::TsFrameRead::Status::Frame ? TsAddressOf(request.payload) : std::nullopt;
            const std::optional<std::uint8_t> answering = TsAddressOf(ts.payload);
            // A frame is skipped only when both addresses are known and they differ; an
            // unaddressed request or reply is accepted.
            if (asked && answering && *asked != *answering)
                continue;  // another device's frame (a late answer to an earlier request)
            answer.outcome = Answer::Outcome::Reply;
        }
        return answer;
    }
    return std::nullopt;
}

Answer Exchange::timedOut(Watch& watch, Stamp now) const
{
    if (watch.pending.request.expect.kind == Expectation::Kind::Frame) {
        // The wait ran out: decide what is held as if nothing more were coming.
        if (std::optional<Answer> answer = judgeFrames(watch, now, watch.scanner.Flush()))
            return *answer;
    }
    Answer answer;
    answer.outcome = Answer::Outcome::NoReply;
    answer.at = now;
    if (watch.pending.request.expect.kind == Expectation::Kind::Nothing)
        return answer;
    answer.frame = watch.damagedFrame;
    // The full wait from the request's end, in ms, for the words of a NoReply.
    const qint64 waitedMs = (watch.deadline - watch.requestEnd) / kNsPerMs;
    answer.words = watch.damagedFrame ? DescribeReply(*watch.damagedFrame, std::nullopt) : DescribeNoReply(waitedMs);
    return answer;
}

void Exchange::onWatchTimer()
{
    const Stamp now = Now();
    for (std::size_t i = 0; i < m_watches.size();) {
        // Every watch whose deadline has passed is answered in one pass; the timer is then rearmed
        // for the earliest deadline left.
        if (m_watches[i].deadline <= now) {
            const Answer answer = timedOut(m_watches[i], now);
            const Pending pending = std::move(m_watches[i].pending);
            m_watches.erase(m_watches.begin() + std::ptrdiff_t(i));
            Tell(pending, answer);
            continue;
        }
        ++i;
    }
    scheduleWatches();
}

void Exchange::scheduleWatches()
{
    if (m_watches.empty()) {
        m_watchTimer.stop();
        return;
    }
    Stamp earliest = m_watches.front().deadline;
    for (const Watch& watch : m_watches)
        earliest = std::min(earliest, watch.deadline);
    m_watchTimer.start(MsUntil(earliest, Now()));
}

void Exchange::finish(Answer answer, Stamp lineFreeFrom)
{
    Watch& turn = *m_inFlight;
    // Settling only holds answers that came; NoReply, and any request with no settleNs, is
    // delivered at once.
    if (turn.pending.request.settleNs > 0 && answer.outcome != Answer::Outcome::NoReply) {
        turn.phase = Phase::Settling;
        turn.settled = std::move(answer);
        turn.settleUntil = turn.settled.at + turn.pending.request.settleNs;
        schedule(MsUntil(turn.settleUntil, Now()));
        return;
    }
    deliver(answer, lineFreeFrom);
}

void Exchange::deliver(const Answer& answer, Stamp lineFreeFrom)
{
    // Copied, because the callback may call portClosed(), which resets m_inFlight.
    const Pending pending = m_inFlight->pending;
    Tell(pending, answer);
    // `done` may have closed the port, which ends the turn; otherwise it ends here.
    if (m_inFlight && m_inFlight->pending.id == pending.id)
        endTurn(lineFreeFrom);
}

void Exchange::endTurn(Stamp lineFreeFrom)
{
    m_inFlight.reset();
    // The maximum keeps m_ownFreeAt from moving back in time.
    m_ownFreeAt = std::max(m_ownFreeAt, lineFreeFrom);
    // From the event loop, so an answer handled inside a slot never writes from inside it.
    schedule(MsUntil(m_ownFreeAt, Now()));
}

void Exchange::portClosed()
{
    m_timer.stop();
    m_watchTimer.stop();
    m_turns.reset();
    // The close resets the line's state first: no own turn or silence is left to wait for.
    m_ownFreeAt = 0;
    m_lastTurnWasUser = false;
    // Everything waiting is gathered first, in the order in flight, hand watches, user sends and
    // queue, and is only told once all state is cleared, so a callback that asks again finds an
    // empty exchange.
    std::vector<Pending> waiting;
    if (m_inFlight)
        waiting.push_back(std::move(m_inFlight->pending));
    m_inFlight.reset();
    for (Watch& watch : m_watches)
        waiting.push_back(std::move(watch.pending));
    m_watches.clear();
    for (UserSend& send : m_userSends) {
        if (send.request)
            waiting.push_back(std::move(*send.request));
    }
    m_userSends.clear();
    for (Pending& p : m_queue)
        waiting.push_back(std::move(p));
    m_queue.clear();
    const Stamp now = Now();
    for (const Pending& p : waiting)
        Tell(p, Refused(platform::SerialError::NotOpen, now));
}

}  // namespace traffic

#include "moc_Exchange.cpp"
