#pragma once
// The traffic log as a table for a Qt item view: rows read from the log's store on demand, only
// those the view asks for, so a log of millions of rows costs the view nothing per row.
//
// The model follows the log by looking at it kRefreshMs apart (and at refresh()): rows added
// since are inserted in one go, open rows that changed are reported changed. A change after a
// quiet look shows at once; while every look finds changes (data keeps coming), they show at
// most every kBusyRefreshMs, or less often when the view says its updates are costly
// (setBusyRefreshMs). A receive flood of thousands of rows a second thus costs the view a few
// updates a second, and a request and its reply show as soon as they come.
//
// A new filter is matched a batch of rows at a time, from the first row on, so that the window
// stays responsive over millions of rows; the rows found so far show at once.
//
// With a filter, the model holds the indices of the matching rows (eight bytes each: the log's
// rows are counted in 64 bits); without one, it holds nothing per row.

#include <QAbstractTableModel>
#include <QCache>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "trafficlog/TrafficFilter.h"
#include "trafficlog/TrafficTypes.h"

namespace trafficlog {

class TrafficLog;

class TrafficLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, DirectionColumn, ByteCount, Hex, Text, Description, ColumnCount };
    static constexpr int kRefreshMs = 100;
    static constexpr int kBusyRefreshMs = 300;

    explicit TrafficLogModel(const TrafficLog* log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setFilter(const TrafficFilter& filter);
    const TrafficFilter& filter() const { return m_filter; }
    // The log's index of a shown row.
    std::int64_t logRow(int shownRow) const;
    // True while a new filter has rows left to match.
    bool isMatching() const { return !m_filter.isEmpty() && m_seen < rowCountOfLog(); }
    // Catches up with the log now (with a filter: one more batch).
    void refresh();
    // How far apart changes show while they keep coming; kBusyRefreshMs or more.
    void setBusyRefreshMs(int ms) { m_busyRefreshMs = std::max(ms, kBusyRefreshMs); }
    int busyRefreshMs() const { return m_busyRefreshMs; }

    // The texts of one row's columns, every byte in them, as copying takes them. The table's
    // hex and text cells show a long row's first bytes and "…".
    static QStringList columnTexts(const TrafficRow& row);

private:
    // The timer's look at the log: refreshes now, or later while changes keep coming.
    void look();
    bool logChanged() const;
    std::int64_t rowCountOfLog() const;
    struct Texts {
        QStringList columns;
    };
    const Texts& textsOf(std::int64_t logIndex) const;
    void rebuild();
    void appendMatching(std::int64_t from, std::int64_t to, std::vector<std::int64_t>& into) const;

    const TrafficLog* m_log;
    TrafficFilter m_filter;
    std::int64_t m_seen = 0;           // log rows looked at
    std::uint64_t m_openRevision = 0;  // of the store's open rows when last looked at
    std::uint64_t m_generation = 0;
    std::vector<std::int64_t> m_matching;  // with a filter: the log rows shown
    mutable QCache<std::int64_t, Texts> m_written;  // texts of written rows, which never change
    mutable Texts m_openTexts;                      // texts of one open row
    mutable std::int64_t m_openTextsRow = -1;
    mutable std::uint64_t m_openTextsRevision = 0;
    QTimer m_timer;
    QElapsedTimer m_sinceRefresh;
    int m_busyRefreshMs = kBusyRefreshMs;
    bool m_quiet = true;  // the last look found nothing new
    QTimer m_catchUp;  // matches the next batch of rows against a new filter
};

}  // namespace trafficlog
