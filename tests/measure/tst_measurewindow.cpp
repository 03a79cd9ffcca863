// The measurement window itself: its controls as assistive technology finds them, polling and a
// bus scan against the simulated device through the window, text extraction (and its word when
// the user's expression gives up on a line), and a recording that goes on while the window is
// hidden.

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "platform/serial/SerialKit.h"
#include "FileContents.h"
#include "measure/MeasureWindow.h"
#include "platform/serial/Gbk.h"
#include "simulator/PtyDevice.h"
#include "TestProgram.h"

using measure::MeasureWindow;

namespace {

// Whether assistive technology finds `widget` by `name`: its own name (buttons, check boxes,
// tables, and fields named after their label) or the label it is labelled by (on Linux a combo
// box's name is its current item, and its label reaches the reader through this relation).
bool KnownAs(QWidget* widget, const QString& name)
{
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (!face) {
        return false;
    }
    if (face->text(QAccessible::Name) == name) {
        return true;
    }
    // Relations of kind Label: the objects that are this one's label.
    const auto labels = face->relations(QAccessible::Label);
    return std::any_of(labels.begin(), labels.end(), [&name](const auto& relation) {
        return relation.first->text(QAccessible::Name) == name;
    });
}

// The control that assistive technology names `name`, of type T; null when there is not exactly one.
template <class T>
T* Named(QWidget* window, const QString& name)
{
    T* found = nullptr;
    for (T* widget : window->findChildren<T*>()) {
        if (KnownAs(widget, name)) {
            if (found) {
                return nullptr;
            }
            found = widget;
        }
    }
    return found;
}

QString Cell(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

}  // namespace

class TestMeasureWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void everyControlFoundByItsLabel_data();
    void everyControlFoundByItsLabel();
    void isAWindowOfItsOwn();
    void pollsTheSimulatedDevice();
    void scansForTheSimulatedDevice();
    void extractsTextAndRecordsWhileHidden();
    void saysWhenTheExpressionGivesUp();

private:
    std::unique_ptr<simulator::PtyDevice> m_device;
    std::unique_ptr<QObject> m_console;
    std::unique_ptr<MeasureWindow> m_window;
    traffic::PortSession* m_session = nullptr;
};

void TestMeasureWindow::init()
{
    m_device = std::make_unique<simulator::PtyDevice>();
    QVERIFY(m_device->start());
    auto* session = new traffic::PortSession;
    m_session = session;
    m_console.reset(session);
    session->SetMode(protocol::InterfaceMode::ModbusRtu);
    QCOMPARE(session->Open(m_device->portPath()), platform::SerialError::Ok);
    session->Setup(9600, 8, platform::kParityNone, platform::kStopBitsOne);
    m_window = std::make_unique<MeasureWindow>(*session);
    m_window->setLineSettings({9600, 8, platform::kParityNone, platform::kStopBitsOne});
    m_window->setMode(protocol::InterfaceMode::ModbusRtu);
}

void TestMeasureWindow::cleanup()
{
    m_window.reset();
    m_console.reset();
    m_device.reset();
}

void TestMeasureWindow::everyControlFoundByItsLabel_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    for (const char* name : {"从站地址", "寄存器数量", "小数位数", "轮询间隔(ms)", "起始地址", "结束地址", "超时(ms)"}) {
        QTest::newRow(name) << QString::fromUtf8(name) << "QSpinBox";
    }
    for (const char* name : {"功能码", "数据类型", "字节顺序", "显示范围", "协议"}) {
        QTest::newRow(name) << QString::fromUtf8(name) << "QComboBox";
    }
    for (const char* name : {"起始寄存器", "提取规则", "已发送", "有效应答", "异常应答", "无应答", "用时 最小/平均/最大(ms)"}) {
        QTest::newRow(name) << QString::fromUtf8(name) << "QLineEdit";
    }
    for (const char* name : {"开始轮询", "停止轮询", "导出…", "记录到文件…", "清除", "搜索设备", "停止搜索"}) {
        QTest::newRow(name) << QString::fromUtf8(name) << "QPushButton";
    }
    for (const char* name : {"文本提取", "暂停"}) {
        QTest::newRow(name) << QString::fromUtf8(name) << "QCheckBox";
    }
    for (const char* name : {"统计", "搜索结果"}) {
        QTest::newRow(name) << QString::fromUtf8(name) << "QTableWidget";
    }
}

void TestMeasureWindow::everyControlFoundByItsLabel()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    m_window->show();
    QWidget* found = nullptr;
    for (QWidget* widget : m_window->findChildren<QWidget*>()) {
        if (widget->inherits(kind.toLatin1()) && KnownAs(widget, name)) {
            QVERIFY2(!found, "two controls of that name");
            found = widget;
        }
    }
    QVERIFY2(found, qPrintable(kind + QStringLiteral(" named ") + name));
}

void TestMeasureWindow::isAWindowOfItsOwn()
{
    QWidget parent;
    traffic::PortSession closed;
    MeasureWindow window(closed, &parent);
    QVERIFY(window.isWindow());
    QCOMPARE(window.windowTitle(), QStringLiteral("测量曲线"));
    QVERIFY(!window.isModal());
}

void TestMeasureWindow::pollsTheSimulatedDevice()
{
    MeasureWindow* w = m_window.get();
    w->show();
    Named<QSpinBox>(w, QStringLiteral("小数位数"))->setValue(3);
    Named<QSpinBox>(w, QStringLiteral("轮询间隔(ms)"))->setValue(1);
    QTest::mouseClick(Named<QPushButton>(w, QStringLiteral("开始轮询")), Qt::LeftButton);
    // 8 + 7 bytes of 10 bits at 9600 bit/s: 15.6 ms.
    QCOMPARE(Named<QSpinBox>(w, QStringLiteral("轮询间隔(ms)"))->value(), 16);
    QVERIFY(!Named<QPushButton>(w, QStringLiteral("搜索设备"))->isEnabled());

    auto* table = Named<QTableWidget>(w, QStringLiteral("统计"));
    QTRY_VERIFY_WITH_TIMEOUT(table->rowCount() == 1 && Cell(table, 0, 5).toInt() >= 5, 10000);
    QTest::mouseClick(Named<QPushButton>(w, QStringLiteral("停止轮询")), Qt::LeftButton);
    QCOMPARE(Cell(table, 0, 0), QStringLiteral("01:0x0000"));
    // The simulated value wanders between about 0.75 and 2.25, with the device's 3 decimals.
    const double latest = Cell(table, 0, 1).toDouble();
    QVERIFY2(latest > 0.7 && latest < 2.3, qPrintable(Cell(table, 0, 1)));
    QTRY_VERIFY(Named<QLineEdit>(w, QStringLiteral("有效应答"))->text().toInt() >= 5);
    QCOMPARE(Named<QLineEdit>(w, QStringLiteral("无应答"))->text(), QStringLiteral("0"));
    QCOMPARE(Named<QLineEdit>(w, QStringLiteral("异常应答"))->text(), QStringLiteral("0"));
    QCOMPARE(w->store().history(0).count(), w->poller().stats().valid);
    QVERIFY(Named<QPushButton>(w, QStringLiteral("搜索设备"))->isEnabled());
}

void TestMeasureWindow::scansForTheSimulatedDevice()
{
    MeasureWindow* w = m_window.get();
    w->show();
    w->findChild<QTabWidget*>()->setCurrentIndex(1);
    // The default timeout follows the line: one register's reply at 9600 bit/s plus 100 ms.
    QCOMPARE(Named<QSpinBox>(w, QStringLiteral("超时(ms)"))->value(), 108);
    Named<QSpinBox>(w, QStringLiteral("结束地址"))->setValue(3);
    QTest::mouseClick(Named<QPushButton>(w, QStringLiteral("搜索设备")), Qt::LeftButton);
    QVERIFY(!Named<QPushButton>(w, QStringLiteral("开始轮询"))->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(Named<QPushButton>(w, QStringLiteral("搜索设备"))->isEnabled(), 10000);
    auto* results = Named<QTableWidget>(w, QStringLiteral("搜索结果"));
    QCOMPARE(results->rowCount(), 1);
    QCOMPARE(Cell(results, 0, 0), QStringLiteral("1"));
    QVERIFY2(Cell(results, 0, 1).startsWith(QStringLiteral("正常应答 ")), qPrintable(Cell(results, 0, 1)));
    QVERIFY(Cell(results, 0, 2).toDouble() >= 0);

    // In "TS - RS485" the scan asks with the mode's information request.
    w->setMode(protocol::InterfaceMode::TsRs485);
    QCOMPARE(Named<QComboBox>(w, QStringLiteral("协议"))->currentText(), QStringLiteral("TS - RS485"));
    Named<QSpinBox>(w, QStringLiteral("超时(ms)"))->setValue(150);
    QTest::mouseClick(Named<QPushButton>(w, QStringLiteral("搜索设备")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(Named<QPushButton>(w, QStringLiteral("搜索设备"))->isEnabled(), 10000);
    QCOMPARE(results->rowCount(), 1);
    QVERIFY2(Cell(results, 0, 1).startsWith(QStringLiteral("TS 帧 AA 55 05 F3 F4 01 80")), qPrintable(Cell(results, 0, 1)));
}

void TestMeasureWindow::extractsTextAndRecordsWhileHidden()
{
    QTemporaryDir dir;
    MeasureWindow* w = m_window.get();
    w->show();
    Named<QCheckBox>(w, QStringLiteral("文本提取"))->setChecked(true);
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    QVERIFY(w->startRecording(path));
    QCOMPARE(Named<QPushButton>(w, QStringLiteral("停止记录"))->text(), QStringLiteral("停止记录"));
    w->hide();
    // The device's stream: "测量值=x.xxx" lines in GBK, three a second.
    QCOMPARE(m_session->WriteString(QByteArray::fromHex("AA5502F100F3")), platform::SerialError::Ok);
    QTRY_VERIFY_WITH_TIMEOUT(w->store().size() == 1 && w->store().history(0).count() >= 2, 5000);
    w->stopRecording();
    const qint64 kept = w->store().history(0).count();
    QCOMPARE(w->store().name(0), MeasureWindow::TextSeriesName());

    const QStringList rows = QString::fromUtf8(ReadAll(path).mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(rows.first(), QStringLiteral("时间,相对时间(s),文本提取"));
    QCOMPARE(rows.size() - 1, kept);
    // The first sample at relative time 0, with the device's three decimals.
    QVERIFY2(QRegularExpression(QStringLiteral(R"(,0\.000,[12]\.\d{3}$)")).match(rows[1]).hasMatch(), qPrintable(rows[1]));

    const QString exported = dir.filePath(QStringLiteral("export.csv"));
    QVERIFY(w->exportTo(exported));
    QCOMPARE(QString::fromUtf8(ReadAll(exported).mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).size(),
             rows.size());
    QVERIFY(!w->exportTo(dir.filePath(QStringLiteral("no/such/folder.csv"))));
}

void TestMeasureWindow::saysWhenTheExpressionGivesUp()
{
    MeasureWindow* w = m_window.get();
    w->show();
    QSignalSpy problems(w, &MeasureWindow::problem);
    Named<QCheckBox>(w, QStringLiteral("文本提取"))->setChecked(true);
    QLineEdit* rule = Named<QLineEdit>(w, QStringLiteral("提取规则"));
    rule->setText(QStringLiteral(R"(^(?:\w+\s*)*=(\d+)$)"));
    rule->setFocus();
    QTest::keyClick(rule, Qt::Key_Return);
    QCOMPARE(problems.size(), 0);

    const QByteArray backtracking = QByteArray(20, 'a') + "=x\n";
    w->onReceived(measure::Now(), backtracking + "T=25\n");
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems[0][0].toString().contains(QStringLiteral("回溯")), qPrintable(problems[0][0].toString()));
    QCOMPARE(w->store().history(0).count(), 1);
    // Said once while it is still shown, not once per line.
    w->onReceived(measure::Now(), backtracking);
    QCOMPARE(problems.size(), 1);
}

CORVANE_TEST_MAIN(TestMeasureWindow)
#include "tst_measurewindow.moc"
