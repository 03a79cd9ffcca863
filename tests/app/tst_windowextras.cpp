// The further windows through the real window: the status line's "通信记录" and "测量曲线"
// buttons, and what reaches the traffic log and the measurement window through the one path.

#include <QPushButton>
#include <QTest>

#include "DialogHarness.h"
#include "app/StatusLine.h"
#include "measure/MeasureWindow.h"
#include "terminal/ReceiveView.h"
#include "trafficlog/TrafficLog.h"
#include "trafficlog/TrafficLogWindow.h"
#include "TestProgram.h"

using trafficlog::Direction;

// Each test gets a fresh DialogHarness from init and loses it in cleanup, so a window opened or a
// port left open by one test never reaches the next.
class TestWindowExtras : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void buttonsOpenOneWindowEachAndKeepTheFocus_data();
    void buttonsOpenOneWindowEachAndKeepTheFocus();
    void trafficLogRecordsEveryExchangeFromTheStart();
    void measurementPollsGoThroughTheOnePath();

private:
    QPushButton* statusButton(const QString& caption) const;
    std::unique_ptr<DialogHarness> h;
};

void TestWindowExtras::init()
{
    h = std::make_unique<DialogHarness>();
}

void TestWindowExtras::cleanup()
{
    h.reset();
}

// Returns the first status-line button whose text and accessible name both equal the caption;
// returns null when none matches both.
QPushButton* TestWindowExtras::statusButton(const QString& caption) const
{
    for (QPushButton* button : h->statusLine().findChildren<QPushButton*>()) {
        if (button->text() == caption && button->accessibleName() == caption)
            return button;
    }
    return nullptr;
}

void TestWindowExtras::buttonsOpenOneWindowEachAndKeepTheFocus_data()
{
    QTest::addColumn<QString>("caption");
    QTest::newRow("通信记录") << QStringLiteral("通信记录");
    QTest::newRow("测量曲线") << QStringLiteral("测量曲线");
}

void TestWindowExtras::buttonsOpenOneWindowEachAndKeepTheFocus()
{
    QFETCH(QString, caption);
    QPushButton* button = statusButton(caption);
    QVERIFY(button);
    // With NoFocus, clicking the button leaves keyboard focus on whatever control held it before.
    QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    // Built when first opened, so start-up does not pay for them.
    QVERIFY(!h->trafficLogWindow() && !h->measureWindow());
    button->click();
    // The caption decides which of the harness's two windows to check; casting both to QWidget
    // lets one variable hold either type.
    QWidget* window = caption == QStringLiteral("通信记录") ? static_cast<QWidget*>(h->trafficLogWindow())
                                                            : static_cast<QWidget*>(h->measureWindow());
    QVERIFY(window);
    QVERIFY(window->isWindow());
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), caption);
    window->close();  // closing hides it
    button->click();  // a second click brings the same window back
    // Comparing pointers shows that the second click reused the window built by the first rather
    // than building another.
    QCOMPARE(caption == QStringLiteral("通信记录") ? static_cast<QWidget*>(h->trafficLogWindow())
                                                  : static_cast<QWidget*>(h->measureWindow()),
             window);
    QVERIFY(window->isVisible());
}

void TestWindowExtras::trafficLogRecordsEveryExchangeFromTheStart()
{
    // The log was never opened: it records all the same.
    QVERIFY(h->openPort());
    // MODBUS mode with hex send makes the box text go out as the 8 bytes read back on the next
    // line.
    h->clickRadio(IDC_MODE_MODBUS);
    h->setChecked(IDC_HEX_SEND, true);
    h->setText(IDC_SEND_BOX, QStringLiteral("01 03 00 00 00 01 84 0A"));
    h->click(IDC_SEND);
    QCOMPARE(h->pty.readExactly(8), QByteArray::fromHex("010300000001840A"));
    // The reply is written from the far end of the pty; waiting for the status line's CRC verdict
    // ensures the window has read it.
    QVERIFY(h->pty.write(QByteArray::fromHex("01030200FFF804")));
    QTRY_VERIFY(h->statusLine().verdict().contains(QStringLiteral("CRC正确")));

    const trafficlog::TrafficStore& store = h->trafficLog().store();
    // The three rows expected are the port-open event, the request and the reply. Row 0 must be
    // that event, naming the pty's slave path.
    QTRY_VERIFY(store.rowCount() >= 3);
    const trafficlog::TrafficRow opened = store.row(0);
    QCOMPARE(opened.direction, Direction::Event);
    QVERIFY2(opened.description.contains(h->pty.slavePath()), qPrintable(opened.description));
    std::int64_t sentRow = -1;
    std::int64_t receivedRow = -1;
    // Every row is scanned, and a later match overwrites an earlier one. sentRow > 0 then means
    // the request was logged after the open event.
    for (std::int64_t i = 0; i < store.rowCount(); ++i) {
        const trafficlog::TrafficRow row = store.row(i);
        if (row.direction == Direction::Sent && row.bytes == QByteArray::fromHex("010300000001840A"))
            sentRow = i;
        if (row.direction == Direction::Received && row.bytes == QByteArray::fromHex("01030200FFF804"))
            receivedRow = i;
    }
    QVERIFY(sentRow > 0 && receivedRow > sentRow);
    QVERIFY2(store.row(sentRow).description.contains(QStringLiteral("MODBUS 03 读 0x0000 共 1 个")),
             qPrintable(store.row(sentRow).description));
    QVERIFY2(store.row(receivedRow).description.contains(QStringLiteral("CRC正确")),
             qPrintable(store.row(receivedRow).description));
    // The reply's timestamp may equal the request's but must not come before it.
    QVERIFY(store.row(receivedRow).at >= store.row(sentRow).at);

    // "清除显示" clears the box, not the record: the read the two shared stays the log's, and
    // the box shows what comes next.
    const std::int64_t rows = store.rowCount();
    // Clearing the receive box must leave the row count and the stored reply bytes unchanged.
    h->click(IDC_CLEAR_RECEIVE);
    QCOMPARE(store.rowCount(), rows);
    QCOMPARE(store.row(receivedRow).bytes, QByteArray::fromHex("01030200FFF804"));
    QVERIFY(h->pty.write(QByteArray::fromHex("AB")));
    QTRY_VERIFY(h->receiveView()->toPlainText().startsWith(QStringLiteral("AB ")));
    // Only the tail of the last row's bytes is checked, so the test passes whether or not other
    // bytes precede AB in that row.
    QTRY_VERIFY(store.row(store.rowCount() - 1).bytes.endsWith(QByteArray::fromHex("AB")));
    // Pressing the open button while the port is open must leave an event row as the last one in
    // the log.
    h->click(IDC_OPEN_PORT);
    QTRY_COMPARE(store.row(store.rowCount() - 1).direction, Direction::Event);
}

void TestWindowExtras::measurementPollsGoThroughTheOnePath()
{
    QVERIFY(h->openPort());
    statusButton(QStringLiteral("测量曲线"))->click();
    QPushButton* start = nullptr;
    for (QPushButton* b : h->measureWindow()->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("开始轮询"))
            start = b;
    }
    QVERIFY(start);
    start->click();
    // A MODBUS read goes out on the console's port, counted, and recorded as any request.
    const QByteArray request = h->pty.readExactly(8);
    QCOMPARE(request.size(), 8);
    // The prefix 01 03 matches the slave address and function code of the manual request in the
    // previous test.
    QCOMPARE(request.left(2), QByteArray::fromHex("0103"));
    QVERIFY(h->port().SentBytes() >= 8);
    const trafficlog::TrafficStore& store = h->trafficLog().store();
    QTRY_VERIFY(store.rowCount() >= 2);
    // Row 1 comes straight after the open event at row 0, so the first poll must be the first
    // thing logged after the port opened.
    QCOMPARE(store.row(1).direction, Direction::Sent);
    QCOMPARE(store.row(1).bytes, request);
}

CORVANE_TEST_MAIN(TestWindowExtras)
#include "tst_windowextras.moc"
