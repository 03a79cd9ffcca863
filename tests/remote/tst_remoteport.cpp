// Remote ports over real TCP: against ser2net serving a pseudo-terminal (bytes both ways, the line
// settings in the pty's termios, the server going away) and against servers written here that
// misbehave (banners, refusals, split replies, floods, endless subnegotiation, wrong settings).

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include "PtyPair.h"
#include "Ser2Net.h"
#include "SerialErrorText.h"
#include "WireFrames.h"
#include "platform/serial/RemotePort.h"
#include "TestProgram.h"

using platform::SerialError;
using platform::serial::RemotePort;

Q_DECLARE_METATYPE(Ser2Net::Kind)

#define REQUIRE_SER2NET()                                   \
    do {                                                    \
        if (!Ser2Net::IsInstalled())                        \
            QSKIP("ser2net is not installed (scripts/deps.sh)"); \
    } while (false)

namespace {

// Reads whatever the port announces, unless paused.
class Receiver : public QObject {
public:
    // Holds a reference, so the port must outlive this receiver; every portEvent triggers a drain,
    // and bytes accumulate in `bytes` for the test to compare.
    explicit Receiver(RemotePort& port) : m_port(port)
    {
        connect(&port, &RemotePort::portEvent, this, [this] { drain(); });
    }
    // Reads in 4096-byte chunks until Read reports an error or returns zero bytes, so one call
    // empties everything the port holds at that moment.
    void drain()
    {
        if (paused)
            return;
        char buffer[4096];
        std::int64_t n = 0;
        while (m_port.Read(buffer, sizeof buffer, &n) == SerialError::Ok && n > 0)
            bytes.append(buffer, qsizetype(n));
    }
    QByteArray bytes;
    // While set, portEvent is ignored and the port keeps its bytes; the flood test uses this to
    // simulate a receiver that falls behind.
    bool paused = false;

private:
    RemotePort& m_port;
};

// Opens `url` and pumps the event loop for up to 5 seconds until either connected or openFailed
// fires; success needs exactly one connected emission and the port reporting itself open.
bool OpenAndWait(RemotePort& port, const QString& url)
{
    QSignalSpy connected(&port, &RemotePort::connected);
    QSignalSpy failed(&port, &RemotePort::openFailed);
    port.open(url);
    (void)QTest::qWaitFor([&] { return !connected.isEmpty() || !failed.isEmpty(); }, 5000);
    if (!failed.isEmpty())
        qWarning() << "open failed:" << failed.first().first().toString();
    return connected.size() == 1 && port.IsOpen();
}

// A server written for the test: takes one client and says what the test tells it to.
class FakeServer {
public:
    // Port 0 lets the system pick a free loopback port, which url() reads back through
    // serverPort().
    FakeServer() { m_server.listen(QHostAddress::LocalHost, 0); }
    QString url(const char* scheme) const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1StringView(scheme)).arg(m_server.serverPort());
    }
    bool accept()
    {
        // qWaitFor keeps the event loop turning, so the port's own connection attempt can progress
        // while the server waits up to 3 seconds.
        if (!QTest::qWaitFor([&] { return m_server.hasPendingConnections(); }, 3000))
            return false;
        client = m_server.nextPendingConnection();
        // Low delay turns off send coalescing, so the tiny writes of sendByteByByte are not merged
        // into one segment.
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return true;
    }
    void send(const QByteArray& bytes)
    {
        client->write(bytes);
        // flush pushes the bytes to the socket now instead of waiting for a later turn of the
        // event loop.
        client->flush();
    }
    // One byte per TCP segment, as far as the network stack allows.
    void sendByteByByte(const QByteArray& bytes)
    {
        for (char c : bytes) {
            send(QByteArray(1, c));
            // The 3 ms pause between bytes gives each one a chance to leave as its own segment.
            QTest::qWait(3);
        }
    }
    QByteArray received()
    {
        // readAll drains the socket, so the bytes are kept in m_received and callers always search
        // the whole history since accept().
        m_received += client->readAll();
        return m_received;
    }
    // Null until accept() succeeds; send, received and the tests dereference it only after that.
    QTcpSocket* client = nullptr;

private:
    QTcpServer m_server;
    QByteArray m_received;
};

// The purge request that OpenOnFake waits to see before it sends the confirmation.
const QByteArray kPurgeBoth = FromHex("ff fa 2c 0c 03 ff f0");

// Opens `port` on a FakeServer speaking RFC 2217 that answers with `greeting`. When that agrees to
// COM-PORT-OPTION, the port must purge the server's buffers and stay connecting until the server
// confirms the purge.
bool OpenOnFake(RemotePort& port, FakeServer& fake, const QByteArray& greeting, bool byteByByte = false)
{
    QSignalSpy connected(&port, &RemotePort::connected);
    port.open(fake.url("rfc2217"));
    if (!fake.accept())
        return false;
    if (byteByByte)
        fake.sendByteByByte(greeting);
    else
        fake.send(greeting);
    if (greeting.contains(FromHex("ff fd 2c"))) {
        // A connected signal already emitted here would mean the port finished opening without
        // waiting for the purge confirmation, which counts as failure.
        if (!QTest::qWaitFor([&] { return fake.received().contains(kPurgeBoth); }, 3000) || !connected.isEmpty())
            return false;
        const QByteArray confirmation = FromHex("ff fa 2c 70 03 ff f0");
        if (byteByByte)
            fake.sendByteByByte(confirmation);
        else
            fake.send(confirmation);
    }
    return QTest::qWaitFor([&] { return connected.size() == 1; }, 3000);
}

// A listening socket whose accept queue is full: a further connection attempt gets no answer.
class SilentListener {
public:
    // Binds to loopback with port 0 (the zero-initialised address), reads the chosen port back
    // with getsockname, and uses a backlog of 0 so that a few pending connections fill the queue.
    SilentListener()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 0);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        for (int& filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(filler, F_SETFL, O_NONBLOCK);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
        // Gives the filler handshakes time to take up the accept queue before a test connects.
        QTest::qWait(50);
    }
    // The fillers are closed before the listener; nothing is ever accepted from the queue.
    ~SilentListener()
    {
        for (int filler : m_fillers)
            ::close(filler);
        ::close(m_listener);
    }
    std::uint16_t port = 0;

private:
    int m_listener = -1;
    int m_fillers[3] = {-1, -1, -1};
};

// Returns 261 bytes: every value 0x00 to 0xFF once, then a run of repeated 0xFF with one 0x00
// inside, ending on 0xFF, so runs of that byte and a trailing one must cross intact as data.
QByteArray AllByteValues()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes + FromHex("ff ff ff 00 ff");
}

// The five confirmations ser2net gives for 115200 8N1 without flow control.
const QByteArray kConfirm115200 = FromHex("ff fa 2c 65 00 01 c2 00 ff f0  ff fa 2c 66 08 ff f0  ff fa 2c 67 01 ff f0"
                                          "ff fa 2c 68 01 ff f0  ff fa 2c 69 01 ff f0");

}  // namespace

class TestRemotePort : public QObject {
    Q_OBJECT
private slots:
    void bytesBothWays_data();
    void bytesBothWays();
    void lineSettingsReachThePty_data();
    void lineSettingsReachThePty();
    void serverStoppedWhileOpen_data();
    void serverStoppedWhileOpen();
    void openFails_data();
    void openFails();
    void cancelledOpenSaysNothing();
    void greetingsAndRefusals_data();
    void greetingsAndRefusals();
    void replySplitAcrossSegments();
    void settingsTheServerDidNotApply();
    void settingsChangedBeforeConfirmed();
    void lineStateErrorsAreCounted();
    void endlessSubnegotiationEndsTheConnection();
    void floodCostsBoundedMemoryAndLosesNothing_data();
    void floodCostsBoundedMemoryAndLosesNothing();
    void writeQueueIsCapped();
    void queuedBytesAreDataBytes();
    void togglingServerGetsFewAnswers();
};

void TestRemotePort::bytesBothWays_data()
{
    QTest::addColumn<Ser2Net::Kind>("kind");
    QTest::newRow("rfc2217") << Ser2Net::Kind::Rfc2217;
    QTest::newRow("raw TCP") << Ser2Net::Kind::RawTcp;
}

void TestRemotePort::bytesBothWays()
{
    REQUIRE_SER2NET();
    QFETCH(Ser2Net::Kind, kind);
    PtyPair pty;
    Ser2Net server(pty.slavePath(), kind);
    QVERIFY2(server.start(), server.output());
    RemotePort port;
    Receiver rx(port);
    QSignalSpy notices(&port, &RemotePort::notice);
    QVERIFY(OpenAndWait(port, server.url()));
    // DevicePath must echo the URL given to open, unchanged.
    QCOMPARE(port.DevicePath(), server.url());

    const QByteArray all = AllByteValues();
    // A single Write of all 261 bytes, checked on the pty side byte for byte, and then the same
    // bytes are sent the other way.
    QCOMPARE(port.Write(all.constData(), all.size()), SerialError::Ok);
    QCOMPARE(pty.readExactly(int(all.size())), all);
    QVERIFY(pty.write(all));
    QTRY_COMPARE(rx.bytes, all);

    // socket:// says once that it carries no line settings; rfc2217:// has nothing to say.
    QCOMPARE(notices.size(), kind == Ser2Net::Kind::RawTcp ? 1 : 0);
    if (kind == Ser2Net::Kind::RawTcp) {
        QVERIFY(notices.first().first().toString().contains(QStringLiteral("线路设置无法应用")));
        // On a raw socket, Setup still returns Ok and records the request, but nothing reaches the
        // line and the notice is not repeated.
        QCOMPARE(port.Setup(115200, 8, platform::kParityNone, platform::kStopBitsOne), SerialError::Ok);
        QCOMPARE(port.RequestedSettings().baudRate, 115200);
        // 200 ms gives any stray setting time to reach the pty before the baud rate is checked.
        QTest::qWait(200);
        QCOMPARE(pty.line().baudRate, 9600);  // as ser2net's configuration has it
        QCOMPARE(notices.size(), 1);
    }
}

void TestRemotePort::lineSettingsReachThePty_data()
{
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("parityCode");
    QTest::addColumn<int>("stopBitCode");
    QTest::addColumn<int>("stopBits");
    QTest::newRow("19200 8N1") << 19200 << platform::kParityNone << platform::kStopBitsOne << 1;
    QTest::newRow("921600 two stop bits") << 921600 << platform::kParityNone << platform::kStopBitsTwo << 2;
    QTest::newRow("115200 even parity") << 115200 << platform::kParityEven << platform::kStopBitsOne << 1;
    QTest::newRow("4800 odd parity, two stop bits") << 4800 << platform::kParityOdd << platform::kStopBitsTwo << 2;
}

void TestRemotePort::lineSettingsReachThePty()
{
    REQUIRE_SER2NET();
    QFETCH(int, baudRate);
    QFETCH(int, parityCode);
    QFETCH(int, stopBitCode);
    QFETCH(int, stopBits);
    PtyPair pty;
    Ser2Net server(pty.slavePath(), Ser2Net::Kind::Rfc2217);
    QVERIFY2(server.start(), server.output());
    RemotePort port;
    QSignalSpy reports(&port, &RemotePort::settingsReport);
    QVERIFY(OpenAndWait(port, server.url()));

    QCOMPARE(port.Setup(baudRate, 8, parityCode, stopBitCode), SerialError::Ok);
    // settingsReport carries a list of settings that were not applied; an empty list means every
    // value was confirmed.
    QVERIFY(reports.wait(3000));
    // Every value confirmed as asked (parity included: the server confirms it, although a
    // pseudo-terminal keeps no parity flag for the termios below to show).
    QCOMPARE(reports.first().first().toStringList(), QStringList());
    const PtyPair::Line line = pty.line();
    QCOMPARE(line.baudRate, baudRate);
    QCOMPARE(line.stopBits, stopBits);
    QCOMPARE(line.dataBits, 8);
}

void TestRemotePort::serverStoppedWhileOpen_data()
{
    // Same two rows as bytesBothWays: one ser2net server per scheme.
    bytesBothWays_data();
}

void TestRemotePort::serverStoppedWhileOpen()
{
    REQUIRE_SER2NET();
    QFETCH(Ser2Net::Kind, kind);
    PtyPair pty;
    Ser2Net server(pty.slavePath(), kind);
    QVERIFY2(server.start(), server.output());
    RemotePort port;
    Receiver rx(port);
    QSignalSpy lost(&port, &RemotePort::portLost);
    QVERIFY(OpenAndWait(port, server.url()));
    QCOMPARE(port.Write("?", 1), SerialError::Ok);
    QCOMPARE(pty.readExactly(1), QByteArray("?"));
    QVERIFY(pty.write("last words"));
    // Bytes received before the server stops must arrive; after the loss none may be added.
    QTRY_COMPARE(rx.bytes, QByteArray("last words"));

    server.stop();
    // Stopping ser2net closes the TCP connection, which the port must report as portLost within 3
    // seconds.
    QVERIFY(lost.wait(3000));
    QVERIFY(lost.first().first().toString().contains(QStringLiteral("关闭了连接")));
    QVERIFY(!port.IsOpen());
    // After the loss the port refuses writes with NotOpen instead of queueing them.
    QCOMPARE(port.Write("x", 1), SerialError::NotOpen);
    QTest::qWait(200);
    // The extra 200 ms wait gives a duplicate portLost time to show up.
    QCOMPARE(lost.size(), 1);
    QCOMPARE(rx.bytes, QByteArray("last words"));
}

void TestRemotePort::openFails_data()
{
    QTest::addColumn<QString>("target");  // how the test makes the address
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("timeoutMs");
    QTest::newRow("connection refused") << "refused" << "连接被拒绝" << 500;
    // A name under .invalid never resolves; the time limit leaves the resolver time to say so.
    QTest::newRow("unknown host") << "rfc2217://no-such-device-server.invalid:2217" << "找不到主机" << 10000;
    QTest::newRow("address without port") << "rfc2217://plant-gw" << "缺少端口号" << 500;
    QTest::newRow("no answer to connecting") << "silent" << "超时" << 500;
    QTest::newRow("no answer to RFC 2217") << "mute" << "没有应答 RFC 2217" << 500;
}

void TestRemotePort::openFails()
{
    QFETCH(QString, target);
    QFETCH(QString, words);
    QFETCH(int, timeoutMs);
    SilentListener silent;
    FakeServer mute;  // accepts and never says a word
    // The rows "refused", "silent" and "mute" are replaced by loopback URLs made here; the other
    // rows are used as written.
    QString url = target;
    if (target == QLatin1String("refused"))
        url = QStringLiteral("socket://127.0.0.1:%1").arg(FreeLoopbackPort());
    else if (target == QLatin1String("silent"))
        url = QStringLiteral("socket://127.0.0.1:%1").arg(silent.port);
    else if (target == QLatin1String("mute"))
        url = mute.url("rfc2217");

    RemotePort port;
    QSignalSpy connected(&port, &RemotePort::connected);
    QSignalSpy failed(&port, &RemotePort::openFailed);
    // timeoutMs is the open's time limit; the unknown-host row gives 10 seconds so the resolver's
    // answer can come first.
    port.open(url, timeoutMs);
    // A URL that ParsePortUrl rejects must leave the port not connecting, while a parsable one
    // starts a connection; either way openFailed is expected below.
    QCOMPARE(port.IsConnecting(), platform::serial::ParsePortUrl(url).has_value());
    // The spy waits 5 seconds past the port's own limit, so a slow failure still counts, just not
    // a missing one.
    QVERIFY(failed.wait(timeoutMs + 5000));
    QVERIFY2(failed.first().first().toString().contains(words), qPrintable(failed.first().first().toString()));
    QVERIFY(!port.IsOpen());
    QVERIFY(!port.IsConnecting());
    QVERIFY(port.DevicePath().isEmpty());
    // For example, with the 10000 ms row this waits min(10000, 500) + 100 = 600 ms, long enough
    // for a second openFailed from a leftover timer to appear.
    QTest::qWait(qMin(timeoutMs, 500) + 100);  // nothing more comes
    QCOMPARE(failed.size(), 1);
    QCOMPARE(connected.size(), 0);
}

void TestRemotePort::cancelledOpenSaysNothing()
{
    SilentListener silent;
    RemotePort port;
    QSignalSpy connected(&port, &RemotePort::connected);
    QSignalSpy failed(&port, &RemotePort::openFailed);
    // The silent listener never completes the handshake, so the port stays connecting until its
    // 300 ms limit would end it.
    port.open(QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.port), 300);
    QTest::qWait(50);
    QVERIFY(port.IsConnecting());
    port.cancelOpen();
    QVERIFY(!port.IsConnecting());
    // 500 ms is longer than the 300 ms limit: a timer left running by cancelOpen would have
    // emitted openFailed by now.
    QTest::qWait(500);
    QCOMPARE(failed.size(), 0);
    QCOMPARE(connected.size(), 0);
}

void TestRemotePort::greetingsAndRefusals_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("comPort");
    QTest::newRow("banner, binary and SGA refused, COM-PORT agreed")
        << QByteArray("Welcome to the device server\r\n") + FromHex("ff fc 00 ff fe 00 ff fc 03 ff fd 2c")
        << QByteArray("Welcome to the device server\r\n") << true;
    // Text after the refusal must come through as data, while the port answers without sending any
    // subnegotiation.
    QTest::newRow("COM-PORT refused") << FromHex("ff fb 01 ff fe 2c") + "ready" << QByteArray("ready") << false;
}

void TestRemotePort::greetingsAndRefusals()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QByteArray, data);
    QFETCH(bool, comPort);
    FakeServer fake;
    RemotePort port;
    Receiver rx(port);
    QSignalSpy notices(&port, &RemotePort::notice);
    QSignalSpy reports(&port, &RemotePort::settingsReport);
    QVERIFY(OpenOnFake(port, fake, greeting));
    QTRY_COMPARE(rx.bytes, data);

    QCOMPARE(port.Setup(115200, 8, platform::kParityNone, platform::kStopBitsOne), SerialError::Ok);
    if (comPort) {
        // Opening purged the server's buffers and asked for error notifications, before anything else.
        QVERIFY(fake.received().contains(kPurgeBoth + FromHex("ff fa 2c 0a 1e ff f0")));
        QTRY_VERIFY(fake.received().contains(FromHex("ff fa 2c 01 00 01 c2 00 ff f0")));
        // The fake answers with the five confirmations for 115200 8N1, which must produce an empty
        // report and no notice.
        fake.send(kConfirm115200);
        QVERIFY(reports.wait(3000));
        QCOMPARE(reports.first().first().toStringList(), QStringList());
        QCOMPARE(notices.size(), 0);
    } else {
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.first().first().toString().contains(QStringLiteral("不接受 RFC 2217")));
        QVERIFY(reports.wait(3000));
        const QStringList unapplied = reports.first().first().toStringList();
        // With the option refused, all five requested settings are reported as unapplied, each
        // with the same reason.
        QCOMPARE(unapplied.size(), 5);
        for (const QString& item : unapplied)
            QVERIFY2(item.contains(QStringLiteral("服务器不支持 RFC 2217")), qPrintable(item));
        QTest::qWait(100);
        QVERIFY(!fake.received().contains(FromHex("ff fa")));  // no subnegotiation was sent
        QVERIFY(fake.received().contains(FromHex("ff fe 01")));  // echo refused
    }
    QVERIFY(port.IsOpen());
}

void TestRemotePort::replySplitAcrossSegments()
{
    FakeServer fake;
    RemotePort port;
    Receiver rx(port);
    QSignalSpy reports(&port, &RemotePort::settingsReport);
    // The greeting and the purge confirmation are sent one byte per segment, so the port must
    // parse replies that arrive in pieces.
    QVERIFY(OpenOnFake(port, fake, FromHex("ff fd 2c"), true));
    QCOMPARE(port.Setup(115200, 8, platform::kParityNone, platform::kStopBitsOne), SerialError::Ok);
    // The data after the confirmations uses doubled 0xFF: for example "ff ff" becomes one 0xFF and
    // "ff ff ff ff" becomes two, which gives the expected 01 ff 02 ff ff 03.
    fake.sendByteByByte(kConfirm115200 + FromHex("01 ff ff 02 ff ff ff ff 03"));
    QTRY_COMPARE(reports.size(), 1);
    QCOMPARE(reports.first().first().toStringList(), QStringList());
    QTRY_COMPARE(rx.bytes, FromHex("01 ff 02 ff ff 03"));
}

void TestRemotePort::settingsTheServerDidNotApply()
{
    FakeServer fake;
    RemotePort port;
    QSignalSpy reports(&port, &RemotePort::settingsReport);
    QVERIFY(OpenOnFake(port, fake, FromHex("ff fd 2c")));
    QCOMPARE(port.Setup(115200, 8, platform::kParityEven, platform::kStopBitsOne), SerialError::Ok);
    // 9600 in force, parity none in force, no answer about flow control.
    fake.send(FromHex("ff fa 2c 65 00 00 25 80 ff f0  ff fa 2c 66 08 ff f0  ff fa 2c 67 01 ff f0"
                      "ff fa 2c 68 01 ff f0"));
    // Flow control is never confirmed, so the report can only come once the port's settings
    // timeout ends; 2 seconds are added for margin.
    QVERIFY(reports.wait(RemotePort::kSettingsTimeoutMs + 2000));
    QCOMPARE(reports.first().first().toStringList(),
             (QStringList{QStringLiteral("波特率 115200（服务器采用 9600）"), QStringLiteral("校验位 偶校验（服务器采用 无）"),
                          QStringLiteral("流控制 无（服务器未确认）")}));
    QVERIFY(port.IsOpen());
    // Nine data bits are refused outright with SetupFailed, while the port stays open.
    QCOMPARE(port.Setup(9600, 9, platform::kParityNone, platform::kStopBitsOne), SerialError::SetupFailed);
}

void TestRemotePort::settingsChangedBeforeConfirmed()
{
    FakeServer fake;
    RemotePort port;
    QSignalSpy reports(&port, &RemotePort::settingsReport);
    QVERIFY(OpenOnFake(port, fake, FromHex("ff fd 2c")));
    // The baud box turned twice in a row; the server answers each command in turn.
    QCOMPARE(port.Setup(9600, 8, platform::kParityNone, platform::kStopBitsOne), SerialError::Ok);
    QCOMPARE(port.Setup(115200, 8, platform::kParityNone, platform::kStopBitsOne), SerialError::Ok);
    // The first set of confirmations answers the 9600 request and the second answers 115200; only
    // one report follows, and it is measured against the latest request.
    fake.send(FromHex("ff fa 2c 65 00 00 25 80 ff f0  ff fa 2c 66 08 ff f0  ff fa 2c 67 01 ff f0"
                      "ff fa 2c 68 01 ff f0  ff fa 2c 69 01 ff f0") +
              kConfirm115200);
    QVERIFY(reports.wait(3000));
    QCOMPARE(reports.first().first().toStringList(), QStringList());
    QTest::qWait(100);
    // A second report within 100 ms would mean the earlier request was reported on its own.
    QCOMPARE(reports.size(), 1);
}

void TestRemotePort::lineStateErrorsAreCounted()
{
    FakeServer fake;
    RemotePort port;
    QSignalSpy errors(&port, &RemotePort::lineErrors);
    QVERIFY(OpenOnFake(port, fake, FromHex("ff fd 2c")));
    // Overrun and framing; parity and break; then data ready with the transmitter empty (no error).
    fake.send(FromHex("ff fa 2c 6a 0a ff f0  ff fa 2c 6a 14 ff f0  ff fa 2c 6a 61 ff f0"));
    // Three line-state messages produce two lineErrors signals, because the third carries no error
    // bits.
    QTRY_COMPARE(errors.size(), 2);
    QCOMPARE(errors.at(0).first().value<std::uint32_t>(), platform::serial::kLineOverrun | platform::serial::kLineFraming);
    QCOMPARE(errors.at(1).first().value<std::uint32_t>(), platform::serial::kLineParity | platform::serial::kLineBreak);
    // Each of the four kinds was seen once across the two messages, so each counter is 1.
    QCOMPARE(port.LineErrors(), (RemotePort::LineErrorCounts{1, 1, 1, 1}));
    QTest::qWait(100);
    QCOMPARE(errors.size(), 2);
}

void TestRemotePort::endlessSubnegotiationEndsTheConnection()
{
    FakeServer fake;
    RemotePort port;
    Receiver rx(port);
    QSignalSpy lost(&port, &RemotePort::portLost);
    QVERIFY(OpenOnFake(port, fake, FromHex("ff fd 2c") + "before"));
    // A subnegotiation that opens and then sends 1 MiB without ever closing must end the
    // connection instead of growing a buffer.
    fake.send(FromHex("ff fa 2c 65") + QByteArray(1024 * 1024, 'x'));
    QVERIFY(lost.wait(3000));
    QVERIFY2(lost.first().first().toString().contains(QStringLiteral("子协商")),
             qPrintable(lost.first().first().toString()));
    QVERIFY(!port.IsOpen());
    // Data received before the runaway subnegotiation is still delivered, and nothing from inside
    // it.
    QCOMPARE(rx.bytes, QByteArray("before"));
    // The fake's socket going unconnected shows that the port closed the TCP connection itself.
    QTRY_COMPARE(fake.client->state(), QAbstractSocket::UnconnectedState);  // we hung up
    QCOMPARE(lost.size(), 1);
}

void TestRemotePort::floodCostsBoundedMemoryAndLosesNothing_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::newRow("socket") << "socket";
    QTest::newRow("rfc2217") << "rfc2217";
}

void TestRemotePort::floodCostsBoundedMemoryAndLosesNothing()
{
    QFETCH(QString, scheme);
    const bool telnet = scheme == QLatin1String("rfc2217");
    QByteArray flood;
    // Appends until the flood reaches 16 MiB; the i / 256 term shifts the byte pattern each 256
    // steps.
    for (int i = 0; flood.size() < 16 * 1024 * 1024; ++i)
        flood.append(char(i * 7 + i / 256));  // every byte value, 0xFF included
    FakeServer fake;
    RemotePort port;
    Receiver rx(port);
    // While paused, the port is expected to stop reading from TCP once its buffer reaches the cap,
    // so the sender is held back.
    rx.paused = true;  // a receiver that falls behind
    if (telnet) {
        QVERIFY(OpenOnFake(port, fake, FromHex("ff fd 2c")));
    } else {
        port.open(fake.url("socket"));
        QVERIFY(fake.accept());
        QTRY_VERIFY(port.IsOpen());
    }
    QByteArray wire = flood;
    if (telnet)
        wire.replace(QByteArray(1, char(0xff)), QByteArray(2, char(0xff)));
    fake.client->write(wire);
    // Half a second for the port to fill up to its limit before the bound is checked.
    QTest::qWait(500);
    // The server is held back by TCP instead of the port taking it all in.
    QVERIFY(port.BytesWaiting() <= RemotePort::kMaxReceiveBuffer);
    // Bytes still waiting on the server side show that the port stopped reading instead of
    // buffering everything.
    QVERIFY2(fake.client->bytesToWrite() > 0, "the whole flood was taken in");

    rx.paused = false;
    // An explicit drain is needed because the events that came in while paused were ignored, and
    // no new event may come.
    rx.drain();
    QTRY_COMPARE_WITH_TIMEOUT(rx.bytes.size(), flood.size(), 20000);
    // Equality over the whole 16 MiB shows nothing was lost, repeated or reordered when reading
    // resumed.
    QVERIFY(rx.bytes == flood);
    QVERIFY(port.IsOpen());
}

void TestRemotePort::writeQueueIsCapped()
{
    FakeServer fake;  // never reads
    RemotePort port;
    port.open(fake.url("socket"));
    QVERIFY(fake.accept());
    QTRY_VERIFY(port.IsOpen());
    // 32 MiB, far above kMaxQueuedBytes, so this single write already goes over the cap.
    const QByteArray big(32 * 1024 * 1024, 'b');
    QCOMPARE(port.WriteString(big), SerialError::Ok);  // an empty queue takes any size
    QVERIFY(port.QueuedBytes() > RemotePort::kMaxQueuedBytes);
    // Once the queue is over the cap, even a 1-byte write is refused whole and counted.
    QCOMPARE(port.Write("x", 1), SerialError::QueueFull);
    QCOMPARE(port.RefusedWrites(), 1u);

    qint64 taken = 0;
    // The comma expression adds whatever the fake has received at each poll, then checks whether
    // the port's queue is empty.
    QTRY_VERIFY_WITH_TIMEOUT((taken += fake.client->readAll().size(), port.QueuedBytes() == 0), 20000);
    QCOMPARE(port.Write("x", 1), SerialError::Ok);
    // The total received must equal the 32 MiB plus the single byte accepted after the queue
    // drained.
    QTRY_COMPARE_WITH_TIMEOUT(taken += fake.client->readAll().size(), qint64(big.size() + 1), 10000);
}

void TestRemotePort::queuedBytesAreDataBytes()
{
    FakeServer fake;  // reads only when the test looks
    RemotePort port;
    QVERIFY(OpenOnFake(port, fake, FromHex("ff fd 2c")));
    const qsizetype before = fake.received().size();
    // Nothing leaves before the event loop runs: the commands are not counted, each IAC once.
    QCOMPARE(port.Setup(115200, 8, platform::kParityNone, platform::kStopBitsOne), SerialError::Ok);
    // Every byte is 0xFF, so each one takes two bytes on the wire, yet QueuedBytes must count it
    // once.
    const QByteArray data(4 * 1024 * 1024, char(0xff));
    QCOMPARE(port.WriteString(data), SerialError::Ok);
    QCOMPARE(port.QueuedBytes(), qint64(data.size()));

    // As the server takes it, no more is queued than it has not seen. Before the data it sees the
    // five commands (38 bytes) and perhaps the two masks asked for at opening (14): counting them
    // all as not data underrates what it has seen.
    qint64 worstExcess = 0;
    const auto queuedWithinUnseen = [&] {
        // Wire bytes after the 52 bytes of commands and masks are halved to get data bytes; for
        // example, 2052 bytes seen after `before` gives (2052 - 52) / 2 = 1000 data bytes seen.
        const qint64 seenData = qMax<qint64>(0, fake.received().size() - before - 52) / 2;
        const qint64 queued = port.QueuedBytes();
        worstExcess = qMax(worstExcess, queued - (data.size() - seenData));
        // Done when nothing is queued and the fake has seen all the doubled data plus the 38
        // command bytes, that is 2 × 4 MiB + 38 bytes.
        return queued == 0 && fake.received().size() - before >= 2 * data.size() + 38;
    };
    QTRY_VERIFY_WITH_TIMEOUT(queuedWithinUnseen(), 20000);
    // A positive excess at any poll would mean the queue reported more data than the server had
    // yet to see.
    QCOMPARE(worstExcess, qint64(0));
}

void TestRemotePort::togglingServerGetsFewAnswers()
{
    FakeServer fake;  // reads only at the end, to see what it was sent
    RemotePort port;
    Receiver rx(port);
    // The greeting agrees to COM-PORT and also turns on binary mode in both directions, which the
    // rounds below then switch off and on.
    QVERIFY(OpenOnFake(port, fake, FromHex("ff fd 2c ff fb 00 ff fd 00")));
    const qsizetype before = fake.received().size();
    // Binary mode switched off and on, both ways, a hundred thousand times.
    const QByteArray round = FromHex("ff fc 00 ff fb 00 ff fe 00 ff fd 00");
    // 100000 rounds of 12 bytes, then "end"; the port must not answer each round, or it would send
    // a reply for every switch.
    fake.send(round.repeated(100000) + "end");
    QTRY_COMPARE_WITH_TIMEOUT(rx.bytes, QByteArray("end"), 20000);
    QVERIFY(port.IsOpen());
    QCOMPARE(port.WriteString("mark"), SerialError::Ok);
    // "mark" is written after all the rounds, so once it arrives every answer to the rounds has
    // already been sent.
    QTRY_VERIFY(fake.received().endsWith("mark"));
    // Each switch-off acknowledged, each request to switch on again refused once; the rest unanswered.
    const QByteArray answers = FromHex("ff fe 00 ff fe 00 ff fc 00 ff fc 00") + "mark";
    QVERIFY(fake.received().endsWith(answers));
    // Beyond what it had received before, the fake may have seen at most 14 bytes more than the
    // 16-byte tail of answers and mark, that is 30 bytes in all.
    QVERIFY2(fake.received().size() - before <= 14 + answers.size(),
             QByteArray::number(fake.received().size() - before));
}

CORVANE_TEST_GUILESS_MAIN(TestRemotePort)
#include "tst_remoteport.moc"
