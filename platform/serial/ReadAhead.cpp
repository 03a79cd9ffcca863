/*
 * Reads a port on a thread of its own while bytes flood in, and hands them to the owner in bounded
 * turns. The thread appends to m_filling under the mutex. take() swaps that buffer into m_draining
 * once it is used up, and gives out at most kTurnBytes between turnBegins() and turnDone(). The
 * ready callback runs with the mutex held, from either thread, at most once until turnBegins() or
 * discard(). A calm span, a read or poll error, or a hang-up ends the thread with the ended
 * callback; stop() ends it without that callback.
 */
#include "platform/serial/ReadAhead.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace platform::serial {

namespace {

// A tty hands out about 4 KiB a read; more room costs nothing.
constexpr std::size_t kReadBytes = 64 * 1024;
constexpr int kTellAfterMs = 1;

}  // namespace

FloodSpans::Verdict FloodSpans::add(std::int64_t bytes, Clock::time_point now)
{
    Verdict verdict = Verdict::Open;
    if (now - m_start >= std::chrono::milliseconds(kSpanMs)) {
        // The verdict comes only on the first add after a span ends, and adds within a span answer
        // Open. A span is a flood only when it brought at least m_floodBytes and at least half of
        // them came in full reads. For example, 10 KiB with 4 KiB from full reads is calm.
        verdict = m_bytes >= m_floodBytes && m_fullBytes * 2 >= m_bytes ? Verdict::Flood : Verdict::Calm;
        restart(now);
    }
    // The bytes of the add that closes a span count toward the new span.
    m_bytes += bytes;
    if (bytes >= kFullReadBytes)
        m_fullBytes += bytes;
    return verdict;
}

ReadAhead::ReadAhead(std::function<void()> ready, std::function<void()> ended)
    : m_onReady(std::move(ready)), m_onEnded(std::move(ended))
{
}

ReadAhead::~ReadAhead()
{
    stop();
    // The wake pipe outlives each start() and stop() and is closed only here.
    for (int end : m_wake) {
        if (end >= 0)
            ::close(end);
    }
}

bool ReadAhead::start(int fd)
{
    if (running())
        return false;
    // The pipe is made on the first start() and reused by later ones.
    if (m_wake[0] < 0) {
        if (::pipe(m_wake) != 0) {
            m_wake[0] = m_wake[1] = -1;
            return false;
        }
        // Non-blocking so that stop()'s write and drain never block; close-on-exec so that child
        // processes do not inherit it.
        for (int end : m_wake) {
            ::fcntl(end, F_SETFL, ::fcntl(end, F_GETFL) | O_NONBLOCK);
            ::fcntl(end, F_SETFD, FD_CLOEXEC);
        }
    }
    {
        std::lock_guard lock(m_mutex);
        // Cleared so that a stop or an end from an earlier run does not carry over.
        m_stopping = false;
        m_ended = false;
    }
    try {
        m_thread = std::thread([this, fd] { run(fd); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ReadAhead::stop()
{
    if (!running())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // The notify releases a thread waiting for room, and the pipe byte wakes one in poll().
    m_roomMade.notify_all();
    const char wake = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &wake, 1);
    m_thread.join();
    char drain[16];
    // The wake byte is drained so that the next run's poll() does not return at once.
    while (::read(m_wake[0], drain, sizeof drain) > 0) {
    }
    std::lock_guard lock(m_mutex);
    // A stop is not reported as an end, so ended() is false afterwards.
    m_stopping = false;
    m_ended = false;
}

bool ReadAhead::ended() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

std::int64_t ReadAhead::take(char* out, std::int64_t maxSize)
{
    std::lock_guard lock(m_mutex);
    // Past kTurnBytes a turn gets nothing more; bytes still held are announced again for the next
    // turn.
    if (m_turnTaken >= kTurnBytes) {
        if (holdsBytesLocked())
            postReadyLocked();  // the rest in the next turn
        return 0;
    }
    maxSize = std::min(maxSize, kTurnBytes - m_turnTaken);
    if (maxSize <= 0)
        return 0;
    // With m_draining used up, the filled buffer is swapped in without copying, and a reader
    // waiting for room is woken.
    if (m_drainedUpTo == m_draining.size()) {
        if (m_filling.empty())
            return 0;
        m_draining.swap(m_filling);
        m_filling.clear();
        m_drainedUpTo = 0;
        m_roomMade.notify_all();
    }
    // For example, maxSize 4096 with 1000 bytes left in m_draining copies 1000 bytes; m_filling is
    // taken on the next call.
    const std::size_t n = std::min<std::size_t>(std::size_t(maxSize), m_draining.size() - m_drainedUpTo);
    std::memcpy(out, m_draining.data() + m_drainedUpTo, n);
    m_drainedUpTo += n;
    m_turnTaken += std::int64_t(n);
    return std::int64_t(n);
}

bool ReadAhead::holdsBytes() const
{
    std::lock_guard lock(m_mutex);
    return holdsBytesLocked();
}

bool ReadAhead::holdsBytesLocked() const
{
    return m_drainedUpTo < m_draining.size() || !m_filling.empty();
}

void ReadAhead::discard()
{
    std::lock_guard lock(m_mutex);
    m_filling.clear();
    m_draining.clear();
    m_drainedUpTo = 0;
    m_turnTaken = 0;
    m_readyPending = false;
    m_roomMade.notify_all();
}

void ReadAhead::turnBegins()
{
    std::lock_guard lock(m_mutex);
    m_turnTaken = 0;
    m_readyPending = false;
}

void ReadAhead::turnDone()
{
    std::lock_guard lock(m_mutex);
    // A turn that took bytes and left some posts ready again; a turn that took nothing posts
    // nothing.
    if (m_turnTaken > 0 && holdsBytesLocked())
        postReadyLocked();
}

void ReadAhead::postReadyLocked()
{
    // m_readyPending keeps to one outstanding ready until turnBegins() or discard() clears it.
    if (m_readyPending)
        return;
    m_readyPending = true;
    m_onReady();
}

void ReadAhead::run(int fd)
{
    using Clock = FloodSpans::Clock;
    std::vector<char> chunk(kReadBytes);
    FloodSpans spans(kStayBytes);
    short lastEvents = 0;  // what the last poll said of the port
    bool endsByItself = false;
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            // m_filling is capped at kFillBytes. When it is full, the reader posts ready and
            // blocks until take() swaps the buffer, discard() empties it, or stop() is called.
            if (std::int64_t(m_filling.size()) >= kFillBytes) {
                postReadyLocked();
                m_roomMade.wait(lock, [this] { return m_stopping || std::int64_t(m_filling.size()) < kFillBytes; });
                spans.restart(Clock::now());  // waiting for the owner is no sign that the flood is over
            }
            if (m_stopping)
                break;
        }
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n > 0) {
            // Any data clears the remembered events, so a hang-up ends the thread only after a
            // read that comes back empty.
            lastEvents = 0;
            std::lock_guard lock(m_mutex);
            m_filling.insert(m_filling.end(), chunk.data(), chunk.data() + n);
            // Small amounts are not told here; they wait for kTellAfterMs of quiet below.
            if (std::int64_t(m_filling.size()) >= kTellBytes)
                postReadyLocked();
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            endsByItself = true;  // the owner reads the port itself from now on and sees why
            break;
        } else if (lastEvents & (POLLHUP | POLLERR | POLLNVAL)) {
            endsByItself = true;  // the port hung up, and nothing is left to read
            break;
        } else {
            // Dry for now: wait for the port, for the span's end at most. Bytes are told at once
            // only when no more come within kTellAfterMs (a flood's next piece usually does).
            bool untold = false;
            {
                std::lock_guard lock(m_mutex);
                untold = !m_filling.empty() && !m_readyPending;
            }
            // The wait is capped at what is left of the span, so a silent port still reaches the
            // span's end and gets a verdict.
            int waitMs = int(std::max<std::int64_t>(
                std::chrono::ceil<std::chrono::milliseconds>(spans.left(Clock::now())).count(), 0));
            pollfd watched[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
            int polled = ::poll(watched, 2, untold ? std::min(waitMs, kTellAfterMs) : waitMs);
            // For example, with waitMs at 20 and untold bytes, the first poll() waits 1 ms and
            // posts ready if nothing arrives; the second waits the remaining 19 ms.
            if (polled == 0 && untold) {
                {
                    std::lock_guard lock(m_mutex);
                    postReadyLocked();
                }
                polled = ::poll(watched, 2, std::max(0, waitMs - kTellAfterMs));
            }
            if (polled < 0 && errno != EINTR) {
                endsByItself = true;
                break;
            }
            // A readable wake pipe means stop() was called, so the loop ends without the ended
            // callback.
            if (polled > 0 && watched[1].revents)
                break;  // stop()
            // These are kept for the next pass, where a read that comes back empty after POLLHUP
            // ends the thread.
            lastEvents = polled > 0 ? watched[0].revents : 0;
        }
        // n is -1 after a retryable error and is counted as 0 bytes.
        if (spans.add(std::max<ssize_t>(n, 0), Clock::now()) == FloodSpans::Verdict::Calm) {
            endsByItself = true;
            break;
        }
    }
    std::lock_guard lock(m_mutex);
    // Bytes left behind are announced whatever the reason for ending, unless a ready is already
    // pending.
    if (!m_filling.empty())
        postReadyLocked();
    // The owner can see the end through ended(); the flag stays set until the next start() or
    // stop().
    if (endsByItself) {
        m_ended = true;
        m_onEnded();
    }
}

}  // namespace platform::serial
