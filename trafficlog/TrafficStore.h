#pragma once
// The rows of the traffic log, in a file-backed store, so that a session of hours costs disk
// space and not memory.
//
// Two pools of the receive box's kind (terminal::ReceivePool: blocks in an unnamed file in the
// cache directory, written by a thread of their own, read back through a small cache) hold the
// log: one of fixed-size row records, one of bytes (each row's bytes, then its description as
// UTF-8 once the row is final). Both only ever grow at their end.
//
// A received row's bytes are usually not copied: the traffic path stores every read once
// (terminal::ReceivedBytes), and the row keeps where its reads are there (`BytesIn::Received`).
// Rows added without that (or whose reads are not one range there) keep their bytes in the byte
// pool. The store holds the received pool for as long as a row refers to it, up to clear().
//
// The newest rows (kOpenRows of them) stay in memory, not yet written to the record pool: the
// last received row still grows as bytes come, and a reply's verdict may come a moment after
// the row that completed it. A row's bytes go to the byte pool as they come, so the open
// received row's bytes are always the last in it: nothing else writes there until a new row
// starts.
//
// Reading: rowCount() and row() on the window thread; snapshot() gives the rows as they are now
// to another thread (the export), which reads them while the log goes on. clear() starts new
// pools, so a running snapshot keeps its own. A row whose blocks cannot be read back from the
// file (a failing disk, a file cut short) says so with the errno, rather than passing for a row
// of zeros.
//
// The old pools end without the window thread waiting for their writers or for their files to
// close: clearing and closing take no longer on a slow disk than on a fast one.
//
// When a pool's file cannot be made or stops taking data, the log keeps what follows in memory
// (see ReceivePool): inMemoryOnly() says so until clear(), and takeNotice() gives the reason
// once, for the console to tell the user as it does for the receive box.

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "terminal/store/ReceivePool.h"
#include "terminal/store/ReceivedBytes.h"
#include "trafficlog/TrafficTypes.h"

namespace trafficlog {

class TrafficStore;

// Which pool holds a row's bytes: the store's own, or the traffic path's pool of received bytes.
enum class BytesIn : std::uint8_t { Log, Received };

// A row as the pools keep it. `descriptionAt` and `descriptionBytes` are set when the row is
// written to the record pool.
struct RowRecord {
    traffic::Stamp at = 0;
    traffic::Stamp openedAt = kNotOpened;
    std::int64_t bytesAt = 0;  // offset of the row's bytes in their pool
    std::int64_t descriptionAt = 0;
    std::uint32_t byteCount = 0;
    std::uint32_t descriptionBytes = 0;
    Direction direction = Direction::Event;
    EventKind event = EventKind::None;
    BytesIn bytesIn = BytesIn::Log;
};

// The rows of a store at one moment, readable on any thread.
class TrafficSnapshot {
public:
    std::int64_t rowCount() const { return m_written + std::int64_t(m_open.size()); }
    // `error`, when given, is set to 0, or to the errno of a part of the row that could not be
    // read back (that part is empty or zeros).
    TrafficRow row(std::int64_t index, int* error = nullptr) const;

    // The store's two pools, and a row still in memory; for the store's own code.
    struct Pools;
    struct OpenRow {
        RowRecord record;
        QString description;
    };

private:
    friend class TrafficStore;
    std::shared_ptr<const Pools> m_pools;
    std::shared_ptr<const terminal::ReceivePool> m_received;
    std::int64_t m_written = 0;
    std::vector<OpenRow> m_open;
};

class TrafficStore {
public:
    // Rows kept in memory before they are written to the record pool.
    static constexpr std::size_t kOpenRows = 32;

    // `directory` and `blockSize` as for terminal::ReceivePool (small blocks let tests cover many
    // blocks with little data).
    explicit TrafficStore(QString directory = terminal::ReceivePool::defaultDirectory(),
                          std::uint32_t blockSize = terminal::ReceivePool::kBlockSize);
    ~TrafficStore();

    std::int64_t rowCount() const { return m_written + std::int64_t(m_open.size()); }
    // `error` as for TrafficSnapshot::row.
    TrafficRow row(std::int64_t index, int* error = nullptr) const;
    // Rows below this index are written and never change again.
    std::int64_t writtenRows() const { return m_written; }

    // Starts a row with `bytes`; the row before it is final for its bytes. `stored`, when
    // given, says where these bytes are among the received bytes: the row refers to them there.
    void append(const TrafficRow& row, const terminal::ReceivedBytes::Span* stored = nullptr);
    // Adds bytes to the last row (`stored` as for append).
    void extendLast(const QByteArray& bytes, const terminal::ReceivedBytes::Span* stored = nullptr);
    // The last row's byte count; 0 without rows.
    std::uint32_t lastByteCount() const;
    // The newest row at or before `index` that is still open (not written) and satisfies
    // `test`; -1 when there is none. For attaching a verdict.
    template <typename Test>
    std::int64_t findOpen(Test test) const
    {
        for (std::size_t i = m_open.size(); i-- > 0;)
            if (test(m_open[i].record))
                return m_written + std::int64_t(i);
        return -1;
    }
    // Sets the description of a row that is still open.
    void setDescription(std::int64_t index, const QString& description);
    const QString& description(std::int64_t index) const;

    // Counts changes to open rows (bytes added, descriptions set), so a view knows to read them
    // again.
    std::uint64_t openRevision() const { return m_openRevision; }
    // Counts clear() calls.
    std::uint64_t generation() const { return m_generation; }

    std::shared_ptr<const TrafficSnapshot> snapshot() const;
    void clear();

    // Waits until the blocks handed to the pools' writers are on file (or kept in memory).
    void waitForWrites();
    // Memory and disk the pools take now.
    std::int64_t residentBytes() const;
    std::int64_t fileBytes() const;
    // True once the pools keep rows in memory because their file failed; false again after
    // clear().
    bool inMemoryOnly() const;
    // Why the pools keep rows in memory, once for the pools in use (both pools failing is one
    // notice). Const, as the log lends its store out read-only: taking the notice changes no row.
    std::optional<terminal::ReceiveStorageNotice> takeNotice() const;

private:
    using Pools = TrafficSnapshot::Pools;
    using OpenRow = TrafficSnapshot::OpenRow;
    std::int64_t appendBytes(const char* data, std::int64_t size);
    // Whether the row can refer to `stored` rather than copy it.
    bool refers(const terminal::ReceivedBytes::Span* stored);
    void writeOldestOpen();

    QString m_directory;
    std::uint32_t m_blockSize;
    std::shared_ptr<Pools> m_pools;
    std::shared_ptr<const terminal::ReceivePool> m_received;  // what rows refer to, once one does
    std::int64_t m_written = 0;
    std::int64_t m_bytesEnd = 0;  // bytes in the byte pool
    std::deque<OpenRow> m_open;
    std::uint64_t m_openRevision = 0;
    std::uint64_t m_generation = 0;
};

}  // namespace trafficlog
