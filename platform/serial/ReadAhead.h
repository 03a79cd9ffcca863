#pragma once
// Reading a port on a thread of its own while bytes pour in.
//
// Why: a tty hands out at most about 4 KiB a read, and a read that empties it is what lets the
// kernel move the next piece in. Read on the window thread, every piece of a flood waits for a
// turn of the event loop and the work done with the bytes before the kernel may go on, so the
// two take turns instead of working side by side. Read here, the kernel refills while the window
// thread works on what came, and the window thread takes the bytes in larger pieces.
//
// While running, the thread owns the descriptor's reads: nobody else may read it (writes and
// line settings go on as before). It reads on while the kernel has more and waits for the port
// only when it has none. What it read waits in two buffers: one it fills, one the owner takes
// from (take(), oldest bytes first; when that one is empty, take() swaps the two). A turn of the
// owner (turnBegins() to turnDone()) takes at most kTurnBytes, so the owner's timers keep their
// pace during a flood. The filling buffer holds at most kFillBytes: when the owner falls behind,
// the thread waits and the kernel holds the rest, as it does for a port nobody reads.
//
// The thread ends by itself when the flood is over (FloodSpans says a span was calm: less than
// kStayBytes, or most of it in reads that did not fill the tty's buffer) or when a read fails
// (the device went away); the owner then watches the port as before, takes the bytes
// the thread left first, and sees the failure when it reads the port itself.
//
// Both callbacks must only hand over to the owner's thread (post an event). `ready` comes when
// bytes wait and no ready() is still to be handled (the owner calls turnBegins() on it): once
// kTellBytes wait or no more came for a millisecond, after a turn that took bytes and left some,
// and when a take() finds its turn's share used up. `ended` comes once, on the reading thread,
// when the thread ends by itself (not after stop()).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::serial {

// Tells a flood from other traffic by the reads of a port, span by span: a span of kSpanMs that
// brought at least `floodBytes`, at least half of them in reads that found the tty's buffer full
// (kFullReadBytes or more: the sender is ahead of the reader), is a flood.
class FloodSpans {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kSpanMs = 50;
    static constexpr std::int64_t kFullReadBytes = 4000;
    enum class Verdict { Open, Flood, Calm };

    explicit FloodSpans(std::int64_t floodBytes, Clock::time_point now = Clock::now())
        : m_floodBytes(floodBytes), m_start(now)
    {
    }
    // Counts a read of `bytes` (0: none) made at `now`. At the first read after a span's time,
    // says what that span was, and a new one starts with this read.
    Verdict add(std::int64_t bytes, Clock::time_point now);
    // The time left in the current span.
    Clock::duration left(Clock::time_point now) const { return m_start + std::chrono::milliseconds(kSpanMs) - now; }
    void restart(Clock::time_point now) { *this = FloodSpans(m_floodBytes, now); }

private:
    std::int64_t m_floodBytes;
    Clock::time_point m_start;
    std::int64_t m_bytes = 0;
    std::int64_t m_fullBytes = 0;
};

class ReadAhead {
public:
    // A flood goes on while the thread's spans bring this much (1.3 MB/s), mostly in full reads.
    static constexpr std::int64_t kStayBytes = 64 * 1024;
    static constexpr std::int64_t kFillBytes = 128 * 1024;
    static constexpr std::int64_t kTurnBytes = 16 * 1024;
    static constexpr std::int64_t kTellBytes = 16 * 1024;

    ReadAhead(std::function<void()> ready, std::function<void()> ended);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Starts reading `fd` (non-blocking). False when a thread could not be started or one runs.
    bool start(int fd);
    // Ends the thread and waits for it; what it read stays to be taken. Safe when not running.
    void stop();
    // Whether the thread was started and not yet stopped: the descriptor's reads are its own.
    bool running() const { return m_thread.joinable(); }
    // Whether it ended by itself (so stop() only joins it); false again after stop().
    bool ended() const;

    // Up to `maxSize` of what the thread read, oldest first; 0 when nothing waits.
    std::int64_t take(char* out, std::int64_t maxSize);
    bool holdsBytes() const;
    // Forgets what was read and not taken (the port is closing).
    void discard();
    // The owner handles a ready(): a turn begins, which may take kTurnBytes.
    void turnBegins();
    // The turn is over: ready() comes again for bytes still waiting if it took any (an owner
    // that takes nothing hears again when more come).
    void turnDone();

private:
    void run(int fd);
    // With m_mutex held:
    bool holdsBytesLocked() const;
    void postReadyLocked();

    std::function<void()> m_onReady;
    std::function<void()> m_onEnded;
    std::thread m_thread;
    int m_wake[2] = {-1, -1};  // a pipe: a byte in it ends the thread's wait for the port

    mutable std::mutex m_mutex;
    std::condition_variable m_roomMade;
    std::vector<char> m_filling;   // the thread appends here
    std::vector<char> m_draining;  // the owner takes from here, from m_drainedUpTo on
    std::size_t m_drainedUpTo = 0;
    std::int64_t m_turnTaken = 0;  // taken in the owner's turn
    bool m_readyPending = false;   // a ready() is still to be handled
    bool m_stopping = false;
    bool m_ended = false;        // the thread ended by itself
};

}  // namespace platform::serial
