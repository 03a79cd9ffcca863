// The status line: its counters and their reset, the verdict as assistive technology reads it,
// its place under the window and that it never takes the focus.

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include "app/Fonts.h"
#include "app/StatusLine.h"
#include "platform/window/ClickableLabel.h"
#include "platform/window/DialogUnits.h"
#include "res/DialogTemplate.h"
#include "PaintCounter.h"
#include "TestProgram.h"

namespace {

// The window's dialog font, made as the window makes it.
QFont DialogFont()
{
    InstallFontSubstitutions();
    const res::DialogTemplate& tpl = res::MainDialogTemplate();
    QFont font(QString::fromUtf8(tpl.fontFace));
    font.setPointSize(tpl.fontPointSize);
    return font;
}

QString AccessibleName(QWidget* widget)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

}  // namespace

class TestStatusLine : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void countersText_data();
    void countersText();
    void countsReceivedAndSent();
    void aNewCountRepaintsOnlyTheCounters();
    void clickOnCountersResets();
    void contextMenuResets();
    void verdictReadWholeByAssistiveTechnology();
    void fitsUnderTheWindow();
    void neverTakesTheFocus();

private:
    // The status line under an edit that holds the focus, in a window as wide as the dialog.
    std::unique_ptr<QWidget> m_window;
    QLineEdit* m_edit = nullptr;
    StatusLine* m_line = nullptr;
};

void TestStatusLine::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->setFont(DialogFont());
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    m_edit = new QLineEdit(m_window.get());
    layout->addWidget(m_edit);
    m_line = new StatusLine(m_window.get());
    layout->addWidget(m_line);
    const platform::DialogUnits units(m_window->font());
    m_window->setFixedWidth(units.mapX(res::MainDialogTemplate().width));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestStatusLine::cleanup()
{
    m_window.reset();
}

void TestStatusLine::countersText_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<QString>("text");

    QTest::newRow("zero") << qint64(0) << qint64(0) << "接收: 0 字节  发送: 0 字节";
    QTest::newRow("below a thousand") << qint64(999) << qint64(56) << "接收: 999 字节  发送: 56 字节";
    QTest::newRow("thousands") << qint64(1234) << qint64(1000) << "接收: 1,234 字节  发送: 1,000 字节";
    QTest::newRow("gigabytes") << qint64(12345678901) << qint64(100000) << "接收: 12,345,678,901 字节  发送: 100,000 字节";
}

void TestStatusLine::countersText()
{
    QFETCH(qint64, received);
    QFETCH(qint64, sent);
    QFETCH(QString, text);
    QCOMPARE(StatusLine::CountersText(received, sent), text);
}

void TestStatusLine::countsReceivedAndSent()
{
    QCOMPARE(m_line->countersLabel()->text(), QString("接收: 0 字节  发送: 0 字节"));
    for (int i = 1; i <= 1000; ++i) {
        m_line->setCounters(100 * i, 0);
    }
    m_line->setCounters(100000, 8);
    m_line->setCounters(100000, 56);
    QCOMPARE(m_line->receivedBytes(), qint64(100000));
    QCOMPARE(m_line->sentBytes(), qint64(56));
    QTRY_COMPARE(m_line->countersLabel()->text(), QString("接收: 100,000 字节  发送: 56 字节"));
    QCOMPARE(AccessibleName(m_line->countersLabel()), m_line->countersLabel()->text());
}

void TestStatusLine::aNewCountRepaintsOnlyTheCounters()
{
    // The window beneath is not painted again for a count, nor is the rest of the line.
    m_line->setCounters(1000, 0);
    QTRY_COMPARE(m_line->countersLabel()->text(), QString("接收: 1,000 字节  发送: 0 字节"));
    QTest::qWait(2 * StatusLine::kRefreshMs);
    PaintCounter window(m_window.get());
    PaintCounter line(m_line);
    m_line->setCounters(2000, 0);
    QTRY_COMPARE(m_line->countersLabel()->text(), QString("接收: 2,000 字节  发送: 0 字节"));
    QTRY_VERIFY(line.paints > 0);
    QCOMPARE(window.paints, 0);
    QVERIFY(m_line->countersLabel()->geometry().contains(line.painted.boundingRect()));
}

void TestStatusLine::clickOnCountersResets()
{
    QSignalSpy resets(m_line, &StatusLine::countersReset);
    m_line->setCounters(1234, 56);
    QTest::mouseClick(m_line->countersLabel(), Qt::LeftButton);
    QCOMPARE(resets.size(), 1);
    QCOMPARE(m_line->receivedBytes(), qint64(0));
    QCOMPARE(m_line->sentBytes(), qint64(0));
    QCOMPARE(m_line->countersLabel()->text(), QString("接收: 0 字节  发送: 0 字节"));
    // Counting goes on from zero.
    m_line->setCounters(7, 0);
    QTRY_COMPARE(m_line->countersLabel()->text(), QString("接收: 7 字节  发送: 0 字节"));
}

void TestStatusLine::contextMenuResets()
{
    m_line->setCounters(1234, 56);
    // The right button on the verdict opens the line's menu; the test picks "计数清零" in it.
    // The menu also holds "断线自动重连", off until the user turns it on.
    QStringList offered;
    QTimer::singleShot(0, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            return;
        }
        for (QAction* action : menu->actions()) {
            offered << action->text();
            if (action->text() == QString("计数清零")) {
                menu->setActiveAction(action);
            }
        }
        QTest::keyClick(menu, Qt::Key_Return);
    });
    QWidget* verdict = m_line->verdictLabel();
    QContextMenuEvent event(QContextMenuEvent::Mouse, verdict->rect().center(),
                            verdict->mapToGlobal(verdict->rect().center()));
    QApplication::sendEvent(verdict, &event);

    QCOMPARE(offered, (QStringList{"计数清零", "断线自动重连"}));
    QVERIFY(m_line->reconnectAction()->isCheckable());
    QVERIFY(!m_line->reconnectAction()->isChecked());  // the plain behaviour stays the default
    QCOMPARE(m_line->receivedBytes(), qint64(0));
    QCOMPARE(m_line->sentBytes(), qint64(0));
}

void TestStatusLine::verdictReadWholeByAssistiveTechnology()
{
    const QString words = "MODBUS 地址 01 功能 03 读保持寄存器：0x0000(0) 0x0001(1) 0x0002(2) 0x0003(3) 0x0004(4) "
                          "0x0005(5) 0x0006(6) 0x0007(7) …共 10 个，CRC正确，用时 20 ms";
    m_line->setVerdict(words);
    QLabel* label = m_line->verdictLabel();
    QCOMPARE(m_line->verdict(), words);
    QTRY_COMPARE(AccessibleName(label), words);
    QCOMPARE(label->toolTip(), words);
    // On screen it is cut to the room left beside the counters, with an ellipsis.
    QVERIFY(label->text().endsWith(QChar(0x2026)));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());

    const QString shortWords = "无应答（已等待 513 ms）";
    m_line->setVerdict(shortWords);
    QCOMPARE(m_line->verdict(), shortWords);
    QTRY_COMPARE(label->text(), shortWords);
    QCOMPARE(AccessibleName(label), shortWords);

    // A burst of verdicts (a stream of frames) ends showing its last.
    for (int i = 0; i < 1000; ++i) {
        m_line->setVerdict(QString("TS帧 FE 扫描数据，校验和正确 #%1").arg(i));
    }
    QTRY_COMPARE(label->text(), QString("TS帧 FE 扫描数据，校验和正确 #999"));
    QCOMPARE(AccessibleName(label), label->text());

    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(m_line);
    QVERIFY(line);
    QCOMPARE(line->role(), QAccessible::StatusBar);
}

void TestStatusLine::fitsUnderTheWindow()
{
    // One line of the dialog font high, whatever it says; the counters fit with room to spare
    // beside them for the verdict, even at billions of bytes.
    const int height = m_line->height();
    QCOMPARE(height, m_line->lineHeight());
    QVERIFY(height < 2 * m_line->fontMetrics().height());
    m_line->setCounters(9'999'999'999, 9'999'999'999);
    m_line->setVerdict(QString("无应答").repeated(50));
    QTRY_COMPARE(m_line->countersLabel()->text(), StatusLine::CountersText(9'999'999'999, 9'999'999'999));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_line->height(), height);
    QCOMPARE(m_line->width(), m_window->width());
    QVERIFY(m_line->countersLabel()->geometry().right() <= m_line->width());
    QVERIFY(m_line->countersLabel()->width() >= m_line->countersLabel()->sizeHint().width());
    QVERIFY(m_line->verdictLabel()->width() >= m_window->width() / 3);
}

void TestStatusLine::neverTakesTheFocus()
{
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    m_edit->setFocus();
    QTRY_VERIFY(m_edit->hasFocus());

    for (QWidget* widget : m_line->findChildren<QWidget*>()) {
        QCOMPARE(widget->focusPolicy(), Qt::NoFocus);
    }
    QCOMPARE(m_line->focusPolicy(), Qt::NoFocus);
    QTest::mouseClick(m_line->countersLabel(), Qt::LeftButton);
    QTest::mouseClick(m_line->verdictLabel(), Qt::LeftButton);
    QTest::mouseClick(m_line, Qt::LeftButton);
    QVERIFY(m_edit->hasFocus());
    // Tab goes round the controls above without stopping on the line.
    QTest::keyClick(m_edit, Qt::Key_Tab);
    QVERIFY(!m_line->isAncestorOf(QApplication::focusWidget()) && QApplication::focusWidget() != m_line);
}

CORVANE_TEST_MAIN(TestStatusLine)
#include "tst_statusline.moc"
