#pragma once
// A list of small fixed-size records that keeps only its end in memory: the receive store's piece
// list and the receive box's row layout, which grow with every change in the pattern of what
// arrives (a line of a new length, a burst of a new size) and so, over days of irregular traffic,
// without bound.
//
// Records are appended at the end; the last few may be changed, removed or read as a reference;
// any record can be read by its index, and the list cut back to any length. Each record has a
// key, and the keys grow along the list (a position, a row), so that a record is found by a
// binary search on its key.
//
// Pages: once a page of records (64 KiB) and twice kKeptInMemory more are held, the first
// page goes to a ReceivePool of its own (an unnamed file in the cache directory, written by the
// pool's thread) and leaves memory. A page on file is never changed: cutting the list back
// reads the page it ends in back into memory, and later pages are written anew. A directory
// finds the pages: for each page on file, its first key and its block. The directory is a
// PagedList itself, so its full pages go to the same pool, and so on: however long the list,
// what stays in memory is at most one page and a few records at each level (a level for every
// factor of about 2,000 to 4,000 in size: four levels hold more records than the pool has
// blocks), and the pool's few blocks in memory.
//
// A read of a record on file pins its block (ReceivePool::pin): callable from any thread for a
// list nobody changes at the same time, such as a snapshot(). A PagePin kept by the caller keeps
// the last page it read for the next read.
//
// A record on file that cannot be read back (an I/O error on the cache file) reads as a
// value-initialised record, never as another page's record; callers do not rely on its contents
// to make progress. A read through a PagePin leaves the failure's errno in it, so that a reader
// that must not pass off such records as data (a save) can tell.

#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "terminal/store/ReceivePool.h"

namespace terminal {

// The directory's entry for a page on file.
template <typename Key>
struct PageEntry {
    Key first;            // key of the page's first record
    std::uint32_t block;  // pool block holding the page
    Key key() const { return first; }
};

// The page a reader read last, kept for its next read. It names the pool and block the page
// was read from: a list cut back writes its later pages anew, to other blocks.
struct PagePin {
    std::uint64_t pool = 0;
    std::uint32_t block = 0;
    ReceivePool::Pin memory;
    int error = 0;  // errno of the first page that could not be read back through this pin; 0: none
};

template <typename T>
class PagedList {
    static_assert(std::is_trivially_copyable_v<T>, "records go to the file as their bytes");

public:
    using Key = decltype(std::declval<const T&>().key());
    static constexpr std::uint32_t kPageBytes = 1u << 16;
    // Records always kept in memory after the last page on file: the end of the list changes,
    // and the records its owner changes or reads by reference are among these. A page goes to
    // file once twice as many follow it, and comes back when fewer remain, so that a list whose
    // end goes back and forth does not write and read a page each time.
    static constexpr std::int64_t kKeptInMemory = 16;

    // Pages go to `directory`, `pageBytes` each: a power of two of at least 4096 (smaller pages
    // only make tests cover many pages and levels with few records).
    explicit PagedList(QString directory = ReceivePool::defaultDirectory(), std::uint32_t pageBytes = kPageBytes)
        : m_directory(std::move(directory)), m_pageBytes(pageBytes), m_perPage(pageBytes / sizeof(T))
    {
    }
    ~PagedList() { release(); }
    PagedList(PagedList&& other) noexcept { *this = std::move(other); }
    PagedList& operator=(PagedList&& other) noexcept
    {
        if (this != &other) {
            release();
            m_directory = std::move(other.m_directory);
            m_pageBytes = other.m_pageBytes;
            m_perPage = other.m_perPage;
            m_pool = std::move(other.m_pool);
            m_poolId = other.m_poolId;
            m_pages = std::exchange(other.m_pages, 0);
            m_memory = std::move(other.m_memory);
            m_index = std::move(other.m_index);
            m_owner = std::exchange(other.m_owner, true);
            other.m_memory.clear();
        }
        return *this;
    }
    PagedList(const PagedList&) = delete;
    PagedList& operator=(const PagedList&) = delete;

    // The list as it is now, for reading while this one goes on changing (also on another
    // thread): it shares the pages on file and copies the few records in memory.
    PagedList snapshot() const
    {
        PagedList copy(m_directory, m_pageBytes);
        copy.m_pool = m_pool;
        copy.m_poolId = m_poolId;
        copy.m_pages = m_pages;
        copy.m_memory = m_memory;
        if (m_index)
            copy.m_index = std::make_unique<PagedList<PageEntry<Key>>>(m_index->snapshot());
        copy.m_owner = false;
        return copy;
    }

    std::int64_t size() const { return onFile() + std::int64_t(m_memory.size()); }
    bool empty() const { return size() == 0; }
    // Records before this index are on file; from it on they are in memory.
    std::int64_t onFile() const { return m_pages * m_perPage; }

    T at(std::int64_t i, PagePin* pin = nullptr) const
    {
        if (i >= onFile())
            return m_memory[std::size_t(i - onFile())];
        PagePin own;
        const char* page = pinPage(i / m_perPage, pin ? *pin : own);
        T record{};
        if (page)
            std::memcpy(&record, page + (i % m_perPage) * sizeof(T), sizeof(T));
        return record;
    }
    // The last kKeptInMemory records (all of them when there are fewer) are always in memory:
    // back() and inMemory() give them to change in place.
    const T& back() const { return m_memory.back(); }
    T& back() { return m_memory.back(); }
    // The `k`th record from the end (0: the last), for k below kKeptInMemory and size().
    const T& fromEnd(std::int64_t k) const { return m_memory[m_memory.size() - 1 - std::size_t(k)]; }
    // A record still in memory, to change in place; null once it is on file.
    T* inMemory(std::int64_t i) { return i >= onFile() && i < size() ? &m_memory[std::size_t(i - onFile())] : nullptr; }

    void push_back(const T& record)
    {
        if (m_memory.capacity() == 0)
            m_memory.reserve(std::size_t(m_perPage + 2 * kKeptInMemory));
        m_memory.push_back(record);
        if (std::int64_t(m_memory.size()) >= m_perPage + 2 * kKeptInMemory)
            writePage();
    }
    void pop_back() { truncate(size() - 1); }

    // Keeps the first `count` records.
    void truncate(std::int64_t count)
    {
        count = std::max<std::int64_t>(count, 0);
        if (count >= size())
            return;
        if (count >= onFile() + kKeptInMemory || onFile() == 0) {
            m_memory.resize(std::size_t(count - onFile()));
            return;
        }
        // The page the list now ends in comes back into memory, and the one before it when that
        // holds some of the last kKeptInMemory records; the pages from there on are left on
        // file unused.
        const std::int64_t page = std::max<std::int64_t>(0, count - kKeptInMemory) / m_perPage;
        std::vector<T> kept;
        kept.reserve(std::size_t(m_perPage + 2 * kKeptInMemory));
        PagePin pin;
        for (std::int64_t i = page * m_perPage; i < count; ++i)
            kept.push_back(at(i, &pin));
        m_memory = std::move(kept);
        m_pages = page;
        if (m_index)
            m_index->truncate(page);
    }

    void clear()
    {
        release();
        m_pool.reset();
        m_pages = 0;
        m_memory = {};
        m_index.reset();
        m_owner = true;
    }

    // The index of the first record for which before(key) is false, as std::partition_point:
    // `before` must hold for a first part of the list and for nothing after it.
    template <typename Before>
    std::int64_t partitionPoint(Before&& before, PagePin* pin = nullptr) const
    {
        auto recordBefore = [&](const T& record) { return before(record.key()); };
        if (m_pages == 0 || (!m_memory.empty() && before(m_memory.front().key())))
            return onFile() + (std::partition_point(m_memory.begin(), m_memory.end(), recordBefore) - m_memory.begin());
        PagePin own;
        PagePin& used = pin ? *pin : own;
        PagePin directory;
        const std::int64_t pages = m_index->partitionPoint(before, &directory);  // pages that start before
        noteError(used, directory.error);
        if (pages == 0)
            return 0;
        const char* data = pinPage(pages - 1, used);
        if (!data)
            return (pages - 1) * m_perPage;
        const T* records = reinterpret_cast<const T*>(data);
        return (pages - 1) * m_perPage + (std::partition_point(records, records + m_perPage, recordBefore) - records);
    }

    // Memory the list holds: the records in memory at every level, and its pool's blocks.
    std::int64_t memoryUsed() const { return (m_pool && m_owner ? m_pool->residentBytes() : 0) + levelsMemory(); }
    // Waits until the pages handed to the pool's writer are on file (see ReceivePool).
    void waitForWrites() const
    {
        if (m_pool)
            m_pool->waitForWrites();
    }
    // Disk space the pages take.
    std::int64_t fileBytes() const { return m_pool ? m_pool->fileBytes() : 0; }

private:
    template <typename>
    friend class PagedList;

    std::int64_t levelsMemory() const
    {
        return std::int64_t(m_memory.capacity() * sizeof(T)) + (m_index ? m_index->levelsMemory() : 0);
    }

    static void noteError(PagePin& pin, int error)
    {
        if (error != 0 && pin.error == 0)
            pin.error = error;
    }

    // The page's memory; null when it, or the directory's entry for it, cannot be read back.
    const char* pinPage(std::int64_t page, PagePin& pin) const
    {
        // The directory's pages are read seldom (a page of it names thousands of pages): not kept.
        PagePin directory;
        const std::uint32_t block = m_index->at(page, &directory).block;
        if (directory.error != 0) {
            noteError(pin, directory.error);  // the entry read as zeros would name another page
            return nullptr;
        }
        if (pin.pool != m_poolId || pin.block != block || !pin.memory) {
            int error = 0;
            pin.memory = m_pool->pin(block, &error);
            pin.pool = m_poolId;
            pin.block = block;
            if (!pin.memory)
                noteError(pin, error != 0 ? error : EIO);
        }
        return pin.memory.get();
    }

    void writePage()
    {
        if (!m_pool) {
            static std::atomic<std::uint64_t> pools{0};
            m_pool = std::make_shared<ReceivePool>(m_directory, m_pageBytes);
            m_poolId = ++pools;
        }
        const ReceivePool::Room room = m_pool->reserve(m_pageBytes);
        std::memcpy(room.data, m_memory.data(), std::size_t(m_perPage) * sizeof(T));
        m_pool->commit(m_pageBytes);
        if (!m_index) {
            m_index = std::make_unique<PagedList<PageEntry<Key>>>(m_directory, m_pageBytes);
            m_index->m_owner = false;
        }
        m_index->m_pool = m_pool;
        m_index->m_poolId = m_poolId;
        m_index->push_back({m_memory.front().key(), room.block});
        m_memory.erase(m_memory.begin(), m_memory.begin() + m_perPage);
        ++m_pages;
    }

    // Lets the pool go without waiting for its writer (see ReceivePool::retire).
    void release()
    {
        if (!m_owner || !m_pool)
            return;
        // The levels below share the pool; they let go first, so that retiring it really is the
        // last word on it from this thread.
        for (auto* level = m_index.get(); level; level = level->m_index.get())
            level->m_pool.reset();
        ReceivePool::retire(std::move(m_pool));
    }

    QString m_directory;
    std::uint32_t m_pageBytes = kPageBytes;
    std::int64_t m_perPage = kPageBytes / sizeof(T);  // records in a page
    std::shared_ptr<ReceivePool> m_pool;  // shared by every level, made with the first page on file
    std::uint64_t m_poolId = 0;           // which pool, for PagePin: a new one after clear()
    std::int64_t m_pages = 0;             // pages on file
    std::vector<T> m_memory;              // the records after them
    std::unique_ptr<PagedList<PageEntry<Key>>> m_index;  // the pages on file
    bool m_owner = true;  // writes to the pool and lets it go; false for snapshots and directories
};

}  // namespace terminal
