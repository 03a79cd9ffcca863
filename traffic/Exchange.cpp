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
    if (payload.size() >= 4 && payload[3] == protocol::kTsBusMarker)
        return payload[2];
    return std::nullopt;
}

}  // namespace

Exchange::Exchange(Writer write, QueuedAhead queuedAhead, QObject* parent)
    : QObject(parent), m_write(std::move(write)), m_queuedAhead(std::move(queuedAhead))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Exchange::onTimer);
}

std::size_t Exchange::LongestReply(protocol::InterfaceMode mode, const QByteArray& request)
{
    protocol::ReplyScanner scanner(mode);
    scanner.Expect(platform::AsBytes(request));
    return scanner.LongestReply();
}

void Exchange::setLine(const platform::LineSettings& line)
{
    m_line = line;
    m_turns.setLine(line);
}

quint64 Exchange::ask(const QObject* owner, Request request, Done done)
{
    Pending pending;
    pending.id = m_nextId++;
    pending.owner = owner;
    pending.hasOwner = owner != nullptr;
    pending.request = std::move(request);
    pending.done = std::move(done);
    const quint64 id = pending.id;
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
    if (m_inFlight || !m_userSends.empty() || now < m_ownFreeAt)
        return true;
    // A request due by its sender's schedule has its turn once the user had one since the last.
    return m_lastTurnWasUser && !m_queue.empty() && m_queue.front().request.notBefore <= now;
}

void Exchange::cancel(quint64 id)
{
    std::erase_if(m_queue, [id](const Pending& p) { return p.id == id; });
    if (m_inFlight && m_inFlight->pending.id == id)
        m_inFlight->pending.done = {};
}

void Exchange::cancelAll(const QObject* owner)
{
    std::erase_if(m_queue, [owner](const Pending& p) { return p.hasOwner && p.owner == owner; });
    if (m_inFlight && m_inFlight->pending.hasOwner && m_inFlight->pending.owner == owner)
        m_inFlight->pending.done = {};
}

platform::SerialError Exchange::sendUser(const QByteArray& bytes)
{
    const Stamp now = Now();
    if (!UserMustWait(now)) {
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
    m_userSends.push_back({bytes});
    if (!m_inFlight && !m_timer.isActive())
        schedule(MsUntil(m_ownFreeAt, now));
    return platform::SerialError::Ok;
}

void Exchange::schedule(int ms)
{
    m_timer.start(std::max(ms, 0));
}

void Exchange::onTimer()
{
    if (!m_inFlight) {
        nextTurn();
        return;
    }
    InFlight& turn = *m_inFlight;
    const Stamp now = Now();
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
    if (turn.pending.request.expect.kind == Expectation::Kind::Nothing) {
        Answer answer;
        answer.outcome = Answer::Outcome::NoReply;
        answer.at = now;
        finish(answer, now + FrameGapNs(m_line));
        return;
    }
    // The wait ran out: decide what is held as if nothing more were coming.
    if (turn.pending.request.expect.kind == Expectation::Kind::Frame) {
        judge(now, turn.scanner.Flush());
        if (!m_inFlight || m_inFlight->phase != Phase::Waiting)
            return;
    }
    Answer answer;
    answer.outcome = Answer::Outcome::NoReply;
    answer.at = now;
    answer.frame = turn.damagedFrame;
    const qint64 waitedMs = (turn.deadline - turn.requestEnd) / kNsPerMs;
    answer.words = turn.damagedFrame ? DescribeReply(*turn.damagedFrame, std::nullopt) : DescribeNoReply(waitedMs);
    finish(answer, now + FrameGapNs(m_line));
}

void Exchange::nextTurn()
{
    for (;;) {
        while (!m_queue.empty() && !Alive(m_queue.front()))
            m_queue.pop_front();
        const Stamp now = Now();
        const bool ownWants = !m_queue.empty() && m_queue.front().request.notBefore <= now;
        if (!ownWants && m_userSends.empty()) {
            if (!m_queue.empty())
                schedule(MsUntil(m_queue.front().request.notBefore, now));
            return;
        }
        // Under contention the user's sends and the requests take turns.
        const bool ownFirst = ownWants && (m_userSends.empty() || m_lastTurnWasUser);
        if (ownFirst) {
            const Stamp due = std::max(m_turns.freeAt(), m_ownFreeAt);
            if (now < due) {
                schedule(MsUntil(due, now));
                return;
            }
            Pending pending = std::move(m_queue.front());
            m_queue.pop_front();
            start(std::move(pending), now);
            if (m_inFlight)
                return;
            continue;  // refused at once: the next turn
        }
        if (now < m_ownFreeAt) {
            schedule(MsUntil(m_ownFreeAt, now));
            return;
        }
        UserSend send = std::move(m_userSends.front());
        m_userSends.pop_front();
        m_lastTurnWasUser = true;
        m_write(send.bytes);  // a refusal here is the port's, as for a send made at once
    }
}

void Exchange::start(Pending pending, Stamp now)
{
    const Request& request = pending.request;
    const std::int64_t ahead = m_queuedAhead ? m_queuedAhead() : 0;
    m_turns.ownWriteStarting(request.bytes);
    m_lastTurnWasUser = false;
    m_writingOwn = true;
    const platform::SerialError error = m_write(request.bytes);
    m_writingOwn = false;
    if (error != platform::SerialError::Ok) {
        m_turns.ownWriteFailed();
        Answer answer;
        answer.outcome = Answer::Outcome::NotSent;
        answer.error = error;
        answer.at = now;
        if (pending.done && Alive(pending))
            pending.done(answer);
        return;
    }
    const Request::Written written = request.written;
    InFlight turn;
    turn.requestEnd = now + static_cast<Stamp>(LineTimeMs(static_cast<std::size_t>(ahead + request.bytes.size()), m_line) * kNsPerMs);
    int timeoutMs = request.timeoutMs;
    if (request.expect.kind == Expectation::Kind::Frame) {
        turn.scanner.SetMode(request.expect.mode);
        turn.scanner.Expect(platform::AsBytes(request.bytes));
        if (timeoutMs <= 0)
            timeoutMs = ReplyWaitMs(turn.scanner.LongestReply(), m_line);
    } else if (timeoutMs <= 0) {
        timeoutMs = request.expect.kind == Expectation::Kind::Nothing ? 0 : kReplyMarginMs;
    }
    turn.deadline = turn.requestEnd + timeoutMs * kNsPerMs;
    turn.pending = std::move(pending);
    m_inFlight = std::move(turn);
    schedule(MsUntil(m_inFlight->deadline, Now()));
    if (written && Alive(m_inFlight->pending))
        written(now);
}

void Exchange::noteSent(Stamp at, const QByteArray& bytes)
{
    if (m_writingOwn) {
        m_turns.noteSent(at, bytes);  // known as its own
        return;
    }
    m_turns.noteSent(at, bytes);
    if (!m_inFlight && !m_queue.empty())
        schedule(MsUntil(m_turns.freeAt(), Now()));
}

void Exchange::noteReceived(Stamp at, const QByteArray& bytes)
{
    m_turns.noteReceived(at, bytes);
    if (!m_inFlight) {
        // The reply to a request of the user's may free the line earlier than its wait.
        if (!m_queue.empty() || !m_userSends.empty())
            schedule(MsUntil(m_turns.freeAt(), Now()));
        return;
    }
    InFlight& turn = *m_inFlight;
    if (turn.phase == Phase::Settling) {
        // Every chunk while settling, part of a frame or not, says the line is not quiet yet.
        turn.settleUntil = at + turn.pending.request.settleNs;
        if (turn.pending.request.expect.kind == Expectation::Kind::Frame) {
            for (const protocol::Reply& reply : turn.scanner.Feed(platform::AsBytes(bytes))) {
                if (reply.checkOk())
                    turn.settled.following.push_back(reply);
            }
        }
        return;
    }
    switch (turn.pending.request.expect.kind) {
    case Expectation::Kind::Nothing:
        return;
    case Expectation::Kind::Frame:
        judge(at, turn.scanner.Feed(platform::AsBytes(bytes)));
        return;
    case Expectation::Kind::Pattern: {
        turn.text += bytes;
        QStringDecoder decoder("GBK");
        const QString text = decoder.decode(turn.text);
        const QRegularExpressionMatch match = turn.pending.request.expect.pattern.match(text);
        if (!match.hasMatch())
            return;
        Answer answer;
        answer.outcome = Answer::Outcome::Reply;
        answer.text = match.captured(0);
        answer.words = answer.text;
        answer.at = at;
        answer.latencyMs = std::max<Stamp>(0, at - turn.requestEnd) / double(kNsPerMs);
        finish(answer, at + FrameGapNs(m_line));
        return;
    }
    }
}

void Exchange::judge(Stamp at, const std::vector<protocol::Reply>& replies)
{
    for (const protocol::Reply& reply : replies) {
        if (!m_inFlight || m_inFlight->phase != Phase::Waiting)
            return;
        InFlight& turn = *m_inFlight;
        if (!reply.checkOk()) {
            turn.damagedFrame = reply;
            continue;
        }
        Answer answer;
        answer.frame = reply;
        answer.at = at;
        answer.latencyMs = std::max<Stamp>(0, at - turn.requestEnd) / double(kNsPerMs);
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
            const protocol::TsFrameRead request = protocol::ReadTsFrame(platform::AsBytes(turn.pending.request.bytes));
            const std::optional<std::uint8_t> asked =
                request.status == protocol::TsFrameRead::Status::Frame ? TsAddressOf(request.payload) : std::nullopt;
            const std::optional<std::uint8_t> answering = TsAddressOf(ts.payload);
            if (asked && answering && *asked != *answering)
                continue;  // another device's frame (a late answer to an earlier request)
            answer.outcome = Answer::Outcome::Reply;
        }
        finish(answer, at + FrameGapNs(m_line));
    }
}

void Exchange::finish(Answer answer, Stamp lineFreeFrom)
{
    InFlight& turn = *m_inFlight;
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
    InFlight& turn = *m_inFlight;
    const Done done = turn.pending.done;
    const bool alive = Alive(turn.pending);
    const quint64 id = turn.pending.id;
    if (done && alive)
        done(answer);
    // `done` may have closed the port, which ends the turn; otherwise it ends here.
    if (m_inFlight && m_inFlight->pending.id == id)
        endTurn(lineFreeFrom);
}

void Exchange::endTurn(Stamp lineFreeFrom)
{
    m_inFlight.reset();
    m_ownFreeAt = std::max(m_ownFreeAt, lineFreeFrom);
    // From the event loop, so an answer handled inside a slot never writes from inside it.
    schedule(MsUntil(m_ownFreeAt, Now()));
}

void Exchange::portClosed()
{
    m_timer.stop();
    m_userSends.clear();
    m_turns.reset();
    m_ownFreeAt = 0;
    std::deque<Pending> waiting;
    if (m_inFlight) {
        waiting.push_back(std::move(m_inFlight->pending));
        m_inFlight.reset();
    }
    for (Pending& p : m_queue)
        waiting.push_back(std::move(p));
    m_queue.clear();
    for (Pending& p : waiting) {
        if (!p.done || !Alive(p))
            continue;
        Answer answer;
        answer.outcome = Answer::Outcome::NotSent;
        answer.error = platform::SerialError::NotOpen;
        answer.at = Now();
        p.done(answer);
    }
}

}  // namespace traffic

#include "moc_Exchange.cpp"
