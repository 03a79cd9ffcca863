// The traffic log's store over its file-backed pools: every row read back as it was appended
// across many blocks, open rows that change, snapshots read on another thread while rows come,
// clearing, and memory that stays bounded however many rows there are. On a failing disk: a
// stalled writer holds up neither clearing nor closing, a file that cannot be made keeps the rows
// in memory and says so once, and rows that cannot be read back fail an export.
//
// The stores here use 4 KiB blocks, so that a few thousand rows go through many blocks, most of
// them read back from the file through the small cache.

#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "StalledDisk.h"
#include "StoreFile.h"
#include "trafficlog/TrafficExport.h"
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
    void endsWithoutWaitingForAStalledDisk_data();
    void endsWithoutWaitingForAStalledDisk();
    void keepsRowsInMemoryWhenTheFileFails();
    void exportOfUnreadableRowsFails();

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

void TestTrafficStore::endsWithoutWaitingForAStalledDisk_data()
{
    QTest::addColumn<bool>("close");
    QTest::newRow("清空") << false;
    QTest::newRow("closing") << true;
}

void TestTrafficStore::endsWithoutWaitingForAStalledDisk()
{
    // The disk stalls in the middle of the writer's first block: the hook holds the writer until
    // the window thread is through, or until a deadline far beyond any clear.
    QFETCH(bool, close);
    StalledDisk disk;
    auto store = std::make_unique<TrafficStore>(m_cache.path(), kSmallBlock);
    TrafficRow row;
    row.direction = Direction::Sent;
    row.bytes = QByteArray(3000, 's');
    store->append(row);
    store->append(row);  // the byte pool's first block goes to the writer
    QVERIFY(disk.writerHeld());

    if (close)
        store.reset();
    else
        store->clear();
    const bool releasedFirst = disk.windowThreadThrough();
    QVERIFY2(!releasedFirst, "the window thread waited for the disk");
    if (store) {
        QCOMPARE(store->rowCount(), 0);
        store->append(row);
        QCOMPARE(store->row(0).bytes, row.bytes);
    }
}

void TestTrafficStore::keepsRowsInMemoryWhenTheFileFails()
{
    // A cache folder that cannot exist (its parent is a file): every row stays readable from
    // memory, and the reason is given once, though the two pools fail one after the other.
    QTemporaryFile notAFolder;
    QVERIFY(notAFolder.open());
    const QString folder = notAFolder.fileName() + QStringLiteral("/cache");
    TrafficStore store(folder, kSmallBlock);
    QList<TrafficRow> expected;
    TrafficRow big;
    big.direction = Direction::Received;
    big.bytes = QByteArray(3 * kSmallBlock, 'r');
    expected << big;
    store.append(big);  // the byte pool's first blocks fail
    store.waitForWrites();
    QVERIFY(store.inMemoryOnly());
    const std::optional<terminal::ReceiveStorageNotice> notice = store.takeNotice();
    QVERIFY(notice);
    QCOMPARE(notice->reason, terminal::ReceiveStorageNotice::Reason::CannotCreate);
    QCOMPARE(notice->error, ENOTDIR);
    QCOMPARE(notice->directory, folder);

    QRandomGenerator random(5);
    for (int i = 1; i < 300; ++i) {
        expected << MakeRow(i, random);
        store.append(expected.back());
    }
    store.waitForWrites();  // the record pool's blocks fail now
    QVERIFY(!store.takeNotice());
    for (int i = 0; i < 300; i += 7) {
        int error = -1;
        CompareRows(store.row(i, &error), expected[i]);
        QCOMPARE(error, 0);
    }

    // Cleared, the store tries a file again.
    store.clear();
    QVERIFY(!store.inMemoryOnly());
}

void TestTrafficStore::exportOfUnreadableRowsFails()
{
    // The export reads the written rows back from the file, which a failing disk lost: it fails
    // with the reason, and the chosen name is left as it was.
    QTemporaryDir cache;
    TrafficStore store(cache.path(), kSmallBlock);
    QRandomGenerator random(9);
    for (int i = 0; i < 2000; ++i)
        store.append(MakeRow(i, random));
    store.waitForWrites();
    const auto snapshot = store.snapshot();
    QVERIFY(CutStoreFilesShort(cache.path()) > 0);
    int error = 0;
    store.row(0, &error);
    QCOMPARE(error, EIO);

    QTemporaryDir out;
    const QString fileName = out.filePath(QStringLiteral("log.csv"));
    trafficlog::TrafficExporter exporter;
    QSignalSpy finished(&exporter, &trafficlog::TrafficExporter::finished);
    QVERIFY(exporter.start(fileName, snapshot, std::nullopt));
    QVERIFY(finished.wait(20000));
    QCOMPARE(finished[0][0].value<trafficlog::TrafficExporter::Outcome>(), trafficlog::TrafficExporter::Outcome::Failed);
    const QString message = finished[0][1].toString();
    QVERIFY2(message.startsWith(QStringLiteral("导出通信记录失败")) && message.contains(QStringLiteral("log.csv")) &&
                 message.contains(QStringLiteral("无法读回")) && message.contains(qt_error_string(EIO)),
             qPrintable(message));
    QVERIFY(!QFile::exists(fileName));
    QCOMPARE(QDir(out.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

CORVANE_TEST_GUILESS_MAIN(TestTrafficStore)
#include "tst_trafficstore.moc"
