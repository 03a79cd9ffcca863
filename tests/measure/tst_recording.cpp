// Samples written as CSV: the export of what the window keeps and the recording of every sample,
// read back; failures (no such folder, a file that cannot grow, a FIFO) said in words, with the
// samples kept.

#include <QDateTime>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileContents.h"
#include "measure/Csv.h"
#include "measure/Recorder.h"
#include "measure/SeriesStore.h"
#include "TestProgram.h"

using measure::SeriesStore;

namespace {

constexpr qint64 kMs = 1'000'000;

// The file's text without its byte-order mark, split into rows (CR LF).
QStringList Rows(const QByteArray& bytes, bool* hadBom = nullptr)
{
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    if (hadBom) {
        *hadBom = bom;
    }
    QString text = QString::fromUtf8(bom ? bytes.mid(3) : bytes);
    if (text.endsWith(QLatin1String("\r\n"))) {
        text.chop(2);
    }
    return text.split(QStringLiteral("\r\n"));
}

// Everything of a row but its wall-clock time, which must be ISO 8601 local time with ms.
QString AfterTime(const QString& row)
{
    static const QRegularExpression iso(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3},)"));
    return iso.match(row).hasMatch() ? row.mid(24) : QStringLiteral("(no time) ") + row;
}

}  // namespace

class TestRecording : public QObject {
    Q_OBJECT
private slots:
    void exportMergesSeriesByTime();
    void exportTimeIsLocalWallClock();
    void headerNamesAreText();
    void exportFailureLeavesSamples();
    void recordingAppendsEveryRow();
    void recordingThatCannotWriteStopsAndSays();
    void recordingRefusesAFifo();
};

void TestRecording::exportMergesSeriesByTime()
{
    QTemporaryDir dir;
    SeriesStore store;
    const qint64 t0 = measure::Now();
    const int a = store.indexOf(QStringLiteral("01:0x0000"));
    const int b = store.indexOf(QStringLiteral("文本提取"));
    store.add(a, t0, 1.501);
    store.add(b, t0 + 250 * kMs, -2);
    store.add(a, t0 + 1000 * kMs, qQNaN());
    store.add(b, t0 + 1000 * kMs, qInf());
    store.add(a, t0 + 1500 * kMs, 1e-7);

    const QString path = dir.filePath(QStringLiteral("samples.csv"));
    QString error;
    QVERIFY2(measure::ExportCsv(store, measure::WallClock(), path, &error), qPrintable(error));
    bool bom = false;
    const QStringList rows = Rows(ReadAll(path), &bom);
    QVERIFY(bom);
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[0], QStringLiteral("时间,相对时间(s),01:0x0000,文本提取"));
    QCOMPARE(AfterTime(rows[1]), QStringLiteral("0.000,1.501,"));
    QCOMPARE(AfterTime(rows[2]), QStringLiteral("0.250,,-2"));
    QCOMPARE(AfterTime(rows[3]), QStringLiteral("1.000,NaN,inf"));
    QCOMPARE(AfterTime(rows[4]), QStringLiteral("1.500,1e-07,"));
}

void TestRecording::exportTimeIsLocalWallClock()
{
    const measure::WallClock clock;
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    const QDateTime shown = clock.toLocal(measure::Now());
    QVERIFY(shown >= before && shown <= QDateTime::currentDateTime());
    QCOMPARE(clock.toLocal(measure::Now() + 2000 * kMs).toMSecsSinceEpoch() - shown.toMSecsSinceEpoch(), 2000);
    const QByteArray row = measure::csv::Row(clock, 0, 0, {});
    QCOMPARE(QDateTime::fromString(QString::fromLatin1(row.left(23)), Qt::ISODateWithMs).isValid(), true);

    // One reading of both clocks converts every stamp, the date included, rounded down.
    const QDateTime lastMs(QDate(2026, 12, 17), QTime(23, 59, 59, 999));
    const measure::WallClock read(kMs, lastMs.toMSecsSinceEpoch());
    QCOMPARE(read.toLocal(kMs + kMs / 2), lastMs);
    QCOMPARE(read.toLocal(kMs - kMs / 2), lastMs.addMSecs(-1));
    QCOMPARE(measure::csv::Row(read, kMs, 3 * kMs, {-2.5}), QByteArray("2026-12-18T00:00:00.001,0.002,-2.5\r\n"));
}

void TestRecording::headerNamesAreText()
{
    // Names are text, kept from being read as formulas and quoted as every CSV of the console is.
    QCOMPARE(measure::csv::Header({QStringLiteral("=A1"), QStringLiteral("a\rb")}),
             QStringLiteral("时间,相对时间(s),\"'=A1\",\"a\rb\"\r\n").toUtf8());
}

void TestRecording::exportFailureLeavesSamples()
{
    SeriesStore store;
    store.add(store.indexOf(QStringLiteral("v")), measure::Now(), 1);
    QString error;
    QVERIFY(!measure::ExportCsv(store, measure::WallClock(), QStringLiteral("/nonexistent-folder/x.csv"), &error));
    QVERIFY2(error.contains(QLatin1String("/nonexistent-folder/x.csv")), qPrintable(error));
    QCOMPARE(store.history(0).count(), 1);
}

void TestRecording::recordingAppendsEveryRow()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("run.csv"));
    const qint64 t0 = measure::Now();
    {
        measure::Recorder recorder;
        QString error;
        QVERIFY2(recorder.start(path, &error), qPrintable(error));
        recorder.append(t0, {"01:0x0000", "01:0x0001"}, {1.5, 2});
        recorder.append(t0 + 100 * kMs, {"文本提取"}, {7});
        recorder.append(t0 + 200 * kMs, {"01:0x0000", "01:0x0001"}, {1.25, 3});
        // Rows reach the file while recording, within the flush period.
        QTRY_VERIFY_WITH_TIMEOUT(Rows(ReadAll(path)).size() == 5, 3 * measure::Recorder::kFlushMs);
        QVERIFY(recorder.stop());
    }
    bool bom = false;
    QStringList rows = Rows(ReadAll(path), &bom);
    QVERIFY(bom);
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[0], QStringLiteral("时间,相对时间(s),01:0x0000,01:0x0001"));
    QCOMPARE(AfterTime(rows[1]), QStringLiteral("0.000,1.5,2"));
    // A new series: a header line with it, then its row.
    QCOMPARE(rows[2], QStringLiteral("时间,相对时间(s),01:0x0000,01:0x0001,文本提取"));
    QCOMPARE(AfterTime(rows[3]), QStringLiteral("0.100,,,7"));
    QCOMPARE(AfterTime(rows[4]), QStringLiteral("0.200,1.25,3,"));

    // A second recording into the same file appends: no second byte-order mark, its own header.
    measure::Recorder again;
    QVERIFY(again.start(path));
    again.append(t0 + 5000 * kMs, {"v"}, {4});
    QVERIFY(again.stop());
    rows = Rows(ReadAll(path));
    QCOMPARE(rows.size(), 7);
    QCOMPARE(rows[5], QStringLiteral("时间,相对时间(s),v"));
    QCOMPARE(AfterTime(rows[6]), QStringLiteral("0.000,4"));
    QVERIFY(!ReadAll(path).mid(3).contains("\xEF\xBB\xBF"));
}

void TestRecording::recordingThatCannotWriteStopsAndSays()
{
    QTemporaryDir dir;
    // A file that may not grow: the bytes go to the file's buffer, and their flush fails. The
    // system's texts in Chinese, where its translations are installed: the words stay the same.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit tiny = before;
    tiny.rlim_cur = 1;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    qputenv("LANGUAGE", "zh_CN");
    measure::Recorder recorder;
    QSignalSpy failed(&recorder, &measure::Recorder::failed);
    const bool started = recorder.start(dir.filePath(QStringLiteral("run.csv")));
    recorder.append(measure::Now(), {"v"}, {1});
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.isRecording(), 3 * measure::Recorder::kFlushMs);
    recorder.append(measure::Now(), {"v"}, {2});
    ::setrlimit(RLIMIT_FSIZE, &before);
    qunsetenv("LANGUAGE");
    QVERIFY(started);
    QCOMPARE(failed.size(), 1);
    const QString message = failed.first().first().toString();
    QVERIFY2(message.contains(QStringLiteral("写入失败")) && message.contains(QStringLiteral("记录已停止")),
             qPrintable(message));
}

void TestRecording::recordingRefusesAFifo()
{
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // A reader at the other end, so that even an open that would wait for one goes through.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK);
    QVERIFY(reader >= 0);
    measure::Recorder recorder;
    QString error;
    const bool started = recorder.start(QFile::decodeName(fifo), &error);
    ::close(reader);
    QVERIFY(!started);
    QVERIFY(!recorder.isRecording());
    QVERIFY2(error.contains(QStringLiteral("不是普通文件")), qPrintable(error));
}

CORVANE_TEST_MAIN(TestRecording)
#include "tst_recording.moc"
