/*
 * Decides when the owner may send, from every write and read reported on the port. A write is told
 * apart as the owner's own only by matching the bytes announced just before it. A foreign write
 * pushes m_freeAt past its line time, plus the reply wait when the scanner says it awaits a reply.
 * Received chunks are then scanned until a reply with a good check starts a quiet period that
 * later chunks extend.
 */
#include "traffic/LineTurns.h"

#include <algorithm>
#include <span>

#include "platform/serial/AsBytes.h"

namespace traffic {

void LineTurns::setMode(protocol::InterfaceMode mode)
{
    if (mode != m_foreign.Mode()) {
        m_foreign.SetMode(mode);
        // The scanner forgets what it held when its mode changes, so a reply still awaited could
        // no longer be recognised.
        m_awaitingForeignReply = false;
    }
}

void LineTurns::ownWriteStarting(const QByteArray& bytes)
{
    m_ownBytes = bytes;
    m_ownPending = true;
}

bool LineTurns::noteSent(Stamp at, const QByteArray& bytes)
{
    // Only the one write right after ownWriteStarting is matched; clearing the flag makes a later
    // write with the same bytes count as foreign.
    if (m_ownPending && bytes == m_ownBytes) {
        m_ownPending = false;
        return false;
    }
    const Stamp lineEnd = at + static_cast<Stamp>(LineTimeMs(static_cast<std::size_t>(bytes.size()), m_line) * kNsPerMs);
    m_foreign.Reset();
    m_settling = false;
    if (m_foreign.Expect(platform::AsBytes(bytes)) == protocol::Expectation::Reply) {
        m_awaitingForeignReply = true;
        // The max keeps a later free time set by an earlier foreign write from being pulled back.
        m_freeAt = std::max(m_freeAt, lineEnd + ReplyWaitMs(m_foreign.LongestReply(), m_line) * kNsPerMs);
    } else {
        m_freeAt = std::max(m_freeAt, lineEnd + FrameGapNs(m_line));
    }
    return true;
}

void LineTurns::noteReceived(Stamp at, const QByteArray& bytes)
{
    if (m_settling) {
        // The reply came: the line is free once it has been quiet for a while; a further chunk
        // (the second frame of a reply) moves that on.
        if (at < m_freeAt) {
            m_freeAt = at + kQuietNs;
            return;
        }
        m_settling = false;
    }
    if (!m_awaitingForeignReply) {
        return;
    }
    // Past m_freeAt the reply wait has run out: the line is already free, so the bytes are not
    // scanned.
    if (at >= m_freeAt) {
        m_awaitingForeignReply = false;
        return;
    }
    for (const protocol::Reply& reply : m_foreign.Feed(platform::AsBytes(bytes))) {
        // A reply whose check fails does not end the wait; the line stays taken until a good one
        // or the timeout.
        if (reply.checkOk()) {
            m_awaitingForeignReply = false;
            m_settling = true;
            m_freeAt = at + kQuietNs;
            return;
        }
    }
}

void LineTurns::reset()
{
    m_ownPending = false;
    m_awaitingForeignReply = false;
    m_settling = false;
    m_foreign.Reset();
    // Zero puts freeAt() in the past, so the line counts as free at once.
    m_freeAt = 0;
}

}  // namespace traffic
