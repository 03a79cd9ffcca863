#pragma once
// A copy of the receive text's piece list that shares its pools: what the box held at one moment,
// readable on another thread while the window goes on receiving (saving the box to a file).

#include <QString>

#include <cstdint>
#include <memory>

#include "terminal/store/ReceivePool.h"
#include "terminal/ReceiveText.h"

namespace terminal {

// The receive text at one moment, for reading on another thread (saving the box to a file).
// It keeps the pool alive; what it shows never changes, whatever happens to the text after.
class ReceiveSnapshot {
public:
    std::int64_t size() const { return m_size; }
    // As ReceiveText::mid. Safe to call from any thread; calls may run at the same time. When a
    // block of the text or a page of the piece list could not be read back, `readError` gets its
    // errno (else 0).
    QString mid(std::int64_t from, std::int64_t count, int* readError = nullptr) const;

    // What laying out the text reads, as ReceiveText gives it. pieceData() keeps the block it
    // read for the next call: one thread at a time.
    const PagedList<ReceiveText::Piece>& pieces() const { return m_pieces; }
    std::int64_t pieceAt(std::int64_t pos) const;
    const char* pieceData(const ReceiveText::Piece& piece) const;

private:
    friend class ReceiveText;
    // A block of the pool `source` names (not LineBreak); `error` as for ReceivePool::pin.
    ReceivePool::Pin pin(ReceiveText::Source source, std::uint32_t block, int* error = nullptr) const;
    PagedList<ReceiveText::Piece> m_pieces;
    std::shared_ptr<const ReceivePool> m_pool;
    std::shared_ptr<const ReceivePool> m_received;
    std::int64_t m_size = 0;
    mutable ReceivePool::Pin m_pinned;
    mutable std::uint32_t m_pinnedBlock = 0;
    mutable ReceiveText::Source m_pinnedSource = ReceiveText::Source::Own;
};

}  // namespace terminal
