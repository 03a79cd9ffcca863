/*
 * Shows a window onto the source model: setPage stores the top row and the rows asked for, and
 * sync, run on every reset, insert, removal or data change of the source, recomputes how many rows
 * fit before the source ends. Page row r always reads the source's row m_top + r.
 */
#include "trafficlog/TrafficPageModel.h"

#include <algorithm>

#include "trafficlog/TrafficLogModel.h"

namespace trafficlog {

TrafficPageModel::TrafficPageModel(TrafficLogModel* source, QObject* parent)
    : QAbstractTableModel(parent), m_source(source)
{
    connect(m_source, &QAbstractItemModel::modelReset, this, &TrafficPageModel::sync);
    connect(m_source, &QAbstractItemModel::rowsInserted, this, &TrafficPageModel::sync);
    connect(m_source, &QAbstractItemModel::rowsRemoved, this, &TrafficPageModel::sync);
    connect(m_source, &QAbstractItemModel::dataChanged, this, &TrafficPageModel::sync);
}

int TrafficPageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_shown;
}

int TrafficPageModel::columnCount(const QModelIndex& parent) const
{
    return m_source->columnCount(parent);
}

QVariant TrafficPageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_shown)
        return {};
    return m_source->data(m_source->index(m_top + index.row(), index.column()), role);
}

QVariant TrafficPageModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Rows are numbered as in the whole log, from 1: page row 0 with top 40 shows 41.
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return m_top + section + 1;
    return m_source->headerData(section, orientation, role);
}

void TrafficPageModel::setPage(int top, int rows)
{
    m_rows = std::max(0, rows);
    m_top = top;
    sync();
}

void TrafficPageModel::sync()
{
    // An empty source clamps top to 0.
    m_top = std::clamp(m_top, 0, std::max(0, m_source->rowCount() - 1));
    // With 100 source rows, top 95 and 10 asked for, five rows show.
    const int shown = std::clamp(m_source->rowCount() - m_top, 0, m_rows);
    if (shown > m_shown) {
        beginInsertRows({}, m_shown, shown - 1);
        m_shown = shown;
        endInsertRows();
    } else if (shown < m_shown) {
        beginRemoveRows({}, shown, m_shown - 1);
        m_shown = shown;
        endRemoveRows();
    }
    // The whole page is reported changed, since any source change may alter what its rows show.
    if (m_shown > 0)
        emit dataChanged(index(0, 0), index(m_shown - 1, columnCount() - 1));
}

}  // namespace trafficlog

#include "moc_TrafficPageModel.cpp"
