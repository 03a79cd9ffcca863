// The paged list under the receive store's pieces and rows: the same records as a vector through
// appends, changes at the end and cuts back to any length, found by key across pages on file and
// directory levels; memory that stays put however many records it holds; snapshots that keep
// their records while the list changes, also read on another thread; pages that cannot be read
// back told to the reader, never read as other pages.
//
// Pages of 4 KiB: 256 records of 16 bytes, so a few hundred thousand records fill three levels.

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <random>
#include <thread>
#include <vector>

#include "StoreFile.h"
#include "terminal/PagedList.h"
#include "TestProgram.h"

using terminal::PagedList;
using terminal::PagePin;

namespace {

constexpr std::uint32_t kSmallPage = 4096;

struct Record {
    std::int64_t start;  // grows along the list
    std::int64_t value;
    std::int64_t key() const { return start; }
};

using List = PagedList<Record>;

// Index of the last record starting at or before `pos`, as the list finds it and as a vector does.
std::int64_t lastAtOrBefore(const List& list, std::int64_t pos, PagePin* pin = nullptr)
{
    return list.partitionPoint([pos](std::int64_t start) { return start <= pos; }, pin) - 1;
}
std::int64_t lastAtOrBefore(const std::vector<Record>& records, std::int64_t pos)
{
    return std::partition_point(records.begin(), records.end(), [pos](const Record& r) { return r.start <= pos; }) -
           records.begin() - 1;
}

class Model {
public:
    explicit Model(const QString& dir) : list(dir, kSmallPage) {}
    // Each record starts 1 to 7 past the one before it.
    void push(std::int64_t value)
    {
        const Record r{reference.empty() ? 0 : reference.back().start + 1 + reference.back().value % 7, value};
        list.push_back(r);
        reference.push_back(r);
    }
    void truncate(std::int64_t count)
    {
        list.truncate(count);
        reference.resize(std::size_t(std::clamp<std::int64_t>(count, 0, std::int64_t(reference.size()))));
    }
    List list;
    std::vector<Record> reference;
};

// Every record, and a search for every start and for the gaps between them, agree.
void compare(const List& list, const std::vector<Record>& reference)
{
    QCOMPARE(list.size(), std::int64_t(reference.size()));
    PagePin pin;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        const Record r = list.at(std::int64_t(i), &pin);
        if (r.start != reference[i].start || r.value != reference[i].value)
            QFAIL(qPrintable(QStringLiteral("record %1 differs").arg(i)));
    }
    const std::int64_t end = reference.empty() ? 3 : reference.back().start + 3;
    for (std::int64_t pos = -1; pos < end; pos += 1 + (pos + 1) % 5) {
        if (lastAtOrBefore(list, pos, &pin) != lastAtOrBefore(reference, pos))
            QFAIL(qPrintable(QStringLiteral("search for %1 differs").arg(pos)));
    }
}

}  // namespace

class TestPagedList : public QObject {
    Q_OBJECT

private slots:
    void sameAsAVectorThroughAppendsChangesAndCuts()
    {
        QTemporaryDir dir;
        Model m(dir.path());
        std::mt19937 random(21);
        PagePin keptPin;
        for (int round = 0; round < 40; ++round) {
            const int appends = int(random() % 9000);
            for (int k = 0; k < appends; ++k)
                m.push(std::int64_t(random() % 1000));
            // The end changes in place, as the owners do with their last records.
            if (!m.reference.empty()) {
                m.list.back().value = 5;
                m.reference.back().value = 5;
                // The last few are in memory, also after a cut back into the pages on file.
                const std::int64_t back = std::max<std::int64_t>(0, m.list.size() - List::kKeptInMemory);
                Record* r = m.list.inMemory(back);
                QVERIFY(r);
                r->value = 9;
                m.reference[std::size_t(back)].value = 9;
            }
            switch (random() % 4) {
            case 0: m.truncate(m.list.size() - std::int64_t(random() % 40)); break;          // within memory
            case 1: m.truncate(std::int64_t(random() % std::uint64_t(m.list.size() + 1))); break;  // anywhere
            case 2:
                if (!m.reference.empty())
                    m.list.pop_back(), m.reference.pop_back();
                break;
            default: break;
            }
            // A reader that keeps its page across the changes reads the records as they are now.
            for (int k = 0; k < 20 && !m.reference.empty(); ++k) {
                const auto i = std::size_t(random() % m.reference.size());
                QCOMPARE(m.list.at(std::int64_t(i), &keptPin).value, m.reference[i].value);
            }
        }
        for (int k = 0; k < 150000; ++k)  // three levels of pages
            m.push(k);
        compare(m.list, m.reference);
        m.truncate(70000);
        compare(m.list, m.reference);
        m.truncate(0);
        QVERIFY(m.list.empty());
        for (int k = 0; k < 1000; ++k)
            m.push(k);
        compare(m.list, m.reference);
    }

    void memoryStaysPutHoweverManyRecords()
    {
        QTemporaryDir dir;
        Model m(dir.path());
        std::int64_t afterWarmUp = 0;
        for (int k = 0; k < 400000; ++k) {
            m.push(k);
            if (k == 100000) {
                m.list.waitForWrites();
                afterWarmUp = m.list.memoryUsed();
            }
        }
        // 6.4 MB of records; in memory a page and a few records at each of three levels, and the
        // pool's few blocks (once its writer has caught up: pages wait in memory for a slow disk).
        m.list.waitForWrites();
        QVERIFY2(m.list.memoryUsed() <= afterWarmUp + 3 * kSmallPage, qPrintable(QString::number(m.list.memoryUsed())));
        QVERIFY2(m.list.memoryUsed() < 24 * kSmallPage, qPrintable(QString::number(m.list.memoryUsed())));
        QVERIFY(m.list.fileBytes() >= 6'000'000);
        compare(m.list, m.reference);
    }

    void aSnapshotKeepsItsRecordsWhileTheListChanges()
    {
        QTemporaryDir dir;
        Model m(dir.path());
        for (int k = 0; k < 50000; ++k)
            m.push(k);
        const List snapshot = m.list.snapshot();
        const std::vector<Record> then = m.reference;

        // Another thread reads the snapshot while this one cuts the list back into its pages on
        // file, changes the end and writes new pages.
        bool same = false;
        std::thread reader([&] {
            PagePin pin;
            same = snapshot.size() == std::int64_t(then.size());
            for (std::size_t i = 0; same && i < then.size(); ++i)
                same = snapshot.at(std::int64_t(i), &pin).value == then[i].value;
            for (std::int64_t pos = 0; same && pos < then.back().start; pos += 97)
                same = lastAtOrBefore(snapshot, pos) == lastAtOrBefore(then, pos);
        });
        m.truncate(1234);
        for (int k = 0; k < 60000; ++k)
            m.push(k * 3);
        reader.join();
        QVERIFY(same);
        compare(snapshot, then);
        compare(m.list, m.reference);
    }

    void anUnreadablePageIsToldAndNeverReadAsAnother()
    {
        // Pages and a page of the directory on file; the file is then cut short, as a failing
        // disk would. A reader keeps the first page (block 0) in its pin, and the directory's
        // page has left the pool's cache: its entries cannot be read, and one taken as zeros
        // would name block 0, whose records the pin would give for any record.
        QTemporaryDir dir;
        Model m(dir.path());
        for (int k = 0; k < 80000; ++k)
            m.push(k);
        m.list.waitForWrites();
        PagePin pin;
        QCOMPARE(m.list.at(0, &pin).value, 0);
        // Pages whose directory entries are still in memory push the rest out of the cache.
        for (std::int64_t page = 300; page < 300 + 2 * std::int64_t(terminal::ReceivePool::kCachedBlocks); ++page) {
            PagePin other;
            QCOMPARE(m.list.at(page * 256, &other).value, page * 256);
        }
        QCOMPARE(CutStoreFilesShort(dir.path()), 1);

        const Record r = m.list.at(50000, &pin);
        QCOMPARE(pin.error, EIO);
        QCOMPARE(r.start, 0);
        QCOMPARE(r.value, 0);
        PagePin searched;
        lastAtOrBefore(m.list, m.reference[50000].start, &searched);
        QCOMPARE(searched.error, EIO);
        // The records in memory read as ever.
        PagePin end;
        QCOMPARE(m.list.at(79999, &end).value, 79999);
        QCOMPARE(end.error, 0);
    }

    void aMovedListKeepsItsRecordsAndClearStartsAfresh()
    {
        QTemporaryDir dir;
        Model m(dir.path());
        for (int k = 0; k < 3000; ++k)
            m.push(k);
        List moved = std::move(m.list);
        compare(moved, m.reference);
        moved.clear();
        QVERIFY(moved.empty());
        QCOMPARE(moved.fileBytes(), std::int64_t(0));
        moved.push_back({4, 4});
        QCOMPARE(moved.at(0).start, std::int64_t(4));
    }
};

CORVANE_TEST_GUILESS_MAIN(TestPagedList)
#include "tst_pagedlist.moc"
