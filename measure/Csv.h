#pragma once
// The CSV both "导出…" and "记录到文件…" write: UTF-8, a header, one row per moment.
//
//   时间,相对时间(s),<series 1>,<series 2>,...
//   2026-12-17T09:30:00.123,0.000,1.501,
//
// "时间" is local time, ISO 8601 with milliseconds; "相对时间(s)" counts from the first sample, to
// the millisecond. Samples with the same stamp (the values of one reply) share a row; a series
// without a sample at that moment leaves its cell empty. Values are written with up to 15
// significant digits; NaN and the infinities as "NaN", "inf", "-inf". The series' names are
// quoted as every CSV of the console is (files/CsvField.h), kept from being read as formulas;
// the values stay plain numbers. Rows end with CR LF.

#include <QByteArray>
#include <QDateTime>
#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

#include "measure/LineTiming.h"

namespace measure {

class SeriesStore;

// The traffic path's stamps to local wall time, from one reading of both clocks (the stamps'
// clock counts the time asleep, so one reading holds across a suspend).
class WallClock {
public:
    WallClock();
    // The clocks as read together: `stamp` was `epochMs` of the wall clock.
    WallClock(Stamp stamp, qint64 epochMs);
    QDateTime toLocal(Stamp at) const;

private:
    Stamp m_stamp;
    qint64 m_epochMs;
};

namespace csv {

QByteArray Bom();
QByteArray Header(const QStringList& names);
QByteArray Row(const WallClock& clock, Stamp origin, Stamp at, const QVector<std::optional<double>>& cells);
QString Number(double value);

}  // namespace csv

// What to tell the user when a file could not be opened or written: the path, and the reason in
// the console's words (files/FileWriting.h).
QString FileProblem(const QString& path, const QFileDevice& file, bool opening);

// Writes every kept sample of `store` to `path` (replacing it only once all is written). False,
// with the reason in *error, on failure; the samples stay in the store either way.
bool ExportCsv(const SeriesStore& store, const WallClock& clock, const QString& path, QString* error);

}  // namespace measure
