// The port list read afresh when the port box's drop-down opens: new ports appear, the list
// stays sorted with "模拟设备" last, a typed path and an open port are left as they are; the focus
// leaving the box that names the open port leaves the port open.

#include <QAbstractItemView>
#include <QLineEdit>
#include <QStyleOptionComboBox>
#include <QTest>

#include <algorithm>

#include "DialogHarness.h"
#include "terminal/ReceiveView.h"
#include "TestProgram.h"

class TestWindowPorts : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void newPortAppearsWhenTheListOpens();
    void listStaysSorted_data();
    void listStaysSorted();
    void openPortIsNeverTouched();
    void keyboardOpensAFreshListToo();
    void leavingTheBoxKeepsATypedPortOpen();

private:
    QComboBox* box() const { return h->portBox(); }
    QStringList listed() const;
    // Opens the drop-down as the mouse does, on the box's arrow, and closes it again.
    void openDropDown();

    std::unique_ptr<DialogHarness> h;
    QStringList m_system;  // the ports the system has, as the window is told
};

void TestWindowPorts::init()
{
    h = std::make_unique<DialogHarness>();
    QVERIFY(h->pty.isValid());
    m_system = {h->pty.slavePath()};
    h->setPortSource([this] { return m_system; });
    h->enumeratePorts();
    h->window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&h->window()));
}

void TestWindowPorts::cleanup()
{
    h.reset();
}

QStringList TestWindowPorts::listed() const
{
    QStringList names;
    for (int i = 0; i < box()->count(); ++i)
        names.append(box()->itemText(i));
    return names;
}

void TestWindowPorts::openDropDown()
{
    QStyleOptionComboBox option;
    option.initFrom(box());
    option.editable = box()->isEditable();
    const QRect arrow =
        box()->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box());
    QTest::mouseClick(box(), Qt::LeftButton, Qt::NoModifier, arrow.center());
    QTRY_VERIFY(box()->view()->isVisible());
    box()->hidePopup();
}

void TestWindowPorts::newPortAppearsWhenTheListOpens()
{
    const QString simulated = DialogHarness::simulatedDevicePortName();
    QCOMPARE(listed(), m_system + QStringList{simulated});
    // An adapter plugged in after start: a line that did not exist when the window began.
    PtyPair plugged;
    QVERIFY(plugged.isValid());
    m_system.append(plugged.slavePath());
    std::sort(m_system.begin(), m_system.end());
    QCOMPARE(listed(), (QStringList{h->pty.slavePath(), simulated}));
    openDropDown();
    QCOMPARE(listed(), m_system + QStringList{simulated});
    QCOMPARE(box()->currentText(), h->pty.slavePath());  // still there: still shown

    // Chosen from the fresh list, it opens and carries bytes.
    h->choose(IDC_PORT, int(m_system.indexOf(plugged.slavePath())));
    h->click(IDC_OPEN_PORT);
    QVERIFY(h->isPortOpen());
    QCOMPARE(h->port().DevicePath(), plugged.slavePath());
    QVERIFY(plugged.write("\x5A"));
    QTRY_VERIFY(h->receiveView()->toPlainText().startsWith(QStringLiteral("5A ")));
}

void TestWindowPorts::listStaysSorted_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("shown");        // what the box shows before the drop-down opens
    QTest::addColumn<QStringList>("after");    // the system's ports then, in the order it gives them
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("shownAfter");

    const QStringList two = {"ttyS0", "ttyUSB0"};
    const QString simulated = DialogHarness::simulatedDevicePortName();
    QTest::newRow("sorted as text") << two << "ttyS0" << QStringList{"ttyUSB1", "ttyS10", "ttyS2", "ttyS0"}
                                    << QStringList{"ttyS0", "ttyS10", "ttyS2", "ttyUSB1", simulated} << "ttyS0";
    QTest::newRow("shown port gone") << two << "ttyUSB0" << QStringList{"ttyS1", "ttyS0"}
                                     << QStringList{"ttyS0", "ttyS1", simulated} << "ttyS0";
    QTest::newRow("typed path kept") << two << "/dev/pts/77" << QStringList{"ttyS1"}
                                     << QStringList{"ttyS1", simulated} << "/dev/pts/77";
    QTest::newRow("simulated device kept") << two << simulated << QStringList{"ttyS1"}
                                           << QStringList{"ttyS1", simulated} << simulated;
    QTest::newRow("empty box takes the first") << QStringList{} << "" << QStringList{"ttyACM0"}
                                               << QStringList{"ttyACM0", simulated} << "ttyACM0";
    QTest::newRow("every port gone") << two << "ttyS0" << QStringList{} << QStringList{simulated} << simulated;
}

void TestWindowPorts::listStaysSorted()
{
    QFETCH(QStringList, before);
    QFETCH(QString, shown);
    QFETCH(QStringList, after);
    QFETCH(QStringList, expected);
    QFETCH(QString, shownAfter);

    m_system = before;
    h->enumeratePorts();
    box()->setEditText(shown);
    m_system = after;
    openDropDown();
    QCOMPARE(listed(), expected);
    QCOMPARE(box()->currentText(), shownAfter);
}

void TestWindowPorts::openPortIsNeverTouched()
{
    QVERIFY(h->openPort());
    // The open port leaves the system's list; another comes.
    PtyPair other;
    QVERIFY(other.isValid());
    m_system = {other.slavePath()};
    openDropDown();
    QCOMPARE(listed(), m_system + QStringList{DialogHarness::simulatedDevicePortName()});
    QCOMPARE(box()->currentText(), h->pty.slavePath());
    QVERIFY(h->isPortOpen());
    QCOMPARE(h->port().DevicePath(), h->pty.slavePath());
    QCOMPARE(h->caption(IDC_OPEN_PORT), QStringLiteral("断开连接"));
    QVERIFY(h->pty.write("\x7E"));
    QTRY_VERIFY(h->receiveView()->toPlainText().startsWith(QStringLiteral("7E ")));
}

void TestWindowPorts::keyboardOpensAFreshListToo()
{
    m_system = {"ttyS3", "ttyS1"};
    box()->setFocus();
    QTest::keyClick(box(), Qt::Key_F4);
    QTRY_VERIFY(box()->view()->isVisible());
    box()->hidePopup();
    QCOMPARE(listed(), (QStringList{"ttyS1", "ttyS3", DialogHarness::simulatedDevicePortName()}));
    m_system = {"ttyS0"};
    QTest::keyClick(box(), Qt::Key_Down, Qt::AltModifier);
    QTRY_VERIFY(box()->view()->isVisible());
    box()->hidePopup();
    QCOMPARE(listed(), (QStringList{"ttyS0", DialogHarness::simulatedDevicePortName()}));
}

void TestWindowPorts::leavingTheBoxKeepsATypedPortOpen()
{
    // A line the system does not list yet, typed and opened.
    PtyPair typedLine;
    QVERIFY(typedLine.isValid());
    const QString typed = typedLine.slavePath();
    h->window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&h->window()));
    box()->setFocus();
    box()->lineEdit()->selectAll();
    QTest::keyClicks(box()->lineEdit(), typed);
    h->click(IDC_OPEN_PORT);
    QVERIFY(h->isPortOpen());

    // Listed once the drop-down reads the list afresh, then typed again and left for another control.
    m_system.append(typed);
    openDropDown();
    QVERIFY(listed().contains(typed));
    box()->setFocus();
    box()->lineEdit()->selectAll();
    QTest::keyClicks(box()->lineEdit(), typed);
    h->intervalEdit()->setFocus();
    QVERIFY(!box()->hasFocus());
    QVERIFY(h->isPortOpen());
    QCOMPARE(h->port().DevicePath(), typed);
    QVERIFY(typedLine.write("\x3C"));
    QTRY_VERIFY(h->receiveView()->toPlainText().startsWith(QStringLiteral("3C ")));
}

CORVANE_TEST_MAIN(TestWindowPorts)
#include "tst_windowports.moc"
