// The console's port list and connection on real pseudo-terminals: opening, closing, refusals,
// the line settings asked for the port, and losing the port under the console.

#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "DialogHarness.h"
#include "controls/CGuiButton.h"
#include "terminal/CyclicTimer.h"
#include "platform/serial/LineSettings.h"
#include "ProtocolMetaTypes.h"
#include "TestProgram.h"

using platform::SerialError;
using platform::SerialKit;
using protocol::InterfaceMode;


namespace {
// Short names for the interface modes used in data rows.
constexpr auto Ttl = InterfaceMode::TtlRs232;
constexpr auto Ts = InterfaceMode::TsRs485;
constexpr auto Modbus = InterfaceMode::ModbusRtu;
// The connect button's two captions and the port list's last entry, compared as the console shows
// them.
const QString kConnect = QStringLiteral("连接");
const QString kDisconnect = QStringLiteral("断开连接");
const QString kSimulatedDevice = QStringLiteral("模拟设备");
}  // namespace

// Each test function gets a fresh console harness with a pty of its own, made in init() and
// dropped in cleanup().
class TestTerminalPort : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void portListIsSortedAsTextAndOpens();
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

    std::unique_ptr<DialogHarness> m_h;
};

void TestTerminalPort::init()
{
    m_h = std::make_unique<DialogHarness>();
    // Without a pty the harness has no port to open, so the test stops here.
    QVERIFY(m_h->pty.isValid());
}

void TestTerminalPort::cleanup()
{
    // Checked before the harness goes. A test that expects a box clears the recorded list itself,
    // as the hang-up test does.
    QVERIFY2(m_h->boxes.boxes.isEmpty(), "the port never brings up a message box");
    m_h.reset();
}

void TestTerminalPort::expectClosed()
{
    // Closed means that the harness flag, the port session, the button caption and the status
    // display all agree. expectOpen checks the same four the other way.
    QCOMPARE(m_h->isPortOpen(), 0);
    QVERIFY(!m_h->port().IsOpen());
    QCOMPARE(m_h->caption(IDC_OPEN_PORT), kConnect);
    QVERIFY(m_h->showsPortClosed());
}

void TestTerminalPort::expectOpen()
{
    QCOMPARE(m_h->isPortOpen(), 1);
    QVERIFY(m_h->port().IsOpen());
    QCOMPARE(m_h->caption(IDC_OPEN_PORT), kDisconnect);
    QVERIFY(m_h->showsPortOpen());
}

void TestTerminalPort::portListIsSortedAsTextAndOpens()
{
    // Three real ports, listed out of order by the source.
    PtyPair second;
    PtyPair third;
    // The harness's own pty sits in the middle of the list, so sorting has to move entries.
    const QStringList listed = {third.slavePath(), m_h->pty.slavePath(), second.slavePath()};
    m_h->setPortSource([listed] { return listed; });

    QComboBox* box = m_h->portBox();
    QVERIFY(box->isEditable());  // a device path can be typed
    // Listing again starts afresh: nothing typed or added before is kept.
    box->addItem(QStringLiteral("ttyStale"));
    box->setEditText(QStringLiteral("/dev/pts/77"));
    m_h->enumeratePorts();

    QStringList shown;
    for (int i = 0; i < box->count(); ++i)
        shown.append(box->itemText(i));
    // The simulated device comes last, after the system's ports whatever their names.
    QCOMPARE(shown.size(), listed.size() + 1);
    QCOMPARE(shown.takeLast(), kSimulatedDevice);
    QCOMPARE(QSet<QString>(shown.begin(), shown.end()), QSet<QString>(listed.begin(), listed.end()));
    // Plain string order: each shown path compares below the next one.
    for (int i = 1; i < shown.size(); ++i)
        QVERIFY2(shown[i - 1] < shown[i], "sorted as text: /dev/pts/10 before /dev/pts/9");
    QCOMPARE(box->currentIndex(), 0);

    // A port picked from the list is the one that opens.
    m_h->choose(IDC_PORT, 2);
    m_h->click(IDC_OPEN_PORT);
    expectOpen();
    QCOMPARE(m_h->port().DevicePath(), shown[2]);
    // Closes the port again before the port source changes.
    m_h->click(IDC_OPEN_PORT);

    // No ports: the simulated device is listed alone, and chosen.
    m_h->setPortSource([] { return QStringList(); });
    m_h->enumeratePorts();
    QCOMPARE(box->count(), 1);
    QCOMPARE(box->currentIndex(), 0);
    QCOMPARE(box->currentText(), kSimulatedDevice);
}

void TestTerminalPort::lineSettingsByIndex_data()
{
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("parityIndex");
    QTest::addColumn<InterfaceMode>("mode");
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("parityCode");
    QTest::addColumn<int>("stopBitCode");
    // Baud index 0 is 2400, 2 is 9600, 6 is 115200 and 9 is 921600; -1 or 10 falls back to 9600.
    // Parity index 0 is none, 1 is odd and 2 is even.
    QTest::newRow("first baud, TTL") << 0 << 0 << Ttl << 2400 << platform::kParityNone << platform::kStopBitsOne;
    QTest::newRow("last baud, odd, TS") << 9 << 1 << Ts << 921600 << platform::kParityOdd << platform::kStopBitsOne;
    QTest::newRow("no baud selected") << -1 << 2 << Ttl << 9600 << platform::kParityEven << platform::kStopBitsOne;
    QTest::newRow("baud index past the table") << 10 << 0 << Ts << 9600 << platform::kParityNone << platform::kStopBitsOne;
    // MODBUS takes two stop bits only without parity, including no parity selected (-1). With odd
    // or even parity it takes one, like the other modes.
    QTest::newRow("MODBUS without parity: two stop bits") << 6 << 0 << Modbus << 115200 << platform::kParityNone << platform::kStopBitsTwo;
    QTest::newRow("MODBUS, no parity selected: two stop bits") << 2 << -1 << Modbus << 9600 << platform::kParityNone << platform::kStopBitsTwo;
    QTest::newRow("MODBUS with odd parity") << 2 << 1 << Modbus << 9600 << platform::kParityOdd << platform::kStopBitsOne;
    QTest::newRow("MODBUS with even parity") << 2 << 2 << Modbus << 9600 << platform::kParityEven << platform::kStopBitsOne;
}

void TestTerminalPort::lineSettingsByIndex()
{
    QFETCH(int, baudIndex);
    QFETCH(int, parityIndex);
    QFETCH(InterfaceMode, mode);
    QFETCH(int, baudRate);
    QFETCH(int, parityCode);
    QFETCH(int, stopBitCode);
    // Data bits are 8 in every row.
    const platform::LineSettings expected{baudRate, 8, parityCode, stopBitCode};
    QCOMPARE(platform::LineSettingsFor(baudIndex, parityIndex, mode), expected);
}

void TestTerminalPort::openCloseReopen()
{
    expectClosed();
    QVERIFY(m_h->openPort());
    expectOpen();
    // Both the session and the harness report the pty's slave path.
    QCOMPARE(m_h->port().DevicePath(), m_h->pty.slavePath());
    QCOMPARE(m_h->portName(), m_h->pty.slavePath());

    m_h->click(IDC_OPEN_PORT);
    expectClosed();
    // A second SerialKit can open the device only if closing released it.
    SerialKit other;  // closing freed the port at once
    QCOMPARE(other.Open(m_h->pty.slavePath()), SerialError::Ok);
    other.Close();

    m_h->click(IDC_OPEN_PORT);
    expectOpen();
    // A byte written through the reopened port arrives on the master side.
    QCOMPARE(m_h->port().Write("z", 1), SerialError::Ok);
    QCOMPARE(m_h->pty.readExactly(1), QByteArray("z"));
}

void TestTerminalPort::emptyPortNameDoesNothing()
{
    // With no name typed, the connect button leaves everything closed, and cleanup confirms that
    // no box came up.
    m_h->portBox()->setEditText(QString());
    m_h->click(IDC_OPEN_PORT);
    expectClosed();
}

void TestTerminalPort::failedOpenChangesNothing_data()
{
    QTest::addColumn<QString>("name");
    // A path that does not exist, a bare name, and a device that is not a tty.
    QTest::newRow("no such device") << QStringLiteral("/dev/pts/999999");
    QTest::newRow("no such port name") << QStringLiteral("ttyNoSuchPort7");
    QTest::newRow("not a serial device") << QStringLiteral("/dev/null");
}

void TestTerminalPort::failedOpenChangesNothing()
{
    QFETCH(QString, name);
    // openPort with a name tries that port. A failed try must leave the console closed and show no
    // box.
    QVERIFY(!m_h->openPort(name));
    expectClosed();
    // The user may try again with a port that works.
    QVERIFY(m_h->openPort());
    expectOpen();
}

void TestTerminalPort::secondConsoleCannotTakeAHeldPort()
{
    QVERIFY(m_h->openPort());
    // A second console, with its own pty, tries the port the first one holds.
    DialogHarness second;
    QVERIFY(!second.openPort(m_h->pty.slavePath()));
    QVERIFY(second.boxes.boxes.isEmpty());
    QCOMPARE(second.caption(IDC_OPEN_PORT), kConnect);
    QVERIFY(second.showsPortClosed());
    expectOpen();  // the holder is undisturbed

    m_h->click(IDC_OPEN_PORT);
    // Once the holder has closed, the second console's connect button opens a port.
    second.click(IDC_OPEN_PORT);
    QCOMPARE(second.isPortOpen(), 1);
}

void TestTerminalPort::lineSettingsAtOpen_data()
{
    QTest::addColumn<int>("modeId");
    QTest::addColumn<int>("baudIndex");
    QTest::addColumn<int>("parityIndex");
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("parityCode");
    QTest::addColumn<int>("stopBitCode");
    // The first row is the console's starting choice: baud index 2, parity index 0, TTL.
    QTest::newRow("start values: 9600, NONE, TTL")
        << IDC_MODE_TTL << 2 << 0 << 9600 << platform::kParityNone << platform::kStopBitsOne;
    QTest::newRow("MODBUS, NONE: two stop bits")
        << IDC_MODE_MODBUS << 2 << 0 << 9600 << platform::kParityNone << platform::kStopBitsTwo;
    QTest::newRow("MODBUS, EVEN, 921600")
        << IDC_MODE_MODBUS << 9 << 2 << 921600 << platform::kParityEven << platform::kStopBitsOne;
    QTest::newRow("TS, ODD, 2400")
        << IDC_MODE_TS << 0 << 1 << 2400 << platform::kParityOdd << platform::kStopBitsOne;
    QTest::newRow("TS, NONE, 115200")
        << IDC_MODE_TS << 6 << 0 << 115200 << platform::kParityNone << platform::kStopBitsOne;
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
    m_h->choose(IDC_BAUD, baudIndex);
    m_h->choose(IDC_PARITY, parityIndex);
    QVERIFY(m_h->openPort());

    // What the console asked for, parity included.
    const SerialKit::Settings asked{baudRate, 8, parityCode, stopBitCode};
    QCOMPARE(m_h->port().RequestedSettings(), asked);
    // What a pty takes (it refuses parity) is in force on the line.
    const PtyPair::Line line = m_h->pty.line();
    QCOMPARE(line.baudRate, baudRate);
    QCOMPARE(line.dataBits, 8);
    // The pty cannot hold parity, so only rate, character size and stop bits are compared with the
    // kernel's settings.
    QCOMPARE(line.stopBits, stopBitCode == platform::kStopBitsTwo ? 2 : 1);
    expectOpen();
}

void TestTerminalPort::lineSettingsFollowChangesWhileOpen()
{
    // The same session object is read after every change, while the port stays open.
    const traffic::PortSession& kit = m_h->port();
    m_h->click(IDC_MODE_MODBUS);
    QVERIFY(m_h->openPort());
    QCOMPARE(kit.RequestedSettings(), (SerialKit::Settings{9600, 8, platform::kParityNone, platform::kStopBitsTwo}));
    QCOMPARE(m_h->pty.line().stopBits, 2);

    m_h->choose(IDC_BAUD, 9);  // "921600"
    QCOMPARE(kit.RequestedSettings(), (SerialKit::Settings{921600, 8, platform::kParityNone, platform::kStopBitsTwo}));
    QCOMPARE(m_h->pty.line().baudRate, 921600);

    // Even parity: one stop bit. The pty refuses the parity; the port stays open all the same.
    m_h->choose(IDC_PARITY, 2);
    QCOMPARE(kit.RequestedSettings(), (SerialKit::Settings{921600, 8, platform::kParityEven, platform::kStopBitsOne}));
    QCOMPARE(m_h->pty.line().stopBits, 1);
    QVERIFY(m_h->nothingElseSent());  // the port had its turn to report the refusal, and works
    expectOpen();

    m_h->choose(IDC_PARITY, 0);
    // Back to no parity under MODBUS: two stop bits again.
    QCOMPARE(kit.RequestedSettings().stopBitCode, platform::kStopBitsTwo);

    // "TTL - RS232" keeps the parity and takes one stop bit.
    m_h->choose(IDC_PARITY, 1);
    m_h->click(IDC_MODE_TTL);
    QCOMPARE(kit.RequestedSettings(), (SerialKit::Settings{921600, 8, platform::kParityOdd, platform::kStopBitsOne}));
    m_h->choose(IDC_PARITY, 0);
    m_h->click(IDC_MODE_MODBUS);
    // MODBUS with no parity again, and the two stop bits reach the line.
    QCOMPARE(kit.RequestedSettings().stopBitCode, platform::kStopBitsTwo);
    QCOMPARE(m_h->pty.line().stopBits, 2);

    expectOpen();
    QCOMPARE(m_h->port().Write("k", 1), SerialError::Ok);
    QCOMPARE(m_h->pty.readExactly(1), QByteArray("k"));
}

void TestTerminalPort::changesWhileClosedWaitForTheNextOpen()
{
    QVERIFY(m_h->openPort());
    m_h->click(IDC_OPEN_PORT);
    // Whatever rate the line held when the port closed; later choices must not reach it.
    const int closedBaud = m_h->pty.line().baudRate;
    m_h->choose(IDC_BAUD, 9);
    m_h->click(IDC_MODE_MODBUS);
    expectClosed();
    QCOMPARE(m_h->pty.line().baudRate, closedBaud);  // the line was not touched while closed

    // Reopening applies the baud rate and mode chosen while the port was closed.
    m_h->click(IDC_OPEN_PORT);
    QCOMPARE(m_h->port().RequestedSettings(),
             (SerialKit::Settings{921600, 8, platform::kParityNone, platform::kStopBitsTwo}));
    QCOMPARE(m_h->pty.line().baudRate, 921600);
}

void TestTerminalPort::choosingAnotherPortClosesAndStopsCyclicSending()
{
    PtyPair second;
    QComboBox* box = m_h->portBox();
    // A second real port, added as the last item of the list.
    box->addItem(second.slavePath());
    QVERIFY(m_h->openPort());
    // Cyclic sending of one byte every 500 ms is running before the port changes.
    m_h->setText(IDC_SEND_BOX, QStringLiteral("01 "));
    m_h->setText(IDC_INTERVAL, QStringLiteral("500"));
    m_h->setChecked(IDC_CYCLIC_SEND, true);
    m_h->click(IDC_SEND);
    QCOMPARE(m_h->sendsCyclically(), 1);

    // Picks the added port, the last item.
    m_h->choose(IDC_PORT, box->count() - 1);
    expectClosed();
    QCOMPARE(m_h->sendsCyclically(), 0);
    QVERIFY(!m_h->cyclicTimer()->isActive());
    QCOMPARE(m_h->caption(IDC_SEND), QStringLiteral("发送"));
    QVERIFY(m_h->sendEdit()->isEnabled());

    // Not reopened by the choice; "连接" opens the newly chosen port.
    m_h->click(IDC_OPEN_PORT);
    expectOpen();
    QCOMPARE(m_h->port().DevicePath(), second.slavePath());
    QCOMPARE(m_h->sendsCyclically(), 0);
}

void TestTerminalPort::hangUpLeavesTheConsoleClosedAndResponsive()
{
    QVERIFY(m_h->openPort());
    m_h->setText(IDC_SEND_BOX, QStringLiteral("AA "));
    // A 10 ms interval, so sends are still going when the line hangs up.
    m_h->setText(IDC_INTERVAL, QStringLiteral("10"));
    m_h->setChecked(IDC_CYCLIC_SEND, true);
    m_h->click(IDC_SEND);
    QCOMPARE(m_h->sendsCyclically(), 1);

    // Closing the master hangs up the line under the open console.
    m_h->pty.closeMaster();
    // QTRY_COMPARE retries with events running until the console reports itself closed, or its
    // timeout passes.
    QTRY_COMPARE(m_h->isPortOpen(), 0);
    expectClosed();
    QCOMPARE(m_h->sendsCyclically(), 0);
    QVERIFY(!m_h->cyclicTimer()->isActive());
    QCOMPARE(m_h->caption(IDC_SEND), QStringLiteral("发送"));
    QVERIFY(m_h->sendEdit()->isEnabled());

    // Still answering the user: the send button says the port is closed, and another port opens.
    m_h->click(IDC_SEND);
    // Exactly one box, the not-open warning. It is cleared so that cleanup's check passes.
    QCOMPARE(m_h->boxes.boxes.size(), 1);
    QCOMPARE(m_h->boxes.boxes.first().text, QStringLiteral("请先打开端口连接！"));
    m_h->boxes.boxes.clear();
    // A new pty, since the old master is gone.
    PtyPair fresh;
    QVERIFY(m_h->openPort(fresh.slavePath()));
    QCOMPARE(m_h->port().Write("r", 1), SerialError::Ok);
    QCOMPARE(fresh.readExactly(1), QByteArray("r"));
}

void TestTerminalPort::destroyingTheConsoleFreesThePort()
{
    QVERIFY(m_h->openPort());
    // make_unique builds the new harness, with its own pty, before the assignment destroys the old
    // one and its open port.
    m_h = std::make_unique<DialogHarness>();
    SerialKit other;
    // A SerialKit opens the slave path of the harness now held in m_h.
    QCOMPARE(other.Open(m_h->pty.slavePath()), SerialError::Ok);
}

// Registers this class as tst_terminal_port, run with a QApplication at 96 DPI.
CORVANE_TEST_MAIN(TestTerminalPort)
#include "tst_terminal_port.moc"
