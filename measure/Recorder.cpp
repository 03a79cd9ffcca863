/*
 * Appends samples to a CSV file. start() opens the path as a regular file for appending, writes
 * the byte-order mark into an empty file and starts a timer that flushes every kFlushMs. append()
 * widens the column list, writes a header line whenever the columns changed, and writes one row
 * per call. Any failed write or flush goes through fail(), which closes the file and emits
 * failed(). After that, isRecording() is false and append() does nothing until start() is called
 * again.
 */
#include "measure/Recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include "files/FileWriting.h"
#include "files/RegularFile.h"

namespace measure {

Recorder::Recorder(QObject* parent) : QObject(parent)
{
    connect(&m_flushTimer, &QTimer::timeout, this, [this] { flush(); });
}

Recorder::~Recorder()
{
    if (m_file.isOpen()) {
        m_file.flush();
        m_file.close();
    }
}

bool Recorder::start(const QString& path, QString* error)
{
    // Starting again ends the current recording first, flushing what it buffered.
    if (m_file.isOpen()) {
        stop();
    }
    const files::OpenedFile opened = files::OpenRegularFile(path, O_WRONLY | O_CREAT | O_APPEND);
    QString refusal;
    if (opened.notRegular) {
        refusal = files::NotRegularFileWords(path, QStringLiteral("用于记录"));
    } else if (opened.fd < 0) {
        refusal = QStringLiteral("无法打开文件 %1：%2").arg(files::ShownPath(path), files::OpenFailureReason(opened.error));
    } else if (!m_file.open(opened.fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        // The descriptor was closed above because QFile did not take it when open() failed.
        refusal = FileProblem(path, m_file, true);
    }
    if (!refusal.isEmpty()) {
        if (error) {
            *error = refusal;
        }
        return false;
    }
    m_path = path;
    // State is per recording, and the header is due even when appending to an existing file.
    m_columns.clear();
    m_rows = 0;
    m_hasOrigin = false;
    m_headerDue = true;
    // Only an empty file gets the mark, so appending to an earlier recording does not put a second
    // mark mid-file.
    if (m_file.size() == 0 && m_file.write(csv::Bom()) < 0) {
        if (error) {
            *error = FileProblem(path, m_file, false);
        }
        m_file.close();
        return false;
    }
    m_flushTimer.start(kFlushMs);
    return true;
}

bool Recorder::stop()
{
    if (!m_file.isOpen()) {
        return true;
    }
    m_flushTimer.stop();
    // stop() reports whether the final flush succeeded.
    const bool ok = flush();
    m_file.close();
    return ok;
}

void Recorder::append(Stamp at, const QStringList& names, const QVector<double>& values)
{
    if (!m_file.isOpen()) {
        return;
    }
    for (const QString& name : names) {
        if (!m_columns.contains(name)) {
            m_columns << name;
            m_headerDue = true;
        }
    }
    if (!m_hasOrigin) {
        m_origin = at;
        m_hasOrigin = true;
    }
    QByteArray text;
    if (m_headerDue) {
        text += csv::Header(m_columns);
        m_headerDue = false;
    }
    // Cells are placed by column, and columns absent from this call stay empty. For example,
    // columns [a, b, c] with names [c, a] give a value, an empty cell, then c's value.
    QVector<std::optional<double>> cells(m_columns.size());
    for (qsizetype i = 0; i < names.size() && i < values.size(); ++i) {
        cells[m_columns.indexOf(names[i])] = values[i];
    }
    text += csv::Row(m_clock, m_origin, at, cells);
    // A short write counts as a failure just as an error does.
    if (m_file.write(text) != text.size()) {
        fail();
        return;
    }
    ++m_rows;
}

bool Recorder::flush()
{
    if (m_file.isOpen() && !m_file.flush()) {
        fail();
        return false;
    }
    return true;
}

void Recorder::fail()
{
    const QString message = FileProblem(m_path, m_file, false) +
                            QStringLiteral("，记录已停止");
    m_flushTimer.stop();
    m_file.close();
    emit failed(message);
}

}  // namespace measure

#include "moc_Recorder.cpp"
