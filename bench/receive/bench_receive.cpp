// Receive display under a steady serial stream: a thread feeds the master side of a pty at a set
// byte rate with a known pseudo-random sequence; the console's window (or, for comparison, a
// plain text edit appended to as the platform edit was) reads the slave side. Reported: bytes
// shown versus sent with content and order checked, lag from a byte's due time to the paint that
// shows it (p50, p99), the longest event-loop stall, CPU of the window thread, resident memory.
//
// Resident memory is sampled every minute; at the end, with the new view, the time to scroll from
// the end to the top and paint is taken twice: with the file's pages in the page cache, and after
// they were dropped from it, so that the top rows come from the disk.
//
//   bench_receive [--seconds N] [--rate BYTES_PER_S] [--mode hex|text] [--pattern bursts|stream]
//                 [--line-every N] [--view new|old] [--cache-dir DIR] [--paints] [--windows] [--probe-ms N]
//
// "bursts" sends for 100 ms at twice the rate and pauses 100 ms, so the average is the rate and
// each burst gets its line break; "stream" never pauses: one endless row. A rate above what the
// window takes (--rate 1e9) runs flat out. --cache-dir puts the receive store's file under DIR
// (as $XDG_CACHE_HOME does): a small tmpfs there shows what happens when the disk is full.
// --line-every N puts a CR LF into the sent data after every N bytes of the sequence (text as a
// device that prints lines sends it).
//
// The feeder is a thread of this process: its own CPU time is taken apart, so that the figure
// for the console is the process less the feeder.

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include "DialogHarness.h"
#include "PtyPair.h"
#include "bench/common/ProcessStats.h"
#include "controls/CGuiCheckBox.h"
#include "controls/CGuiEdit.h"
#include "platform/serial/SerialKit.h"
#include "terminal/ReceiveView.h"
#include "trafficlog/TrafficLog.h"
#include "trafficlog/TrafficStore.h"
#include "measure/MeasureWindow.h"
#include "trafficlog/TrafficLogWindow.h"

namespace {

struct Options {
    double seconds = 10;
    double rate = 92160;
    bool hex = true;
    bool bursts = true;
    bool oldView = false;
    int lineEvery = 0;  // CR LF after this many bytes of the sequence; 0: none
    bool varied = false;  // bursts and lines of ever different lengths
    bool paints = false;
    bool windows = false;
    bool bare = false;  // no console: a plain reader, for what this machine's pty path allows
    int probeMs = 10;  // the stall probe's interval
    QByteArray cacheDir;
};

const char kUsage[] =
    "usage: bench_receive [--seconds N] [--rate BYTES_PER_S] [--mode hex|text] [--pattern bursts|stream]\n"
    "                     [--line-every N] [--view new|old] [--cache-dir DIR] [--paints] [--windows]\n"
    "                     [--probe-ms N] [--varied] [--bare]\n"
    "  --seconds N        how long the feeder sends (default 10)\n"
    "  --rate B           average bytes per second (default 92160, 921,600 baud); 1e9 runs flat out\n"
    "  --mode hex|text    the receive box's display (default hex)\n"
    "  --pattern P        bursts: 100 ms at twice the rate, 100 ms silence (default); stream: no pause\n"
    "  --line-every N     text only: a CR LF in the data after every N bytes (default none)\n"
    "  --varied           every burst a different length (half to one and a half of the given one) and,\n"
    "                     with --line-every N, every line (1 to 2N - 1 bytes, N on average)\n"
    "  --view new|old     the console's window, or a plain text edit for comparison (default new)\n"
    "  --cache-dir DIR    where the receive store's file goes (as $XDG_CACHE_HOME)\n"
    "  --paints           list the widgets painted during the run: paints and pixels of each\n"
    "  --windows          open the traffic log and the measurement window; check the log holds every byte\n"
    "  --bare             no console: the pty read by a plain loop (poll, then read until it is empty),\n"
    "                     with the same feeder; what this machine's pty path allows at most\n"
    "  --probe-ms N       interval of the timer that measures event-loop stalls (default 10); its own\n"
    "                     wake-ups count in the CPU figures (about 0.35% of a core at 10 ms)\n";

// The byte sequence sent: xorshift32, printable ASCII in text display. It repeats after a prime
// number of bytes, taken from a table made once, so that a flood costs the feeder a copy and not
// a computation per byte; the count of bytes shown catches a loss of whole periods, the content
// everything else.
struct Sequence {
    static constexpr std::size_t kPeriod = 1000003;
    explicit Sequence(bool text = false) : m_table(kPeriod)
    {
        std::uint32_t state = 2463534242u;
        for (char& c : m_table) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            const std::uint8_t b = std::uint8_t(state >> 24);
            c = char(text ? std::uint8_t(0x21 + b % 94) : b);
        }
    }
    std::uint8_t next()
    {
        const char c = m_table[m_at];
        m_at = m_at + 1 == kPeriod ? 0 : m_at + 1;
        return std::uint8_t(c);
    }
    // The next `n` bytes of the sequence.
    void fill(char* out, std::size_t n)
    {
        while (n > 0) {
            const std::size_t k = std::min(n, kPeriod - m_at);
            std::memcpy(out, m_table.data() + m_at, k);
            out += k;
            n -= k;
            m_at = m_at + k == kPeriod ? 0 : m_at + k;
        }
    }

private:
    std::vector<char> m_table;
    std::size_t m_at = 0;
};

double nowSeconds()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() / 1e9;
}

// Writes the sequence to the pty master on schedule. Each write's last byte and its due time
// (when it would have arrived at the line rate) are recorded for the lag.
class Feeder {
public:
    Feeder(int fd, const Options& o) : m_fd(fd), m_o(o), m_seq(!o.hex) {}
    void start() { m_thread = std::thread([this] { run(); m_cpuSeconds = bench::ThreadCpuSeconds(); }); }
    void join() { m_thread.join(); }

    struct Mark {
        std::int64_t end;  // bytes sent up to and including this write
        double due;
    };
    // Hands over the marks of the writes now shown (end <= shownBytes), oldest first. Marks wait
    // in a queue only until they are shown, so the bench's own memory stays flat over long runs.
    template <typename Fn>
    void takeShown(std::int64_t shownBytes, Fn&& fn)
    {
        const std::lock_guard lock(m_markMutex);
        while (!m_marks.empty() && m_marks.front().end <= shownBytes) {
            fn(m_marks.front());
            m_marks.pop_front();
        }
    }
    std::atomic<std::size_t> m_markCount{0};
    std::atomic<std::int64_t> m_sent{0};
    std::atomic<bool> m_done{false};
    double m_maxBehind = 0;   // how late the writer itself fell (pty full)
    double m_cpuSeconds = 0;  // the feeder thread's own CPU time, read after join()

private:
    static constexpr double kTickMs = 2;
    void run()
    {
        const double start = nowSeconds();
        std::vector<char> buffer;
        std::int64_t due = 0;
        m_deadline = start + m_o.seconds;
        for (std::size_t tick = 0;; ++tick) {
            const double t = tick * kTickMs / 1000;
            // A window that does not read fills the pty and holds the writer up; the run still
            // ends on time, and what could not be written counts as not shown.
            if (t >= m_o.seconds || nowSeconds() >= m_deadline)
                break;
            double perTick = m_o.rate * kTickMs / 1000;
            // 100 ms at twice the rate, then 100 ms of silence, counted in whole ticks so that
            // every burst is the same length.
            constexpr std::size_t kTicksPerBurst = std::size_t(100 / kTickMs);
            if (m_o.bursts)
                perTick = tick % (2 * kTicksPerBurst) < kTicksPerBurst ? 2 * perTick : 0;
            if (m_o.varied && m_o.bursts && tick % (2 * kTicksPerBurst) == 0)
                m_burstScale = 0.5 + double(nextRandom() % 1000) / 1000;  // this burst's length
            if (m_o.varied)
                perTick *= m_burstScale;
            const auto target = std::int64_t(std::llround(m_exact += perTick));
            const std::int64_t count = target - due;
            const double when = start + t + kTickMs / 1000;
            while (nowSeconds() < when)
                std::this_thread::sleep_for(std::chrono::microseconds(
                    std::max<long>(50, long((when - nowSeconds()) * 1e6))));
            if (count <= 0)
                continue;
            buffer.resize(std::size_t(count));
            // The sequence, with a CR LF after every lineEvery bytes of it when asked for.
            for (std::size_t at = 0; at < buffer.size();) {
                if (m_o.lineEvery <= 0) {
                    m_seq.fill(buffer.data() + at, buffer.size() - at);
                    break;
                }
                if (m_inLine == m_lineLength + 1) {
                    buffer[at++] = '\n';
                    m_inLine = 0;
                    if (m_o.varied)
                        m_lineLength = 1 + int(nextRandom() % std::uint32_t(2 * m_o.lineEvery - 1));
                } else if (m_inLine == m_lineLength) {
                    buffer[at++] = '\r';
                    ++m_inLine;
                } else {
                    const auto n = std::min<std::size_t>(buffer.size() - at, std::size_t(m_lineLength - m_inLine));
                    m_seq.fill(buffer.data() + at, n);
                    at += n;
                    m_inLine += int(n);
                }
            }
            const std::int64_t written = writeAll(buffer.data(), buffer.size());
            m_maxBehind = std::max(m_maxBehind, nowSeconds() - when);
            due += written;
            m_sent.store(due);
            {
                const std::lock_guard lock(m_markMutex);
                m_marks.push_back({due, when});
            }
            m_markCount.fetch_add(1);
            if (written < count)
                break;
        }
        m_done = true;
    }
    // Writes all of it, or stops at the deadline; returns the bytes written.
    std::int64_t writeAll(const char* p, std::size_t n)
    {
        std::int64_t done = 0;
        while (n > 0) {
            const ssize_t w = ::write(m_fd, p, n);
            if (w < 0) {
                if (errno == EAGAIN || errno == EINTR) {
                    if (nowSeconds() >= m_deadline)
                        return done;
                    pollfd pfd{m_fd, POLLOUT, 0};
                    ::poll(&pfd, 1, 100);
                    continue;
                }
                std::perror("write");
                return done;
            }
            p += w;
            n -= std::size_t(w);
            done += w;
        }
        return done;
    }
    std::mutex m_markMutex;
    std::deque<Mark> m_marks;
    double m_deadline = 0;
    int m_fd;
    Options m_o;
    Sequence m_seq;
    double m_exact = 0;  // bytes due so far, unrounded
    int m_inLine = 0;    // bytes of the current line sent, its CR counted
    int m_lineLength = m_o.lineEvery;  // bytes of the current line before its CR LF
    double m_burstScale = 1;           // --varied: the current burst's length against the given one
    std::uint64_t m_random = 0x9E3779B97F4A7C15u;
    std::uint32_t nextRandom()
    {
        m_random = m_random * 6364136223846793005u + 1442695040888963407u;
        return std::uint32_t(m_random >> 33);
    }
    std::thread m_thread;
};

// The platform edit's way, for comparison: reads of 100 bytes, each put at the end of a plain
// text edit with the caret moved there and scrolled into view.
class OldReceiveBox : public QObject {
public:
    OldReceiveBox(bool hex) : m_hex(hex)
    {
        m_edit.setFont(QFont(QStringLiteral("Courier New"), 9));
        m_edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_edit.setFixedSize(350, 210);
        connect(&m_serial, &platform::SerialKit::portEvent, this, [this](std::uint32_t) { onPortEvent(); });
        m_lineBreak.setSingleShot(true);
        connect(&m_lineBreak, &QTimer::timeout, this, [this] { append(QStringLiteral("\r\n")); ++breaks; });
    }
    void onPortEvent()
    {
        for (;;) {
            char buffer[100];
            std::int64_t n = 0;
            m_serial.Read(buffer, 100, &n);
            if (n > 0) {
                QString text;
                if (m_hex) {
                    for (std::int64_t i = 0; i < n; ++i)
                        text += QString::asprintf("%02X ", unsigned(std::uint8_t(buffer[i])));
                } else {
                    text = m_decoder.decode(QByteArrayView(buffer, n));
                }
                append(text);
            }
            if (n != 100)
                break;
        }
        m_lineBreak.start(50);
    }
    void append(const QString& text)
    {
        m_edit.moveCursor(QTextCursor::End);
        m_edit.ensureCursorVisible();
        m_edit.insertPlainText(text);
    }
    QPlainTextEdit m_edit;
    platform::SerialKit m_serial;
    QTimer m_lineBreak;
    QStringDecoder m_decoder{"GBK"};
    bool m_hex;
    int breaks = 0;
};

double percentile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    const std::size_t k = std::min(v.size() - 1, std::size_t(q * double(v.size())));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

// Lags in bins of 0.1 ms up to 10 s (and one bin beyond): fixed memory however long the run.
class LagHistogram {
public:
    void add(double seconds)
    {
        const auto bin = std::size_t(std::clamp(seconds, 0.0, kMax) / kBin);
        ++m_bins[std::min(bin, m_bins.size() - 1)];
        ++m_count;
        m_max = std::max(m_max, seconds);
    }
    std::size_t count() const { return m_count; }
    double max() const { return m_max; }
    // The upper edge of the bin holding the q-th quantile.
    double percentile(double q) const
    {
        const auto rank = std::size_t(q * double(m_count));
        std::size_t seen = 0;
        for (std::size_t i = 0; i < m_bins.size(); ++i) {
            seen += m_bins[i];
            if (seen > rank)
                return double(i + 1) * kBin;
        }
        return 0;
    }

private:
    static constexpr double kBin = 1e-4;
    static constexpr double kMax = 10;
    std::vector<std::uint32_t> m_bins = std::vector<std::uint32_t>(std::size_t(kMax / kBin) + 1);
    std::size_t m_count = 0;
    double m_max = 0;
};

// Paint events by widget, from an application-wide event filter: which widgets the window paints
// while it receives, how often and how much.
class PaintCensus : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            QByteArray name = watched->metaObject()->className();
            if (!watched->objectName().isEmpty())
                name += " \"" + watched->objectName().toUtf8() + '"' +
                        (watched->parent() ? QByteArray(" in ") + watched->parent()->metaObject()->className() : QByteArray());
            else if (watched->parent() && !watched->parent()->objectName().isEmpty())
                name += " in \"" + watched->parent()->objectName().toUtf8() + '"';
            else if (watched->parent())
                name += QByteArray(" in ") + watched->parent()->metaObject()->className();
            Entry& entry = m_entries[name];
            ++entry.paints;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                entry.pixels += std::int64_t(r.width()) * r.height();
        }
        return false;
    }
    void print(double seconds) const
    {
        std::vector<std::pair<QByteArray, Entry>> rows(m_entries.begin(), m_entries.end());
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.pixels > b.second.pixels; });
        std::printf("  paints during the run (per second: paints, kilopixels):\n");
        for (const auto& [name, entry] : rows)
            std::printf("    %8.1f %10.1f  %s\n", entry.paints / seconds, entry.pixels / 1e3 / seconds, name.constData());
    }

private:
    struct Entry {
        std::int64_t paints = 0;
        std::int64_t pixels = 0;
    };
    std::map<QByteArray, Entry> m_entries;
};

// Drops the page-cache pages of the receive store's files (unnamed files under the cache
// directory, found among the open descriptors), after writing them out.
void dropStorePagesFromCache()
{
    QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        const QString target = QFileInfo(fds.filePath(name)).symLinkTarget();
        if (!target.endsWith(QStringLiteral(" (deleted)")) && !target.contains(QStringLiteral("/#")))
            continue;
        const int fd = name.toInt();
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    }
}

// Time from a scroll to the top (from the end) to the painted top rows: with the top rows' block
// read from the disk, from the page cache, and from the store's own cache (all in memory, as
// before the store had a file).
void reportScrollToTop(QApplication& app, terminal::ReceiveView& view)
{
    QScrollBar* bar = view.verticalScrollBar();
    auto scrollTo = [&](int value) {
        QElapsedTimer t;
        t.start();
        bar->setValue(value);
        view.viewport()->repaint();
        return t.nsecsElapsed() / 1e6;
    };
    auto fromEndToTopMs = [&] {
        scrollTo(bar->maximum());
        app.processEvents();
        return scrollTo(0);
    };
    // Each figure is the median of five.
    auto median = [](std::vector<double> v) { return percentile(std::move(v), 0.5); };
    std::vector<double> disk, own, pageCache;
    for (int round = 0; round < 5; ++round) {
        dropStorePagesFromCache();
        disk.push_back(fromEndToTopMs());
        own.push_back(fromEndToTopMs());
        // Rows spread over the text push the top rows' block out of the store's cache.
        for (int k = 1; k <= 8; ++k)
            scrollTo(int(std::int64_t(bar->maximum()) * k / 10));
        pageCache.push_back(fromEndToTopMs());
    }
    const QString top = view.text(view.rowStart(0), 12);
    std::printf("  scroll from the end (row %lld) to the top and paint: %.2f ms from the disk, %.2f ms from the "
                "page cache, %.2f ms from the store's cache; the top row starts \"%s\"\n",
                (long long)view.rowCount(), median(disk), median(pageCache), median(own), top.toLatin1().constData());
}


// The pty read by a plain loop on this thread, the feeder as for the console; hex: the content
// is checked against the sequence.
int runBare(const Options& o, PtyPair& pty)
{
    const int fd = ::open(pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::perror("open");
        return 1;
    }
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    Feeder feeder(pty.masterFd(), o);
    Sequence expected;
    std::vector<char> buffer(64 * 1024);
    std::int64_t received = 0;
    std::int64_t mismatched = 0;
    double first = 0;
    double last = 0;
    const double wallStart = nowSeconds();
    const double cpuStart = bench::ProcessCpuSeconds();
    feeder.start();
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n > 0) {
            last = nowSeconds();
            if (received == 0)
                first = last;
            if (o.hex && o.lineEvery <= 0) {
                for (ssize_t i = 0; i < n; ++i)
                    mismatched += std::uint8_t(buffer[std::size_t(i)]) != expected.next();
            }
            received += n;
            continue;
        }
        if (feeder.m_done.load() && received >= feeder.m_sent.load())
            break;
        pollfd in{fd, POLLIN, 0};
        ::poll(&in, 1, 100);
    }
    feeder.join();
    const double wall = nowSeconds() - wallStart;
    const double cpu = bench::ProcessCpuSeconds() - cpuStart;
    std::printf("bare reader (no console), mode=%s pattern=%s rate=%.0f B/s seconds=%g\n", o.hex ? "hex" : "text",
                o.bursts ? "bursts" : "stream", o.rate, o.seconds);
    std::printf("  bytes sent %lld, read %lld, mismatched %lld\n", (long long)feeder.m_sent.load(), (long long)received,
                (long long)mismatched);
    std::printf("  absorbed %.1f MB/s (bytes read over the time from the first byte read to the last)\n",
                last > first ? received / 1e6 / (last - first) : 0.0);
    std::printf("  CPU: process less the feeder %.2f%% of one core\n", 100 * (cpu - feeder.m_cpuSeconds) / wall);
    double load[3] = {};
    ::getloadavg(load, 3);
    std::printf("  machine load average %.2f %.2f %.2f on %u cores\n", load[0], load[1], load[2],
                std::thread::hardware_concurrency());
    ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--help" || QByteArray(argv[i]) == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const QByteArray key = argv[i];
        if (key == "--paints" || key == "--windows" || key == "--varied" || key == "--bare") {
            (key == "--paints" ? o.paints : key == "--windows" ? o.windows : key == "--varied" ? o.varied : o.bare) = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        ++i;
        const QByteArray value = argv[i];
        if (key == "--seconds")
            o.seconds = value.toDouble();
        else if (key == "--rate")
            o.rate = value.toDouble();
        else if (key == "--mode")
            o.hex = value != "text";
        else if (key == "--pattern")
            o.bursts = value != "stream";
        else if (key == "--view")
            o.oldView = value == "old";
        else if (key == "--cache-dir")
            o.cacheDir = value;
        else if (key == "--line-every")
            o.lineEvery = value.toInt();
        else if (key == "--probe-ms")
            o.probeMs = std::max(1, value.toInt());
    }
    if (o.hex)
        o.lineEvery = 0;  // line breaks in the data are for text display
    if (!o.cacheDir.isEmpty())
        qputenv("XDG_CACHE_HOME", o.cacheDir);
    QApplication app(argc, argv);

    PtyPair pty;
    if (!pty.isValid()) {
        std::perror("openpty");
        return 1;
    }
    const int master = pty.masterFd();
    const QByteArray name = pty.slavePath().toLocal8Bit();
    if (o.bare)
        return runBare(o, pty);

    // The window under test and how to tell what it has on screen.
    std::unique_ptr<DialogHarness> console;
    std::unique_ptr<OldReceiveBox> old;
    QWidget* viewport = nullptr;
    std::vector<std::int64_t> breakPositions;  // new view: character position after each "\r\n"
    std::function<std::int64_t()> shownChars;
    std::function<QString(std::int64_t, std::int64_t)> textAt;
    std::function<std::int64_t()> totalChars;
    if (!o.oldView) {
        console = std::make_unique<DialogHarness>();
        console->window().show();
        terminal::ReceiveView* view = console->receiveView();
        viewport = view->viewport();
        if (!o.hex)
            console->hexDisplayBox()->m_bChecked = 0;
        // A timeout that finds the pause not over yet starts the timer again and adds nothing.
        QObject::connect(&console->lineBreakTimer(), &QTimer::timeout, &app, [&, view] {
            if (!console->lineBreakTimer().isActive())
                breakPositions.push_back(view->characterCount());
        });
        shownChars = [view] { return view->shownCharacterCount(); };
        textAt = [view](std::int64_t from, std::int64_t n) { return view->text(from, n); };
        totalChars = [view] { return view->characterCount(); };
        if (o.windows) {
            for (QPushButton* button : console->window().findChildren<QPushButton*>()) {
                if (button->text() == QStringLiteral("通信记录") || button->text() == QStringLiteral("测量曲线"))
                    button->click();
            }
            if (!console->trafficLogWindow() || !console->measureWindow()) {
                std::fprintf(stderr, "the further windows did not open\n");
                return 1;
            }
        }
        console->portBox()->setEditText(pty.slavePath());
        console->onOpenPort();
        if (!console->isPortOpen()) {
            std::fprintf(stderr, "cannot open %s\n", name.constData());
            return 1;
        }
    } else {
        old = std::make_unique<OldReceiveBox>(o.hex);
        old->m_edit.show();
        viewport = old->m_edit.viewport();
        QPlainTextEdit* edit = &old->m_edit;
        shownChars = [edit] { return std::int64_t(edit->document()->characterCount() - 1); };
        textAt = [edit](std::int64_t from, std::int64_t n) {
            return edit->toPlainText().mid(qsizetype(from), qsizetype(n));
        };
        totalChars = shownChars;
        if (old->m_serial.Open(pty.slavePath()) != platform::SerialError::Ok) {
            std::fprintf(stderr, "cannot open %s\n", name.constData());
            return 1;
        }
    }

    auto bytesIn = [&](std::int64_t chars) -> std::int64_t {
        // Characters on screen less the line breaks among them, then per byte.
        std::int64_t breaks = 0;
        if (!o.oldView)
            breaks = std::upper_bound(breakPositions.begin(), breakPositions.end(), chars) - breakPositions.begin();
        else
            breaks = old->breaks;
        const std::int64_t c = std::max<std::int64_t>(0, chars - 2 * breaks);
        return o.hex ? c / 3 : c;
    };

    Feeder feeder(master, o);
    LagHistogram lags;
    std::int64_t shownBytes = 0;
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    } watch;
    watch.onPaint = [&] {
        shownBytes = bytesIn(shownChars());
        const double now = nowSeconds();
        feeder.takeShown(shownBytes, [&](const Feeder::Mark& mark) { lags.add(now - mark.due); });
    };
    viewport->installEventFilter(&watch);

    // Event-loop stalls: the longest gap between ticks of a timer (--probe-ms, 10 ms) beyond its
    // interval. The window thread's CPU time over the gap tells our own work from the machine's
    // other load (a thread that waits for a core is stalled without running).
    double lastTick = nowSeconds();
    double lastTickCpu = bench::ThreadCpuSeconds();
    double maxStall = 0, maxStallCpu = 0, maxBusy = 0;
    int stallsOver50 = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &app, [&] {
        const double now = nowSeconds();
        const double cpuNow = bench::ThreadCpuSeconds();
        const double stall = now - lastTick - ticker.interval() / 1000.0;
        if (stall > maxStall) {
            maxStall = stall;
            maxStallCpu = cpuNow - lastTickCpu;
        }
        maxBusy = std::max(maxBusy, cpuNow - lastTickCpu);
        if (stall > 0.050)
            ++stallsOver50;
        lastTick = now;
        lastTickCpu = cpuNow;
    });
    ticker.start(o.probeMs);

    // Settle, then measure from the first byte.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        app.processEvents(QEventLoop::WaitForMoreEvents);
    const long rssStart = (bench::ResidentKb() * 1024);
    const double cpuStart = bench::ThreadCpuSeconds();
    const double procStart = bench::ProcessCpuSeconds();
    const double wallStart = nowSeconds();
    lastTick = wallStart;
    lastTickCpu = cpuStart;
    maxStall = maxStallCpu = maxBusy = 0;
    stallsOver50 = 0;
    PaintCensus census;
    if (o.paints)
        app.installEventFilter(&census);
    feeder.start();

    double lastReport = wallStart;
    std::vector<double> rssSamples{rssStart / 1e6};  // one a minute, MB
    // The view's store halfway through, for its growth after the warm-up.
    std::int64_t halfwayMemory = -1, halfwaySent = 0;
    while (!feeder.m_done.load()) {
        app.processEvents(QEventLoop::WaitForMoreEvents);
        const double now = nowSeconds();
        if (halfwayMemory < 0 && !o.oldView && now - wallStart >= o.seconds / 2) {
            halfwayMemory = console->receiveView()->memoryUsed();
            halfwaySent = feeder.m_sent.load();
        }
        if (now - lastReport >= 60) {
            rssSamples.push_back((bench::ResidentKb() * 1024) / 1e6);
            std::fprintf(stderr, "[%4.0f s] sent %lld shown %lld rss %.1f MB store %.3f MB\n", now - wallStart,
                         (long long)feeder.m_sent.load(), (long long)shownBytes, rssSamples.back(),
                         o.oldView ? 0.0 : console->receiveView()->memoryUsed() / 1e6);
            lastReport = now;
        }
    }
    feeder.join();
    const double feedEnd = nowSeconds();
    // Drain: everything sent should reach the screen; give up after 30 s.
    const std::int64_t sent = feeder.m_sent.load();
    while (shownBytes < sent && nowSeconds() - feedEnd < 30)
        app.processEvents(QEventLoop::WaitForMoreEvents);
    const double wallEnd = nowSeconds();
    app.removeEventFilter(&census);
    const double cpu = bench::ThreadCpuSeconds() - cpuStart;
    const double proc = bench::ProcessCpuSeconds() - procStart;
    const long rssEnd = (bench::ResidentKb() * 1024);
    rssSamples.push_back(rssEnd / 1e6);
    const std::int64_t chars = totalChars();
    const std::int64_t viewMemory = o.oldView ? -1 : console->receiveView()->memoryUsed();

    // Content and order: parse what the box holds and compare it with the sequence.
    Sequence expect(!o.hex);
    std::int64_t checked = 0, mismatches = 0, firstMismatch = -1;
    int nibbles = 0, value = 0;
    auto take = [&](std::uint8_t b) {
        if (checked < sent && b != expect.next()) {
            if (firstMismatch < 0)
                firstMismatch = checked;
            ++mismatches;
        }
        ++checked;
    };
    constexpr std::int64_t kSlice = 1 << 20;
    for (std::int64_t at = 0; at < chars; at += kSlice) {
        const QString slice = textAt(at, kSlice);
        for (QChar c : slice) {
            const char16_t u = c.unicode();
            if (u == u'\r' || u == u'\n' || u == 0x2029 || (o.hex && u == u' '))
                continue;
            if (!o.hex) {
                take(std::uint8_t(u));
                continue;
            }
            const int d = u >= u'0' && u <= u'9' ? u - u'0' : u >= u'A' && u <= u'F' ? u - u'A' + 10 : -1;
            value = value * 16 + std::max(d, 0);
            if (++nibbles == 2) {
                take(std::uint8_t(value));
                nibbles = value = 0;
            }
        }
    }

    // The traffic log: every received byte, in order, across its rows of received data.
    std::int64_t logged = 0, logMismatches = 0;
    if (o.windows) {
        Sequence logExpect(!o.hex);
        const trafficlog::TrafficStore& store = console->trafficLog().store();
        for (std::int64_t i = 0; i < store.rowCount(); ++i) {
            const trafficlog::TrafficRow row = store.row(i);
            if (row.direction != trafficlog::Direction::Received)
                continue;
            for (const char c : row.bytes) {
                if (c == '\r' || c == '\n') {
                    if (o.lineEvery > 0)
                        continue;
                }
                if (std::uint8_t(c) != logExpect.next())
                    ++logMismatches;
                ++logged;
            }
        }
    }

    const double elapsed = feedEnd - wallStart;
    std::printf("view=%s mode=%s pattern=%s%s rate=%.0f B/s seconds=%.0f line-every=%d probe-ms=%d\n",
                o.oldView ? "old(QPlainTextEdit)" : "new(ReceiveView)", o.hex ? "hex" : "text",
                o.bursts ? "bursts" : "stream", o.varied ? " varied" : "", o.rate, elapsed, o.lineEvery, o.probeMs);
    // Less written than due means the window did not read and the full pty held the writer up.
    std::printf("  bytes due at the nominal rate %.0f, written to the pty %lld\n", o.rate * o.seconds,
                (long long)sent);
    std::printf("  bytes sent %lld, shown %lld, parsed %lld, mismatched %lld%s\n", (long long)sent,
                (long long)shownBytes, (long long)checked, (long long)mismatches,
                firstMismatch >= 0 ? QByteArray(" (first at " + QByteArray::number(firstMismatch) + ")").constData() : "");
    std::printf("  absorbed %.1f MB/s (bytes shown over the time from the first byte sent to the last shown)\n",
                shownBytes / 1e6 / (wallEnd - wallStart));
    std::printf("  lag due->painted: p50 %.1f ms, p99 %.1f ms, max %.1f ms (%zu of %zu writes seen painted)\n",
                lags.percentile(0.5) * 1e3, lags.percentile(0.99) * 1e3, lags.max() * 1e3, lags.count(),
                feeder.m_markCount.load());
    std::printf("  longest event-loop stall %.1f ms (window thread on CPU %.1f ms of it), %d stalls over 50 ms;"
                " most CPU between two ticks %.1f ms; writer fell behind by up to %.1f ms\n",
                maxStall * 1e3, maxStallCpu * 1e3, stallsOver50, maxBusy * 1e3, feeder.m_maxBehind * 1e3);
    std::printf("  CPU: window thread %.2f%% of one core, whole process %.2f%%, process less the feeder %.2f%% "
                "(%.2f CPU-seconds over %.1f s)\n",
                100 * cpu / (wallEnd - wallStart), 100 * proc / (wallEnd - wallStart),
                100 * (proc - feeder.m_cpuSeconds) / (wallEnd - wallStart), proc - feeder.m_cpuSeconds,
                wallEnd - wallStart);
    std::printf("  RSS start %.1f MB, end %.1f MB, growth %.3f bytes per shown character, %.3f per byte "
                "(%lld characters)\n",
                rssStart / 1e6, rssEnd / 1e6, chars ? double(rssEnd - rssStart) / double(chars) : 0.0,
                sent ? double(rssEnd - rssStart) / double(sent) : 0.0, (long long)chars);
    if (viewMemory >= 0)
        std::printf("  view's own store %.1f MB: %.3f bytes per shown character, %.3f per byte\n", viewMemory / 1e6,
                    chars ? double(viewMemory) / double(chars) : 0.0, sent ? double(viewMemory) / double(sent) : 0.0);
    if (halfwayMemory >= 0 && sent > halfwaySent)
        std::printf("  view's own store over the second half (after the warm-up): %+lld bytes, %.6f per byte received\n",
                    (long long)(viewMemory - halfwayMemory), double(viewMemory - halfwayMemory) / double(sent - halfwaySent));
    std::printf("  RSS samples, MB, one a minute from the start:");
    for (double mb : rssSamples)
        std::printf(" %.1f", mb);
    std::printf("\n");
    if (rssSamples.size() > 31) {
        // The last 30 minutes: the samples from 30 minutes before the end on.
        const auto from = rssSamples.end() - 31;
        std::printf("  RSS over the last 30 minutes: %.1f MB at its start, %.1f MB at the end, %.1f..%.1f MB\n", *from,
                    rssSamples.back(), *std::min_element(from, rssSamples.end()),
                    *std::max_element(from, rssSamples.end()));
    }
    if (o.windows && qEnvironmentVariableIsSet("GRABLOG"))
        console->trafficLogWindow()->grab().save(qEnvironmentVariable("GRABLOG"));
    if (o.windows)
        std::printf("  traffic log: %lld received bytes besides line ends read back, %lld mismatched; "
                    "log and measurement windows open\n",
                    (long long)logged, (long long)logMismatches);
    if (o.paints)
        census.print(wallEnd - wallStart);
    if (!o.oldView) {
        reportScrollToTop(app, *console->receiveView());
        // A change of width lays the whole text out again, on the window thread.
        terminal::ReceiveView* view = console->receiveView();
        const int columns = view->columns();
        QElapsedTimer relayout;
        relayout.start();
        view->resize(view->width() - 20, view->height());
        const double ms = relayout.nsecsElapsed() / 1e6;
        while (view->layoutPending())
            app.processEvents(QEventLoop::WaitForMoreEvents);
        const double allMs = relayout.nsecsElapsed() / 1e6;
        std::printf("  re-layout after a change of width (%d to %d columns), %lld characters: the window thread "
                    "busy %.1f ms, the whole text laid out after %.1f ms\n",
                    columns, view->columns(), (long long)view->characterCount(), ms, allMs);
    }
    if (!o.cacheDir.isEmpty()) {
        struct statvfs fs {};
        if (::statvfs(o.cacheDir.constData(), &fs) == 0)
            std::printf("  cache directory %s: %.1f MB free of %.1f MB\n", o.cacheDir.constData(),
                        double(fs.f_bavail) * double(fs.f_frsize) / 1e6, double(fs.f_blocks) * double(fs.f_frsize) / 1e6);
    }
    double load[3] = {};
    if (getloadavg(load, 3) == 3)
        std::printf("  machine load average %.2f %.2f %.2f on %ld cores\n", load[0], load[1], load[2],
                    sysconf(_SC_NPROCESSORS_ONLN));
    std::fflush(stdout);
    return 0;
}
