// Where the receive box's keys and double click take the caret, over the text and its wrapped
// rows alone. Texts mark the caret with "|" and a selected word with "[...]".

#include <QTest>

#include "terminal/CaretMotion.h"
#include "terminal/ReceiveRows.h"
#include "terminal/ReceiveText.h"
#include "TestProgram.h"

using terminal::Caret;
using terminal::CaretMotion;
using terminal::CaretMove;
using terminal::ReceiveRows;
using terminal::ReceiveText;
using terminal::TextRange;

namespace {

// The cells of the receive box's grid with every CJK character taken as wide.
int testCells(char16_t c)
{
    // Line ends take no cells, and a pair beyond the BMP takes two through its high surrogate and
    // none through its low one, so "😀" is 2 + 0 = 2 cells, like one CJK character.
    if (c == u'\r' || c == u'\n' || QChar::isLowSurrogate(c))
        return 0;
    return QChar::isHighSurrogate(c) || c >= 0x2E80 ? 2 : 1;
}

// A text laid out in rows of `columns` cells, and the caret's moves over it.
struct Fixture {
    // The motion gets `text` and `rows` before they hold anything. The body then fills the text,
    // sets the columns and cell widths, and lays the rows out over the finished text.
    Fixture(const QString& chars, int columns) : motion(text, rows, testCells)
    {
        text.appendText(chars);
        rows.setGeometry(columns, testCells);
        rows.relayout(text);
    }
    // The order of these members matters: `motion` is built last, so `text` and `rows` already
    // exist when its constructor gets them.
    ReceiveText text;
    ReceiveRows rows;
    CaretMotion motion;
};

// The text without its "|" and where the "|" stood.
std::pair<QString, qint64> unmark(QString marked)
{
    // A marked text needs exactly one "|". The caret is the index the "|" had, so "ab|cd" gives
    // ("abcd", 2).
    const qsizetype at = marked.indexOf(u'|');
    Q_ASSERT(at >= 0);
    return {marked.remove(at, 1), at};
}

QString marked(QString text, qint64 caret)
{
    // The inverse of unmark: the "|" goes in at the caret, so unmark(marked(t, p)) gives back t
    // and p.
    return text.insert(qsizetype(caret), u'|');
}

QString marked(QString text, TextRange range)
{
    if (range.isEmpty())
        return text;
    // "]" goes in first, at `to`, so that putting "[" at `from` cannot shift it. For "ab cde f"
    // with 3 to 6, this gives "ab cde] f" and then "ab [cde] f". An empty range leaves the text
    // unmarked.
    return text.insert(qsizetype(range.to), u']').insert(qsizetype(range.from), u'[');
}

// PageUp and PageDown move this many rows. From "ab|c" over the rows "abc", "", "", "abc",
// PageDown lands on the third row, and RowDown then finds column 2 again in "abc".
constexpr int kPageRows = 2;

}  // namespace

class TestCaretMotion : public QObject {
    Q_OBJECT
private slots:
    void moves_data();
    void moves();
    void wordAt_data();
    void wordAt();
};

void TestCaretMotion::moves_data()
{
    // "before" and "after" mark the caret with "|". "moves" are applied in order, over rows
    // `columns` cells wide.
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QList<CaretMove>>("moves");
    QTest::addColumn<QString>("after");
    using enum CaretMove;
    using Moves = QList<CaretMove>;

    // A character at a time; "\r\n" and a character beyond the BMP are one step.
    QTest::newRow("right over a line end") << "ab|\r\ncd" << 20 << Moves{NextChar} << "ab\r\n|cd";
    QTest::newRow("left over a line end") << "ab\r\n|cd" << 20 << Moves{PreviousChar} << "ab|\r\ncd";
    QTest::newRow("right over a surrogate pair") << "a|😀b" << 20 << Moves{NextChar} << "a😀|b";
    QTest::newRow("left over a surrogate pair") << "a😀|b" << 20 << Moves{PreviousChar} << "a|😀b";
    QTest::newRow("left at the start stays") << "|ab" << 20 << Moves{PreviousChar} << "|ab";
    QTest::newRow("right at the end stays") << "ab|" << 20 << Moves{NextChar} << "ab|";

    // A word at a time: blanks and line ends separate words.
    QTest::newRow("next word from inside a word") << "aa|aa bb cc" << 20 << Moves{NextWord} << "aaaa |bb cc";
    QTest::newRow("next word over a line end") << "aa|\r\n  bb" << 20 << Moves{NextWord} << "aa\r\n  |bb";
    QTest::newRow("next word from the last word") << "aa b|b" << 20 << Moves{NextWord} << "aa bb|";
    QTest::newRow("previous word from inside a word") << "aa bb|bb" << 20 << Moves{PreviousWord} << "aa |bbbb";
    QTest::newRow("previous word from a word start") << "aa |bb" << 20 << Moves{PreviousWord} << "|aa bb";
    QTest::newRow("previous word over blanks") << "aa bb   |" << 20 << Moves{PreviousWord} << "aa |bb   ";
    // A word step looks at most kWordLook characters ahead, so inside one long word it stops there
    // rather than at the word's end.
    QTest::newRow("a word step reads only so far")
        << "|" + QString(5000, u'a') << 20 << Moves{NextWord}
        << QString(CaretMotion::kWordLook, u'a') + "|" + QString(5000 - CaretMotion::kWordLook, u'a');

    // Up and Down keep to the column the first of them left.
    QTest::newRow("down through a short row keeps the column")
        << "abcdef|\r\nab\r\nabcdefgh" << 20 << Moves{RowDown, RowDown} << "abcdef\r\nab\r\nabcdef|gh";
    QTest::newRow("up through a short row keeps the column")
        << "abcdefgh\r\nab\r\nabcde|fgh" << 20 << Moves{RowUp, RowUp} << "abcde|fgh\r\nab\r\nabcdefgh";
    // Column 6 is past the 2 cells of "ab", so the caret stops at that row's end, before its
    // "\r\n".
    QTest::newRow("down stops before a short row's line end")
        << "abcdef|\r\nab\r\nabcdefgh" << 20 << Moves{RowDown} << "abcdef\r\nab|\r\nabcdefgh";
    // After RowDown the caret is at "ab|", column 2. PreviousChar makes it column 1, and the next
    // RowDown uses that column instead of 6.
    QTest::newRow("a move that is not vertical forgets the column")
        << "abcdef|\r\nab\r\nabcdefgh" << 20 << Moves{RowDown, PreviousChar, RowDown} << "abcdef\r\nab\r\na|bcdefgh";
    QTest::newRow("up from the first row goes to the start") << "ab|c\r\nd" << 20 << Moves{RowUp} << "|abc\r\nd";
    QTest::newRow("down from the last row goes to the end") << "ab\r\nc|d" << 20 << Moves{RowDown} << "ab\r\ncd|";
    QTest::newRow("page down, then down, keeps the column")
        << "ab|c\r\n\r\n\r\nabc" << 20 << Moves{PageDown, RowDown} << "abc\r\n\r\n\r\nab|c";
    QTest::newRow("page up from the second row goes to the start")
        << "abc\r\nab|c\r\nabc" << 20 << Moves{PageUp} << "|abc\r\nabc\r\nabc";

    // Columns are cells: a wide character takes two, and the nearer edge wins.
    QTest::newRow("column before a wide character's middle") << "中文字\r\nab|cd" << 20 << Moves{RowUp}
                                                              << "中|文字\r\nabcd";
    // The caret after "abc" is at cell 3, midway between 文's edges at cells 2 and 4, and it goes
    // after 文.
    QTest::newRow("column past a wide character's middle") << "中文字\r\nabc|d" << 20 << Moves{RowUp}
                                                            << "中文|字\r\nabcd";
    // After 中 the caret is at cell 2, which in "abcd" is after "ab".
    QTest::newRow("down from after a wide character") << "中|文\r\nabcd" << 20 << Moves{RowDown} << "中文\r\nab|cd";

    // Rows wrapped at 10 columns: "aaaa bbbb " and "cccc".
    QTest::newRow("end of a wrapped row stays before its break") << "a|aaa bbbb cccc" << 10 << Moves{RowEnd}
                                                                  << "aaaa bbbb| cccc";
    // The second wrapped row begins at index 10, after the blank that ends "aaaa bbbb ".
    QTest::newRow("start of a wrapped row") << "aaaa bbbb cc|cc" << 10 << Moves{RowStart} << "aaaa bbbb |cccc";
    // At column 4, the end of "cccc", RowUp lands after "aaaa".
    QTest::newRow("up from a wrapped row") << "aaaa bbbb cccc|" << 10 << Moves{RowUp} << "aaaa| bbbb cccc";
    // The caret at column 9 has no such column in the 4-cell row "cccc", so it goes to that row's
    // end, which is the text's end.
    QTest::newRow("down into a wrapped row") << "aaaa bbbb| cccc" << 10 << Moves{RowDown} << "aaaa bbbb cccc|";
    QTest::newRow("end of a row stops before its line end") << "a|b\r\ncd" << 20 << Moves{RowEnd} << "ab|\r\ncd";
    QTest::newRow("end of the last row is the end") << "ab\r\nc|d" << 20 << Moves{RowEnd} << "ab\r\ncd|";
    QTest::newRow("start of the text") << "ab\r\nc|d" << 20 << Moves{TextStart} << "|ab\r\ncd";
    QTest::newRow("end of the text") << "a|b\r\ncd" << 20 << Moves{TextEnd} << "ab\r\ncd|";
}

void TestCaretMotion::moves()
{
    QFETCH(QString, before);
    QFETCH(int, columns);
    QFETCH(QList<CaretMove>, moves);
    QFETCH(QString, after);
    // The caret starts from its position alone. Each move then gets the whole Caret the previous
    // move returned, which is how Up and Down keep their column across moves.
    const auto [text, start] = unmark(before);
    const Fixture f(text, columns);
    Caret caret{start};
    for (CaretMove move : moves)
        caret = f.motion.moved(caret, move, kPageRows);
    // Only the final position is compared; any column the caret keeps is checked only through the
    // moves that follow.
    QCOMPARE(marked(text, caret.pos), after);
}

void TestCaretMotion::wordAt_data()
{
    QTest::addColumn<QString>("pointer");
    QTest::addColumn<QString>("selected");

    QTest::newRow("inside a word") << "ab c|de f" << "ab [cde] f";
    QTest::newRow("at a word's first character") << "ab |cde" << "ab [cde]";
    QTest::newRow("at a word's last character") << "ab cd|e\r\nf" << "ab [cde]\r\nf";
    // Blanks separate the hex units, so each two-digit unit is a word of its own.
    QTest::newRow("a hex unit") << "41 4|2 43 " << "41 [42] 43 ";
    // At 4 columns this word spans three rows, yet it is selected whole: word bounds ignore row
    // breaks.
    QTest::newRow("a word the rows cut is whole") << "abcdef|ghij" << "[abcdefghij]";
    QTest::newRow("on a blank: nothing") << "ab| cd" << "ab cd";
    QTest::newRow("on a line end: nothing") << "ab|\r\ncd" << "ab\r\ncd";
    QTest::newRow("past the end: nothing") << "ab|" << "ab";
}

void TestCaretMotion::wordAt()
{
    QFETCH(QString, pointer);
    QFETCH(QString, selected);
    const auto [text, pos] = unmark(pointer);
    // Four columns make most of these texts wrap, so any word bound that followed the rows would
    // show in the result.
    const Fixture f(text, 4);
    QCOMPARE(marked(text, f.motion.wordAt(pos)), selected);
}

CORVANE_TEST_MAIN(TestCaretMotion)
#include "tst_caretmotion.moc"
