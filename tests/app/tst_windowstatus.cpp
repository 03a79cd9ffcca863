// The status line on the real window: the reply check against a device on the other side of a
// pseudo-terminal, in each interface mode, and the byte counters after sends, receives and resets.

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

#include "DialogHarness.h"
#include "app/StatusLine.h"
#include "platform/window/ClickableLabel.h"
#include "protocol/Frame.h"
#include "res/DialogTemplate.h"
#include "simulator/PtyDevice.h"
#include "terminal/ReceiveView.h"
#include "traffic/ReplyMonitor.h"
#include "trafficlog/TrafficLog.h"
#include "WireFrames.h"
#include "TestProgram.h"

using protocol::InterfaceMode;

namespace {

// The receive box's hex display of `bytes`.
QString HexShown(const QByteArray& bytes)
{
    return bytes.isEmpty() ? QString() : QString::fromLatin1(bytes.toHex(' ').toUpper() + ' ');
}

}  // namespace

class TestWindowStatus : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void standsUnderTheTemplate();
    void repliesChecked_data();
    void repliesChecked();
    void simulatedDeviceInEachMode_data();
    void simulatedDeviceInEachMode();
    void textSendAwaitsNoReply();
    void countersFollowTheLine();
    void countersReset();
    void storeInMemoryIsToldOnTheLine();
    void logStoreInMemoryIsToldOnTheLine();

private:
    StatusLine& line() const { return h->statusLine(); }
    // Opens the harness's pty in mode `mode` (0 to 2) with device address `address`.
    void openInMode(int mode, const QString& address);
    // A fresh window whose stores keep their files in `folder` (one that cannot exist, to fail).
    void openWindowWithCacheIn(const QString& folder);

    std::unique_ptr<DialogHarness> h;
};

void TestWindowStatus::init()
{
    h = std::make_unique<DialogHarness>();
    QVERIFY(h->pty.isValid());
}

void TestWindowStatus::cleanup()
{
    h.reset();
}

void TestWindowStatus::openInMode(int mode, const QString& address)
{
    h->clickRadio(IDC_MODE_TTL + mode);
    QCOMPARE(h->interfaceMode(), mode);
    if (!address.isEmpty())
        h->setText(IDC_ADDRESS, address);
    QVERIFY(h->openPort());
}

void TestWindowStatus::standsUnderTheTemplate()
{
    // The controls' own rectangles are checked against the template in tst_window; the line
    // takes the strip below them, the window's whole width, and never the focus.
    QDialog& d = h->window();
    const int lineHeight = line().lineHeight();
    QCOMPARE(line().geometry(), QRect(0, d.height() - lineHeight, d.width(), lineHeight));
    for (const res::ControlTemplate& c : res::MainDialogTemplate().controls)
        QVERIFY2(h->item(c.id)->geometry().bottom() < line().y(), qPrintable(QString::number(c.id)));

    d.show();
    d.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QWidget* focused = QApplication::focusWidget();
    QVERIFY(focused);
    QTest::mouseClick(line().countersLabel(), Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), focused);
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QVERIFY(!line().isAncestorOf(QApplication::focusWidget()) && QApplication::focusWidget() != &line());
    }
}

void TestWindowStatus::repliesChecked_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("address");
    QTest::addColumn<int>("button");
    QTest::addColumn<QByteArray>("request");  // what the button writes
    QTest::addColumn<QByteArray>("answer");   // what the device says back
    QTest::addColumn<QString>("verdict");     // a pattern

    const QString timed = "，用时 \\d+ ms$";
    const QByteArray ttlInfo = Sent(protocol::GetInfo(InterfaceMode::TtlRs232, 0));
    const QByteArray rs485Scan = Sent(protocol::ScanData(InterfaceMode::TsRs485, 1));
    const QByteArray rtuInfo = Sent(protocol::GetInfo(InterfaceMode::ModbusRtu, 1));

    QTest::newRow("TTL good") << 0 << "" << IDC_GET_INFO << ttlInfo << TsFrame("03 F3 F4")
                              << "^TS帧 F3 确认 F4 获取信息，校验和正确" + timed;
    QTest::newRow("TTL bad sum") << 0 << "" << IDC_GET_INFO << ttlInfo << Damaged(TsFrame("03 F3 F4"))
                                 << "^TS帧 F3 确认 F4 获取信息，校验和错误" + timed;
    QTest::newRow("TTL none") << 0 << "" << IDC_GET_INFO << ttlInfo << QByteArray() << "^无应答（已等待 \\d+ ms）$";
    QTest::newRow("RS485 good") << 1 << "1" << IDC_SCAN_DATA << rs485Scan << TsFrame("06 FE 01 80 12 34")
                                << "^TS帧 FE 扫描数据，校验和正确" + timed;
    QTest::newRow("RS485 bad sum, garbage before") << 1 << "1" << IDC_SCAN_DATA << rs485Scan
                                                   << FromHex("00 AA 13") + Damaged(TsFrame("06 FE 01 80 12 34"))
                                                   << "^TS帧 FE 扫描数据，校验和错误" + timed;
    QTest::newRow("RS485 none") << 1 << "1" << IDC_SCAN_DATA << rs485Scan << QByteArray()
                                << "^无应答（已等待 \\d+ ms）$";
    QTest::newRow("MODBUS good") << 2 << "01" << IDC_GET_INFO << rtuInfo << Rtu("01 03 06 00 01 00 FA 00 03")
                                 << "^MODBUS 地址 01 功能 03 读保持寄存器：0x0001\\(1\\) 0x00FA\\(250\\) 0x0003\\(3\\)，CRC正确" +
                                        timed;
    QTest::newRow("MODBUS exception") << 2 << "01" << IDC_GET_INFO << rtuInfo << Rtu("01 83 02")
                                      << "^MODBUS 地址 01 功能 03 读保持寄存器 异常：02 非法数据地址，CRC正确" + timed;
    QTest::newRow("MODBUS bad CRC") << 2 << "01" << IDC_GET_INFO << rtuInfo << Damaged(Rtu("01 03 06 00 01 00 FA 00 03"))
                                    << "^MODBUS 地址 01 功能 03 读保持寄存器：.*，CRC错误" + timed;
    QTest::newRow("MODBUS other address") << 2 << "01" << IDC_GET_INFO << rtuInfo << Rtu("02 03 06 00 01 00 FA 00 03")
                                          << "^无应答（已等待 \\d+ ms）$";
}

void TestWindowStatus::repliesChecked()
{
    QFETCH(int, mode);
    QFETCH(QString, address);
    QFETCH(int, button);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(QString, verdict);

    openInMode(mode, address);
    h->click(button);
    QCOMPARE(h->pty.readExactly(int(request.size())), request);
    QVERIFY(h->replyMonitor().isWaiting());
    QVERIFY(answer.isEmpty() || h->pty.write(answer));

    QTRY_VERIFY_WITH_TIMEOUT(!h->replyMonitor().isWaiting(), 3000);
    const QRegularExpression pattern(verdict);
    QTRY_VERIFY2(pattern.match(line().verdict()).hasMatch(), qPrintable(line().verdict()));
    // Read as assistive technology reads it, once the line has shown it.
    QTRY_COMPARE(line().verdictLabel()->accessibleName(), line().verdict());
    // The receive box shows what came, byte for byte, whatever the check said.
    QTRY_COMPARE(h->receiveView()->toPlainText().remove(QStringLiteral("\r\n")), HexShown(answer));
}

void TestWindowStatus::simulatedDeviceInEachMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("verdict");  // a pattern

    // The simulated device answers "获取信息" with an acknowledgement, then its data.
    QTest::newRow("TTL") << 0 << "" << "^TS帧 F4 获取信息，校验和正确，用时 \\d+ ms$";
    QTest::newRow("RS485") << 1 << "1" << "^TS帧 F4 获取信息，校验和正确，用时 \\d+ ms$";
    QTest::newRow("MODBUS") << 2 << "01" << "^MODBUS 地址 01 功能 03 读保持寄存器：.*，CRC正确，用时 \\d+ ms$";
}

void TestWindowStatus::simulatedDeviceInEachMode()
{
    QFETCH(int, mode);
    QFETCH(QString, address);
    QFETCH(QString, verdict);

    simulator::PtyDevice device;
    QString error;
    QVERIFY2(device.start(&error), qPrintable(error));
    h->clickRadio(IDC_MODE_TTL + mode);
    h->setText(IDC_ADDRESS, address);
    QVERIFY(h->openPort(device.portPath()));
    h->click(IDC_GET_INFO);
    QTRY_VERIFY_WITH_TIMEOUT(!h->replyMonitor().isWaiting(), 3000);
    const QRegularExpression pattern(verdict);
    QTRY_VERIFY2(pattern.match(line().verdict()).hasMatch(), qPrintable(line().verdict()));
}

void TestWindowStatus::textSendAwaitsNoReply()
{
    // Text is no frame: nothing is awaited, and no "无应答" follows. The same bytes typed as hex
    // make a whole request, which is awaited.
    openInMode(0, {});
    h->setChecked(IDC_HEX_SEND, false);
    h->setText(IDC_SEND_BOX, QStringLiteral("hello"));
    h->click(IDC_SEND);
    QCOMPARE(h->pty.readExactly(5), QByteArray("hello"));
    QVERIFY(!h->replyMonitor().isWaiting());

    h->setChecked(IDC_HEX_SEND, true);
    h->setText(IDC_SEND_BOX, HexShown(TsFrame("02 FE")));
    h->click(IDC_SEND);
    QCOMPARE(h->pty.readExactly(4), TsFrame("02 FE"));
    QVERIFY(h->replyMonitor().isWaiting());
    QVERIFY(line().verdict().isEmpty());
}

void TestWindowStatus::countersFollowTheLine()
{
    QVERIFY(h->openPort());
    QCOMPARE(line().sentBytes(), 0);
    QCOMPARE(line().receivedBytes(), 0);

    // A command frame, a hex send, a text send: each counts what went on the line.
    h->click(IDC_CONNECT_DEVICE);  // AA 55 02 F1 00 F1
    QByteArray wire = h->pty.readExactly(6);
    h->setText(IDC_SEND_BOX, QStringLiteral("01 02 03"));
    h->click(IDC_SEND);
    h->setChecked(IDC_HEX_SEND, false);
    h->setText(IDC_SEND_BOX, QStringLiteral("测试"));  // two characters, four bytes in GBK
    h->click(IDC_SEND);
    wire += h->pty.readExactly(6 + 3 + 4 - int(wire.size()));
    QCOMPARE(wire.size(), 13);
    QCOMPARE(line().sentBytes(), 13);

    // Cyclic ticks count each time they go out: the count is what the line carried.
    h->setText(IDC_INTERVAL, QStringLiteral("10"));
    h->setText(IDC_SEND_BOX, QStringLiteral("ab"));
    h->click(IDC_CYCLIC_SEND);
    h->click(IDC_SEND);
    QTRY_VERIFY(line().sentBytes() >= 13 + 3 * 2);
    h->click(IDC_SEND);  // "停止发送"
    QVERIFY(!h->sendsCyclically());
    QTRY_COMPARE((wire += h->pty.readAvailable()).size(), line().sentBytes());
    QCOMPARE(wire.sliced(13), QByteArray("ab").repeated((wire.size() - 13) / 2));

    // Received bytes count, also while the display is paused.
    QVERIFY(h->pty.write(QByteArray(250, 'x')));
    QTRY_COMPARE(line().receivedBytes(), 250);
    h->click(IDC_PAUSE_DISPLAY);
    const QString shown = h->receiveView()->toPlainText();
    QVERIFY(h->pty.write(QByteArray(7, 'y')));
    QTRY_COMPARE(line().receivedBytes(), 257);
    QCOMPARE(h->receiveView()->toPlainText(), shown);

    // What the line shows follows the counts.
    QTRY_COMPARE(line().countersLabel()->text(), StatusLine::CountersText(257, line().sentBytes()));
}

void TestWindowStatus::countersReset()
{
    QVERIFY(h->openPort());
    QVERIFY(h->pty.write("abc"));
    h->click(IDC_CONNECT_DEVICE);
    QTRY_COMPARE(line().receivedBytes(), 3);
    QCOMPARE(line().sentBytes(), 6);

    QTest::mouseClick(line().countersLabel(), Qt::LeftButton);
    QCOMPARE(line().receivedBytes(), 0);
    QCOMPARE(line().sentBytes(), 0);
    QCOMPARE(line().countersLabel()->text(), StatusLine::CountersText(0, 0));

    QVERIFY(h->pty.write("de"));
    QTRY_COMPARE(line().receivedBytes(), 2);
    line().resetAction()->trigger();  // "计数清零" in the line's context menu
    QCOMPARE(line().receivedBytes(), 0);

    // Closing keeps the counts; opening again starts from zero.
    QVERIFY(h->pty.write("f"));
    QTRY_COMPARE(line().receivedBytes(), 1);
    h->click(IDC_OPEN_PORT);
    QVERIFY(!h->isPortOpen());
    QCOMPARE(line().receivedBytes(), 1);
    QVERIFY(h->openPort());
    QCOMPARE(line().receivedBytes(), 0);
    QCOMPARE(line().sentBytes(), 0);
}

void TestWindowStatus::openWindowWithCacheIn(const QString& folder)
{
    const QByteArray cacheHome = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(folder));
    h = std::make_unique<DialogHarness>();
    if (cacheHome.isNull())
        qunsetenv("XDG_CACHE_HOME");
    else
        qputenv("XDG_CACHE_HOME", cacheHome);
}

void TestWindowStatus::storeInMemoryIsToldOnTheLine()
{
    // A cache folder that cannot exist (its parent is a file): the receive box keeps everything in
    // memory, and the line says why.
    QTemporaryFile notAFolder;
    QVERIFY(notAFolder.open());
    openWindowWithCacheIn(notAFolder.fileName() + QStringLiteral("/cache"));

    terminal::ReceiveView& view = *h->receiveView();
    const QString block = QString(1 << 20, u'a');
    view.appendText(block);
    view.appendText(block);
    // The store finds the failure on its writer thread and tells at the next append.
    QTRY_VERIFY((view.appendText(QStringLiteral("b")), line().verdict().startsWith(QStringLiteral("无法在"))));
    QVERIFY2(line().verdict().contains(notAFolder.fileName()), qPrintable(line().verdict()));
    QVERIFY2(line().verdict().endsWith(QStringLiteral("，此后接收的数据保存在内存中")), qPrintable(line().verdict()));
    const QString text = view.toPlainText();
    QCOMPARE(text.left(2 << 20), block + block);
    QCOMPARE(text.sliced(2 << 20), QString(text.size() - (2 << 20), u'b'));

    // The mark beside the counters outlasts the verdicts that follow, until the box is cleared
    // and its store starts afresh.
    QLabel* mark = line().storageLabel();
    QVERIFY(!mark->isHidden());
    QVERIFY(mark->toolTip().contains(notAFolder.fileName()));
    line().setVerdict(QStringLiteral("无应答（已等待 500 ms）"));
    QVERIFY(!mark->isHidden());
    h->click(IDC_CLEAR_RECEIVE);
    QVERIFY(mark->isHidden());
}

void TestWindowStatus::logStoreInMemoryIsToldOnTheLine()
{
    // The traffic log's own store in a cache folder that cannot exist: the line says so, and the
    // mark stays until the log (not the receive box) is cleared.
    QTemporaryFile notAFolder;
    QVERIFY(notAFolder.open());
    openWindowWithCacheIn(notAFolder.fileName() + QStringLiteral("/cache"));

    trafficlog::TrafficLog& log = h->trafficLog();
    for (int i = 0; i < 2100; ++i)
        log.onSent(i, QByteArray(1024, 'w'));  // over two blocks of the log's byte pool
    QVERIFY(h->openPort());
    h->setText(IDC_SEND_BOX, QStringLiteral("a"));
    // The store finds the failure on its writer thread; the line asks it as traffic comes.
    QTRY_VERIFY((h->click(IDC_SEND), line().verdict().contains(QStringLiteral("通信记录的缓存文件"))));
    QVERIFY2(line().verdict().startsWith(QStringLiteral("无法在")), qPrintable(line().verdict()));
    QVERIFY2(line().verdict().contains(notAFolder.fileName()), qPrintable(line().verdict()));
    QVERIFY2(line().verdict().endsWith(QStringLiteral("，此后的通信记录保存在内存中")), qPrintable(line().verdict()));
    QCOMPARE(log.store().row(5).bytes, QByteArray(1024, 'w'));

    QLabel* mark = line().storageLabel();
    QVERIFY(!mark->isHidden());
    QVERIFY(mark->toolTip().contains(QStringLiteral("通信记录")));
    h->click(IDC_CLEAR_RECEIVE);
    QVERIFY(!mark->isHidden());
    log.clear();
    QVERIFY(mark->isHidden());
}

CORVANE_TEST_MAIN(TestWindowStatus)
#include "tst_windowstatus.moc"
