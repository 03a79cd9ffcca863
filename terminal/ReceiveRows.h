#pragma once
// The wrapped layout of the receive text: a run-length list of row lengths (a row is a range of
// characters; a run repeats a group of rows, so that regular traffic adds no runs) with a
// checkpoint every few runs, so that finding a row or the row of a position is
// a binary search plus a short walk. Wrapping is greedy, breaks after a blank where it can
// (a blank at the right edge hangs past it) and ends a row at "\n"; "\r" takes no room. A greedy
// row depends only on the characters from its start up to the one that decides where it ends,
// and that one is at the latest the first character of the row two below it: a word that does
// not fit moves down whole, and when the character that did not fit does not fit beside the
// moved word either (a wide character), it starts the row after. With 4 columns, " bcd中" is
// " ", "bcd", "中": the first row ended at 中. So appending re-wraps just the last row (every other
// row's deciding character is already there), and an edit re-wraps from two rows before the
// row it touches, and none before that. Runs of hex units are wrapped arithmetically, so one
// endless row of hex costs a few runs, not one entry per row.
//
// The runs are a PagedList: lines whose lengths keep changing add a run each, and all but the
// last page or so of them go to a file in the cache directory, so the layout's memory stays
// put however long the box receives.

#include <atomic>
#include <cstdint>
#include <functional>

#include "terminal/PagedList.h"
#include "terminal/ReceiveSnapshot.h"
#include "terminal/ReceiveText.h"

namespace terminal {

class ReceiveRows {
public:
    // Cells a character takes on screen: 0, 1 or 2.
    using WidthFn = std::function<int(char16_t)>;

    // Runs that leave memory go to `storeDirectory`, in pages of `pageBytes` (see PagedList).
    explicit ReceiveRows(QString storeDirectory = ReceivePool::defaultDirectory(),
                         std::uint32_t pageBytes = 1u << 16);

    void setGeometry(int columns, WidthFn width);
    int columns() const { return m_columns; }

    // Lays out all of `text` afresh.
    void relayout(const ReceiveText& text);
    // Lays out `text` from `origin` on, which must start a row (0, or just after a "\n": a line
    // break ends a row whatever came before it): the rows of a text's end, laid out at once while
    // the whole text is laid out elsewhere. Positions before `origin` belong to row 0.
    void relayoutFrom(const ReceiveText& text, std::int64_t origin);
    // Lays out all of `snapshot` afresh, on any thread; stops early, leaving the rows unusable,
    // once `cancel` is set.
    void relayout(const ReceiveSnapshot& snapshot, const std::atomic<bool>& cancel);
    // After characters were appended at the end: re-wraps the last row and what follows it.
    void appended(const ReceiveText& text);
    // After the characters from `from` on changed (an edit, a paste): re-wraps from two rows
    // before the row of `from`; the rows above that stay.
    void edited(const ReceiveText& text, std::int64_t from);

    std::int64_t rowCount() const { return m_rowCount; }
    std::int64_t rowStart(std::int64_t row) const;
    std::int64_t rowLength(std::int64_t row) const;
    std::int64_t rowOf(std::int64_t pos) const;  // a row start belongs to the row it starts

    std::int64_t memoryUsed() const;
    // Waits until the runs that left memory are on file.
    void waitForWrites() const { m_runs.waitForWrites(); }

private:
    // Rows in groups: each group is groupRows - 1 rows of `length` characters and one of
    // `lastLength`. A run of rows of one length is a run of one-row groups. Lines of one length
    // wider than the box (a 64-character line at 48 columns: rows of 48 and 18) and bursts of one
    // size in hex are one run however many of them arrive.
    struct RowKey {
        std::int64_t row;
        std::int64_t pos;
    };
    struct Run {
        std::uint16_t length;
        std::uint16_t lastLength;
        std::uint16_t groupRows;
        std::uint32_t groups;
        std::int64_t row = 0;  // its first row
        std::int64_t pos = 0;  // and that row's first character
        RowKey key() const { return {row, pos}; }
        std::int64_t groupChars() const { return std::int64_t(groupRows - 1) * length + lastLength; }
        std::int64_t rows() const { return std::int64_t(groups) * groupRows; }
        std::int64_t chars() const { return std::int64_t(groups) * groupChars(); }
        // Start and length of its `k`th row, from the run's start. (A run read from a page that
        // could not be read back is all zeros: it has no rows.)
        std::int64_t rowOffset(std::int64_t k) const
        {
            return groupRows ? k / groupRows * groupChars() + k % groupRows * length : 0;
        }
        std::uint16_t rowLength(std::int64_t k) const
        {
            return groupRows && k % groupRows == groupRows - 1 ? lastLength : length;
        }
    };
    struct Located {
        std::int64_t index;
        Run run;
    };
    Located locateRow(std::int64_t row) const;
    Located locatePos(std::int64_t pos) const;
    void truncate(std::int64_t row);
    void clearRows();  // no rows; the next starts at m_origin
    void pushRows(std::int64_t length, std::int64_t count);
    // Adds and removes the last run, keeping the totals.
    void appendRun(Run run);
    Run popRun();
    // Folds the last runs into a group when they repeat the group before them.
    void foldRepeats();
    // Adds a row of `length` as the last row of one group more, when the runs end with a group
    // and its first rows once more; false when they do not.
    bool completesGroup(std::int64_t length);
    // `Text` is a ReceiveText or a ReceiveSnapshot.
    template <typename Text>
    void wrapFrom(const Text& text, std::int64_t start, const std::atomic<bool>* cancel = nullptr);

    int m_columns = 80;
    WidthFn m_width;
    PagedList<Run> m_runs;
    mutable PagePin m_pin;  // the page of runs read last
    std::int64_t m_rowCount = 0;
    std::int64_t m_origin = 0;     // where the first row starts
    std::int64_t m_charCount = 0;  // where the last row ends
};

}  // namespace terminal
