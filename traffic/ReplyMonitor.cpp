#include "traffic/ReplyMonitor.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "traffic/ReplyWords.h"
#include "platform/serial/SerialKit.h"

namespace {

std::span<const std::uint8_t> Bytes(QByteArrayView view)
{
    return {reinterpret_cast<const std::uint8_t*>(view.data()), static_cast<std::size_t>(view.size())};
}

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
    m_noReplyTimer.stop();
    m_timing = false;
}

void ReplyMonitor::reset()
{
    m_scanner.Reset();
    m_noReplyTimer.stop();
    m_timing = false;
}

double ReplyMonitor::CharacterTimeMs(const platform::LineSettings& line)
{
    const int parityBits = line.parityCode == platform::kParityNone ? 0 : 1;
    const int stopBits = line.stopBitCode == platform::kStopBitsTwo ? 2 : 1;
    const int bits = 1 + line.dataBits + parityBits + stopBits;
    return 1000.0 * bits / std::max(line.baudRate, 1);
}

int ReplyMonitor::ReplyTimeoutMs(std::size_t longestReply, const platform::LineSettings& line)
{
    return static_cast<int>(std::ceil(longestReply * CharacterTimeMs(line))) + kReplyMarginMs;
}

void ReplyMonitor::requestSent(QByteArrayView request, const platform::LineSettings& line, qint64 bytesQueuedAhead)
{
    const protocol::Expectation expectation = m_scanner.Expect(Bytes(request));
    if (expectation == protocol::Expectation::Broadcast) {
        m_noReplyTimer.stop();
        m_timing = false;
        say(DescribeBroadcast());
        return;
    }
    if (expectation == protocol::Expectation::None || m_noReplyTimer.isActive()) {
        return;
    }
    const qint64 now = nowNs();
    const double lineMs = (bytesQueuedAhead + request.size()) * CharacterTimeMs(line);
    m_timeoutMs = ReplyTimeoutMs(m_scanner.LongestReply(), line);
    m_requestEndNs = now + static_cast<qint64>(lineMs * kNsPerMs);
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
    return std::max<qint64>(0, (now - m_requestEndNs + kNsPerMs / 2) / kNsPerMs);
}

void ReplyMonitor::received(QByteArrayView chunk)
{
    const std::vector<protocol::Reply> replies = m_scanner.Feed(Bytes(chunk));
    if (replies.empty()) {
        return;
    }
    m_lastChunkNs = nowNs();
    if (std::any_of(replies.begin(), replies.end(), [](const protocol::Reply& r) { return r.checkOk(); })) {
        m_noReplyTimer.stop();
    } else if (m_noReplyTimer.isActive()) {
        m_damagedReplyCame = true;
    }
    say(DescribeReply(replies.back(), elapsedMs(m_lastChunkNs)));
}

void ReplyMonitor::onNoReply()
{
    // The line has been quiet for the whole wait: what is held is all there will be. Its last
    // byte came with the last chunk.
    const std::vector<protocol::Reply> replies = m_scanner.Flush();
    if (!replies.empty()) {
        say(DescribeReply(replies.back(), elapsedMs(m_lastChunkNs)));
    } else if (!m_damagedReplyCame) {
        say(DescribeNoReply(m_timeoutMs), true);
    }
    m_timing = false;
}

void ReplyMonitor::say(const QString& words, bool noReply)
{
    m_lastWords = words;
    m_saidNoReply = noReply;
    emit verdict(words);
}
