// The words for a failed file operation come from what failed, not from the system's text: with
// the system speaking another language they are the same.

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include "files/FileWriting.h"
#include "files/RegularFile.h"
#include "TestProgram.h"

// Each row reaches a failure by its own route and checks only the opening words of the reason.
class TestFileWriting : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void failureWords_data();
    void failureWords();

private:
    QTemporaryDir m_dir;
};

void TestFileWriting::initTestCase()
{
    // The variable is set for this whole process before any row runs, so system messages would
    // come in Chinese wherever gettext has those translations.
    QVERIFY(m_dir.isValid());
    // The system's texts in Chinese, where its translations are installed.
    qputenv("LANGUAGE", "zh_CN");
}

void TestFileWriting::failureWords_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("words");
    QTest::newRow("save into a missing folder") << "save missing" << QStringLiteral("无法创建文件");
    QTest::newRow("write to a full disk") << "write full" << QStringLiteral("磁盘空间不足");
    QTest::newRow("open in a missing folder") << "open missing" << QStringLiteral("路径不存在");
    QTest::newRow("open in a read-only folder") << "open read-only" << QStringLiteral("没有权限");
}

void TestFileWriting::failureWords()
{
    QFETCH(QString, how);
    QFETCH(QString, words);
    QString reason;
    // With the folder missing, the open itself fails.
    if (how == "save missing") {
        QSaveFile file(m_dir.filePath(QStringLiteral("missing/x.csv")));
        QVERIFY(!file.open(QIODevice::WriteOnly));
        reason = files::FileFailureReason(file);
    } else if (how == "write full") {
        // /dev/full opens, but every write fails for lack of space; Unbuffered makes the write
        // reach it at once rather than at a later flush.
        QFile file(QStringLiteral("/dev/full"));
        if (!file.exists())
            QSKIP("no /dev/full here");
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        QVERIFY(file.write("x") < 0);
        reason = files::FileFailureReason(file);
    } else {
        QString folder = m_dir.filePath(QStringLiteral("missing"));
        if (how == "open read-only") {
            // root writes anywhere but in /sys.
            folder = m_dir.filePath(QStringLiteral("read-only"));
            QVERIFY(QDir().mkpath(folder));
            // The owner may read and enter but not write, so creating x.csv there is refused;
            // these bits do not stop root, hence the switch.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            if (geteuid() == 0)
                folder = QStringLiteral("/sys");
        }
        // On failure the result holds fd -1 and the error number, which OpenFailureReason turns
        // into words.
        const files::OpenedFile opened =
            files::OpenRegularFile(folder + QStringLiteral("/x.csv"), O_WRONLY | O_CREAT | O_APPEND);
        QCOMPARE(opened.fd, -1);
        reason = files::OpenFailureReason(opened.error);
    }
    // startsWith lets the reason carry more text after the expected words.
    QVERIFY2(reason.startsWith(words), qPrintable(reason));
}

CORVANE_TEST_GUILESS_MAIN(TestFileWriting)
#include "tst_filewriting.moc"
