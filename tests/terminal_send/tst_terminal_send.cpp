// The console's send path on a real pseudo-terminal: sending the send text once as hex or as GBK
// text, line breaks as CR LF, the hex switch, cyclic sending from its start to each way it stops,
// "清空发送". The send queue's limits are tested in tst_sendqueue.cpp.

#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "DialogHarness.h"
#include "app/StatusLine.h"
#include "terminal/CyclicTimer.h"
#include "TestProgram.h"
#include "WireFrames.h"

using terminal::CyclicTimer;

namespace {
// The send button's caption while idle; kStopSend is its caption while cyclic sending runs, when a
// click stops it.
const QString kSend = QStringLiteral("发送");
const QString kStopSend = QStringLiteral("停止发送");
// The bytes that kFrameText parses to with the hex switch on, as the first row of sendsTheTextOnce
// expects; the cyclic tests read one of these for each send.
const QByteArray kFrame = QByteArray::fromHex("AA5502F100F3");
}  // namespace

class TestTerminalSend : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void sendsTheTextOnce_data();
    void sendsTheTextOnce();
    void portClosedSaysSoAndChangesNothing();
    void hexSwitchConvertsTheTextsOwnBytes_data();
    void hexSwitchConvertsTheTextsOwnBytes();
    void typedLineBreakGoesOutAsCrLf_data();
    void typedLineBreakGoesOutAsCrLf();

    void cyclicSendsAtTheClickThenEachInterval();
    void stopSendsNothingMore();
    void intervalZeroSendsOnce();
    void uncheckedCyclicBoxSendsOnce();
    void uncheckingCyclicWhileRunningStops();
    void closingThePortStopsCyclicSending();
    void ticksSendTheCurrentText();
    void badIntervalIsReportedAndThePreviousOneUsed();
    void clearSendEmptiesTheBox();

private:
    void expectIdle();
    void expectRunning(std::uint32_t interval);
    bool sentNothing();

    // Rebuilt for each test by init and destroyed by cleanup, so no port state, timer or pty data
    // carries over between tests.
    std::unique_ptr<DialogHarness> m_h;
};

// Every test starts from a fresh harness with a valid pty and the port opened; tests that need it
// closed click IDC_OPEN_PORT themselves.
void TestTerminalSend::init()
{
    m_h = std::make_unique<DialogHarness>();
    QVERIFY(m_h->pty.isValid());
    QVERIFY(m_h->openPort());
}

void TestTerminalSend::cleanup()
{
    m_h.reset();
}

// The idle state: not sending cyclically, timer stopped, button captioned kSend and the send box
// enabled.
void TestTerminalSend::expectIdle()
{
    QCOMPARE(m_h->sendsCyclically(), 0);
    QVERIFY(!m_h->cyclicTimer()->isActive());
    QCOMPARE(m_h->caption(IDC_SEND), kSend);
    QVERIFY(m_h->sendEdit()->isEnabled());
}

// The running state, the mirror of expectIdle: the timer's interval must equal the one the start
// took, and the send box is disabled.
void TestTerminalSend::expectRunning(std::uint32_t interval)
{
    QCOMPARE(m_h->sendsCyclically(), 1);
    QVERIFY(m_h->cyclicTimer()->isActive());
    QCOMPARE(m_h->cyclicTimer()->interval(), interval);
    QCOMPARE(m_h->caption(IDC_SEND), kStopSend);
    QVERIFY(!m_h->sendEdit()->isEnabled());
}

// Nothing was queued by what just happened, and nothing else arrives on the line.
bool TestTerminalSend::sentNothing()
{
    // The queue is checked first; while it still holds bytes, nothingElseSent is not called.
    return m_h->port().QueuedBytes() == 0 && m_h->nothingElseSent();
}

void TestTerminalSend::sendsTheTextOnce_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // An empty status is expected on each row where the whole text parsed and went out.
    QTest::addColumn<QString>("status");  // what the status line says of the send
    QTest::newRow("hex: the parsed bytes") << true << kFrameText << kFrame << QString();
    // A lone digit makes one byte: 5 becomes 05.
    QTest::newRow("hex: lower case, lone digit") << true << QStringLiteral("aa 5") << QByteArray::fromHex("AA05")
                                                 << QString();
    // The stop position is the 1-based character where the bad pair begins: in "01 02 0G 03" the
    // '0' of "0G" is the 7th, and only 01 02 went out.
    QTest::newRow("hex: parse stops at a bad pair") << true << QStringLiteral("01 02 0G 03") << QByteArray::fromHex("0102")
                                                    << "十六进制文本在第 7 个字符处停止解析，只发送了前 2 字节";
    // The CR is the 6th character, so the parse stops there, and 03 after the line break is never
    // sent.
    QTest::newRow("hex: a line break stops the parse") << true << QStringLiteral("01 02\r\n03")
                                                       << QByteArray::fromHex("0102")
                                                       << "十六进制文本在第 6 个字符处停止解析，只发送了前 2 字节";
    QTest::newRow("text: the characters of hex text") << false << kFrameText << kFrameText.toLatin1() << QString();
    QTest::newRow("text: GBK, two bytes a Chinese character")
        << false << QStringLiteral("温度 ok") << QByteArray("\xCE\xC2\xB6\xC8 ok") << QString();
    QTest::newRow("text: a line break goes out as CR LF") << false << QStringLiteral("a\r\nb") << QByteArray("a\r\nb")
                                                          << QString();
}

// readExactly takes exactly the expected count, then sentNothing shows that no second copy
// follows; the box keeps its text after sending.
void TestTerminalSend::sendsTheTextOnce()
{
    QFETCH(bool, hex);
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, status);
    m_h->setChecked(IDC_HEX_SEND, hex);
    m_h->setText(IDC_SEND_BOX, text);
    m_h->click(IDC_SEND);
    QCOMPARE(m_h->pty.readExactly(bytes.size()), bytes);
    QVERIFY(sentNothing());  // once, not again
    expectIdle();
    QVERIFY(m_h->boxes.boxes.isEmpty());
    QCOMPARE(m_h->text(IDC_SEND_BOX), text);
    QCOMPARE(m_h->statusLine().verdict(), status);
}

void TestTerminalSend::portClosedSaysSoAndChangesNothing()
{
    m_h->setText(IDC_SEND_BOX, kFrameText);
    // Cyclic sending is chosen, so expectIdle below also shows that a refused send does not start
    // the timer.
    m_h->setChecked(IDC_CYCLIC_SEND, true);
    m_h->click(IDC_OPEN_PORT);  // close
    m_h->click(IDC_SEND);
    QCOMPARE(m_h->boxes.boxes.size(), 1);
    const RecordedBox box = m_h->boxes.boxes.first();
    QCOMPARE(box.text, QStringLiteral("请先打开端口连接！"));
    QCOMPARE(box.title, DialogHarness::appName());
    QCOMPARE(box.buttons, platform::MbButtons::Ok);
    QCOMPARE(box.icon, platform::MbIcon::None);
    expectIdle();
    QVERIFY(m_h->nothingElseSent());
}

void TestTerminalSend::hexSwitchConvertsTheTextsOwnBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("hexText");
    // The hex text is each GBK byte as two upper-case digits followed by a space, the last one
    // included: "123" gives "31 32 33 ".
    QTest::newRow("digits") << QStringLiteral("123") << QStringLiteral("31 32 33 ");
    QTest::newRow("a Chinese character: two pairs") << QStringLiteral("中") << QStringLiteral("D6 D0 ");
    // The switch converts the characters, not the pairs they spell: "AA " is the bytes 41 41 20.
    QTest::newRow("hex text is converted again") << QStringLiteral("AA ") << QStringLiteral("41 41 20 ");
    QTest::newRow("a line break: CR LF") << QStringLiteral("a\r\nb") << QStringLiteral("61 0D 0A 62 ");
    QTest::newRow("empty") << QString() << QString();
}

void TestTerminalSend::hexSwitchConvertsTheTextsOwnBytes()
{
    QFETCH(QString, text);
    QFETCH(QString, hexText);
    QVERIFY(m_h->isChecked(IDC_HEX_SEND));  // on at start
    m_h->click(IDC_HEX_SEND);               // off: the text stays
    QVERIFY(!m_h->isChecked(IDC_HEX_SEND));
    m_h->setText(IDC_SEND_BOX, text);
    m_h->click(IDC_HEX_SEND);  // on: the text becomes the hex of its GBK bytes
    QVERIFY(m_h->isChecked(IDC_HEX_SEND));
    QCOMPARE(m_h->text(IDC_SEND_BOX), hexText);
    // The stored send text follows the box after the conversion.
    QCOMPARE(m_h->sendText(), hexText);
    m_h->click(IDC_HEX_SEND);  // off again: unchanged
    QCOMPARE(m_h->text(IDC_SEND_BOX), hexText);
    QVERIFY(sentNothing());
}

void TestTerminalSend::typedLineBreakGoesOutAsCrLf_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers();
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
}

// "A", a line break, "B" typed into the send box: 41 0D 0A 42 as text, and "41 0D 0A 42 " when
// the hex switch converts it; switching hex off again keeps that hex text.
void TestTerminalSend::typedLineBreakGoesOutAsCrLf()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    m_h->window().show();
    QVERIFY(QTest::qWaitForWindowActive(&m_h->window()));
    // Hex off, so the typed characters go out as text instead of being parsed.
    m_h->setChecked(IDC_HEX_SEND, false);
    QWidget* editor = m_h->sendEdit()->editor();
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("A"));
    // Each row's key, plain, with Shift or from the keypad, must leave the same CR LF in the send
    // text.
    QTest::keyClick(editor, Qt::Key(key), modifiers);
    QTest::keyClicks(editor, QStringLiteral("B"));

    m_h->click(IDC_SEND);
    QCOMPARE(m_h->sendText(), QStringLiteral("A\r\nB"));
    // toHex(' ') writes lower-case pairs without a trailing space, unlike the switch's upper-case
    // text.
    QCOMPARE(m_h->pty.readExactly(4).toHex(' '), QByteArray("41 0d 0a 42"));
    QVERIFY(sentNothing());

    m_h->click(IDC_HEX_SEND);
    QCOMPARE(m_h->text(IDC_SEND_BOX), QStringLiteral("41 0D 0A 42 "));
    m_h->click(IDC_HEX_SEND);
    QCOMPARE(m_h->text(IDC_SEND_BOX), QStringLiteral("41 0D 0A 42 "));
    QVERIFY(m_h->boxes.boxes.isEmpty());
}

void TestTerminalSend::cyclicSendsAtTheClickThenEachInterval()
{
    m_h->setText(IDC_SEND_BOX, kFrameText);
    m_h->setText(IDC_INTERVAL, QStringLiteral("500"));
    m_h->setChecked(IDC_CYCLIC_SEND, true);
    // Checking the box records the choice before any click.
    QCOMPARE(m_h->cyclicSendChosen(), 1);
    QSignalSpy ticks(m_h->cyclicTimer(), &CyclicTimer::timeout);
    m_h->click(IDC_SEND);
    expectRunning(500);
    // The click itself writes one frame, and no tick has fired yet, so exactly one frame is queued
    // right after it.
    QCOMPARE(ticks.count(), 0);
    QCOMPARE(m_h->port().QueuedBytes(), std::int64_t(kFrame.size()));  // sent by the click
    QCOMPARE(m_h->pty.readExactly(kFrame.size()), kFrame);

    for (int tick = 1; tick <= 2; ++tick) {
        // QTRY_COMPARE's default wait of 5 s covers each 500 ms tick; each tick must put one more
        // frame on the line.
        QTRY_COMPARE(ticks.count(), tick);
        QCOMPARE(m_h->pty.readExactly(kFrame.size()), kFrame);
    }
    expectRunning(500);
}

void TestTerminalSend::stopSendsNothingMore()
{
    m_h->setText(IDC_SEND_BOX, kFrameText);
    m_h->setText(IDC_INTERVAL, QStringLiteral("500"));
    m_h->setChecked(IDC_CYCLIC_SEND, true);
    m_h->click(IDC_SEND);
    QCOMPARE(m_h->pty.readExactly(kFrame.size()), kFrame);

    m_h->click(IDC_SEND);  // "停止发送"
    expectIdle();
    QCOMPARE(m_h->port().QueuedBytes(), std::int64_t(0));
    QVERIFY(m_h->nothingElseSent());

    m_h->click(IDC_SEND);  // and "发送" starts again
    // The restart reuses the interval still in IDC_INTERVAL and sends at once, as the first start
    // did.
    expectRunning(500);
    QCOMPARE(m_h->pty.readExactly(kFrame.size()), kFrame);
}

void TestTerminalSend::intervalZeroSendsOnce()
{
    m_h->setText(IDC_SEND_BOX, kFrameText);
    // With 0, the checked box does not start the timer: each click sends one frame and leaves
    // everything idle.
    m_h->setText(IDC_INTERVAL, QStringLiteral("0"));
    m_h->setChecked(IDC_CYCLIC_SEND, true);
    m_h->click(IDC_SEND);
    expectIdle();
    QCOMPARE(m_h->pty.readExactly(kFrame.size()), kFrame);
    m_h->click(IDC_SEND);
    expectIdle();
    QCOMPARE(m_h->pty.readExactly(kFrame.size()), kFrame);
    QVERIFY(sentNothing());
}

void TestTerminalSend::uncheckedCyclicBoxSendsOnce()
{
    m_h->setText(IDC_SEND_BOX, kFrameText);
    // A 50 ms interval would bring ticks within the checks below if it were used.
    m_h->setText(IDC_INTERVAL, QStringLiteral("50"));
    m_h->setChecked(IDC_CYCLIC_SEND, true);
    m_h->setChecked(IDC_CYCLIC_SEND, false);
    QCOMPARE(m_h->cyclicSendChosen(), 0);
    m_h->click(IDC_SEND);
    expectIdle();
    QCOMPARE(m_h->pty.readExactly(kFrame.size()), kFrame);
    QVERIFY(sentNothing());
}

void TestTerminalSend::uncheckingCyclicWhileRunningStops()
{
    m_h->setText(IDC_SEND_BOX, kFrameText);
    m_h->setText(IDC_INTERVAL, QStringLiteral("500"));
    m_h->setChecked(IDC_CYCLIC_SEND, true);
    m_h->click(IDC_SEND);
    expectRunning(500);
    QCOMPARE(m_h->pty.readExactly(kFrame.size()), kFrame);

    // The box presses and releases the send button, whose click stops sending.
    QSignalSpy sendClicks(m_h->item<QAbstractButton>(IDC_SEND), &QAbstractButton::clicked);
    m_h->click(IDC_CYCLIC_SEND);
    QCOMPARE(sendClicks.count(), 1);
    QVERIFY(!m_h->isChecked(IDC_CYCLIC_SEND));
    QCOMPARE(m_h->cyclicSendChosen(), 0);
    expectIdle();
    // sentNothing also shows that the stopping click did not send another frame.
    QVERIFY(sentNothing());
    QVERIFY(m_h->boxes.boxes.isEmpty());
}

void TestTerminalSend::closingThePortStopsCyclicSending()
{
    m_h->setText(IDC_SEND_BOX, kFrameText);
    m_h->setText(IDC_INTERVAL, QStringLiteral("20"));
    m_h->setChecked(IDC_CYCLIC_SEND, true);
    m_h->click(IDC_SEND);
    expectRunning(20);
    // IDC_OPEN_PORT toggles: this click closes the open port, and the later one reopens it.
    m_h->click(IDC_OPEN_PORT);
    QCOMPARE(m_h->isPortOpen(), 0);
    expectIdle();
    QVERIFY(m_h->isChecked(IDC_CYCLIC_SEND));  // still chosen for the next start

    // Drains the frames sent at the click and by ticks before the close, so nothingElseSent checks
    // only what follows the reopening.
    m_h->pty.readAvailable();
    m_h->click(IDC_OPEN_PORT);
    QVERIFY(m_h->nothingElseSent());  // reopening does not resume sending
    expectIdle();
}

void TestTerminalSend::ticksSendTheCurrentText()
{
    // An empty text starts cyclic sending all the same; the ticks send what the send text is
    // by then, converted by the hex switch if it is checked meanwhile.
    m_h->setChecked(IDC_HEX_SEND, false);
    m_h->setText(IDC_INTERVAL, QStringLiteral("30"));
    m_h->setChecked(IDC_CYCLIC_SEND, true);
    QSignalSpy ticks(m_h->cyclicTimer(), &CyclicTimer::timeout);
    m_h->click(IDC_SEND);
    expectRunning(30);
    QTRY_VERIFY(ticks.count() >= 2);
    QVERIFY(m_h->pty.readAvailable().isEmpty());

    m_h->setSendText(QStringLiteral("AB"));  // as a device command puts its frame there
    m_h->updateData(false);
    // Four bytes are two ticks' worth of "AB".
    QCOMPARE(m_h->pty.readExactly(4).left(4), QByteArray("ABAB"));
    // "AB" becomes "41 42 ", which the ticks send as the bytes 41 42 ("AB"), not as text.
    m_h->click(IDC_HEX_SEND);
    QCOMPARE(m_h->text(IDC_SEND_BOX), QStringLiteral("41 42 "));
    // Drains bytes from ticks around the switch, so the next four come from ticks that parse "41
    // 42 ".
    m_h->pty.readAvailable();
    QCOMPARE(m_h->pty.readExactly(4).left(4), QByteArray("ABAB"));
    expectRunning(30);

    m_h->setText(IDC_INTERVAL, QStringLiteral("5000"));  // taken only at the next start
    // Six ticks at 30 ms come long before 5000 ms, and the timer still reports 30, so editing the
    // box while running leaves the running interval alone.
    QTRY_VERIFY(ticks.count() >= 6);
    QCOMPARE(m_h->cyclicTimer()->interval(), 30u);
}

void TestTerminalSend::badIntervalIsReportedAndThePreviousOneUsed()
{
    m_h->setText(IDC_SEND_BOX, kFrameText);
    m_h->setChecked(IDC_CYCLIC_SEND, true);
    // An empty interval is not a positive integer, so the click reports it in a box.
    m_h->setText(IDC_INTERVAL, QString());
    m_h->click(IDC_SEND);
    QCOMPARE(m_h->boxes.boxes.size(), 1);
    QCOMPARE(m_h->boxes.boxes.first().text, QStringLiteral("请输入一个正整数。"));
    // The handler goes on with the interval it had, 1000 ms.
    expectRunning(1000);
    QCOMPARE(m_h->pty.readExactly(kFrame.size()), kFrame);
}

void TestTerminalSend::clearSendEmptiesTheBox()
{
    m_h->setText(IDC_SEND_BOX, kFrameText);
    m_h->setText(IDC_INTERVAL, QStringLiteral("30"));
    m_h->setChecked(IDC_CYCLIC_SEND, true);
    m_h->click(IDC_SEND);
    QCOMPARE(m_h->pty.readExactly(kFrame.size()), kFrame);

    m_h->click(IDC_CLEAR_SEND);
    QVERIFY(m_h->text(IDC_SEND_BOX).isEmpty());
    QVERIFY(m_h->sendText().isEmpty());
    expectRunning(30);  // clearing does not stop sending; the ticks now send nothing
    // Drains frames sent before the clear, so what is read later can only come from ticks after
    // it.
    m_h->pty.readAvailable();
    // The spy starts after the clear, so the ticks it counts all ran with the empty text.
    QSignalSpy ticks(m_h->cyclicTimer(), &CyclicTimer::timeout);
    QTRY_VERIFY(ticks.count() >= 2);
    QVERIFY(m_h->pty.readAvailable().isEmpty());
}

CORVANE_TEST_MAIN(TestTerminalSend)
#include "tst_terminal_send.moc"
