#pragma once
// Where the receive box's caret goes: a character, a word, a row or a page at a time, to the
// start or end of a row or of the text, and which word a double click selects. Plain rules over
// the text and its wrapped rows, with no widget, so that each can be checked on its own.
//
// How it works: positions are those of ReceiveText (UTF-16 characters, "\r\n" counting two). A
// character step takes "\r\n" and a surrogate pair whole. A word is a run of characters other
// than blanks and line ends; a word step reads at most kWordLook characters, so a key press costs
// the same in an endless row of received text without blanks (the step then stops there). Up and
// Down move by wrapped rows and keep to the column the caret had when the first of them was
// pressed: the caret carries that column until it is moved any other way. A column is counted in
// cells, so a wide character takes two; a position asked for at a column goes before the
// character whose nearer edge is closer. The caret never goes past a row's line end, nor to the
// end of a wrapped row, which is the start of the next one: it stops before the row's last
// character (mostly the blank the row broke after).

#include <cstdint>

#include "terminal/ReceiveRows.h"
#include "terminal/ReceiveText.h"

namespace terminal {

enum class CaretMove : std::uint8_t {
    PreviousChar,
    NextChar,
    PreviousWord,  // to the start of this word, or of the previous one when at a start
    NextWord,      // to the start of the next word
    RowUp,
    RowDown,
    PageUp,
    PageDown,
    RowStart,
    RowEnd,
    TextStart,
    TextEnd,
};

struct Caret {
    std::int64_t pos = 0;
    int keptColumn = -1;  // the column Up and Down keep to; -1 after any other move
    bool operator==(const Caret&) const = default;
};

// A range of positions [from, to).
struct TextRange {
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool isEmpty() const { return from >= to; }
    bool operator==(const TextRange&) const = default;
};

class CaretMotion {
public:
    // `cells` tells the cells each character takes, as ReceiveRows was given it: 0 for line
    // ends and low surrogates. The text and the rows are read, never changed, and must outlive
    // this.
    CaretMotion(const ReceiveText& text, const ReceiveRows& rows, ReceiveRows::WidthFn cells);

    // Where `move` takes `caret`. A page move goes `pageRows` rows (at least one); moving above
    // the first row goes to the start of the text, below the last row to its end.
    Caret moved(Caret caret, CaretMove move, int pageRows) const;

    std::int64_t nextPosition(std::int64_t pos) const;
    std::int64_t previousPosition(std::int64_t pos) const;

    // The word at `pos`, from the blank before it to the blank after it; empty when `pos` is at
    // a blank, a line end or the end of the text.
    TextRange wordAt(std::int64_t pos) const;

    // Cells from the start of the row of `pos` to `pos`.
    int columnOf(std::int64_t pos) const;
    // The position in `row` (clamped to the rows) nearest to `column`.
    std::int64_t positionAtColumn(std::int64_t row, int column) const;

    // How far a word step or a double click reads.
    static constexpr std::int64_t kWordLook = 4096;

private:
    std::int64_t nextWord(std::int64_t pos) const;
    std::int64_t previousWord(std::int64_t pos) const;
    Caret movedByRows(Caret caret, std::int64_t rows) const;

    const ReceiveText& m_text;
    const ReceiveRows& m_rows;
    ReceiveRows::WidthFn m_cells;
};

}  // namespace terminal
