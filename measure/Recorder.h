#pragma once
// "记录到文件…": every sample appended to a CSV file as it comes, however long the run.
//
// The file is opened for appending; a new or empty file gets the byte-order mark first. Only a
// regular file is taken: a FIFO or a terminal is refused in words, as it would block the window
// (files/RegularFile.h). Each
// recording starts with a header line, and a further header line follows whenever a series is
// added, so every row can be read against the header above it. Rows go through the file's buffer
// and are flushed at least every kFlushMs, so memory stays bounded and little is lost if the
// program ends abruptly. The first failed write (disk full, a removed medium) stops the
// recording and is reported once by failed(); the window still holds the samples shown.

#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include "measure/Csv.h"

namespace measure {

class Recorder : public QObject {
    Q_OBJECT
public:
    static constexpr int kFlushMs = 1000;

    explicit Recorder(QObject* parent = nullptr);
    ~Recorder() override;

    // False, with the reason in *error, when the file cannot be opened for appending or is no
    // regular file.
    bool start(const QString& path, QString* error = nullptr);
    // Flushes and closes. Returns false (and emits failed()) when the last flush failed.
    bool stop();
    bool isRecording() const { return m_file.isOpen(); }
    QString path() const { return m_path; }
    qint64 rowsWritten() const { return m_rows; }

    // One moment: the named series' values, all stamped `at`.
    void append(Stamp at, const QStringList& names, const QVector<double>& values);

signals:
    void failed(const QString& message);

private:
    bool flush();
    void fail();

    QFile m_file;
    QString m_path;
    QTimer m_flushTimer;
    WallClock m_clock;
    QStringList m_columns;
    bool m_headerDue = false;
    bool m_hasOrigin = false;
    Stamp m_origin = 0;
    qint64 m_rows = 0;
};

}  // namespace measure
