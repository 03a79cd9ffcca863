/*
 * Applies the caret rules to a ReceiveText and its wrapped ReceiveRows: moved() sends each
 * CaretMove to a character step, a word step, a row step or a fixed end. Character steps check the
 * two characters at the position for a pair. Word steps copy at most kWordLook characters and skip
 * runs of blanks in the copy. Row steps turn a position into a column in cells, then a column back
 * into a position.
 */
#include "terminal/CaretMotion.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <climits>
#include <utility>

namespace terminal {

namespace {

// A column right of every row: the position asked for there is the row's end.
constexpr int kBeyondEveryRow = INT_MAX / 2;

// Index of the first character at or after `i` whose blankness differs from `blank`.
qsizetype skipForward(QStringView chars, qsizetype i, bool blank)
{
    while (i < chars.size() && chars[i].isSpace() == blank)
        ++i;
    return i;
}

// Index just after the last character before `i` whose blankness differs from `blank`.
qsizetype skipBackward(QStringView chars, qsizetype i, bool blank)
{
    while (i > 0 && chars[i - 1].isSpace() == blank)
        --i;
    return i;
}

// "\r\n" and surrogate pairs are one step of the caret.
bool isPair(QStringView two)
{
    return two.size() == 2 && ((two[0] == u'\r' && two[1] == u'\n') ||
                               (two[0].isHighSurrogate() && two[1].isLowSurrogate()));
}

}  // namespace

CaretMotion::CaretMotion(const ReceiveText& text, const ReceiveRows& rows, ReceiveRows::WidthFn cells)
    : m_text(text), m_rows(rows), m_cells(std::move(cells))
{
}

Caret CaretMotion::moved(Caret caret, CaretMove move, int pageRows) const
{
    const std::int64_t pos = caret.pos;
    switch (move) {
    case CaretMove::PreviousChar: return {previousPosition(pos)};
    case CaretMove::NextChar: return {nextPosition(pos)};
    case CaretMove::PreviousWord: return {previousWord(pos)};
    case CaretMove::NextWord: return {nextWord(pos)};
    case CaretMove::RowUp: return movedByRows(caret, -1);
    case CaretMove::RowDown: return movedByRows(caret, 1);
    case CaretMove::PageUp: return movedByRows(caret, -std::max(1, pageRows));
    case CaretMove::PageDown: return movedByRows(caret, std::max(1, pageRows));
    case CaretMove::RowStart: return {m_rows.rowStart(m_rows.rowOf(pos))};
    // The column lies past every row's width, so the scan in positionAtColumn never stops on a
    // column: it ends at the row's line end or its last character.
    case CaretMove::RowEnd: return {positionAtColumn(m_rows.rowOf(pos), kBeyondEveryRow)};
    case CaretMove::TextStart: return {0};
    case CaretMove::TextEnd: return {m_text.size()};
    }
    return caret;
}

Caret CaretMotion::movedByRows(Caret caret, std::int64_t rows) const
{
    // The first Up or Down of a run measures the column. Later ones reuse the column carried in
    // the caret, so a short row in between does not pull the caret left for good.
    const int column = caret.keptColumn >= 0 ? caret.keptColumn : columnOf(caret.pos);
    const std::int64_t row = m_rows.rowOf(caret.pos) + rows;
    if (row < 0)
        return {0, column};
    if (row >= m_rows.rowCount())
        return {m_text.size(), column};
    return {positionAtColumn(row, column), column};
}

std::int64_t CaretMotion::nextPosition(std::int64_t pos) const
{
    if (pos >= m_text.size())
        return m_text.size();
    return pos + (isPair(m_text.mid(pos, 2)) ? 2 : 1);
}

std::int64_t CaretMotion::previousPosition(std::int64_t pos) const
{
    if (pos <= 0)
        return 0;
    return pos - (pos >= 2 && isPair(m_text.mid(pos - 2, 2)) ? 2 : 1);
}

std::int64_t CaretMotion::nextWord(std::int64_t pos) const
{
    const QString ahead = m_text.mid(pos, kWordLook);
    // Skips the rest of the word at pos, then the blanks after it: in "ab  cd" from 0 the first
    // skip stops at 2 and the second at 4. Line ends count as blanks, since isSpace holds for
    // them.
    return pos + skipForward(ahead, skipForward(ahead, 0, false), true);
}

std::int64_t CaretMotion::previousWord(std::int64_t pos) const
{
    const std::int64_t from = std::max<std::int64_t>(0, pos - kWordLook);
    const QString behind = m_text.mid(from, pos - from);
    // Skips blanks backwards, then the word before them: in "ab  cd" from 4 the first skip gives 2
    // and the second 0; from 6 the first stays at 6 and the second gives 4.
    return from + skipBackward(behind, skipBackward(behind, behind.size(), true), false);
}

TextRange CaretMotion::wordAt(std::int64_t pos) const
{
    const QString ahead = m_text.mid(pos, kWordLook);
    if (ahead.isEmpty() || ahead[0].isSpace())
        return {pos, pos};
    // The character at pos is not blank, so stepping back from pos + 1 finds the start of the word
    // holding pos.
    return {previousWord(pos + 1), pos + skipForward(ahead, 0, false)};
}

int CaretMotion::columnOf(std::int64_t pos) const
{
    const std::int64_t start = m_rows.rowStart(m_rows.rowOf(pos));
    int column = 0;
    for (QChar c : m_text.mid(start, pos - start))
        column += m_cells(c.unicode());
    return column;
}

std::int64_t CaretMotion::positionAtColumn(std::int64_t row, int column) const
{
    row = std::clamp<std::int64_t>(row, 0, m_rows.rowCount() - 1);
    const std::int64_t start = m_rows.rowStart(row);
    const QString chars = m_text.mid(start, m_rows.rowLength(row));
    int x = 0;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char16_t c = chars[i].unicode();
        if (c == u'\r' || c == u'\n')
            return start + i;
        const int w = m_cells(c);
        // A low surrogate has no cells of its own, so no position is found between the halves of a
        // pair.
        if (w == 0)
            continue;
        // Nearer-edge rule: a two-cell character at x = 4 puts column 4 before it and column 5
        // after it; a one-cell character at x = 4 puts column 4 before it and column 5 after it.
        if (column < x + (w + 1) / 2)
            return start + i;
        x += w;
    }
    const bool lastRow = row == m_rows.rowCount() - 1;
    // A wrapped row's end is the next row's start, so the caret stops before that row's last
    // character; only the last row lets it reach the end of the text.
    if (!lastRow && !chars.isEmpty())
        return start + chars.size() - 1;
    return start + chars.size();
}

}  // namespace terminal
