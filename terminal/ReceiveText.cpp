#include "terminal/ReceiveText.h"
#include "terminal/ReceiveSnapshot.h"

#include <QByteArray>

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

std::int64_t pieceIndexAt(const PagedList<Piece>& pieces, std::int64_t pos, PagePin* pin = nullptr)
{
    if (pieces.empty())
        return -1;
    return std::max<std::int64_t>(0, pieces.partitionPoint([pos](std::int64_t start) { return start <= pos; }, pin) - 1);
}

// The characters [from, from + count) of `pieces`, clipped to [0, size): a range reaching
// before the start keeps only its part inside. `blockData(source, block)` gives a block's memory, valid
// until it is called for another block, or null when the block cannot be read: its characters
// are then U+FFFD (hex keeps its blanks, so the rows stay as they were), never made-up bytes.
// A page of the piece list that cannot be read back shows the same; `pageError`, when given,
// gets the errno of the first such page (else 0).
template <typename BlockData>
QString renderPieces(const PagedList<Piece>& pieces, std::int64_t size, std::int64_t from, std::int64_t count,
                     BlockData&& blockData, int* pageError = nullptr)
{
    if (pageError)
        *pageError = 0;
    constexpr char16_t kUnreadable = 0xFFFD;
    if (from < 0) {  // the part before the start is clipped off, not shifted in
        count = count > -from ? count + from : 0;
        from = 0;
    }
    QString out;
    if (count <= 0 || from >= size)
        return out;
    const std::int64_t end = from + std::min(count, size - from);
    out.resize(qsizetype(end - from));
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    std::int64_t pos = from;
    PagePin pin;
    for (std::int64_t i = pieceIndexAt(pieces, from, &pin); i < pieces.size() && pos < end;) {
        const Piece whole = pieces.at(i, &pin);
        // A page of pieces that cannot be read back gives empty pieces: what they held shows as
        // unreadable, as an unreadable block does.
        if (whole.charEnd() <= pos) {
            ++i;
            continue;
        }
        if (whole.charStart > pos) {
            const std::int64_t gap = std::min(whole.charStart, end) - pos;
            dst = std::fill_n(dst, gap, kUnreadable);
            pos += gap;
            continue;
        }
        // Line-broken hex is read a burst or a line break at a time.
        const Piece piece = ReceiveText::plainPartAt(whole, pos - whole.charStart);
        if (piece.charEnd() >= whole.charEnd())
            ++i;
        const std::int64_t a = pos - piece.charStart;
        const std::int64_t b = std::min(piece.chars(), end - piece.charStart);
        const char* block = blockData(piece.source, piece.block);
        if (!block) {
            for (std::int64_t k = a; k < b; ++k)
                *dst++ = piece.kind == Kind::Hex && k % 3 == 2 ? u' ' : kUnreadable;
            pos = piece.charStart + b;
            continue;
        }
        const char* src = block + piece.offset;
        switch (piece.kind) {
        case Kind::Hex:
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
        case Kind::HexLines:
            break;  // never: line-broken hex is read a part at a time
        }
        pos = piece.charStart + b;
    }
    std::fill_n(dst, std::max<std::int64_t>(0, end - pos), kUnreadable);  // past pieces that could not be read
    if (pageError)
        *pageError = pin.error;
    return out;
}

}  // namespace

ReceiveText::Piece ReceiveText::plainPartAt(const Piece& piece, std::int64_t at)
{
    if (piece.kind != Kind::HexLines)
        return piece;
    const std::int64_t group = std::clamp<std::int64_t>(at / piece.groupChars(), 0, std::int64_t(piece.groups) - 1);
    const std::int64_t start = piece.charStart + group * piece.groupChars();
    const auto offset = std::uint32_t(piece.offset + group * piece.groupBytes());
    if (at - group * piece.groupChars() < 3 * std::int64_t(piece.units))
        return Piece{start, piece.block, offset, piece.units, Kind::Hex, 1, piece.source};
    const std::int64_t breakStart = start + 3 * std::int64_t(piece.units);
    if (piece.source != Source::Own)
        return Piece{breakStart, 0, 0, 2, Kind::Latin1, 1, Source::LineBreak};
    return Piece{breakStart, piece.block, offset + piece.units, 2, Kind::Latin1, 1, Source::Own};
}

ReceiveText::ReceiveText(QString storeDirectory, std::uint32_t blockSize)
    : m_pool(std::make_shared<ReceivePool>(storeDirectory, blockSize)),
      m_pieces(storeDirectory, std::min<std::uint32_t>(blockSize, PagedList<Piece>::kPageBytes))
{
}

ReceiveText::~ReceiveText()
{
    m_pinned.reset();
    ReceivePool::retire(std::move(m_pool));  // closing does not wait for the disk either
}

void ReceiveText::hexUnit(std::uint8_t byte, char16_t out[3])
{
    const std::array<char, 3> unit = protocol::FormatHexByte(byte);
    std::copy(unit.begin(), unit.end(), out);
}

const char* ReceiveText::lineBreakData()
{
    static constexpr char kLineBreak[] = "\r\n";
    return kLineBreak;
}

const char* ReceiveText::blockData(Source source, std::uint32_t block) const
{
    if (source == Source::LineBreak)
        return lineBreakData();
    if (!m_pinned || m_pinnedBlock != block || m_pinnedSource != source) {
        const ReceivePool* pool = source == Source::Received ? m_received.get() : m_pool.get();
        m_pinned = pool ? pool->pin(block) : nullptr;  // null when unreadable: tried again at the next call
        m_pinnedBlock = block;
        m_pinnedSource = source;
    }
    return m_pinned.get();
}

bool ReceiveText::refers(const ReceivedBytes::Span* stored, std::int64_t count)
{
    return stored && stored->size == count && ReferTo(m_received, *stored);
}

void ReceiveText::reference(Kind kind, const ReceivedBytes::Span& stored)
{
    const std::int64_t blockSize = stored.pool->blockSize();
    for (std::int64_t done = 0; done < stored.size;) {
        const std::int64_t where = stored.at + done;
        const auto block = std::uint32_t(where / blockSize);
        const auto offset = std::uint32_t(where % blockSize);
        const auto n = std::uint32_t(std::min(stored.size - done, blockSize - offset));
        Piece* last = m_pieces.empty() ? nullptr : &m_pieces.back();
        if (last && last->kind == kind && last->source == Source::Received && last->block == block &&
            last->offset + last->units == offset) {
            last->units += n;
            m_size = last->charEnd();
        } else {
            place({0, block, offset, n, kind, 1, Source::Received});
        }
        done += n;
    }
}

void ReceiveText::store(Kind kind, const char* src, std::int64_t units, bool extend,
                        std::vector<Piece>* out)
{
    const std::uint32_t unitSize = kind == Kind::Utf16 ? 2 : 1;
    while (units > 0) {
        const ReceivePool::Room room = m_pool->reserve(unitSize);
        const auto n = std::uint32_t(std::min<std::int64_t>(units, room.bytes / unitSize));
        std::memcpy(room.data, src, std::size_t(n) * unitSize);
        m_pool->commit(n * unitSize);
        Piece* last = extend && !m_pieces.empty() ? &m_pieces.back() : nullptr;
        if (last && last->kind == kind && last->source == Source::Own && last->block == room.block &&
            room.contiguous && last->offset + last->units * unitSize == room.offset) {
            last->units += n;
            m_size = last->charEnd();
        } else if (extend) {
            place({0, room.block, room.offset, n, kind});
        } else {
            out->push_back({0, room.block, room.offset, n, kind});
        }
        src += std::size_t(n) * unitSize;
        units -= n;
    }
}

void ReceiveText::storeText(QStringView text, bool extend, std::vector<Piece>* out)
{
    const bool latin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x100; });
    // A short Latin-1 text after a UTF-16 piece joins it: mixed text would otherwise cost a piece
    // for every switch.
    const bool joinUtf16 = extend && !m_pieces.empty() && m_pieces.back().kind == Kind::Utf16 &&
                           text.size() < 64;
    if (latin1 && !joinUtf16) {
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
    m_pieces.waitForWrites();
    reportStorage();
}

void ReceiveText::setStorageNoticeHandler(std::function<void(const ReceiveStorageNotice&)> handler)
{
    m_onStorageNotice = std::move(handler);
}

void ReceiveText::appendHex(const char* bytes, std::int64_t count, const ReceivedBytes::Span* stored)
{
    if (count <= 0)
        return;
    if (refers(stored, count)) {
        reference(Kind::Hex, *stored);
        return;
    }
    store(Kind::Hex, bytes, count, true, nullptr);
    reportStorage();
}

void ReceiveText::appendText(QStringView text)
{
    if (text.isEmpty())
        return;
    storeText(text, true, nullptr);
    if (text == u"\r\n")
        foldLineBreak();
    reportStorage();
}

void ReceiveText::foldLineBreak()
{
    // The last pieces are in memory (see PagedList).
    const std::int64_t n = m_pieces.size();
    if (n < 2)
        return;
    const Piece burst = m_pieces.at(n - 2);
    const Piece lineBreak = m_pieces.back();
    if (burst.kind != Kind::Hex || lineBreak.kind != Kind::Latin1 || lineBreak.units != 2 ||
        lineBreak.source != Source::Own)
        return;
    // Own bytes fold only with the line break right after them in the pool; received bytes
    // referred to fold with any, as their line break is not stored with them.
    if (burst.source == Source::Own &&
        (lineBreak.block != burst.block || lineBreak.offset != burst.offset + burst.units))
        return;
    const char* bytes = pieceData(lineBreak);
    if (!bytes || bytes[0] != '\r' || bytes[1] != '\n')
        return;
    m_pieces.pop_back();
    m_pieces.back() = Piece{burst.charStart, burst.block, burst.offset, burst.units, Kind::HexLines, 1, burst.source};
    if (n >= 3) {
        Piece& before = *m_pieces.inMemory(n - 3);
        const Piece& folded = m_pieces.back();
        if (before.kind == Kind::HexLines && before.source == folded.source && before.units == folded.units &&
            before.block == folded.block &&
            before.offset + std::int64_t(before.groups) * before.groupBytes() == folded.offset &&
            before.groups < 0xFFFFFFFFu) {
            ++before.groups;
            m_pieces.pop_back();
        }
    }
}

void ReceiveText::appendLatin1(const char* bytes, std::int64_t count, const ReceivedBytes::Span* stored)
{
    if (count <= 0)
        return;
    if (!m_pieces.empty() && m_pieces.back().kind == Kind::Utf16 && count < 64) {
        appendText(QString::fromLatin1(bytes, qsizetype(count)));  // joins the UTF-16 piece, as text does
        return;
    }
    if (refers(stored, count)) {
        reference(Kind::Latin1, *stored);
        return;
    }
    store(Kind::Latin1, bytes, count, true, nullptr);
    reportStorage();
}

void ReceiveText::place(Piece piece)
{
    piece.charStart = m_size;
    m_pieces.push_back(piece);
    m_size = piece.charEnd();
}

void ReceiveText::partOf(const Piece& piece, std::int64_t from, std::int64_t to, std::vector<Piece>* out)
{
    from = std::max<std::int64_t>(from, 0);
    to = std::min(to, piece.chars());  // an empty piece from an unreadable page has nothing
    if (from >= to)
        return;
    switch (piece.kind) {
    case Kind::Latin1:
    case Kind::Utf16: {
        const std::uint32_t unitSize = piece.kind == Kind::Utf16 ? 2 : 1;
        out->push_back({0, piece.block, piece.offset + std::uint32_t(from) * unitSize, std::uint32_t(to - from),
                        piece.kind, 1, piece.source});
        return;
    }
    case Kind::Hex: {
        // Whole units stay hex; a unit the range cuts becomes text.
        const std::int64_t firstWhole = (from + 2) / 3;
        const std::int64_t endWhole = to / 3;
        if (firstWhole > endWhole) {  // inside one unit
            storeText(mid(piece.charStart + from, to - from), false, out);
            return;
        }
        if (from < 3 * firstWhole)
            storeText(mid(piece.charStart + from, 3 * firstWhole - from), false, out);
        if (endWhole > firstWhole)
            out->push_back({0, piece.block, piece.offset + std::uint32_t(firstWhole),
                            std::uint32_t(endWhole - firstWhole), Kind::Hex, 1, piece.source});
        if (to > 3 * endWhole)
            storeText(mid(piece.charStart + 3 * endWhole, to - 3 * endWhole), false, out);
        return;
    }
    case Kind::HexLines: {
        // Whole bursts with their line breaks stay line-broken hex; a burst or line break that
        // the range cuts is cut as a plain piece.
        const std::int64_t groupChars = piece.groupChars();
        const std::int64_t stride = piece.groupBytes();
        for (std::int64_t at = from; at < to;) {
            if (at % groupChars == 0 && to - at >= groupChars) {
                const std::int64_t groups = (to - at) / groupChars;
                out->push_back({0, piece.block, std::uint32_t(piece.offset + at / groupChars * stride), piece.units,
                                Kind::HexLines, std::uint32_t(groups), piece.source});
                at += groups * groupChars;
                continue;
            }
            const Piece plain = plainPartAt(piece, at);
            const std::int64_t plainFrom = plain.charStart - piece.charStart;
            const std::int64_t end = std::min(to, plainFrom + plain.chars());
            partOf(plain, at - plainFrom, end - plainFrom, out);
            at = end;
        }
        return;
    }
    }
}

void ReceiveText::replace(std::int64_t from, std::int64_t to, QStringView text)
{
    from = std::clamp<std::int64_t>(from, 0, m_size);
    to = std::clamp<std::int64_t>(to, from, m_size);
    // What stays of the first piece touched, the new text and what stays of the piece holding
    // `to`; then the pieces after it as they were, at their new positions.
    const std::int64_t n = m_pieces.size();
    const std::int64_t i = from < m_size ? pieceAt(from) : n;
    const std::int64_t j = to < m_size ? pieceAt(to) : n;
    std::vector<Piece> parts;
    if (i < n) {
        const Piece first = m_pieces.at(i);
        partOf(first, 0, from - first.charStart, &parts);
    }
    if (!text.isEmpty())
        storeText(text, false, &parts);
    if (j < n) {
        const Piece last = m_pieces.at(j);
        partOf(last, to - last.charStart, last.chars(), &parts);
    }
    const PagedList<Piece> after = j + 1 < n ? m_pieces.snapshot() : PagedList<Piece>();
    m_pieces.truncate(i);
    m_size = m_pieces.empty() ? 0 : m_pieces.back().charEnd();
    for (const Piece& piece : parts)
        place(piece);
    PagePin pin;
    for (std::int64_t k = j + 1; k < n; ++k)
        place(after.at(k, &pin));
    reportStorage();
}

void ReceiveText::clear()
{
    m_pinned.reset();
    // A new pool at once; the old one ends in the background once its writer has finished the
    // block it may be writing (a snapshot still reading it keeps it until it is done).
    ReceivePool::retire(std::exchange(m_pool, std::make_shared<ReceivePool>(m_pool->directory(), m_pool->blockSize())));
    m_received.reset();
    m_pieces.clear();
    m_size = 0;
}

std::int64_t ReceiveText::pieceAt(std::int64_t pos) const
{
    return pieceIndexAt(m_pieces, pos);
}

QString ReceiveText::mid(std::int64_t from, std::int64_t count) const
{
    return renderPieces(m_pieces, m_size, from, count,
                        [this](Source source, std::uint32_t block) { return blockData(source, block); });
}

QChar ReceiveText::at(std::int64_t pos) const
{
    const QString c = mid(pos, 1);
    return c.isEmpty() ? QChar() : c[0];
}

std::shared_ptr<const ReceiveSnapshot> ReceiveText::snapshot() const
{
    auto snap = std::make_shared<ReceiveSnapshot>();
    snap->m_pieces = m_pieces.snapshot();
    snap->m_pool = m_pool;
    snap->m_received = m_received;
    snap->m_size = m_size;
    return snap;
}

std::int64_t ReceiveText::memoryUsed() const
{
    return m_pool->residentBytes() + m_pieces.memoryUsed();
}

std::int64_t ReceiveSnapshot::pieceAt(std::int64_t pos) const
{
    return pieceIndexAt(m_pieces, pos);
}

ReceivePool::Pin ReceiveSnapshot::pin(ReceiveText::Source source, std::uint32_t block, int* error) const
{
    const ReceivePool* pool = source == ReceiveText::Source::Received ? m_received.get() : m_pool.get();
    return pool ? pool->pin(block, error) : nullptr;
}

const char* ReceiveSnapshot::pieceData(const ReceiveText::Piece& piece) const
{
    if (piece.source == ReceiveText::Source::LineBreak)
        return ReceiveText::lineBreakData() + piece.offset;
    if (!m_pinned || m_pinnedBlock != piece.block || m_pinnedSource != piece.source) {
        m_pinned = pin(piece.source, piece.block);
        m_pinnedBlock = piece.block;
        m_pinnedSource = piece.source;
    }
    return m_pinned ? m_pinned.get() + piece.offset : nullptr;
}

QString ReceiveSnapshot::mid(std::int64_t from, std::int64_t count, int* readError) const
{
    ReceivePool::Pin pinned;
    std::uint32_t pinnedBlock = 0;
    ReceiveText::Source pinnedSource = ReceiveText::Source::Own;
    int error = 0;
    int pageError = 0;
    QString chars = renderPieces(m_pieces, m_size, from, count, [&](ReceiveText::Source source, std::uint32_t block) {
        if (source == ReceiveText::Source::LineBreak)
            return ReceiveText::lineBreakData();
        if (!pinned || pinnedBlock != block || pinnedSource != source) {
            int e = 0;
            pinned = pin(source, block, &e);
            pinnedBlock = block;
            pinnedSource = source;
            if (e != 0 && error == 0)
                error = e;
        }
        return pinned.get();
    }, &pageError);
    if (readError)
        *readError = error != 0 ? error : pageError;
    return chars;
}

}  // namespace terminal
