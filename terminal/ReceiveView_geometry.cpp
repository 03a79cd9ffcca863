// The receive view's geometry: the font's cell grid laid over the viewport, the rows that fit it,
// and the scroll bar, whose value is the first row shown.

#include <QScrollBar>

#include <algorithm>
#include <cmath>

#include "terminal/ReceiveView.h"

namespace terminal {

ReceiveRows::WidthFn ReceiveView::cellWidths() const
{
    return [this](char16_t c) { return m_metrics.cellsOf(c); };
}

int ReceiveView::columnsThatFit() const
{
    return m_metrics.columnsIn(viewport()->width() - 2 * kMargin);
}

void ReceiveView::updateMetrics()
{
    m_metrics.setFont(font());
    m_glyphs.setFont(font());
    updateLayoutWidth();
}

void ReceiveView::updateLayoutWidth()
{
    m_rows.setGeometry(columnsThatFit(), cellWidths());
    m_rows.relayout(m_text);
    updateScrollBar();
}

void ReceiveView::updateScrollBar()
{
    const int visible = visibleRows();
    const std::int64_t max = std::max<std::int64_t>(0, m_rows.rowCount() - visible);
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, clampToInt(max));
    bar->setPageStep(visible);
}

int ReceiveView::visibleRows() const
{
    return std::max(1, viewport()->height() / m_metrics.lineHeight());
}

int ReceiveView::pageRows() const
{
    // A page keeps one row of the last one in view.
    return std::max(1, visibleRows() - 1);
}

std::int64_t ReceiveView::firstVisibleRow() const
{
    return verticalScrollBar()->value();
}

void ReceiveView::ensureVisible(std::int64_t pos)
{
    const std::int64_t row = m_rows.rowOf(pos);
    const std::int64_t top = firstVisibleRow();
    const int visible = visibleRows();
    if (row < top)
        verticalScrollBar()->setValue(clampToInt(row));
    else if (row >= top + visible)
        verticalScrollBar()->setValue(clampToInt(row - visible + 1));
}

QRect ReceiveView::characterRect(std::int64_t pos) const
{
    const int lineHeight = m_metrics.lineHeight();
    const qreal cellWidth = m_metrics.cellWidth();
    const std::int64_t row = m_rows.rowOf(pos);
    const int y = int((row - firstVisibleRow()) * lineHeight);
    const int x = kMargin + int(m_motion.columnOf(pos) * cellWidth);
    const QString c = m_text.mid(pos, 1);
    const int cells = c.isEmpty() ? 1 : std::max(1, m_metrics.cellsOf(c[0].unicode()));
    return QRect(x, y, std::max(2, int(cells * cellWidth)), lineHeight);
}

std::int64_t ReceiveView::positionAt(const QPoint& point) const
{
    const int lineHeight = m_metrics.lineHeight();
    const std::int64_t row = firstVisibleRow() + (point.y() < 0 ? -1 : point.y() / lineHeight);
    const int column = std::max(0, int(std::lround((point.x() - kMargin) / m_metrics.cellWidth())));
    return m_motion.positionAtColumn(row, column);
}

void ReceiveView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (columnsThatFit() != m_rows.columns())
        updateLayoutWidth();
    else
        updateScrollBar();
    if (m_caret == m_text.size())
        ensureVisible(m_caret);
}

void ReceiveView::scrollContentsBy(int, int)
{
    viewport()->update();
}

}  // namespace terminal
