/*
 * Appends each read's bytes at the end of one shared ReceivePool and returns a Span naming the
 * pool, the start offset and the size, so holders keep positions instead of copies. A fresh pool
 * replaces the current one only when ReceivedBytes is its sole owner. AppendToPool and
 * ReadFromPool turn a flat offset into block = offset / blockSize and offset % blockSize, which
 * works because one-byte units fill every block to its end.
 */
#include "terminal/store/ReceivedBytes.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace terminal {

ReceivedBytes::ReceivedBytes(QString directory, std::uint32_t blockSize)
    : m_pool(std::make_shared<ReceivePool>(std::move(directory), blockSize))
{
}

ReceivedBytes::~ReceivedBytes()
{
    // retire() takes over ending the pool, so the window thread never waits for its writer; Spans
    // still held elsewhere keep the pool alive.
    ReceivePool::retire(std::move(m_pool));
}

void ReceivedBytes::startAfreshIfUnused()
{
    // m_end == 0 means no bytes went in since the last fresh pool, so there is nothing to free; a
    // use_count above 1 means some Span still refers to this pool, and its offsets must stay
    // valid.
    if (m_end == 0 || m_pool.use_count() > 1)
        return;
    auto fresh = std::make_shared<ReceivePool>(m_pool->directory(), m_pool->blockSize());
    ReceivePool::retire(std::exchange(m_pool, std::move(fresh)));
    // Offsets restart at 0 in the new pool.
    m_end = 0;
}

ReceivedBytes::Span ReceivedBytes::append(const char* data, std::int64_t size)
{
    startAfreshIfUnused();
    // Zero or negative sizes reserve nothing and return an empty Span at the current end.
    if (size <= 0)
        return {m_pool, m_end, 0};
    const std::int64_t at = AppendToPool(*m_pool, data, size);
    // With 4096-byte blocks, appending 5000 bytes to an empty pool gives at 0 and m_end 5000.
    m_end = at + size;
    return {m_pool, at, size};
}

bool ReferTo(std::shared_ptr<const ReceivePool>& held, const ReceivedBytes::Span& stored)
{
    // A Span without a pool refers to nothing, so it never matches.
    if (!stored.pool)
        return false;
    if (!held)
        held = stored.pool;
    return stored.pool == held;
}

std::int64_t AppendToPool(ReceivePool& pool, const char* data, std::int64_t size)
{
    const std::int64_t blockSize = pool.blockSize();
    std::int64_t at = -1;
    for (std::int64_t done = 0; done < size;) {
        const ReceivePool::Room room = pool.reserve(1);
        // Only the first room decides where the range starts; later rooms follow straight after
        // it.
        if (at < 0)
            at = std::int64_t(room.block) * blockSize + room.offset;
        const auto n = std::uint32_t(std::min<std::int64_t>(size - done, room.bytes));
        std::memcpy(room.data, data + done, n);
        pool.commit(n);
        done += n;
    }
    return at;
}

bool ReadFromPool(const ReceivePool& pool, std::int64_t at, std::int64_t size, char* out)
{
    const std::int64_t blockSize = pool.blockSize();
    bool whole = true;
    for (std::int64_t done = 0; done < size;) {
        const std::int64_t where = at + done;
        // With blockSize 4096, at 4000 and size 200, the loop copies 96 bytes from block 0 and
        // then 104 bytes from block 1 at offset 0.
        const std::int64_t offset = where % blockSize;
        const std::int64_t n = std::min(size - done, blockSize - offset);
        if (const ReceivePool::Pin pin = pool.pin(std::uint32_t(where / blockSize))) {
            std::memcpy(out + done, pin.get() + offset, std::size_t(n));
        } else {
            // A block that cannot be read is filled with zeros so `out` is never left partly
            // unwritten; false tells the caller the copy is not whole.
            std::memset(out + done, 0, std::size_t(n));
            whole = false;
        }
        done += n;
    }
    return whole;
}

}  // namespace terminal
