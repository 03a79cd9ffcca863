/*
 * Keeps the receive box's text as a piece table over a ReceivePool, and lays that text out in rows
 * as the box wraps it on screen. ReceiveText stores appended bytes as hex pieces (three characters
 * per byte) and text as Latin-1 or UTF-16 pieces, splits pieces to replace a range, and renders
 * any range back on demand; snapshot() shares the pool so another reader can go on rendering.
 * ReceiveRows keeps run-length rows with a checkpoint every kRunsPerCheckpoint runs and rewraps
 * only from the first row a change can reach. After every change to the text, its owner calls
 * appended(), edited() or relayout().
 */
#include "terminal/ReceiveDocument.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "protocol/HexText.h"

namespace terminal {

// ---- ReceiveText ---------------------------------------------------------------------------------

namespace {

using Piece = ReceiveText::Piece;
using Kind = ReceiveText::Kind;

// Index of the piece holding `pos`, by binary search on charStart; -1 when there are no pieces.
// With pieces starting at 0, 10 and 25, position 12 gives 1, and any position from 25 on gives 2,
// so a position past the end falls in the last piece.
qsizetype pieceIndexAt(const std::vector<Piece>& pieces, std::int64_t pos)
{
    if (pieces.empty())
        return -1;
    auto it = std::upper_bound(pieces.begin(), pieces.end(), pos,
                               [](std::int64_t p, const Piece& piece) { return p < piece.charStart; });
    return std::max<qsizetype>(0, qsizetype(it - pieces.begin()) - 1);
}

// The characters [from, from + count) of `pieces`, clipped to [0, size): a range reaching
// before the start keeps only its part inside. `blockData(block)` gives a block's memory, valid
// until it is called for another block.
template <typename BlockData>
QString renderPieces(const std::vector<Piece>& pieces, std::int64_t size, std::int64_t from, std::int64_t count,
                     BlockData&& blockData)
{
    // Example: from -5 and count 8 become from 0 and count 3.
    if (from < 0) {  // the part before the start is clipped off, not shifted in
        count = count > -from ? count + from : 0;
        from = 0;
    }
    QString out;
    if (count <= 0 || from >= size)
        return out;
    // `end` is clipped to the text's size, so `out` is sized exactly and every character written
    // below fills it.
    const std::int64_t end = from + std::min(count, size - from);
    out.resize(qsizetype(end - from));
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    std::int64_t pos = from;
    // Only the first piece can start before `from`; after it, each piece is read from its start,
    // since `pos` then equals its charStart.
    for (auto i = std::size_t(pieceIndexAt(pieces, from)); i < pieces.size() && pos < end; ++i) {
        const Piece& piece = pieces[i];
        const std::int64_t a = pos - piece.charStart;
        const std::int64_t b = std::min(piece.chars(), end - piece.charStart);
        const char* src = blockData(piece.block) + piece.offset;
        switch (piece.kind) {
        case Kind::Hex:
            // Each byte renders as three characters; a start of k = 4 reads byte 1 and writes its
            // characters 1 and 2 only, so a range may begin or end inside a unit.
            for (std::int64_t k = a; k < b;) {
                char16_t unit[3];
                ReceiveText::hexUnit(std::uint8_t(src[k / 3]), unit);
                for (std::int64_t c = k % 3; c < 3 && k < b; ++c, ++k)
                    *dst++ = unit[c];
            }
            break;
        case Kind::Latin1:
            for (std::int64_t k = a; k < b; ++k)
                *dst++ = char16_t(std::uint8_t(src[k]));
            break;
        case Kind::Utf16:
            std::memcpy(dst, src + 2 * a, std::size_t(b - a) * 2);
            dst += b - a;
            break;
        }
        // `b` is clipped to `end`, so this also stops the loop on the last piece.
        pos = piece.charStart + b;
    }
    return out;
}

}  // namespace

ReceiveText::ReceiveText(QString storeDirectory, std::uint32_t blockSize)
    : m_pool(std::make_shared<ReceivePool>(std::move(storeDirectory), blockSize))
{
}

ReceiveText::~ReceiveText() = default;

void ReceiveText::hexUnit(std::uint8_t byte, char16_t out[3])
{
    const std::array<char, 3> unit = protocol::FormatHexByte(byte);
    std::copy(unit.begin(), unit.end(), out);
}

// One block stays pinned between calls, so rendering a run of pieces in the same block pins it
// once; the returned pointer goes stale when another block is asked for.
const char* ReceiveText::blockData(std::uint32_t block) const
{
    if (!m_pinned || m_pinnedBlock != block) {
        m_pinned = m_pool->pin(block);
        m_pinnedBlock = block;
    }
    return m_pinned.get();
}

// Copies `units` units into the pool as many reservations as it takes. With `extend`, each part
// grows the last piece when it lies right after it in the same block, or becomes a new last piece;
// otherwise the parts go to `out` as pieces of their own and m_pieces is left for the caller to
// change.
void ReceiveText::store(Kind kind, const char* src, std::int64_t units, bool extend,
                        std::vector<Piece>* out)
{
    const std::uint32_t unitSize = kind == Kind::Utf16 ? 2 : 1;
    while (units > 0) {
        // Asks for room for at least one unit, so a UTF-16 unit is never split across blocks; the
        // part stored is what fits.
        const ReceivePool::Room room = m_pool->reserve(unitSize);
        const auto n = std::uint32_t(std::min<std::int64_t>(units, room.bytes / unitSize));
        std::memcpy(room.data, src, std::size_t(n) * unitSize);
        m_pool->commit(n * unitSize);
        Piece* last = extend && !m_pieces.empty() ? &m_pieces.back() : nullptr;
        // Only bytes that really follow the last piece's bytes in the same block can join it;
        // room.contiguous tells whether the pool's room follows what was committed before it.
        if (last && last->kind == kind && last->block == room.block && room.contiguous &&
            last->offset + last->units * unitSize == room.offset) {
            last->units += n;
        } else {
            // charStart is left 0 here; renumber() sets it once the pieces are in place.
            const Piece piece{0, room.block, room.offset, n, kind};
            if (extend)
                m_pieces.push_back(piece);
            else
                out->push_back(piece);
        }
        src += std::size_t(n) * unitSize;
        units -= n;
    }
}

void ReceiveText::storeText(QStringView text, bool extend, std::vector<Piece>* out)
{
    // Text with every character below 0x100 can take one byte per character.
    const bool latin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
    // A short Latin-1 text after a UTF-16 piece joins it: mixed text would otherwise cost a piece
    // for every switch.
    const bool joinUtf16 = extend && !m_pieces.empty() && m_pieces.back().kind == Kind::Utf16 &&
                           text.size() < 64;
    if (latin1 && !joinUtf16) {
        // Latin-1 text is narrowed to bytes first, so store() copies one byte per unit.
        QByteArray bytes(text.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            bytes[i] = char(text[i].unicode());
        store(Kind::Latin1, bytes.constData(), bytes.size(), extend, out);
    } else {
        store(Kind::Utf16, reinterpret_cast<const char*>(text.utf16()), text.size(), extend, out);
    }
}

void ReceiveText::reportStorage()
{
    if (const auto notice = m_pool->takeNotice(); notice && m_onStorageNotice)
        m_onStorageNotice(*notice);
}

void ReceiveText::flushStore()
{
    m_pool->waitForWrites();
    reportStorage();
}

void ReceiveText::setStorageNoticeHandler(std::function<void(const ReceiveStorageNotice&)> handler)
{
    m_onStorageNotice = std::move(handler);
}

// Bytes arriving in hex mode; each takes three characters of the text.
void ReceiveText::appendHex(const char* bytes, std::int64_t count)
{
    if (count <= 0)
        return;
    const std::size_t first = m_pieces.size();
    store(Kind::Hex, bytes, count, true, nullptr);
    // Renumbering starts at the piece before the new ones, because store() may have grown that
    // piece instead of adding one; m_size is updated with it.
    renumber(first ? first - 1 : 0);
    reportStorage();
}

void ReceiveText::appendText(QStringView text)
{
    if (text.isEmpty())
        return;
    const std::size_t first = m_pieces.size();
    storeText(text, true, nullptr);
    renumber(first ? first - 1 : 0);
    reportStorage();
}

// Splits the piece holding `pos` so that a piece starts exactly there, and returns that piece's
// index; at or past the end it returns the piece count, and a position already at a piece's start
// splits nothing.
std::size_t ReceiveText::splitAt(std::int64_t pos)
{
    if (pos >= m_size)
        return m_pieces.size();
    const auto i = std::size_t(pieceAt(pos));
    const Piece piece = m_pieces[i];
    const std::int64_t k = pos - piece.charStart;
    if (k == 0)
        return i;
    std::vector<Piece> parts;
    if (piece.kind == Kind::Hex) {
        // Example: k = 7 gives two whole units kept as hex (six characters), cut 1; the third unit
        // becomes Latin-1 pieces for its character 0, then its character 1 and its blank, and the
        // returned index points at the piece starting with character 1.
        const auto unit = std::uint32_t(k / 3);
        const int cut = int(k % 3);
        if (unit > 0)
            parts.push_back({0, piece.block, piece.offset, unit, Kind::Hex});
        std::size_t splitIndex = parts.size();
        std::uint32_t rest = unit;
        if (cut != 0) {
            // The unit the position cuts becomes text: its characters before and after the cut.
            char16_t chars[3];
            hexUnit(hexByte(piece, unit), chars);
            const char before[2] = {char(chars[0]), char(chars[1])};
            store(Kind::Latin1, before, cut, false, &parts);
            splitIndex = parts.size();
            store(Kind::Latin1, before + cut, 2 - cut, false, &parts);
            // The unit's third character is written as a blank, the layout "XX " the rows assume
            // for a hex unit.
            store(Kind::Latin1, " ", 1, false, &parts);
            rest = unit + 1;
        }
        if (rest < piece.units)
            parts.push_back({0, piece.block, piece.offset + rest, piece.units - rest, Kind::Hex});
        // The hex bytes themselves stay where they are in the pool; only the pieces that name them
        // change.
        m_pieces.erase(m_pieces.begin() + qsizetype(i));
        m_pieces.insert(m_pieces.begin() + qsizetype(i), parts.begin(), parts.end());
        renumber(i);
        return i + splitIndex;
    }
    // A Latin-1 or UTF-16 piece splits into two pieces over the same bytes, the second starting n
    // units further on.
    const std::uint32_t unitSize = piece.kind == Kind::Utf16 ? 2 : 1;
    const auto n = std::uint32_t(k);
    m_pieces[i].units = n;
    m_pieces.insert(m_pieces.begin() + qsizetype(i) + 1,
                    Piece{0, piece.block, piece.offset + n * unitSize, piece.units - n, piece.kind});
    renumber(i);
    return i + 1;
}

void ReceiveText::replace(std::int64_t from, std::int64_t to, QStringView text)
{
    from = std::clamp<std::int64_t>(from, 0, m_size);
    to = std::clamp<std::int64_t>(to, from, m_size);
    const std::size_t i = splitAt(from);
    // Splitting at `to` only changes pieces from index i on and renumbers them, so i stays the
    // index of the first piece of the range, and [i, j) holds exactly the characters from `from`
    // to `to`.
    const std::size_t j = splitAt(to);
    m_pieces.erase(m_pieces.begin() + qsizetype(i), m_pieces.begin() + qsizetype(j));
    std::vector<Piece> inserted;
    // Inserted text is stored as new pieces in `inserted`, never joined to the list's last piece,
    // which may lie after the range.
    if (!text.isEmpty())
        storeText(text, false, &inserted);
    m_pieces.insert(m_pieces.begin() + qsizetype(i), inserted.begin(), inserted.end());
    renumber(i);
    reportStorage();
}

void ReceiveText::clear()
{
    // The cached pin belongs to the pool being cleared or let go.
    m_pinned.reset();
    // A snapshot still reading the pool keeps it, and its file, until it is done.
    if (m_pool.use_count() > 1)
        m_pool = std::make_shared<ReceivePool>(m_pool->directory(), m_pool->blockSize());
    else
        m_pool->clear();
    m_pieces.clear();
    m_pieces.shrink_to_fit();
    m_size = 0;
}

// Sets charStart of each piece from `fromPiece` on from the end of the piece before it, and the
// text's size from the last piece.
void ReceiveText::renumber(std::size_t fromPiece)
{
    std::int64_t pos = fromPiece > 0 && fromPiece <= m_pieces.size() ? m_pieces[fromPiece - 1].charEnd() : 0;
    for (std::size_t i = fromPiece; i < m_pieces.size(); ++i) {
        m_pieces[i].charStart = pos;
        pos += m_pieces[i].chars();
    }
    m_size = m_pieces.empty() ? 0 : m_pieces.back().charEnd();
}

qsizetype ReceiveText::pieceAt(std::int64_t pos) const
{
    return pieceIndexAt(m_pieces, pos);
}

QString ReceiveText::mid(std::int64_t from, std::int64_t count) const
{
    return renderPieces(m_pieces, m_size, from, count, [this](std::uint32_t block) { return blockData(block); });
}

QChar ReceiveText::at(std::int64_t pos) const
{
    // An empty QChar for a position outside the text.
    const QString c = mid(pos, 1);
    return c.isEmpty() ? QChar() : c[0];
}

// The piece list is copied and the pool shared, so later appends, replaces or a clear() here do
// not change what the snapshot renders.
std::shared_ptr<const ReceiveSnapshot> ReceiveText::snapshot() const
{
    auto snap = std::make_shared<ReceiveSnapshot>();
    snap->m_pieces = m_pieces;
    snap->m_pool = m_pool;
    snap->m_size = m_size;
    return snap;
}

std::int64_t ReceiveText::memoryUsed() const
{
    return m_pool->residentBytes() + std::int64_t(m_pieces.capacity() * sizeof(Piece));
}

// Keeps its own pin for the length of one call instead of the text's cached one.
QString ReceiveSnapshot::mid(std::int64_t from, std::int64_t count) const
{
    ReceivePool::Pin pinned;
    std::uint32_t pinnedBlock = 0;
    return renderPieces(m_pieces, m_size, from, count, [&](std::uint32_t block) {
        if (!pinned || pinnedBlock != block) {
            pinned = m_pool->pin(block);
            pinnedBlock = block;
        }
        return pinned.get();
    });
}

// ---- ReceiveRows ---------------------------------------------------------------------------------

namespace {

// Rows of characters that take no room ("\r\r\r...") are cut at this length.
constexpr std::int64_t kMaxRowChars = 4096;

}  // namespace

void ReceiveRows::setGeometry(int columns, WidthFn width)
{
    // Rows are stored as 16-bit lengths; no box is that wide.
    m_columns = std::clamp(columns, 1, 4000);
    m_width = std::move(width);
}

// The run holding `row`, with that run's first row and position: a binary search picks the last
// checkpoint at or before the row, then runs are walked from there. The list must not be empty.
ReceiveRows::Located ReceiveRows::locateRow(std::int64_t row) const
{
    auto it = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), row,
                               [](std::int64_t r, const Checkpoint& c) { return r < c.row; });
    const std::size_t cp = it == m_checkpoints.begin() ? 0 : std::size_t(it - m_checkpoints.begin()) - 1;
    Located at{cp * kRunsPerCheckpoint, m_checkpoints[cp].row, m_checkpoints[cp].pos};
    // The scan stops at the last run, so a row past the end lands in it.
    while (at.run + 1 < m_runs.size() && at.runRow + m_runs[at.run].count <= row) {
        at.runRow += m_runs[at.run].count;
        at.runPos += std::int64_t(m_runs[at.run].count) * m_runs[at.run].length;
        ++at.run;
    }
    return at;
}

ReceiveRows::Located ReceiveRows::locatePos(std::int64_t pos) const
{
    auto it = std::upper_bound(m_checkpoints.begin(), m_checkpoints.end(), pos,
                               [](std::int64_t p, const Checkpoint& c) { return p < c.pos; });
    const std::size_t cp = it == m_checkpoints.begin() ? 0 : std::size_t(it - m_checkpoints.begin()) - 1;
    Located at{cp * kRunsPerCheckpoint, m_checkpoints[cp].row, m_checkpoints[cp].pos};
    while (at.run + 1 < m_runs.size() &&
           at.runPos + std::int64_t(m_runs[at.run].count) * m_runs[at.run].length <= pos) {
        at.runRow += m_runs[at.run].count;
        at.runPos += std::int64_t(m_runs[at.run].count) * m_runs[at.run].length;
        ++at.run;
    }
    return at;
}

// Example: a run of rows of length 81 starting at row 10 and position 500 puts row 12 at 500 + 2 *
// 81 = 662.
std::int64_t ReceiveRows::rowStart(std::int64_t row) const
{
    if (m_runs.empty())
        return 0;
    row = std::clamp<std::int64_t>(row, 0, m_rowCount - 1);
    const Located at = locateRow(row);
    return at.runPos + (row - at.runRow) * m_runs[at.run].length;
}

std::int64_t ReceiveRows::rowLength(std::int64_t row) const
{
    if (m_runs.empty() || row < 0 || row >= m_rowCount)
        return 0;
    return m_runs[locateRow(row).run].length;
}

std::int64_t ReceiveRows::rowOf(std::int64_t pos) const
{
    if (m_runs.empty())
        return 0;
    const Located at = locatePos(pos);
    const Run& run = m_runs[at.run];
    // A run of empty rows has length 0 and maps every position to its first row; a position past
    // the end maps to the last row.
    const std::int64_t k = run.length ? (pos - at.runPos) / run.length : 0;
    return at.runRow + std::clamp<std::int64_t>(k, 0, run.count - 1);
}

// Adds `count` rows of `length` characters, joining the last run while it has the same length and
// room below the 16-bit count of 0xFFFF; otherwise a new run starts with count 0 and the loop
// fills it.
void ReceiveRows::pushRows(std::int64_t length, std::int64_t count)
{
    while (count > 0) {
        if (!m_runs.empty() && m_runs.back().length == length && m_runs.back().count < 0xFFFF) {
            const auto n = std::min<std::int64_t>(count, 0xFFFF - m_runs.back().count);
            m_runs.back().count = std::uint16_t(m_runs.back().count + n);
            m_rowCount += n;
            m_charCount += n * length;
            count -= n;
            continue;
        }
        // Each group of kRunsPerCheckpoint runs gets a checkpoint holding the row and position of
        // its first run, so locateRow and locatePos search checkpoints, not runs.
        if (m_runs.size() % kRunsPerCheckpoint == 0)
            m_checkpoints.push_back({m_rowCount, m_charCount});
        m_runs.push_back({std::uint16_t(length), 0});
    }
}

// Keeps the rows before `row`; their runs and the checkpoints before them are unchanged.
void ReceiveRows::truncate(std::int64_t row)
{
    if (m_runs.empty())
        return;
    if (row <= 0) {
        m_runs.clear();
        m_checkpoints.clear();
        m_rowCount = m_charCount = 0;
        return;
    }
    const Located at = locateRow(row);
    const std::int64_t keep = row - at.runRow;
    m_charCount = at.runPos + keep * m_runs[at.run].length;
    m_rowCount = row;
    // When the cut falls at the start of a run, that run goes too.
    if (keep > 0) {
        m_runs[at.run].count = std::uint16_t(keep);
        m_runs.resize(at.run + 1);
    } else {
        m_runs.resize(at.run);
    }
    // Keeps one checkpoint for each group that still has a run.
    m_checkpoints.resize((m_runs.size() + kRunsPerCheckpoint - 1) / kRunsPerCheckpoint);
}

void ReceiveRows::relayout(const ReceiveText& text)
{
    truncate(0);
    wrapFrom(text, 0);
}

void ReceiveRows::appended(const ReceiveText& text)
{
    // The last row may grow with what was appended (a line without its newline yet), so it is
    // removed and wrapping starts again at its start.
    const std::int64_t last = m_rowCount - 1;
    const std::int64_t start = last >= 0 ? rowStart(last) : 0;
    truncate(last);
    wrapFrom(text, start);
}

void ReceiveRows::edited(const ReceiveText& text, std::int64_t from)
{
    // A row's end is decided at the latest by the first character of the row two below it (see
    // the header): the two rows above the changed one may change too, and none before them.
    const std::int64_t row = std::max<std::int64_t>(0, rowOf(from) - 2);
    // The start is read before truncate() drops the row it comes from.
    const std::int64_t start = m_runs.empty() ? 0 : rowStart(row);
    truncate(row);
    wrapFrom(text, start);
}

// Wraps the text from `start`, which must be a row's start, and appends the rows: a newline ends
// its row, a word that does not fit moves down whole to the next row, and a word wider than the
// row is cut where the row is full. The last row is always added, even empty, so an empty text has
// one empty row.
void ReceiveRows::wrapFrom(const ReceiveText& text, std::int64_t start)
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
    // A carriage return takes no cell; other ASCII takes one, and other characters what m_width
    // says, or one without it.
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
        // A row that holds kMaxRowChars characters ends before the next one, whatever their width.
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
            // Example: with 10 columns, "hello world!" fills "hello worl"; at "d" the row "hello "
            // ends at the blank, and "worl" carries four cells into the next row.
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

    // Whole hex units per row when a row holds nothing else: "XX " takes 3 cells, and the blank
    // of the last unit may hang.
    const std::int64_t unitsPerRow = (cols + 1) / 3;

    const auto& pieces = text.pieces();
    const qsizetype first = text.pieceAt(start);
    for (qsizetype i = std::max<qsizetype>(first, 0); first >= 0 && i < qsizetype(pieces.size()); ++i) {
        const ReceiveText::Piece& piece = pieces[std::size_t(i)];
        const std::int64_t from = std::max(start, piece.charStart) - piece.charStart;
        const QString chars = piece.kind == ReceiveText::Kind::Hex ? QString() : text.mid(piece.charStart + from, piece.chars() - from);
        if (piece.kind != ReceiveText::Kind::Hex) {
            for (qsizetype k = 0; k < chars.size(); ++k)
                feed(chars[k].unicode(), piece.charStart + from + k);
            continue;
        }
        const std::int64_t units = piece.units;
        std::int64_t k = from;
        while (k < 3 * units) {
            if (k % 3 == 0 && unitsPerRow > 0 && rowStartPos >= piece.charStart &&
                (rowStartPos - piece.charStart) % 3 == 0) {
                // The row holds only whole units of this piece: it and the rows after it take
                // unitsPerRow units each, as long as more units follow.
                const std::int64_t remaining = units - (rowStartPos - piece.charStart) / 3;
                // One unit is always left for the per-character feed below, since the last row may
                // share its room with what follows. Example: 80 columns give 27 units per row; 100
                // units remaining give 99 / 27 = 3 rows of 81 characters, each ending in a hanging
                // blank, then 19 units fed one by one.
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
            char16_t unit[3];
            ReceiveText::hexUnit(text.hexByte(piece, std::uint32_t(k / 3)), unit);
            for (std::int64_t c = k % 3; c < 3; ++c, ++k)
                feed(unit[c], piece.charStart + k);
        }
    }
    // Ends the last row, which may be empty, as after a final newline.
    endRow(text.size());
}

std::int64_t ReceiveRows::memoryUsed() const
{
    return std::int64_t(m_runs.capacity() * sizeof(Run) + m_checkpoints.capacity() * sizeof(Checkpoint));
}

}  // namespace terminal
