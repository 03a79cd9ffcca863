#pragma once
// The rows of the traffic log that the window's table shows: one page of them, as many as fit
// in the table, starting at a row the window's own scroll bar chooses.
//
// Why a page: a Qt item view keeps a few bytes for every row of its model (its header's
// sections), so a table over the whole log would grow by megabytes for each million rows, and a
// receive flood makes tens of thousands of rows a second. The page keeps the view's rows to a
// screenful; the scroll bar beside it spans the whole log. Rows are read on demand from the
// model of the whole log (TrafficLogModel), which holds nothing per row.

#include <QAbstractTableModel>

namespace trafficlog {

class TrafficLogModel;

class TrafficPageModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TrafficPageModel(TrafficLogModel* source, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Shows up to `rows` rows from the source's row `top` on (kept within the source's rows).
    void setPage(int top, int rows);
    int top() const { return m_top; }
    int pageRows() const { return m_rows; }
    // The source's row shown in `pageRow`.
    int sourceRow(int pageRow) const { return m_top + pageRow; }

private:
    // Follows the source: rows shown change, and their number when the page is not full.
    void sync();

    TrafficLogModel* m_source;
    int m_top = 0;
    int m_rows = 0;   // rows asked for
    int m_shown = 0;  // rows shown: fewer when the source ends within the page
};

}  // namespace trafficlog
