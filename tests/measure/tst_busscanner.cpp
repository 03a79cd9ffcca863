// The bus scan on real pseudo-terminals: a MODBUS slave that answers at some addresses only, a
// scan stopped half-way, and the simulated device found by its TS information reply.

#include <QSignalSpy>
#include <QTest>

#include "ConsoleSide.h"
#include "ModbusPeer.h"
#include "measure/BusScanner.h"
#include "simulator/PtyDevice.h"
#include "TestProgram.h"

using measure::BusScanner;
using measure::ScanHit;
using measure::ScanSettings;

// Registers ScanHit with Qt's meta-type system, so a hit can be held in a QVariant, as a
// QSignalSpy on BusScanner::found would need.
Q_DECLARE_METATYPE(measure::ScanHit)

namespace {

// What a scan reported through its signals: done and total keep only the latest progress values,
// and finished counts finished signals, so a test can check that a scan ends exactly once.
struct ScanRun {
    QList<ScanHit> hits;
    int done = 0;
    int total = 0;
    int finished = 0;
    bool cancelled = false;
};

// The lambdas capture run by reference and live until scanner or context is destroyed, so run must
// outlive every signal the scanner can still emit.
void Wire(BusScanner& scanner, ScanRun& run, QObject* context)
{
    QObject::connect(&scanner, &BusScanner::found, context, [&run](const ScanHit& hit) { run.hits << hit; });
    QObject::connect(&scanner, &BusScanner::progress, context, [&run](int done, int total) {
        run.done = done;
        run.total = total;
    });
    QObject::connect(&scanner, &BusScanner::finished, context, [&run](bool cancelled) {
        ++run.finished;
        run.cancelled = cancelled;
    });
}

}  // namespace

class TestBusScanner : public QObject {
    Q_OBJECT
private slots:
    void findsTheAddressesThatAnswer();
    void stopHalfWay();
    void findsTheSimulatedDeviceOnTheTsBus();
    void rangeAndDefaults();
    void aLateReplyIsNotTheNextAddresss();
};

// The peer hears only addresses 3 and 7, and its script is used in the order requests arrive.
// Address 3, asked first, gets the answer and address 7 gets the exception. The other eight stay
// silent and each costs the 40 ms timeout.
void TestBusScanner::findsTheAddressesThatAnswer()
{
    PtyPair pty;
    ConsoleSide console(pty);
    QCOMPARE(console.openError(), platform::SerialError::Ok);
    // Address 3 answers its register, 7 answers with an exception; the others stay silent.
    ModbusPeer peer(pty, {3, 7});
    peer.script({ModbusPeer::Answer({0x05DD}), ModbusPeer::Exception(2)});
    BusScanner scanner(console.exchange());
    scanner.setLineSettings({115200, 8, platform::kParityNone, platform::kStopBitsOne});
    ScanRun run;
    Wire(scanner, run, this);

    ScanSettings settings;
    settings.first = 1;
    settings.last = 10;
    settings.timeoutMs = 40;
    // 0x20 is logged by the peer as "request N 32", which the check below relies on.
    settings.startRegister = 0x20;
    QVERIFY(scanner.start(settings));
    QVERIFY(scanner.isRunning());
    QTRY_COMPARE_WITH_TIMEOUT(run.finished, 1, 10000);
    QVERIFY(!run.cancelled);
    QCOMPARE(run.done, 10);
    QCOMPARE(run.total, 10);
    QCOMPARE(run.hits.size(), 2);
    QCOMPARE(run.hits[0].address, 3);
    QCOMPARE(run.hits[0].reply, QStringLiteral("正常应答 05 DD"));
    QCOMPARE(run.hits[1].address, 7);
    QCOMPARE(run.hits[1].reply, QStringLiteral("异常应答 02 非法数据地址"));
    QVERIFY(run.hits[0].elapsedMs >= 0);
    // Every address once, in order, each asked for the configured register; never 0.
    QStringList asked;
    // The peer logs each request before its address filter, so silent addresses appear here too.
    for (int address = 1; address <= 10; ++address) {
        asked << QStringLiteral("request %1 32").arg(address);
    }
    QStringList heard = peer.log().filter(QStringLiteral("request"));
    QCOMPARE(heard, asked);
}

// With no first or last set, the scan covers 1 to 247, as the total of 247 shows. The peer hears
// every address but has no script, so every request times out and progress moves one address per
// 20 ms.
void TestBusScanner::stopHalfWay()
{
    PtyPair pty;
    ConsoleSide console(pty);
    ModbusPeer peer(pty, {});
    BusScanner scanner(console.exchange());
    scanner.setLineSettings({115200, 8, platform::kParityNone, platform::kStopBitsOne});
    ScanRun run;
    Wire(scanner, run, this);
    ScanSettings settings;
    settings.timeoutMs = 20;
    QVERIFY(scanner.start(settings));
    QTRY_VERIFY(run.done >= 3);
    // The checks that follow need stop() to emit finished(true) before it returns.
    scanner.stop();
    QCOMPARE(run.finished, 1);
    QVERIFY(run.cancelled);
    QVERIFY(!scanner.isRunning());
    // The peer's log is only requests here, since it never answers.
    const int asked = peer.log().size();
    // Nothing more goes out once stopped: several timeouts' worth of waiting.
    QTest::qWait(100);
    QCOMPARE(peer.log().size(), asked);
    QVERIFY(run.done < 247);
    QCOMPARE(run.total, 247);
    QCOMPARE(run.finished, 1);
}

// The simulated device sits at address 4 on a TS RS485 line at 9600 bit/s. Addresses 2 to 6 are
// scanned, so exactly one hit is expected.
void TestBusScanner::findsTheSimulatedDeviceOnTheTsBus()
{
    simulator::PtyDevice device;
    QVERIFY(device.start());
    QVERIFY(device.model().setAddress(4));
    traffic::PortSession session;
    session.SetMode(protocol::InterfaceMode::TsRs485);
    QCOMPARE(session.Open(device.portPath()), platform::SerialError::Ok);
    session.Setup(9600, 8, platform::kParityNone, platform::kStopBitsOne);
    BusScanner scanner(session.exchange());
    ScanRun run;
    connect(&scanner, &BusScanner::found, this, [&run](const ScanHit& hit) { run.hits << hit; });
    connect(&scanner, &BusScanner::finished, this, [&run] { ++run.finished; });

    ScanSettings settings;
    settings.mode = protocol::InterfaceMode::TsRs485;
    settings.first = 2;
    settings.last = 6;
    settings.timeoutMs = 150;
    QVERIFY(scanner.start(settings));
    QTRY_COMPARE_WITH_TIMEOUT(run.finished, 1, 10000);
    QCOMPARE(run.hits.size(), 1);
    QCOMPARE(run.hits[0].address, 4);
    // The acknowledgement and the information frame, both with right sums, both in the row.
    QVERIFY2(run.hits[0].reply.startsWith(QStringLiteral("TS 帧 AA 55 05 F3 F4 04 80 02")), qPrintable(run.hits[0].reply));
    QVERIFY2(run.hits[0].reply.contains(QStringLiteral("；TS 帧 AA 55 0C F4 04 80")), qPrintable(run.hits[0].reply));
}

// The exchange's writer reports Ok for every write and nothing is ever read. start() is refused
// for the broadcast address, a reversed range, an address past 247 and the TtlRs232 mode, and no
// refusal leaves the scanner running.
void TestBusScanner::rangeAndDefaults()
{
    traffic::Exchange exchange([](const QByteArray&) { return platform::SerialError::Ok; }, {});
    BusScanner scanner(exchange);
    ScanSettings settings;
    settings.first = 0;
    QVERIFY(!scanner.start(settings));  // address 0 is the broadcast
    settings.first = 5;
    settings.last = 4;
    QVERIFY(!scanner.start(settings));
    settings.first = 1;
    settings.last = 248;
    QVERIFY(!scanner.start(settings));
    settings.last = 247;
    settings.mode = protocol::InterfaceMode::TtlRs232;
    QVERIFY(!scanner.start(settings));
    QVERIFY(!scanner.isRunning());

    // A read of one register is answered in at most 7 bytes: 7.3 ms at 9600 bit/s, plus 100 ms.
    const platform::LineSettings line{9600, 8, platform::kParityNone, platform::kStopBitsOne};
    settings.mode = protocol::InterfaceMode::ModbusRtu;
    // 7 bytes of 10 bits at 9600 bit/s is 7.29 ms, rounded up to 8, plus 100 gives 108.
    QCOMPARE(BusScanner::DefaultTimeoutMs(settings, line), 108);
    // The default scan request reads one register at start register 0 with function 03, followed
    // by its CRC.
    QCOMPARE(BusScanner::Request(settings, 0x11), QByteArray::fromHex("110300000001869A"));
    settings.mode = protocol::InterfaceMode::TsRs485;
    QCOMPARE(BusScanner::Request(settings, 1), QByteArray::fromHex("AA5504F401800179"));
}

// Only address 1 is heard, and its single scripted answer is held back by 60 ms.
void TestBusScanner::aLateReplyIsNotTheNextAddresss()
{
    // The device at address 1 answers 60 ms late, past the scan's 40 ms wait: its reply comes
    // while address 2 is asked, and must not make a device at 2.
    PtyPair pty;
    ConsoleSide console(pty);
    ModbusPeer peer(pty, {1});
    peer.script({ModbusPeer::Answer({0x0001}, 60)});
    BusScanner scanner(console.exchange());
    scanner.setLineSettings({115200, 8, platform::kParityNone, platform::kStopBitsOne});
    ScanRun run;
    Wire(scanner, run, this);
    ScanSettings settings;
    settings.first = 1;
    settings.last = 3;
    settings.timeoutMs = 40;
    QVERIFY(scanner.start(settings));
    QTRY_COMPARE_WITH_TIMEOUT(run.finished, 1, 10000);
    // Exactly one answer went out, for address 1, and addresses 2 and 3 stayed silent.
    QCOMPARE(peer.log().filter(QStringLiteral("answer")).size(), 1);
    // A hit at address 1 may or may not appear, depending on how late the reply arrives, so only
    // the address of each hit is checked.
    for (const ScanHit& hit : run.hits)
        QVERIFY2(hit.address == 1, qPrintable(QStringLiteral("found at %1: %2").arg(hit.address).arg(hit.reply)));
}

CORVANE_TEST_MAIN(TestBusScanner)
#include "tst_busscanner.moc"
