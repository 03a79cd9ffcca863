#pragma once
// What the plot is fed: at most two points per pixel column, the smallest and the largest value
// that fall into it, in the order they came. Drawn as a line this looks the same as every sample
// drawn.
//
// Keys are seconds from `origin`. Samples just outside the range on either side are included
// so the line runs to the plot's edges. A non-finite value is passed on as NaN, a gap in the line.

#include <QVector>

#include <vector>

#include "measure/SampleHistory.h"

namespace measure {

struct PlotPoints {
    QVector<double> keys;
    QVector<double> values;
};

// `samples` in time order; the range [fromSec, toSec] spread over `columns` pixel columns. Reads
// every sample in the range.
void DecimateByColumn(const std::vector<Sample>& samples, qint64 origin, double fromSec, double toSec, int columns,
                      PlotPoints& out);
// The same from a history, reading whole blocks by their extents: the cost grows with the number
// of columns and blocks in the range, not with every sample.
void DecimateByColumn(const SampleHistory& history, qint64 origin, double fromSec, double toSec, int columns,
                      PlotPoints& out);

}  // namespace measure
