// Bringing a lost port back: a local device path that disappears and comes back (a symlink to a
// pseudo-terminal, removed and made again to a new one), a device server restarted, and
// cancelling the attempts.

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "PtyPair.h"
#include "Ser2Net.h"
#include "SerialErrorText.h"
#include "platform/serial/SerialKit.h"
#include "platform/serial/Reconnector.h"
#include "platform/serial/RemotePort.h"
#include "TestProgram.h"

using platform::SerialError;
using platform::SerialKit;
using platform::serial::Reconnector;
using platform::serial::RemotePort;

// Each slot builds its own Reconnector and ports, so no state carries over between the three
// scenarios.
class TestReconnect : public QObject {
    Q_OBJECT
private slots:
    void localPathComesBack();
    void deviceServerRestarted();
    void cancelEndsTheAttempts();
};

// The kit opens a symlink to a pty slave. Closing the master makes the kit emit portLost, which
// starts the Reconnector. Its attempts reopen the same path with the same settings. They must keep
// failing while the link is gone and succeed once the link points at a fresh pty.
void TestReconnect::localPathComesBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ttyPLANT0"));
    auto first = std::make_unique<PtyPair>();
    QVERIFY(QFile::link(first->slavePath(), path));

    SerialKit kit;
    QCOMPARE(kit.Open(path), SerialError::Ok);
    QCOMPARE(kit.Setup(19200, 8, platform::kParityNone, platform::kStopBitsOne), SerialError::Ok);
    // The attempt lambda is built before `again` exists, so it reaches the Reconnector through
    // this pointer. The pointer is set just after construction, and no attempt runs before start()
    // is called.
    Reconnector* self = nullptr;
    Reconnector again([&] {
        // The same path, the same settings.
        if (kit.Open(path) == SerialError::Ok && kit.Setup(19200, 8, platform::kParityNone, platform::kStopBitsOne) ==
                                                     SerialError::Ok)
            self->attemptSucceeded();
        else
            self->attemptFailed();
    });
    self = &again;
    // Retries begin only when the kit reports the loss, not when the test removes the link.
    connect(&kit, &SerialKit::portLost, &again, [&] { again.start(); });
    QSignalSpy attempting(&again, &Reconnector::attempting);
    QSignalSpy reconnected(&again, &Reconnector::reconnected);

    first->closeMaster();  // the adapter is pulled: its device goes away
    QTRY_VERIFY(again.isActive());
    // With the link and the first pty both gone, every Open in an attempt fails. Each failure
    // reports attemptFailed, so attempts repeat while reconnected stays empty.
    QVERIFY(QFile::remove(path));
    first.reset();
    // Two or more attempts show that a failed attempt leads to another one rather than ending the
    // retries.
    QTRY_VERIFY_WITH_TIMEOUT(attempting.size() >= 2, 5000);
    QVERIFY(!kit.IsOpen());
    QCOMPARE(reconnected.size(), 0);

    PtyPair second;  // plugged in again, under the same name
    QVERIFY(QFile::link(second.slavePath(), path));
    QVERIFY(reconnected.wait(3000));
    QVERIFY(kit.IsOpen());
    QCOMPARE(kit.DevicePath(), path);
    // The baud rate is read from the new pty, so it shows that the attempt re-ran Setup on the
    // fresh device.
    QCOMPARE(second.line().baudRate, 19200);
    QCOMPARE(kit.Write("back", 4), SerialError::Ok);
    QCOMPARE(second.readExactly(4), QByteArray("back"));
    QVERIFY(!again.isActive());
}

// ser2net relays RFC 2217 from a TCP port to the pty. Stopping it must produce exactly one
// portLost and refused attempts. Restarting it must reconnect and restore 57600 baud with two stop
// bits.
void TestReconnect::deviceServerRestarted()
{
    if (!Ser2Net::IsInstalled())
        QSKIP("ser2net is not installed (scripts/deps.sh)");
    PtyPair pty;
    Ser2Net server(pty.slavePath(), Ser2Net::Kind::Rfc2217);
    QVERIFY2(server.start(), server.output());
    RemotePort port;
    QSignalSpy connected(&port, &RemotePort::connected);
    QSignalSpy reports(&port, &RemotePort::settingsReport);
    port.open(server.url());
    QVERIFY(connected.wait(3000));
    QCOMPARE(port.Setup(57600, 8, platform::kParityNone, platform::kStopBitsTwo), SerialError::Ok);
    QVERIFY(reports.wait(3000));
    QCOMPARE(pty.line().baudRate, 57600);

    // Here an attempt only starts an asynchronous open with a 1000 ms limit. Its outcome arrives
    // later through openFailed or connected, which the connections below forward to attemptFailed
    // or attemptSucceeded. The second callback abandons a pending open.
    Reconnector again([&] { port.open(server.url(), 1000); }, [&] { port.cancelOpen(); });
    connect(&port, &RemotePort::portLost, &again, [&] { again.start(); });
    connect(&port, &RemotePort::openFailed, &again, [&] { again.attemptFailed(); });
    // Settings are reapplied before the success is reported, so the pty has them by the time
    // reconnected fires.
    connect(&port, &RemotePort::connected, &again, [&] {
        port.Setup(57600, 8, platform::kParityNone, platform::kStopBitsTwo);
        again.attemptSucceeded();
    });
    QSignalSpy attempting(&again, &Reconnector::attempting);
    QSignalSpy reconnected(&again, &Reconnector::reconnected);
    QSignalSpy lost(&port, &RemotePort::portLost);

    server.stop();
    QVERIFY(lost.wait(3000));
    QTRY_VERIFY_WITH_TIMEOUT(attempting.size() >= 2, 5000);  // refused while the server is down
    QVERIFY(!port.IsOpen());

    QVERIFY2(server.start(), server.output());  // the same port again; its pty starts at 9600
    QVERIFY(reconnected.wait(5000));
    QVERIFY(port.IsOpen());
    // One report comes from the first Setup and one from the Setup made on reconnection. The last
    // report's first argument must be an empty string list.
    QTRY_COMPARE(reports.size(), 2);
    QCOMPARE(reports.last().first().toStringList(), QStringList());
    QCOMPARE(pty.line().baudRate, 57600);
    QCOMPARE(pty.line().stopBits, 2);
    QCOMPARE(port.Write("back", 4), SerialError::Ok);
    QCOMPARE(pty.readExactly(4), QByteArray("back"));
    // A single loss proves that the failed attempts and the reconnection raised no further
    // portLost.
    QCOMPARE(lost.size(), 1);
}

// The attempt callback does nothing, so the first attempt stays pending. cancel() must call the
// abandon callback once, end the retries, and ignore a late success. After one retry interval plus
// 300 ms, still only one attempt may have been announced.
void TestReconnect::cancelEndsTheAttempts()
{
    int abandoned = 0;
    Reconnector again([] { /* an attempt that takes its time, as a remote one does */ }, [&] { ++abandoned; });
    QSignalSpy attempting(&again, &Reconnector::attempting);
    QSignalSpy reconnected(&again, &Reconnector::reconnected);
    again.start();
    QVERIFY(attempting.wait(3000));
    again.cancel();
    QCOMPARE(abandoned, 1);
    QVERIFY(!again.isActive());
    again.attemptSucceeded();  // too late: ignored
    QTest::qWait(Reconnector::kIntervalMs + 300);
    QCOMPARE(attempting.size(), 1);
    QCOMPARE(reconnected.size(), 0);
}

CORVANE_TEST_GUILESS_MAIN(TestReconnect)
#include "tst_reconnect.moc"
