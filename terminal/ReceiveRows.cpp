// The wrapped layout of the receive text (ReceiveRows.h): greedy wrapping
// into a run-length list of row lengths with checkpoints, re-wrapped incrementally.

#include "terminal/ReceiveRows.h"

#include <algorithm>
#include <cstring>

namespace terminal {

namespace {

// Rows of characters that take no room ("\r\r\r...") are cut at this length.
constexpr std::int64_t kMaxRowChars = 4096;

// Whether eight Latin-1 bytes are all below 0x80 and none is a blank, "\r" or "\n": a word
// with a zero byte where it equals one of them, and the high bits, tell.
bool plainWord(const char* bytes)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    auto hasZero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    return !(word & kHigh) && !hasZero(word ^ (kOnes * ' ')) && !hasZero(word ^ (kOnes * '\r')) &&
           !hasZero(word ^ (kOnes * '\n'));
}

}  // namespace

ReceiveRows::ReceiveRows(QString storeDirectory, std::uint32_t pageBytes)
    : m_runs(std::move(storeDirectory), pageBytes)
{
}

void ReceiveRows::setGeometry(int columns, WidthFn width)
{
    // Rows are stored as 16-bit lengths; no box is that wide.
    m_columns = std::clamp(columns, 1, 4000);
    m_width = std::move(width);
}

ReceiveRows::Located ReceiveRows::locateRow(std::int64_t row) const
{
    const std::int64_t i = m_runs.partitionPoint([row](const RowKey& k) { return k.row <= row; }, &m_pin) - 1;
    return {std::max<std::int64_t>(i, 0), m_runs.at(std::max<std::int64_t>(i, 0), &m_pin)};
}

ReceiveRows::Located ReceiveRows::locatePos(std::int64_t pos) const
{
    // Rows of no characters come only at the very end: the last run that starts at or before
    // `pos` holds it.
    const std::int64_t i = m_runs.partitionPoint([pos](const RowKey& k) { return k.pos <= pos; }, &m_pin) - 1;
    return {std::max<std::int64_t>(i, 0), m_runs.at(std::max<std::int64_t>(i, 0), &m_pin)};
}

std::int64_t ReceiveRows::rowStart(std::int64_t row) const
{
    if (m_runs.empty())
        return m_origin;
    row = std::clamp<std::int64_t>(row, 0, m_rowCount - 1);
    const Run run = locateRow(row).run;
    return run.pos + run.rowOffset(row - run.row);
}

std::int64_t ReceiveRows::rowLength(std::int64_t row) const
{
    if (m_runs.empty() || row < 0 || row >= m_rowCount)
        return 0;
    const Run run = locateRow(row).run;
    return run.rowLength(row - run.row);
}

std::int64_t ReceiveRows::rowOf(std::int64_t pos) const
{
    if (m_runs.empty())
        return 0;
    const Run run = locatePos(pos).run;
    const std::int64_t d = std::max<std::int64_t>(0, pos - run.pos);
    const std::int64_t groupChars = run.groupChars();
    std::int64_t k = 0;
    if (groupChars > 0 && run.groupRows > 0) {
        const std::int64_t inGroup = d % groupChars;
        const std::int64_t j = run.length ? std::min<std::int64_t>(inGroup / run.length, run.groupRows - 1) : run.groupRows - 1;
        k = d / groupChars * run.groupRows + j;
    }
    return run.row + std::max<std::int64_t>(0, std::min(k, run.rows() - 1));
}

void ReceiveRows::appendRun(Run run)
{
    run.row = m_rowCount;
    run.pos = m_charCount;
    m_runs.push_back(run);
    m_rowCount += run.rows();
    m_charCount += run.chars();
}

ReceiveRows::Run ReceiveRows::popRun()
{
    const Run run = m_runs.back();
    m_runs.pop_back();
    m_rowCount -= run.rows();
    m_charCount -= run.chars();
    return run;
}

void ReceiveRows::pushRows(std::int64_t length, std::int64_t count)
{
    constexpr std::int64_t kMaxGroups = 0xFFFFFFFF;
    while (count > 0) {
        Run* last = m_runs.empty() ? nullptr : &m_runs.back();
        if (last && last->groupRows == 1 && last->length == length && last->groups < kMaxGroups) {
            const auto n = std::min<std::int64_t>(count, kMaxGroups - last->groups);
            last->groups = std::uint32_t(last->groups + n);
            m_rowCount += n;
            m_charCount += n * length;
            count -= n;
            continue;
        }
        if (count == 1 && completesGroup(length))
            return;
        appendRun({std::uint16_t(length), std::uint16_t(length), 1, 0});
    }
    foldRepeats();
}

bool ReceiveRows::completesGroup(std::int64_t length)
{
    // A group, then its rows of the first length once more, and now its last row: one group
    // more, as foldRepeats() would make it, without the run of one row in between. This is the
    // row every regular line ends with.
    const std::int64_t n = m_runs.size();
    if (n < 2)
        return false;
    const Run group = m_runs.fromEnd(1);
    const Run& rows = m_runs.back();
    if (group.groupRows < 2 || group.lastLength != length || group.groups >= 0xFFFFFFFFu || rows.groupRows != 1 ||
        rows.length != group.length || rows.groups != std::uint32_t(group.groupRows - 1))
        return false;
    // In place (the last runs are in memory): the group's run takes the row, and the rows'
    // run goes.
    m_runs.pop_back();
    ++m_runs.back().groups;
    m_rowCount += 1;
    m_charCount += length;
    return true;
}

void ReceiveRows::foldRepeats()
{
    // A uniform run of exactly `count` rows of `length`.
    auto isRows = [](const Run& run, std::uint16_t length, std::int64_t count) {
        return run.groupRows == 1 && run.length == length && run.groups == count;
    };
    const std::int64_t n = m_runs.size();
    if (n >= 3) {
        // A group, then its rows once more: one group more.
        const Run group = m_runs.fromEnd(2);
        if (group.groupRows > 1 && group.groups < 0xFFFFFFFF && isRows(m_runs.fromEnd(1), group.length, group.groupRows - 1) &&
            isRows(m_runs.fromEnd(0), group.lastLength, 1)) {
            popRun();
            popRun();
            popRun();
            appendRun({group.length, group.lastLength, group.groupRows, group.groups + 1});
            return;
        }
    }
    if (n >= 4) {
        // Rows of A (at least k of them), one of B, k of A, one of B: two groups of k + 1 rows.
        const Run first = m_runs.fromEnd(3);
        const Run rows = m_runs.fromEnd(1);
        const Run last = m_runs.fromEnd(0);
        const std::int64_t k = rows.groups;
        if (first.groupRows == 1 && first.length > 0 && first.groups >= k && k + 1 <= 0xFFFF &&
            last.length != first.length && isRows(rows, first.length, k) && isRows(last, last.length, 1) &&
            isRows(m_runs.fromEnd(2), last.length, 1)) {
            popRun();
            popRun();
            popRun();
            popRun();
            if (first.groups > k)
                appendRun({first.length, first.length, 1, std::uint32_t(first.groups - k)});
            appendRun({first.length, last.length, std::uint16_t(k + 1), 2});
        }
    }
}

void ReceiveRows::clearRows()
{
    m_runs.clear();
    m_pin = {};
    m_rowCount = 0;
    m_charCount = m_origin;
}

void ReceiveRows::truncate(std::int64_t row)
{
    if (m_runs.empty())
        return;
    if (row <= 0) {
        clearRows();
        return;
    }
    const Located at = locateRow(std::min(row, m_rowCount - 1));
    const Run run = at.run;
    const std::int64_t keep = std::min(row - run.row, run.rows());
    // This run and those after it go; then this one comes back with its first `keep` rows:
    // whole groups, and the rows of a cut group, which are all of the group's first length.
    m_runs.truncate(at.index);
    m_rowCount = run.row;
    m_charCount = run.pos;
    const auto groups = std::uint32_t(run.groupRows ? keep / run.groupRows : 0);
    const auto rest = std::uint32_t(run.groupRows ? keep % run.groupRows : 0);
    if (groups > 0)
        appendRun({run.length, run.lastLength, run.groupRows, groups});
    if (rest > 0)
        appendRun({run.length, run.length, 1, rest});
}

void ReceiveRows::relayout(const ReceiveText& text)
{
    relayoutFrom(text, 0);
}

void ReceiveRows::relayoutFrom(const ReceiveText& text, std::int64_t origin)
{
    m_origin = std::clamp<std::int64_t>(origin, 0, text.size());
    clearRows();
    wrapFrom(text, m_origin);
}

void ReceiveRows::relayout(const ReceiveSnapshot& snapshot, const std::atomic<bool>& cancel)
{
    m_origin = 0;
    clearRows();
    wrapFrom(snapshot, 0, &cancel);
}

void ReceiveRows::appended(const ReceiveText& text)
{
    const std::int64_t last = m_rowCount - 1;
    const std::int64_t start = last >= 0 ? rowStart(last) : m_origin;
    truncate(last);
    wrapFrom(text, start);
}

void ReceiveRows::edited(const ReceiveText& text, std::int64_t from)
{
    // A row's end is decided at the latest by the first character of the row two below it (see
    // the header): the two rows above the changed one may change too, and none before them.
    const std::int64_t row = std::max<std::int64_t>(0, rowOf(from) - 2);
    const std::int64_t start = m_runs.empty() ? m_origin : rowStart(row);
    truncate(row);
    wrapFrom(text, start);
}

template <typename Text>
void ReceiveRows::wrapFrom(const Text& text, std::int64_t start, const std::atomic<bool>* cancel)
{
    const int cols = m_columns;
    std::int64_t rowStartPos = start;
    int x = 0;              // cells taken in the row
    std::int64_t brk = -1;  // position after the row's last blank
    int xAtBrk = 0;

    auto endRow = [&](std::int64_t end) {
        pushRows(end - rowStartPos, 1);
        rowStartPos = end;
        x = 0;
        brk = -1;
    };
    auto widthOf = [&](char16_t c) -> int {
        if (c < 0x80)
            return c == u'\r' ? 0 : 1;
        return m_width ? m_width(c) : 1;
    };
    auto feed = [&](char16_t c, std::int64_t p) {
        if (c == u'\n') {
            endRow(p + 1);
            return;
        }
        if (p - rowStartPos >= kMaxRowChars)
            endRow(p);
        const int w = widthOf(c);
        for (;;) {
            if (x + w <= cols) {
                x += w;
                if (c == u' ') {
                    brk = p + 1;
                    xAtBrk = x;
                }
                return;
            }
            if (c == u' ') {  // a blank at the edge hangs past it and ends the row
                endRow(p + 1);
                return;
            }
            if (brk > rowStartPos) {  // the word moves down to a row of its own
                const int carried = x - xAtBrk;
                endRow(brk);
                x = carried;
                continue;
            }
            if (p > rowStartPos) {
                endRow(p);
                continue;
            }
            x += w;  // wider than the whole row: it gets the row alone
            return;
        }
    };

    // Latin-1 text from its bytes. A run of characters that take one cell and are no blank (the
    // bulk of received text) fills the row up to its edge at once; every other character, and
    // the one that meets the edge, goes through feed().
    auto wrapLatin1 = [&](const char* bytes, std::int64_t k, std::int64_t units, std::int64_t charStart) {
        auto plain = [](std::uint8_t b) { return b < 0x80 && b != ' ' && b != '\r' && b != '\n'; };
        while (k < units) {
            if (!plain(std::uint8_t(bytes[k]))) {
                feed(char16_t(std::uint8_t(bytes[k])), charStart + k);
                ++k;
                continue;
            }
            std::int64_t end = k + 1;
            // Eight bytes at a time while none of them ends the run.
            while (end + 8 <= units && plainWord(bytes + end))
                end += 8;
            while (end < units && plain(std::uint8_t(bytes[end])))
                ++end;
            for (std::int64_t p = charStart + k; p < charStart + end;) {
                const std::int64_t room = std::min<std::int64_t>(cols - x, kMaxRowChars - (p - rowStartPos));
                if (room > 0) {
                    const std::int64_t take = std::min(room, charStart + end - p);
                    x += int(take);
                    p += take;
                } else {
                    feed(char16_t(std::uint8_t(bytes[p - charStart])), p);
                    ++p;
                }
            }
            k = end;
        }
    };

    // Whole hex units per row when a row holds nothing else: "XX " takes 3 cells, and the blank
    // of the last unit may hang.
    const std::int64_t unitsPerRow = (cols + 1) / 3;

    // One plain piece (Hex, Latin1, Utf16) from its character `from` on.
    auto wrapPiece = [&](const ReceiveText::Piece& piece, std::int64_t from) {
        if (piece.kind == ReceiveText::Kind::Latin1) {
            if (const char* bytes = text.pieceData(piece)) {
                wrapLatin1(bytes, from, piece.units, piece.charStart);
                return;
            }
        }
        if (piece.kind != ReceiveText::Kind::Hex) {
            const QString chars = text.mid(piece.charStart + from, piece.chars() - from);
            for (qsizetype k = 0; k < chars.size(); ++k)
                feed(chars[k].unicode(), piece.charStart + from + k);
            return;
        }
        const std::int64_t units = piece.units;
        std::int64_t k = from;
        while (k < 3 * units) {
            if (k % 3 == 0 && unitsPerRow > 0 && rowStartPos >= piece.charStart &&
                (rowStartPos - piece.charStart) % 3 == 0) {
                // The row holds only whole units of this piece: it and the rows after it take
                // unitsPerRow units each, as long as more units follow.
                const std::int64_t remaining = units - (rowStartPos - piece.charStart) / 3;
                const std::int64_t rows = (remaining - 1) / unitsPerRow;
                if (rows > 0) {
                    pushRows(3 * unitsPerRow, rows);
                    rowStartPos += 3 * unitsPerRow * rows;
                    x = 0;
                    brk = -1;
                    k = rowStartPos - piece.charStart;
                    continue;
                }
            }
            // Every unit is two digits and a blank: which digits does not change the wrapping.
            constexpr char16_t unit[3] = {u'0', u'0', u' '};
            for (std::int64_t c = k % 3; c < 3; ++c, ++k)
                feed(unit[c], piece.charStart + k);
        }
    };

    const auto& pieces = text.pieces();
    const std::int64_t first = text.pieceAt(start);
    PagePin pin;
    for (std::int64_t i = std::max<std::int64_t>(first, 0); first >= 0 && i < pieces.size(); ++i) {
        const ReceiveText::Piece whole = pieces.at(i, &pin);
        // Line-broken hex a burst and a line break at a time.
        for (std::int64_t at = std::max(start, whole.charStart) - whole.charStart; at < whole.chars();) {
            if (cancel && cancel->load(std::memory_order_relaxed))
                return;
            const ReceiveText::Piece piece = ReceiveText::plainPartAt(whole, at);
            wrapPiece(piece, std::max(start, piece.charStart) - piece.charStart);
            at = piece.charEnd() - whole.charStart;
        }
    }
    endRow(text.size());
}

template void ReceiveRows::wrapFrom(const ReceiveText&, std::int64_t, const std::atomic<bool>*);
template void ReceiveRows::wrapFrom(const ReceiveSnapshot&, std::int64_t, const std::atomic<bool>*);

std::int64_t ReceiveRows::memoryUsed() const
{
    return m_runs.memoryUsed();
}

}  // namespace terminal
