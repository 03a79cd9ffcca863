#pragma once
// Exporting the traffic log as CSV, in the background.
//
// The file: UTF-8 with a byte-order mark (so that spreadsheets read the Chinese right), a header
// row, then one line per row: 时间, 相对时间(ms), 方向, 字节数, 十六进制, 文本, 说明. The time
// has the date as well ("2026-12-17 23:59:59.999"), so that a capture over midnight sorts by
// it; the table shows the time of day only. Fields are quoted as every CSV of the console is
// (files/CsvField.h): 文本 and 说明 hold what came from outside and are kept from being read as
// formulas; lines end in CR LF. The text column keeps CR, LF and TAB as they came (the quoting
// carries them); other control characters are shown by their pictures, as in the table.
//
// Writing: a worker thread reads the rows from a snapshot of the log (the log goes on
// recording; what comes later is not part of the file) and writes them through QSaveFile, so
// the chosen name only ever holds a whole file: a cancelled or failed export leaves it as it
// was, with no temporary file behind. A progress dialog on the window shows how far it got; its
// "取消" stops the export. A failure comes with a message that names the file and the reason; a
// row that cannot be read back from the log's store (its file on a failing disk) fails the
// export too, rather than writing rows that never were.

#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "trafficlog/TrafficFilter.h"

class QDateTime;
class QThread;
class QWidget;

namespace trafficlog {

class TrafficSnapshot;

// "通信记录_20261217_101500.csv" for that local time.
QString DefaultExportFileName(const QDateTime& localTime);
// The header line and one row's line, each ending in CR LF.
QString CsvHeader();
QString CsvLine(const TrafficRow& row);

class TrafficExporter : public QObject {
    Q_OBJECT
public:
    enum class Outcome { Exported, Cancelled, Failed };
    Q_ENUM(Outcome)

    explicit TrafficExporter(QObject* parent = nullptr);
    // Cancels a running export and waits for its worker.
    ~TrafficExporter() override;

    // Starts writing the rows of `snapshot` (only those `onlyMatching` matches, when given) to
    // `fileName`. With a `dialogParent`, a progress dialog on it follows the export. False, and
    // nothing started, while another export runs.
    bool start(const QString& fileName, std::shared_ptr<const TrafficSnapshot> snapshot,
               std::optional<TrafficFilter> onlyMatching, QWidget* dialogParent = nullptr);
    void cancel();
    bool isRunning() const { return m_worker != nullptr; }
    QProgressDialog* progressDialog() const { return m_dialog; }

signals:
    void progress(std::int64_t rowsDone, std::int64_t rows);
    // `message` is empty unless the export failed.
    void finished(trafficlog::TrafficExporter::Outcome outcome, const QString& message);

private:
    struct Result {
        Outcome outcome = Outcome::Exported;
        QString message;
    };
    static Result Write(const QString& fileName, const TrafficSnapshot& snapshot,
                        const std::optional<TrafficFilter>& onlyMatching, std::atomic<std::int64_t>& done,
                        const std::atomic<bool>& cancelled);
    void showProgress();
    void onWorkerDone();

    QThread* m_worker = nullptr;
    QPointer<QProgressDialog> m_dialog;
    QTimer m_progressTimer;
    std::int64_t m_total = 0;
    std::atomic<std::int64_t> m_done{0};
    std::atomic<bool> m_cancelled{false};
    Result m_result;  // written by the worker before it ends, read after
};

}  // namespace trafficlog
