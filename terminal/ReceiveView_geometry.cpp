// The receive view's geometry: the font's cell grid laid over the viewport, the rows that fit it,
// and the scroll bar, whose value is the first row shown.

#include <QCoreApplication>
#include <QPointer>
#include <QScrollBar>
#include <QThreadPool>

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
    const std::int64_t origin = m_text.size() >= m_backgroundLayoutFrom ? tailOrigin() : -1;
    if (origin < 0) {
        cancelBackgroundLayout();  // a layout under way on the other thread is of no use now
        m_rows.relayout(m_text);
    } else {
        m_rows.relayoutFrom(m_text, origin);
        startBackgroundLayout();
    }
    updateScrollBar();
}

std::int64_t ReceiveView::tailOrigin() const
{
    // Enough rows for any screen, found within a few megabytes.
    constexpr std::int64_t kTailCharacters = 1 << 16;
    constexpr std::int64_t kWindow = 1 << 16;
    constexpr std::int64_t kSearched = std::int64_t(1) << 22;
    std::int64_t to = std::max<std::int64_t>(0, m_text.size() - kTailCharacters);
    for (std::int64_t searched = 0; to > 0 && searched < kSearched; searched += kWindow) {
        const std::int64_t from = std::max<std::int64_t>(0, to - kWindow);
        const QString window = m_text.mid(from, to - from);
        const qsizetype at = window.lastIndexOf(QLatin1Char('\n'));
        if (at >= 0)
            return from + at + 1;
        to = from;
    }
    return -1;  // no line break within reach, or a text short enough to lay out here
}

void ReceiveView::startBackgroundLayout()
{
    if (m_layoutCancel)
        m_layoutCancel->store(true);
    m_layoutCancel = std::make_shared<std::atomic<bool>>(false);
    m_layoutPending = true;
    const std::uint64_t generation = ++m_layoutGeneration;
    // The other thread reads a snapshot of the text and measures characters with its own copy of
    // the cell metrics; it gives back the rows, which this thread takes if nothing changed since.
    auto rows = std::make_shared<ReceiveRows>();
    auto metrics = std::make_shared<CellMetrics>(m_metrics);
    rows->setGeometry(m_rows.columns(), [metrics](char16_t c) { return metrics->cellsOf(c); });
    QPointer<ReceiveView> self(this);
    QThreadPool::globalInstance()->start(
        [snapshot = m_text.snapshot(), rows, cancel = m_layoutCancel, self, generation]() mutable {
            rows->relayout(*snapshot, *cancel);
            if (cancel->load())
                return;
            QMetaObject::invokeMethod(
                qApp,
                [rows = std::move(rows), self = std::move(self), generation] {
                    if (self)
                        self->backgroundLayoutDone(rows, generation);
                },
                Qt::QueuedConnection);
        });
}

void ReceiveView::backgroundLayoutDone(std::shared_ptr<ReceiveRows> rows, std::uint64_t generation)
{
    if (generation != m_layoutGeneration)
        return;  // the width or the text changed meanwhile: a newer layout is under way
    m_layoutPending = false;
    // What was on screen stays there: the end, when the view showed it, else the same top row.
    const bool atEnd = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    const std::int64_t topPosition = m_rows.rowStart(firstVisibleRow());
    m_rows = std::move(*rows);
    m_rows.setGeometry(m_rows.columns(), cellWidths());
    m_rows.appended(m_text);  // what arrived while the other thread worked
    updateScrollBar();
    if (atEnd)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    else
        verticalScrollBar()->setValue(clampToInt(m_rows.rowOf(topPosition)));
    viewport()->update();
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

TextRange ReceiveView::rowRange(std::int64_t row, std::int64_t near) const
{
    const std::int64_t from = m_rows.rowStart(row);
    const std::int64_t to = from + m_rows.rowLength(row);
    if (to - from <= m_textPage)
        return {from, to};
    const std::int64_t start = std::clamp<std::int64_t>(near - m_textPage / 2, from, to - m_textPage);
    return {start, start + m_textPage};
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
