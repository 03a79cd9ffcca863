/*
 * Writes the measurement CSV. WallClock maps traffic stamps to local time from one reading of both
 * clocks. The csv helpers format the BOM, the header, each row and each number. ExportCsv() merges
 * every series of a SeriesStore by stamp into rows, buffers them and writes through a QSaveFile,
 * so the target is replaced only when commit() succeeds. FileProblem() words the error.
 */
#include "measure/Csv.h"

#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <limits>

#include "files/CsvField.h"
#include "files/FileWriting.h"
#include "measure/SeriesStore.h"

namespace measure {

// Both clocks are read back to back, so this pair is the reference for every later conversion.
WallClock::WallClock() : WallClock(Now(), QDateTime::currentMSecsSinceEpoch()) {}

WallClock::WallClock(Stamp stamp, qint64 epochMs) : m_stamp(stamp), m_epochMs(epochMs) {}

QDateTime WallClock::toLocal(Stamp at) const
{
    // Rounded down to the millisecond, so that a row never shows a time before its sample came.
    const qint64 deltaNs = at - m_stamp;
    // Rounds toward minus infinity: -1.5 ms becomes -2 ms, and +1.5 ms becomes 1 ms.
    const qint64 deltaMs = deltaNs >= 0 ? deltaNs / kNsPerMs : -((-deltaNs + kNsPerMs - 1) / kNsPerMs);
    return QDateTime::fromMSecsSinceEpoch(m_epochMs + deltaMs);
}

namespace csv {

QByteArray Bom()
{
    // The UTF-8 byte order mark, so spreadsheet programs read the file as UTF-8.
    return QByteArray("\xEF\xBB\xBF");
}

QByteArray Header(const QStringList& names)
{
    // The two fixed column names are not passed through CsvTextField.
    QStringList fields{QStringLiteral("时间"), QStringLiteral("相对时间(s)")};
    for (const QString& name : names) {
        fields << files::CsvTextField(name);
    }
    return fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
}

QString Number(double value)
{
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    }
    // Trailing zeros are dropped: 0.1 gives "0.1" and 1e20 gives "1e+20".
    return QString::number(value, 'g', 15);
}

QByteArray Row(const WallClock& clock, Stamp origin, Stamp at, const QVector<std::optional<double>>& cells)
{
    QByteArray row = clock.toLocal(at).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toLatin1();
    row += ',';
    // 1,234,567,890 ns after origin gives "1.235".
    row += QByteArray::number(double(at - origin) / 1e9, 'f', 3);
    for (const std::optional<double>& cell : cells) {
        row += ',';
        // A series with no sample at this stamp leaves only the comma.
        if (cell) {
            row += Number(*cell).toLatin1();
        }
    }
    row += "\r\n";
    return row;
}

}  // namespace csv

QString FileProblem(const QString& path, const QFileDevice& file, bool opening)
{
    const QString shown = files::ShownPath(path);
    const QString what = opening ? QStringLiteral("无法打开文件 %1").arg(shown) : QStringLiteral("写入文件 %1 失败").arg(shown);
    return what + QStringLiteral("：") + files::FileFailureReason(file);
}

bool ExportCsv(const SeriesStore& store, const WallClock& clock, const QString& path, QString* error)
{
    QSaveFile file(path);
    // On an open failure nothing is written and an existing file stays as it was.
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) {
            *error = FileProblem(path, file, true);
        }
        return false;
    }
    QStringList names;
    for (int i = 0; i < store.size(); ++i) {
        names << store.name(i);
    }
    file.write(csv::Bom());
    file.write(csv::Header(names));
    // A merge of the series by stamp: each row is the earliest stamp not yet written.
    std::vector<std::size_t> next(static_cast<std::size_t>(store.size()), 0);
    QVector<std::optional<double>> cells(store.size());
    QByteArray chunk;
    for (;;) {
        // The maximum stands for "no series has samples left" and ends the loop. Each round
        // consumes at least one sample, so the loop ends. With A at 10 and 20 and B at 20, the
        // rows are 10 (A only) and 20 (A and B).
        qint64 at = std::numeric_limits<qint64>::max();
        for (int i = 0; i < store.size(); ++i) {
            const auto& samples = store.history(i).samples();
            if (next[static_cast<std::size_t>(i)] < samples.size()) {
                at = std::min(at, samples[next[static_cast<std::size_t>(i)]].at);
            }
        }
        if (at == std::numeric_limits<qint64>::max()) {
            break;
        }
        for (int i = 0; i < store.size(); ++i) {
            const auto& samples = store.history(i).samples();
            std::size_t& k = next[static_cast<std::size_t>(i)];
            cells[i].reset();
            if (k < samples.size() && samples[k].at == at) {
                cells[i] = samples[k++].value;
            }
        }
        chunk += csv::Row(clock, store.origin(), at, cells);
        // Written in pieces of a little over 64 KiB rather than one row at a time.
        if (chunk.size() > 1 << 16) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
    // Failures of the earlier writes show up here, and the target file is then left as it was.
    if (!file.commit()) {
        if (error) {
            *error = FileProblem(path, file, false);
        }
        return false;
    }
    return true;
}

}  // namespace measure
