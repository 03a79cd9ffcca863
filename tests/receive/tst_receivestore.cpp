// The receive text over its file-backed pool: the same text as one kept in memory whatever is
// appended and edited, the file's space freed by clear, every byte kept when the file fails, a
// block that cannot be read back never shown as bytes, clearing and closing that do not wait for
// a stalled disk, and snapshots read on another thread while the window thread goes on. Received
// bytes referred to where the window stored them show the same, and their pool starts afresh
// once nothing refers to it.
//
// The pools here use 4 KiB blocks, so that a few hundred kilobytes go through many blocks, most
// of them read back from the file through the small cache.

#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>

#include "ReceiveSamples.h"
#include "StalledDisk.h"
#include "StoreFile.h"
#include "terminal/ReceiveRows.h"
#include "terminal/ReceiveSnapshot.h"
#include "terminal/ReceiveText.h"
#include "TestProgram.h"

using terminal::ReceivePool;
using terminal::ReceiveRows;
using terminal::ReceiveStorageNotice;
using terminal::ReceiveText;

using receive_samples::layout;
using receive_samples::RandomFeed;
using receive_samples::rowStarts;

namespace {

constexpr std::uint32_t kSmallBlock = 4096;

// Appends of up to this many bytes, about 300 on average: a few hundred of them make a few
// hundred kilobytes.
constexpr int kChunk = 700;

// Makes writes to files fail with EFBIG beyond `bytes`, as a full disk would with ENOSPC, for
// as long as it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};

// A box whose text, pieces and rows all go to files in pages of kSmallBlock, fed a line at a
// time: bytes shown as hex or as text, then the line break.
struct PagedBox {
    explicit PagedBox(int columns) : text(dir.path(), kSmallBlock), rows(dir.path(), kSmallBlock)
    {
        rows.setGeometry(columns, receive_samples::testWidth);
        rows.relayout(text);
    }
    // Appends the line; returns the characters it shows.
    QString appendLine(const QByteArray& bytes, bool hex)
    {
        if (hex)
            text.appendHex(bytes.constData(), bytes.size());
        else
            text.appendLatin1(bytes.constData(), bytes.size());
        text.appendText(u"\r\n");
        rows.appended(text);
        return (hex ? receive_samples::hexOf(bytes) : QString::fromLatin1(bytes)) + QStringLiteral("\r\n");
    }
    QTemporaryDir dir;
    ReceiveText text;
    ReceiveRows rows;
};

}  // namespace

class TestReceiveStore : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void sameTextAsInMemory_data();
    void sameTextAsInMemory();
    void fileHasNoNameAndClearFreesIt();
    void receivedBytesStartAfreshOnceNobodyRefersToThem();
    void keepsEveryByteWhenTheFileFails_data();
    void keepsEveryByteWhenTheFileFails();
    void unreadableBlockIsNotShownAsData();
    void endsWithoutWaitingForAStalledDisk_data();
    void endsWithoutWaitingForAStalledDisk();
    void snapshotReadsWhileTheTextChanges();
    void unreadablePagesOfPiecesAndRowsShowAsUnreadable();
    void linesOfEverNewLengthsKeepMemoryPut_data();
    void linesOfEverNewLengthsKeepMemoryPut();

private:
    QTemporaryDir m_dir;
};

void TestReceiveStore::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void TestReceiveStore::sameTextAsInMemory_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("referred");
    QTest::newRow("seed 1, 7 columns") << 1u << 7 << false;
    QTest::newRow("seed 7305, 50 columns") << 7305u << 50 << false;
    QTest::newRow("seed 2024, 51 columns") << 2024u << 51 << false;
    QTest::newRow("seed 1, 7 columns, received bytes referred to") << 1u << 7 << true;
    QTest::newRow("seed 2024, 51 columns, received bytes referred to") << 2024u << 51 << true;
}

void TestReceiveStore::sameTextAsInMemory()
{
    // Appends and edits over a few hundred blocks, most of them on file: the text is the one a
    // QString would hold, the rows kept up to date are those of a fresh layout, and the memory is
    // the cache and the block being filled, however much is held.
    // Referred to, the received bytes are in a pool of their own (of small blocks too), their
    // pieces cross its blocks, and edits cut them as they cut the text's own.
    QFETCH(quint32, seed);
    QFETCH(int, columns);
    QFETCH(bool, referred);
    terminal::ReceivedBytes received(m_dir.path(), kSmallBlock);
    ReceiveText text(m_dir.path(), kSmallBlock);
    ReceiveRows rows = layout(text, columns);
    RandomFeed feed(seed, kChunk);
    if (referred)
        feed.received = &received;
    for (int i = 0; i < 600; ++i) {
        feed.append(text);
        rows.appended(text);
        if (i % 20 == 19) {
            const qint64 from = qint64(feed.rng.bounded(quint64(text.size())));
            const qint64 to = std::min<qint64>(text.size(), from + qint64(feed.rng.bounded(40)));
            const QString with = feed.rng.bounded(2) ? QStringLiteral("xy\r\nz中") : QString();
            text.replace(from, to, with);
            feed.model.replace(qsizetype(from), qsizetype(to - from), with);
            rows.edited(text, from);
        }
        QCOMPARE(text.size(), feed.model.size());
        // A window somewhere in the text, read back from the file.
        const qint64 at = qint64(feed.rng.bounded(quint64(text.size())));
        QCOMPARE(text.mid(at, 300), feed.model.mid(qsizetype(at), 300));
    }
    text.flushStore();
    if (!referred)
        QVERIFY2(text.fileBytes() > 40 * qint64(kSmallBlock), QByteArray::number(text.fileBytes()));
    QCOMPARE(text.mid(0, text.size()), feed.model);
    QCOMPARE(text.snapshot()->mid(0, text.size()), feed.model);
    QCOMPARE(rowStarts(rows), rowStarts(layout(text, columns)));
    const qint64 blocksInMemory = (text.memoryUsed() - text.pieces().memoryUsed()) / kSmallBlock;
    QVERIFY2(blocksInMemory <= qint64(ReceivePool::kCachedBlocks + ReceivePool::kSpareBlocks) + 2,
             QByteArray::number(blocksInMemory));
}

void TestReceiveStore::fileHasNoNameAndClearFreesIt()
{
    QTemporaryDir dir;
    ReceiveText text(dir.path(), kSmallBlock);
    const QByteArray bytes(100 * kSmallBlock, '\x5A');
    text.appendHex(bytes.constData(), bytes.size());
    text.flushStore();
    QVERIFY(text.fileBytes() >= 99 * qint64(kSmallBlock));
    // The file has no name: nothing is left behind, even after a crash.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());

    text.clear();
    QCOMPARE(text.fileBytes(), 0);
    QCOMPARE(text.size(), 0);
    text.appendText(QString(3 * kSmallBlock, u'q'));
    QCOMPARE(text.mid(0, text.size()), QString(3 * kSmallBlock, u'q'));
    text.flushStore();
    QVERIFY(text.fileBytes() > 0);

    // A snapshot being saved keeps what it shows; the text starts afresh, and the old file goes
    // when the snapshot does.
    auto snapshot = text.snapshot();
    text.clear();
    QCOMPARE(text.fileBytes(), 0);
    text.appendHex(bytes.constData(), bytes.size());
    QCOMPARE(snapshot->mid(0, snapshot->size()), QString(3 * kSmallBlock, u'q'));
    QCOMPARE(text.mid(0, 6), QStringLiteral("5A 5A "));
}

void TestReceiveStore::receivedBytesStartAfreshOnceNobodyRefersToThem()
{
    // The received bytes stay in one pool while a text refers to them, and start a new one once
    // nothing does, so that emptying the box frees their file. A read stored in a pool other
    // than the one the text refers to is copied.
    terminal::ReceivedBytes received(m_dir.path(), kSmallBlock);
    terminal::ReceivedBytes other(m_dir.path(), kSmallBlock);
    ReceiveText text(m_dir.path(), kSmallBlock);
    const QByteArray big(3 * int(kSmallBlock), '\x5A');
    terminal::ReceivedBytes::Span span = received.append(big.constData(), big.size());
    text.appendHex(big.constData(), big.size(), &span);
    const std::weak_ptr<const ReceivePool> first = span.pool;
    span = received.append("\x01", 1);
    text.appendHex("\x01", 1, &span);
    QVERIFY(span.pool == first.lock());
    span = other.append("\x02", 1);
    text.appendHex("\x02", 1, &span);
    QCOMPARE(text.size(), 3 * (big.size() + 2));
    QCOMPARE(text.mid(3 * big.size() - 3, 9), QStringLiteral("5A 01 02 "));
    const auto& pieces = text.pieces();
    QCOMPARE(pieces.size(), 5);  // one for each block of the first pool, then the copy
    QCOMPARE(pieces.at(pieces.size() - 2).source, ReceiveText::Source::Received);
    QCOMPARE(pieces.back().source, ReceiveText::Source::Own);

    span = {};
    text.clear();
    span = received.append("\x03", 1);
    QVERIFY(span.pool != first.lock());
    QTRY_VERIFY(first.expired());  // its file is closed on a thread of its own
    text.appendHex("\x03", 1, &span);
    QCOMPARE(text.mid(0, text.size()), QStringLiteral("03 "));
}

void TestReceiveStore::keepsEveryByteWhenTheFileFails_data()
{
    QTest::addColumn<bool>("cannotCreate");
    QTest::addColumn<int>("reason");
    QTest::addColumn<int>("error");
    // A real write() failing part of the way: the file size limit gives EFBIG where a full disk
    // gives ENOSPC (bench/receive shows the full disk on a small tmpfs).
    QTest::newRow("file fills up") << false << int(ReceiveStorageNotice::Reason::WriteFailed) << EFBIG;
    QTest::newRow("file cannot be created") << true << int(ReceiveStorageNotice::Reason::CannotCreate) << ENOTDIR;
}

void TestReceiveStore::keepsEveryByteWhenTheFileFails()
{
    QFETCH(bool, cannotCreate);
    QFETCH(int, reason);
    QFETCH(int, error);
    QTemporaryFile notADirectory;
    QVERIFY(notADirectory.open());
    ReceiveText text(cannotCreate ? notADirectory.fileName() + QStringLiteral("/cache") : m_dir.path(), kSmallBlock);
    QList<ReceiveStorageNotice> notices;
    text.setStorageNoticeHandler([&](const ReceiveStorageNotice& n) { notices << n; });
    RandomFeed feed(99, kChunk);
    {
        // 10.5 blocks fit: the eleventh block's write is cut short.
        const FileSizeLimit limit(10 * kSmallBlock + kSmallBlock / 2);
        while (text.size() < 300 * qint64(kSmallBlock))
            feed.append(text);
        text.flushStore();
    }
    QCOMPARE(notices.size(), 1);
    QCOMPARE(int(notices[0].reason), reason);
    QCOMPARE(notices[0].error, error);
    QVERIFY(text.storedInMemory());
    QCOMPARE(text.mid(0, text.size()), feed.model);
    // Edits go on as before.
    text.replace(5, 100, u"中");
    feed.model.replace(5, 95, QStringLiteral("中"));
    QCOMPARE(text.mid(0, text.size()), feed.model);

    // Cleared, the text tries the file again.
    text.clear();
    QVERIFY(!text.storedInMemory());
    const QByteArray bytes(20 * kSmallBlock, '\x01');
    text.appendHex(bytes.constData(), bytes.size());
    text.flushStore();
    QCOMPARE(text.storedInMemory(), cannotCreate);
    QCOMPARE(notices.size(), cannotCreate ? 2 : 1);
    QCOMPARE(text.mid(3 * bytes.size() - 3, 3), QStringLiteral("01 "));
}

void TestReceiveStore::unreadableBlockIsNotShownAsData()
{
    QTemporaryDir dir;
    ReceiveText text(dir.path(), kSmallBlock);
    const QByteArray bytes(20 * kSmallBlock, '\0');
    text.appendHex(bytes.constData(), bytes.size());
    text.appendText(QString(2 * kSmallBlock, u'q'));
    text.flushStore();
    const auto snapshot = text.snapshot();
    QCOMPARE(CutStoreFilesShort(dir.path()), 1);

    // The first blocks left the store's cache long ago: they are read from the file, which no
    // longer has them. Zeros would look like received data.
    QCOMPARE(text.mid(0, 6), QStringLiteral("\uFFFD\uFFFD \uFFFD\uFFFD "));
    int error = 0;
    QCOMPARE(snapshot->mid(3, 3, &error), QStringLiteral("\uFFFD\uFFFD "));
    QCOMPARE(error, EIO);
    // The block still in memory reads as ever.
    QCOMPARE(snapshot->mid(snapshot->size() - 2, 2, &error), QStringLiteral("qq"));
    QCOMPARE(error, 0);
}

void TestReceiveStore::endsWithoutWaitingForAStalledDisk_data()
{
    QTest::addColumn<bool>("close");
    QTest::newRow("清除显示") << false;
    QTest::newRow("closing") << true;
}

void TestReceiveStore::endsWithoutWaitingForAStalledDisk()
{
    // The disk stalls in the middle of the writer's first block: the hook holds the writer until
    // the window thread is through, or until a deadline far beyond any clear.
    QFETCH(bool, close);
    StalledDisk disk;
    auto text = std::make_unique<ReceiveText>(m_dir.path(), kSmallBlock);
    const QByteArray bytes(3 * kSmallBlock, '\x33');
    text->appendHex(bytes.constData(), bytes.size());
    QVERIFY(disk.writerHeld());

    if (close)
        text.reset();
    else
        text->clear();
    const bool releasedFirst = disk.windowThreadThrough();
    QVERIFY2(!releasedFirst, "the window thread waited for the disk");
    if (text) {
        QCOMPARE(text->size(), 0);
        text->appendHex(bytes.constData(), 3);
        QCOMPARE(text->mid(0, 9), QStringLiteral("33 33 33 "));
    }
}

void TestReceiveStore::snapshotReadsWhileTheTextChanges()
{
    // A saving thread reads a snapshot in slices while this thread appends, edits and clears;
    // it gets the text of the moment the snapshot was taken, whole.
    ReceiveText text(m_dir.path(), kSmallBlock);
    RandomFeed feed(4711, kChunk);
    while (text.size() < 400 * qint64(kSmallBlock))
        feed.append(text);
    text.replace(10, 20, u"edited");
    feed.model.replace(10, 10, QStringLiteral("edited"));
    const auto snapshot = text.snapshot();
    const QString expected = feed.model;

    QString saved;
    std::atomic<bool> done{false};
    std::thread saver([&] {
        for (qint64 at = 0; at < snapshot->size(); at += 5000)
            saved += snapshot->mid(at, 5000);
        done = true;
    });
    int rounds = 0;
    while (!done || rounds < 50) {
        feed.append(text);
        if (++rounds % 10 == 0)
            text.replace(0, 30, u"x中");
        if (rounds % 170 == 0)
            text.clear();
    }
    saver.join();
    QCOMPARE(snapshot->size(), expected.size());
    QCOMPARE(saved, expected);
}

void TestReceiveStore::unreadablePagesOfPiecesAndRowsShowAsUnreadable()
{
    // Bursts of new lengths put pages of pieces and of rows on file beside the text's blocks;
    // then every file is cut short, as a failing disk would. What cannot be read back shows as
    // unreadable characters, never as made-up data or a crash; the end still in memory reads as
    // ever, and the box still lays out, scrolls and takes edits.
    PagedBox box(30);
    ReceiveText& text = box.text;
    ReceiveRows& rows = box.rows;
    for (int i = 0; i < 3000; ++i)
        box.appendLine(QByteArray(1 + i % 37, char(i)), true);
    text.flushStore();
    QVERIFY(text.pieces().onFile() > 0);
    QTRY_COMPARE(CutStoreFilesShort(box.dir.path()), 3);  // the text's, the pieces' and the rows' files

    const QString all = text.mid(0, text.size());
    QCOMPARE(all.size(), text.size());
    QVERIFY(all.startsWith(QChar(0xFFFD)));
    QVERIFY(all.endsWith(QStringLiteral("\r\n")));
    for (qint64 r = 0; r < rows.rowCount(); r += 7)
        QVERIFY(rows.rowStart(r) >= 0 && rows.rowLength(r) >= 0 && rows.rowOf(rows.rowStart(r)) >= 0);
    text.replace(text.size() - 4, text.size() - 2, u"x");
    rows.edited(text, text.size() - 3);
    QCOMPARE(text.mid(text.size() - 3, 3), QStringLiteral("x\r\n"));
    // An edit among what cannot be read keeps what can be (what could not is gone from it).
    text.replace(10, 200, u"y");
    rows.edited(text, 0);
    QVERIFY(text.mid(0, text.size()).contains(u'y'));
    QVERIFY(text.mid(0, text.size()).endsWith(QStringLiteral("x\r\n")));
    QCOMPARE(rowStarts(rows), rowStarts(layout(text, 30)));
}

void TestReceiveStore::linesOfEverNewLengthsKeepMemoryPut_data()
{
    QTest::addColumn<bool>("hex");
    QTest::newRow("hex bursts, each with its line break") << true;
    QTest::newRow("text lines") << false;
}

void TestReceiveStore::linesOfEverNewLengthsKeepMemoryPut()
{
    // Every line a new length adds a piece (hex) and a run of rows of 32 bytes: with 4 KiB
    // pages, they fill pages that go to file. What stays in memory is a few pages and blocks for
    // the text, the pieces and the rows (the runs alone would be close to a megabyte), and the
    // box shows and lays the lines out as a fresh layout does.
    QFETCH(bool, hex);
    PagedBox box(40);
    ReceiveText& text = box.text;
    ReceiveRows& rows = box.rows;
    QRandomGenerator rng(77);
    QString model;
    constexpr int kLines = 30000;
    for (int i = 0; i < kLines; ++i)
        model += box.appendLine(QByteArray(1 + int(rng.bounded(90)), char('a' + i % 26)), hex);
    QVERIFY(text.pieces().onFile() > (hex ? kLines / 2 : 0));
    text.flushStore();  // blocks and pages wait in memory for a slow disk
    rows.waitForWrites();
    const qint64 memory = text.memoryUsed() + rows.memoryUsed();
    QVERIFY2(memory < 32 * qint64(kSmallBlock), QByteArray::number(memory));
    QCOMPARE(text.mid(0, text.size()), model);
    QCOMPARE(rowStarts(rows), rowStarts(layout(text, 40)));
}

CORVANE_TEST_GUILESS_MAIN(TestReceiveStore)
#include "tst_receivestore.moc"
