// "保存数据" and "文件载入" on the real window: the labels' clicks run the real handlers, the file
// dialogs are answered by the test, message boxes by the recorder. Closing the window sees a
// running save, or a running export of "通信记录", through.

#include <QDir>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "DialogHarness.h"
#include "FileContents.h"
#include "app/ReceiveSaver.h"
#include "app/SendFileLoader.h"
#include "app/StatusLine.h"
#include "terminal/ReceiveView.h"
#include "trafficlog/TrafficExport.h"
#include "trafficlog/TrafficLog.h"
#include "trafficlog/TrafficLogWindow.h"
#include "TestProgram.h"

class TestWindowFiles : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void savesTheBoxAsShown();
    void keepsReceivingWhileSaving();
    void closingSeesARunningSaveThrough();
    void closingSeesARunningExportThrough();
    void saveFailureSaysWhy_data();
    void saveFailureSaysWhy();
    void cancelledDialogsDoNothing();
    void loadsIntoTheSendBox_data();
    void loadsIntoTheSendBox();
    void loadRefusalsSayWhy_data();
    void loadRefusalsSayWhy();
    void loadWaitsForCyclicSendingToStop();
    void copyOverTheLimitPointsToSave();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Clicks "保存数据" with the save dialog answering `fileName`; waits for the save to end.
    bool saveAs(const QString& fileName);

    std::unique_ptr<DialogHarness> h;
    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_suggested;  // what the save dialog was offered
};

void TestWindowFiles::init()
{
    h = std::make_unique<DialogHarness>();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_suggested.clear();
}

void TestWindowFiles::cleanup()
{
    h.reset();
    m_dir.reset();
}

bool TestWindowFiles::saveAs(const QString& fileName)
{
    h->setSaveChooser([this, fileName](const QString& suggested) {
        m_suggested.append(suggested);
        return fileName;
    });
    h->click(IDC_SAVE_DATA);
    return QTest::qWaitFor([this] { return !h->receiveSaver() || !h->receiveSaver()->isRunning(); }, 20000);
}

void TestWindowFiles::savesTheBoxAsShown()
{
    // Hex, a line break after a pause, GBK text, and a line typed into the box: as shown, UTF-8.
    QVERIFY(h->openPort());
    QVERIFY(h->pty.write(QByteArray("\xAA\x55\x02\xF4\x00\xF4", 6)));
    QTRY_VERIFY(h->receiveView()->toPlainText().endsWith("\r\n"));
    h->setChecked(IDC_HEX_DISPLAY, false);
    QVERIFY(h->pty.write("\xB2\xE2\xCA\xD4 ok"));  // "测试 ok" in GBK
    QTRY_VERIFY(h->receiveView()->toPlainText().endsWith(QStringLiteral(" ok\r\n")));
    h->receiveView()->appendText(QStringLiteral("备注"));
    const QString shown = h->receiveView()->toPlainText();
    QCOMPARE(shown, QStringLiteral("AA 55 02 F4 00 F4 \r\n测试 ok\r\n备注"));

    const QString fileName = path("saved.txt");
    QVERIFY(saveAs(fileName));
    QCOMPARE(ReadAll(fileName), shown.toUtf8());
    QVERIFY(h->boxes.boxes.isEmpty());
    QCOMPARE(h->receiveView()->toPlainText(), shown);

    // The dialog offers a name with the date and time; the next one starts where this one saved.
    QCOMPARE(m_suggested.size(), 1);
    QVERIFY2(QRegularExpression("/接收数据_\\d{8}_\\d{6}\\.txt$").match(m_suggested[0]).hasMatch(),
             qPrintable(m_suggested[0]));
    QVERIFY(saveAs(path("again.txt")));
    QCOMPARE(QFileInfo(m_suggested[1]).absolutePath(), m_dir->path());
}

void TestWindowFiles::keepsReceivingWhileSaving()
{
    // A box of tens of megabytes: the save runs in the background, the window reads on, and the
    // file holds the box as it was at the click.
    QVERIFY(h->openPort());
    h->receiveView()->appendText(QString(QStringLiteral("0123456789ABCDEF测试\r\n")).repeated(1 << 20));
    const QString atClick = h->receiveView()->toPlainText();
    const QString fileName = path("big.txt");
    h->setSaveChooser([fileName](const QString&) { return fileName; });
    h->click(IDC_SAVE_DATA);
    QVERIFY(h->receiveSaver()->isRunning());
    QVERIFY(h->pty.write("\x01\x02\x03"));
    QTRY_VERIFY(h->receiveView()->toPlainText().endsWith(QStringLiteral("01 02 03 \r\n")));
    QTRY_VERIFY_WITH_TIMEOUT(!h->receiveSaver()->isRunning(), 60000);
    QCOMPARE(ReadAll(fileName), atClick.toUtf8());
    QVERIFY(h->boxes.boxes.isEmpty());
}

void TestWindowFiles::closingSeesARunningSaveThrough()
{
    // What was received lives only in this process: closing the window while it is being saved
    // waits for the file instead of giving it up.
    h->receiveView()->appendText(QString(QStringLiteral("0123456789ABCDEF测试\r\n")).repeated(1 << 20));
    const QString atClick = h->receiveView()->toPlainText();
    const QString fileName = path("closing.txt");
    h->setSaveChooser([fileName](const QString&) { return fileName; });
    h->window().show();
    h->click(IDC_SAVE_DATA);
    QVERIFY(h->receiveSaver()->isRunning());
    h->window().close();  // the close box
    QVERIFY(!h->receiveSaver()->isRunning());
    h->destroyWindow();  // the process would end here
    QCOMPARE(ReadAll(fileName), atClick.toUtf8());
    QVERIFY(h->boxes.boxes.isEmpty());
}

void TestWindowFiles::closingSeesARunningExportThrough()
{
    // The traffic log, too, lives only in this process: closing the console while "通信记录" is
    // being exported waits for the file.
    trafficlog::TrafficLog& log = h->trafficLog();
    for (int i = 0; i < 20000; ++i)
        log.onSent(1'000'000'000LL + i * 1000LL, QByteArray(64, char(i)));
    QByteArray expected = QByteArray("\xEF\xBB\xBF") + trafficlog::CsvHeader().toUtf8();
    for (std::int64_t i = 0; i < log.store().rowCount(); ++i)
        expected += trafficlog::CsvLine(log.store().row(i)).toUtf8();

    const QString fileName = path("closing.csv");
    h->window().show();
    for (QPushButton* button : h->statusLine().findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("通信记录"))
            button->click();
    trafficlog::TrafficLogWindow* logWindow = h->trafficLogWindow();
    QVERIFY(logWindow);
    logWindow->setSaveFileChooser([fileName](const QString&) { return fileName; });
    logWindow->exportButton()->click();
    QVERIFY(logWindow->exporter()->isRunning());
    h->window().close();  // the close box
    QVERIFY(!logWindow->exporter()->isRunning());
    h->destroyWindow();  // the process would end here
    QCOMPARE(ReadAll(fileName), expected);
    QVERIFY(h->boxes.boxes.isEmpty());
}

void TestWindowFiles::saveFailureSaysWhy_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("reason");

    QTest::newRow("folder does not exist") << "missing" << "无法创建文件";
    // Permissions do not stop root; sysfs refuses new files to everyone, root included.
    QTest::newRow("read-only folder") << (geteuid() == 0 ? "/sys" : "read-only") << "无法创建文件";
}

void TestWindowFiles::saveFailureSaysWhy()
{
    QFETCH(QString, folder);
    QFETCH(QString, reason);

    const QString dir = QDir::isAbsolutePath(folder) ? folder : path(folder);
    if (folder == "read-only") {
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
    }
    if (folder == "/sys" && !QFileInfo(dir).isDir())
        QSKIP("running as root without sysfs: no folder here refuses root a new file");

    h->receiveView()->appendText(QStringLiteral("AA 55 03 F3 F4 01 EA \r\n"));
    const QString shown = h->receiveView()->toPlainText();
    const QString fileName = QDir(dir).filePath("接收数据.txt");
    QVERIFY(saveAs(fileName));

    QTRY_COMPARE(h->boxes.boxes.size(), 1);
    const RecordedBox& box = h->boxes.boxes[0];
    QCOMPARE(box.title, QStringLiteral("保存数据"));
    QCOMPARE(box.icon, platform::MbIcon::Warning);
    QVERIFY2(box.text.contains(QDir::toNativeSeparators(fileName)), qPrintable(box.text));
    QVERIFY2(box.text.contains(reason), qPrintable(box.text));
    QVERIFY(!QFile::exists(fileName));
    QCOMPARE(h->receiveView()->toPlainText(), shown);
    if (folder == "read-only")
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestWindowFiles::cancelledDialogsDoNothing()
{
    h->setText(IDC_SEND_BOX, QStringLiteral("kept"));
    h->receiveView()->appendText(QStringLiteral("x"));
    QString offeredFolder;
    h->setSaveChooser([](const QString&) { return QString(); });
    h->setLoadChooser([&offeredFolder](const QString& folder) {
        offeredFolder = folder;
        return QString();
    });
    h->click(IDC_SAVE_DATA);
    h->click(IDC_LOAD_FILE);
    QVERIFY(!h->receiveSaver() || !h->receiveSaver()->isRunning());
    QVERIFY(QFileInfo(offeredFolder).isDir());
    QCOMPARE(h->text(IDC_SEND_BOX), QStringLiteral("kept"));
    QVERIFY(h->boxes.boxes.isEmpty());
}

void TestWindowFiles::loadsIntoTheSendBox_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("hexSend");
    QTest::addColumn<QString>("shown");     // the send box's text, as the window reads it
    QTest::addColumn<QByteArray>("onWire");  // what "发送" then sends

    const QByteArray gbk = "\xB2\xE2\xCA\xD4 AB";  // "测试 AB" in GBK, not valid UTF-8
    QTest::newRow("GBK text") << gbk << false << QStringLiteral("测试 AB") << gbk;
    QTest::newRow("UTF-8 text") << QByteArray("测试 AB") << false << QStringLiteral("测试 AB") << gbk;
    // The send box hands every line break over as typed ones are: CR LF.
    QTest::newRow("LF line breaks") << QByteArray("a\nb\r\n") << false << QStringLiteral("a\r\nb\r\n")
                                    << QByteArray("a\r\nb\r\n");
    QTest::newRow("bytes as hex") << QByteArray("\xAA\x55\x02\xF4\x00\xF4", 6) << true
                                  << QStringLiteral("AA 55 02 F4 00 F4 ") << QByteArray("\xAA\x55\x02\xF4\x00\xF4", 6);
}

void TestWindowFiles::loadsIntoTheSendBox()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, hexSend);
    QFETCH(QString, shown);
    QFETCH(QByteArray, onWire);

    const QString fileName = path("load.bin");
    QVERIFY(WriteFile(fileName, bytes));
    h->setChecked(IDC_HEX_SEND, hexSend);
    h->setText(IDC_INTERVAL, QStringLiteral("250"));  // typed, not yet read: stays as typed
    h->setLoadChooser([fileName](const QString&) { return fileName; });
    h->click(IDC_LOAD_FILE);
    QVERIFY(h->boxes.boxes.isEmpty());
    QCOMPARE(h->sendText(), shown);
    QCOMPARE(h->text(IDC_INTERVAL), QStringLiteral("250"));

    QVERIFY(h->openPort());
    h->click(IDC_SEND);
    QCOMPARE(h->pty.readExactly(int(onWire.size())), onWire);
    QVERIFY(h->nothingElseSent());
}

void TestWindowFiles::loadRefusalsSayWhy_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("said");

    QTest::newRow("over 1 MiB") << QByteArray(kMaxLoadBytes + 1, 'a') << "超过 1 MiB";
    QTest::newRow("no text") << QByteArray("\x01\x00\x02", 3) << "不是 UTF-8 或 GBK 文本";
}

void TestWindowFiles::loadRefusalsSayWhy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);

    const QString fileName = path("refused.bin");
    QVERIFY(WriteFile(fileName, bytes));
    h->setChecked(IDC_HEX_SEND, false);
    h->setText(IDC_SEND_BOX, QStringLiteral("kept"));
    h->setLoadChooser([fileName](const QString&) { return fileName; });
    h->click(IDC_LOAD_FILE);
    QCOMPARE(h->boxes.boxes.size(), 1);
    QCOMPARE(h->boxes.boxes[0].title, QStringLiteral("文件载入"));
    QVERIFY2(h->boxes.boxes[0].text.contains(said), qPrintable(h->boxes.boxes[0].text));
    QVERIFY2(h->boxes.boxes[0].text.contains(QDir::toNativeSeparators(fileName)), qPrintable(h->boxes.boxes[0].text));
    QCOMPARE(h->text(IDC_SEND_BOX), QStringLiteral("kept"));
}

void TestWindowFiles::loadWaitsForCyclicSendingToStop()
{
    const QString fileName = path("next.txt");
    QVERIFY(WriteFile(fileName, "41 42"));
    QVERIFY(h->openPort());
    h->setText(IDC_SEND_BOX, QStringLiteral("01"));
    h->setText(IDC_INTERVAL, QStringLiteral("1000"));
    h->click(IDC_CYCLIC_SEND);
    h->click(IDC_SEND);
    QVERIFY(h->sendsCyclically());
    h->setLoadChooser([fileName](const QString&) { return fileName; });
    h->click(IDC_LOAD_FILE);
    QCOMPARE(h->boxes.boxes.size(), 1);
    QCOMPARE(h->text(IDC_SEND_BOX), QStringLiteral("01"));

    h->click(IDC_SEND);  // "停止发送"
    h->click(IDC_LOAD_FILE);
    QCOMPARE(h->boxes.boxes.size(), 1);
    QCOMPARE(h->text(IDC_SEND_BOX), QStringLiteral("34 31 20 34 32 "));
}

void TestWindowFiles::copyOverTheLimitPointsToSave()
{
    // Ctrl+A, Ctrl+C on a box fuller than a copy may be: nothing copied, and one box that says
    // so and names "保存数据".
    terminal::ReceiveView* view = h->receiveView();
    view->setCopyLimit(8);
    view->appendText(QStringLiteral("0123456789"));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    view->setFocus();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    QCOMPARE(h->boxes.boxes.size(), 1);
    const RecordedBox& box = h->boxes.boxes[0];
    QCOMPARE(box.title, QStringLiteral("复制"));
    QVERIFY2(box.text.contains(QStringLiteral("“保存数据”")) && box.text.contains(QStringLiteral("10 个字符")),
             qPrintable(box.text));
}

CORVANE_TEST_MAIN(TestWindowFiles)
#include "tst_windowfiles.moc"
