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
// until it is called for another block, or null when the block cannot be read: its characters
// are then U+FFFD (hex keeps its blanks, so the rows stay as they were), never made-up bytes.
template <typename BlockData>
QString renderPieces(const std::vector<Piece>& pieces, std::int64_t size, std::int64_t from, std::int64_t count,
                     BlockData&& blockData)
{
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
    for (auto i = std::size_t(pieceIndexAt(pieces, from)); i < pieces.size() && pos < end;) {
        // Line-broken hex is read a burst or a line break at a time.
        const Piece piece = ReceiveText::plainPartAt(pieces[i], pos - pieces[i].charStart);
        if (piece.charEnd() >= pieces[i].charEnd())
            ++i;
        const std::int64_t a = pos - piece.charStart;
        const std::int64_t b = std::min(piece.chars(), end - piece.charStart);
        const char* block = blockData(piece.block);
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
    return out;
}

}  // namespace

ReceiveText::Piece ReceiveText::plainPartAt(const Piece& piece, std::int64_t at)
{
    if (piece.kind != Kind::HexLines)
        return piece;
    const std::int64_t group = std::clamp<std::int64_t>(at / piece.groupChars(), 0, std::int64_t(piece.groups) - 1);
    const std::int64_t start = piece.charStart + group * piece.groupChars();
    const auto offset = std::uint32_t(piece.offset + group * (std::int64_t(piece.units) + 2));
    if (at - group * piece.groupChars() < 3 * std::int64_t(piece.units))
        return Piece{start, piece.block, offset, piece.units, Kind::Hex};
    return Piece{start + 3 * std::int64_t(piece.units), piece.block, offset + piece.units, 2, Kind::Latin1};
}

ReceiveText::ReceiveText(QString storeDirectory, std::uint32_t blockSize)
    : m_pool(std::make_shared<ReceivePool>(std::move(storeDirectory), blockSize))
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

const char* ReceiveText::blockData(std::uint32_t block) const
{
    if (!m_pinned || m_pinnedBlock != block) {
        m_pinned = m_pool->pin(block);  // null when unreadable: tried again at the next call
        m_pinnedBlock = block;
    }
    return m_pinned.get();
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
        if (last && last->kind == kind && last->block == room.block && room.contiguous &&
            last->offset + last->units * unitSize == room.offset) {
            last->units += n;
        } else {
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
    reportStorage();
}

void ReceiveText::setStorageNoticeHandler(std::function<void(const ReceiveStorageNotice&)> handler)
{
    m_onStorageNotice = std::move(handler);
}

void ReceiveText::appendHex(const char* bytes, std::int64_t count)
{
    if (count <= 0)
        return;
    const std::size_t first = m_pieces.size();
    store(Kind::Hex, bytes, count, true, nullptr);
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
    if (text == u"\r\n")
        foldLineBreak();
    reportStorage();
}

void ReceiveText::foldLineBreak()
{
    const std::size_t n = m_pieces.size();
    if (n < 2)
        return;
    const Piece burst = m_pieces[n - 2];
    const Piece lineBreak = m_pieces[n - 1];
    if (burst.kind != Kind::Hex || lineBreak.kind != Kind::Latin1 || lineBreak.units != 2 ||
        lineBreak.block != burst.block || lineBreak.offset != burst.offset + burst.units)
        return;
    const char* bytes = pieceData(lineBreak);
    if (!bytes || bytes[0] != '\r' || bytes[1] != '\n')
        return;
    m_pieces.pop_back();
    m_pieces.back() = Piece{burst.charStart, burst.block, burst.offset, burst.units, Kind::HexLines, 1};
    if (n >= 3) {
        Piece& before = m_pieces[n - 3];
        if (before.kind == Kind::HexLines && before.units == burst.units && before.block == burst.block &&
            before.offset + std::int64_t(before.groups) * (before.units + 2) == burst.offset &&
            before.groups < 0xFFFFFFFFu) {
            ++before.groups;
            m_pieces.pop_back();
        }
    }
}

void ReceiveText::appendLatin1(const char* bytes, std::int64_t count)
{
    if (count <= 0)
        return;
    if (!m_pieces.empty() && m_pieces.back().kind == Kind::Utf16 && count < 64) {
        appendText(QString::fromLatin1(bytes, qsizetype(count)));  // joins the UTF-16 piece, as text does
        return;
    }
    const std::size_t first = m_pieces.size();
    store(Kind::Latin1, bytes, count, true, nullptr);
    renumber(first ? first - 1 : 0);
    reportStorage();
}

std::size_t ReceiveText::splitAt(std::int64_t pos)
{
    if (pos >= m_size)
        return m_pieces.size();
    const auto i = std::size_t(pieceAt(pos));
    const Piece piece = m_pieces[i];
    const std::int64_t k = pos - piece.charStart;
    if (k == 0)
        return i;
    if (piece.kind == Kind::HexLines) {
        // The burst (or line break) that holds the position becomes plain pieces, the bursts
        // before and after it stay line-broken hex; then the plain piece is split.
        const std::int64_t group = k / piece.groupChars();
        const std::uint32_t stride = piece.units + 2;
        std::vector<Piece> parts;
        if (group > 0)
            parts.push_back({0, piece.block, piece.offset, piece.units, Kind::HexLines, std::uint32_t(group)});
        const auto at = std::uint32_t(piece.offset + group * stride);
        parts.push_back({0, piece.block, at, piece.units, Kind::Hex});
        parts.push_back({0, piece.block, at + piece.units, 2, Kind::Latin1});
        if (group + 1 < std::int64_t(piece.groups))
            parts.push_back({0, piece.block, at + stride, piece.units, Kind::HexLines, std::uint32_t(piece.groups - group - 1)});
        m_pieces.erase(m_pieces.begin() + qsizetype(i));
        m_pieces.insert(m_pieces.begin() + qsizetype(i), parts.begin(), parts.end());
        renumber(i);
        return splitAt(pos);
    }
    std::vector<Piece> parts;
    if (piece.kind == Kind::Hex) {
        const auto unit = std::uint32_t(k / 3);
        const int cut = int(k % 3);
        if (unit > 0)
            parts.push_back({0, piece.block, piece.offset, unit, Kind::Hex});
        std::size_t splitIndex = parts.size();
        std::uint32_t rest = unit;
        if (cut != 0) {
            // The unit the position cuts becomes text: its characters before and after the cut.
            const QString chars = mid(piece.charStart + 3 * std::int64_t(unit), 3);
            const char before[2] = {char(chars[0].unicode()), char(chars[1].unicode())};
            store(Kind::Latin1, before, cut, false, &parts);
            splitIndex = parts.size();
            store(Kind::Latin1, before + cut, 2 - cut, false, &parts);
            store(Kind::Latin1, " ", 1, false, &parts);
            rest = unit + 1;
        }
        if (rest < piece.units)
            parts.push_back({0, piece.block, piece.offset + rest, piece.units - rest, Kind::Hex});
        m_pieces.erase(m_pieces.begin() + qsizetype(i));
        m_pieces.insert(m_pieces.begin() + qsizetype(i), parts.begin(), parts.end());
        renumber(i);
        return i + splitIndex;
    }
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
    const std::size_t j = splitAt(to);
    m_pieces.erase(m_pieces.begin() + qsizetype(i), m_pieces.begin() + qsizetype(j));
    std::vector<Piece> inserted;
    if (!text.isEmpty())
        storeText(text, false, &inserted);
    m_pieces.insert(m_pieces.begin() + qsizetype(i), inserted.begin(), inserted.end());
    renumber(i);
    reportStorage();
}

void ReceiveText::clear()
{
    m_pinned.reset();
    // A new pool at once; the old one ends in the background once its writer has finished the
    // block it may be writing (a snapshot still reading it keeps it until it is done).
    ReceivePool::retire(std::exchange(m_pool, std::make_shared<ReceivePool>(m_pool->directory(), m_pool->blockSize())));
    m_pieces.clear();
    m_pieces.shrink_to_fit();
    m_size = 0;
}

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
    const QString c = mid(pos, 1);
    return c.isEmpty() ? QChar() : c[0];
}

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

qsizetype ReceiveSnapshot::pieceAt(std::int64_t pos) const
{
    return pieceIndexAt(m_pieces, pos);
}

const char* ReceiveSnapshot::pieceData(const ReceiveText::Piece& piece) const
{
    if (!m_pinned || m_pinnedBlock != piece.block) {
        m_pinned = m_pool->pin(piece.block);
        m_pinnedBlock = piece.block;
    }
    return m_pinned ? m_pinned.get() + piece.offset : nullptr;
}

QString ReceiveSnapshot::mid(std::int64_t from, std::int64_t count, int* readError) const
{
    ReceivePool::Pin pinned;
    std::uint32_t pinnedBlock = 0;
    int error = 0;
    QString chars = renderPieces(m_pieces, m_size, from, count, [&](std::uint32_t block) {
        if (!pinned || pinnedBlock != block) {
            int e = 0;
            pinned = m_pool->pin(block, &e);
            pinnedBlock = block;
            if (e != 0 && error == 0)
                error = e;
        }
        return pinned.get();
    });
    if (readError)
        *readError = error;
    return chars;
}

}  // namespace terminal
