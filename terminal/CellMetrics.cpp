/*
 * Measures a font's cell grid on each setFont. It measures non-ASCII BMP characters only when
 * first asked, keeping each result in one byte per code unit that setFont resets to 0.
 */
#include "terminal/CellMetrics.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>

#include <algorithm>

namespace terminal {

CellMetrics::CellMetrics(const QFont& font) : m_cells(0x10000, 0)
{
    setFont(font);
}

void CellMetrics::setFont(const QFont& font)
{
    m_font = font;
    const QFontMetricsF metrics(font);
    // The floor of 1 keeps columnsIn from dividing by zero.
    m_cellWidth = std::max<qreal>(1.0, metrics.horizontalAdvance(QString(64, u'0')) / 64.0);
    const QFontMetrics whole(font);
    m_lineHeight = std::max(1, whole.lineSpacing());
    m_ascent = whole.ascent();
    std::fill(m_cells.begin(), m_cells.end(), 0);
}

int CellMetrics::columnsIn(int pixels) const
{
    return std::max(1, int(pixels / m_cellWidth));
}

int CellMetrics::cellsBeyondAscii(char16_t c) const
{
    if (QChar::isLowSurrogate(c))
        return 0;
    if (QChar::isHighSurrogate(c))
        return 2;
    std::uint8_t& cells = m_cells[c];
    if (cells == 0) {
        const qreal advance = QFontMetricsF(m_font).horizontalAdvance(QChar(c));
        // With 8-pixel cells, an advance above 12 pixels takes two cells. The stored 1 or 2 is
        // never 0, so each character is measured once per font.
        cells = advance > 1.5 * m_cellWidth ? 2 : 1;
    }
    return cells;
}

}  // namespace terminal
