// The serial kit on real pseudo-terminals: opening exclusively, line settings, reading, writing
// (any size on an empty queue, a cap on the backlog), letting bytes gather between reads, reading
// a flood on a thread, and losing the port when the other side hangs up.

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <functional>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include "PtyPair.h"
#include "SerialErrorText.h"
#include "platform/serial/ReadAhead.h"
#include "platform/serial/SerialKit.h"
#include "TestProgram.h"

using platform::SerialError;
using platform::SerialKit;

Q_DECLARE_METATYPE(platform::SerialError)
Q_DECLARE_METATYPE(platform::serial::FloodSpans::Verdict)

class TestSerialKit : public QObject {
    Q_OBJECT
private slots:
    void openCloseReopen();
    void openFails_data();
    void openFails();
    void heldPortIsRefusedUntilClosed();
    void operationsOnClosedKit();
    void readsWhatArrivesInOrder();
    void writesReachTheLine();
    void setupReachesTheLine_data();
    void setupReachesTheLine();
    void refusedSettingKeepsPortOpen();
    void writeOnEmptyQueueGoesOutWhole_data();
    void writeOnEmptyQueueGoesOutWhole();
    void writeQueueIsCapped();
    void hangUpClosesThePortOnce();
    void gatheredBytesComeInOneEventAfterTheTime();
    void floodSpansTellAFlood_data();
    void floodSpansTellAFlood();
    void floodIsReadOnAThreadWholeAndInOrder();
    void hangUpDuringAFloodComesAfterTheBytesRead();
};

void TestSerialKit::openCloseReopen()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    SerialKit kit;
    QCOMPARE(kit.Open(pty.slavePath()), SerialError::Ok);
    QVERIFY(kit.IsOpen());
    QCOMPARE(kit.DevicePath(), pty.slavePath());
    QCOMPARE(kit.Open(pty.slavePath()), SerialError::AccessDenied);  // already ours
    QCOMPARE(kit.Close(), SerialError::Ok);
    QVERIFY(!kit.IsOpen());
    QVERIFY(kit.DevicePath().isEmpty());
    QCOMPARE(kit.Open(pty.slavePath()), SerialError::Ok);
    QCOMPARE(kit.Write("x", 1), SerialError::Ok);
    QCOMPARE(pty.readExactly(1), QByteArray("x"));
}

void TestSerialKit::openFails_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<SerialError>("error");
    QTest::newRow("empty name") << QString() << SerialError::OpenFailed;
    QTest::newRow("no such device path") << QStringLiteral("/dev/pts/999999") << SerialError::OpenFailed;
    QTest::newRow("no such port name") << QStringLiteral("ttyNoSuchPort7") << SerialError::OpenFailed;
    QTest::newRow("not a tty") << QStringLiteral("/dev/null") << SerialError::OpenFailed;
}

void TestSerialKit::openFails()
{
    QFETCH(QString, name);
    QFETCH(SerialError, error);
    SerialKit kit;
    QCOMPARE(kit.Open(name), error);
    QVERIFY(!kit.IsOpen());
    QCOMPARE(kit.Write("x", 1), SerialError::NotOpen);
}

void TestSerialKit::heldPortIsRefusedUntilClosed()
{
    PtyPair pty;
    SerialKit first;
    SerialKit second;
    QCOMPARE(first.Open(pty.slavePath()), SerialError::Ok);
    QCOMPARE(second.Open(pty.slavePath()), SerialError::AccessDenied);
    QVERIFY(!second.IsOpen());
    QVERIFY(first.IsOpen());  // the refused open did not disturb the holder
    QCOMPARE(first.Write("a", 1), SerialError::Ok);
    QCOMPARE(pty.readExactly(1), QByteArray("a"));

    first.Close();
    QCOMPARE(second.Open(pty.slavePath()), SerialError::Ok);
}

void TestSerialKit::operationsOnClosedKit()
{
    SerialKit kit;
    char buffer[4];
    std::int64_t got = 99;
    QCOMPARE(kit.Read(buffer, sizeof buffer, &got), SerialError::NotOpen);
    QCOMPARE(got, std::int64_t(0));
    QCOMPARE(kit.Write("x", 1), SerialError::NotOpen);
    QCOMPARE(kit.WriteString("x"), SerialError::NotOpen);
    QCOMPARE(kit.Setup(9600, 8, platform::kParityNone, platform::kStopBitsOne), SerialError::NotOpen);
    QCOMPARE(kit.Close(), SerialError::Ok);
    QCOMPARE(kit.QueuedBytes(), std::int64_t(0));
    QCOMPARE(kit.DriverQueuedBytes(), std::int64_t(0));
}

void TestSerialKit::readsWhatArrivesInOrder()
{
    PtyPair pty;
    SerialKit kit;
    QCOMPARE(kit.Open(pty.slavePath()), SerialError::Ok);
    QSignalSpy events(&kit, &SerialKit::portEvent);

    QByteArray sent;
    for (int i = 0; i < 256; ++i)
        sent.append(char(i));
    QVERIFY(pty.write(sent));
    QVERIFY(events.wait(3000));

    // Whatever arrived is read in chunks of at most 100, without waiting, until none is left.
    QByteArray received;
    std::int64_t largest = 0;
    QTRY_VERIFY([&] {
        char chunk[100];
        std::int64_t got = 0;
        do {
            if (kit.Read(chunk, sizeof chunk, &got) != SerialError::Ok)
                return false;
            largest = std::max(largest, got);
            received.append(chunk, got);
        } while (got > 0);
        return received.size() >= sent.size();
    }());
    QCOMPARE(received, sent);
    QCOMPARE(largest, std::int64_t(100));
    QVERIFY(!events.isEmpty());
    QCOMPARE(events.first().first().value<std::uint32_t>() & platform::kEventReceived, platform::kEventReceived);

    char chunk[8];
    std::int64_t got = 99;
    QCOMPARE(kit.Read(chunk, sizeof chunk, &got), SerialError::Ok);  // nothing waiting
    QCOMPARE(got, std::int64_t(0));
}

void TestSerialKit::writesReachTheLine()
{
    PtyPair pty;
    SerialKit kit;
    QCOMPARE(kit.Open(pty.slavePath()), SerialError::Ok);
    const unsigned char frame[] = {0xAA, 0x55, 0x02, 0xF1, 0x00, 0xF3};
    QCOMPARE(kit.Write(frame, sizeof frame), SerialError::Ok);
    QCOMPARE(kit.WriteString(QByteArray("\xD6\xD0\r\n")), SerialError::Ok);
    QCOMPARE(kit.Write(frame, 0), SerialError::Ok);
    QCOMPARE(pty.readExactly(10), QByteArray::fromHex("AA5502F100F3D6D00D0A"));
}

void TestSerialKit::setupReachesTheLine_data()
{
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("stopBitCode");
    QTest::addColumn<int>("stopBits");
    QTest::newRow("2400, one stop bit") << 2400 << platform::kStopBitsOne << 1;
    QTest::newRow("9600, two stop bits") << 9600 << platform::kStopBitsTwo << 2;
    QTest::newRow("115200, one stop bit") << 115200 << platform::kStopBitsOne << 1;
    QTest::newRow("921600, two stop bits") << 921600 << platform::kStopBitsTwo << 2;
}

void TestSerialKit::setupReachesTheLine()
{
    QFETCH(int, baudRate);
    QFETCH(int, stopBitCode);
    QFETCH(int, stopBits);
    PtyPair pty;
    SerialKit kit;
    QCOMPARE(kit.Open(pty.slavePath()), SerialError::Ok);
    QCOMPARE(kit.Setup(baudRate, 8, platform::kParityNone, stopBitCode), SerialError::Ok);
    const PtyPair::Line line = pty.line();
    QCOMPARE(line.baudRate, baudRate);
    QCOMPARE(line.dataBits, 8);
    QCOMPARE(line.stopBits, stopBits);
    const SerialKit::Settings asked{baudRate, 8, platform::kParityNone, stopBitCode};
    QCOMPARE(kit.RequestedSettings(), asked);
}

void TestSerialKit::refusedSettingKeepsPortOpen()
{
    // A pty refuses even parity and 7 data bits: the kit says so, but the port stays usable.
    PtyPair pty;
    SerialKit kit;
    QSignalSpy lost(&kit, &SerialKit::portLost);
    QCOMPARE(kit.Open(pty.slavePath()), SerialError::Ok);
    kit.Setup(19200, 7, platform::kParityEven, platform::kStopBitsOne);
    const SerialKit::Settings asked{19200, 7, platform::kParityEven, platform::kStopBitsOne};
    QCOMPARE(kit.RequestedSettings(), asked);
    QCoreApplication::processEvents();
    QVERIFY(kit.IsOpen());
    QCOMPARE(lost.count(), 0);
    QCOMPARE(kit.Write("ok", 2), SerialError::Ok);
    QCOMPARE(pty.readExactly(2), QByteArray("ok"));
    QVERIFY(pty.write("in"));
    QTRY_COMPARE(kit.QueuedBytes(), std::int64_t(0));
    QCOMPARE(lost.count(), 0);
}

void TestSerialKit::writeOnEmptyQueueGoesOutWhole_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("one byte") << 1;
    QTest::newRow("the cap") << int(SerialKit::kMaxQueuedBytes);
    QTest::newRow("one past the cap") << int(SerialKit::kMaxQueuedBytes) + 1;
    QTest::newRow("five times the cap") << int(5 * SerialKit::kMaxQueuedBytes);
}

// The cap is for a backlog: a write that finds the queue empty is taken whole, whatever its
// size, and a write behind it waits for the queue to drain.
void TestSerialKit::writeOnEmptyQueueGoesOutWhole()
{
    QFETCH(int, size);
    PtyPair pty;
    SerialKit kit;
    QCOMPARE(kit.Open(pty.slavePath()), SerialError::Ok);
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 7 + i / 251);  // no period a lost or repeated block could hide in
    QCOMPARE(kit.WriteString(data), SerialError::Ok);
    QCOMPARE(kit.QueuedBytes(), std::int64_t(size));
    const QByteArray behind(SerialKit::kMaxQueuedBytes - size + 1, 'x');
    if (!behind.isEmpty())
        QCOMPARE(kit.WriteString(behind), SerialError::QueueFull);
    QCOMPARE(kit.RefusedWrites(), std::uint64_t(behind.isEmpty() ? 0 : 1));

    const QByteArray received = pty.readExactly(size, 30000);
    QCOMPARE(received.size(), size);
    QVERIFY(received == data);
    QTRY_COMPARE(kit.QueuedBytes(), std::int64_t(0));
    // A pseudo-terminal hands written bytes to its other side at once: its driver holds none.
    QCOMPARE(kit.DriverQueuedBytes(), std::int64_t(0));
    QCOMPARE(kit.WriteString("end"), SerialError::Ok);
    QCOMPARE(pty.readExactly(3), QByteArray("end"));
}

void TestSerialKit::writeQueueIsCapped()
{
    // Nobody reads the other side: the kernel's buffer fills, then the kit's queue up to its cap,
    // and from then on a write is refused whole and counted.
    PtyPair pty;
    SerialKit kit;
    QCOMPARE(kit.Open(pty.slavePath()), SerialError::Ok);
    const QByteArray chunk(1000, 'q');
    SerialError result = SerialError::Ok;
    for (int i = 0; i < 10000 && result == SerialError::Ok; ++i) {
        result = kit.WriteString(chunk);
        QCoreApplication::processEvents();
    }
    QCOMPARE(result, SerialError::QueueFull);
    QCOMPARE(kit.RefusedWrites(), std::uint64_t(1));
    QVERIFY(kit.QueuedBytes() <= SerialKit::kMaxQueuedBytes);
    QVERIFY(kit.QueuedBytes() > SerialKit::kMaxQueuedBytes - chunk.size());

    // A pseudo-terminal still takes a few bytes now and then (the kernel moves its buffer on in
    // the background), so each write is judged against the queue as it stands at that write:
    // refused whole exactly when it would take the queue past the cap.
    std::uint64_t refused = 1;
    for (int i = 0; i < 100; ++i) {
        const std::int64_t before = kit.QueuedBytes();
        const bool fits = before + chunk.size() <= SerialKit::kMaxQueuedBytes;
        QCOMPARE(kit.WriteString(chunk), fits ? SerialError::Ok : SerialError::QueueFull);
        QCOMPARE(kit.QueuedBytes(), fits ? before + chunk.size() : before);
        refused += fits ? 0 : 1;
        QCoreApplication::processEvents();
    }
    QVERIFY(refused > 1);
    QCOMPARE(kit.RefusedWrites(), refused);

    // With no turn of the event loop in between, nothing leaves the queue: the write one byte
    // too large is refused (not cut), the one that fits exactly is taken.
    const std::int64_t room = SerialKit::kMaxQueuedBytes - kit.QueuedBytes();
    QCOMPARE(kit.WriteString(QByteArray(room + 1, 'r')), SerialError::QueueFull);
    QCOMPARE(kit.WriteString(QByteArray(room, 'r')), SerialError::Ok);
    QCOMPARE(kit.QueuedBytes(), SerialKit::kMaxQueuedBytes);
    QCOMPARE(kit.RefusedWrites(), refused + 1);

    // Once the other side reads, the queue drains and writes are taken again.
    QTRY_VERIFY([&] {
        pty.readAvailable();
        return kit.QueuedBytes() == 0;
    }());
    QCOMPARE(kit.WriteString(chunk), SerialError::Ok);
}

void TestSerialKit::hangUpClosesThePortOnce()
{
    PtyPair pty;
    SerialKit kit;
    QSignalSpy lost(&kit, &SerialKit::portLost);
    QCOMPARE(kit.Open(pty.slavePath()), SerialError::Ok);
    pty.closeMaster();
    QVERIFY(lost.wait(3000));
    QVERIFY(!kit.IsOpen());
    QCOMPARE(kit.Write("x", 1), SerialError::NotOpen);

    // A round trip on a new port gives the event loop turns: the lost port reports nothing more.
    PtyPair other;
    QCOMPARE(kit.Open(other.slavePath()), SerialError::Ok);
    QCOMPARE(kit.Write("y", 1), SerialError::Ok);
    QCOMPARE(other.readExactly(1), QByteArray("y"));
    QCOMPARE(lost.count(), 1);
}

void TestSerialKit::gatheredBytesComeInOneEventAfterTheTime()
{
    PtyPair pty;
    SerialKit kit;
    QCOMPARE(kit.Open(pty.slavePath()), SerialError::Ok);
    // An owner as the console's: it reads everything at each event, and asks to gather again
    // when told to.
    QByteArray received;
    int events = 0;
    int gatherAgainMs = 0;
    std::function<void()> duringEvent;
    QList<bool> gatheringAtEvent;
    connect(&kit, &SerialKit::portEvent, &kit, [&] {
        ++events;
        gatheringAtEvent.append(kit.IsGathering());
        char chunk[256];
        std::int64_t got = 0;
        while (kit.Read(chunk, sizeof chunk, &got) == SerialError::Ok && got > 0)
            received.append(chunk, got);
        if (duringEvent)
            duringEvent();
        if (gatherAgainMs > 0)
            kit.GatherReads(gatherAgainMs);
    });

    // Held for the time asked, then one event for everything that came meanwhile.
    kit.GatherReads(300);
    QVERIFY(kit.IsGathering());
    QVERIFY(pty.write("one "));
    QTest::qWait(60);
    QVERIFY(pty.write("two"));
    QTest::qWait(60);
    QCOMPARE(events, 0);
    QTRY_COMPARE_WITH_TIMEOUT(events, 1, 3000);
    QCOMPARE(received, QByteArray("one two"));
    QVERIFY(!kit.IsGathering());  // not asked again

    // Asked again at each event, it goes on while bytes come and stops at the first time that
    // brings none, without an event for it.
    gatherAgainMs = 40;
    received.clear();
    events = 0;
    gatheringAtEvent.clear();
    duringEvent = [&] {
        if (events == 1)
            QVERIFY(pty.write("b"));  // comes after this read, during the next time
    };
    kit.GatherReads(gatherAgainMs);
    QVERIFY(pty.write("a"));
    QTRY_VERIFY(!kit.IsGathering());
    QCOMPARE(events, 2);
    QCOMPARE(gatheringAtEvent, QList<bool>({true, true}));
    QCOMPARE(received, QByteArray("ab"));
    gatherAgainMs = 0;
    duringEvent = nullptr;
    gatheringAtEvent.clear();

    // Stopping early brings what waits at once; with nothing waiting, the next byte comes at once.
    received.clear();
    events = 0;
    kit.GatherReads(60'000);
    QVERIFY(pty.write("three"));
    QTest::qWait(60);
    QCOMPARE(events, 0);
    kit.StopGathering();
    QTRY_COMPARE(received, QByteArray("three"));
    kit.GatherReads(60'000);
    kit.StopGathering();
    QVERIFY(pty.write("four"));
    QTRY_COMPARE(received, QByteArray("threefour"));

    // A hang-up during the time is noticed when it ends; closing ends it.
    QSignalSpy lost(&kit, &SerialKit::portLost);
    kit.GatherReads(100);
    pty.closeMaster();
    QVERIFY(lost.wait(3000));
    QVERIFY(!kit.IsGathering());
    PtyPair other;
    QCOMPARE(kit.Open(other.slavePath()), SerialError::Ok);
    kit.GatherReads(60'000);
    QCOMPARE(kit.Close(), SerialError::Ok);
    QVERIFY(!kit.IsGathering());
}

using platform::serial::FloodSpans;

void TestSerialKit::floodSpansTellAFlood_data()
{
    QTest::addColumn<QList<int>>("reads");  // the sizes of the reads made within one span
    QTest::addColumn<int>("floodBytes");
    QTest::addColumn<FloodSpans::Verdict>("verdict");
    const int full = int(FloodSpans::kFullReadBytes);
    QTest::newRow("full reads, enough") << QList<int>{full, full, full} << 3 * full << FloodSpans::Verdict::Flood;
    QTest::newRow("full reads, too few bytes") << QList<int>{full, full} << 3 * full << FloodSpans::Verdict::Calm;
    QTest::newRow("half in full reads") << QList<int>{full, 1000, 1000, 1000, 1000} << 2 * full
                                        << FloodSpans::Verdict::Flood;
    QTest::newRow("less than half in full reads") << QList<int>{full, full - 1, 1000, 1000, 1000} << 2 * full
                                                  << FloodSpans::Verdict::Calm;
    QTest::newRow("small reads only") << QList<int>(100, 1000) << 1000 << FloodSpans::Verdict::Calm;
    QTest::newRow("nothing read") << QList<int>{} << 1 << FloodSpans::Verdict::Calm;
}

void TestSerialKit::floodSpansTellAFlood()
{
    QFETCH(QList<int>, reads);
    QFETCH(int, floodBytes);
    QFETCH(FloodSpans::Verdict, verdict);
    const FloodSpans::Clock::time_point start{};
    FloodSpans spans(floodBytes, start);
    for (int bytes : reads)
        QCOMPARE(spans.add(bytes, start + std::chrono::milliseconds(10)), FloodSpans::Verdict::Open);
    // The verdict on a span comes with the first read after it, which starts the next span.
    const auto next = start + std::chrono::milliseconds(FloodSpans::kSpanMs);
    QCOMPARE(spans.add(0, next), verdict);
    QCOMPARE(spans.add(0, next + std::chrono::milliseconds(FloodSpans::kSpanMs - 1)), FloodSpans::Verdict::Open);
    QCOMPARE(spans.add(0, next + std::chrono::milliseconds(FloodSpans::kSpanMs)), FloodSpans::Verdict::Calm);
}

namespace {

// Byte i of a flood: a sequence in which a piece out of place, repeated or missing shows.
char floodByte(std::int64_t i)
{
    return char((i * 131) ^ (i >> 12));
}

// The first byte of `received` that is not the flood's byte there; -1 when all are.
qsizetype firstOutOfPlace(const QByteArray& received)
{
    for (qsizetype i = 0; i < received.size(); ++i) {
        if (received[i] != floodByte(i))
            return i;
    }
    return -1;
}

// Writes `count` bytes of the flood into the master side as fast as the pty takes them, on a
// thread of its own; hangUp() makes that thread stop and close the master side.
class FloodWriter {
public:
    FloodWriter(PtyPair& pty, std::int64_t count)
        : m_thread([this, &pty, count] {
              std::vector<char> piece(64 * 1024);
              std::int64_t done = 0;
              while (done < count && !m_stop && !m_hangUp) {
                  const std::int64_t n = std::min<std::int64_t>(count - done, std::int64_t(piece.size()));
                  for (std::int64_t i = 0; i < n; ++i)
                      piece[std::size_t(i)] = floodByte(done + i);
                  const ssize_t written = ::write(pty.masterFd(), piece.data(), std::size_t(n));
                  if (written > 0) {
                      done += written;
                  } else {
                      pollfd out{pty.masterFd(), POLLOUT, 0};
                      ::poll(&out, 1, 20);
                  }
              }
              while (!m_stop && !m_hangUp)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              if (m_hangUp)
                  pty.closeMaster();
          })
    {
    }
    ~FloodWriter()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    void hangUp()
    {
        m_hangUp = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_hangUp{false};
    std::thread m_thread;
};

}  // namespace

void TestSerialKit::floodIsReadOnAThreadWholeAndInOrder()
{
    PtyPair pty;
    SerialKit kit;
    QCOMPARE(kit.Open(pty.slavePath()), SerialError::Ok);
    kit.SetFloodBytes(64 * 1024);  // whatever this machine's pace, a flood is told as one
    // An owner as the console's: at each event it reads in pieces of 64 KiB until one comes short.
    QByteArray received;
    bool sawReadingAhead = false;
    std::int64_t mostInOneEventAhead = 0;
    connect(&kit, &SerialKit::portEvent, &kit, [&] {
        const bool ahead = kit.IsReadingAhead();
        sawReadingAhead = sawReadingAhead || ahead;
        std::int64_t inEvent = 0;
        std::vector<char> piece(64 * 1024);
        std::int64_t got = 0;
        do {
            QCOMPARE(kit.Read(piece.data(), std::int64_t(piece.size()), &got), SerialError::Ok);
            received.append(piece.data(), got);
            inEvent += got;
        } while (got == std::int64_t(piece.size()));
        if (ahead)
            mostInOneEventAhead = std::max(mostInOneEventAhead, inEvent);
    });

    const std::int64_t count = 32 * 1024 * 1024;
    {
        FloodWriter writer(pty, count);
        QTRY_VERIFY_WITH_TIMEOUT(received.size() >= count, 60'000);
    }
    QVERIFY(sawReadingAhead);
    QCOMPARE(received.size(), count);
    QCOMPARE(firstOutOfPlace(received), qsizetype(-1));
    // A turn of the event loop takes a bounded share, so that timers keep their pace.
    QVERIFY(mostInOneEventAhead > 0);
    QVERIFY(mostInOneEventAhead <= platform::serial::ReadAhead::kTurnBytes);

    // The flood over, the thread ends and the port is watched again: a byte comes on its own.
    QTRY_VERIFY_WITH_TIMEOUT(!kit.IsReadingAhead(), 3000);
    received.clear();
    QVERIFY(pty.write("after"));
    QTRY_COMPARE(received, QByteArray("after"));

    // Closing while the thread reads ends it at once; the kit opens again.
    {
        FloodWriter writer(pty, count);
        QTRY_VERIFY_WITH_TIMEOUT(kit.IsReadingAhead(), 30'000);
        QCOMPARE(kit.Close(), SerialError::Ok);
        QVERIFY(!kit.IsReadingAhead());
    }
    PtyPair other;
    QCOMPARE(kit.Open(other.slavePath()), SerialError::Ok);
    received.clear();
    QVERIFY(other.write("again"));
    QTRY_COMPARE(received, QByteArray("again"));
}

void TestSerialKit::hangUpDuringAFloodComesAfterTheBytesRead()
{
    PtyPair pty;
    SerialKit kit;
    QCOMPARE(kit.Open(pty.slavePath()), SerialError::Ok);
    kit.SetFloodBytes(64 * 1024);
    QSignalSpy lost(&kit, &SerialKit::portLost);
    QByteArray received;
    bool reading = true;
    std::int64_t receivedAfterLoss = -1;
    connect(&kit, &SerialKit::portEvent, &kit, [&] {
        if (!reading)
            return;
        char piece[4096];
        std::int64_t got = 0;
        while (kit.Read(piece, sizeof piece, &got) == SerialError::Ok && got > 0)
            received.append(piece, got);
    });
    connect(&kit, &SerialKit::portLost, &kit, [&] { receivedAfterLoss = received.size(); });

    // The owner stops reading during a flood: the reading thread fills its buffers, the kernel
    // the rest. Then the line hangs up (the kernel drops what it held) and the owner reads on.
    FloodWriter writer(pty, std::int64_t(1) << 40);
    QTRY_VERIFY_WITH_TIMEOUT(kit.IsReadingAhead(), 30'000);
    reading = false;
    QTest::qWait(200);
    const std::int64_t beforeHangUp = received.size();
    writer.hangUp();
    reading = true;
    // An owner that took nothing at an event hears again when more comes; this one reads of
    // its own accord now.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            char piece[4096];
            std::int64_t got = 0;
            while (kit.Read(piece, sizeof piece, &got) == SerialError::Ok && got > 0)
                received.append(piece, got);
            return lost.count() > 0;
        }(),
        5000);
    QCOMPARE(lost.count(), 1);
    QVERIFY(!kit.IsOpen());
    // What the thread had read came before the loss, in order.
    QCOMPARE(receivedAfterLoss, received.size());
    QVERIFY(received.size() > beforeHangUp);
    QCOMPARE(firstOutOfPlace(received), qsizetype(-1));
}

CORVANE_TEST_GUILESS_MAIN(TestSerialKit)
#include "tst_serialkit.moc"
