#pragma once
// What the receive box holds, kept compactly, and how it wraps into rows.
//
// ReceiveText is a piece table over an append-only pool of 1 MiB blocks (ReceivePool) that lives
// in an unnamed file on disk: only the block being filled and the few blocks last read are in
// memory, so hours of history cost disk space, not memory. Received hex is kept as the bytes
// themselves (one byte for the three characters "XX "), text as Latin-1 while it fits and as
// UTF-16 from the first character that does not. The characters ("00 0D ", "\r\n", ...) exist
// only when asked for, which the view does for the rows on screen. Appending at the end extends
// the last piece; typing in the middle splits pieces and appends the typed text to the pool.
// Blocks are never rewritten, so appending costs the same however much is held, and a snapshot
// (a copy of the piece list sharing the pool) can be read on another thread while the window
// goes on receiving: that is how the box is saved to a file, as a streamed copy.
//
// Received bytes shown as they are (hex, and text that is ASCII) are not copied at all: the
// traffic path stores every read once (ReceivedBytes), and a piece refers to the read there
// (Source::Received). Line breaks, typed text and decoded text go to the box's own pool.
//
// The piece list is a PagedList: bursts of ever new lengths in hex add a piece each, and all
// but the last page or so of them live in a file of their own, so memory stays put however
// long the box receives. An edit cuts the list back to the edited piece and appends the rest
// anew (pages on file are never changed), as the rows after an edit are wrapped anew.

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "terminal/PagedList.h"
#include "terminal/store/ReceivePool.h"
#include "terminal/store/ReceivedBytes.h"

namespace terminal {

class ReceiveSnapshot;

class ReceiveText {
public:
    // HexLines: `groups` times a burst of `units` bytes shown as hex and the line break after it
    // ("\r\n"), the bursts and line breaks one after the other in the text's own pool; or, for
    // received bytes referred to, the bursts one after the other among them, each followed by a
    // line break that no pool holds. A device that answers a poll with replies of one length
    // fills the box with such bursts; one piece holds them all, so regular traffic does not grow
    // the piece list with each line break.
    enum class Kind : std::uint8_t { Hex, Latin1, Utf16, HexLines };
    // Where a piece's units are: the text's own pool, the received bytes it refers to, or (for
    // the line break of a HexLines burst among those) the two characters "\r\n" of no pool.
    enum class Source : std::uint8_t { Own, Received, LineBreak };

    struct Piece {
        std::int64_t charStart;  // position of its first character in the whole text
        std::uint32_t block;     // pool block holding its data
        std::uint32_t offset;    // byte offset of its data in that block
        std::uint32_t units;     // bytes (Hex, Latin1; a HexLines burst) or UTF-16 code units
        Kind kind;
        std::uint32_t groups = 1;  // HexLines: bursts with their line breaks
        Source source = Source::Own;
        std::int64_t groupChars() const { return 3 * std::int64_t(units) + 2; }
        // Bytes of the pool a HexLines group takes: its line break is stored in the own pool only.
        std::int64_t groupBytes() const { return std::int64_t(units) + (source == Source::Own ? 2 : 0); }
        std::int64_t chars() const
        {
            switch (kind) {
            case Kind::Hex: return 3 * std::int64_t(units);
            case Kind::HexLines: return std::int64_t(groups) * groupChars();
            default: return units;
            }
        }
        std::int64_t charEnd() const { return charStart + chars(); }
        std::int64_t key() const { return charStart; }
    };
    // A piece as plain pieces (Hex, Latin1, Utf16): itself, or for HexLines the burst (Hex) or
    // line break (Latin1) that holds its character `at` (counted from the piece's start).
    static Piece plainPartAt(const Piece& piece, std::int64_t at);

    // The pool's file goes to `storeDirectory`, in blocks of `blockSize` (see ReceivePool); so do
    // the pages of the piece list, in pages of at most 64 KiB.
    explicit ReceiveText(QString storeDirectory = ReceivePool::defaultDirectory(),
                         std::uint32_t blockSize = ReceivePool::kBlockSize);
    ~ReceiveText();
    ReceiveText(const ReceiveText&) = delete;
    ReceiveText& operator=(const ReceiveText&) = delete;

    std::int64_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    // `stored`, when given, says where these very bytes are among the received bytes: the text
    // refers to them there instead of copying them.
    void appendHex(const char* bytes, std::int64_t count, const ReceivedBytes::Span* stored = nullptr);
    void appendText(QStringView text);
    // Appends characters given as Latin-1 bytes (each byte the character of its code).
    void appendLatin1(const char* bytes, std::int64_t count, const ReceivedBytes::Span* stored = nullptr);
    // Replaces the characters [from, to) with `text`. A hex unit that the range cuts is kept as
    // text for its remaining characters.
    void replace(std::int64_t from, std::int64_t to, QStringView text);
    // Empties the text and frees the pool's file space at once (while a snapshot still reads
    // the old pool, when that snapshot is released).
    void clear();

    // The characters [from, from + count), clipped to the text: mid(-1, 2) is the first one.
    // Characters of a block that cannot be read back from the store's file are U+FFFD (the
    // blanks of hex stay).
    QString mid(std::int64_t from, std::int64_t count) const;
    // The character at `pos`; no character (QChar()) outside the text.
    QChar at(std::int64_t pos) const;

    // The text as it is now, readable from any thread while this one changes: the pieces are
    // copied (a few bytes for each burst received), the pool's blocks are shared.
    std::shared_ptr<const ReceiveSnapshot> snapshot() const;

    const PagedList<Piece>& pieces() const { return m_pieces; }
    // The stored units of `piece` (bytes for hex and Latin-1), valid until the next call on this
    // text; null when its block cannot be read back.
    const char* pieceData(const Piece& piece) const
    {
        const char* block = blockData(piece.source, piece.block);
        return block ? block + piece.offset : nullptr;
    }
    // Index of the piece holding `pos` (the last piece when pos == size()); -1 when empty.
    std::int64_t pieceAt(std::int64_t pos) const;

    // Memory the text holds, in bytes (its own pool's blocks in memory and the piece list; the
    // received bytes it refers to are ReceivedBytes' to count).
    std::int64_t memoryUsed() const;
    // Disk space the pool's file takes.
    std::int64_t fileBytes() const { return m_pool->fileBytes(); }

    // Called on this thread, once, at the first append or edit after the pool's file could not
    // be created or stopped taking data (the file is written on another thread); everything from
    // then on is kept in memory, and nothing is lost. After clear() the file is tried again, and
    // a new failure is reported again.
    void setStorageNoticeHandler(std::function<void(const ReceiveStorageNotice&)> handler);
    // True while new data is kept in memory because the file failed.
    bool storedInMemory() const { return m_pool->inMemoryOnly(); }
    // Waits until the full blocks (and the piece list's pages) are written to the file (or kept
    // in memory, when that failed) and reports a failure now rather than at the next change.
    void flushStore();

    // Renders a byte as the view shows it in hex: two upper-case digits and a blank.
    static void hexUnit(std::uint8_t byte, char16_t out[3]);
    // The units of Source::LineBreak: "\r\n".
    static const char* lineBreakData();

private:
    // The block's memory, pinned until another block is asked for.
    const char* blockData(Source source, std::uint32_t block) const;
    // Whether `stored` can be referred to rather than copied.
    bool refers(const ReceivedBytes::Span* stored, std::int64_t count);
    // Adds pieces of `kind` for the stored bytes, extending the last piece where they follow it.
    void reference(Kind kind, const ReceivedBytes::Span& stored);
    void reportStorage();
    // Copies `units` units into the pool as pieces of `kind`: when `extend`, at the end of the
    // text, extending the last piece when it ends where the pool does; otherwise the new pieces
    // go to `out`, to be placed by the caller.
    void store(Kind kind, const char* data, std::int64_t units, bool extend, std::vector<Piece>* out);
    void storeText(QStringView text, bool extend, std::vector<Piece>* out);
    // Appends `piece` at the end of the text.
    void place(Piece piece);
    // The characters [from, to) of `piece` (counted from its start) as pieces: itself cut down,
    // and a hex unit that the range cuts as text for its characters inside the range.
    void partOf(const Piece& piece, std::int64_t from, std::int64_t to, std::vector<Piece>* out);
    // Folds a burst of hex and the line break just appended after it into the HexLines piece
    // before them, when they are the same length and follow it in the pool.
    void foldLineBreak();

    std::shared_ptr<ReceivePool> m_pool;
    std::shared_ptr<const ReceivePool> m_received;  // what pieces refer to, once one does
    mutable Source m_pinnedSource = Source::Own;
    mutable std::uint32_t m_pinnedBlock = 0;
    mutable ReceivePool::Pin m_pinned;
    PagedList<Piece> m_pieces;
    std::int64_t m_size = 0;
    std::function<void(const ReceiveStorageNotice&)> m_onStorageNotice;
};

}  // namespace terminal
