/*
 * Reduces time-ordered samples to plot points column by column. Decimate() binary-searches the
 * range and widens it by one sample on each side. It then walks the columns, finding each column's
 * end by galloping and then a bounded lower_bound. A column with one or two samples is copied as
 * it is; a larger one gives its minimum and maximum in time order, plus a NaN point if it held a
 * non-finite value. Extent() finds that minimum and maximum, and when a history supplies block
 * extents it takes whole aligned blocks from them without reading their samples.
 */
#include "measure/ColumnDecimation.h"

#include <algorithm>
#include <cmath>

namespace measure {

namespace {

// The smallest and largest finite value in samples [from, to), and whether a non-finite one is
// among them. With blocks, whole blocks are judged by their extents.
struct RangeExtent {
    // lo and hi are the sample indices of the smallest and the largest finite value.
    std::size_t lo = 0, hi = 0;
    double low = 0, high = 0;
    bool anyFinite = false;
    bool anyNonFinite = false;

    void take(const std::vector<Sample>& s, std::size_t i)
    {
        if (!std::isfinite(s[i].value)) {
            anyNonFinite = true;
            return;
        }
        take(i, s[i].value, i, s[i].value);
    }
    void take(std::size_t loAt, double loValue, std::size_t hiAt, double hiValue)
    {
        // The first finite value sets both ends; strict comparisons keep the earliest index on
        // ties.
        if (!anyFinite || loValue < low) {
            lo = loAt;
            low = loValue;
        }
        if (!anyFinite || hiValue > high) {
            hi = hiAt;
            high = hiValue;
        }
        anyFinite = true;
    }
};

RangeExtent Extent(const std::vector<Sample>& s, const std::vector<BlockExtent>* blocks, std::size_t from,
                   std::size_t to)
{
    RangeExtent r;
    constexpr std::size_t B = BlockExtent::kBlockSize;
    std::size_t i = from;
    if (blocks) {
        // Singly up to the next block boundary; were B 64, the range 70 to 200 reads 70 to 127
        // singly, block 2 (128 to 191) whole, then 192 to 199 singly.
        for (; i < to && i % B != 0; ++i) {
            r.take(s, i);
        }
        for (; i + B <= to; i += B) {
            // Block k is taken to cover samples k*B up to k*B+B-1.
            const BlockExtent& b = (*blocks)[i / B];
            r.anyNonFinite = r.anyNonFinite || b.anyNonFinite;
            if (b.anyFinite) {
                r.take(b.minAt, b.minValue, b.maxAt, b.maxValue);
            }
        }
    }
    for (; i < to; ++i) {
        r.take(s, i);
    }
    return r;
}

void Decimate(const std::vector<Sample>& samples, const std::vector<BlockExtent>* blocks, qint64 origin,
              double fromSec, double toSec, int columns, PlotPoints& out)
{
    out.keys.clear();
    out.values.clear();
    // The negated comparison also rejects a NaN bound.
    if (samples.empty() || columns <= 0 || !(toSec > fromSec)) {
        return;
    }
    // Truncates toward zero to whole nanoseconds.
    const auto toStamp = [origin](double sec) { return origin + static_cast<qint64>(sec * 1e9); };
    const auto byTime = [](const Sample& s, qint64 at) { return s.at < at; };
    const auto begin = samples.begin();
    auto first = std::lower_bound(begin, samples.end(), toStamp(fromSec), byTime);
    auto last = std::lower_bound(first, samples.end(), toStamp(toSec), byTime);
    // One sample before and one at or past toSec are added, so the line reaches both edges.
    if (first != begin) {
        --first;
    }
    if (last != samples.end()) {
        ++last;
    }
    // Up to three points per column (minimum, maximum, NaN), plus room for the edge samples.
    out.keys.reserve(3 * columns + 4);
    out.values.reserve(3 * columns + 4);
    const double perColumn = (toSec - fromSec) / columns;
    const auto keyOf = [origin](const Sample& s) { return double(s.at - origin) / 1e9; };
    const auto push = [&out, &keyOf](const Sample& s) {
        out.keys.push_back(keyOf(s));
        out.values.push_back(std::isfinite(s.value) ? s.value : qQNaN());
    };

    auto it = first;
    while (it != last) {
        // One column: the samples from *it up to the column's right edge.
        const double column = std::floor((keyOf(*it) - fromSec) / perColumn);
        // At least one past this sample, so each pass moves forward even when rounding puts the
        // edge at or before it. With fromSec 0, perColumn 0.5 and a key of 1.2, column is 2 and
        // the edge is at 1.5 s.
        const qint64 boundary = std::max(it->at + 1, toStamp(fromSec + (column + 1) * perColumn));
        // Galloping from here: a column's samples are near, so this reads little memory.
        auto probe = it + 1;
        std::ptrdiff_t step = 1;
        // Steps double (1, 2, 4, …) until the jump would reach last or a sample at or past the
        // edge; the end then lies within the last step.
        while (last - probe > step && (probe + step)->at < boundary) {
            probe += step;
            step *= 2;
        }
        const auto end = std::lower_bound(probe, std::min(probe + step + 1, last), boundary, byTime);
        if (end - it <= 2) {
            for (auto k = it; k != end; ++k) {
                push(*k);
            }
        } else {
            const RangeExtent r = Extent(samples, blocks, std::size_t(it - begin), std::size_t(end - begin));
            if (r.anyFinite) {
                // The smaller index goes first, so the points keep the order in which the samples
                // came.
                push(samples[std::min(r.lo, r.hi)]);
                if (r.lo != r.hi) {
                    push(samples[std::max(r.lo, r.hi)]);
                }
            }
            if (r.anyNonFinite) {
                // Keep the break in the line that a NaN in this column stands for.
                out.keys.push_back(keyOf(*(end - 1)));
                out.values.push_back(qQNaN());
            }
        }
        it = end;
    }
}

}  // namespace

void DecimateByColumn(const std::vector<Sample>& samples, qint64 origin, double fromSec, double toSec, int columns,
                      PlotPoints& out)
{
    // Without blocks, every sample in each column is read.
    Decimate(samples, nullptr, origin, fromSec, toSec, columns, out);
}

void DecimateByColumn(const SampleHistory& history, qint64 origin, double fromSec, double toSec, int columns,
                      PlotPoints& out)
{
    Decimate(history.samples(), &history.blocks(), origin, fromSec, toSec, columns, out);
}

}  // namespace measure
