// The console with its simulated device, end to end through the window as a user drives it:
// "模拟设备" in the port box, "连接", every command button of every mode answered in the receive
// box, a baud-rate mismatch heard as noise, the measurement stream in the text display, and
// "断开连接", "连接" as the device's restart.

#include <QRegularExpression>
#include <QTest>

#include <memory>

#include "DialogHarness.h"
#include "simulator/PtyDevice.h"
#include "terminal/ReceiveView.h"
#include "TestProgram.h"

namespace {

const QString kSimulatedDevice = QStringLiteral("模拟设备");
constexpr int kStartBaudIndex = 2;  // "9600", the console's and the device's rate at start
constexpr int kBaud19200Index = 3;
// A command's reply must be on screen within this; from the click it takes 10 to 30 ms at 9600.
constexpr int kReplyMs = 300;
// The stream's first line follows the first sample after "连接设备": up to a third of a second.
constexpr int kStreamMs = 5000;

// What the device answers "获取信息" without address at start, and with baud-rate code 04 stored.
const QString kInfoReply = QStringLiteral("AA 55 03 F3 F4 01 EA AA 55 0A F4 01 03 CC 4C 01 05 01 03 02 24");
const QString kInfoReplyCode04 = QStringLiteral("AA 55 03 F3 F4 01 EA AA 55 0A F4 01 03 CC 4C 01 04 01 03 02 23");

}  // namespace

class TestSimulatedDevice : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void freshConsoleGetsInformation();
    void everyCommandIsAnswered_data();
    void everyCommandIsAnswered();
    void baudRateMismatchGetsNoReply();
    void measurementStreamShowsOneLinePerMeasurement();
    void reconnectingRestartsTheDevice();

private:
    void connectSimulatedDevice();
    simulator::PtyDevice& device() const { return *m_h->simulatedDevice(); }
    // The receive box as one line of hex, the display's line breaks taken out.
    QString shownHex() const;
    bool shows(const QString& pattern) const;
    // Asks for the information at the console's baud rate `unheardIndex`, which the device does
    // not run at, then at `heardIndex`, which it does: only the second is answered.
    void onlyTheMatchingRateIsAnswered(int unheardIndex, int heardIndex, const QString& reply);

    std::unique_ptr<DialogHarness> m_h;
};

void TestSimulatedDevice::init()
{
    m_h = std::make_unique<DialogHarness>();
}

void TestSimulatedDevice::cleanup()
{
    m_h.reset();
}

void TestSimulatedDevice::connectSimulatedDevice()
{
    const int index = m_h->portBox()->findText(kSimulatedDevice);
    QVERIFY(index >= 0);
    m_h->choose(IDC_PORT, index);
    m_h->click(IDC_OPEN_PORT);
    QCOMPARE(m_h->isPortOpen(), 1);
    QVERIFY(m_h->showsPortOpen());
    QVERIFY(m_h->simulatedDevice() && m_h->simulatedDevice()->isRunning());
    QCOMPARE(m_h->port().DevicePath(), device().portPath());
}

QString TestSimulatedDevice::shownHex() const
{
    QString text = m_h->receiveView()->toPlainText();
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    return text.simplified();
}

bool TestSimulatedDevice::shows(const QString& pattern) const
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(shownHex()).hasMatch();
}

void TestSimulatedDevice::onlyTheMatchingRateIsAnswered(int unheardIndex, int heardIndex, const QString& reply)
{
    m_h->choose(IDC_BAUD, unheardIndex);
    const std::int64_t heard = device().bytesHeard();
    const std::int64_t lost = device().bytesLost();
    m_h->click(IDC_GET_INFO);
    QTRY_COMPARE(device().bytesHeard(), heard + 6);

    // The device answers frames in order, so once the second request's reply is on screen an
    // answer to the first would have been shown before it, or lost at the console's other rate.
    m_h->choose(IDC_BAUD, heardIndex);
    m_h->click(IDC_GET_INFO);
    QTRY_VERIFY2_WITH_TIMEOUT(shows(reply), qPrintable(shownHex()), kReplyMs);
    QCOMPARE(device().bytesLost(), lost);
}

void TestSimulatedDevice::freshConsoleGetsInformation()
{
    // A machine without serial ports: the simulated device is what the port box offers.
    m_h->setPortSource([] { return QStringList(); });
    m_h->enumeratePorts();
    QCOMPARE(m_h->portBox()->currentText(), kSimulatedDevice);

    m_h->click(IDC_OPEN_PORT);
    QCOMPARE(m_h->isPortOpen(), 1);
    m_h->click(IDC_GET_INFO);
    QTRY_VERIFY2_WITH_TIMEOUT(shows(kInfoReply), qPrintable(shownHex()), kReplyMs);
    QVERIFY(m_h->boxes.boxes.isEmpty());
}

void TestSimulatedDevice::everyCommandIsAnswered_data()
{
    QTest::addColumn<int>("modeId");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("buttonId");
    QTest::addColumn<QString>("typed");         // the new address or the custom command
    QTest::addColumn<QString>("confirmation");  // the box the command asks first, if any
    QTest::addColumn<QString>("reply");         // a pattern of the hex shown; .. for a measurement byte

    const QString newBaud = QStringLiteral("确认修改默认波特率？");
    const QString newAddress = QStringLiteral("确认修改通信地址？");
    // The window starts with 3次/秒, 第1位 and 9600 chosen: codes 01, 01 and 05.
    QTest::newRow("TTL 连接设备") << IDC_MODE_TTL << "" << IDC_CONNECT_DEVICE << "" << ""
        << "AA 55 03 F3 F1 01 E7( .*)?";  // then the measurement stream
    QTest::newRow("TTL 断开设备") << IDC_MODE_TTL << "" << IDC_DISCONNECT_DEVICE << "" << ""
        << "AA 55 03 F3 F2 01 E8";
    QTest::newRow("TTL 获取信息") << IDC_MODE_TTL << "" << IDC_GET_INFO << "" << "" << kInfoReply;
    QTest::newRow("TTL 扫描数据") << IDC_MODE_TTL << "" << IDC_SCAN_DATA << "" << ""
        << "AA 55 03 F3 FE 01 F4 AA 55 04 FE .. .. .. ..";
    QTest::newRow("TTL sampling rate") << IDC_MODE_TTL << "" << IDC_SET_SAMPLE_RATE << "" << ""
        << "AA 55 04 F3 F8 01 01 F0";
    QTest::newRow("TTL decimal point") << IDC_MODE_TTL << "" << IDC_SET_DECIMAL << "" << ""
        << "AA 55 04 F3 F7 01 01 EF";
    QTest::newRow("TTL baud rate") << IDC_MODE_TTL << "" << IDC_SET_DEVICE_BAUD << "" << newBaud
        << "AA 55 04 F3 F9 05 01 F5";
    QTest::newRow("TTL custom command") << IDC_MODE_TTL << "" << IDC_SEND_CUSTOM << "02 F4" << ""
        << kInfoReply;

    QTest::newRow("TS 获取信息") << IDC_MODE_TS << "1" << IDC_GET_INFO << "" << ""
        << "AA 55 05 F3 F4 01 80 02 6D AA 55 0C F4 01 80 01 03 CC 4C 01 05 01 03 02 A7";
    QTest::newRow("TS 扫描数据") << IDC_MODE_TS << "1" << IDC_SCAN_DATA << "" << ""
        << "AA 55 05 F3 FE 01 80 02 77 AA 55 06 FE 01 80 .. .. .. ..";
    QTest::newRow("TS 修改地址") << IDC_MODE_TS << "1" << IDC_CHANGE_ADDRESS << "2" << newAddress
        << "AA 55 06 F3 FA 01 80 02 02 76";
    QTest::newRow("TS sampling rate") << IDC_MODE_TS << "1" << IDC_SET_SAMPLE_RATE << "" << ""
        << "AA 55 06 F3 F8 01 80 01 02 73";
    QTest::newRow("TS decimal point") << IDC_MODE_TS << "1" << IDC_SET_DECIMAL << "" << ""
        << "AA 55 06 F3 F7 01 80 01 02 72";
    QTest::newRow("TS baud rate") << IDC_MODE_TS << "1" << IDC_SET_DEVICE_BAUD << "" << newBaud
        << "AA 55 06 F3 F9 01 80 05 02 78";
    QTest::newRow("TS custom command") << IDC_MODE_TS << "1" << IDC_SEND_CUSTOM << "04 F4 01 80" << ""
        << "AA 55 05 F3 F4 01 80 02 6D AA 55 0C F4 01 80 01 03 CC 4C 01 05 01 03 02 A7";

    QTest::newRow("MODBUS 获取信息") << IDC_MODE_MODBUS << "01" << IDC_GET_INFO << "" << ""
        << "01 03 06 01 03 CC 4C 01 05 5B B0";
    QTest::newRow("MODBUS 扫描数据") << IDC_MODE_MODBUS << "01" << IDC_SCAN_DATA << "" << ""
        << "01 03 02 .. .. .. ..";
    QTest::newRow("MODBUS 修改地址") << IDC_MODE_MODBUS << "01" << IDC_CHANGE_ADDRESS << "02" << newAddress
        << "01 06 00 00 00 02 08 0B";
    QTest::newRow("MODBUS sampling rate") << IDC_MODE_MODBUS << "01" << IDC_SET_SAMPLE_RATE << "" << ""
        << "01 06 00 03 00 01 B8 0A";
    QTest::newRow("MODBUS decimal point") << IDC_MODE_MODBUS << "01" << IDC_SET_DECIMAL << "" << ""
        << "01 06 00 05 00 01 58 0B";
    QTest::newRow("MODBUS baud rate") << IDC_MODE_MODBUS << "01" << IDC_SET_DEVICE_BAUD << "" << newBaud
        << "01 06 00 01 00 05 18 09";
    QTest::newRow("MODBUS custom command") << IDC_MODE_MODBUS << "01" << IDC_SEND_CUSTOM << "01 03 00 00 00 05" << ""
        << "01 03 0A .. .. 01 03 CC 4C 01 05 01 03 .. ..";
}

void TestSimulatedDevice::everyCommandIsAnswered()
{
    QFETCH(int, modeId);
    QFETCH(QString, address);
    QFETCH(int, buttonId);
    QFETCH(QString, typed);
    QFETCH(QString, confirmation);
    QFETCH(QString, reply);

    connectSimulatedDevice();
    if (QTest::currentTestFailed())
        return;
    m_h->clickRadio(modeId);
    m_h->setText(IDC_ADDRESS, address);
    if (buttonId == IDC_CHANGE_ADDRESS)
        m_h->setText(IDC_NEW_ADDRESS, typed);
    if (buttonId == IDC_SEND_CUSTOM)
        m_h->setText(IDC_CUSTOM_COMMAND, typed);
    QVERIFY(m_h->item(buttonId)->isEnabled());

    m_h->click(buttonId);
    QTRY_VERIFY2_WITH_TIMEOUT(shows(reply), qPrintable(shownHex()), kReplyMs);

    QStringList asked;
    for (const RecordedBox& box : m_h->boxes.boxes)
        asked.append(box.text);
    QCOMPARE(asked, confirmation.isEmpty() ? QStringList() : QStringList{confirmation});
}

void TestSimulatedDevice::baudRateMismatchGetsNoReply()
{
    // The console at 19200 bit/s, the device at its 9600: the request is noise to it.
    m_h->choose(IDC_BAUD, kBaud19200Index);
    connectSimulatedDevice();
    if (QTest::currentTestFailed())
        return;
    onlyTheMatchingRateIsAnswered(kBaud19200Index, kStartBaudIndex, kInfoReply);
}

void TestSimulatedDevice::measurementStreamShowsOneLinePerMeasurement()
{
    connectSimulatedDevice();
    if (QTest::currentTestFailed())
        return;
    m_h->setChecked(IDC_HEX_DISPLAY, false);
    QVERIFY(m_h->isChecked(IDC_LINE_BREAK));
    m_h->click(IDC_CONNECT_DEVICE);

    // Lines from the first measurement on; the last may still be arriving.
    const auto measurementLines = [this] {
        const QString text = m_h->receiveView()->toPlainText();
        const qsizetype first = text.indexOf(QStringLiteral("测量值="));
        if (first < 0)
            return QStringList();
        QStringList lines = text.mid(first).split(QStringLiteral("\r\n"));
        lines.removeLast();
        lines.removeAll(QString());  // the display's own break after each pause
        return lines;
    };
    QTRY_VERIFY_WITH_TIMEOUT(measurementLines().size() >= 3, kStreamMs);
    const QRegularExpression measurement(QRegularExpression::anchoredPattern(QStringLiteral("测量值=\\d\\.\\d{3}")));
    for (const QString& line : measurementLines())
        QVERIFY2(measurement.match(line).hasMatch(), qPrintable(line));

    m_h->click(IDC_DISCONNECT_DEVICE);
    QTRY_VERIFY(!device().model().isStreaming());
}

void TestSimulatedDevice::reconnectingRestartsTheDevice()
{
    connectSimulatedDevice();
    if (QTest::currentTestFailed())
        return;
    simulator::PtyDevice* const started = m_h->simulatedDevice();

    // 19200 bit/s for the device: stored at once, on its line only after a restart.
    m_h->clickRadio(IDC_DEVICE_BAUD_19200);
    m_h->click(IDC_SET_DEVICE_BAUD);
    QTRY_VERIFY2_WITH_TIMEOUT(shows(QStringLiteral("AA 55 04 F3 F9 04 01 F4")), qPrintable(shownHex()), kReplyMs);
    QCOMPARE(m_h->boxes.boxes.size(), 1);
    m_h->click(IDC_CLEAR_RECEIVE);
    m_h->click(IDC_GET_INFO);
    QTRY_VERIFY2_WITH_TIMEOUT(shows(kInfoReplyCode04), qPrintable(shownHex()), kReplyMs);

    m_h->click(IDC_OPEN_PORT);  // "断开连接"
    QCOMPARE(m_h->isPortOpen(), 0);
    m_h->click(IDC_OPEN_PORT);  // "连接"
    QCOMPARE(m_h->isPortOpen(), 1);
    QCOMPARE(m_h->simulatedDevice(), started);  // the same device, with its settings
    m_h->click(IDC_CLEAR_RECEIVE);

    // The console still at 9600 is not heard; at 19200 it is.
    onlyTheMatchingRateIsAnswered(kStartBaudIndex, kBaud19200Index, kInfoReplyCode04);
    QCOMPARE(device().model().lineBaudRate(), 19200);
}

CORVANE_TEST_MAIN(TestSimulatedDevice)
#include "tst_simulateddevice.moc"
