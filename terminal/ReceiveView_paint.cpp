// The receive view's painting: the rows on screen, the selection and the caret, from the palette
// and the widget's state.

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

#include "platform/window/SysColors.h"
#include "terminal/ReceiveView.h"

namespace terminal {

void ReceiveView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    const bool enabled = isEnabled();
    // A disabled box shows button face with grey text, as the platform's edit does.
    const QColor background = enabled ? palette().color(QPalette::Active, QPalette::Base)
                                      : platform::SysColor(this, platform::COLOR_BTNFACE);
    p.setFont(font());

    const QRect area = event->rect();
    const int lineHeight = m_metrics.lineHeight();
    const std::int64_t top = firstVisibleRow();
    const int firstRow = area.top() / lineHeight;
    const int lastRow = area.bottom() / lineHeight;
    // The background is filled row by row: a fill of a hundred pixel rows or more is split among
    // the toolkit's worker threads, and waking them costs more than the fill itself.
    for (int i = firstRow; i <= lastRow; ++i) {
        const int y = i * lineHeight;
        p.fillRect(QRect(area.left(), y, area.width(), lineHeight).intersected(area), background);
        if (top + i < m_rows.rowCount())
            drawRow(p, top + i, y);
    }

    if (m_caretOn && enabled && hasFocus()) {
        const QRect caret = characterRect(m_caret);
        p.fillRect(QRect(caret.left(), caret.top(), 1, caret.height()),
                   palette().color(QPalette::Active, QPalette::Text));
    }
}

void ReceiveView::drawRow(QPainter& p, std::int64_t row, int y) const
{
    const std::int64_t start = m_rows.rowStart(row);
    const QString chars = m_text.mid(start, m_rows.rowLength(row));
    const bool enabled = isEnabled();
    const QPalette::ColorGroup group = enabled ? (isActiveWindow() ? QPalette::Active : QPalette::Inactive)
                                               : QPalette::Disabled;
    const QColor text = palette().color(group, QPalette::Text);
    const QColor selectedText = palette().color(group, QPalette::HighlightedText);
    const QColor highlight = palette().color(group, QPalette::Highlight);
    const std::int64_t selFrom = selectionStart();
    const std::int64_t selTo = selectionEnd();
    const qreal cellWidth = m_metrics.cellWidth();
    const int lineHeight = m_metrics.lineHeight();
    const int baseline = y + m_metrics.ascent();

    // Characters are drawn in stretches of one cell width and one selection state, each at its
    // cell, so that the grid holds whatever advances the font gives wide characters.
    QString stretch;
    int stretchColumn = 0;
    bool stretchSelected = false;
    auto drawStretch = [&] {
        if (stretch.isEmpty())
            return;
        p.setPen(stretchSelected ? selectedText : text);
        const QPointF at(kMargin + stretchColumn * cellWidth, baseline);
        if (!m_glyphs.draw(p, at, stretch))
            p.drawText(at, stretch);
        stretch.clear();
    };
    int column = 0;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        char16_t c = chars[i].unicode();
        if (c == u'\r' || c == u'\n')
            continue;
        const int cells = m_metrics.cellsOf(c);
        const bool selected = enabled && start + i >= selFrom && start + i < selTo;
        if (selected)
            p.fillRect(QRectF(kMargin + column * cellWidth, y, std::max(cells, 1) * cellWidth, lineHeight),
                       highlight);
        if (c < 0x20 || c == 0x7F)
            c = u' ';  // other control characters take a blank cell
        const bool wide = cells != 1;
        if (wide || selected != stretchSelected || stretch.isEmpty()) {
            drawStretch();
            stretchColumn = column;
            stretchSelected = selected;
        }
        stretch += QChar(c);
        if (wide) {
            if (QChar::isHighSurrogate(c) && i + 1 < chars.size())
                stretch += chars[++i];
            drawStretch();
        }
        column += cells;
    }
    drawStretch();
}

}  // namespace terminal
