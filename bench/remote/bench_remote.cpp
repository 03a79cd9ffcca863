// A receive flood through a device server beside the same flood on a local pty: a thread writes a
// known sequence into a pty's master side as fast as the kernel takes it; the reader is the serial
// kit on the slave side (local), or a remote port through ser2net serving that slave (rfc2217://
// and socket://, with ser2net's default 64-byte buffers and with 4 KiB ones: "/4k"). The reader
// drains on every portEvent as the console does. Reported per path:
// MiB/s, CPU seconds of the reading (window) thread and of ser2net, both per MiB, resident memory,
// and whether every byte arrived in order.
//
//   bench_remote [--mib N]    (default 64)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "PtyPair.h"
#include "Ser2Net.h"
#include "bench/common/ProcessStats.h"
#include "platform/serial/SerialKit.h"
#include "platform/serial/RemotePort.h"

namespace {

char PatternByte(std::int64_t i)
{
    return char((i * 131 + i / 251) & 0xff);  // every value, 0xFF included, no short period
}

// CPU seconds (user + system) of another process, from /proc/PID/stat.
double OtherProcessCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

struct Result {
    double seconds = 0;
    double readerCpu = 0;
    double serverCpu = -1;
    std::int64_t bytes = 0;
    bool intact = true;
    long residentKb = 0;
};

// Floods `pty` with `total` bytes from a thread while the reader that `attach` connects drains the
// other side; returns when all arrived or 120 s passed.
Result Flood(PtyPair& pty, std::int64_t total, const std::function<void(Result&)>& attach, qint64 serverPid)
{
    Result r;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        char buffer[16384];
        std::int64_t sent = 0;
        while (sent < total && !stop) {
            const std::int64_t n = std::min<std::int64_t>(sizeof buffer, total - sent);
            for (std::int64_t i = 0; i < n; ++i)
                buffer[i] = PatternByte(sent + i);
            std::int64_t done = 0;
            while (done < n && !stop) {
                const ssize_t w = ::write(pty.masterFd(), buffer + done, size_t(n - done));
                if (w > 0) {
                    done += w;
                } else if (errno == EAGAIN || errno == EINTR) {
                    pollfd p{pty.masterFd(), POLLOUT, 0};
                    ::poll(&p, 1, 50);
                } else {
                    return;
                }
            }
            sent += done;
        }
    });
    const double cpu0 = bench::ThreadCpuSeconds();
    const double server0 = OtherProcessCpuSeconds(serverPid);
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (r.bytes >= total || clock.elapsed() > 120000)
            loop.quit();
    });
    poll.start(5);
    attach(r);
    loop.exec();
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    r.readerCpu = bench::ThreadCpuSeconds() - cpu0;
    if (serverPid > 0)
        r.serverCpu = OtherProcessCpuSeconds(serverPid) - server0;
    r.residentKb = bench::ResidentKb();
    stop = true;
    writer.join();
    return r;
}

void Check(Result& r, const char* buffer, std::int64_t n)
{
    for (std::int64_t i = 0; i < n && r.intact; ++i)
        r.intact = buffer[i] == PatternByte(r.bytes + i);
    r.bytes += n;
}

void Print(const char* path, const Result& r)
{
    const double mib = double(r.bytes) / (1024.0 * 1024.0);
    std::printf("%-10s %8.1f %8.2f %9.1f %14.3f %15s %9ld %s\n", path, mib, r.seconds, mib / r.seconds,
                r.readerCpu / mib,
                r.serverCpu < 0 ? "-" : QByteArray::number(r.serverCpu / mib, 'f', 3).constData(), r.residentKb,
                r.intact ? "intact" : "CORRUPT");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::int64_t mib = 64;
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--mib") && i + 1 < args.size()) {
            mib = qMax(1LL, args[++i].toLongLong());
        } else {
            std::printf("usage: bench_remote [--mib N]   (default 64; needs ser2net for the remote rows)\n");
            return args[i] == QLatin1String("--help") ? 0 : 2;
        }
    }
    const std::int64_t total = mib * 1024 * 1024;
    std::printf("flood of %lld MiB from a pty's master side, read on the window thread\n", (long long)mib);
    std::printf("%-10s %8s %8s %9s %14s %15s %9s %s\n", "path", "MiB", "seconds", "MiB/s", "reader CPU s/MiB",
                "ser2net CPU s/MiB", "RSS kB", "content");

    {
        PtyPair pty;
        platform::SerialKit kit;
        if (kit.Open(pty.slavePath()) != platform::SerialError::Ok)
            return 1;
        Result r = Flood(pty, total, [&](Result& res) {
            QObject::connect(&kit, &platform::SerialKit::portEvent, &kit, [&] {
                char buffer[4096];
                std::int64_t n = 0;
                while (kit.Read(buffer, sizeof buffer, &n) == platform::SerialError::Ok && n > 0)
                    Check(res, buffer, n);
            });
        }, 0);
        Print("local pty", r);
    }

    if (!Ser2Net::IsInstalled()) {
        std::printf("ser2net is not installed: no remote figures\n");
        return 0;
    }
    struct Path {
        const char* name;
        Ser2Net::Kind kind;
        int bufferSize;
    };
    for (const Path& path : {Path{"rfc2217", Ser2Net::Kind::Rfc2217, Ser2Net::kDefaultBufferSize},
                             Path{"socket", Ser2Net::Kind::RawTcp, Ser2Net::kDefaultBufferSize},
                             Path{"rfc2217/4k", Ser2Net::Kind::Rfc2217, 4096},
                             Path{"socket/4k", Ser2Net::Kind::RawTcp, 4096}}) {
        PtyPair pty;
        Ser2Net server(pty.slavePath(), path.kind);
        server.setBufferSize(path.bufferSize);
        if (!server.start()) {
            std::printf("ser2net did not start: %s\n", server.output().constData());
            return 1;
        }
        platform::serial::RemotePort port;
        bool up = false;
        QObject::connect(&port, &platform::serial::RemotePort::connected, &port, [&] { up = true; });
        port.open(server.url());
        QElapsedTimer wait;
        wait.start();
        while (!up && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (!up)
            return 1;
        Result r = Flood(pty, total, [&](Result& res) {
            QObject::connect(&port, &platform::serial::RemotePort::portEvent, &port, [&] {
                char buffer[4096];
                std::int64_t n = 0;
                while (port.Read(buffer, sizeof buffer, &n) == platform::SerialError::Ok && n > 0)
                    Check(res, buffer, n);
            });
        }, server.processId());
        Print(path.name, r);
    }
    return 0;
}
