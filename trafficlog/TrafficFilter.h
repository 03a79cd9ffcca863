#pragma once
// Which rows the window shows: the "查找" text and the direction choice.

#include <QString>

#include "trafficlog/TrafficTypes.h"

namespace trafficlog {

struct TrafficFilter {
    enum class Directions { All, Sent, Received };

    QString text;  // empty: every row
    Directions directions = Directions::All;

    bool isEmpty() const { return text.isEmpty() && directions == Directions::All; }
    // A row matches when its direction is chosen ("全部" takes events too) and the text, without
    // regard to case, is in its hex ("aa 55"), its text or its description.
    bool matches(const TrafficRow& row) const;
};

}  // namespace trafficlog
