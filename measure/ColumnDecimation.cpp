#include "measure/ColumnDecimation.h"

#include <algorithm>
#include <cmath>

namespace measure {

void DecimateByColumn(const std::vector<Sample>& samples, qint64 origin, double fromSec, double toSec, int columns,
                      PlotPoints& out)
{
    out.keys.clear();
    out.values.clear();
    if (samples.empty() || columns <= 0 || !(toSec > fromSec)) {
        return;
    }
    const auto toStamp = [origin](double sec) { return origin + static_cast<qint64>(sec * 1e9); };
    const auto byTime = [](const Sample& s, qint64 at) { return s.at < at; };
    auto first = std::lower_bound(samples.begin(), samples.end(), toStamp(fromSec), byTime);
    auto last = std::lower_bound(first, samples.end(), toStamp(toSec), byTime);
    if (first != samples.begin()) {
        --first;
    }
    if (last != samples.end()) {
        ++last;
    }
    out.keys.reserve(2 * columns + 4);
    out.values.reserve(2 * columns + 4);
    const double perColumn = (toSec - fromSec) / columns;
    const auto keyOf = [origin](const Sample& s) { return double(s.at - origin) / 1e9; };
    auto push = [&out, &keyOf](const Sample& s) {
        out.keys.push_back(keyOf(s));
        out.values.push_back(std::isfinite(s.value) ? s.value : qQNaN());
    };

    auto it = first;
    while (it != last) {
        // One column: every sample whose key falls into the same column as *it.
        const double column = std::floor((keyOf(*it) - fromSec) / perColumn);
        const qint64 boundary = std::max(it->at + 1, toStamp(fromSec + (column + 1) * perColumn));
        auto lo = it, hi = it;
        bool gap = !std::isfinite(it->value);
        auto end = it + 1;
        for (; end != last && end->at < boundary; ++end) {
            if (!std::isfinite(end->value)) {
                gap = true;
                continue;
            }
            if (!std::isfinite(lo->value) || end->value < lo->value) lo = end;
            if (!std::isfinite(hi->value) || end->value > hi->value) hi = end;
        }
        if (end - it <= 2) {
            for (auto k = it; k != end; ++k) {
                push(*k);
            }
        } else {
            push(*std::min(lo, hi));
            if (lo != hi) {
                push(*std::max(lo, hi));
            }
            if (gap) {
                // Keep the break in the line that a NaN in this column stands for.
                out.keys.push_back(keyOf(*(end - 1)));
                out.values.push_back(qQNaN());
            }
        }
        it = end;
    }
}

}  // namespace measure
