/*
 * Judges the replies to requests sent on the port and times them. requestSent asks the scanner
 * what a request expects and arms a single-shot timer for the request's time on the line plus the
 * reply wait. received feeds each chunk to the scanner and records where the chunk ends and when
 * it came, so a decoded reply is timed by the chunk that carried its last byte. Every verdict goes
 * out through say(), and setMode and reset drop all held chunks and pending requests.
 */
#include "traffic/ReplyMonitor.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "platform/serial/AsBytes.h"
#include "platform/serial/SerialError.h"
#include "protocol/Line.h"
#include "traffic/LineTiming.h"
#include "traffic/ReplyWords.h"

namespace {

using platform::AsBytes;

constexpr qint64 kNsPerMs = 1'000'000;

}  // namespace

ReplyMonitor::ReplyMonitor(QObject* parent) : QObject(parent)
{
    m_clock.start();
    m_noReplyTimer.setSingleShot(true);
    connect(&m_noReplyTimer, &QTimer::timeout, this, &ReplyMonitor::onNoReply);
}

void ReplyMonitor::setMode(protocol::InterfaceMode mode)
{
    m_scanner.SetMode(mode);
    m_chunks.clear();
    m_sent.clear();
    m_noReplyTimer.stop();
    m_timing = false;
}

void ReplyMonitor::reset()
{
    m_scanner.Reset();
    m_chunks.clear();
    m_sent.clear();
    m_noReplyTimer.stop();
    m_timing = false;
}

double ReplyMonitor::CharacterTimeMs(const platform::LineSettings& line)
{
    return traffic::CharacterTimeMs(line);
}

int ReplyMonitor::ReplyTimeoutMs(std::size_t longestReply, const platform::LineSettings& line)
{
    return traffic::ReplyWaitMs(longestReply, line, kReplyMarginMs);
}

void ReplyMonitor::requestSent(QByteArrayView request, const platform::LineSettings& line, qint64 bytesQueuedAhead)
{
    const protocol::Expectation expectation = m_scanner.Expect(AsBytes(request));
    if (expectation == protocol::Expectation::Broadcast) {
        m_noReplyTimer.stop();
        m_timing = false;
        m_sent.clear();
        say(DescribeBroadcast());
        return;
    }
    if (expectation == protocol::Expectation::None) {
        return;
    }
    const qint64 now = nowNs();
    // The request leaves the line only after what was queued ahead of it: with 10 bytes queued, an
    // 8-byte request and 1 ms per character, the reply clock starts 18 ms from now.
    const double lineMs = (bytesQueuedAhead + request.size()) * CharacterTimeMs(line);
    const int timeoutMs = ReplyTimeoutMs(m_scanner.LongestReply(), line);
    const qint64 endNs = now + static_cast<qint64>(lineMs * kNsPerMs);
    if (m_scanner.Mode() == protocol::InterfaceMode::ModbusRtu) {
        // Only Modbus RTU keeps one record per request, keyed by the scanner's request number, so
        // that a reply naming its request is timed from that request. A new round starts when no
        // wait is running, and past kMaxOutstanding the oldest record is dropped.
        if (!m_noReplyTimer.isActive())
            m_sent.clear();
        m_sent.push_back({m_scanner.RequestsExpected(), endNs, endNs + timeoutMs * kNsPerMs});
        if (m_sent.size() > protocol::ReplyScanner::kMaxOutstanding)
            m_sent.pop_front();
    }
    // While a wait runs, a further request neither extends nor restarts it: the earliest request
    // governs the timer.
    if (m_noReplyTimer.isActive()) {
        return;
    }
    m_timeoutMs = timeoutMs;
    m_requestEndNs = endNs;
    m_deadlineNs = m_requestEndNs + m_timeoutMs * kNsPerMs;
    m_timing = true;
    m_damagedReplyCame = false;
    m_noReplyTimer.start(static_cast<int>(std::ceil((m_deadlineNs - now) / double(kNsPerMs))));
}

std::optional<qint64> ReplyMonitor::elapsedMs(qint64 now) const
{
    if (!m_timing || now > m_deadlineNs) {
        return std::nullopt;
    }
    // Rounded to the nearest millisecond and never negative: 12.6 ms after the request's end gives
    // 13, and a reply that arrives while the request is still on the line gives 0.
    return std::max<qint64>(0, (now - m_requestEndNs + kNsPerMs / 2) / kNsPerMs);
}

std::optional<qint64> ReplyMonitor::elapsedMs(const protocol::Reply& reply) const
{
    const qint64 at = receivedAtNs(reply);
    if (reply.answers != 0 && m_timing) {
        for (const Sent& sent : m_sent) {
            if (sent.number != reply.answers)
                continue;
            if (at > sent.deadlineNs)
                return std::nullopt;
            return std::max<qint64>(0, (at - sent.endNs + kNsPerMs / 2) / kNsPerMs);
        }
    }
    return elapsedMs(at);
}

void ReplyMonitor::received(QByteArrayView chunk)
{
    if (chunk.isEmpty()) {
        return;
    }
    const std::vector<protocol::Reply> replies = m_scanner.Feed(AsBytes(chunk));
    // FedBytes is the running count of bytes fed so far, so each record marks where its chunk ends
    // in the received stream.
    m_chunks.push_back({m_scanner.FedBytes(), nowNs()});
    report(replies);
    // A chunk that ends where nothing is held any more can hold the last byte of no reply to come.
    while (!m_chunks.empty() && m_chunks.front().end <= m_scanner.HeldFrom()) {
        m_chunks.pop_front();
    }
}

qint64 ReplyMonitor::receivedAtNs(const protocol::Reply& reply) const
{
    for (const Chunk& chunk : m_chunks) {
        // The first chunk that reaches the reply's end carried its last byte; a reply with no
        // recorded chunk is timed at the present moment.
        if (chunk.end >= reply.end) {
            return chunk.atNs;
        }
    }
    return nowNs();
}

void ReplyMonitor::report(const std::vector<protocol::Reply>& replies)
{
    if (replies.empty()) {
        return;
    }
    // A single reply with a good check ends the wait. Damaged replies leave the timer running but
    // mark the wait, so its expiry reports no missing reply. Only the last reply of the batch is
    // described.
    if (std::any_of(replies.begin(), replies.end(), [](const protocol::Reply& r) { return r.checkOk(); })) {
        m_noReplyTimer.stop();
    } else if (m_noReplyTimer.isActive()) {
        m_damagedReplyCame = true;
    }
    const protocol::Reply& last = replies.back();
    say(DescribeReply(last, elapsedMs(last)));
}

void ReplyMonitor::onNoReply()
{
    // The line has been quiet for the whole wait: what is held is all there will be. Each frame
    // decided now is timed by the chunk that brought its last byte.
    const std::vector<protocol::Reply> replies = m_scanner.Flush();
    if (!replies.empty()) {
        const protocol::Reply& last = replies.back();
        say(DescribeReply(last, elapsedMs(last)));
    } else if (!m_damagedReplyCame) {
        say(DescribeNoReply(m_timeoutMs), true);
    }
    m_chunks.clear();
    m_sent.clear();
    m_timing = false;
}

void ReplyMonitor::say(const QString& words, bool noReply)
{
    m_lastWords = words;
    m_saidNoReply = noReply;
    emit verdict(words);
}

#include "moc_ReplyMonitor.cpp"
