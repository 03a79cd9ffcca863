#pragma once
// What the traffic log keeps of one row, and the names the traffic path gives its signals'
// parameters.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>

#include "traffic/Stamp.h"

namespace traffic {
// Why a port closed, as the traffic path tells it (traffic/PortSession.h).
enum class CloseReason;
}  // namespace traffic

namespace trafficlog {

// The monotonic clock the traffic path stamps with, now.
using traffic::Now;

enum class Direction : std::uint8_t { Sent, Received, Event };
// What an event row tells; None for written and read rows.
enum class EventKind : std::uint8_t { None, Opened, LineSettingsChanged, Closed, Lost };

// Stamp of a row that was made before any port opened, for "相对时间(ms)".
inline constexpr traffic::Stamp kNotOpened = INT64_MIN;

// One row as the table shows it.
struct TrafficRow {
    traffic::Stamp at = 0;                  // the first byte read or accepted, or the event
    traffic::Stamp openedAt = kNotOpened;   // when the port in use then was opened
    Direction direction = Direction::Event;
    EventKind event = EventKind::None;
    QByteArray bytes;
    QString description;  // "说明"
};

}  // namespace trafficlog
