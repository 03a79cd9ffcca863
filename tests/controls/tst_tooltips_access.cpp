// What the painted controls share: tool tips that show also over an edit's text area and never
// on a disabled control, and their accessibility interfaces.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QToolTip>

#include "ControlHost.h"
#include "controls/CGuiButton.h"
#include "controls/CGuiCheckBox.h"
#include "controls/CGuiEdit.h"
#include "TestProgram.h"

class TestToolTipsAndAccess : public QObject {
    Q_OBJECT

private slots:
    void init() { m_host = MakeHost(); }
    void cleanup() { m_host.reset(); }

    void toolTips_data();
    void toolTips();
    void accessibility();

private:
    std::unique_ptr<QWidget> m_host;
};

void TestToolTipsAndAccess::toolTips_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("enabled");
    for (const char* kind : {"button", "check box", "edit"}) {
        QTest::addRow("%s enabled", kind) << QString::fromLatin1(kind) << true;
        QTest::addRow("%s disabled", kind) << QString::fromLatin1(kind) << false;
    }
}

// A tip shows over the whole control, also over an edit's text area; a disabled control shows
// none. A second SetToolTip replaces the text.
void TestToolTipsAndAccess::toolTips()
{
    QFETCH(QString, kind);
    QFETCH(bool, enabled);

    QWidget* control = nullptr;
    QWidget* target = nullptr;  // what lies under the pointer
    if (kind == QLatin1String("button")) {
        auto* button = new CGuiButton(m_host.get());
        button->SetToolTip(QStringLiteral("连接设备"));
        button->SetToolTip(QStringLiteral("连接/断开端口"));
        control = target = button;
    } else if (kind == QLatin1String("check box")) {
        auto* box = new CGuiCheckBox(m_host.get());
        box->setToolTip(QStringLiteral("连接/断开端口"));
        control = target = box;
    } else {
        auto* view = new QPlainTextEdit;
        auto* edit = new CGuiEdit(view, m_host.get());
        edit->SetToolTip(QStringLiteral("接收数据显示区"));
        edit->SetToolTip(QStringLiteral("连接/断开端口"));
        control = edit;
        target = view->viewport();
    }
    control->setGeometry(20, 20, 80, 40);
    QVERIFY(ShowHost(m_host.get()));
    control->setEnabled(enabled);
    QTRY_VERIFY(!QToolTip::isVisible());

    if (kind != QLatin1String("check box"))
        QVERIFY(m_host->testAttribute(Qt::WA_AlwaysShowToolTips));
    const QPoint pos(10, 10);
    QHelpEvent help(QEvent::ToolTip, pos, target->mapToGlobal(pos));
    QCoreApplication::sendEvent(target, &help);
    QCOMPARE(QToolTip::isVisible(), enabled);
    if (enabled)
        QCOMPARE(QToolTip::text(), QStringLiteral("连接/断开端口"));
    QToolTip::hideText();
}

void TestToolTipsAndAccess::accessibility()
{
    auto* button = new CGuiButton(m_host.get());
    button->SetCaption(QStringLiteral("连接"));
    button->SetToolTip(QStringLiteral("连接/断开端口"));
    auto* box = new CGuiCheckBox(m_host.get());
    box->setText(QStringLiteral("接收换行显示"));
    box->setToolTip(QStringLiteral("换行"));
    box->m_bChecked = 1;
    auto* edit = new CGuiEdit(new QLineEdit, m_host.get());
    edit->setText(QStringLiteral("1000"));
    edit->SetToolTip(QStringLiteral("发送间隔"));
    QVERIFY(ShowHost(m_host.get()));

    QAccessibleInterface* b = QAccessible::queryAccessibleInterface(button);
    QVERIFY(b);
    QCOMPARE(b->role(), QAccessible::Button);
    QCOMPARE(b->text(QAccessible::Name), QStringLiteral("连接"));
    QCOMPARE(b->text(QAccessible::Description), QStringLiteral("连接/断开端口"));
    QSignalSpy buttonClicked(button, &QAbstractButton::clicked);
    QVERIFY(b->actionInterface());
    b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(buttonClicked.count(), 1);

    QAccessibleInterface* c = QAccessible::queryAccessibleInterface(box);
    QVERIFY(c);
    QCOMPARE(c->role(), QAccessible::CheckBox);
    QCOMPARE(c->text(QAccessible::Name), QStringLiteral("接收换行显示"));
    QCOMPARE(c->text(QAccessible::Description), QStringLiteral("换行"));
    QVERIFY(c->state().checkable);
    QVERIFY(c->state().checked);
    // Toggling it is a click inside: the notification with the old state, then the flip.
    QList<int> seen;
    connect(box, &QAbstractButton::clicked, this, [&] { seen << box->m_bChecked; });
    c->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(seen, QList<int>{1});
    QCOMPARE(box->m_bChecked, 0);
    QVERIFY(!c->state().checked);

    // The edit is one editable text, its editor's, with the box's tip as its description and the
    // typed text as its value; the frame around it shows nothing and takes no focus.
    QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(edit);
    QVERIFY(frame);
    QVERIFY(frame->role() != QAccessible::EditableText);
    QVERIFY(frame->text(QAccessible::Value).isEmpty());
    QVERIFY(frame->text(QAccessible::Description).isEmpty());
    QVERIFY(!frame->state().focusable);
    QCOMPARE(frame->childCount(), 1);
    QAccessibleInterface* e = frame->child(0);
    QCOMPARE(e->object(), edit->editor());
    QCOMPARE(e->role(), QAccessible::EditableText);
    QCOMPARE(e->text(QAccessible::Value), QStringLiteral("1000"));
    QCOMPARE(e->text(QAccessible::Description), QStringLiteral("发送间隔"));
    QVERIFY(e->state().editable);
    QVERIFY(e->state().focusable);
    edit->setFocus();
    QTRY_VERIFY(e->state().focused);
    QVERIFY(!frame->state().focused);

    // A second tip replaces the description; the frame still shows none.
    edit->SetToolTip(QStringLiteral("间隔"));
    QCOMPARE(e->text(QAccessible::Description), QStringLiteral("间隔"));
    QVERIFY(frame->text(QAccessible::Description).isEmpty());
}

CORVANE_TEST_MAIN(TestToolTipsAndAccess)
#include "tst_tooltips_access.moc"
