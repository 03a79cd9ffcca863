#pragma once
// Every byte read from the port, stored once. The receive box and the traffic log both keep
// where a read's bytes are in this pool rather than a copy of them, so a flood goes to the disk
// once instead of once for each of them (on a 2-core machine the second copy cost about a fifth
// of a flood's rate).
//
// The pool (a ReceivePool: blocks in an unnamed file in the cache directory) only grows at its
// end, and each read lands right after the one before: the reads that make up a log row, or a
// run of hex in the box, are one range. A holder keeps the pool alive with the Span it was
// given. Once nobody else holds the pool (the box and the log were both emptied, and no save or
// export reads it any more), the next read starts a new pool, and the old file's space is freed.
//
// Window thread only, as the pool's writing is; a Span's bytes can be read from any thread.

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "terminal/store/ReceivePool.h"

namespace terminal {

class ReceivedBytes {
public:
    // Where one read's bytes are.
    struct Span {
        std::shared_ptr<const ReceivePool> pool;
        std::int64_t at = 0;  // offset of the first byte in the pool
        std::int64_t size = 0;
    };

    explicit ReceivedBytes(QString directory = ReceivePool::defaultDirectory(),
                           std::uint32_t blockSize = ReceivePool::kBlockSize);
    ~ReceivedBytes();
    ReceivedBytes(const ReceivedBytes&) = delete;
    ReceivedBytes& operator=(const ReceivedBytes&) = delete;

    Span append(const char* data, std::int64_t size);
    // Starts a new pool now when nobody else holds the current one (append does so itself).
    void startAfreshIfUnused();
    // Why the pool keeps bytes in memory from some point on (see ReceivePool), once.
    std::optional<ReceiveStorageNotice> takeNotice() { return m_pool->takeNotice(); }
    // True while new bytes are kept in memory because the file failed.
    bool inMemoryOnly() const { return m_pool->inMemoryOnly(); }

private:
    std::shared_ptr<ReceivePool> m_pool;
    std::int64_t m_end = 0;
};

// For a holder of received bytes (the box's text, the log's store): takes `stored`'s pool as the
// one it refers to when it holds none yet, and says whether `stored` is in the pool it holds.
// The received bytes start a new pool only once nobody refers to the old one, so the pool does
// not change under a holder; should it, the holder copies the bytes instead.
bool ReferTo(std::shared_ptr<const ReceivePool>& held, const ReceivedBytes::Span& stored);

// Appends `size` bytes at the end of `pool`, filling each block before the next (units of one
// byte), so that they are one range; returns where the range starts. `size` > 0.
std::int64_t AppendToPool(ReceivePool& pool, const char* data, std::int64_t size);
// Copies the range [at, at + size) of a pool filled by AppendToPool into `out`. A block that
// cannot be read back gives zeros and false.
bool ReadFromPool(const ReceivePool& pool, std::int64_t at, std::int64_t size, char* out);

}  // namespace terminal
