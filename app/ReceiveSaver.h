#pragma once
// Saving the receive box to a file, in the background, as the box shows it.
//
// The text is read in slices through a reader that is safe to call from another thread (a
// snapshot of the box), encoded as UTF-8 with its line breaks as they are ("\r\n" stays "\r\n")
// and no byte-order mark, and written by a worker thread, so that hundreds of megabytes never
// hold up the window, which goes on receiving. A progress dialog on the window shows how far it
// got; its "取消" stops the save.
//
// The file is written through QSaveFile: the text goes to a temporary file beside it, which
// takes the chosen name only when everything was written. A cancelled or failed save therefore
// leaves the chosen name as it was (an earlier file of that name stays whole) and no temporary
// file behind. A failure comes with a message that names the file and the reason; a part of the
// text that cannot be read back (the box's store on a failing disk) fails the save too, rather
// than saving something that was never received.

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class QDateTime;
class QThread;
class QWidget;

namespace terminal {
class ReceiveSnapshot;
}

// "接收数据_20261217_101500.txt" for that local time.
QString DefaultSaveFileName(const QDateTime& localTime);

// Reads the receive box's text from `snapshot`, reporting a block of its store that cannot be
// read back.
std::function<QString(std::int64_t, std::int64_t, QString*)> SnapshotReader(
    std::shared_ptr<const terminal::ReceiveSnapshot> snapshot);

class ReceiveSaver : public QObject {
    Q_OBJECT
public:
    // Characters [from, from + count) of the text; called on the worker thread. When a part
    // cannot be read, the reader says why in `failure` and the save fails with it.
    using Reader = std::function<QString(std::int64_t from, std::int64_t count, QString* failure)>;
    enum class Outcome { Saved, Cancelled, Failed };
    Q_ENUM(Outcome)

    // Characters read and written per step: the grain of progress and of cancelling.
    static constexpr std::int64_t kSliceChars = 1 << 20;

    explicit ReceiveSaver(QObject* parent = nullptr);
    // Cancels a running save and waits for its worker.
    ~ReceiveSaver() override;

    // Starts saving `size` characters read through `read` to `fileName`. With a
    // `dialogParent`, a progress dialog on it follows the save. False, and nothing started,
    // while another save runs.
    bool start(const QString& fileName, std::int64_t size, Reader read, QWidget* dialogParent = nullptr);
    void cancel();
    bool isRunning() const { return m_worker != nullptr; }
    QProgressDialog* progressDialog() const { return m_dialog; }

signals:
    void progress(std::int64_t written, std::int64_t total);
    // `message` is empty unless the save failed.
    void finished(ReceiveSaver::Outcome outcome, const QString& message);

private:
    struct Result {
        Outcome outcome = Outcome::Saved;
        QString message;
    };
    static Result Write(const QString& fileName, std::int64_t size, const Reader& read,
                        std::atomic<std::int64_t>& written, const std::atomic<bool>& cancelled);
    void showProgress();
    void onWorkerDone();

    QThread* m_worker = nullptr;
    QPointer<QProgressDialog> m_dialog;
    QTimer m_progressTimer;
    std::int64_t m_total = 0;
    std::atomic<std::int64_t> m_written{0};
    std::atomic<bool> m_cancelled{false};
    Result m_result;  // written by the worker before it ends, read after
};
