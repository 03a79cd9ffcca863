/*
 * Writes the traffic log as CSV on a worker thread and reports how far it has got. CsvHeader and
 * CsvLine define the file's lines. start creates a QThread that runs Write over a snapshot,
 * sharing only the atomics m_done and m_cancelled with the GUI thread. A timer polls m_done into
 * the dialog and the progress signal. When the thread ends, onWorkerDone runs on the object's
 * thread and emits finished with the Result the worker left behind.
 */
#include "trafficlog/TrafficExport.h"

#include <QDateTime>
#include <QSaveFile>
#include <QThread>

#include "files/CsvField.h"
#include "files/FileWriting.h"
#include "trafficlog/TrafficStore.h"
#include "trafficlog/TrafficWords.h"

namespace trafficlog {

namespace {

// The dialog's scale is 0 to kProgressSteps whatever the row count: 2048 rows done of 8192 shows
// 250.
constexpr int kProgressSteps = 1000;
// The worker never touches widgets; the GUI thread reads the counter this often instead.
constexpr int kProgressPollMs = 100;
// The dialog appears only once an export has run longer than this.
constexpr int kDialogDelayMs = 500;
// Rows encoded before one write to the file: the grain of progress and of cancelling.
constexpr std::int64_t kRowsPerWrite = 4096;

QString FailureMessage(const QString& fileName, const QFileDevice& file)
{
    return QStringLiteral("导出通信记录失败，文件“%1”：%2")
        .arg(files::ShownPath(fileName), files::FileFailureReason(file));
}

}  // namespace

QString DefaultExportFileName(const QDateTime& localTime)
{
    return QStringLiteral("通信记录_%1.csv").arg(localTime.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

QString CsvHeader()
{
    return QStringLiteral("时间,相对时间(ms),方向,字节数,十六进制,文本,说明\r\n");
}

// An event row leaves the byte count empty. Only 文本 and 说明 go through CsvTextField.
QString CsvLine(const TrafficRow& row)
{
    const QStringList fields = {
        CsvTimeColumn(row.at),
        RelativeMsColumn(row),
        DirectionText(row.direction),
        row.direction == Direction::Event ? QString() : QString::number(row.bytes.size()),
        HexColumn(row.bytes),
        files::CsvTextField(TextColumn(row.bytes, true)),
        files::CsvTextField(row.description),
    };
    return fields.join(QLatin1Char(',')) + QLatin1String("\r\n");
}

TrafficExporter::TrafficExporter(QObject* parent) : QObject(parent)
{
    m_progressTimer.setInterval(kProgressPollMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &TrafficExporter::showProgress);
}

TrafficExporter::~TrafficExporter()
{
    // Write stores into this object's members, so the worker must end before they go. The worker
    // is deleted directly, because no event loop would run a deleteLater here.
    if (m_worker) {
        m_cancelled = true;
        m_worker->wait();
        delete m_worker;
    }
    delete m_dialog;
}

bool TrafficExporter::start(const QString& fileName, std::shared_ptr<const TrafficSnapshot> snapshot,
                            std::optional<TrafficFilter> onlyMatching, QWidget* dialogParent)
{
    if (m_worker)
        return false;
    // The total is taken before the snapshot is moved into the lambda. With zero rows,
    // showProgress leaves the dialog's value alone instead of dividing by zero.
    m_total = snapshot->rowCount();
    m_done = 0;
    m_cancelled = false;
    m_result = {};
    // The shared snapshot keeps the rows readable while the log records on; the lambda writes
    // m_result from the worker thread.
    m_worker = QThread::create([this, fileName, snapshot = std::move(snapshot), onlyMatching = std::move(onlyMatching)] {
        m_result = Write(fileName, *snapshot, onlyMatching, m_done, m_cancelled);
    });
    // The thread emits finished on itself, so the connection to this object is queued and
    // onWorkerDone runs on this object's thread.
    connect(m_worker, &QThread::finished, this, &TrafficExporter::onWorkerDone);

    if (dialogParent) {
        m_dialog = new QProgressDialog(QStringLiteral("正在导出到“%1”…").arg(files::ShownPath(fileName)), QStringLiteral("取消"), 0,
                                       kProgressSteps, dialogParent);
        m_dialog->setWindowTitle(QStringLiteral("导出"));
        // The windows stay usable (and the log keeps recording) while the dialog is up.
        m_dialog->setWindowModality(Qt::NonModal);
        // An export that is over at once needs no dialog.
        m_dialog->setMinimumDuration(kDialogDelayMs);
        // With both off, reaching the maximum neither hides nor resets the dialog; onWorkerDone
        // removes it.
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setValue(0);
        connect(m_dialog, &QProgressDialog::canceled, this, &TrafficExporter::cancel);
    }
    m_progressTimer.start();
    m_worker->start();
    return true;
}

void TrafficExporter::cancel()
{
    m_cancelled = true;
}

void TrafficExporter::showProgress()
{
    // Read once, so that the dialog and the signal report the same count.
    const std::int64_t done = m_done;
    if (m_dialog && m_total > 0)
        m_dialog->setValue(int(done * kProgressSteps / m_total));
    emit progress(done, m_total);
}

void TrafficExporter::onWorkerDone()
{
    m_progressTimer.stop();
    showProgress();
    m_worker->deleteLater();
    // Clearing the pointer before finished is emitted lets a slot on finished start the next
    // export.
    m_worker = nullptr;
    if (m_dialog) {
        m_dialog->deleteLater();
        m_dialog = nullptr;
    }
    emit finished(m_result.outcome, m_result.message);
}

TrafficExporter::Result TrafficExporter::Write(const QString& fileName, const TrafficSnapshot& snapshot,
                                               const std::optional<TrafficFilter>& onlyMatching,
                                               std::atomic<std::int64_t>& done, const std::atomic<bool>& cancelled)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return {Outcome::Failed, FailureMessage(fileName, file)};
    // The byte-order mark and header go first, so even an export with no rows, or none matching,
    // gives a valid file.
    if (!files::WriteAll(file, QByteArray("\xEF\xBB\xBF") + CsvHeader().toUtf8()))
        return {Outcome::Failed, FailureMessage(fileName, file)};
    const std::int64_t rows = snapshot.rowCount();
    // Rows go out in blocks of kRowsPerWrite, and cancelling is only noticed between blocks. For
    // 10000 rows the blocks are 0–4096, 4096–8192 and 8192–10000, and progress jumps by a block at
    // a time.
    for (std::int64_t from = 0; from < rows;) {
        if (cancelled) {
            file.cancelWriting();
            return {Outcome::Cancelled, {}};
        }
        const std::int64_t to = std::min(rows, from + kRowsPerWrite);
        QString lines;
        for (std::int64_t i = from; i < to; ++i) {
            int error = 0;
            const TrafficRow row = snapshot.row(i, &error);
            // A non-zero error from reading back a row discards the partly written file;
            // qt_error_string turns the code into the reason shown.
            if (error != 0) {
                file.cancelWriting();
                return {Outcome::Failed, QStringLiteral("导出通信记录失败，文件“%1”：无法读回通信记录（%2）")
                                             .arg(files::ShownPath(fileName), qt_error_string(error))};
            }
            // Rows the filter skips still count toward `done`, since progress counts rows read,
            // not rows written.
            if (!onlyMatching || onlyMatching->matches(row))
                lines += CsvLine(row);
        }
        if (!files::WriteAll(file, lines.toUtf8()))
            return {Outcome::Failed, FailureMessage(fileName, file)};
        from = to;
        done = from;
    }
    // A cancel that arrives after the last block still discards the file.
    if (cancelled) {
        file.cancelWriting();
        return {Outcome::Cancelled, {}};
    }
    // Only commit puts the file under the chosen name; if it fails, the export is reported as
    // failed.
    if (!file.commit())
        return {Outcome::Failed, FailureMessage(fileName, file)};
    return {Outcome::Exported, {}};
}

}  // namespace trafficlog

#include "moc_TrafficExport.cpp"
