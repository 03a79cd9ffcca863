// Saving the receive box to a file, loading a file into the send box, and the port list.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include "FileContents.h"
#include "PtyPair.h"
#include "StoreFile.h"
#include "app/PortList.h"
#include "app/ReceiveSaver.h"
#include "terminal/ReceiveSnapshot.h"
#include "terminal/ReceiveText.h"
#include "app/SendFileLoader.h"
#include "TestProgram.h"

Q_DECLARE_METATYPE(ReceiveSaver::Outcome)

namespace {

// A receive box's snapshot held in memory, read from the worker thread as the real one is.
ReceiveSaver::Reader MemorySource(const QString& text)
{
    return [text](std::int64_t from, std::int64_t count, QString*) { return text.mid(from, count); };
}

// The files in `dir`, so that a test sees what a save left behind.
QStringList Entries(const QString& dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

struct Saved {
    ReceiveSaver::Outcome outcome;
    QString message;
};

// Runs a save through to its end, with a progress dialog on a window.
Saved SaveAndWait(const QString& fileName, const QString& text)
{
    QWidget window;
    ReceiveSaver saver;
    QSignalSpy finished(&saver, &ReceiveSaver::finished);
    if (!saver.start(fileName, text.size(), MemorySource(text), &window) || !finished.wait(30000)) {
        return {ReceiveSaver::Outcome::Failed, "did not finish"};
    }
    return {finished[0][0].value<ReceiveSaver::Outcome>(), finished[0][1].toString()};
}

// Keeps the file size limit of this process low for its lifetime: writes past it fail with
// EFBIG, as a full disk fails them with ENOSPC, and whoever runs the test.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    bool m_ok = false;
};

}  // namespace

class TestFiles : public QObject {
    Q_OBJECT

private slots:
    void init();

    void defaultFileName();
    void savesTheTextAsShown_data();
    void savesTheTextAsShown();
    void cancelLeavesNoFile();
    void failureKeepsTheChosenNameAndSaysWhy_data();
    void failureKeepsTheChosenNameAndSaysWhy();
    void unreadableStoreFailsTheSave_data();
    void unreadableStoreFailsTheSave();

    void loadsForTheSendBox_data();
    void loadsForTheSendBox();
    void refusesFilesOverTheLimit();
    void refusesAllButRegularFiles_data();
    void refusesAllButRegularFiles();
    void saysWhyAFileCannotBeRead();

    void portList_data();
    void portList();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString path(const QString& name) const { return m_dir->filePath(name); }
};

void TestFiles::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestFiles::defaultFileName()
{
    const QDateTime time(QDate(2026, 12, 17), QTime(10, 15, 0));
    QCOMPARE(DefaultSaveFileName(time), QString("接收数据_20261217_101500.txt"));
}

void TestFiles::savesTheTextAsShown_data()
{
    QTest::addColumn<QString>("text");

    const QString hexRows = QString("AA 55 03 F3 F4 01 EA \r\n").repeated(100);
    QTest::newRow("empty box") << QString();
    QTest::newRow("hex with CR LF") << hexRows;
    QTest::newRow("Chinese text, lone LF and CR") << QString("测量值 12.5\n状态 正常\r结束\r\n");
    // A character outside the BMP whose two halves fall on either side of a slice boundary.
    QString cut = QString(ReceiveSaver::kSliceChars - 1, QChar('x')) + QString::fromUcs4(U"\U0001F600") + "y";
    QTest::newRow("character across slices") << cut;
    QTest::newRow("several slices") << QString("0123456789ABCDE\n").repeated(3 * ReceiveSaver::kSliceChars / 16 + 5);
}

void TestFiles::savesTheTextAsShown()
{
    QFETCH(QString, text);
    const QString fileName = path(DefaultSaveFileName(QDateTime::currentDateTime()));

    const Saved saved = SaveAndWait(fileName, text);
    QCOMPARE(saved.outcome, ReceiveSaver::Outcome::Saved);
    QVERIFY(saved.message.isEmpty());
    QCOMPARE(ReadAll(fileName), text.toUtf8());
    QCOMPARE(Entries(m_dir->path()), QStringList{QFileInfo(fileName).fileName()});
}

void TestFiles::cancelLeavesNoFile()
{
    // A file of the chosen name is already there: cancelling must leave it as it was.
    const QString fileName = path("接收数据.txt");
    QVERIFY(WriteFile(fileName, "earlier"));
    const QString text = QString("AB ").repeated(4 * ReceiveSaver::kSliceChars / 3);

    // The source holds the worker at its second slice until the test has cancelled.
    QSemaphore secondSlice;
    QSemaphore goOn;
    ReceiveSaver::Reader read = [&, source = MemorySource(text)](std::int64_t from, std::int64_t count,
                                                                 QString* failure) {
        if (from == ReceiveSaver::kSliceChars) {
            secondSlice.release();
            goOn.tryAcquire(1, 10000);
        }
        return source(from, count, failure);
    };
    QWidget window;
    ReceiveSaver saver;
    QSignalSpy finished(&saver, &ReceiveSaver::finished);
    QVERIFY(saver.start(fileName, text.size(), read, &window));
    QVERIFY(!saver.start(fileName, text.size(), read, &window));  // one save at a time
    QVERIFY(secondSlice.tryAcquire(1, 10000));
    QVERIFY(saver.progressDialog());
    auto* cancelButton = saver.progressDialog()->findChild<QPushButton*>();
    QVERIFY(cancelButton);
    QCOMPARE(cancelButton->text(), QString("取消"));
    cancelButton->click();
    goOn.release();

    QVERIFY(finished.wait(10000));
    QCOMPARE(finished[0][0].value<ReceiveSaver::Outcome>(), ReceiveSaver::Outcome::Cancelled);
    QCOMPARE(ReadAll(fileName), QByteArray("earlier"));
    QCOMPARE(Entries(m_dir->path()), QStringList{"接收数据.txt"});
    QVERIFY(!saver.isRunning());
    QVERIFY(!saver.progressDialog());
}

void TestFiles::failureKeepsTheChosenNameAndSaysWhy_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<qint64>("sizeLimit");  // 0: none

    QTest::newRow("folder does not exist") << "missing/deeper" << "无法创建文件" << qint64(0);
    // Permissions do not stop root; sysfs refuses new files to everyone, root included.
    QTest::newRow("read-only folder") << (geteuid() == 0 ? "/sys" : "read-only") << "无法创建文件" << qint64(0);
    // A write that fails halfway: past the process's file size limit.
    QTest::newRow("write fails halfway") << "." << "写入失败" << qint64(256 * 1024);
}

void TestFiles::failureKeepsTheChosenNameAndSaysWhy()
{
    QFETCH(QString, folder);
    QFETCH(QString, reason);
    QFETCH(qint64, sizeLimit);

    const QString dir = QDir::isAbsolutePath(folder) ? folder : QDir::cleanPath(path(folder));
    if (folder == "read-only") {
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
    }
    if (folder == "/sys" && !QFileInfo(dir).isDir()) {
        QSKIP("running as root without sysfs: no folder here refuses root a new file");
    }
    const QString fileName = QDir(dir).filePath("接收数据_20261217_101500.txt");
    const QString text = QString("AA 55 03 F3 F4 01 EA \r\n").repeated(60000);  // 1.4 MB

    Saved saved{ReceiveSaver::Outcome::Saved, {}};
    {
        std::unique_ptr<FileSizeLimit> limit;
        if (sizeLimit > 0) {
            limit = std::make_unique<FileSizeLimit>(rlim_t(sizeLimit));
            QVERIFY(limit->ok());
        }
        saved = SaveAndWait(fileName, text);
    }
    QCOMPARE(saved.outcome, ReceiveSaver::Outcome::Failed);
    QVERIFY2(saved.message.contains(QDir::toNativeSeparators(fileName)), qPrintable(saved.message));
    QVERIFY2(saved.message.contains(reason), qPrintable(saved.message));
    QVERIFY(!QFile::exists(fileName));
    if (QFileInfo(dir).isDir() && dir.startsWith(m_dir->path())) {
        QCOMPARE(Entries(dir), QStringList{});  // no temporary file left behind either
    }
    if (folder == "read-only") {
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

void TestFiles::unreadableStoreFailsTheSave_data()
{
    QTest::addColumn<bool>("pieces");
    QTest::newRow("blocks of the text") << false;
    // Bytes shown as hex and as text by turns make a piece each: pages of them go to their own
    // file, while the few bytes they hold stay in the text's first block, in memory.
    QTest::newRow("pages of the piece list") << true;
}

void TestFiles::unreadableStoreFailsTheSave()
{
    // The box's store lost what was on its file (a failing disk): the save must not write
    // zeros or unreadable marks in its place and call it saved.
    QFETCH(bool, pieces);
    QTemporaryDir storeDir;
    terminal::ReceiveText text(storeDir.path(), 4096);
    if (pieces) {
        for (int i = 0; i < 1500; ++i) {
            text.appendHex("\x7E", 1);
            text.appendText(u"x");
        }
        QVERIFY(text.pieces().onFile() > 0);
    } else {
        const QByteArray bytes(64 * 4096, '\x7E');
        text.appendHex(bytes.constData(), bytes.size());
    }
    text.flushStore();
    const auto snapshot = text.snapshot();
    QCOMPARE(CutStoreFilesShort(storeDir.path()), 1);

    const QString fileName = path("接收数据.txt");
    QVERIFY(WriteFile(fileName, "earlier"));
    QWidget window;
    ReceiveSaver saver;
    QSignalSpy finished(&saver, &ReceiveSaver::finished);
    QVERIFY(saver.start(fileName, snapshot->size(), SnapshotReader(snapshot), &window));
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished[0][0].value<ReceiveSaver::Outcome>(), ReceiveSaver::Outcome::Failed);
    const QString message = finished[0][1].toString();
    QVERIFY2(message.contains(QDir::toNativeSeparators(fileName)), qPrintable(message));
    QVERIFY2(message.contains("无法读回接收的数据") && message.contains(QString::fromLocal8Bit(strerror(EIO))),
             qPrintable(message));
    QCOMPARE(ReadAll(fileName), QByteArray("earlier"));
    QCOMPARE(Entries(m_dir->path()), QStringList{"接收数据.txt"});
}

void TestFiles::loadsForTheSendBox_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("hexSend");
    QTest::addColumn<QString>("text");  // empty with `refused` set: refused
    QTest::addColumn<bool>("refused");

    const QByteArray utf8 = "测试 AB\r\n";
    const QByteArray gbk = "\xB2\xE2\xCA\xD4 AB\r\n";  // the same text in GBK
    const QByteArray binary("\x00\x01\x7F\x80\xFF", 5);
    const QByteArray neither("\xFF\xFE\x80\x81", 4);  // no NUL, yet neither UTF-8 nor GBK

    QTest::newRow("UTF-8 as text") << utf8 << false << QString("测试 AB\r\n") << false;
    QTest::newRow("UTF-8 with a byte-order mark") << "\xEF\xBB\xBF" + utf8 << false << QString("测试 AB\r\n") << false;
    QTest::newRow("GBK as text") << gbk << false << QString("测试 AB\r\n") << false;
    QTest::newRow("lone LF kept") << QByteArray("a\nb") << false << QString("a\nb") << false;
    QTest::newRow("binary as text") << binary << false << QString() << true;
    QTest::newRow("neither UTF-8 nor GBK") << neither << false << QString() << true;
    QTest::newRow("UTF-8 as hex") << utf8 << true << QString("E6 B5 8B E8 AF 95 20 41 42 0D 0A ") << false;
    QTest::newRow("GBK as hex") << gbk << true << QString("B2 E2 CA D4 20 41 42 0D 0A ") << false;
    QTest::newRow("binary as hex") << binary << true << QString("00 01 7F 80 FF ") << false;
    QTest::newRow("empty file") << QByteArray() << false << QString() << false;
    // A UTF-8 sequence cut off at the end is no UTF-8: these bytes are whole GBK.
    QTest::newRow("UTF-8 cut off, whole GBK") << QByteArray("\x41\x42\xE4\xB8") << false << QString("AB涓") << false;
    QTest::newRow("lone lead byte") << QByteArray("\xEC") << false << QString() << true;
}

void TestFiles::loadsForTheSendBox()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, hexSend);
    QFETCH(QString, text);
    QFETCH(bool, refused);

    const QString fileName = path("send.bin");
    QVERIFY(WriteFile(fileName, bytes));
    const LoadedText loaded = LoadForSendBox(fileName, hexSend);
    QCOMPARE(loaded.ok, !refused);
    QCOMPARE(loaded.text, text);
    if (refused) {
        QCOMPARE(loaded.error, QString("文件“%1”不是 UTF-8 或 GBK 文本，请勾选“按十六进制发送”后再载入。").arg(fileName));
    }
}

void TestFiles::refusesFilesOverTheLimit()
{
    const QString fileName = path("big.bin");
    QVERIFY(WriteFile(fileName, QByteArray(kMaxLoadBytes, 'A')));
    const LoadedText atLimit = LoadForSendBox(fileName, true);
    QVERIFY(atLimit.ok);
    QCOMPARE(atLimit.text.size(), 3 * kMaxLoadBytes);

    QVERIFY(WriteFile(fileName, QByteArray(kMaxLoadBytes + 1, 'A')));
    for (const bool hexSend : {true, false}) {
        const LoadedText over = LoadForSendBox(fileName, hexSend);
        QVERIFY(!over.ok);
        QVERIFY(over.text.isEmpty());
        QCOMPARE(over.error, QString("文件“%1”超过 1 MiB，不能载入发送区。").arg(fileName));
    }
}

void TestFiles::refusesAllButRegularFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("terminal") << "tty";
    QTest::newRow("device") << "/dev/null";
    QTest::newRow("folder") << "folder";
}

void TestFiles::refusesAllButRegularFiles()
{
    QFETCH(QString, kind);
    PtyPair pty;
    QString fileName = kind;
    if (kind == "fifo") {
        fileName = path("fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fileName).constData(), 0600), 0);
    } else if (kind == "tty") {
        QVERIFY(pty.isValid());
        fileName = pty.slavePath();
    } else if (kind == "folder") {
        fileName = m_dir->path();
    }
    // Reading a FIFO or a terminal waits for a writer: the load runs aside, so that a fault
    // shows as a failure rather than a hung test, and is let go by writing to what it waits on.
    auto load = std::async(std::launch::async, [fileName] { return LoadForSendBox(fileName, true); });
    const bool returned = load.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) {
        if (kind == "tty") {
            pty.write("\n");
        } else {
            QFile writer(fileName);
            if (writer.open(QIODevice::WriteOnly)) {
                writer.close();
            }
        }
    }
    const LoadedText loaded = load.get();
    QVERIFY2(returned, "the load waited on what it opened");
    QVERIFY(!loaded.ok);
    QCOMPARE(loaded.error, QString("“%1”不是普通文件，不能载入发送区。").arg(fileName));
}

void TestFiles::saysWhyAFileCannotBeRead()
{
    const QString fileName = path("gone.txt");
    const LoadedText loaded = LoadForSendBox(fileName, false);
    QVERIFY(!loaded.ok);
    QVERIFY2(loaded.error.startsWith(QString("无法读取文件“%1”：").arg(fileName)), qPrintable(loaded.error));
    QVERIFY(loaded.error.size() > QString("无法读取文件“%1”：").arg(fileName).size());
}

void TestFiles::portList_data()
{
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("portOpen");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("kept");

    const QStringList before{"ttyS0", "ttyUSB0"};
    QTest::newRow("sorted as text, each once") << QStringList{"ttyS2", "ttyS10", "ttyUSB0", "ttyS2"} << QStringList{}
                                               << QString() << false << QStringList{"ttyS10", "ttyS2", "ttyUSB0"}
                                               << "ttyS10";
    QTest::newRow("new adapter, choice stays") << QStringList{"ttyUSB1", "ttyS0", "ttyUSB0"} << before << "ttyUSB0"
                                               << false << QStringList{"ttyS0", "ttyUSB0", "ttyUSB1"} << "ttyUSB0";
    QTest::newRow("chosen adapter gone") << QStringList{"ttyS0"} << before << "ttyUSB0" << false
                                         << QStringList{"ttyS0"} << "ttyS0";
    QTest::newRow("typed path stays") << QStringList{"ttyS0"} << before << "/dev/pts/3" << false
                                      << QStringList{"ttyS0"} << "/dev/pts/3";
    QTest::newRow("open port untouched though gone") << QStringList{"ttyS0"} << before << "ttyUSB0" << true
                                                     << QStringList{"ttyS0"} << "ttyUSB0";
    QTest::newRow("no ports at all") << QStringList{} << before << "ttyUSB0" << false << QStringList{} << QString();
}

void TestFiles::portList()
{
    QFETCH(QStringList, system);
    QFETCH(QStringList, shown);
    QFETCH(QString, current);
    QFETCH(bool, portOpen);
    QFETCH(QStringList, names);
    QFETCH(QString, kept);

    const PortChoice choice = MergePortList(system, shown, current, portOpen);
    QCOMPARE(choice.names, names);
    QCOMPARE(choice.current, kept);
}

CORVANE_TEST_MAIN(TestFiles)
#include "tst_files.moc"
