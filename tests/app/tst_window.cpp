// The window as the user first sees it, its layout, its mode radios and how it ends.

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "DialogHarness.h"
#include "app/StatusLine.h"
#include "controls/CGuiButton.h"
#include "controls/CGuiCheckBox.h"
#include "platform/window/DialogUnits.h"
#include "res/DialogTemplate.h"
#include "res/Icons.h"
#include "terminal/CyclicTimer.h"
#include "TestProgram.h"

// Each test gets a fresh DialogHarness in init and loses it in cleanup, so no window, port or
// recorded box carries over from one test to the next.
class TestWindow : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void stateAtStart();
    void toolTipsAndFonts();
    void layoutFollowsTheTemplate();
    void tabOrderFollowsTheTemplate();
    void tabMovesOnFromEveryEdit_data();
    void tabMovesOnFromEveryEdit();
    void accessibilityTreeHasEachControlOnce();
    void modeRadiosSwitchThePanel_data();
    void modeRadiosSwitchThePanel();
    void rs232KeepsTheLastAddressTip();
    void selectedModeClickedAgainReappliesLineSettings();
    void escapeAndEnterDoNotEndTheConsole();
    void enterInIntervalCommitsTheNumber();
    void closeBoxWithOpenPortAndCyclicSending();

private:
    // Compares what the picture control shows with the icon rendered at 32 by 32 pixels, pixel by
    // pixel, since two pixmaps of the same picture need not be the same object.
    bool imageIs(int id, int iconId) const;
    // Returns 0 when no control of the template holds or contains the focus.
    int controlWithFocus() const;
    int tabNeighbour(int id, int step) const;

    std::unique_ptr<DialogHarness> h;
};

void TestWindow::init()
{
    h = std::make_unique<DialogHarness>();
}

void TestWindow::cleanup()
{
    h.reset();
}

bool TestWindow::imageIs(int id, int iconId) const
{
    const QPixmap shown = h->item<QLabel>(id)->pixmap();
    // Converting both sides to QImage makes the comparison one of pixel content, not of pixmap
    // identity.
    return shown.toImage() == res::LoadIcon(iconId).pixmap(32, 32).toImage();
}

void TestWindow::stateAtStart()
{
    QDialog& d = h->window();
    QCOMPARE(d.windowTitle(), QStringLiteral("QLR7305系列命令调试助手"));
    QVERIFY(!d.windowIcon().isNull());

    QCOMPARE(h->baudBox()->currentText(), QStringLiteral("9600"));
    QCOMPARE(h->parityBox()->currentText(), QStringLiteral("NONE"));
    QCOMPARE(h->baudBox()->count(), 10);
    QCOMPARE(h->parityBox()->count(), 3);
    // A machine without serial ports leaves the box empty with no current text; otherwise the
    // first port offered is the one chosen.
    if (h->portBox()->count() > 0)
        QCOMPARE(h->portBox()->currentIndex(), 0);
    else
        QCOMPARE(h->portBox()->currentText(), QString());

    QVERIFY(imageIs(IDC_PORT_STATE, res::kIconPortClosed));
    QCOMPARE(h->openPortButton()->text(), QStringLiteral("连接"));
    QCOMPARE(h->sendButton()->text(), QStringLiteral("发送"));

    // The check boxes keep their state as an int, so the comparison is with 1 and 0 and not with
    // bool.
    QCOMPARE(h->lineBreakBox()->m_bChecked, 1);
    QCOMPARE(h->hexDisplayBox()->m_bChecked, 1);
    QCOMPARE(h->pauseDisplayBox()->m_bChecked, 0);
    QCOMPARE(h->hexSendBox()->m_bChecked, 1);
    QCOMPARE(h->cyclicSendBox()->m_bChecked, 0);
    QCOMPARE(h->breaksLinesOnPause(), 1);

    QCOMPARE(h->text(IDC_INTERVAL), QStringLiteral("1000"));
    for (int id : {IDC_RECEIVE_BOX, IDC_SEND_BOX, IDC_CUSTOM_COMMAND, IDC_ADDRESS, IDC_NEW_ADDRESS})
        QCOMPARE(h->text(id), QString());
    for (int id : {IDC_MODE_TTL, IDC_RATE_3, IDC_DECIMAL_1, IDC_DEVICE_BAUD_9600})
        QVERIFY(h->item<QRadioButton>(id)->isChecked());

    // TTL is the mode at start, and it uses no address, so the address controls start disabled.
    for (int id : {IDC_ADDRESS, IDC_NEW_ADDRESS, IDC_CHANGE_ADDRESS})
        QVERIFY2(!h->item(id)->isEnabled(), qPrintable(QString::number(id)));
    for (int id : {IDC_CONNECT_DEVICE, IDC_DISCONNECT_DEVICE, IDC_GET_INFO, IDC_SCAN_DATA, IDC_SET_SAMPLE_RATE, IDC_SET_DECIMAL, IDC_SET_DEVICE_BAUD, IDC_SEND_CUSTOM, IDC_OPEN_PORT, IDC_SEND, IDC_RECEIVE_BOX, IDC_SEND_BOX, IDC_CUSTOM_COMMAND, IDC_INTERVAL})
        QVERIFY2(h->item(id)->isEnabled(), qPrintable(QString::number(id)));

    QCOMPARE(h->isPortOpen(), 0);
    QCOMPARE(h->sendsCyclically(), 0);
    QVERIFY(!h->lineBreakTimer().isActive());
    QVERIFY(!h->cyclicTimer()->isActive());

    // The focus is looked at only once the window is shown and active; it may sit in a child of
    // the port box, such as its line edit, hence the ancestor test.
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus == h->portBox() || h->portBox()->isAncestorOf(focus));
}

void TestWindow::toolTipsAndFonts()
{
    QDialog& d = h->window();
    const struct {
        int id;
        const char* tip;
    } tips[] = {
        {IDC_RECEIVE_BOX, "接收数据显示区"}, {IDC_SEND_BOX, "发送数据编辑区"}, {IDC_OPEN_PORT, "连接/断开端口"},
        {IDC_SEND, "发送数据"}, {IDC_CUSTOM_COMMAND, "自定义命令编辑区"}, {IDC_ADDRESS, "设备地址(出厂编号末两位 + 1)"},
        {IDC_NEW_ADDRESS, "新地址"}, {IDC_CONNECT_DEVICE, "连接设备"}, {IDC_DISCONNECT_DEVICE, "断开设备"},
        {IDC_GET_INFO, "获取设备类别、量程、编号地址等信息"}, {IDC_SCAN_DATA, "单次扫描测量结果"},
        {IDC_CHANGE_ADDRESS, "修改RS485/MODBUS通信地址"}, {IDC_SET_SAMPLE_RATE, "调整测量采样率"}, {IDC_SET_DECIMAL, "调整小数点显示位置"},
        {IDC_SET_DEVICE_BAUD, "重置通信波特率，重启后生效"}, {IDC_SEND_CUSTOM, "发送自定义命令"},
    };
    for (const auto& t : tips)
        QCOMPARE(h->item(t.id)->toolTip(), QString::fromUtf8(t.tip));
    // The interval edit is the one edit that carries no tool tip.
    QCOMPARE(h->item(IDC_INTERVAL)->toolTip(), QString());

    for (int id : {IDC_OPEN_PORT, IDC_SEND})
        QCOMPARE(h->item<CGuiButton>(id)->m_bShowText, 1);
    // Only the connect button is checked against the harness's button font; the other buttons
    // listed below use the label font.
    QCOMPARE(h->item(IDC_OPEN_PORT)->font(), h->buttonFont());
    QCOMPARE(h->buttonFont().pointSizeF(), 10.8);
    QCOMPARE(h->monoFont().pointSizeF(), 9.0);
    QCOMPARE(h->labelFont().pointSizeF(), 9.0);
    QCOMPARE(h->buttonFont().family(), QStringLiteral("黑体"));
    QCOMPARE(h->monoFont().family(), QStringLiteral("Courier New"));
    QCOMPARE(h->labelFont().family(), QStringLiteral("微软雅黑"));
    for (int id : {IDC_PORT, IDC_BAUD, IDC_PORT_GROUP, IDC_ADDRESS_LABEL, IDC_MODE_GROUP, IDC_CUSTOM_GROUP, IDC_CONNECT_DEVICE, IDC_SEND_CUSTOM})
        QCOMPARE(h->item(id)->font(), h->labelFont());
    for (int id : {IDC_RECEIVE_BOX, IDC_SEND_BOX, IDC_CUSTOM_COMMAND, IDC_ADDRESS, IDC_NEW_ADDRESS})
        QCOMPARE(h->item(id)->font(), h->monoFont());
    // These controls are given no font of their own and inherit the dialog's.
    for (int id : {IDC_PARITY, IDC_INTERVAL, IDC_MODE_TTL, IDC_DEVICE_BAUD_9600})
        QCOMPARE(h->item(id)->font(), d.font());
    // The Windows faces are found under any locale, as Chinese fonts.
    QCOMPARE(QFontInfo(h->labelFont()).family(), QStringLiteral("WenQuanYi Micro Hei"));
    // The requested families differ from what the font database resolves them to, so the resolved
    // families are checked through QFontInfo.
    QCOMPARE(QFontInfo(h->monoFont()).family(), QStringLiteral("Liberation Mono"));
}

void TestWindow::layoutFollowsTheTemplate()
{
    const res::DialogTemplate& tpl = res::MainDialogTemplate();
    const platform::DialogUnits units(h->window().font());
    // With a zero base unit every mapped rectangle would collapse, and the comparisons below could
    // pass on nothing.
    QVERIFY(units.baseX() > 0 && units.baseY() > 0);
    // The status line adds its own height under the template's area, nothing else.
    QCOMPARE(h->window().size(),
             QSize(units.mapX(tpl.width), units.mapY(tpl.height) + h->statusLine().lineHeight()));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    QCOMPARE(h->window().minimumSize(), h->window().maximumSize());
    for (const res::ControlTemplate& c : tpl.controls) {
        QWidget* w = h->item(c.id);
        QVERIFY2(w, qPrintable(QString::number(c.id)));
        const QRect expected = units.map(c.x, c.y, c.width, c.height);
        // A combo box's template height includes its dropped-down list, so only its position and
        // width match the mapped rectangle, and the closed box is shorter.
        if (c.kind == res::ControlKind::ComboBox) {
            // Its template height is that of the open list.
            QCOMPARE(w->pos(), expected.topLeft());
            QCOMPARE(w->width(), expected.width());
            QVERIFY(w->height() < expected.height());
        } else {
            QCOMPARE(w->geometry(), expected);
        }
    }
}

void TestWindow::tabOrderFollowsTheTemplate()
{
    // The expected order is the template's order, restricted to the kinds that take Tab: radios,
    // labels and groups are left out.
    QList<int> expected;
    for (const res::ControlTemplate& c : res::MainDialogTemplate().controls) {
        switch (c.kind) {
        case res::ControlKind::ComboBox:
        case res::ControlKind::CheckBox:
        case res::ControlKind::Edit:
        case res::ControlKind::PushButton:
            expected.append(c.id);
            break;
        default:
            break;
        }
    }
    // Walk the focus chain from the port box and keep the controls that Tab stops at.
    QList<int> chain;
    QWidget* start = h->item(IDC_PORT);
    QWidget* w = start;
    // The object name holds the control's id in decimal; toInt gives 0 for other names, and the
    // item check keeps only the registered widget, not a child that shares the name.
    do {
        const int id = w->objectName().toInt();
        if (id && (w->focusPolicy() & Qt::TabFocus) && h->item(id) == w)
            chain.append(id);
        w = w->nextInFocusChain();
    } while (w && w != start && chain.size() <= expected.size());
    QCOMPARE(chain, expected);
    // These controls can still be reached with the mouse or the arrow keys, but Tab must pass them
    // by.
    for (int id : {IDC_MODE_TTL, IDC_RATE_3, IDC_PORT_GROUP, IDC_PORT_LABEL, IDC_SAVE_DATA})
        QVERIFY(!(h->item(id)->focusPolicy() & Qt::TabFocus));
}

namespace {

// The same four kinds that tabOrderFollowsTheTemplate keeps as tab stops.
bool IsTabStop(res::ControlKind kind)
{
    return kind == res::ControlKind::ComboBox || kind == res::ControlKind::CheckBox ||
           kind == res::ControlKind::Edit || kind == res::ControlKind::PushButton;
}

}  // namespace

// The control that holds the focus (an edit's editor, a combo box's line edit count as theirs).
int TestWindow::controlWithFocus() const
{
    QWidget* focus = QApplication::focusWidget();
    for (const res::ControlTemplate& c : res::MainDialogTemplate().controls) {
        QWidget* w = h->item(c.id);
        // Template order decides between a group and a control nested inside it: whichever comes
        // first in the template is the one returned.
        if (focus && (w == focus || w->isAncestorOf(focus)))
            return c.id;
    }
    return 0;
}

// The enabled tab stop `step` places along the template's order from control `id`, round the end.
int TestWindow::tabNeighbour(int id, int step) const
{
    QList<int> stops;
    for (const res::ControlTemplate& c : res::MainDialogTemplate().controls) {
        // Disabled controls are skipped, but the starting control is kept even when disabled, so
        // that indexOf finds it.
        if (IsTabStop(c.kind) && (c.id == id || h->item(c.id)->isEnabled()))
            stops.append(c.id);
    }
    const qsizetype at = stops.indexOf(id);
    // Adding the count before the modulo keeps the index non-negative: with 10 stops, a step of -1
    // from index 0 gives (0 - 1 + 10) % 10 = 9, the last stop.
    return stops[(at + step + stops.size()) % stops.size()];
}

void TestWindow::tabMovesOnFromEveryEdit_data()
{
    QTest::addColumn<int>("edit");
    QTest::addColumn<QString>("text");
    // A multi-line text shows that even the multi-line edits hand Tab on instead of typing it.
    QTest::newRow("send box") << IDC_SEND_BOX << QStringLiteral("AA 55\r\n02 F1");
    QTest::newRow("custom command") << IDC_CUSTOM_COMMAND << QStringLiteral("02 F1");
    QTest::newRow("address") << IDC_ADDRESS << QStringLiteral("01");
    QTest::newRow("new address") << IDC_NEW_ADDRESS << QStringLiteral("02");
    QTest::newRow("receive box") << IDC_RECEIVE_BOX << QStringLiteral("received\r\n");
    QTest::newRow("interval") << IDC_INTERVAL << QStringLiteral("250");
}

// Tab and Shift+Tab in an edit move the focus to its neighbours along the tab order, as in every
// dialog, and type nothing.
void TestWindow::tabMovesOnFromEveryEdit()
{
    QFETCH(int, edit);
    QFETCH(QString, text);
    QDialog& d = h->window();
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    h->clickRadio(IDC_MODE_TS);  // the address boxes are enabled in a bus mode
    h->setText(edit, text);

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        int step;
    } moves[] = {{Qt::Key_Tab, Qt::NoModifier, +1}, {Qt::Key_Backtab, Qt::ShiftModifier, -1}};
    for (const auto& move : moves) {
        // The focus change may be delivered after setFocus returns, hence the QTRY wait below.
        h->item(edit)->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(controlWithFocus(), edit);
        QTest::keyClick(QApplication::focusWidget(), move.key, move.modifiers);
        QCOMPARE(controlWithFocus(), tabNeighbour(edit, move.step));
        // An unchanged text proves the key typed no tab character.
        QCOMPARE(h->text(edit), text);
    }
}

// Walked from the window, the accessibility tree holds each edit as one editable text (its text as
// value, its tool tip as description, focusable), and each button, check box and radio once,
// named by its caption.
void TestWindow::accessibilityTreeHasEachControlOnce()
{
    QDialog& d = h->window();
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    for (const res::ControlTemplate& c : res::MainDialogTemplate().controls) {
        if (c.kind == res::ControlKind::Edit)
            h->setText(c.id, c.id == IDC_INTERVAL ? QStringLiteral("250") : QStringLiteral("text %1").arg(c.id));
    }

    // Every node of the tree under the control it belongs to.
    QMultiHash<int, QAccessibleInterface*> nodes;
    // A breadth-first walk from the dialog's accessible interface, each node's children queued
    // behind it.
    QList<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(&d)};
    QVERIFY(pending.first());
    // The cap on visited nodes ends the walk even on a tree that keeps growing or loops back on
    // itself.
    for (int visited = 0; !pending.isEmpty() && visited < 10000; ++visited) {
        QAccessibleInterface* node = pending.takeFirst();
        for (int i = 0; i < node->childCount(); ++i)
            pending.append(node->child(i));
        auto* w = qobject_cast<QWidget*>(node->object());
        // A node is filed under every control that is or contains its widget, so nested controls
        // can share nodes.
        for (const res::ControlTemplate& c : res::MainDialogTemplate().controls) {
            QWidget* control = h->item(c.id);
            if (w && (w == control || control->isAncestorOf(w)))
                nodes.insert(c.id, node);
        }
    }
    // Passing here means the whole tree was walked within the cap.
    QVERIFY(pending.isEmpty());

    const auto withRole = [&nodes](int id, QAccessible::Role role) {
        QList<QAccessibleInterface*> found;
        for (QAccessibleInterface* node : nodes.values(id)) {
            if (node->role() == role)
                found.append(node);
        }
        return found;
    };
    int edits = 0;
    for (const res::ControlTemplate& c : res::MainDialogTemplate().controls) {
        const QString where = QString::number(c.id);
        QWidget* control = h->item(c.id);
        if (c.kind == res::ControlKind::Edit) {
            ++edits;
            // Exactly one editable-text node per edit; its frame and its scroll bars may be
            // present as further nodes.
            const QList<QAccessibleInterface*> texts = withRole(c.id, QAccessible::EditableText);
            QCOMPARE(texts.size(), 1);
            QCOMPARE(texts.first()->text(QAccessible::Value), h->text(c.id));
            QCOMPARE(texts.first()->text(QAccessible::Description), control->toolTip());
            QVERIFY2(texts.first()->state().focusable, qPrintable(where));
            for (QAccessibleInterface* node : nodes.values(c.id)) {
                // The frame and the scroll bars: neither focusable nor carrying the text.
                if (node != texts.first())
                    QVERIFY2(!node->state().focusable && node->text(QAccessible::Value) != h->text(c.id), qPrintable(where));
            }
            continue;
        }
        QAccessible::Role role = QAccessible::NoRole;
        switch (c.kind) {
        case res::ControlKind::PushButton: role = QAccessible::Button; break;
        case res::ControlKind::CheckBox: role = QAccessible::CheckBox; break;
        case res::ControlKind::RadioButton: role = QAccessible::RadioButton; break;
        // Here continue acts on the enclosing for loop, so labels, groups and combo boxes are not
        // checked.
        default: continue;
        }
        const QList<QAccessibleInterface*> found = withRole(c.id, role);
        QVERIFY2(found.size() == 1, qPrintable(where));
        // The accessible name must match the caption the button widget shows, and that caption
        // must not be empty.
        const QString caption = qobject_cast<QAbstractButton*>(control)->text();
        QVERIFY2(!caption.isEmpty(), qPrintable(where));
        QCOMPARE(found.first()->text(QAccessible::Name), caption);
    }
    // Six edits: the receive box, the send box, the custom command, the address, the new address
    // and the interval.
    QCOMPARE(edits, 6);
}

void TestWindow::modeRadiosSwitchThePanel_data()
{
    QTest::addColumn<int>("radio");
    QTest::addColumn<bool>("addressed");
    QTest::addColumn<QString>("addressTip");
    QTest::newRow("TS - RS485") << IDC_MODE_TS << true << QStringLiteral("十进制设备地址(出厂编号末两位 + 1)");
    QTest::newRow("MODBUS - RTU") << IDC_MODE_MODBUS << true << QStringLiteral("十六进制设备地址(出厂编号末两位 + 1)");
    QTest::newRow("TTL - RS232") << IDC_MODE_TTL << false << QStringLiteral("设备地址(出厂编号末两位 + 1)");
}

void TestWindow::modeRadiosSwitchThePanel()
{
    QFETCH(int, radio);
    QFETCH(bool, addressed);
    QFETCH(QString, addressTip);

    h->clickRadio(radio);
    // The mode number is the radio's offset from the TTL radio, so TTL is mode 0.
    QCOMPARE(h->interfaceMode(), radio - IDC_MODE_TTL);
    for (int id : {IDC_ADDRESS, IDC_NEW_ADDRESS, IDC_CHANGE_ADDRESS})
        QCOMPARE(h->item(id)->isEnabled(), addressed);
    for (int id : {IDC_CONNECT_DEVICE, IDC_DISCONNECT_DEVICE})
        QCOMPARE(h->item(id)->isEnabled(), !addressed);
    for (int id : {IDC_GET_INFO, IDC_SCAN_DATA, IDC_SET_SAMPLE_RATE, IDC_SET_DECIMAL, IDC_SET_DEVICE_BAUD, IDC_SEND_CUSTOM})
        QVERIFY(h->item(id)->isEnabled());
    // Each bus mode names its own address base in the tip: decimal for TS, hexadecimal for MODBUS.
    QCOMPARE(h->item(IDC_ADDRESS)->toolTip(), addressTip);
}

void TestWindow::rs232KeepsTheLastAddressTip()
{
    // MODBUS is chosen first, then TTL.
    for (int radio : {IDC_MODE_MODBUS, IDC_MODE_TTL}) {
        h->clickRadio(radio);
    }
    // Going back to TTL leaves the previous mode's tip in place; the plain tip is seen only when
    // no bus mode has been chosen yet.
    QCOMPARE(h->item(IDC_ADDRESS)->toolTip(), QStringLiteral("十六进制设备地址(出厂编号末两位 + 1)"));
    QVERIFY(!h->item(IDC_ADDRESS)->isEnabled());
}

void TestWindow::selectedModeClickedAgainReappliesLineSettings()
{
    QVERIFY(h->pty.isValid());
    QVERIFY(h->openPort());
    h->clickRadio(IDC_MODE_MODBUS);
    // With parity NONE, MODBUS asks the port for two stop bits.
    QCOMPARE(h->port().RequestedSettings().stopBitCode, platform::kStopBitsTwo);

    // Change the parity behind the handler's back; clicking the selected radio applies it.
    h->parityBox()->setCurrentIndex(2);
    h->clickRadio(IDC_MODE_MODBUS);
    const platform::SerialKit::Settings s = h->port().RequestedSettings();
    // Parity index 2 is even; with any parity set, MODBUS needs only one stop bit, and the request
    // follows that.
    QCOMPARE(s.parityCode, platform::kParityEven);
    QCOMPARE(s.stopBitCode, platform::kStopBitsOne);
}

void TestWindow::escapeAndEnterDoNotEndTheConsole()
{
    QDialog& d = h->window();
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    // Any path that ends the dialog emits finished, so a count of zero covers all three keys
    // below.
    QSignalSpy finished(&d, &QDialog::finished);
    QTest::keyClick(&d, Qt::Key_Escape);
    h->hexDisplayBox()->setFocus();
    // Return on a check box must not trigger a default button.
    QTest::keyClick(h->hexDisplayBox(), Qt::Key_Return);
    // The interval's key events reach its focus proxy, so Return is sent there, as a user's typing
    // would be.
    QTest::keyClick(h->intervalEdit()->focusProxy(), Qt::Key_Return);
    QVERIFY(d.isVisible());
    QCOMPARE(finished.count(), 0);
}

void TestWindow::enterInIntervalCommitsTheNumber()
{
    QDialog& d = h->window();
    d.show();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    // The interval control wraps a line edit; the keys go straight to that editor.
    auto* interval = h->intervalEdit()->editorAs<QLineEdit>();
    interval->setFocus();
    interval->selectAll();
    QTest::keyClicks(interval, QStringLiteral("250"));
    QTest::keyClick(interval, Qt::Key_Return);
    // The interval is kept as an unsigned number of milliseconds.
    QCOMPARE(h->sendInterval(), 250u);
    QVERIFY(h->boxes.boxes.isEmpty());

    // Enter on an empty interval raises one message box and keeps the last valid value, 250.
    interval->clear();
    QTest::keyClick(interval, Qt::Key_Return);
    QCOMPARE(h->boxes.boxes.size(), 1);
    QCOMPARE(h->boxes.boxes.first().text, QStringLiteral("请输入一个正整数。"));
    QCOMPARE(h->sendInterval(), 250u);
    QVERIFY(d.isVisible());
}

void TestWindow::closeBoxWithOpenPortAndCyclicSending()
{
    QVERIFY(h->pty.isValid());
    QDialog& d = h->window();
    d.show();
    QVERIFY(h->openPort());
    // Checking the box only arms cyclic sending; the click on send below starts it.
    h->click(IDC_CYCLIC_SEND);  // "数据流循环发送"
    h->setText(IDC_INTERVAL, QStringLiteral("20"));
    h->setText(IDC_SEND_BOX, QStringLiteral("55"));
    h->click(IDC_SEND);
    QCOMPARE(h->sendsCyclically(), 1);
    // Three bytes arriving at the far end of the pseudo-terminal show that the cyclic sending is
    // running.
    QVERIFY(!h->pty.readExactly(3).isEmpty());

    // The close is accepted even with the port open and the timer running.
    QVERIFY(d.close());
    QVERIFY(!h->cyclicTimer()->isActive());  // destroying the window stopped sending
    h->destroyWindow();                      // the console ends: its port is closed

    // The port is free for another program, and nothing more arrives from the console.
    h->pty.readAvailable();
    QVERIFY(h->nothingElseSent());
}

CORVANE_TEST_MAIN(TestWindow)
#include "tst_window.moc"
