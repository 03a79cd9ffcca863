// The traffic log under load, with its window open (offscreen unless a display is given).
//
//   1. Appending: request/reply exchanges (an 8-byte MODBUS read, a 15-byte reply in two reads,
//      the verdict) until --rows rows; rows per second, and resident and anonymous memory, and
//      the store's file, after each million rows.
//   2. A receive flood at --rate bytes per second for --seconds, fed on the window thread in
//      reads of 100 bytes every millisecond, as the port delivers them, while the window shows
//      and follows the log: the longest stall of a 5 ms heartbeat, the rate reached, and every
//      byte read back from the log in order.
//   3. Scrolling the window from the newest row to the first and painting it.
//   4. Choosing a direction and a text to find over the whole log.
//
//   bench_trafficlog [--rows N] [--rate BYTES_PER_S] [--seconds S] [--cache-dir DIR]

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/common/ProcessStats.h"
#include "trafficlog/TrafficLog.h"
#include "trafficlog/TrafficLogModel.h"
#include "trafficlog/TrafficLogWindow.h"

namespace {

// The CPU time of a widget's paints (CPU, not wall-clock time, which a busy machine stretches).
class PaintTimer : public QObject {
public:
    // Benchmarks the traffic log with its window open, in four stages that main runs in order on
    // one TrafficLog and one window: appending MODBUS exchanges up to a row count, a timed receive
    // flood, scrolling, and filtering. During the flood, two precise timers run on the window
    // thread. One feeds bytes that Sequence generates, and the other is a heartbeat whose longest
    // gap is the stall figure. PaintTimer meanwhile measures the CPU time of each table paint.
    // Afterwards a fresh Sequence with the same seed reads the flood back from the store.
    // ScrollToTop runs once before the flood and once after it, on a larger log.
    qint64 longestUs = 0;
    qint64 totalUs = 0;
    int paints = 0;

protected:
    // Times a paint by removing itself, delivering the event straight to the widget, and then
    // reinstalling itself. It returns true, so the original delivery is consumed and the widget
    // paints only once.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        const double cpu0 = bench::ThreadCpuSeconds();
        // Without removing the filter first, sendEvent would pass the event back through this
        // filter and recurse without end.
        watched->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        watched->installEventFilter(this);
        const auto us = qint64((bench::ThreadCpuSeconds() - cpu0) * 1e6);
        longestUs = std::max(longestUs, us);
        totalUs += us;
        ++paints;
        return true;
    }
};

// Defaults used when no flag is given; main overwrites each field with the value that follows its
// flag.
struct Options {
    std::int64_t rows = 3'000'000;
    double rate = 20e6;
    double seconds = 10;
    QString cacheDir;
};

// Received bytes of the flood: xorshift32, so the log's bytes can be checked in order.
struct Sequence {
    // Any nonzero seed works here: xorshift32 started at zero would stay at zero.
    std::uint32_t state = 2463534242u;
    char next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Only the top byte of each 32-bit state goes into the flood.
        return char(state >> 24);
    }
};

void PrintMemory(const char* what, const trafficlog::TrafficLog& log)
{
    std::printf("  %-28s rows %9lld  RSS %7ld kB  anonymous %7ld kB  store in memory %6lld kB  on file %8lld kB\n",
                what, static_cast<long long>(log.store().rowCount()), bench::ResidentKb(), bench::AnonymousKb(),
                static_cast<long long>(log.store().residentBytes() / 1024),
                static_cast<long long>(log.store().fileBytes() / 1024));
}

void Appending(trafficlog::TrafficLog& log, trafficlog::TrafficLogWindow& window, std::int64_t rows)
{
    std::printf("1. appending request/reply exchanges (3 rows each), window open\n");
    log.setMode(protocol::InterfaceMode::ModbusRtu);
    const QByteArray request = QByteArray::fromHex("010300000005850d");
    // The 15-byte reply is delivered in two reads below: its first 7 bytes, then the remaining 8.
    const QByteArray reply = QByteArray::fromHex("01030a000100020003000400050000");
    const QString verdict = QStringLiteral("MODBUS 地址 01 功能 03 读保持寄存器：…，CRC正确，用时 3 ms");
    traffic::Stamp at = trafficlog::Now();
    QElapsedTimer clock;
    clock.start();
    std::int64_t lastMillion = 0;
    qint64 lastMs = 0;
    while (log.store().rowCount() < rows) {
        log.onSent(at, request);
        log.onReceived(at + 2'000'000, reply.first(7));
        log.onReceived(at + 3'000'000, reply.sliced(7));
        // Both judgements are passed on every exchange, one flagged false and one true, so each
        // exchange feeds the log with five calls.
        log.onReplyJudged(at + 3'000'000, verdict, false);
        log.onReplyJudged(at + 503'000'000, QStringLiteral("无应答（已等待 500 ms）"), true);
        // Advances past the latest offset used above (503'000'000), so stamps keep rising from one
        // exchange to the next.
        at += 510'000'000;
        // Integer division fires once per million crossed: at 1'000'003 rows, 1 > 0. The rate
        // assumes exactly 1e6 rows since the previous print, with max(1, …) guarding a zero
        // interval.
        if (log.store().rowCount() / 1'000'000 > lastMillion) {
            QApplication::processEvents();  // the window follows, as it would between reads
            lastMillion = log.store().rowCount() / 1'000'000;
            const qint64 ms = clock.elapsed();
            std::printf("  million %lld: %.0f rows/s\n", static_cast<long long>(lastMillion),
                        1e6 * 1000.0 / double(std::max<qint64>(1, ms - lastMs)));
            lastMs = ms;
            PrintMemory("", log);
        }
    }
    // Refreshes the model so it sees every appended row before the scroll stage.
    window.model()->refresh();
    QApplication::processEvents();
    std::printf("  %lld rows in %.2f s: %.0f rows/s\n", static_cast<long long>(log.store().rowCount()),
                clock.elapsed() / 1000.0, double(log.store().rowCount()) * 1000.0 / double(std::max<qint64>(1, clock.elapsed())));
}

void Flood(trafficlog::TrafficLog& log, trafficlog::TrafficLogWindow& window, double rate, double seconds)
{
    std::printf("2. receive flood at %.1f MB/s for %.0f s, window open and following\n", rate / 1e6, seconds);
    // The row count before onOpened; the read-back below starts one row past this index.
    const std::int64_t firstRow = log.store().rowCount();
    log.onOpened(trafficlog::Now(), QStringLiteral("/dev/ttyFLOOD"), {921600, 8, 0, 0});
    Sequence sequence;
    std::int64_t fed = 0;
    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = 0;
    qint64 longestStall = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, &heartbeat, [&] {
        const qint64 now = clock.nsecsElapsed() / 1000;
        // Gaps are in microseconds, so 30000 means 30 ms; these lines print only when BENCH_STALLS
        // is set.
        if (lastBeat > 0 && now - lastBeat > 30000 && std::getenv("BENCH_STALLS"))
            std::printf("  stall of %.1f ms at %.2f s\n", double(now - lastBeat) / 1000.0, double(now) / 1e6);
        // The first beat has no predecessor and records no gap. A healthy gap is about 5000 µs.
        if (lastBeat > 0)
            longestStall = std::max(longestStall, now - lastBeat);
        lastBeat = now;
    });
    heartbeat.start(5);
    qint64 longestFeed = 0;
    QTimer feeder;
    feeder.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feeder, &QTimer::timeout, &feeder, [&] {
        // What the line brought since the last turn, in reads of 100 bytes.
        const qint64 start = clock.nsecsElapsed();
        // due is cumulative from the clock's start, so a late turn feeds a larger batch instead of
        // dropping bytes. For example, at 20e6 B/s and 1.5 s, 30'000'000 bytes are due and only
        // the shortfall is fed.
        const auto due = std::int64_t(rate * double(start) / 1e9);
        char chunk[100];
        while (fed < due) {
            // The last read of a turn may be shorter than 100 bytes.
            const int n = int(std::min<std::int64_t>(sizeof chunk, due - fed));
            for (int i = 0; i < n; ++i)
                chunk[i] = sequence.next();
            log.onReceived(trafficlog::Now(), QByteArray(chunk, n));
            fed += n;
        }
        longestFeed = std::max(longestFeed, (clock.nsecsElapsed() - start) / 1000);
    });
    feeder.start(1);
    PaintTimer paints;
    // Filters the viewport only, so the paint figures cover the table cells alone.
    window.table()->viewport()->installEventFilter(&paints);
    const double cpu0 = bench::ProcessCpuSeconds();
    const long anon0 = bench::AnonymousKb();
    QElapsedTimer run;
    run.start();
    // Each call handles events for at most 50 ms, so the loop ends close to the requested
    // duration.
    while (run.elapsed() < qint64(seconds * 1000))
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    feeder.stop();
    heartbeat.stop();
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    std::printf("  fed %.1f MB in %.2f s (%.1f MB/s), longest stall of a 5 ms heartbeat %.1f ms, CPU %.0f%%\n",
                double(fed) / 1e6, elapsed, double(fed) / 1e6 / elapsed, double(longestStall) / 1000.0,
                100.0 * (bench::ProcessCpuSeconds() - cpu0) / elapsed);
    window.table()->viewport()->removeEventFilter(&paints);
    std::printf("  table paints: %d, longest %.1f ms CPU, %.1f ms CPU on average\n", paints.paints,
                double(paints.longestUs) / 1000.0, double(paints.totalUs) / 1000.0 / std::max(1, paints.paints));
    std::printf("  longest turn of the feeder %.1f ms\n", double(longestFeed) / 1000.0);
    std::printf("  anonymous memory %ld kB before the flood, %ld kB after\n", anon0, bench::AnonymousKb());
    PrintMemory("after the flood", log);

    // Refreshes the model once after the flood, before the stores rows are read back.
    window.model()->refresh();
    QElapsedTimer check;
    check.start();
    Sequence expected;
    std::int64_t seen = 0;
    bool inOrder = true;
    // Stops at the first byte that differs from a sequence regenerated from the same seed. The
    // later check seen == fed also catches bytes that never reached the log.
    for (std::int64_t i = firstRow + 1; i < log.store().rowCount() && inOrder; ++i) {
        const QByteArray bytes = log.store().row(i).bytes;
        for (const char c : bytes)
            if (c != expected.next()) {
                inOrder = false;
                break;
            }
        seen += bytes.size();
    }
    std::printf("  read back: %lld of %lld bytes, %s (%.2f s)\n", static_cast<long long>(seen),
                static_cast<long long>(fed), inOrder && seen == fed ? "all in order" : "MISMATCH",
                check.elapsed() / 1000.0);
}

void ScrollToTop(trafficlog::TrafficLogWindow& window)
{
    QTableView* table = window.table();
    QScrollBar* bar = window.scrollBar();
    // Starts from the newest row, painted, so the timed step below measures only the jump to the
    // top and its paint.
    bar->setValue(bar->maximum());
    table->viewport()->repaint();
    QElapsedTimer clock;
    clock.start();
    double cpu = bench::ThreadCpuSeconds();
    // repaint paints synchronously, so the timers cover both the scroll and the paint.
    bar->setValue(0);
    table->viewport()->repaint();
    std::printf("3. scroll from row %d to the top and paint: %.1f ms (%.1f ms CPU)\n", window.model()->rowCount(),
                double(clock.nsecsElapsed()) / 1e6, (bench::ThreadCpuSeconds() - cpu) * 1e3);
    clock.restart();
    cpu = bench::ThreadCpuSeconds();
    bar->setValue(bar->maximum() / 2);
    table->viewport()->repaint();
    std::printf("   to the middle and paint: %.1f ms (%.1f ms CPU)\n", double(clock.nsecsElapsed()) / 1e6,
                (bench::ThreadCpuSeconds() - cpu) * 1e3);
}

void Filtering(trafficlog::TrafficLogWindow& window)
{
    QElapsedTimer clock;
    const int rows = window.model()->rowCount();
    clock.start();
    // firstBatch is taken as soon as setCurrentIndex returns, before matching has finished.
    window.directionBox()->setCurrentIndex(1);  // 发送
    const double firstBatch = clock.elapsed() / 1000.0;
    // Matching continues across event-loop turns until isMatching reports false, so this loop
    // pumps events until then.
    while (window.model()->isMatching())
        QApplication::processEvents();
    std::printf("   first batch shown after %.3f s\n", firstBatch);
    std::printf("4. direction 发送 over %d rows: %d shown, %.2f s\n", rows, window.model()->rowCount(),
                clock.elapsed() / 1000.0);
    clock.restart();
    window.findBox()->setText(QStringLiteral("01 03 00 00"));
    while (window.model()->isMatching())
        QApplication::processEvents();
    std::printf("   and 查找 \"01 03 00 00\": %d shown, %.2f s\n", window.model()->rowCount(), clock.elapsed() / 1000.0);
    // Resets the find text and the direction to index 0.
    window.findBox()->clear();
    window.directionBox()->setCurrentIndex(0);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    Options options;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        // When a flag is the last argument, its value is empty. Converting an empty value gives 0:
        // zero rows means the appending loop never runs.
        const QString value = i + 1 < args.size() ? args[i + 1] : QString();
        if (a == QLatin1String("--rows"))
            options.rows = value.toLongLong(), ++i;
        else if (a == QLatin1String("--rate"))
            options.rate = value.toDouble(), ++i;
        else if (a == QLatin1String("--seconds"))
            options.seconds = value.toDouble(), ++i;
        else if (a == QLatin1String("--cache-dir"))
            options.cacheDir = value, ++i;
        else {
            std::printf("bench_trafficlog [--rows N] [--rate BYTES_PER_S] [--seconds S] [--cache-dir DIR]\n");
            return a == QLatin1String("--help") ? 0 : 2;
        }
    }
    // With no cache directory, the default-constructed log is used; otherwise the directory and
    // the receive pool's block size are passed in.
    trafficlog::TrafficLog log = options.cacheDir.isEmpty()
                                     ? trafficlog::TrafficLog()
                                     : trafficlog::TrafficLog(options.cacheDir, terminal::ReceivePool::kBlockSize);
    trafficlog::TrafficLogWindow window(&log);
    window.resize(1000, 600);
    // Setting BENCH_HIDDEN skips showing the window.
    if (!std::getenv("BENCH_HIDDEN"))
        window.showAndRaise();
    // Lets the window process its pending events before the first memory figures are printed.
    QApplication::processEvents();
    PrintMemory("start", log);
    Appending(log, window, options.rows);
    ScrollToTop(window);
    Flood(log, window, options.rate, options.seconds);
    ScrollToTop(window);
    Filtering(window);
    return 0;
}
