// The one path for the port's traffic, on a real pseudo-terminal: what it announces, with which
// stamps and in which order, and what its counters say.

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include "PtyPair.h"
#include "SerialErrorText.h"
#include "traffic/PortSession.h"
#include "TestProgram.h"
#include "WireFrames.h"

using traffic::CloseReason;
using traffic::PortSession;
using traffic::Stamp;

class TestPortSession : public QObject {
    Q_OBJECT
private slots:
    void announcesOpeningWithTheFirstSettingsThenChanges();
    void sendsAndReceivesOnceEachInOrderWithStamps();
    void closingByTheUserAndLosingThePortAreToldApart();
    void closingTakesBackWhatNeverLeft();
    void aTrickleIsReadInGatheredPiecesButAnAwaitedReplyAtOnce();
    void trickleOrFlood_data();
    void trickleOrFlood();
};

void TestPortSession::announcesOpeningWithTheFirstSettingsThenChanges()
{
    PtyPair pty;
    PortSession port;
    QSignalSpy opened(&port, &PortSession::opened);
    QSignalSpy changed(&port, &PortSession::lineSettingsChanged);
    QCOMPARE(port.Open(pty.slavePath()), platform::SerialError::Ok);
    QCOMPARE(opened.size(), 0);  // told with the settings the window gives it next
    const Stamp before = traffic::Now();
    port.Setup(115200, 8, platform::kParityNone, platform::kStopBitsOne);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened[0][1].toString(), pty.slavePath());
    QCOMPARE(opened[0][2].value<platform::LineSettings>().baudRate, 115200);
    QVERIFY(opened[0][0].toLongLong() >= before);
    port.Setup(115200, 8, platform::kParityNone, platform::kStopBitsOne);  // the same again: no change
    QCOMPARE(changed.size(), 0);
    port.Setup(9600, 8, platform::kParityNone, platform::kStopBitsTwo);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][1].value<platform::LineSettings>().stopBitCode, platform::kStopBitsTwo);
    QCOMPARE(pty.line().stopBits, 2);
}

void TestPortSession::sendsAndReceivesOnceEachInOrderWithStamps()
{
    PtyPair pty;
    PortSession port;
    QCOMPARE(port.Open(pty.slavePath()), platform::SerialError::Ok);
    port.Setup(9600, 8, platform::kParityNone, platform::kStopBitsOne);
    QSignalSpy sent(&port, &PortSession::sent);
    QSignalSpy received(&port, &PortSession::received);
    QSignalSpy events(&port, &PortSession::portEvent);

    const Stamp beforeWrite = traffic::Now();
    QCOMPARE(port.WriteString("hello"), platform::SerialError::Ok);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0][1].toByteArray(), QByteArray("hello"));
    QVERIFY(sent[0][0].toLongLong() >= beforeWrite && sent[0][0].toLongLong() <= traffic::Now());
    QCOMPARE(pty.readExactly(5), QByteArray("hello"));

    // More than one read's worth, in bursts: every byte once, in order, and the stamps never go back.
    QByteArray expected;
    for (int burst = 0; burst < 4; ++burst) {
        QByteArray bytes(100'000, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7 + burst) & 0xFF);
        QVERIFY(pty.write(bytes));
        expected += bytes;
    }
    QByteArray got;
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        got.clear();
        for (const QList<QVariant>& r : received)
            got += r[1].toByteArray();
        return got.size() >= expected.size();
    }(), 10000);
    QCOMPARE(got, expected);
    Stamp last = 0;
    for (const QList<QVariant>& r : received) {
        QVERIFY(r[0].toLongLong() >= last);
        last = r[0].toLongLong();
    }
    QVERIFY(!events.isEmpty());
    QCOMPARE(port.ReceivedBytes(), qint64(expected.size()));
    QCOMPARE(port.SentBytes(), qint64(5));
}

void TestPortSession::closingByTheUserAndLosingThePortAreToldApart()
{
    PtyPair pty;
    PortSession port;
    QSignalSpy closed(&port, &PortSession::closed);
    QSignalSpy lost(&port, &PortSession::portLost);
    QCOMPARE(port.Open(pty.slavePath()), platform::SerialError::Ok);
    port.Setup(9600, 8, platform::kParityNone, platform::kStopBitsOne);
    port.Close();
    QCOMPARE(closed.size(), 1);
    QCOMPARE(closed[0][1].value<CloseReason>(), CloseReason::ByUser);
    port.Close();  // a closed port closes again without a word
    QCOMPARE(closed.size(), 1);

    QCOMPARE(port.Open(pty.slavePath()), platform::SerialError::Ok);
    port.Setup(9600, 8, platform::kParityNone, platform::kStopBitsOne);
    pty.closeMaster();
    QTRY_COMPARE(lost.size(), 1);
    QCOMPARE(closed.size(), 2);
    QCOMPARE(closed[1][1].value<CloseReason>(), CloseReason::Lost);
    QVERIFY(!closed[1][2].toString().isEmpty());  // the reason, in the system's words
    QVERIFY(!port.IsOpen());
    port.Close();  // the window closes it as the user would: nothing more is told
    QCOMPARE(closed.size(), 2);
}

void TestPortSession::closingTakesBackWhatNeverLeft()
{
    PtyPair pty;
    PortSession port;
    QCOMPARE(port.Open(pty.slavePath()), platform::SerialError::Ok);
    port.Setup(9600, 8, platform::kParityNone, platform::kStopBitsOne);
    // Nobody reads the other side: most of this stays queued, in the kit and in the driver.
    const QByteArray big(300'000, 'x');
    QCOMPARE(port.WriteString(big), platform::SerialError::Ok);
    QTest::qWait(50);  // let the kit hand what the driver takes to the driver
    QCOMPARE(port.SentBytes(), qint64(big.size()));
    port.Close();
    // What the counter keeps is what the other side can still read: the bytes that left.
    // The kernel hands on what it kept of the line a little later: read until it stays quiet.
    QByteArray arrived;
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 300) {
        const QByteArray more = pty.readAvailable();
        if (!more.isEmpty())
            quiet.restart();
        arrived += more;
        QTest::qWait(10);
    }
    // A pty's kernel buffer between its two sides (at most 64 KiB) is not in the driver's output
    // count that a serial driver gives, so here the counter may keep up to that much more than
    // arrived; the kit's own queue (most of the 300 KB) is taken back whole.
    QVERIFY2(port.SentBytes() >= arrived.size() && port.SentBytes() <= arrived.size() + 64 * 1024,
             qPrintable(QStringLiteral("counted %1, arrived %2").arg(port.SentBytes()).arg(arrived.size())));
}

void TestPortSession::aTrickleIsReadInGatheredPiecesButAnAwaitedReplyAtOnce()
{
    PtyPair pty;
    PortSession port;
    QCOMPARE(port.Open(pty.slavePath()), platform::SerialError::Ok);
    port.Setup(115200, 8, platform::kParityNone, platform::kStopBitsOne);
    QSignalSpy received(&port, &PortSession::received);
    auto joined = [&received] {
        QByteArray all;
        for (const QList<QVariant>& r : received)
            all += r[1].toByteArray();
        return all;
    };

    // Forty small pieces a couple of milliseconds apart: read piece by piece they would be forty
    // reads; gathered, every byte still comes once and in order, in far fewer.
    QByteArray expected;
    for (int i = 0; i < 40; ++i) {
        const QByteArray piece(8, char('a' + i % 26));
        QVERIFY(pty.write(piece));
        expected += piece;
        QTest::qWait(2);
    }
    QTRY_COMPARE(joined(), expected);
    QVERIFY2(received.size() <= 20, qPrintable(QString::number(received.size())));
    QTRY_VERIFY(!port.ReadsGathering());

    // A request that awaits a reply stops any gathering, and the reply's pieces are read as they
    // come, so its time on the status line is exact.
    port.SetMode(protocol::InterfaceMode::TtlRs232);
    for (int i = 0; i < 10 && !port.ReadsGathering(); ++i) {
        QVERIFY(pty.write("x"));  // a few milliseconds after the last: a trickle
        QTest::qWait(3);
    }
    QTRY_VERIFY(port.ReadsGathering());
    QCOMPARE(port.WriteString(TsFrame("03 F3 F4")), platform::SerialError::Ok);
    QVERIFY(!port.ReadsGathering());
    const qsizetype readsBefore = received.size();
    QVERIFY(pty.write(QByteArray::fromHex("AA")));
    QTRY_COMPARE(received.size(), readsBefore + 1);
    QVERIFY(!port.ReadsGathering());
}

void TestPortSession::trickleOrFlood_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("sinceLastReadUs");
    QTest::addColumn<bool>("trickle");
    // 921,600 baud read every 10 ms, or as the driver delivers it.
    QTest::newRow("921,600 baud, gathered") << qint64(920) << qint64(10'000) << true;
    QTest::newRow("921,600 baud, 2 ms apart") << qint64(184) << qint64(2'000) << true;
    // After a pause, a device's line or frame is read the moment it comes: its time is exact.
    QTest::newRow("one byte after a pause") << qint64(1) << qint64(5'000'000) << false;
    QTest::newRow("a line at 12 a second") << qint64(9) << qint64(83'000) << false;
    // A tty hands out at most 4 KiB a read: a read that finds its buffer full is a flood, however
    // long since the last (a gathering tick), or it would be read 4 KiB per tick.
    QTest::newRow("a full tty read after a tick") << qint64(4095) << qint64(10'000) << false;
    QTest::newRow("half a tty read after a tick") << qint64(2048) << qint64(10'000) << false;
    QTest::newRow("a little, very soon") << qint64(1500) << qint64(50) << false;
}

void TestPortSession::trickleOrFlood()
{
    QFETCH(qint64, bytes);
    QFETCH(qint64, sinceLastReadUs);
    QFETCH(bool, trickle);
    QCOMPARE(PortSession::IsTrickle(bytes, sinceLastReadUs * 1000), trickle);
}

CORVANE_TEST_GUILESS_MAIN(TestPortSession)
#include "tst_portsession.moc"
