// Start-up: time from process start to the console's window shown, and resident memory at rest.
// Run through bench/startup/run.sh, which starts it several times under a real X server and
// passes the launch time in BENCH_T0_NS (nanoseconds, CLOCK_REALTIME).

#include <QDialog>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <ctime>

#include "app/CorvaneApp.h"
#include "bench/common/ProcessStats.h"

namespace {

long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

}  // namespace

int main(int argc, char** argv)
{
    const QByteArray t0 = qgetenv("BENCH_T0_NS");
    const long long start = t0.isEmpty() ? nowNs() : t0.toLongLong();

    CCorvaneApp app(argc, argv);
    // The console starts as it always does: InitInstance() builds the window and runs it. Shown
    // means exposed and painted once: poll the event loop until the window is exposed, then let
    // one paint go through.
    QTimer poll;
    long long shownNs = 0;
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        if (shownNs != 0)
            return;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dlg = qobject_cast<QDialog*>(widget);
            QWindow* window = dlg ? dlg->windowHandle() : nullptr;
            if (!window || !window->isExposed())
                continue;
            dlg->repaint();
            shownNs = nowNs();
            QTimer::singleShot(1000, &app, [&] {
                std::printf("startup_ms %.1f rss_kb_at_rest %ld\n", (shownNs - start) / 1e6,
                            bench::ResidentKb());
                QCoreApplication::exit(0);  // ends the window's event loop, which runs in place of exec()
            });
            return;
        }
    });
    poll.start(1);
    return app.InitInstance();
}
