#pragma once
// The fixed-pitch cell grid of the receive box's font: how wide a cell is, how tall a row is,
// where the baseline sits, and how many cells each character takes.
//
// How it works: a cell is the average advance of the digit 0, which every character of a
// fixed-pitch font shares; a character whose advance is more than one and a half cells (CJK,
// full-width forms) takes two. ASCII, line ends and surrogate halves follow fixed rules; any
// other character of the Basic Multilingual Plane is measured the first time it is asked for and
// remembered until the font changes, so wrapping a gigabyte of text measures each character once.
// A character beyond that plane takes two cells, counted on its high surrogate.

#include <QFont>

#include <cstdint>
#include <vector>

namespace terminal {

class CellMetrics {
public:
    explicit CellMetrics(const QFont& font);

    // Measures `font` afresh and forgets every character measured with the old one.
    void setFont(const QFont& font);

    qreal cellWidth() const { return m_cellWidth; }
    int lineHeight() const { return m_lineHeight; }
    int ascent() const { return m_ascent; }

    // Whole cells that fit `pixels` of width; at least 1.
    int columnsIn(int pixels) const;

    // Cells `c` takes: 0 for "\r", "\n" and a low surrogate, 2 for a high surrogate and for wide
    // characters, 1 for the rest.
    int cellsOf(char16_t c) const
    {
        if (c < 0x80)
            return c == u'\r' || c == u'\n' ? 0 : 1;
        return cellsBeyondAscii(c);
    }

private:
    int cellsBeyondAscii(char16_t c) const;

    QFont m_font;
    qreal m_cellWidth = 8;
    int m_lineHeight = 16;
    int m_ascent = 12;
    mutable std::vector<std::uint8_t> m_cells;  // cells of each BMP character, 0 = not measured yet
};

}  // namespace terminal
