// The command panel end to end: each button in each interface mode writes exactly its frame
// to a real tty and shows it in the send box; every refusal shows its exact box.

#include <QRadioButton>
#include <QTest>

#include "DialogHarness.h"
#include "controls/CGuiButton.h"

using platform::MbButtons;
using platform::MbIcon;
using platform::MbResult;

class TestCommands : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void framesOnTheWire_data();
    void framesOnTheWire();
    void closedPortOnlyShowsTheFrame();
    void addressChecks_data();
    void addressChecks();
    void changeAddressRefusals_data();
    void changeAddressRefusals();
    void confirmationsCancelSendNothing_data();
    void confirmationsCancelSendNothing();
    void customCommand_data();
    void customCommand();
    void connectDeviceRewritesTheControls();

private:
    void selectMode(int mode);
    void selectRadio(int id);

    std::unique_ptr<PtyPair> pty;
    std::unique_ptr<DialogHarness> h;
};

void TestCommands::init()
{
    pty = std::make_unique<PtyPair>();
    QVERIFY(pty->isValid());
    h = std::make_unique<DialogHarness>();
}

void TestCommands::cleanup()
{
    h.reset();
    pty.reset();
}

void TestCommands::selectMode(int mode)
{
    selectRadio(1061 + mode);
}

void TestCommands::selectRadio(int id)
{
    auto* radio = h->dlg->Item<QRadioButton>(id);
    QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, QPoint(4, radio->height() / 2));
    QVERIFY(radio->isChecked());
}

// Address 1 (01 in MODBUS), new address 2, "6次/秒", "第3位", device baud "9600".
void TestCommands::framesOnTheWire_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("frame");

    const struct {
        const char* name;
        int button;
        const char* frames[3];  // per mode; nullptr where the button is disabled
    } rows[] = {
        {"connect device", 1035, {"AA 55 02 F1 00 F3 ", nullptr, nullptr}},
        {"disconnect device", 1034, {"AA 55 02 F2 00 F4 ", nullptr, nullptr}},
        {"get information", 1037,
         {"AA 55 02 F4 00 F6 ", "AA 55 04 F4 01 80 01 79 ", "01 03 00 01 00 03 54 0B "}},
        {"scan data", 1036,
         {"AA 55 02 FE 01 00 ", "AA 55 04 FE 01 80 01 83 ", "01 03 00 00 00 01 84 0A "}},
        {"change address to 2", 1067,
         {nullptr, "AA 55 05 FA 01 80 02 01 82 ", "01 06 00 00 00 02 08 0B "}},
        {"sampling rate 6/s", 1054,
         {"AA 55 03 F8 02 00 FD ", "AA 55 05 F8 01 80 02 01 80 ", "01 06 00 03 00 02 F8 0B "}},
        {"decimal point 3", 1055,
         {"AA 55 03 F7 03 00 FD ", "AA 55 05 F7 01 80 03 01 80 ", "01 06 00 05 00 03 D9 CA "}},
        {"baud rate 9600", 1056,
         {"AA 55 03 F9 05 01 01 ", "AA 55 05 F9 01 80 05 01 84 ", "01 06 00 01 00 05 18 09 "}},
    };
    for (const auto& r : rows) {
        for (int mode = 0; mode < 3; ++mode) {
            if (r.frames[mode])
                QTest::addRow("mode %d, %s", mode, r.name) << mode << r.button << r.frames[mode];
        }
    }
}

void TestCommands::framesOnTheWire()
{
    QFETCH(int, mode);
    QFETCH(int, button);
    QFETCH(QString, frame);

    QVERIFY(h->openPort(pty->slavePath()));
    selectMode(mode);
    h->setText(1065, mode == 2 ? "01" : "1");
    h->setText(1066, mode == 2 ? "02" : "2");
    selectRadio(1039);  // "6次/秒"
    selectRadio(1044);  // "第3位"
    selectRadio(1048);  // "9600"
    QVERIFY(h->dlg->Item<QWidget>(button)->isEnabled());

    h->click(button);

    const QByteArray expected = QByteArray::fromHex(frame.toLatin1());
    QCOMPARE(pty->readExactly(expected.size()).toHex(' ').toUpper(), expected.toHex(' ').toUpper());
    QCOMPARE(h->text(1031), frame);
    QCOMPARE(h->dlg->m_strSendData, frame);
    // The confirmations were asked, nothing else.
    for (const RecordedBox& box : h->boxes.boxes)
        QCOMPARE(box.buttons, MbButtons::OkCancel);
    // Nothing more follows the frame.
    QTest::qWait(20);
    QCOMPARE(pty->readAvailable(), QByteArray());
}

void TestCommands::closedPortOnlyShowsTheFrame()
{
    h->click(1035);
    QCOMPARE(h->text(1031), QStringLiteral("AA 55 02 F1 00 F3 "));
    QVERIFY(h->boxes.boxes.isEmpty());

    // Open, then close: the pty sees nothing from a command sent while closed.
    QVERIFY(h->openPort(pty->slavePath()));
    h->click(1012);
    QCOMPARE(h->dlg->m_bPortOpen, 0);
    h->click(1037);
    QCOMPARE(h->text(1031), QStringLiteral("AA 55 02 F4 00 F6 "));
    QTest::qWait(20);
    QCOMPARE(pty->readAvailable(), QByteArray());
}

void TestCommands::addressChecks_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");  // empty: accepted
    QTest::addColumn<int>("addressByte");

    const QString empty = QStringLiteral("请先输入RS485/MODBUS设备地址！");
    const QString rs485 = QStringLiteral("RS485设备地址范围(1~100)错误！");
    const QString modbus = QStringLiteral("MODBUS设备地址(01~F7)输入错误！");
    QTest::newRow("ttl ignores the address") << 0 << "" << "" << 0x33;
    QTest::newRow("rs485 empty") << 1 << "" << empty << 0;
    QTest::newRow("rs485 0") << 1 << "0" << rs485 << 0;
    QTest::newRow("rs485 101") << 1 << "101" << rs485 << 0;
    QTest::newRow("rs485 abc") << 1 << "abc" << rs485 << 0;
    QTest::newRow("rs485 too large for an int") << 1 << "4294967301" << rs485 << 0;
    QTest::newRow("rs485 100") << 1 << "100" << "" << 0x64;
    QTest::newRow("rs485 blank 5 x") << 1 << " 5x" << "" << 5;
    QTest::newRow("modbus empty") << 2 << "" << empty << 0;
    QTest::newRow("modbus F7") << 2 << "F7" << "" << 0xF7;
    QTest::newRow("modbus f7") << 2 << "f7" << "" << 0xF7;
    QTest::newRow("modbus F8") << 2 << "F8" << modbus << 0;
    QTest::newRow("modbus 00") << 2 << "00" << modbus << 0;
    QTest::newRow("modbus 1") << 2 << "1" << "" << 0x01;
    QTest::newRow("modbus two bytes") << 2 << "01 02" << modbus << 0;
    QTest::newRow("modbus 01G") << 2 << "01G" << "" << 0x01;
    QTest::newRow("modbus 1G") << 2 << "1G" << modbus << 0;
}

void TestCommands::addressChecks()
{
    QFETCH(int, mode);
    QFETCH(QString, address);
    QFETCH(QString, message);
    QFETCH(int, addressByte);

    selectMode(mode);
    h->dlg->m_byDeviceAddress = 0x33;  // a previously validated address
    h->setText(1065, address);
    h->dlg->m_strSendData.clear();
    h->click(1037);  // "获取信息"

    if (message.isEmpty()) {
        QVERIFY(h->boxes.boxes.isEmpty());
        QCOMPARE(int(h->dlg->m_byDeviceAddress), addressByte);
        QVERIFY(!h->text(1031).isEmpty());
    } else {
        QCOMPARE(h->boxes.boxes.size(), 1);
        const RecordedBox box = h->boxes.boxes.first();
        QCOMPARE(box.text, message);
        QCOMPARE(box.title, QStringLiteral("QLR7305系列命令调试助手"));
        QCOMPARE(box.buttons, MbButtons::Ok);
        QCOMPARE(box.icon, MbIcon::None);
        QCOMPARE(int(h->dlg->m_byDeviceAddress), 0x33);  // the last good address stays
        QCOMPARE(h->text(1031), QString());          // nothing was sent
        QCOMPARE(h->dlg->m_strAddress, address);     // the state holds what was read
    }
}

void TestCommands::changeAddressRefusals_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("newAddress");
    QTest::addColumn<QString>("message");

    QTest::newRow("rs485 empty") << 1 << "" << QStringLiteral("请先输入新的RS485/MODBUS设备地址！");
    QTest::newRow("modbus empty") << 2 << "" << QStringLiteral("请先输入新的RS485/MODBUS设备地址！");
    QTest::newRow("rs485 0") << 1 << "0" << QStringLiteral("设置RS485设备地址范围(1~100)错误！");
    QTest::newRow("rs485 101") << 1 << "101" << QStringLiteral("设置RS485设备地址范围(1~100)错误！");
    QTest::newRow("modbus F8") << 2 << "F8" << QStringLiteral("设置MODBUS设备地址(01~F7)输入错误！");
    QTest::newRow("modbus 1G") << 2 << "1G" << QStringLiteral("设置MODBUS设备地址(01~F7)输入错误！");
}

void TestCommands::changeAddressRefusals()
{
    QFETCH(int, mode);
    QFETCH(QString, newAddress);
    QFETCH(QString, message);

    selectMode(mode);
    h->setText(1065, mode == 2 ? "01" : "1");
    h->setText(1066, newAddress);
    h->click(1067);

    QCOMPARE(h->boxes.boxes.size(), 1);
    const RecordedBox box = h->boxes.boxes.first();
    QCOMPARE(box.text, message);
    QCOMPARE(box.title, QStringLiteral("地址设置"));
    QCOMPARE(box.buttons, MbButtons::Ok);
    QCOMPARE(box.icon, MbIcon::Warning);
    QCOMPARE(h->text(1031), QString());
}

void TestCommands::confirmationsCancelSendNothing_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("title");
    QTest::newRow("change address") << 1067 << QStringLiteral("确认修改通信地址？") << QStringLiteral("地址设置");
    QTest::newRow("device baud rate") << 1056 << QStringLiteral("确认修改默认波特率？") << QStringLiteral("波特率设置");
}

void TestCommands::confirmationsCancelSendNothing()
{
    QFETCH(int, button);
    QFETCH(QString, question);
    QFETCH(QString, title);

    QVERIFY(h->openPort(pty->slavePath()));
    selectMode(2);
    h->setText(1065, "01");
    h->setText(1066, "02");
    h->boxes.answer = MbResult::Cancel;
    h->click(button);

    QCOMPARE(h->boxes.boxes.size(), 1);
    QCOMPARE(h->boxes.boxes.first().text, question);
    QCOMPARE(h->boxes.boxes.first().title, title);
    QCOMPARE(h->boxes.boxes.first().buttons, MbButtons::OkCancel);
    QCOMPARE(h->boxes.boxes.first().icon, MbIcon::Question);
    QCOMPARE(h->text(1031), QString());
    QTest::qWait(20);
    QCOMPARE(pty->readAvailable(), QByteArray());
}

void TestCommands::customCommand_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("frame");  // empty: nothing sent

    QTest::newRow("ttl") << 0 << "02 F1" << "AA 55 02 F1 00 F3 ";
    QTest::newRow("rs485 takes no address") << 1 << "02 F1" << "AA 55 02 F1 00 F3 ";
    QTest::newRow("modbus adds only the crc") << 2 << "01 03 00 00 00 01" << "01 03 00 00 00 01 84 0A ";
    QTest::newRow("length byte decides") << 0 << "02 F1 99" << "AA 55 02 F1 00 F3 ";
    QTest::newRow("not hex") << 0 << "x02 F1" << "";
    QTest::newRow("length beyond what was typed") << 0 << "05 F8 01" << "";
}

void TestCommands::customCommand()
{
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QString, frame);

    QVERIFY(h->openPort(pty->slavePath()));
    selectMode(mode);
    h->setText(1059, typed);
    h->click(1053);

    QVERIFY(h->boxes.boxes.isEmpty());  // no address check, no message
    QCOMPARE(h->text(1031), frame);
    const QByteArray expected = QByteArray::fromHex(frame.toLatin1());
    QCOMPARE(pty->readExactly(expected.size(), expected.isEmpty() ? 50 : 3000), expected);
}

void TestCommands::connectDeviceRewritesTheControls()
{
    // Connect does not read the controls, but showing its frame writes every member back.
    h->setText(1026, "250");
    h->setText(1059, "typed but not read");
    h->click(1035);
    QCOMPARE(h->text(1026), QStringLiteral("1000"));
    QCOMPARE(h->text(1059), QString());
}

QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
