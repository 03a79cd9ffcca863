/*
 * Tests one log row against the window's filter: direction first, then the search text against the
 * row's rendered hex, its text and its description.
 */
#include "trafficlog/TrafficFilter.h"

#include "trafficlog/TrafficWords.h"

namespace trafficlog {

bool TrafficFilter::matches(const TrafficRow& row) const
{
    switch (directions) {
    case Directions::All: break;
    case Directions::Sent:
        if (row.direction != Direction::Sent)
            return false;
        break;
    case Directions::Received:
        if (row.direction != Direction::Received)
            return false;
        break;
    }
    if (text.isEmpty())
        return true;
    // The search runs on the rendered hex with its spaces, so a text such as "AA 55" finds two
    // adjacent bytes.
    return HexColumn(row.bytes).contains(text, Qt::CaseInsensitive) ||
           TextColumn(row.bytes).contains(text, Qt::CaseInsensitive) ||
           row.description.contains(text, Qt::CaseInsensitive);
}

}  // namespace trafficlog
