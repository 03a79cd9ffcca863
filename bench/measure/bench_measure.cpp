// The measurement window, measured:
//   1. plot frame time (a refresh that decimates the store and redraws at once, then a grab of
//      the plot) with 10^4, 10^5 and 10^6 samples in view, window 1000 x 700 offscreen;
//   2. poll rate reached against the simulated device on a pseudo-terminal at 9600 and 115200
//      bit/s, one register per poll, beside the line's own limit (request and reply back to back);
//   3. CPU of the process while text traffic arrives at 92,160 bytes/s (921,600 baud), without
//      the window, with it open, and with it open extracting numbers from every line.
// Options: --help. Prints figures only; never fails.

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QCheckBox>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/common/ProcessStats.h"
#include "measure/MeasurePlot.h"
#include "measure/MeasureWindow.h"
#include "measure/ModbusPoller.h"
#include "platform/serial/Gbk.h"
#include "platform/serial/SerialKit.h"
#include "simulator/PtyDevice.h"

namespace {

void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void PlotFrames()
{
    std::printf("plot frame time (refresh + grab, median of 15; all samples in view)\n");
    for (const int count : {10'000, 100'000, 1'000'000}) {
        measure::SeriesStore store;
        const int index = store.indexOf(QStringLiteral("01:0x0000"));
        const qint64 t0 = measure::Now() - qint64(count) * 1'000'000;  // one sample a millisecond
        for (int i = 0; i < count; ++i) {
            store.add(index, t0 + qint64(i) * 1'000'000, std::sin(i * 0.001) + 0.01 * (i % 7));
        }
        measure::MeasurePlot plot(store);
        plot.resize(1000, 500);
        plot.setSpan(measure::MeasurePlot::Span::All);
        plot.show();
        RunFor(50);
        // Wall time, and the thread's CPU time, which a busy machine inflates less.
        std::vector<double> ms, cpuMs;
        for (int frame = 0; frame < 15; ++frame) {
            QElapsedTimer timer;
            timer.start();
            const double cpu0 = bench::ThreadCpuSeconds();
            plot.refresh(measure::Now(), true);
            plot.grab();
            cpuMs.push_back((bench::ThreadCpuSeconds() - cpu0) * 1e3);
            ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::sort(ms.begin(), ms.end());
        std::sort(cpuMs.begin(), cpuMs.end());
        // The share of it that is decimation: min/max per pixel column over every sample.
        std::vector<double> decimation;
        measure::PlotPoints points;
        for (int frame = 0; frame < 15; ++frame) {
            QElapsedTimer timer;
            timer.start();
            measure::DecimateByColumn(store.history(index), store.origin(), 0, count / 1000.0, 1000, points);
            decimation.push_back(timer.nsecsElapsed() / 1e6);
        }
        std::sort(decimation.begin(), decimation.end());
        std::printf("  %8d samples: %6.2f ms wall (min %.2f, max %.2f), %.2f ms CPU; decimation alone %.2f ms\n",
                    count, ms[ms.size() / 2], ms.front(), ms.back(), cpuMs[cpuMs.size() / 2],
                    decimation[decimation.size() / 2]);
    }
}

void PollRate(int seconds)
{
    std::printf("poll rate against the simulated device (%d s each)\n", seconds);
    for (const auto& [baud, code] : {std::pair{9600, 5}, std::pair{115200, 1}}) {
        simulator::PtyDevice device;
        if (!device.start() || !device.model().setBaudCode(std::uint8_t(code))) {
            std::printf("  no pseudo-terminal\n");
            return;
        }
        traffic::PortSession session;
        session.SetMode(protocol::InterfaceMode::ModbusRtu);
        session.Open(device.portPath());
        session.Setup(baud, 8, platform::kParityNone, platform::kStopBitsOne);
        const platform::LineSettings line{baud, 8, platform::kParityNone, platform::kStopBitsOne};
        measure::ModbusPoller poller(session.exchange());
        poller.setLineSettings(line);
        measure::PollSettings settings;
        settings.intervalMs = 1;
        poller.start(settings);
        RunFor(seconds * 1000);
        poller.stop();
        const measure::PollStats& s = poller.stats();
        // Request and reply back to back; and with the 3.5-character silence MODBUS asks between
        // a reply and the next request.
        const double limit = 1000.0 / measure::LineTimeMs(8 + 7, line);
        const double withGap = 1000.0 / (measure::LineTimeMs(8 + 7, line) + measure::FrameGapNs(line) / 1e6);
        std::printf("  %6d bit/s: %6.1f polls/s; line limit %5.1f/s, with the frame gap %5.1f/s (%.0f%% of it); "
                    "valid %lld, no reply %lld, reply min/avg/max %.1f/%.1f/%.1f ms\n",
                    baud, double(s.valid) / seconds, limit, withGap, 100.0 * s.valid / seconds / withGap, s.valid,
                    s.noReply, s.minMs, s.averageMs(), s.maxMs);
    }
}

// Text lines at 92,160 bytes/s, delivered every 10 ms, to `sink` (or nowhere); CPU in % of a core.
template <class Sink>
double CpuAtLineRate(int seconds, Sink sink)
{
    const QByteArray line = platform::ToGbk(QStringLiteral("测量值=1.501\r\n"));
    QByteArray chunk;
    while (chunk.size() < 922) {
        chunk += line;
    }
    chunk.truncate(922);
    QTimer feed;
    feed.setTimerType(Qt::PreciseTimer);
    QObject::connect(&feed, &QTimer::timeout, &feed, [&] { sink(measure::Now(), chunk); });
    feed.start(10);
    RunFor(500);
    const double cpu0 = bench::ProcessCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    RunFor(seconds * 1000);
    return 100.0 * (bench::ProcessCpuSeconds() - cpu0) / (wall.nsecsElapsed() / 1e9);
}

void Cpu(int seconds)
{
    std::printf("CPU at 92,160 bytes/s of received text (%d s each, %% of one core)\n", seconds);
    const double none = CpuAtLineRate(seconds, [](qint64, const QByteArray&) {});
    std::printf("  without the window:                 %5.2f %%\n", none);
    traffic::PortSession closed;  // never opened: the window's own requests would be refused
    {
        measure::MeasureWindow window(closed);
        window.resize(1200, 800);
        window.show();
        const double open = CpuAtLineRate(seconds, [&window](qint64 at, const QByteArray& bytes) {
            window.onReceived(at, bytes);
        });
        std::printf("  window open, plot idle:             %5.2f %% (+%.2f)\n", open, open - none);
    }
    {
        measure::MeasureWindow window(closed);
        window.resize(1200, 800);
        window.show();
        for (QCheckBox* box : window.findChildren<QCheckBox*>()) {
            if (box->text() == QStringLiteral("文本提取")) {
                box->setChecked(true);
            }
        }
        const double extracting = CpuAtLineRate(seconds, [&window](qint64 at, const QByteArray& bytes) {
            window.onReceived(at, bytes);
        });
        std::printf("  window open, every line a sample:   %5.2f %% (+%.2f), %lld samples\n", extracting,
                    extracting - none, window.store().empty() ? 0LL : window.store().history(0).count());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Measurement window: plot frame time, poll rate, CPU."));
    parser.addHelpOption();
    QCommandLineOption only(QStringLiteral("only"), QStringLiteral("Run one part: plot, poll or cpu."),
                            QStringLiteral("part"));
    QCommandLineOption seconds(QStringLiteral("seconds"), QStringLiteral("Length of each timed run (default 5)."),
                               QStringLiteral("s"), QStringLiteral("5"));
    parser.addOption(only);
    parser.addOption(seconds);
    parser.process(app);
    const QString part = parser.value(only);
    const int s = std::max(1, parser.value(seconds).toInt());
    if (part.isEmpty() || part == QLatin1String("plot")) {
        PlotFrames();
    }
    if (part.isEmpty() || part == QLatin1String("poll")) {
        PollRate(s);
    }
    if (part.isEmpty() || part == QLatin1String("cpu")) {
        Cpu(s);
    }
    return 0;
}
