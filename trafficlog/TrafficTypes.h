#pragma once
// What the traffic log keeps of one row, and the names the traffic path gives its signals'
// parameters.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>

namespace traffic {
// Nanoseconds of std::chrono::steady_clock (CLOCK_MONOTONIC), as the traffic path stamps what
// passes through it. Declared here too (the same alias) so that the log builds on its own.
using Stamp = qint64;
// Why a port closed; the traffic path defines it as { ByUser, Lost }, the user first.
enum class CloseReason;
}  // namespace traffic

namespace trafficlog {

// The monotonic clock the traffic path stamps with, now.
traffic::Stamp Now();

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
