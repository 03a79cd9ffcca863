/*
 * Runs the save of the receive text on a worker thread. start() records the size, resets the
 * shared atomics and spawns a QThread whose body is Write(); a timer on the window's thread polls
 * m_written every 100 ms to move the dialog and emit progress(). Cancelling only sets an atomic
 * flag, which Write checks before each slice and once more before committing. When the thread
 * finishes, onWorkerDone stops the timer, reports the last count, releases the thread and dialog
 * and emits finished with the result the worker stored.
 */
#include "app/ReceiveSaver.h"

#include <QDateTime>
#include <QProgressDialog>
#include <QSaveFile>
#include <QThread>

#include <cstring>

#include "files/FileWriting.h"
#include "terminal/ReceiveSnapshot.h"

namespace {

// The dialog's range runs from 0 to 1000, so progress moves in tenths of a percent.
constexpr int kProgressSteps = 1000;
constexpr int kProgressPollMs = 100;
constexpr int kDialogDelayMs = 500;

QString FailureMessage(const QString& fileName, const QFileDevice& file)
{
    return QStringLiteral("保存数据失败，文件“%1”：%2")
        .arg(files::ShownPath(fileName), files::FileFailureReason(file));
}

}  // namespace

std::function<QString(std::int64_t, std::int64_t, QString*)> SnapshotReader(
    std::shared_ptr<const terminal::ReceiveSnapshot> snapshot)
{
    // The shared pointer is captured, so the snapshot lives as long as the reader, on whichever
    // thread calls it; `failure` must point to a string and is set only when mid reports a nonzero
    // errno value.
    return [snapshot = std::move(snapshot)](std::int64_t from, std::int64_t count, QString* failure) {
        int error = 0;
        QString chars = snapshot->mid(from, count, &error);
        if (error != 0)
            *failure = QString::fromLocal8Bit(std::strerror(error));
        return chars;
    };
}

QString DefaultSaveFileName(const QDateTime& localTime)
{
    return QStringLiteral("接收数据_%1.txt").arg(localTime.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

ReceiveSaver::ReceiveSaver(QObject* parent) : QObject(parent)
{
    m_progressTimer.setInterval(kProgressPollMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &ReceiveSaver::showProgress);
}

ReceiveSaver::~ReceiveSaver()
{
    // The worker's body uses this object's members, so it is told to stop and waited for before
    // anything is freed.
    if (m_worker) {
        m_cancelled = true;
        m_worker->wait();
        delete m_worker;
    }
    delete m_dialog;
}

bool ReceiveSaver::start(const QString& fileName, std::int64_t size, Reader read, QWidget* dialogParent)
{
    // One save at a time: the thread pointer is cleared only in onWorkerDone.
    if (m_worker) {
        return false;
    }
    m_total = size;
    m_written = 0;
    m_cancelled = false;
    m_result = {};
    // The reader is moved into the thread's body; the progress count and the cancel flag reach it
    // through references to members.
    m_worker = QThread::create([this, fileName, size, read = std::move(read)] {
        m_result = Write(fileName, size, read, m_written, m_cancelled);
    });
    connect(m_worker, &QThread::finished, this, &ReceiveSaver::onWorkerDone);

    if (dialogParent) {
        m_dialog = new QProgressDialog(QStringLiteral("正在保存到“%1”…").arg(files::ShownPath(fileName)),
                                       QStringLiteral("取消"), 0, kProgressSteps, dialogParent);
        m_dialog->setWindowTitle(QStringLiteral("保存数据"));
        // The window stays usable (and keeps receiving) while the dialog is up.
        m_dialog->setWindowModality(Qt::NonModal);
        // A save that is over at once needs no dialog.
        m_dialog->setMinimumDuration(kDialogDelayMs);
        // With auto-close and auto-reset off, reaching the maximum neither hides nor resets the
        // dialog; onWorkerDone removes it instead.
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setValue(0);
        connect(m_dialog, &QProgressDialog::canceled, this, &ReceiveSaver::cancel);
    }
    m_progressTimer.start();
    m_worker->start();
    return true;
}

void ReceiveSaver::cancel()
{
    m_cancelled = true;
}

void ReceiveSaver::showProgress()
{
    // Read once, so the dialog and the signal report the same count.
    const std::int64_t written = m_written;
    if (m_dialog && m_total > 0) {
        // Example: 3 Mi characters written of 12 Mi gives 3 * 1000 / 12 = 250; a zero total skips
        // the dialog, which would divide by zero, but the signal still goes out.
        m_dialog->setValue(static_cast<int>(written * kProgressSteps / m_total));
    }
    emit progress(written, m_total);
}

void ReceiveSaver::onWorkerDone()
{
    m_progressTimer.stop();
    // One last poll, so the dialog and listeners see the count the worker reached.
    showProgress();
    // deleteLater, since this runs from the thread's own finished signal.
    m_worker->deleteLater();
    m_worker = nullptr;
    if (m_dialog) {
        m_dialog->deleteLater();
        m_dialog = nullptr;
    }
    emit finished(m_result.outcome, m_result.message);
}

ReceiveSaver::Result ReceiveSaver::Write(const QString& fileName, std::int64_t size, const Reader& read,
                                         std::atomic<std::int64_t>& written, const std::atomic<bool>& cancelled)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        return {Outcome::Failed, FailureMessage(fileName, file)};
    }
    std::int64_t from = 0;
    while (from < size) {
        if (cancelled) {
            file.cancelWriting();
            return {Outcome::Cancelled, {}};
        }
        QString readFailure;
        // The last slice asks only for what is left: 2.5 Mi characters are read as 1 Mi, 1 Mi and
        // 0.5 Mi.
        QString slice = read(from, std::min(kSliceChars, size - from), &readFailure);
        if (!readFailure.isEmpty()) {
            file.cancelWriting();
            return {Outcome::Failed, QStringLiteral("保存数据失败，文件“%1”：无法读回接收的数据（%2）")
                                         .arg(files::ShownPath(fileName), readFailure)};
        }
        // An empty slice ends the loop, and the text read so far is committed.
        if (slice.isEmpty()) {
            break;  // the source holds less than it said: what it has is the text
        }
        // A character outside the BMP cut between two slices is encoded whole with the next.
        if (from + slice.size() < size && slice.back().isHighSurrogate() && slice.size() > 1) {
            slice.chop(1);
        }
        // Without a commit, the QSaveFile discards its temporary file when it goes out of scope.
        if (!files::WriteAll(file, slice.toUtf8())) {
            return {Outcome::Failed, FailureMessage(fileName, file)};
        }
        from += slice.size();
        // Updated after each write, so showProgress only ever sees whole slices written.
        written = from;
    }
    // A cancel that arrives during the last slice still discards the file instead of committing
    // it.
    if (cancelled) {
        file.cancelWriting();
        return {Outcome::Cancelled, {}};
    }
    // commit moves the temporary file onto the chosen name; until then any earlier file of that
    // name stays whole.
    if (!file.commit()) {
        return {Outcome::Failed, FailureMessage(fileName, file)};
    }
    return {Outcome::Saved, {}};
}

#include "moc_ReceiveSaver.cpp"
