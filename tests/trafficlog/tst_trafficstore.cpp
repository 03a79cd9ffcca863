// The traffic log's store over its file-backed pools: every row read back as it was appended
// across many blocks, open rows that change, snapshots read on another thread while rows come,
// clearing, and memory that stays bounded however many rows there are.
//
// The stores here use 4 KiB blocks, so that a few thousand rows go through many blocks, most of
// them read back from the file through the small cache.

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#include "trafficlog/TrafficStore.h"
#include "TestProgram.h"

using trafficlog::Direction;
using trafficlog::EventKind;
using trafficlog::TrafficRow;
using trafficlog::TrafficStore;

namespace {

constexpr std::uint32_t kSmallBlock = 4096;

TrafficRow MakeRow(int i, QRandomGenerator& random)
{
    TrafficRow row;
    row.at = 1'000'000'000LL + i * 1000LL;
    row.openedAt = i % 3 ? 1'000'000'000LL : trafficlog::kNotOpened;
    row.direction = Direction(i % 3);
    row.event = row.direction == Direction::Event ? EventKind::Opened : EventKind::None;
    row.bytes = QByteArray(int(random.bounded(0, 1500)), char(i));
    if (i % 5 == 0)
        row.description = QStringLiteral("说明 %1").arg(i);
    return row;
}

void CompareRows(const TrafficRow& actual, const TrafficRow& expected)
{
    QCOMPARE(actual.at, expected.at);
    QCOMPARE(actual.openedAt, expected.openedAt);
    QCOMPARE(actual.direction, expected.direction);
    QCOMPARE(actual.event, expected.event);
    QCOMPARE(actual.bytes, expected.bytes);
    QCOMPARE(actual.description, expected.description);
}

}  // namespace

class TestTrafficStore : public QObject {
    Q_OBJECT
private slots:
    void rowsReadBackAcrossManyBlocks();
    void openRowsChangeUntilWritten();
    void snapshotReadsWhileRowsCome();
    void clearEmptiesAndStartsAgain();

private:
    QTemporaryDir m_cache;
};

void TestTrafficStore::rowsReadBackAcrossManyBlocks()
{
    TrafficStore store(m_cache.path(), kSmallBlock);
    QRandomGenerator random(7);
    QList<TrafficRow> expected;
    for (int i = 0; i < 3000; ++i) {
        expected << MakeRow(i, random);
        store.append(expected.back());
    }
    QCOMPARE(store.rowCount(), 3000);
    QCOMPARE(store.writtenRows(), 3000 - std::int64_t(TrafficStore::kOpenRows));
    // Out of order, so that blocks come back from the file rather than the cache.
    for (int n = 0; n < 600; ++n) {
        const int i = int(random.bounded(3000));
        CompareRows(store.row(i), expected[i]);
    }
    for (int i = 0; i < 3000; i += 97)
        CompareRows(store.row(i), expected[i]);
    // Millions of bytes on file; in memory, the blocks being filled, a small cache and spares.
    store.waitForWrites();
    QVERIFY(store.fileBytes() > 1'000'000);
    QVERIFY2(store.residentBytes() <= 2 * std::int64_t(1 + terminal::ReceivePool::kCachedBlocks + terminal::ReceivePool::kSpareBlocks) * kSmallBlock,
             QByteArray::number(store.residentBytes()));
}

void TestTrafficStore::openRowsChangeUntilWritten()
{
    TrafficStore store(m_cache.path(), kSmallBlock);
    TrafficRow row;
    row.direction = Direction::Received;
    row.bytes = "ab";
    store.append(row);
    // The last row grows across a block boundary.
    const QByteArray more(5000, 'x');
    store.extendLast(more);
    QCOMPARE(store.lastByteCount(), 5002u);
    const std::int64_t found = store.findOpen([](const trafficlog::RowRecord& r) { return r.direction == Direction::Received; });
    QCOMPARE(found, 0);
    store.setDescription(found, QStringLiteral("校验和正确"));
    // Written with everything it got while open, once enough rows come after it.
    TrafficRow next;
    next.direction = Direction::Sent;
    next.bytes = "s";
    for (std::size_t i = 0; i < TrafficStore::kOpenRows; ++i)
        store.append(next);
    QCOMPARE(store.writtenRows(), 1);
    QCOMPARE(store.row(0).bytes, QByteArray("ab") + more);
    QCOMPARE(store.row(0).description, QStringLiteral("校验和正确"));
    QCOMPARE(store.row(1).bytes, QByteArray("s"));
}

void TestTrafficStore::snapshotReadsWhileRowsCome()
{
    TrafficStore store(m_cache.path(), kSmallBlock);
    QRandomGenerator random(11);
    QList<TrafficRow> expected;
    for (int i = 0; i < 2000; ++i) {
        expected << MakeRow(i, random);
        store.append(expected.back());
    }
    const std::shared_ptr<const trafficlog::TrafficSnapshot> snapshot = store.snapshot();
    std::atomic<int> mismatches{0};
    std::thread reader([&] {
        for (int i = 0; i < 2000; ++i) {
            const TrafficRow row = snapshot->row(i);
            if (row.bytes != expected[i].bytes || row.description != expected[i].description)
                ++mismatches;
        }
    });
    // Meanwhile the log goes on, and is even cleared: the snapshot keeps its rows.
    QRandomGenerator more(13);
    for (int i = 0; i < 2000; ++i)
        store.append(MakeRow(i, more));
    store.clear();
    for (int i = 0; i < 500; ++i)
        store.append(MakeRow(i, more));
    reader.join();
    QCOMPARE(mismatches.load(), 0);
    QCOMPARE(snapshot->rowCount(), 2000);
}

void TestTrafficStore::clearEmptiesAndStartsAgain()
{
    TrafficStore store(m_cache.path(), kSmallBlock);
    QRandomGenerator random(3);
    for (int i = 0; i < 500; ++i)
        store.append(MakeRow(i, random));
    const std::uint64_t generation = store.generation();
    store.clear();
    QCOMPARE(store.rowCount(), 0);
    QCOMPARE(store.generation(), generation + 1);
    QCOMPARE(store.fileBytes(), 0);
    QList<TrafficRow> expected;
    for (int i = 0; i < 200; ++i) {
        expected << MakeRow(i, random);
        store.append(expected.back());
    }
    for (int i = 0; i < 200; ++i)
        CompareRows(store.row(i), expected[i]);
}

CORVANE_TEST_GUILESS_MAIN(TestTrafficStore)
#include "tst_trafficstore.moc"
