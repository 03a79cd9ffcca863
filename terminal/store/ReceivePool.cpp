#include "terminal/store/ReceivePool.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <utility>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace terminal {

namespace {

std::mutex hookMutex;
std::function<void()> beforeWriteHook;

}  // namespace


QString ReceivePool::defaultDirectory()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

ReceivePool::ReceivePool(QString directory, std::uint32_t blockSize)
    : m_directory(std::move(directory)), m_blockSize(blockSize)
{
}

ReceivePool::~ReceivePool()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
        m_toWrite.clear();
    }
    m_wake.notify_all();
    if (m_writer.joinable())
        m_writer.join();
    if (m_fd >= 0)
        ::close(m_fd);
}

ReceivePool::BlockMemory::~BlockMemory()
{
    for (char* block : spare)
        ::munmap(block, blockSize);
}

std::shared_ptr<char> ReceivePool::allocateBlock() const
{
    // Blocks are mapped, not taken from the heap: a dropped block goes back to the system at
    // once (beyond the few spares), where freed heap blocks of this size may stay with the
    // process.
    char* block = nullptr;
    {
        const std::lock_guard lock(m_memory->mutex);
        if (!m_memory->spare.empty()) {
            block = m_memory->spare.back();
            m_memory->spare.pop_back();
        }
    }
    if (!block) {
        void* p = ::mmap(nullptr, m_blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        block = static_cast<char*>(p);
        m_memory->resident.fetch_add(1, std::memory_order_relaxed);
    }
    return std::shared_ptr<char>(block, [memory = m_memory](char* dropped) {
        {
            const std::lock_guard lock(memory->mutex);
            if (memory->spare.size() < kSpareBlocks) {
                memory->spare.push_back(dropped);
                return;
            }
        }
        ::munmap(dropped, memory->blockSize);
        memory->resident.fetch_sub(1, std::memory_order_relaxed);
    });
}

ReceivePool::Room ReceivePool::reserve(std::uint32_t unitSize)
{
    std::uint32_t at = (m_used + unitSize - 1) / unitSize * unitSize;
    bool contiguous = at == m_used;
    if (m_blockCount == 0 || at + unitSize > m_blockSize) {
        if (m_blockCount > 0)
            writeOut(m_blockCount - 1);
        std::shared_ptr<char> memory = allocateBlock();
        m_fill = memory.get();
        {
            const std::lock_guard lock(m_mutex);
            m_slots.push_back({std::move(memory)});
        }
        ++m_blockCount;
        m_used = at = 0;
        contiguous = false;
    }
    m_reservedAt = at;
    return {m_blockCount - 1, at, m_fill + at, m_blockSize - at, contiguous};
}

void ReceivePool::commit(std::uint32_t bytes)
{
    m_used = m_reservedAt + bytes;
}

bool ReceivePool::openFile()
{
    QDir().mkpath(m_directory);
    const QByteArray dir = QFile::encodeName(m_directory);
    int fd = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) {
        // No O_TMPFILE on this file system: a named file, unnamed at once.
        QByteArray name = dir + "/receive-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return false;
        ::unlink(name.constData());
    }
    m_fd.store(fd);
    return true;
}

void ReceivePool::writeOut(std::uint32_t block)
{
    const std::lock_guard lock(m_mutex);
    if (m_failed)
        return;  // memory only from the first failure on (a cleared store starts a new pool)
    m_toWrite.push_back(block);
    if (!m_writer.joinable())
        m_writer = std::thread([this] { writeLoop(); });
    m_wake.notify_one();
}

void ReceivePool::writeLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_toWrite.empty(); });
        if (m_stop)
            return;
        const std::uint32_t block = m_toWrite.front();
        m_toWrite.pop_front();
        if (!m_failed) {
            Pin memory = m_slots[block - m_firstSlot].memory;
            m_writing = true;
            lock.unlock();
            const std::optional<ReceiveStorageNotice> failure = writeBlock(block, memory.get());
            lock.lock();
            m_writing = false;
            if (!failure) {
                // On file now; the block just written is the one on screen, so it goes to the
                // front of the cache.
                m_slots[block - m_firstSlot].memory.reset();
                while (!m_slots.empty() && !m_slots.front().memory) {
                    m_slots.pop_front();
                    ++m_firstSlot;
                }
                cacheBlock(block, std::move(memory));
            } else {
                // The whole block stays in memory, the part that reached the file included.
                m_failed = true;
                m_notice = failure;
            }
        }
        m_idle.notify_all();
    }
}

std::optional<ReceiveStorageNotice> ReceivePool::writeBlock(std::uint32_t block, const char* data)
{
    std::function<void()> hook;
    {
        const std::lock_guard lock(hookMutex);
        hook = beforeWriteHook;
    }
    if (hook)
        hook();
    if (m_fd < 0 && !openFile())
        return ReceiveStorageNotice{ReceiveStorageNotice::Reason::CannotCreate, errno, m_directory};
    std::uint32_t done = 0;
    while (done < m_blockSize) {
        const ssize_t n = ::pwrite(m_fd, data + done, m_blockSize - done, off_t(block) * m_blockSize + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return ReceiveStorageNotice{ReceiveStorageNotice::Reason::WriteFailed, n < 0 ? errno : ENOSPC, m_directory};
        done += std::uint32_t(n);
    }
    return std::nullopt;
}

void ReceivePool::cacheBlock(std::uint32_t block, Pin memory) const
{
    m_cache.insert(m_cache.begin(), {block, std::move(memory)});
    if (m_cache.size() > kCachedBlocks)
        m_cache.pop_back();
}

ReceivePool::Pin ReceivePool::pin(std::uint32_t block, int* error) const
{
    if (error)
        *error = 0;
    {
        const std::lock_guard lock(m_mutex);
        if (block >= m_firstSlot + m_slots.size())
            return {};
        if (block >= m_firstSlot && m_slots[block - m_firstSlot].memory)
            return m_slots[block - m_firstSlot].memory;
        const auto hit = std::find_if(m_cache.begin(), m_cache.end(), [block](const auto& c) { return c.first == block; });
        if (hit != m_cache.end()) {
            std::rotate(m_cache.begin(), hit, hit + 1);
            return m_cache.front().second;
        }
    }
    // Read without the lock: the window thread goes on appending meanwhile. A failed read is
    // not cached: the next reader tries again.
    std::shared_ptr<char> memory = allocateBlock();
    std::uint32_t done = 0;
    while (done < m_blockSize) {
        const ssize_t n = ::pread(m_fd, memory.get() + done, m_blockSize - done, off_t(block) * m_blockSize + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (error)
                *error = n < 0 ? errno : EIO;  // a file cut short is as unreadable as a bad sector
            return {};
        }
        done += std::uint32_t(n);
    }
    const std::lock_guard lock(m_mutex);
    const auto hit = std::find_if(m_cache.begin(), m_cache.end(), [block](const auto& c) { return c.first == block; });
    if (hit != m_cache.end())
        return hit->second;  // another thread read it meanwhile
    cacheBlock(block, std::move(memory));
    return m_cache.front().second;
}

void ReceivePool::retire(std::shared_ptr<ReceivePool> pool)
{
    if (!pool)
        return;
    bool writing = false;
    {
        const std::lock_guard lock(pool->m_mutex);
        pool->m_stop = true;  // blocks not yet written stay in memory for readers that remain
        pool->m_toWrite.clear();
        writing = pool->m_writing;
    }
    pool->m_wake.notify_all();
    if (!writing && pool->m_fd < 0)
        return;  // the writer is idle and ends at once, and there is no file to free
    // The thread owns the pool from here; the last reader, or the thread, ends it. Closing a
    // file of hundreds of megabytes frees its disk blocks and cached pages, which takes a while
    // too.
    std::thread([pool = std::move(pool)]() mutable { pool.reset(); }).detach();
}

void ReceivePool::setBeforeWriteHook(std::function<void()> hook)
{
    const std::lock_guard lock(hookMutex);
    beforeWriteHook = std::move(hook);
}

void ReceivePool::waitForWrites()
{
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_toWrite.empty() && !m_writing; });
}

std::int64_t ReceivePool::fileBytes() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    return std::int64_t(st.st_blocks) * 512;
}

bool ReceivePool::inMemoryOnly() const
{
    const std::lock_guard lock(m_mutex);
    return m_failed;
}

std::optional<ReceiveStorageNotice> ReceivePool::takeNotice()
{
    const std::lock_guard lock(m_mutex);
    return std::exchange(m_notice, std::nullopt);
}

}  // namespace terminal
