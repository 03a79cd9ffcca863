#include "trafficlog/TrafficStore.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>
#include <utility>

namespace trafficlog {

static_assert(std::is_trivially_copyable_v<RowRecord>);

// The pools end without waiting, wherever the last holder lets go (clearing, closing, or an
// export's thread when it is done): a writer busy with a block on a slow disk, and closing a
// large file, are left to threads of their own (ReceivePool::retire).
struct TrafficSnapshot::Pools {
    Pools(const QString& directory, std::uint32_t blockSize)
        : records(std::make_shared<terminal::ReceivePool>(directory, blockSize)),
          bytes(std::make_shared<terminal::ReceivePool>(directory, blockSize)),
          recordsPerBlock(blockSize / sizeof(RowRecord))
    {
    }
    ~Pools()
    {
        terminal::ReceivePool::retire(std::move(records));
        terminal::ReceivePool::retire(std::move(bytes));
    }
    Pools(const Pools&) = delete;
    Pools& operator=(const Pools&) = delete;
    std::shared_ptr<terminal::ReceivePool> records;
    std::shared_ptr<terminal::ReceivePool> bytes;  // contiguous: every block is filled before the next begins
    std::uint32_t recordsPerBlock;
    // Both pools use one directory and mostly fail together: the user is told once. Window
    // thread only.
    bool noticeTaken = false;
};

namespace {

using Pools = TrafficSnapshot::Pools;

// A block that cannot be read back leaves what it held as zeros and sets `*error` (when not yet
// set) to the errno of the failure.
void KeepError(int* error, int failure)
{
    if (error && *error == 0 && failure != 0)
        *error = failure;
}

RowRecord ReadRecord(const Pools& pools, std::int64_t index, int* error)
{
    RowRecord record;
    const auto block = std::uint32_t(index / pools.recordsPerBlock);
    const auto offset = std::size_t(index % pools.recordsPerBlock) * sizeof(RowRecord);
    int failure = 0;
    if (const terminal::ReceivePool::Pin pin = pools.records->pin(block, &failure))
        std::memcpy(&record, pin.get() + offset, sizeof record);
    else
        KeepError(error, failure ? failure : EIO);
    return record;
}

QByteArray ReadBytes(const terminal::ReceivePool& pool, std::int64_t at, std::int64_t size, int* error)
{
    QByteArray out(size, '\0');
    const std::int64_t blockSize = pool.blockSize();
    for (std::int64_t done = 0; done < size;) {
        const std::int64_t where = at + done;
        const std::int64_t offset = where % blockSize;
        const std::int64_t n = std::min(size - done, blockSize - offset);
        int failure = 0;
        if (const terminal::ReceivePool::Pin pin = pool.pin(std::uint32_t(where / blockSize), &failure))
            std::memcpy(out.data() + done, pin.get() + offset, std::size_t(n));
        else
            KeepError(error, failure ? failure : EIO);
        done += n;
    }
    return out;
}

TrafficRow RowOf(const Pools& pools, const terminal::ReceivePool* received, const RowRecord& record,
                 const QString* openDescription, int* error)
{
    TrafficRow row;
    row.at = record.at;
    row.openedAt = record.openedAt;
    row.direction = record.direction;
    row.event = record.event;
    const terminal::ReceivePool& bytesPool =
        record.bytesIn == BytesIn::Received && received ? *received : *pools.bytes;
    row.bytes = ReadBytes(bytesPool, record.bytesAt, record.byteCount, error);
    row.description = openDescription ? *openDescription
                                      : QString::fromUtf8(ReadBytes(*pools.bytes, record.descriptionAt,
                                                                    record.descriptionBytes, error));
    return row;
}

// Row `index`: `open` when it is still in memory, else read from the record pool.
TrafficRow RowAt(const Pools& pools, const terminal::ReceivePool* received, const TrafficSnapshot::OpenRow* open,
                 std::int64_t index, int* error)
{
    if (error)
        *error = 0;
    if (open)
        return RowOf(pools, received, open->record, &open->description, error);
    int recordError = 0;
    const RowRecord record = ReadRecord(pools, index, &recordError);
    if (recordError != 0) {
        KeepError(error, recordError);
        return {};  // what the record said is unknown: no bytes are read after it
    }
    return RowOf(pools, received, record, nullptr, error);
}

}  // namespace

TrafficRow TrafficSnapshot::row(std::int64_t index, int* error) const
{
    const OpenRow* open = index < m_written ? nullptr : &m_open[std::size_t(index - m_written)];
    return RowAt(*m_pools, m_received.get(), open, index, error);
}

TrafficStore::TrafficStore(QString directory, std::uint32_t blockSize)
    : m_directory(std::move(directory)), m_blockSize(blockSize),
      m_pools(std::make_shared<Pools>(m_directory, m_blockSize))
{
}

TrafficStore::~TrafficStore() = default;

TrafficRow TrafficStore::row(std::int64_t index, int* error) const
{
    const OpenRow* open = index < m_written ? nullptr : &m_open[std::size_t(index - m_written)];
    return RowAt(*m_pools, m_received.get(), open, index, error);
}

std::int64_t TrafficStore::appendBytes(const char* data, std::int64_t size)
{
    const std::int64_t at = m_bytesEnd;
    if (size > 0)
        terminal::AppendToPool(*m_pools->bytes, data, size);
    m_bytesEnd += size;
    return at;
}

bool TrafficStore::refers(const terminal::ReceivedBytes::Span* stored)
{
    return stored && terminal::ReferTo(m_received, *stored);
}

void TrafficStore::writeOldestOpen()
{
    OpenRow& oldest = m_open.front();
    const QByteArray description = oldest.description.toUtf8();
    oldest.record.descriptionAt = appendBytes(description.constData(), description.size());
    oldest.record.descriptionBytes = std::uint32_t(description.size());
    const terminal::ReceivePool::Room room = m_pools->records->reserve(sizeof(RowRecord));
    std::memcpy(room.data, &oldest.record, sizeof(RowRecord));
    m_pools->records->commit(sizeof(RowRecord));
    m_open.pop_front();
    ++m_written;
}

void TrafficStore::append(const TrafficRow& row, const terminal::ReceivedBytes::Span* stored)
{
    // The oldest open row is written before the new row's bytes, so that these stay the last
    // in the byte pool while the new row grows.
    if (m_open.size() >= kOpenRows)
        writeOldestOpen();
    OpenRow open;
    open.record.at = row.at;
    open.record.openedAt = row.openedAt;
    open.record.direction = row.direction;
    open.record.event = row.event;
    open.record.byteCount = std::uint32_t(row.bytes.size());
    if (!row.bytes.isEmpty() && refers(stored)) {
        open.record.bytesIn = BytesIn::Received;
        open.record.bytesAt = stored->at;
    } else {
        open.record.bytesAt = appendBytes(row.bytes.constData(), row.bytes.size());
    }
    open.description = row.description;
    m_open.push_back(std::move(open));
}

void TrafficStore::extendLast(const QByteArray& bytes, const terminal::ReceivedBytes::Span* stored)
{
    if (m_open.empty() || bytes.isEmpty())
        return;
    RowRecord& last = m_open.back().record;
    if (last.bytesIn == BytesIn::Received) {
        if (refers(stored) && stored->at == last.bytesAt + last.byteCount) {
            last.byteCount += std::uint32_t(bytes.size());
            ++m_openRevision;
            return;
        }
        // Not the next range: the row's bytes so far move to the byte pool, where the rest
        // follows them.
        const QByteArray before = ReadBytes(*m_received, last.bytesAt, last.byteCount, nullptr);
        last.bytesIn = BytesIn::Log;
        last.bytesAt = appendBytes(before.constData(), before.size());
    }
    appendBytes(bytes.constData(), bytes.size());
    last.byteCount += std::uint32_t(bytes.size());
    ++m_openRevision;
}

std::uint32_t TrafficStore::lastByteCount() const
{
    return m_open.empty() ? 0 : m_open.back().record.byteCount;
}

void TrafficStore::setDescription(std::int64_t index, const QString& description)
{
    m_open[std::size_t(index - m_written)].description = description;
    ++m_openRevision;
}

const QString& TrafficStore::description(std::int64_t index) const
{
    return m_open[std::size_t(index - m_written)].description;
}

std::shared_ptr<const TrafficSnapshot> TrafficStore::snapshot() const
{
    auto snapshot = std::make_shared<TrafficSnapshot>();
    snapshot->m_pools = m_pools;
    snapshot->m_received = m_received;
    snapshot->m_written = m_written;
    snapshot->m_open.assign(m_open.begin(), m_open.end());
    return snapshot;
}

void TrafficStore::clear()
{
    // New pools rather than clearing these: a snapshot on another thread may still read them.
    m_pools = std::make_shared<Pools>(m_directory, m_blockSize);
    m_received.reset();
    m_written = 0;
    m_bytesEnd = 0;
    m_open.clear();
    ++m_generation;
}

void TrafficStore::waitForWrites()
{
    m_pools->records->waitForWrites();
    m_pools->bytes->waitForWrites();
}

std::int64_t TrafficStore::residentBytes() const
{
    return m_pools->records->residentBytes() + m_pools->bytes->residentBytes();
}

std::int64_t TrafficStore::fileBytes() const
{
    return m_pools->records->fileBytes() + m_pools->bytes->fileBytes();
}

bool TrafficStore::inMemoryOnly() const
{
    return m_pools->records->inMemoryOnly() || m_pools->bytes->inMemoryOnly();
}

std::optional<terminal::ReceiveStorageNotice> TrafficStore::takeNotice() const
{
    std::optional<terminal::ReceiveStorageNotice> notice = m_pools->records->takeNotice();
    if (std::optional<terminal::ReceiveStorageNotice> other = m_pools->bytes->takeNotice(); !notice)
        notice = std::move(other);
    if (!notice || std::exchange(m_pools->noticeTaken, true))
        return std::nullopt;
    return notice;
}

}  // namespace trafficlog
