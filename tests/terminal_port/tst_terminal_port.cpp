// The console's port list and connection on real pseudo-terminals: opening, closing, refusals,
// the line settings asked for the port, and losing the port under the console.

#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

#include "DialogHarness.h"
#include "controls/CGuiButton.h"
#include "terminal/CyclicTimer.h"
#include "terminal/LineSettings.h"

using platform::SerialKit;

namespace {
const QString kConnect = QStringLiteral("连接");
const QString kDisconnect = QStringLiteral("断开连接");
constexpr int kModeTtl = 1061;
constexpr int kModeTs = 1062;
constexpr int kModeModbus = 1063;
}  // namespace

class TestTerminalPort : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void portListIsTheSystemsInTextOrder();
    void lineSettingsByIndex_data();
    void lineSettingsByIndex();

    void openCloseReopen();
    void emptyPortNameDoesNothing();
    void failedOpenChangesNothing_data();
    void failedOpenChangesNothing();
    void secondConsoleCannotTakeAHeldPort();

    void lineSettingsAtOpen_data();
    void lineSettingsAtOpen();
    void lineSettingsFollowChangesWhileOpen();
    void changesWhileClosedWaitForTheNextOpen();

    void choosingAnotherPortClosesAndStopsCyclicSending();
    void hangUpLeavesTheConsoleClosedAndResponsive();
    void destroyingTheConsoleFreesThePort();

private:
    void expectClosed();
    void expectOpen();

    std::unique_ptr<PtyPair> m_pty;
    std::unique_ptr<DialogHarness> m_h;
};

void TestTerminalPort::init()
{
    m_pty = std::make_unique<PtyPair>();
    QVERIFY(m_pty->isValid());
    m_h = std::make_unique<DialogHarness>();
}

void TestTerminalPort::cleanup()
{
    QVERIFY2(m_h->boxes.boxes.isEmpty(), "the port never brings up a message box");
    m_h.reset();
    m_pty.reset();
}

void TestTerminalPort::expectClosed()
{
    QCOMPARE(m_h->dlg->m_bPortOpen, 0);
    QVERIFY(!m_h->dlg->m_serial.IsOpen());
    QCOMPARE(m_h->caption(1012), kConnect);
    QVERIFY(m_h->showsPortClosed());
}

void TestTerminalPort::expectOpen()
{
    QCOMPARE(m_h->dlg->m_bPortOpen, 1);
    QVERIFY(m_h->dlg->m_serial.IsOpen());
    QCOMPARE(m_h->caption(1012), kDisconnect);
    QVERIFY(m_h->showsPortOpen());
}

void TestTerminalPort::portListIsTheSystemsInTextOrder()
{
    QStringList expected;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : ports)
        expected.append(port.portName());
    std::sort(expected.begin(), expected.end());

    QComboBox* box = m_h->dlg->m_cboPort;
    QVERIFY(box->isEditable());  // a device path can be typed
    // Listing again starts afresh: nothing typed or added before is kept.
    box->addItem(QStringLiteral("ttyStale"));
    box->setEditText(QStringLiteral("/dev/pts/77"));
    m_h->dlg->EnumeratePorts();

    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown.append(box->itemText(i));
    QCOMPARE(shown, expected);
    if (expected.isEmpty()) {
        QCOMPARE(box->currentIndex(), -1);
        QVERIFY(box->currentText().isEmpty());
    } else {
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(box->currentText(), expected.first());
    }
}

void TestTerminalPort::lineSettingsByIndex_data()
{
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("parityIndex");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("parityCode");
    QTest::addColumn<int>("stopBitCode");
    QTest::newRow("first baud, TTL") << 0 << 0 << 0 << 2400 << platform::kParityNone << platform::kStopBitsOne;
    QTest::newRow("last baud, odd, TS") << 9 << 1 << 1 << 921600 << platform::kParityOdd << platform::kStopBitsOne;
    QTest::newRow("no baud selected") << -1 << 2 << 0 << 9600 << platform::kParityEven << platform::kStopBitsOne;
    QTest::newRow("baud index past the table") << 10 << 0 << 1 << 9600 << platform::kParityNone << platform::kStopBitsOne;
    QTest::newRow("MODBUS without parity: two stop bits") << 6 << 0 << 2 << 115200 << platform::kParityNone << platform::kStopBitsTwo;
    QTest::newRow("MODBUS, no parity selected: two stop bits") << 2 << -1 << 2 << 9600 << platform::kParityNone << platform::kStopBitsTwo;
    QTest::newRow("MODBUS with odd parity") << 2 << 1 << 2 << 9600 << platform::kParityOdd << platform::kStopBitsOne;
    QTest::newRow("MODBUS with even parity") << 2 << 2 << 2 << 9600 << platform::kParityEven << platform::kStopBitsOne;
}

void TestTerminalPort::lineSettingsByIndex()
{
    QFETCH(int, baudIndex);
    QFETCH(int, parityIndex);
    QFETCH(int, mode);
    QFETCH(int, baudRate);
    QFETCH(int, parityCode);
    QFETCH(int, stopBitCode);
    const terminal::LineSettings expected{baudRate, 8, parityCode, stopBitCode};
    QCOMPARE(terminal::LineSettingsFor(baudIndex, parityIndex, mode), expected);
}

void TestTerminalPort::openCloseReopen()
{
    expectClosed();
    QVERIFY(m_h->openPort(m_pty->slavePath()));
    expectOpen();
    QCOMPARE(m_h->dlg->m_serial.DevicePath(), m_pty->slavePath());
    QCOMPARE(m_h->dlg->m_strPortName, m_pty->slavePath());

    m_h->click(1012);
    expectClosed();
    SerialKit other;  // closing freed the port at once
    QCOMPARE(other.Open(m_pty->slavePath()), int(platform::kSerialOk));
    other.Close();

    m_h->click(1012);
    expectOpen();
    QCOMPARE(m_h->dlg->m_serial.Write("z", 1), int(platform::kSerialOk));
    QCOMPARE(m_pty->readExactly(1), QByteArray("z"));
}

void TestTerminalPort::emptyPortNameDoesNothing()
{
    m_h->dlg->m_cboPort->setEditText(QString());
    m_h->click(1012);
    expectClosed();
}

void TestTerminalPort::failedOpenChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("no such device") << QStringLiteral("/dev/pts/999999");
    QTest::newRow("no such port name") << QStringLiteral("ttyNoSuchPort7");
    QTest::newRow("not a serial device") << QStringLiteral("/dev/null");
}

void TestTerminalPort::failedOpenChangesNothing()
{
    QFETCH(QString, name);
    QVERIFY(!m_h->openPort(name));
    expectClosed();
    // The user may try again with a port that works.
    QVERIFY(m_h->openPort(m_pty->slavePath()));
    expectOpen();
}

void TestTerminalPort::secondConsoleCannotTakeAHeldPort()
{
    QVERIFY(m_h->openPort(m_pty->slavePath()));
    DialogHarness second;
    QVERIFY(!second.openPort(m_pty->slavePath()));
    QVERIFY(second.boxes.boxes.isEmpty());
    QCOMPARE(second.caption(1012), kConnect);
    QVERIFY(second.showsPortClosed());
    expectOpen();  // the holder is undisturbed

    m_h->click(1012);
    second.click(1012);
    QCOMPARE(second.dlg->m_bPortOpen, 1);
}

void TestTerminalPort::lineSettingsAtOpen_data()
{
    QTest::addColumn<int>("modeId");
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("parityIndex");
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("parityCode");
    QTest::addColumn<int>("stopBitCode");
    QTest::newRow("start values: 9600, NONE, TTL")
        << kModeTtl << 2 << 0 << 9600 << platform::kParityNone << platform::kStopBitsOne;
    QTest::newRow("MODBUS, NONE: two stop bits")
        << kModeModbus << 2 << 0 << 9600 << platform::kParityNone << platform::kStopBitsTwo;
    QTest::newRow("MODBUS, EVEN, 921600")
        << kModeModbus << 9 << 2 << 921600 << platform::kParityEven << platform::kStopBitsOne;
    QTest::newRow("TS, ODD, 2400")
        << kModeTs << 0 << 1 << 2400 << platform::kParityOdd << platform::kStopBitsOne;
    QTest::newRow("TS, NONE, 115200")
        << kModeTs << 6 << 0 << 115200 << platform::kParityNone << platform::kStopBitsOne;
}

void TestTerminalPort::lineSettingsAtOpen()
{
    QFETCH(int, modeId);
    QFETCH(int, baudIndex);
    QFETCH(int, parityIndex);
    QFETCH(int, baudRate);
    QFETCH(int, parityCode);
    QFETCH(int, stopBitCode);
    m_h->click(modeId);
    m_h->choose(1007, baudIndex);
    m_h->choose(1009, parityIndex);
    QVERIFY(m_h->openPort(m_pty->slavePath()));

    const SerialKit::Settings asked{baudRate, 8, parityCode, stopBitCode};
    QCOMPARE(m_h->dlg->m_serial.RequestedSettings(), asked);
    // What a pty takes (it refuses parity) is in force on the line.
    const PtyPair::Line line = m_pty->line();
    QCOMPARE(line.baudRate, baudRate);
    QCOMPARE(line.dataBits, 8);
    QCOMPARE(line.stopBits, stopBitCode == platform::kStopBitsTwo ? 2 : 1);
    expectOpen();
}

void TestTerminalPort::lineSettingsFollowChangesWhileOpen()
{
    const SerialKit& kit = m_h->dlg->m_serial;
    m_h->click(kModeModbus);
    QVERIFY(m_h->openPort(m_pty->slavePath()));
    QCOMPARE(kit.RequestedSettings(), (SerialKit::Settings{9600, 8, platform::kParityNone, platform::kStopBitsTwo}));
    QCOMPARE(m_pty->line().stopBits, 2);

    m_h->choose(1007, 9);  // "921600"
    QCOMPARE(kit.RequestedSettings(), (SerialKit::Settings{921600, 8, platform::kParityNone, platform::kStopBitsTwo}));
    QCOMPARE(m_pty->line().baudRate, 921600);

    // Even parity: one stop bit. The pty refuses the parity; the port stays open all the same.
    m_h->choose(1009, 2);
    QCOMPARE(kit.RequestedSettings(), (SerialKit::Settings{921600, 8, platform::kParityEven, platform::kStopBitsOne}));
    QCOMPARE(m_pty->line().stopBits, 1);
    QTest::qWait(20);  // let the port report whatever it will about the refusal
    expectOpen();

    m_h->choose(1009, 0);
    QCOMPARE(kit.RequestedSettings().stopBitCode, platform::kStopBitsTwo);

    // "TTL - RS232" keeps the parity and takes one stop bit.
    m_h->choose(1009, 1);
    m_h->click(kModeTtl);
    QCOMPARE(kit.RequestedSettings(), (SerialKit::Settings{921600, 8, platform::kParityOdd, platform::kStopBitsOne}));
    m_h->choose(1009, 0);
    m_h->click(kModeModbus);
    QCOMPARE(kit.RequestedSettings().stopBitCode, platform::kStopBitsTwo);
    QCOMPARE(m_pty->line().stopBits, 2);

    expectOpen();
    QCOMPARE(m_h->dlg->m_serial.Write("k", 1), int(platform::kSerialOk));
    QCOMPARE(m_pty->readExactly(1), QByteArray("k"));
}

void TestTerminalPort::changesWhileClosedWaitForTheNextOpen()
{
    QVERIFY(m_h->openPort(m_pty->slavePath()));
    m_h->click(1012);
    const int closedBaud = m_pty->line().baudRate;
    m_h->choose(1007, 9);
    m_h->click(kModeModbus);
    expectClosed();
    QCOMPARE(m_pty->line().baudRate, closedBaud);  // the line was not touched while closed

    m_h->click(1012);
    QCOMPARE(m_h->dlg->m_serial.RequestedSettings(),
             (SerialKit::Settings{921600, 8, platform::kParityNone, platform::kStopBitsTwo}));
    QCOMPARE(m_pty->line().baudRate, 921600);
}

void TestTerminalPort::choosingAnotherPortClosesAndStopsCyclicSending()
{
    PtyPair second;
    QComboBox* box = m_h->dlg->m_cboPort;
    box->addItem(second.slavePath());
    QVERIFY(m_h->openPort(m_pty->slavePath()));
    m_h->setText(1031, QStringLiteral("01 "));
    m_h->setText(1026, QStringLiteral("500"));
    m_h->setChecked(1024, true);
    m_h->click(1032);
    QCOMPARE(m_h->dlg->m_bCyclicActive, 1);

    m_h->choose(1006, box->count() - 1);
    expectClosed();
    QCOMPARE(m_h->dlg->m_bCyclicActive, 0);
    QVERIFY(!m_h->dlg->m_cyclicSendTimer->isActive());
    QCOMPARE(m_h->caption(1032), QStringLiteral("发送"));
    QVERIFY(m_h->dlg->m_editSend->isEnabled());

    // Not reopened by the choice; "连接" opens the newly chosen port.
    m_h->click(1012);
    expectOpen();
    QCOMPARE(m_h->dlg->m_serial.DevicePath(), second.slavePath());
    QCOMPARE(m_h->dlg->m_bCyclicActive, 0);
}

void TestTerminalPort::hangUpLeavesTheConsoleClosedAndResponsive()
{
    QVERIFY(m_h->openPort(m_pty->slavePath()));
    m_h->setText(1031, QStringLiteral("AA "));
    m_h->setText(1026, QStringLiteral("10"));
    m_h->setChecked(1024, true);
    m_h->click(1032);
    QCOMPARE(m_h->dlg->m_bCyclicActive, 1);

    m_pty->closeMaster();
    QTRY_COMPARE(m_h->dlg->m_bPortOpen, 0);
    expectClosed();
    QCOMPARE(m_h->dlg->m_bCyclicActive, 0);
    QVERIFY(!m_h->dlg->m_cyclicSendTimer->isActive());
    QCOMPARE(m_h->caption(1032), QStringLiteral("发送"));
    QVERIFY(m_h->dlg->m_editSend->isEnabled());

    // Still answering the user: the send button says the port is closed, and another port opens.
    m_h->click(1032);
    QCOMPARE(m_h->boxes.boxes.size(), 1);
    QCOMPARE(m_h->boxes.boxes.first().text, QStringLiteral("请先打开端口连接！"));
    m_h->boxes.boxes.clear();
    PtyPair fresh;
    QVERIFY(m_h->openPort(fresh.slavePath()));
    QCOMPARE(m_h->dlg->m_serial.Write("r", 1), int(platform::kSerialOk));
    QCOMPARE(fresh.readExactly(1), QByteArray("r"));
}

void TestTerminalPort::destroyingTheConsoleFreesThePort()
{
    QVERIFY(m_h->openPort(m_pty->slavePath()));
    m_h = std::make_unique<DialogHarness>();
    SerialKit other;
    QCOMPARE(other.Open(m_pty->slavePath()), int(platform::kSerialOk));
}

QTEST_MAIN(TestTerminalPort)
#include "tst_terminal_port.moc"
