// The receive display in the console's window: bytes written to a pseudo-terminal reach the
// receive box as hex or text, with line breaks after pauses, pause and clear; the text decoder
// joins a character split between reads and forgets half a character at clearing and opening.

#include <QTest>

#include "DialogHarness.h"
#include "terminal/ReceiveView.h"
#include "TestProgram.h"

class TestReceiveDisplay : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void shownAsHexOrText_data();
    void shownAsHexOrText();
    void drainsInReadsOfAHundred_data();
    void drainsInReadsOfAHundred();
    void characterSplitBetweenReadsShowsWhole();
    void lineBreakAfterEachBurst();
    void lineBreakEndsAHalfCharacter();
    void noLineBreakWithinAStream();
    void pendingLineBreakSurvivesSwitchingOff();
    void pauseReadsAndDropsAndDisables();
    void hexSwitchChangesOnlyWhatFollows();
    void characterCutByHexOrPauseIsNotJoined_data();
    void characterCutByHexOrPauseIsNotJoined();
    void clearEmptiesTheBox();
    void halfCharacterIsForgotten_data();
    void halfCharacterIsForgotten();
    void receivedTextGoesToTheEnd();

private:
    QString shown() const { return m_h->receiveView()->toPlainText(); }
    void setChecked(int id, bool on);
    void lineBreaksOff();

    std::unique_ptr<DialogHarness> m_h;
};

void TestReceiveDisplay::init()
{
    m_h = std::make_unique<DialogHarness>();
    QVERIFY(m_h->pty.isValid());
    QVERIFY(m_h->openPort());
}

void TestReceiveDisplay::cleanup()
{
    m_h.reset();
}

void TestReceiveDisplay::setChecked(int id, bool on)
{
    m_h->setChecked(id, on);
    QCOMPARE(m_h->isChecked(id), on);
}

void TestReceiveDisplay::lineBreaksOff()
{
    setChecked(IDC_LINE_BREAK, false);
    QCOMPARE(m_h->breaksLinesOnPause(), 0);
}

void TestReceiveDisplay::shownAsHexOrText_data()
{
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("hex: pairs and a blank each, no line break of its own")
        << true << QByteArray("\x00\x0D\x0A\xFF", 4) << QStringLiteral("00 0D 0A FF ");
    QTest::newRow("text: zero byte as a full stop") << false << QByteArray("AB\0CD", 5) << QStringLiteral("AB.CD");
    QTest::newRow("text: line end and GBK") << false << QByteArray("a\r\n\xD6\xD0") << QStringLiteral("a\r\n中");
    QTest::newRow("text: other control bytes pass") << false << QByteArray("\x01\x7F") << QStringLiteral("\x01\x7F");
}

void TestReceiveDisplay::shownAsHexOrText()
{
    QFETCH(bool, hex);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    lineBreaksOff();
    setChecked(IDC_HEX_DISPLAY, hex);
    QVERIFY(m_h->pty.write(bytes));
    QTRY_COMPARE(shown(), expected);
}

void TestReceiveDisplay::drainsInReadsOfAHundred_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("wideAt");  // where the two bytes of "中" go
    QTest::newRow("250: 100, 100, 50; a character across the first two") << 250 << 99;
    QTest::newRow("exactly 100, then a read of 0") << 100 << 98;
    QTest::newRow("99") << 99 << 0;
}

void TestReceiveDisplay::drainsInReadsOfAHundred()
{
    // Text display, so that a GBK character cut by the boundary of two reads would show garbled
    // if each read were decoded alone; every byte must show once, in order.
    QFETCH(int, count);
    QFETCH(int, wideAt);
    lineBreaksOff();
    setChecked(IDC_HEX_DISPLAY, false);
    QByteArray bytes;
    for (int i = 0; i < count - 2; ++i)
        bytes += char('0' + i % 10);
    bytes.insert(wideAt, "\xD6\xD0");
    QCOMPARE(bytes.size(), count);
    const QString expected = QString::fromLatin1(bytes.left(wideAt)) + u'中' +
                             QString::fromLatin1(bytes.mid(wideAt + 2));
    QVERIFY(m_h->pty.write(bytes));
    QTRY_COMPARE(shown(), expected);
    // Later data follows at once: no chunk is shown twice or held back.
    QVERIFY(m_h->pty.write("!"));
    QTRY_COMPARE(shown(), expected + u'!');
}

void TestReceiveDisplay::characterSplitBetweenReadsShowsWhole()
{
    lineBreaksOff();
    setChecked(IDC_HEX_DISPLAY, false);
    QVERIFY(m_h->pty.write("A\xD6"));
    QTRY_COMPARE(shown(), QStringLiteral("A"));
    QVERIFY(m_h->pty.write("\xD0" "B"));
    QTRY_COMPARE(shown(), QStringLiteral("A中B"));
    // A read of ASCII alone can be the second half of a character (D6 40 is one in GBK): it
    // pairs with the half before it, it is not shown as itself.
    QVERIFY(m_h->pty.write("C\xD6"));
    QTRY_COMPARE(shown(), QStringLiteral("A中BC"));
    QVERIFY(m_h->pty.write("@"));
    QStringDecoder fresh("GBK");
    const QString pair = fresh.decode(QByteArray("\xD6@"));
    QCOMPARE(pair.size(), 1);
    QTRY_COMPARE(shown(), QStringLiteral("A中BC") + pair);
}

void TestReceiveDisplay::lineBreakAfterEachBurst()
{
    // Each burst gets one line break 50 ms after it, in hex display too.
    QVERIFY(m_h->pty.write("\x01\x02"));
    QTRY_COMPARE(shown(), QStringLiteral("01 02 \r\n"));
    QVERIFY(!m_h->lineBreakTimer().isActive());
    QVERIFY(m_h->pty.write("\x03"));
    QTRY_COMPARE(shown(), QStringLiteral("01 02 \r\n03 \r\n"));
    setChecked(IDC_HEX_DISPLAY, false);
    QVERIFY(m_h->pty.write("x"));
    QTRY_COMPARE(shown(), QStringLiteral("01 02 \r\n03 \r\nx\r\n"));
}

void TestReceiveDisplay::lineBreakEndsAHalfCharacter()
{
    // A lead byte left alone by a pause (a binary frame's last byte, say) must not pair with the
    // first byte after the break: "测" (B2 E2) after the break shows whole.
    setChecked(IDC_HEX_DISPLAY, false);
    QVERIFY(m_h->pty.write("A\xE7"));
    QTRY_COMPARE(shown(), QStringLiteral("A\uFFFD\r\n"));
    QVERIFY(m_h->pty.write("\xB2\xE2"));
    QTRY_COMPARE(shown(), QStringLiteral("A\uFFFD\r\n测\r\n"));
}

void TestReceiveDisplay::noLineBreakWithinAStream()
{
    // Bytes every 5 ms for 150 ms: each event restarts the 50 ms count, so one break follows
    // the whole stream.
    int sent = 0;
    QTimer writer;
    connect(&writer, &QTimer::timeout, this, [&] {
        if (sent == 30) {
            writer.stop();
            return;
        }
        QVERIFY(m_h->pty.write("\x55"));
        ++sent;
    });
    writer.start(5);
    QTRY_COMPARE_WITH_TIMEOUT(sent, 30, 5000);
    QString expected;
    for (int i = 0; i < 30; ++i)
        expected += QStringLiteral("55 ");
    QTRY_COMPARE(shown(), expected + QStringLiteral("\r\n"));
}

void TestReceiveDisplay::pendingLineBreakSurvivesSwitchingOff()
{
    QVERIFY(m_h->pty.write("\x11"));
    QTRY_VERIFY(m_h->lineBreakTimer().isActive());
    lineBreaksOff();
    QTRY_COMPARE(shown(), QStringLiteral("11 \r\n"));
    // Off, data no longer starts the timer.
    QVERIFY(m_h->pty.write("\x22"));
    QTRY_COMPARE(shown(), QStringLiteral("11 \r\n22 "));
    QVERIFY(!m_h->lineBreakTimer().isActive());
}

void TestReceiveDisplay::pauseReadsAndDropsAndDisables()
{
    CGuiEdit* box = m_h->receiveEdit();
    QVERIFY(m_h->pty.write("\x01"));
    QTRY_COMPARE(shown(), QStringLiteral("01 \r\n"));

    setChecked(IDC_PAUSE_DISPLAY, true);
    QVERIFY(!box->isEnabled());
    QVERIFY(!m_h->receiveView()->isEnabled());
    QVERIFY(m_h->pty.write("\x02\x03"));
    // The port event ran (it starts the line-break timer); its bytes were read and dropped, and
    // the line break it asked for is not shown either.
    QTRY_VERIFY(m_h->lineBreakTimer().isActive());
    QTRY_VERIFY(!m_h->lineBreakTimer().isActive());
    QCOMPARE(shown(), QStringLiteral("01 \r\n"));

    setChecked(IDC_PAUSE_DISPLAY, false);
    QVERIFY(box->isEnabled());
    QVERIFY(m_h->pty.write("\x04"));
    QTRY_COMPARE(shown(), QStringLiteral("01 \r\n04 \r\n"));
}

void TestReceiveDisplay::hexSwitchChangesOnlyWhatFollows()
{
    lineBreaksOff();
    QVERIFY(m_h->pty.write("AB"));
    QTRY_COMPARE(shown(), QStringLiteral("41 42 "));
    setChecked(IDC_HEX_DISPLAY, false);
    QVERIFY(m_h->pty.write("CD"));
    QTRY_COMPARE(shown(), QStringLiteral("41 42 CD"));
    setChecked(IDC_HEX_DISPLAY, true);
    QVERIFY(m_h->pty.write("E"));
    QTRY_COMPARE(shown(), QStringLiteral("41 42 CD45 "));
}

void TestReceiveDisplay::characterCutByHexOrPauseIsNotJoined_data()
{
    QTest::addColumn<int>("interruptBy");
    QTest::newRow("hex display") << IDC_HEX_DISPLAY;
    QTest::newRow("pause") << IDC_PAUSE_DISPLAY;
}

void TestReceiveDisplay::characterCutByHexOrPauseIsNotJoined()
{
    // The first byte of "中" arrives as text, then a read that is not shown as text: the byte
    // left waiting in the decoder must not pair with what arrives after it. (Line breaks are off
    // while the byte waits, so that no break ends it first; then on: the line-break timer tells
    // when a paused read has been handled.)
    QFETCH(int, interruptBy);
    setChecked(IDC_HEX_DISPLAY, false);
    lineBreaksOff();
    QVERIFY(m_h->pty.write("a\xD6"));
    QTRY_COMPARE(shown(), QStringLiteral("a"));
    setChecked(IDC_LINE_BREAK, true);
    setChecked(interruptBy, true);
    QVERIFY(m_h->pty.write("\x01"));
    QString before = QStringLiteral("a");
    if (interruptBy == IDC_HEX_DISPLAY) {
        before += QStringLiteral("01 \r\n");
        QTRY_COMPARE(shown(), before);
    } else {
        QTRY_VERIFY(m_h->lineBreakTimer().isActive());
        QTRY_VERIFY(!m_h->lineBreakTimer().isActive());
        QCOMPARE(shown(), before);
    }
    setChecked(interruptBy, false);
    QVERIFY(m_h->pty.write("\xD0\xD6"));
    QStringDecoder fresh("GBK");
    QTRY_COMPARE(shown(), before + fresh.decode(QByteArray("\xD0\xD6")) + QStringLiteral("\r\n"));
    QVERIFY(!shown().contains(u'中'));
}

void TestReceiveDisplay::clearEmptiesTheBox()
{
    lineBreaksOff();
    QVERIFY(m_h->pty.write("\xAA\xBB"));
    QTRY_COMPARE(shown(), QStringLiteral("AA BB "));
    m_h->click(IDC_CLEAR_RECEIVE);
    QCOMPARE(shown(), QString());
    QCOMPARE(m_h->text(IDC_RECEIVE_BOX), QString());
    QVERIFY(m_h->pty.write("\xCC"));
    QTRY_COMPARE(shown(), QStringLiteral("CC "));
    QCOMPARE(m_h->receiveView()->rowStart(0), 0);
}

void TestReceiveDisplay::halfCharacterIsForgotten_data()
{
    QTest::addColumn<bool>("reopen");
    QTest::newRow("清除显示") << false;
    QTest::newRow("closing and opening the port") << true;
}

// The first byte of "中" arrives, then the display is cleared or the port closed and opened
// again: the byte left waiting in the decoder must not pair with the first byte after.
void TestReceiveDisplay::halfCharacterIsForgotten()
{
    QFETCH(bool, reopen);
    lineBreaksOff();
    setChecked(IDC_HEX_DISPLAY, false);
    QVERIFY(m_h->pty.write("a\xD6"));
    QTRY_COMPARE(shown(), QStringLiteral("a"));
    QString before;
    if (reopen) {
        before = QStringLiteral("a");
        m_h->click(IDC_OPEN_PORT);
        QCOMPARE(m_h->isPortOpen(), 0);
        m_h->click(IDC_OPEN_PORT);
        QCOMPARE(m_h->isPortOpen(), 1);
    } else {
        m_h->click(IDC_CLEAR_RECEIVE);
        QCOMPARE(shown(), QString());
    }
    const QByteArray after("\xD0" "B");
    QVERIFY(m_h->pty.write(after));
    QStringDecoder fresh("GBK");
    QTRY_COMPARE(shown(), before + fresh.decode(after));
    QVERIFY(!shown().contains(u'中'));
}

void TestReceiveDisplay::receivedTextGoesToTheEnd()
{
    lineBreaksOff();
    setChecked(IDC_HEX_DISPLAY, false);
    QVERIFY(m_h->pty.write("abc"));
    QTRY_COMPARE(shown(), QStringLiteral("abc"));
    // The user clicks into the box (the caret goes to the start), types there and leaves the
    // caret in the middle.
    terminal::ReceiveView* view = m_h->receiveView();
    m_h->window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&m_h->window()));
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    QCOMPARE(view->cursorPosition(), 0);
    QTest::keyClicks(view, QStringLiteral("xy"));
    QTest::keyClick(view, Qt::Key_Left);
    QCOMPARE(view->cursorPosition(), 1);
    QVERIFY(m_h->pty.write("def"));
    QTRY_COMPARE(shown(), QStringLiteral("xyabcdef"));
}

CORVANE_TEST_MAIN(TestReceiveDisplay)
#include "tst_receivedisplay.moc"
