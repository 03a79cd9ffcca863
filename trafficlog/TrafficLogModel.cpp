/*
 * Presents the log's store as a six-column table that polls the store instead of hearing of each
 * row. A timer calls look(), which decides whether to call refresh() now or wait. refresh() turns
 * the difference between the store and what the model last saw (m_seen, m_openRevision,
 * m_generation) into insert, remove and change notices; a new generation forces rebuild(). With a
 * filter, m_matching holds the ascending log indices of matches and grows by at most kFilterBatch
 * rows per call, with m_catchUp scheduling the next batch. Cell texts come from textsOf(), which
 * caches them for written rows and holds one open row's texts.
 */
#include "trafficlog/TrafficLogModel.h"

#include <algorithm>

#include "trafficlog/TrafficLog.h"
#include "trafficlog/TrafficWords.h"

namespace trafficlog {

namespace {

// Texts of written rows kept for the view: a few screens' worth.
constexpr int kCachedRows = 512;
// Bytes of a row shown in its hex and text cells, more than the widest column shows: laying out
// the text of a full row (up to 1,024 bytes, 3,071 characters of hex) for each cell painted
// would cost the view more than all else. Copying and export take every byte.
constexpr qsizetype kShownBytes = 64;
// Rows matched against a filter in one turn of the event loop: a new filter over millions of
// rows is matched a batch at a time, the window responsive meanwhile (about 50 ms a batch).
constexpr std::int64_t kFilterBatch = 20000;

// The texts are built from a copy cut to kShownBytes, then the real byte count is restored and the
// cut is marked. A 1,024-byte row thus shows 64 bytes of hex and text with ellipses, and a count
// of 1024.
QStringList DisplayTexts(const TrafficRow& row)
{
    if (row.bytes.size() <= kShownBytes)
        return TrafficLogModel::columnTexts(row);
    TrafficRow shown = row;
    shown.bytes.truncate(kShownBytes);
    QStringList texts = TrafficLogModel::columnTexts(shown);
    texts[TrafficLogModel::ByteCount] = QString::number(row.bytes.size());
    texts[TrafficLogModel::Hex] += QStringLiteral(" …");
    texts[TrafficLogModel::Text] += QStringLiteral("…");
    return texts;
}

}  // namespace

TrafficLogModel::TrafficLogModel(const TrafficLog* log, QObject* parent)
    : QAbstractTableModel(parent), m_log(log), m_written(kCachedRows)
{
    // The constructor starts from the store's current state, so rows already logged count as seen
    // without any insert notice.
    m_generation = m_log->store().generation();
    m_seen = m_log->store().rowCount();
    m_openRevision = m_log->store().openRevision();
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &TrafficLogModel::look);
    // On cleared(), the model catches up at once instead of waiting for the next timer tick.
    connect(m_log, &TrafficLog::cleared, this, &TrafficLogModel::refresh);
    m_timer.start();
    // Single-shot at 0 ms, so each filter batch runs in its own turn of the event loop.
    m_catchUp.setSingleShot(true);
    m_catchUp.setInterval(0);
    connect(&m_catchUp, &QTimer::timeout, this, &TrafficLogModel::refresh);
}

QStringList TrafficLogModel::columnTexts(const TrafficRow& row)
{
    return {TimeColumn(row.at),
            DirectionText(row.direction),
            row.direction == Direction::Event ? QString() : QString::number(row.bytes.size()),
            HexColumn(row.bytes),
            TextColumn(row.bytes),
            row.description};
}

int TrafficLogModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_filter.isEmpty() ? m_seen : std::int64_t(m_matching.size()));
}

int TrafficLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

std::int64_t TrafficLogModel::rowCountOfLog() const
{
    return m_log->store().rowCount();
}

std::int64_t TrafficLogModel::logRow(int shownRow) const
{
    // Without a filter, shown row i is log row i.
    return m_filter.isEmpty() ? shownRow : m_matching[std::size_t(shownRow)];
}

const TrafficLogModel::Texts& TrafficLogModel::textsOf(std::int64_t logIndex) const
{
    const TrafficStore& store = m_log->store();
    // Rows below writtenRows() never change, so their texts are cached by index. An open row's
    // texts are rebuilt when the asked index or the store's open revision differs from the held
    // one.
    if (logIndex < store.writtenRows()) {
        if (const Texts* cached = m_written.object(logIndex))
            return *cached;
        auto* texts = new Texts{DisplayTexts(store.row(logIndex))};
        m_written.insert(logIndex, texts);
        return *texts;
    }
    if (m_openTextsRow != logIndex || m_openTextsRevision != store.openRevision()) {
        m_openTexts.columns = DisplayTexts(store.row(logIndex));
        m_openTextsRow = logIndex;
        m_openTextsRevision = store.openRevision();
    }
    return m_openTexts;
}

QVariant TrafficLogModel::data(const QModelIndex& index, int role) const
{
    // Indices beyond the current rows or columns yield an empty QVariant.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= ColumnCount)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return textsOf(logRow(index.row())).columns.at(index.column());
    case Qt::ToolTipRole:
        if (index.column() == Description)
            return textsOf(logRow(index.row())).columns.at(index.column());
        return {};
    case Qt::TextAlignmentRole:
        if (index.column() == ByteCount)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant TrafficLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const QStringList kHeaders = {QStringLiteral("时间"),   QStringLiteral("方向"),
                                         QStringLiteral("字节数"), QStringLiteral("十六进制"),
                                         QStringLiteral("文本"),   QStringLiteral("说明")};
    // value() gives an empty string for any section past the six headers.
    return kHeaders.value(section);
}

void TrafficLogModel::appendMatching(std::int64_t from, std::int64_t to, std::vector<std::int64_t>& into) const
{
    const TrafficStore& store = m_log->store();
    // Rows are scanned in order, so indices come out ascending, which keeps m_matching sorted for
    // refresh()'s lower_bound.
    for (std::int64_t i = from; i < to; ++i)
        if (m_filter.matches(store.row(i)))
            into.push_back(i);
}

void TrafficLogModel::setFilter(const TrafficFilter& filter)
{
    m_filter = filter;
    rebuild();
}

void TrafficLogModel::rebuild()
{
    beginResetModel();
    const TrafficStore& store = m_log->store();
    m_generation = store.generation();
    m_openRevision = store.openRevision();
    m_seen = store.rowCount();
    m_written.clear();
    m_openTextsRow = -1;
    m_matching.clear();
    // This also returns the memory of a long previous match list.
    m_matching.shrink_to_fit();
    if (!m_filter.isEmpty())
        m_seen = 0;  // matched from the first row on, a batch at a time
    endResetModel();
    // refresh() runs after the reset ends, so the first batch reaches the view as an insert into
    // the emptied model.
    if (!m_filter.isEmpty())
        refresh();
}

bool TrafficLogModel::logChanged() const
{
    const TrafficStore& store = m_log->store();
    return store.generation() != m_generation || store.rowCount() != m_seen || store.openRevision() != m_openRevision;
}

void TrafficLogModel::look()
{
    // When nothing is new and no batch is pending, the model is marked quiet, so the next change
    // shows on the following tick.
    if (!logChanged() && !isMatching()) {
        m_quiet = true;
        return;
    }
    // For example, with m_busyRefreshMs at 300 and ticks 100 ms apart under steady input, the
    // first change after a quiet tick shows at once, later ones only once 300 ms have passed;
    // pending filter batches are never held back.
    if (m_quiet || !m_sinceRefresh.isValid() || m_sinceRefresh.elapsed() >= m_busyRefreshMs || isMatching()) {
        m_quiet = false;
        refresh();
    }
}

void TrafficLogModel::refresh()
{
    // The clock starts even when nothing turns out to have changed, so look() times the next busy
    // refresh from here.
    m_sinceRefresh.start();
    const TrafficStore& store = m_log->store();
    if (store.generation() != m_generation) {
        rebuild();
        return;
    }
    const std::int64_t count = store.rowCount();
    const bool openChanged = store.openRevision() != m_openRevision;
    if (count == m_seen && !openChanged)
        return;
    // Rows that may have changed since the last look: those that were open then.
    const std::int64_t changedFrom = openChanged ? std::max<std::int64_t>(0, m_seen - std::int64_t(TrafficStore::kOpenRows)) : m_seen;
    m_openRevision = store.openRevision();
    m_openTextsRow = -1;

    if (m_filter.isEmpty()) {
        // Unfiltered, the changed log range is the changed table range.
        if (changedFrom < m_seen)
            emit dataChanged(index(int(changedFrom), 0), index(int(m_seen - 1), ColumnCount - 1));
        if (count > m_seen) {
            beginInsertRows({}, int(m_seen), int(count - 1));
            m_seen = count;
            endInsertRows();
        }
        return;
    }

    // Filtered: the rows from changedFrom on are matched again; the shown rows that stay the
    // same are reported changed, the others removed and inserted.
    const auto keep = std::size_t(std::lower_bound(m_matching.begin(), m_matching.end(), changedFrom) - m_matching.begin());
    // At most kFilterBatch rows past m_seen are matched per call, plus the reconsidered open rows.
    const std::int64_t to = std::min(count, m_seen + kFilterBatch);
    std::vector<std::int64_t> fresh;
    appendMatching(changedFrom, to, fresh);
    const std::vector<std::int64_t> old(m_matching.begin() + std::ptrdiff_t(keep), m_matching.end());
    std::size_t same = 0;
    // Counts the leading matches that agree. For example, old {40, 42, 45} and fresh {40, 42, 47,
    // 50} give two rows reported changed, 45 removed, then 47 and 50 inserted.
    while (same < old.size() && same < fresh.size() && old[same] == fresh[same])
        ++same;
    if (same > 0)
        emit dataChanged(index(int(keep), 0), index(int(keep + same - 1), ColumnCount - 1));
    if (same < old.size()) {
        beginRemoveRows({}, int(keep + same), int(keep + old.size() - 1));
        // Removal comes before insertion, so both notices refer to the same row positions,
        // starting at keep + same.
        m_matching.resize(keep + same);
        endRemoveRows();
    }
    m_seen = to;
    // When rows remain past this batch, the next one is queued for the following turn of the event
    // loop.
    if (m_seen < count)
        m_catchUp.start();
    if (same < fresh.size()) {
        beginInsertRows({}, int(keep + same), int(keep + fresh.size() - 1));
        m_matching.insert(m_matching.end(), fresh.begin() + std::ptrdiff_t(same), fresh.end());
        endInsertRows();
    }
}

}  // namespace trafficlog

#include "moc_TrafficLogModel.cpp"
