// qlr7305-sim: the simulated QLR7305 device on a pseudo-terminal, for any program to talk to.
//
// Prints the pseudo-terminal's path as one line on stdout, then serves until SIGINT or SIGTERM.
// A program that opens the path is on the device's line: the console, a serial terminal, a MODBUS
// master. Bad options end it with a message on stderr and exit code 2.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "res/ProductInfo.h"
#include "simulator/PtyDevice.h"

namespace {

constexpr int kBadOption = 2;

// The signal handler only writes a byte here; the event loop reads it and quits.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

bool InstallStopSignals()
{
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = OnSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

[[noreturn]] void FailOption(const QCommandLineParser& parser, const QString& message)
{
    std::fprintf(stderr, "qlr7305-sim: %s\n\n%s", qPrintable(message), qPrintable(parser.helpText()));
    std::exit(kBadOption);
}

// The option's value as a number from `low` to `high`: decimal, or hex after 0x (a leading zero
// is just a zero, never octal); fails otherwise.
std::uint8_t NumberOption(const QCommandLineParser& parser, const QString& name, unsigned low, unsigned high)
{
    const QString text = parser.value(name);
    const bool hex = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
    bool ok = false;
    const unsigned value = hex ? text.mid(2).toUInt(&ok, 16) : text.toUInt(&ok, 10);
    if (!ok || value < low || value > high) {
        FailOption(parser, QStringLiteral("--%1 takes a number from %2 to %3, not \"%4\"")
                               .arg(name)
                               .arg(low)
                               .arg(high)
                               .arg(parser.value(name)));
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qlr7305-sim"));
    QCoreApplication::setApplicationVersion(corvane::Version());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated QLR7305 measuring device on a pseudo-terminal. Prints the path to open (as a\n"
        "serial port, at the device's baud rate) and answers TS frames and MODBUS RTU requests\n"
        "until stopped with Ctrl+C or SIGTERM. Its answers are the simulator's own layouts\n"
        "(docs/simulated-device.md), not a real device's."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption address(QStringLiteral("address"),
                                     QStringLiteral("Device address, 1 to 247, decimal or hex after 0x (default: 1, from\n"
                                                    "the factory number 52300)."),
                                     QStringLiteral("N"));
    const QCommandLineOption baudCode(
        QStringLiteral("baud-code"),
        QStringLiteral("Baud-rate code: 1 = 115200, 2 = 57600, 3 = 38400, 4 = 19200, 5 = 9600 (default: 5)."),
        QStringLiteral("N"));
    parser.addOption(address);
    parser.addOption(baudCode);
    if (!parser.parse(QCoreApplication::arguments())) {
        FailOption(parser, parser.errorText());
    }
    // --help-all, which the help option brings with it, shows the same help: the simulator takes
    // none of Qt's own options.
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("help-all"))) {
        parser.showHelp(0);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parser.showVersion();
    }
    if (!parser.positionalArguments().isEmpty()) {
        FailOption(parser, QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().first()));
    }

    simulator::PtyDevice device;
    if (parser.isSet(address)) {
        device.model().setAddress(NumberOption(parser, QStringLiteral("address"), 1, 247));
    }
    if (parser.isSet(baudCode)) {
        device.model().setBaudCode(NumberOption(parser, QStringLiteral("baud-code"), 1, 5));
    }

    if (!InstallStopSignals()) {
        std::perror("qlr7305-sim: signals");
        return 1;
    }
    QSocketNotifier stopNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

    QString error;
    if (!device.start(&error)) {
        std::fprintf(stderr, "qlr7305-sim: no pseudo-terminal: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("%s\n", qPrintable(device.portPath()));
    std::fflush(stdout);
    std::fprintf(stderr, "qlr7305-sim: address %u, %d bit/s, on %s; Ctrl+C ends it.\n",
                 unsigned{device.model().address()}, device.model().lineBaudRate(), qPrintable(device.portPath()));
    return app.exec();
}
