#pragma once
// The append-only store under the receive box's text: blocks of 1 MiB that live in an unnamed
// temporary file on disk, so that days of received data cost disk space and not memory.
//
// Writing: bytes go into the block being filled, which is in memory. When a write needs a new
// block, the full one is handed to the pool's writer thread, which writes it to the file with
// one pwrite; then it leaves memory. The window thread never waits for the disk to write. The
// file is created on the first such write, in the user's cache directory ($XDG_CACHE_HOME,
// which is on disk; /tmp may be RAM), with O_TMPFILE where the file system has it and otherwise
// mkstemp followed at once by unlink: it has no name, so the system reclaims it when the
// console ends, also after a crash.
//
// Reading: a block on file is read back with pread into a small cache of recently used blocks
// (the rows on screen need one or two). A reader holds a Pin, shared ownership of the block's
// memory, so a block that the cache drops stays valid for as long as it is read. pread rather
// than mmap: what stays in memory is exactly the cache, and a failing disk gives an error to
// handle instead of a SIGBUS.
//
// When the file cannot be created or a write to it fails (disk full, file size limit, I/O
// error), the block stays in memory, and so does every block after it: nothing received is
// lost, the window goes on, and one notice says so. A block on file that cannot be read back
// (an I/O error, a file cut short) gives no pin and the reason: it is never shown or saved as
// made-up bytes.
//
// Ending a pool may have to wait for its writer to finish a block on a slow or stalled disk, and
// closing its file frees the file's disk blocks and cached pages (a few hundred milliseconds for
// a gigabyte): retire() hands a pool with a file to a thread of its own for that, so the window
// thread never waits. The
// owner empties its store by starting a new pool and retiring the old one; the old file's space
// is freed once its writer stopped and its last reader let go.
//
// Threads: the window thread writes (reserve, commit); pin() may be called from any thread at
// the same time. What was written is never changed, so a reader of bytes committed before it
// started needs no more than the pin.

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace terminal {

// Why the store keeps received data in memory from some point on.
struct ReceiveStorageNotice {
    enum class Reason : std::uint8_t {
        CannotCreate,  // no file could be made in the directory
        WriteFailed,   // the file stopped taking data: disk full (ENOSPC), size limit, I/O error
    };
    Reason reason;
    int error;          // the errno of the failure
    QString directory;  // where the file is or was to be
};

class ReceivePool {
public:
    static constexpr std::uint32_t kBlockSize = 1u << 20;
    // Blocks read back from the file that are kept for the next read.
    static constexpr std::size_t kCachedBlocks = 4;
    // Blocks let go that are kept for reuse.
    static constexpr std::size_t kSpareBlocks = 1;

    // The user's cache directory for the console (created when the file is).
    static QString defaultDirectory();

    // `directory`: where the file goes; `blockSize`: a power of two of at least 4096 (smaller
    // blocks only make tests cover many blocks with little data).
    explicit ReceivePool(QString directory = defaultDirectory(), std::uint32_t blockSize = kBlockSize);
    ~ReceivePool();
    ReceivePool(const ReceivePool&) = delete;
    ReceivePool& operator=(const ReceivePool&) = delete;

    // Room for a write of units of `unitSize` bytes: in the last block when at least one unit
    // fits there (aligned to the unit), else in a new block. `contiguous` tells that the room
    // starts right where the last write ended.
    struct Room {
        std::uint32_t block;
        std::uint32_t offset;
        char* data;
        std::uint32_t bytes;
        bool contiguous;
    };
    Room reserve(std::uint32_t unitSize);
    // Marks `bytes` of the last reserved room as written.
    void commit(std::uint32_t bytes);

    // Shared ownership of a block's memory, valid however the cache changes.
    using Pin = std::shared_ptr<const char>;
    // Empty when the block does not exist or cannot be read back from the file; `error` then
    // gets the errno of the failure (EIO for a file cut short), 0 for no such block.
    Pin pin(std::uint32_t block, int* error = nullptr) const;

    // Lets `pool` go without waiting: its writer stops after the block it is writing, and the
    // pool ends on a thread of its own when that may take a while (readers that share it keep
    // it until they are done).
    static void retire(std::shared_ptr<ReceivePool> pool);
    // Called on the writer thread before each block is written; a test stalls the disk with it.
    static void setBeforeWriteHook(std::function<void()> hook);

    // Waits until the blocks handed to the writer are on file or kept in memory.
    void waitForWrites();

    const QString& directory() const { return m_directory; }
    std::uint32_t blockSize() const { return m_blockSize; }
    std::uint32_t blockCount() const { return m_blockCount; }
    // Bytes of block memory alive now: the block being filled, blocks kept in memory, the cache,
    // blocks still pinned by readers and the spare blocks.
    std::int64_t residentBytes() const { return m_memory->resident.load(std::memory_order_relaxed) * m_blockSize; }
    // Disk space the file takes now (its allocated blocks); 0 without a file.
    std::int64_t fileBytes() const;
    // True once blocks stay in memory because the file failed.
    bool inMemoryOnly() const;
    // The notice of a failure, once: empty afterwards until the next one.
    std::optional<ReceiveStorageNotice> takeNotice();

private:
    struct Slot {
        std::shared_ptr<char> memory;  // the block while it is not on file
    };
    std::shared_ptr<char> allocateBlock() const;
    void writeOut(std::uint32_t block);
    void writeLoop();
    // Writes a block to the file (on the writer thread); what failed, if anything.
    std::optional<ReceiveStorageNotice> writeBlock(std::uint32_t block, const char* data);
    bool openFile();
    void cacheBlock(std::uint32_t block, Pin memory) const;  // m_mutex held

    const QString m_directory;
    const std::uint32_t m_blockSize;
    std::atomic<int> m_fd{-1};  // set by the writer, read by readers after the block is on file

    // Written by the window thread only.
    std::uint32_t m_blockCount = 0;
    std::uint32_t m_used = 0;        // bytes used in the last block
    std::uint32_t m_reservedAt = 0;  // offset of the last room reserved
    char* m_fill = nullptr;          // memory of the last block

    // Shared between the threads, under m_mutex.
    mutable std::mutex m_mutex;
    // The blocks from m_firstSlot on; those before it are on file. A block leaves the front once
    // it is written, so what is kept does not grow with the blocks on file.
    std::deque<Slot> m_slots;
    std::uint32_t m_firstSlot = 0;
    mutable std::vector<std::pair<std::uint32_t, Pin>> m_cache;  // most recently used first
    std::deque<std::uint32_t> m_toWrite;
    bool m_writing = false;
    bool m_stop = false;
    bool m_failed = false;
    std::optional<ReceiveStorageNotice> m_notice;
    std::condition_variable m_wake;  // something to write, or stop
    std::condition_variable m_idle;  // the writer finished a block
    std::thread m_writer;            // started with the first full block
    // The blocks' memory, shared with every block's deleter (a reader's pin may outlive the
    // pool). Blocks let go are kept, up to kSpareBlocks, for the next one needed: under a flood a
    // block a megabyte would otherwise be mapped, faulted in page by page and unmapped again.
    struct BlockMemory {
        explicit BlockMemory(std::uint32_t size) : blockSize(size) {}
        ~BlockMemory();
        const std::uint32_t blockSize;
        std::atomic<std::int64_t> resident{0};  // blocks mapped, spares included
        std::mutex mutex;
        std::vector<char*> spare;
    };
    std::shared_ptr<BlockMemory> m_memory = std::make_shared<BlockMemory>(m_blockSize);
};

}  // namespace terminal
