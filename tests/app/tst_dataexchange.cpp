// The data exchange between the window's members and its controls: binding order, the stop at
// the first unusable control, and the write direction's rules.

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include "DialogHarness.h"

class TestDataExchange : public QObject {
    Q_OBJECT

private slots:
    void init() { h = std::make_unique<DialogHarness>(); }
    void cleanup() { h.reset(); }

    void intervalNumbers_data();
    void intervalNumbers();
    void unusableIntervalStopsTheRun();
    void writeChecksOneRadioPerGroup();
    void writeSelectsPortByPrefix();

private:
    std::unique_ptr<DialogHarness> h;
};

void TestDataExchange::intervalNumbers_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<uint>("value");

    QTest::newRow("plain") << "250" << true << 250u;
    QTest::newRow("leading blanks") << "  42" << true << 42u;
    QTest::newRow("trailing text ignored") << "15ms" << true << 15u;
    QTest::newRow("zero") << "0" << true << 0u;
    QTest::newRow("largest") << "4294967295" << true << 4294967295u;
    QTest::newRow("empty") << "" << false << 1000u;
    QTest::newRow("no leading digit") << "x5" << false << 1000u;
    QTest::newRow("too large") << "4294967296" << false << 1000u;
}

void TestDataExchange::intervalNumbers()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(uint, value);

    // The digits-only box would refuse most of these from the keyboard; set them directly.
    h->dlg->m_editInterval->editorAs<QLineEdit>()->setValidator(nullptr);
    h->setText(IDC_INTERVAL, typed);
    QCOMPARE(h->dlg->UpdateData(true), accepted);
    QCOMPARE(h->dlg->m_nSendInterval, value);
    QCOMPARE(h->boxes.boxes.size(), accepted ? 0 : 1);
}

void TestDataExchange::unusableIntervalStopsTheRun()
{
    h->dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(h->dlg.get()));
    h->dlg->m_cboPort->setEditText(QStringLiteral("/dev/ttyX9"));
    h->setText(IDC_SEND_BOX, QStringLiteral("AA"));
    h->setText(IDC_INTERVAL, QString());
    h->dlg->Item<QRadioButton>(IDC_MODE_MODBUS)->setChecked(true);
    h->setText(IDC_ADDRESS, QStringLiteral("7"));
    h->setText(IDC_NEW_ADDRESS, QStringLiteral("8"));
    h->setText(IDC_CUSTOM_COMMAND, QStringLiteral("01"));

    QVERIFY(!h->dlg->UpdateData(true));

    QCOMPARE(h->boxes.boxes.size(), 1);
    QCOMPARE(h->boxes.boxes.first().text, QStringLiteral("请输入一个正整数。"));
    QCOMPARE(h->boxes.boxes.first().title, QStringLiteral("QLR7305系列命令调试助手"));
    // The focus went to the interval box.
    QWidget* focus = h->dlg->focusWidget();
    QVERIFY(focus && (focus == h->dlg->m_editInterval || h->dlg->m_editInterval->isAncestorOf(focus)));
    // Bindings before the interval were read, those after it kept their values.
    QCOMPARE(h->dlg->m_strPortName, QStringLiteral("/dev/ttyX9"));
    QCOMPARE(h->dlg->m_strSendData, QStringLiteral("AA"));
    QCOMPARE(h->dlg->m_nSendInterval, 1000u);
    QCOMPARE(h->dlg->m_nInterfaceMode, 0);
    QCOMPARE(h->dlg->m_strAddress, QString());
    QCOMPARE(h->dlg->m_strNewAddress, QString());
    QCOMPARE(h->dlg->m_strCustomCommand, QString());

    // A handler goes on after the message: "获取信息" still sends in the mode it had.
    h->boxes.boxes.clear();
    h->click(IDC_GET_INFO);
    QCOMPARE(h->boxes.boxes.size(), 1);
    QCOMPARE(h->text(IDC_SEND_BOX), QStringLiteral("AA 55 02 F4 00 F6 "));
}

void TestDataExchange::writeChecksOneRadioPerGroup()
{
    h->dlg->m_nInterfaceMode = 2;
    h->dlg->m_nSampleRate = 1;
    h->dlg->m_nDecimalPlace = 3;
    h->dlg->m_nBaudChoice = 4;
    QVERIFY(h->dlg->UpdateData(false));

    const struct {
        int firstId;
        int count;
        int checked;
    } groups[] = {{IDC_MODE_TTL, 3, 2}, {IDC_RATE_3, 3, 1}, {IDC_DECIMAL_1, 4, 3}, {IDC_DEVICE_BAUD_9600, 5, 4}};
    for (const auto& g : groups) {
        const QList<QAbstractButton*> group = h->dlg->RadioGroup(g.firstId);
        QCOMPARE(group.size(), g.count);
        for (int i = 0; i < group.size(); ++i)
            QCOMPARE(group[i]->isChecked(), i == g.checked);
    }
    // And reading gives the same back.
    h->dlg->m_nInterfaceMode = h->dlg->m_nSampleRate = h->dlg->m_nDecimalPlace = h->dlg->m_nBaudChoice = -7;
    QVERIFY(h->dlg->UpdateData(true));
    QCOMPARE(h->dlg->m_nInterfaceMode, 2);
    QCOMPARE(h->dlg->m_nSampleRate, 1);
    QCOMPARE(h->dlg->m_nDecimalPlace, 3);
    QCOMPARE(h->dlg->m_nBaudChoice, 4);
}

void TestDataExchange::writeSelectsPortByPrefix()
{
    QComboBox* ports = h->dlg->m_cboPort;
    ports->clear();
    ports->addItems({"ttyS0", "ttyS1", "ttyUSB0"});
    ports->setCurrentIndex(0);

    h->dlg->m_strPortName = QStringLiteral("TTYU");  // a prefix, letter case ignored
    h->dlg->UpdateData(false);
    QCOMPARE(ports->currentIndex(), 2);

    h->dlg->m_strPortName = QStringLiteral("ttyACM0");  // not in the list: selection stays
    h->dlg->UpdateData(false);
    QCOMPARE(ports->currentIndex(), 2);
}

QTEST_MAIN(TestDataExchange)
#include "tst_dataexchange.moc"
