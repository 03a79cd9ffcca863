#pragma once
// What the receive box holds, kept compactly, and how it wraps into rows.
//
// ReceiveText is a piece table over an append-only pool of 1 MiB blocks. Received hex is kept as
// the bytes themselves (one byte for the three characters "XX "), text as Latin-1 while it fits
// and as UTF-16 from the first character that does not. The characters ("00 0D ", "\r\n", ...)
// exist only when asked for, which the view does for the rows on screen. Appending at the end
// extends the last piece; typing in the middle splits pieces and appends the typed text to the
// pool. Blocks are never reallocated, so appending costs the same however much is held.
//
// ReceiveRows is the wrapped layout: a run-length list of row lengths (a row is a range of
// characters) with a checkpoint every few runs, so that finding a row or the row of a position is
// a binary search plus a short walk. Wrapping is greedy, breaks after a blank where it can
// (a blank at the right edge hangs past it) and ends a row at "\n"; "\r" takes no room. Since a
// greedy row depends only on the characters from its start, appending re-wraps just the last
// row, and an edit re-wraps from the row before the one it touches. Runs of hex units are wrapped
// arithmetically, so one endless row of hex costs a few runs, not one entry per row.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace terminal {

class ReceiveText {
public:
    enum class Kind : std::uint8_t { Hex, Latin1, Utf16 };

    struct Piece {
        std::int64_t charStart;  // position of its first character in the whole text
        std::uint32_t block;     // pool block holding its data
        std::uint32_t offset;    // byte offset of its data in that block
        std::uint32_t units;     // bytes (Hex, Latin1) or UTF-16 code units
        Kind kind;
        std::int64_t chars() const { return kind == Kind::Hex ? 3 * std::int64_t(units) : units; }
        std::int64_t charEnd() const { return charStart + chars(); }
    };

    std::int64_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    void appendHex(const char* bytes, std::int64_t count);
    void appendText(QStringView text);
    // Replaces the characters [from, to) with `text`. A hex unit that the range cuts is kept as
    // text for its remaining characters.
    void replace(std::int64_t from, std::int64_t to, QStringView text);
    void clear();

    // The characters [from, from + count), clipped to the text.
    QString mid(std::int64_t from, std::int64_t count) const;
    QChar at(std::int64_t pos) const;

    const std::vector<Piece>& pieces() const { return m_pieces; }
    // The `unit`th byte of a hex piece.
    std::uint8_t hexByte(const Piece& piece, std::uint32_t unit) const
    {
        return std::uint8_t(*data(piece.block, piece.offset + unit));
    }
    // Index of the piece holding `pos` (the last piece when pos == size()); -1 when empty.
    qsizetype pieceAt(std::int64_t pos) const;

    // Memory the text holds, in bytes (pool blocks in use and the piece list).
    std::int64_t memoryUsed() const;

    // Renders a byte as the view shows it in hex: two upper-case digits and a blank.
    static void hexUnit(std::uint8_t byte, char16_t out[3]);

private:
    char* data(std::uint32_t block, std::uint32_t offset) const { return m_blocks[block].get() + offset; }
    // Copies `units` units into the pool as pieces of `kind`, extending the last piece when
    // `extend` and it ends where the pool does; otherwise the new pieces go to `out`.
    void store(Kind kind, const char* data, std::int64_t units, bool extend, std::vector<Piece>* out);
    void storeText(QStringView text, bool extend, std::vector<Piece>* out);
    std::size_t splitAt(std::int64_t pos);
    void renumber(std::size_t fromPiece);

    static constexpr std::uint32_t kBlockSize = 1u << 20;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    std::uint32_t m_used = kBlockSize;  // bytes used in the last block
    std::vector<Piece> m_pieces;
    std::int64_t m_size = 0;
};

class ReceiveRows {
public:
    // Cells a character takes on screen: 0, 1 or 2.
    using WidthFn = std::function<int(char16_t)>;

    void setGeometry(int columns, WidthFn width);
    int columns() const { return m_columns; }

    // Lays out all of `text` afresh.
    void relayout(const ReceiveText& text);
    // After characters were appended at the end: re-wraps the last row and what follows it.
    void appended(const ReceiveText& text);
    // After the characters from `from` on changed (an edit, a paste): rows before it stay.
    void edited(const ReceiveText& text, std::int64_t from);

    std::int64_t rowCount() const { return m_rowCount; }
    std::int64_t rowStart(std::int64_t row) const;
    std::int64_t rowLength(std::int64_t row) const;
    std::int64_t rowOf(std::int64_t pos) const;  // a row start belongs to the row it starts

    std::int64_t memoryUsed() const;

private:
    struct Run {
        std::uint16_t length;  // characters per row
        std::uint16_t count;   // rows of that length
    };
    struct Checkpoint {
        std::int64_t row;
        std::int64_t pos;
    };
    static constexpr std::size_t kRunsPerCheckpoint = 64;

    struct Located {
        std::size_t run;
        std::int64_t runRow;  // first row of the run
        std::int64_t runPos;  // first character of the run
    };
    Located locateRow(std::int64_t row) const;
    Located locatePos(std::int64_t pos) const;
    void truncate(std::int64_t row);
    void pushRows(std::int64_t length, std::int64_t count);
    void wrapFrom(const ReceiveText& text, std::int64_t start);

    int m_columns = 80;
    WidthFn m_width;
    std::vector<Run> m_runs;
    std::vector<Checkpoint> m_checkpoints;  // one for each kRunsPerCheckpoint runs: where it starts
    std::int64_t m_rowCount = 0;
    std::int64_t m_charCount = 0;
};

}  // namespace terminal
