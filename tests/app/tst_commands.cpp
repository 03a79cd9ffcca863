// The command panel end to end: each button in each interface mode writes exactly its frame
// to a real tty and shows it in the send box; every refusal shows its exact box.

#include <QRadioButton>
#include <QTest>

#include "DialogHarness.h"
#include "controls/CGuiButton.h"
#include "TestProgram.h"

using platform::MbButtons;
using platform::MbIcon;
using platform::MbResult;

// Each test function, and each data row, runs against a fresh DialogHarness built by init() and
// destroyed by cleanup(), so no window state or pty output carries over.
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
    void shortCustomCommandSaysWhy_data();
    void shortCustomCommandSaysWhy();
    void changeAddressInTtlAsksAndSendsNothing_data();
    void changeAddressInTtlAsksAndSendsNothing();
    void connectDeviceRewritesTheControls();

private:
    void selectMode(int mode);
    void selectRadio(int id);

    std::unique_ptr<DialogHarness> h;
};

void TestCommands::init()
{
    h = std::make_unique<DialogHarness>();
    // When the pty cannot be opened, a failure in init() skips the test function, because every
    // test that opens the port would fail for that reason alone.
    QVERIFY(h->pty.isValid());
}

void TestCommands::cleanup()
{
    // The harness and its pty are destroyed before the next row's init() builds new ones.
    h.reset();
}

void TestCommands::selectMode(int mode)
{
    // Mode 0, 1 and 2 map to consecutive radio ids starting at IDC_MODE_TTL; the rows below treat
    // 1 as RS485 and 2 as MODBUS.
    selectRadio(IDC_MODE_TTL + mode);
}

void TestCommands::selectRadio(int id)
{
    h->clickRadio(id);
    // When this check fails it returns only from the helper; the test is already marked failed,
    // and the caller goes on.
    QVERIFY(h->item<QRadioButton>(id)->isChecked());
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
        // A nullptr marks a mode in which the button is disabled, so no row is made for it:
        // connect and disconnect are tested in TTL only, and change address everywhere except TTL.
        const char* frames[3];  // per mode; nullptr where the button is disabled
    } rows[] = {
        {"connect device", IDC_CONNECT_DEVICE, {"AA 55 02 F1 00 F3 ", nullptr, nullptr}},
        {"disconnect device", IDC_DISCONNECT_DEVICE, {"AA 55 02 F2 00 F4 ", nullptr, nullptr}},
        {"get information", IDC_GET_INFO,
         {"AA 55 02 F4 00 F6 ", "AA 55 04 F4 01 80 01 79 ", "01 03 00 01 00 03 54 0B "}},
        {"scan data", IDC_SCAN_DATA,
         {"AA 55 02 FE 01 00 ", "AA 55 04 FE 01 80 01 83 ", "01 03 00 00 00 01 84 0A "}},
        {"change address to 2", IDC_CHANGE_ADDRESS,
         {nullptr, "AA 55 05 FA 01 80 02 01 82 ", "01 06 00 00 00 02 08 0B "}},
        {"sampling rate 6/s", IDC_SET_SAMPLE_RATE,
         {"AA 55 03 F8 02 00 FD ", "AA 55 05 F8 01 80 02 01 80 ", "01 06 00 03 00 02 F8 0B "}},
        {"decimal point 3", IDC_SET_DECIMAL,
         {"AA 55 03 F7 03 00 FD ", "AA 55 05 F7 01 80 03 01 80 ", "01 06 00 05 00 03 D9 CA "}},
        {"baud rate 9600", IDC_SET_DEVICE_BAUD,
         {"AA 55 03 F9 05 01 01 ", "AA 55 05 F9 01 80 05 01 84 ", "01 06 00 01 00 05 18 09 "}},
    };
    // Each row gets a name such as "mode 2, scan data" so a failure points to one button in one
    // mode.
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

    // The port must be open so the frame reaches the pty and can be read back.
    QVERIFY(h->openPort());
    selectMode(mode);
    // MODBUS takes the address as two hex digits; the other modes take decimal (TTL ignores it).
    h->setText(IDC_ADDRESS, mode == 2 ? "01" : "1");
    h->setText(IDC_NEW_ADDRESS, mode == 2 ? "02" : "2");
    selectRadio(IDC_RATE_6);  // "6次/秒"
    selectRadio(IDC_DECIMAL_3);  // "第3位"
    selectRadio(IDC_DEVICE_BAUD_9600);  // "9600"
    // This is a precondition: a disabled button would not run its handler, and the comparisons
    // below would fail for the wrong reason.
    QVERIFY(h->item<QWidget>(button)->isEnabled());

    h->click(button);

    // QByteArray::fromHex skips the spaces, including the trailing one, so `expected` holds only
    // the frame's bytes.
    const QByteArray expected = QByteArray::fromHex(frame.toLatin1());
    // Both sides are compared as uppercase spaced hex, so a mismatch prints readable bytes;
    // readExactly asks for exactly the frame's length.
    QCOMPARE(h->pty.readExactly(expected.size()).toHex(' ').toUpper(), expected.toHex(' ').toUpper());
    // The send box shows the frame in the same spaced uppercase form as the table, trailing space
    // included.
    QCOMPARE(h->text(IDC_SEND_BOX), frame);
    QCOMPARE(h->sendText(), frame);
    // The confirmations were asked, nothing else.
    for (const RecordedBox& box : h->boxes.boxes)
        QCOMPARE(box.buttons, MbButtons::OkCancel);
    QVERIFY(h->nothingElseSent());  // nothing more follows the frame
}

void TestCommands::closedPortOnlyShowsTheFrame()
{
    h->click(IDC_CONNECT_DEVICE);
    // With the port closed, the frame is still built and shown, and no message box complains about
    // the closed port.
    QCOMPARE(h->text(IDC_SEND_BOX), QStringLiteral("AA 55 02 F1 00 F3 "));
    QVERIFY(h->boxes.boxes.isEmpty());

    // Open, then close: the pty sees nothing from a command sent while closed.
    QVERIFY(h->openPort());
    // Clicking the open button while the port is open closes it, as the next check confirms.
    h->click(IDC_OPEN_PORT);
    QCOMPARE(h->isPortOpen(), 0);
    h->click(IDC_GET_INFO);
    QCOMPARE(h->text(IDC_SEND_BOX), QStringLiteral("AA 55 02 F4 00 F6 "));
    // The pty was open in between, so this proves the frame built while the port was closed was
    // never written.
    QVERIFY(h->nothingElseSent());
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
    // TTL ignores the typed address: no box appears, and the address preset to 0x33 stays.
    QTest::newRow("ttl ignores the address") << 0 << "" << "" << 0x33;
    QTest::newRow("rs485 empty") << 1 << "" << empty << 0;
    QTest::newRow("rs485 0") << 1 << "0" << rs485 << 0;
    QTest::newRow("rs485 101") << 1 << "101" << rs485 << 0;
    QTest::newRow("rs485 abc") << 1 << "abc" << rs485 << 0;
    // 4294967301 is 2^32 + 5; cut down to 32 bits it would be 5 and pass the range check, so this
    // row shows the value is refused instead.
    QTest::newRow("rs485 too large for an int") << 1 << "4294967301" << rs485 << 0;
    QTest::newRow("rs485 100") << 1 << "100" << "" << 0x64;
    // A leading blank is skipped and the first non-digit ends the number, so " 5x" gives 5.
    QTest::newRow("rs485 blank 5 x") << 1 << " 5x" << "" << 5;
    QTest::newRow("modbus empty") << 2 << "" << empty << 0;
    QTest::newRow("modbus F7") << 2 << "F7" << "" << 0xF7;
    QTest::newRow("modbus f7") << 2 << "f7" << "" << 0xF7;
    QTest::newRow("modbus F8") << 2 << "F8" << modbus << 0;
    QTest::newRow("modbus 00") << 2 << "00" << modbus << 0;
    QTest::newRow("modbus 1") << 2 << "1" << "" << 0x01;
    QTest::newRow("modbus two bytes") << 2 << "01 02" << modbus << 0;
    // Two hex digits followed by other text are taken ("01G" gives 0x01), but one digit followed
    // by text ("1G") is refused.
    QTest::newRow("modbus 01G") << 2 << "01G" << "" << 0x01;
    QTest::newRow("modbus 1G") << 2 << "1G" << modbus << 0;
    // A line break typed after the address is CR LF, which ends the parse like any non-digit.
    QTest::newRow("rs485 5, line break") << 1 << "5\r\n" << "" << 5;
    QTest::newRow("modbus 01, line break, 02") << 2 << "01\r\n02" << "" << 0x01;
}

void TestCommands::addressChecks()
{
    QFETCH(int, mode);
    QFETCH(QString, address);
    QFETCH(QString, message);
    QFETCH(int, addressByte);

    selectMode(mode);
    // The preset lets the test tell whether the handler replaced the address or kept it.
    h->setDeviceAddress(0x33);  // a previously validated address
    h->setText(IDC_ADDRESS, address);
    // Clearing the send text first makes a non-empty send box below proof that a frame was built.
    h->setSendText(QString());
    h->click(IDC_GET_INFO);  // "获取信息"

    if (message.isEmpty()) {
        QVERIFY(h->boxes.boxes.isEmpty());
        QCOMPARE(int(h->deviceAddress()), addressByte);
        QVERIFY(!h->text(IDC_SEND_BOX).isEmpty());
    } else {
        QCOMPARE(h->boxes.boxes.size(), 1);
        const RecordedBox box = h->boxes.boxes.first();
        QCOMPARE(box.text, message);
        QCOMPARE(box.title, QStringLiteral("QLR7305系列命令调试助手"));
        QCOMPARE(box.buttons, MbButtons::Ok);
        QCOMPARE(box.icon, MbIcon::None);
        QCOMPARE(int(h->deviceAddress()), 0x33);  // the last good address stays
        QCOMPARE(h->text(IDC_SEND_BOX), QString());          // nothing was sent
        // The member holds the typed text even when the check refused it.
        QCOMPARE(h->exchangedText(IDC_ADDRESS), address);  // the state holds what was read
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
    h->setText(IDC_ADDRESS, mode == 2 ? "01" : "1");
    h->setText(IDC_NEW_ADDRESS, newAddress);
    h->click(IDC_CHANGE_ADDRESS);

    // Exactly one box appears: the refusal comes before any confirmation is asked.
    QCOMPARE(h->boxes.boxes.size(), 1);
    const RecordedBox box = h->boxes.boxes.first();
    QCOMPARE(box.text, message);
    QCOMPARE(box.title, QStringLiteral("地址设置"));
    QCOMPARE(box.buttons, MbButtons::Ok);
    // Refusals of the new address carry a warning icon, while refusals of the address in
    // addressChecks carry none.
    QCOMPARE(box.icon, MbIcon::Warning);
    QCOMPARE(h->text(IDC_SEND_BOX), QString());
}

void TestCommands::confirmationsCancelSendNothing_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("title");
    QTest::newRow("change address") << IDC_CHANGE_ADDRESS << QStringLiteral("确认修改通信地址？") << QStringLiteral("地址设置");
    QTest::newRow("device baud rate") << IDC_SET_DEVICE_BAUD << QStringLiteral("确认修改默认波特率？") << QStringLiteral("波特率设置");
}

void TestCommands::confirmationsCancelSendNothing()
{
    QFETCH(int, button);
    QFETCH(QString, question);
    QFETCH(QString, title);

    QVERIFY(h->openPort());
    selectMode(2);
    h->setText(IDC_ADDRESS, "01");
    h->setText(IDC_NEW_ADDRESS, "02");
    // Cancel is the answer to the confirmation, so the command must be dropped.
    h->boxes.answer = MbResult::Cancel;
    h->click(button);

    QCOMPARE(h->boxes.boxes.size(), 1);
    QCOMPARE(h->boxes.boxes.first().text, question);
    QCOMPARE(h->boxes.boxes.first().title, title);
    QCOMPARE(h->boxes.boxes.first().buttons, MbButtons::OkCancel);
    QCOMPARE(h->boxes.boxes.first().icon, MbIcon::Question);
    QCOMPARE(h->text(IDC_SEND_BOX), QString());
    // The port is open, so nothing reaching the pty shows that cancelling sent nothing.
    QVERIFY(h->nothingElseSent());
}

void TestCommands::customCommand_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("frame");  // empty: nothing sent

    QTest::newRow("ttl") << 0 << "02 F1" << "AA 55 02 F1 00 F3 ";
    QTest::newRow("rs485 takes no address") << 1 << "02 F1" << "AA 55 02 F1 00 F3 ";
    QTest::newRow("modbus adds only the crc") << 2 << "01 03 00 00 00 01" << "01 03 00 00 00 01 84 0A ";
    // The length byte 02 decides how many typed bytes are used, so the extra 99 is dropped.
    QTest::newRow("length byte decides") << 0 << "02 F1 99" << "AA 55 02 F1 00 F3 ";
    // Text that does not start with hex gives no frame, and no box either (checked below).
    QTest::newRow("not hex") << 0 << "x02 F1" << "";
    QTest::newRow("a line break ends the parse") << 0 << "02 F1\r\n03" << "AA 55 02 F1 00 F3 ";
    // A MODBUS command has no length byte, so two bytes are taken as they are and only the CRC is
    // appended.
    QTest::newRow("modbus: no length byte to check") << 2 << "05 03" << "05 03 42 E1 ";
}

void TestCommands::customCommand()
{
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QString, frame);

    QVERIFY(h->openPort());
    selectMode(mode);
    h->setText(IDC_CUSTOM_COMMAND, typed);
    h->click(IDC_SEND_CUSTOM);

    QVERIFY(h->boxes.boxes.isEmpty());  // no address check, no message
    QCOMPARE(h->text(IDC_SEND_BOX), frame);
    const QByteArray expected = QByteArray::fromHex(frame.toLatin1());
    // The pty is read only when a frame is expected; nothingElseSent then covers the case with no
    // frame.
    if (!expected.isEmpty())
        QCOMPARE(h->pty.readExactly(expected.size()), expected);
    QVERIFY(h->nothingElseSent());
}

void TestCommands::connectDeviceRewritesTheControls()
{
    // Connect does not read the controls, but showing its frame writes every member back.
    h->setText(IDC_INTERVAL, "250");
    h->setText(IDC_CUSTOM_COMMAND, "typed but not read");
    h->click(IDC_CONNECT_DEVICE);
    // The connect handler writes the window's members back to the controls, so the typed interval
    // gives way to the member's 1000 and the typed command is emptied.
    QCOMPARE(h->text(IDC_INTERVAL), QStringLiteral("1000"));
    QCOMPARE(h->text(IDC_CUSTOM_COMMAND), QString());
}

void TestCommands::shortCustomCommandSaysWhy_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("ttl") << 0 << "05 F8 01" << QStringLiteral("命令长度字节 05 表示共 5 个字节，但只输入了 3 个字节。");
    // The length byte is read as hex: 10 means 16 bytes, but only 2 were typed.
    QTest::newRow("rs485, length in hex") << 1 << "10 01" << QStringLiteral("命令长度字节 10 表示共 16 个字节，但只输入了 2 个字节。");
    QTest::newRow("one past what was typed") << 0 << "03 F1" << QStringLiteral("命令长度字节 03 表示共 3 个字节，但只输入了 2 个字节。");
}

// A TS payload whose length byte counts more bytes than were typed is refused with the reason.
void TestCommands::shortCustomCommandSaysWhy()
{
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QString, message);

    QVERIFY(h->openPort());
    selectMode(mode);
    h->setText(IDC_CUSTOM_COMMAND, typed);
    h->click(IDC_SEND_CUSTOM);

    QCOMPARE(h->boxes.boxes.size(), 1);
    const RecordedBox box = h->boxes.boxes.first();
    QCOMPARE(box.text, message);
    QCOMPARE(box.title, QStringLiteral("自定义命令"));
    QCOMPARE(box.buttons, MbButtons::Ok);
    QCOMPARE(box.icon, MbIcon::Warning);
    QCOMPARE(h->text(IDC_SEND_BOX), QString());
    QVERIFY(h->nothingElseSent());
}

void TestCommands::changeAddressInTtlAsksAndSendsNothing_data()
{
    QTest::addColumn<MbResult>("answer");
    QTest::newRow("OK") << MbResult::Ok;
    QTest::newRow("Cancel") << MbResult::Cancel;
}

// "修改地址" is disabled in "TTL - RS232", but a refused interval leaves the panel of the mode
// before: the click then reaches the handler in mode 0. It checks no address and asks the
// question; whatever the answer, nothing is sent.
void TestCommands::changeAddressInTtlAsksAndSendsNothing()
{
    QFETCH(MbResult, answer);

    QVERIFY(h->openPort());
    selectMode(1);
    h->setText(IDC_ADDRESS, "1");
    // "zz" is invalid in every mode, so an address check would show a refusal box instead of the
    // question.
    h->setText(IDC_NEW_ADDRESS, "zz");  // no address in any mode
    // An empty interval makes the data exchange refuse the whole run, so the mode change does not
    // take effect.
    h->setText(IDC_INTERVAL, QString());
    h->clickRadio(IDC_MODE_TTL);  // the exchange, run again to apply the line settings, refuses it twice
    QVERIFY(!h->boxes.boxes.isEmpty());
    for (const RecordedBox& box : h->boxes.boxes)
        QCOMPARE(box.text, QStringLiteral("请输入一个正整数。"));
    // The member still holds mode 1, and the RS485 panel keeps the change address button enabled.
    QCOMPARE(h->interfaceMode(), 1);
    QVERIFY(h->item(IDC_CHANGE_ADDRESS)->isEnabled());

    // A valid interval lets the exchange run by the next click succeed, so it reads mode 0 from
    // the still-checked TTL radio (checked at 705).
    h->setText(IDC_INTERVAL, "1000");
    // The interval refusals are cleared so the count below covers only what the click shows.
    h->boxes.boxes.clear();
    h->boxes.answer = answer;
    h->click(IDC_CHANGE_ADDRESS);

    QCOMPARE(h->interfaceMode(), 0);
    QCOMPARE(h->boxes.boxes.size(), 1);
    const RecordedBox box = h->boxes.boxes.first();
    QCOMPARE(box.text, QStringLiteral("确认修改通信地址？"));
    QCOMPARE(box.title, QStringLiteral("地址设置"));
    QCOMPARE(box.buttons, MbButtons::OkCancel);
    QCOMPARE(box.icon, MbIcon::Question);
    QCOMPARE(h->text(IDC_SEND_BOX), QString());
    QVERIFY(h->nothingElseSent());
}

// The moc include is needed because the Q_OBJECT class is defined in this .cpp file.
CORVANE_TEST_MAIN(TestCommands)
#include "tst_commands.moc"
