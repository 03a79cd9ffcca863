#include "terminal/ReceivePool.h"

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
    if (m_fd >= 0)
        ::close(m_fd);
}

std::shared_ptr<char> ReceivePool::allocateBlock() const
{
    // Blocks are mapped, not taken from the heap: a dropped block goes back to the system at
    // once, where freed heap blocks of this size may stay with the process.
    void* p = ::mmap(nullptr, m_blockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    m_resident->fetch_add(1, std::memory_order_relaxed);
    return std::shared_ptr<char>(static_cast<char*>(p), [resident = m_resident, size = m_blockSize](char* block) {
        ::munmap(block, size);
        resident->fetch_sub(1, std::memory_order_relaxed);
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
    m_fd = ::open(dir.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd >= 0)
        return true;
    // No O_TMPFILE on this file system: a named file, unnamed at once.
    QByteArray name = dir + "/receive-XXXXXX";
    m_fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (m_fd < 0)
        return false;
    ::unlink(name.constData());
    return true;
}

void ReceivePool::fail(ReceiveStorageNotice::Reason reason, int error)
{
    m_failed = true;
    m_notice = ReceiveStorageNotice{reason, error, m_directory};
}

void ReceivePool::writeOut(std::uint32_t block)
{
    if (m_failed)
        return;  // memory only from the first failure until the next clear
    if (m_fd < 0 && !openFile()) {
        fail(ReceiveStorageNotice::Reason::CannotCreate, errno);
        return;
    }
    const char* data = m_fill;
    std::uint32_t done = 0;
    while (done < m_blockSize) {
        const ssize_t n = ::pwrite(m_fd, data + done, m_blockSize - done, off_t(block) * m_blockSize + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The whole block stays in memory, the part that reached the file included.
            fail(ReceiveStorageNotice::Reason::WriteFailed, n < 0 ? errno : ENOSPC);
            return;
        }
        done += std::uint32_t(n);
    }
    // The block just written is the one on screen: it goes to the front of the cache.
    const std::lock_guard lock(m_mutex);
    m_cache.insert(m_cache.begin(), {block, std::move(m_slots[block].memory)});
    if (m_cache.size() > kCachedBlocks)
        m_cache.pop_back();
}

ReceivePool::Pin ReceivePool::pin(std::uint32_t block) const
{
    {
        const std::lock_guard lock(m_mutex);
        if (block >= m_slots.size())
            return {};
        if (m_slots[block].memory)
            return m_slots[block].memory;
        const auto hit = std::find_if(m_cache.begin(), m_cache.end(), [block](const auto& c) { return c.first == block; });
        if (hit != m_cache.end()) {
            std::rotate(m_cache.begin(), hit, hit + 1);
            return m_cache.front().second;
        }
    }
    // Read without the lock: the window thread goes on appending meanwhile. A block that cannot
    // be read back shows as zeros; there is nothing better to show.
    std::shared_ptr<char> memory = allocateBlock();
    std::uint32_t done = 0;
    while (done < m_blockSize) {
        const ssize_t n = ::pread(m_fd, memory.get() + done, m_blockSize - done, off_t(block) * m_blockSize + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::uint32_t(n);
    }
    const std::lock_guard lock(m_mutex);
    const auto hit = std::find_if(m_cache.begin(), m_cache.end(), [block](const auto& c) { return c.first == block; });
    if (hit != m_cache.end())
        return hit->second;  // another thread read it meanwhile
    m_cache.insert(m_cache.begin(), {block, std::move(memory)});
    if (m_cache.size() > kCachedBlocks)
        m_cache.pop_back();
    return m_cache.front().second;
}

void ReceivePool::clear()
{
    {
        const std::lock_guard lock(m_mutex);
        m_slots.clear();
        m_slots.shrink_to_fit();
        m_cache.clear();
    }
    m_blockCount = 0;
    m_used = 0;
    m_fill = nullptr;
    if (m_fd >= 0)
        while (::ftruncate(m_fd, 0) < 0 && errno == EINTR) {
        }
    m_failed = false;
    m_notice.reset();
}

std::int64_t ReceivePool::fileBytes() const
{
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    return std::int64_t(st.st_blocks) * 512;
}

std::optional<ReceiveStorageNotice> ReceivePool::takeNotice()
{
    return std::exchange(m_notice, std::nullopt);
}

}  // namespace terminal
