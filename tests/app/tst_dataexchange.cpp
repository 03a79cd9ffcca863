// The data exchange between the window's members and its controls: binding order, the stop at
// the first unusable control, the write direction's rules, and line breaks in multi-line edits.

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include "DialogHarness.h"
#include "TestProgram.h"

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
    void multiLineEditsHoldCrLf_data();
    void multiLineEditsHoldCrLf();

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
    h->intervalEdit()->editorAs<QLineEdit>()->setValidator(nullptr);
    h->setText(IDC_INTERVAL, typed);
    QCOMPARE(h->updateData(true), accepted);
    QCOMPARE(h->sendInterval(), value);
    QCOMPARE(h->boxes.boxes.size(), accepted ? 0 : 1);
}

void TestDataExchange::unusableIntervalStopsTheRun()
{
    h->window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&h->window()));
    h->portBox()->setEditText(QStringLiteral("/dev/ttyX9"));
    h->setText(IDC_SEND_BOX, QStringLiteral("AA"));
    h->setText(IDC_INTERVAL, QString());
    h->item<QRadioButton>(IDC_MODE_MODBUS)->setChecked(true);
    h->setText(IDC_ADDRESS, QStringLiteral("7"));
    h->setText(IDC_NEW_ADDRESS, QStringLiteral("8"));
    h->setText(IDC_CUSTOM_COMMAND, QStringLiteral("01"));

    QVERIFY(!h->updateData(true));

    QCOMPARE(h->boxes.boxes.size(), 1);
    QCOMPARE(h->boxes.boxes.first().text, QStringLiteral("请输入一个正整数。"));
    QCOMPARE(h->boxes.boxes.first().title, QStringLiteral("QLR7305系列命令调试助手"));
    // The focus went to the interval box.
    QWidget* focus = h->window().focusWidget();
    QVERIFY(focus && (focus == h->intervalEdit() || h->intervalEdit()->isAncestorOf(focus)));
    // Bindings before the interval were read, those after it kept their values.
    QCOMPARE(h->portName(), QStringLiteral("/dev/ttyX9"));
    QCOMPARE(h->sendText(), QStringLiteral("AA"));
    QCOMPARE(h->sendInterval(), 1000u);
    QCOMPARE(h->interfaceMode(), 0);
    QCOMPARE(h->exchangedText(IDC_ADDRESS), QString());
    QCOMPARE(h->exchangedText(IDC_NEW_ADDRESS), QString());
    QCOMPARE(h->exchangedText(IDC_CUSTOM_COMMAND), QString());

    // A handler goes on after the message: "获取信息" still sends in the mode it had.
    h->boxes.boxes.clear();
    h->click(IDC_GET_INFO);
    QCOMPARE(h->boxes.boxes.size(), 1);
    QCOMPARE(h->text(IDC_SEND_BOX), QStringLiteral("AA 55 02 F4 00 F6 "));
}

void TestDataExchange::writeChecksOneRadioPerGroup()
{
    h->setChoices({.interfaceMode = 2, .sampleRate = 1, .decimalPlace = 3, .deviceBaud = 4});
    QVERIFY(h->updateData(false));

    const struct {
        int firstId;
        int count;
        int checked;
    } groups[] = {{IDC_MODE_TTL, 3, 2}, {IDC_RATE_3, 3, 1}, {IDC_DECIMAL_1, 4, 3}, {IDC_DEVICE_BAUD_9600, 5, 4}};
    for (const auto& g : groups) {
        const QList<QAbstractButton*> group = h->radioGroup(g.firstId);
        QCOMPARE(group.size(), g.count);
        for (int i = 0; i < group.size(); ++i)
            QCOMPARE(group[i]->isChecked(), i == g.checked);
    }
    // And reading gives the same back.
    h->setChoices({-7, -7, -7, -7});
    QVERIFY(h->updateData(true));
    const DialogHarness::Choices read = h->choices();
    QCOMPARE(read.interfaceMode, 2);
    QCOMPARE(read.sampleRate, 1);
    QCOMPARE(read.decimalPlace, 3);
    QCOMPARE(read.deviceBaud, 4);
}

void TestDataExchange::writeSelectsPortByPrefix()
{
    QComboBox* ports = h->portBox();
    ports->clear();
    ports->addItems({"ttyS0", "ttyS1", "ttyUSB0"});
    ports->setCurrentIndex(0);

    h->setExchangedText(IDC_PORT, QStringLiteral("TTYU"));  // a prefix, letter case ignored
    h->updateData(false);
    QCOMPARE(ports->currentIndex(), 2);

    h->setExchangedText(IDC_PORT, QStringLiteral("ttyACM0"));  // not in the list: selection stays
    h->updateData(false);
    QCOMPARE(ports->currentIndex(), 2);
}

namespace {

// The lines a multi-line editor shows, one per paragraph.
QStringList ShownLines(const QWidget* editor)
{
    const QTextDocument* doc = nullptr;
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(editor))
        doc = plain->document();
    else if (auto* rich = qobject_cast<const QTextEdit*>(editor))
        doc = rich->document();
    QStringList lines;
    for (QTextBlock block = doc ? doc->begin() : QTextBlock(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

}  // namespace

void TestDataExchange::multiLineEditsHoldCrLf_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("read");

    const QString cr(QChar(0x240D));  // a lone CR, shown as the symbol for carriage return
    const struct {
        const char* name;
        QString written;
        QStringList shown;
        QString read;
    } cases[] = {
        {"CR LF is one line break", "A\r\nB", {"A", "B"}, "A\r\nB"},
        {"a lone LF reads back as CR LF", "A\nB", {"A", "B"}, "A\r\nB"},
        {"a lone CR makes no line", "AT\rX", {"AT" + cr + "X"}, "AT\rX"},
        {"CR before CR LF makes no empty line", "A\r\r\nB", {"A" + cr, "B"}, "A\r\r\nB"},
        {"a final CR LF ends the line", "A\r\n", {"A", ""}, "A\r\n"},
    };
    for (int id : {IDC_SEND_BOX, IDC_CUSTOM_COMMAND, IDC_ADDRESS, IDC_NEW_ADDRESS}) {
        for (const auto& c : cases)
            QTest::addRow("%d: %s", id, c.name) << id << c.written << c.shown << c.read;
    }
}

// A multi-line edit holds CR LF in its member: written, each CR LF is one line break; read, each
// line break is CR LF; a lone CR neither makes a line nor is lost.
void TestDataExchange::multiLineEditsHoldCrLf()
{
    QFETCH(int, id);
    QFETCH(QString, written);
    QFETCH(QStringList, shown);
    QFETCH(QString, read);

    h->setExchangedText(id, written);
    QVERIFY(h->updateData(false));
    QCOMPARE(ShownLines(h->item<CGuiEdit>(id)->editor()), shown);

    h->setExchangedText(id, QStringLiteral("stale"));
    QVERIFY(h->updateData(true));
    QCOMPARE(h->exchangedText(id), read);
    QVERIFY(h->boxes.boxes.isEmpty());
}

CORVANE_TEST_MAIN(TestDataExchange)
#include "tst_dataexchange.moc"
