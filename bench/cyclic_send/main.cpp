// Cyclic sending, measured through the console's own window and send path into a pseudo-terminal:
//   1. sends per second at 1 ms, 10 ms and 100 ms with a reader draining the other side, beside a
//      plain repeating precise QTimer at 1 ms for comparison;
//   2. resident memory over 30 s of 1 ms sending into a pseudo-terminal that nobody reads;
//   3. CPU use after the other side hangs up while cyclic sending runs.
// With --flood B, a thread writes B bytes per second into the console while it sends every 1 ms,
// the receive box shows them in hex (or as text with --flood-text), and the reader checks that
// what the console sent is the frame over and over, every frame whole and in order.
// The serial side is the tests' pseudo-terminal pair (tests/support/PtyPair.h). Options: --help.
// Prints figures only; never fails.

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>
#include <chrono>
#include <algorithm>

#include <poll.h>
#include <unistd.h>

#include "DialogHarness.h"
#include "PtyPair.h"
#include "bench/common/ProcessStats.h"
#include "controls/CGuiButton.h"
#include "controls/CGuiCheckBox.h"
#include "controls/CGuiEdit.h"
#include "terminal/CyclicTimer.h"

namespace {

const QString kFrameText = QStringLiteral("AA 55 02 F1 00 F3 ");
constexpr int kFrameBytes = 6;

class SilentBoxes : public platform::MessageBoxer {
public:
    platform::MbResult Show(QWidget*, const QString& text, const QString&, platform::MbButtons,
                            platform::MbIcon) override
    {
        std::fprintf(stderr, "message box: %s\n", qPrintable(text));
        return platform::MbResult::Ok;
    }
};

const unsigned char kFrame[kFrameBytes] = {0xAA, 0x55, 0x02, 0xF1, 0x00, 0xF3};

// Drains the master side of a pty on a thread of its own, counting bytes and the bytes that are
// not where the repeated frame puts them, from construction to destruction; declared after the
// pty, so it stops before the pty closes.
class Drain {
public:
    explicit Drain(int masterFd)
        : m_thread([this, masterFd] {
              char buffer[4096];
              long long at = 0;
              while (m_running) {
                  pollfd p{masterFd, POLLIN, 0};
                  if (::poll(&p, 1, 50) <= 0)
                      continue;
                  const ssize_t n = ::read(masterFd, buffer, sizeof buffer);
                  for (ssize_t i = 0; i < n; ++i, ++at) {
                      if (static_cast<unsigned char>(buffer[i]) != kFrame[at % kFrameBytes])
                          ++m_misplaced;
                  }
                  if (n > 0)
                      m_bytes += n;
              }
          })
    {
    }
    ~Drain() { stop(); }
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;

    void stop()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    long long bytes() const { return m_bytes; }
    long long misplaced() const { return m_misplaced; }

private:
    // The thread comes last, so that it starts after the members it uses exist.
    std::atomic<bool> m_running{true};
    std::atomic<long long> m_bytes{0};
    std::atomic<long long> m_misplaced{0};
    std::thread m_thread;
};

// Writes `bytesPerSecond` into the master side of a pty (what the console receives) on a thread
// of its own, in 64 KiB writes on a 1 ms schedule, from construction to destruction. Nothing when
// the rate is 0.
class Flood {
public:
    Flood(int masterFd, double bytesPerSecond)
    {
        if (bytesPerSecond <= 0)
            return;
        m_thread = std::thread([this, masterFd, bytesPerSecond] {
            std::vector<char> chunk(64 * 1024);
            for (std::size_t i = 0; i < chunk.size(); ++i)
                chunk[i] = static_cast<char>(i * 7 + i / 256);
            QElapsedTimer clock;
            clock.start();
            while (m_running) {
                const double due = bytesPerSecond * clock.nsecsElapsed() / 1e9 - m_bytes;
                if (due < 1) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                pollfd p{masterFd, POLLOUT, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const ssize_t n = ::write(masterFd, chunk.data(), std::min<std::size_t>(chunk.size(), std::size_t(due)));
                if (n > 0)
                    m_bytes += n;
            }
        });
    }
    ~Flood()
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    Flood(const Flood&) = delete;
    Flood& operator=(const Flood&) = delete;
    long long bytes() const { return m_bytes; }

private:
    std::atomic<bool> m_running{true};
    std::atomic<long long> m_bytes{0};
    std::thread m_thread;
};

void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// A console with its port open on `path`, hex sending of the frame, cyclic sending chosen at
// `intervalMs`; clicking "发送" is left to the caller.
std::unique_ptr<DialogHarness> MakeConsole(const QString& path, std::uint32_t intervalMs, SilentBoxes& boxes)
{
    auto console = std::make_unique<DialogHarness>(&boxes);
    console->portBox()->setEditText(path);
    console->openPortButton()->click();
    if (!console->isPortOpen()) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return nullptr;
    }
    console->sendEdit()->setText(kFrameText);
    console->intervalEdit()->setText(QString::number(intervalMs));
    console->cyclicSendBox()->ClickInside();
    return console;
}

void MeasureRate(std::uint32_t intervalMs, int seconds, double floodRate, bool floodAsText)
{
    PtyPair pty;
    SilentBoxes boxes;
    auto console = MakeConsole(pty.slavePath(), intervalMs, boxes);
    if (!console)
        return;
    if (floodRate > 0)
        console->hexDisplayBox()->m_bChecked = floodAsText ? 0 : 1;  // read by the window as it receives
    Drain drain(pty.masterFd());
    Flood flood(pty.masterFd(), floodRate);
    long long ticks = 0;
    QElapsedTimer clock;
    qint64 previous = 0;
    qint64 longestGap = 0;
    QObject::connect(console->cyclicTimer(), &terminal::CyclicTimer::timeout, &console->window(), [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - previous);
        previous = now;
        ++ticks;
    });
    clock.start();
    console->sendButton()->click();
    const double cpu0 = bench::ProcessCpuSeconds();
    RunFor(seconds * 1000);
    const double elapsed = clock.nsecsElapsed() / 1e9;
    const double cpu = bench::ProcessCpuSeconds() - cpu0;
    const long long flooded = flood.bytes();
    const long long received = console->port().ReceivedBytes();
    console->sendButton()->click();  // "停止发送"
    RunFor(200);              // let the last bytes through
    drain.stop();
    // The click sends once; the timed sends follow on the schedule.
    const long long sends = ticks + 1;
    std::printf("  %4u ms: %8.1f timed sends/s (schedule: %6.1f); %lld sends in %.2f s with the "
                "click's, %lld frames arrived; longest gap %.2f ms; CPU %.1f%%\n",
                intervalMs, ticks / elapsed, 1000.0 / intervalMs, sends, elapsed,
                drain.bytes() / kFrameBytes, longestGap / 1e6, 100.0 * cpu / elapsed);
    std::printf("         bytes out of place in what the console sent: %lld (a tail of %lld bytes)\n",
                drain.misplaced(), drain.bytes() % kFrameBytes);
    if (floodRate > 0) {
        std::printf("         flood: %.1f MB/s written, %.1f MB/s taken by the console (%lld of %lld "
                    "bytes while sending)\n",
                    flooded / elapsed / 1e6, received / elapsed / 1e6, received, flooded);
    }
}

void MeasurePlainQtTimer(int seconds)
{
    PtyPair pty;
    SilentBoxes boxes;
    auto console = MakeConsole(pty.slavePath(), 1, boxes);
    if (!console)
        return;
    Drain drain(pty.masterFd());
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    long long ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, &console->window(), [&] {
        console->port().Write(kFrame, kFrameBytes);
        ++ticks;
    });
    QElapsedTimer clock;
    clock.start();
    timer.start(1);
    RunFor(seconds * 1000);
    timer.stop();
    const double elapsed = clock.nsecsElapsed() / 1e9;
    RunFor(200);
    drain.stop();
    std::printf("  plain repeating Qt::PreciseTimer at 1 ms, for comparison: %.1f timed sends/s; "
                "%lld frames arrived\n", ticks / elapsed, drain.bytes() / kFrameBytes);
}

void MeasureMemoryUnread(int seconds)
{
    PtyPair pty;  // nobody reads it
    SilentBoxes boxes;
    auto console = MakeConsole(pty.slavePath(), 1, boxes);
    if (!console)
        return;
    long long ticks = 0;
    QObject::connect(console->cyclicTimer(), &terminal::CyclicTimer::timeout, &console->window(), [&] { ++ticks; });
    console->sendButton()->click();
    RunFor(1000);
    const long start = bench::ResidentKb();
    long low = start;
    long high = start;
    std::printf("  after  1 s: RSS %ld kB, queued %lld bytes\n", start,
                static_cast<long long>(console->port().QueuedBytes()));
    for (int s = 5; s <= seconds; s += 5) {
        RunFor(5000);
        const long now = bench::ResidentKb();
        low = std::min(low, now);
        high = std::max(high, now);
        std::printf("  after %2d s: RSS %ld kB, queued %lld bytes, %lld ticks\n", s + 1, now,
                    static_cast<long long>(console->port().QueuedBytes()), ticks);
    }
    std::printf("  RSS range over %d s: %ld kB (start %ld kB, end %ld kB)\n", seconds, high - low, start,
                bench::ResidentKb());
    console->sendButton()->click();
}

void MeasureHangUp()
{
    PtyPair pty;
    SilentBoxes boxes;
    auto console = MakeConsole(pty.slavePath(), 10, boxes);
    if (!console)
        return;
    console->sendButton()->click();
    RunFor(200);
    pty.closeMaster();
    QElapsedTimer clock;
    clock.start();
    while (console->isPortOpen() && clock.elapsed() < 5000)
        RunFor(1);
    const qint64 closedAfter = clock.elapsed();
    const double cpu0 = bench::ProcessCpuSeconds();
    QElapsedTimer window;
    window.start();
    RunFor(3000);
    const double cpu = bench::ProcessCpuSeconds() - cpu0;
    std::printf("  console shows the port %s %lld ms after the hang-up; cyclic sending %s; "
                "CPU over the next 3 s: %.2f%%\n",
                console->isPortOpen() ? "STILL OPEN" : "closed", static_cast<long long>(closedAfter),
                console->sendsCyclically() ? "STILL RUNNING" : "stopped", 100.0 * cpu / (window.elapsed() / 1e3));
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Cyclic sending through the console's window into a pseudo-terminal: sends per second at\n"
        "1, 10 and 100 ms, resident memory while nobody reads, CPU after a hang-up. Prints\n"
        "figures only; never fails."));
    parser.addHelpOption();
    const QCommandLineOption secondsOption(QStringLiteral("seconds"),
                                           QStringLiteral("Seconds per sending rate (default 10)."),
                                           QStringLiteral("N"), QStringLiteral("10"));
    const QCommandLineOption memoryOption(QStringLiteral("memory-seconds"),
                                          QStringLiteral("Seconds of sending into an unread pty, at least 5 "
                                                         "(default 30)."),
                                          QStringLiteral("N"), QStringLiteral("30"));
    const QCommandLineOption floodOption(QStringLiteral("flood"),
                                         QStringLiteral("Bytes per second written into the console while it "
                                                        "sends (default 0: none); the other parts are skipped."),
                                         QStringLiteral("B"), QStringLiteral("0"));
    parser.addOption(secondsOption);
    parser.addOption(memoryOption);
    const QCommandLineOption floodTextOption(QStringLiteral("flood-text"),
                                             QStringLiteral("Show the flood as text, not in hex."));
    parser.addOption(floodOption);
    parser.addOption(floodTextOption);
    parser.process(app);
    const double floodRate = parser.value(floodOption).toDouble();
    const int seconds = std::max(1, parser.value(secondsOption).toInt());
    const int memorySeconds = std::max(5, parser.value(memoryOption).toInt());

    std::printf("Cyclic sending of a 6-byte hex frame into a pty drained by a reader, %d s per rate; "
                "load average %.2f:\n", seconds, bench::LoadAverage());
    if (floodRate > 0) {
        const bool asText = parser.isSet(floodTextOption);
        std::printf("while %.1f MB/s are written into the console, shown %s:\n", floodRate / 1e6,
                    asText ? "as text" : "in hex");
        MeasureRate(1, seconds, floodRate, asText);
        return 0;
    }
    for (std::uint32_t interval : {1u, 10u, 100u})
        MeasureRate(interval, seconds, 0, false);
    MeasurePlainQtTimer(seconds);

    std::printf("Resident memory, 1 ms cyclic sending into a pty nobody reads, %d s:\n", memorySeconds);
    MeasureMemoryUnread(memorySeconds);

    std::printf("Hang-up of the other side while sending every 10 ms:\n");
    MeasureHangUp();
    return 0;
}
