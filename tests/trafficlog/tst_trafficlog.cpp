// The traffic log's rows from the traffic path's signals: how reads are cut into rows, what
// writes, events and verdicts say, the columns' texts, the filter, and a real port feeding it.

#include <QDateTime>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "PtyPair.h"
#include "WireFrames.h"
#include "platform/serial/SerialKit.h"
#include "protocol/DeviceCommands.h"
#include "traffic/ReplyWords.h"
#include "trafficlog/TrafficExport.h"
#include "trafficlog/TrafficLog.h"
#include "trafficlog/TrafficLogModel.h"
#include "trafficlog/TrafficWords.h"
#include "LogStamps.h"
#include "TestProgram.h"

using protocol::InterfaceMode;
using trafficlog::Direction;
using trafficlog::TrafficFilter;
using trafficlog::TrafficLog;
using trafficlog::TrafficRow;

// Lets InterfaceMode and the filter's Directions travel in QTest data columns and come back out
// through QFETCH.
Q_DECLARE_METATYPE(InterfaceMode)
Q_DECLARE_METATYPE(TrafficFilter::Directions)

namespace {

// A stamp far from zero, as the monotonic clock gives.
constexpr traffic::Stamp kT0 = 1'000'000 * kMs;
// 9600 baud, 8 data bits, no parity, 1 stop bit; the event rows spell it out as "9600 波特，8
// 数据位，无校验，1 停止位".
const platform::LineSettings k9600{9600, 8, platform::kParityNone, platform::kStopBitsOne};

// Copies the log's stored rows by index, from 0 up to rowCount() − 1, so tests can compare whole
// lists.
QList<TrafficRow> Rows(const TrafficLog& log)
{
    QList<TrafficRow> rows;
    for (std::int64_t i = 0; i < log.store().rowCount(); ++i)
        rows << log.store().row(i);
    return rows;
}

// Byte i is (i·7 + seed) mod 256. Since 7 is odd, any 256 consecutive bytes all differ, so a byte
// lost, doubled or moved shows up in a comparison. Example: seed 10 gives 10, 17, 24, and so on.
QByteArray Pattern(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + seed) & 0xFF);
    return bytes;
}

// Reads as (milliseconds after the first, size).
using Reads = QList<QPair<int, int>>;

// Rows written with 0 read "关闭 …" and rows written with 1 read "端口丢失 …", as
// eventRowsSayWhatHappened checks.
traffic::CloseReason Reason(int value)
{
    return static_cast<traffic::CloseReason>(value);  // ByUser, Lost
}

}  // namespace

class TestTrafficLog : public QObject {
    Q_OBJECT
private slots:
    void readsAreCutIntoRows_data();
    void readsAreCutIntoRows();
    void writesAndEventsEndTheReceivedRow();
    void eventRowsSayWhatHappened();
    void verdictsGoToTheRowThatCompletedTheReply();
    void broadcastVerdictGoesToTheBroadcast();
    void writesSayWhatTheyAsk_data();
    void writesSayWhatTheyAsk();
    void columnTexts_data();
    void columnTexts();
    void csvLinesOrderByDateAndKeepTextAsText();
    void filterChoosesRows_data();
    void filterChoosesRows();
    void filterFollowsNewRows();
    void filterMatchesALongLogInBatches();
    void realPortExchange();

private:
    // One temporary directory serves as the cache for every log and pool the tests create, and it
    // is removed along with the test object.
    QTemporaryDir m_cache;
};

// Reads as (milliseconds after the first, size); the rows they make, by size.
void TestTrafficLog::readsAreCutIntoRows_data()
{
    // `where`: where each read is stored for the log that refers to stored reads: "s" right
    // after the read before, "g" after bytes it never saw (a gap), "e" in another pool.
    QTest::addColumn<Reads>("reads");
    // The sizes of the received rows, in order, as the direct log cuts them.
    QTest::addColumn<QList<int>>("rowSizes");
    // One character per read, so its length must equal the number of reads.
    QTest::addColumn<QByteArray>("where");
    // The gaps of 10 ms and 39 ms stay under 50 ms, so the three reads make one row of 30.
    QTest::newRow("one burst") << Reads{{0, 10}, {10, 10}, {49, 10}} << QList<int>{30} << QByteArray("sss");
    // A gap of exactly 50 ms ends the row; only gaps shorter than that keep it open.
    QTest::newRow("a pause of 50 ms") << Reads{{0, 10}, {50, 10}} << QList<int>{10, 10} << QByteArray("se");
    // Each gap is 40 ms, although the last read comes 120 ms after the first. Only the gap between
    // reads counts, so the result is one row of 40.
    QTest::newRow("pauses are between reads, not from the row's start")
        << Reads{{0, 10}, {40, 10}, {80, 10}, {120, 10}} << QList<int>{40} << QByteArray("sgss");
    // With 1000 + 100 bytes, the row stops at 1024 by taking 24 bytes of the second read, and the
    // other 76 start a new row.
    QTest::newRow("1,024 bytes fill a row") << Reads{{0, 1000}, {1, 100}} << QList<int>{1024, 76}
                                            << QByteArray("se");
    // A row that reaches exactly 1024 bytes is closed, so the next byte starts a new row although
    // only 1 ms has passed.
    QTest::newRow("exactly 1,024, then one") << Reads{{0, 1024}, {1, 1}} << QList<int>{1024, 1} << QByteArray("sg");
    // A single read is split as well: 2500 = 1024 + 1024 + 452.
    QTest::newRow("one read of 2,500") << Reads{{0, 2500}} << QList<int>{1024, 1024, 452} << QByteArray("s");
    QTest::newRow("a full row, then a pause") << Reads{{0, 1024}, {60, 3}} << QList<int>{1024, 3}
                                              << QByteArray("ss");
    // The second read goes to the other pool and the rest come back, yet the 40 bytes stay one
    // row.
    QTest::newRow("a row continued elsewhere, then here again")
        << Reads{{0, 10}, {1, 10}, {2, 10}, {3, 10}} << QList<int>{40} << QByteArray("sess");
}
void TestTrafficLog::readsAreCutIntoRows()
{
    // A second log is given where each read is stored, as the window gives it, and refers to it
    // there: its rows are the same. The stored reads start late in a pool of 4 KiB blocks, so
    // that they cross blocks. A read that does not follow the row's bytes in their pool (a gap,
    // another pool) makes the row copy what it has and go on in the log's own pool.
    QFETCH(Reads, reads);
    QFETCH(QList<int>, rowSizes);
    QFETCH(QByteArray, where);
    // This log keeps the bytes itself; its rows are the reference that the referring log must
    // match.
    TrafficLog log(m_cache.path(), 4096);
    TrafficLog referring(m_cache.path(), 4096);
    terminal::ReceivedBytes stored(m_cache.path(), 4096);
    terminal::ReceivedBytes elsewhere(m_cache.path(), 4096);
    // Putting 3000 bytes ahead of the reads places them at offset 3000 of a 4096-byte block, so
    // any read longer than 1096 bytes crosses into the next block.
    stored.append(QByteArray(3000, 'x').constData(), 3000);
    QByteArray all;
    QList<traffic::Stamp> readStamps;
    for (const auto& [ms, size] : reads) {
        // The seed is the byte count so far, so each read's bytes differ from those before them.
        const QByteArray bytes = Pattern(size, all.size());
        log.onReceived(kT0 + ms * kMs, bytes);
        // Picks this read's place by its index, which is the number of reads done so far.
        const char to = where[readStamps.size()];
        // Three bytes the log never sees go in first, so this read does not follow the row's bytes
        // in the pool.
        if (to == 'g')
            stored.append("gap", 3);
        terminal::ReceivedBytes& pool = to == 'e' ? elsewhere : stored;
        // The referring log gets the bytes together with what append returned for where they were
        // stored, at the same stamp the direct log got.
        referring.onReceivedIn(kT0 + ms * kMs, bytes, pool.append(bytes.constData(), bytes.size()));
        all += bytes;
        readStamps << kT0 + ms * kMs;
    }
    const QList<TrafficRow> rows = Rows(log);
    const QList<TrafficRow> referred = Rows(referring);
    // Both logs must cut the same rows, with the same stamps and bytes, whichever pool each read
    // went to.
    QCOMPARE(referred.size(), rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QCOMPARE(referred[i].at, rows[i].at);
        QCOMPARE(referred[i].bytes, rows[i].bytes);
    }
    QList<int> sizes;
    QByteArray joined;
    for (const TrafficRow& row : rows) {
        QCOMPARE(row.direction, Direction::Received);
        // A row starting partway through a read, like the 76 above, carries that read's stamp.
        QVERIFY2(readStamps.contains(row.at), "a row is stamped with the read of its first byte");
        sizes << int(row.bytes.size());
        joined += row.bytes;
    }
    QCOMPARE(sizes, rowSizes);
    // Joined in order, the rows give back every byte read, with none lost or doubled at a cut.
    QCOMPARE(joined, all);
}

void TestTrafficLog::writesAndEventsEndTheReceivedRow()
{
    TrafficLog log(m_cache.path(), 4096);
    log.onReceived(kT0, "ab");
    // A write ends the open received row even 1 ms later, so "cd" cannot join "ab".
    log.onSent(kT0 + 1 * kMs, "x");
    log.onReceived(kT0 + 2 * kMs, "cd");
    // A line-settings change ends it too, and it becomes an event row of its own.
    log.onLineSettingsChanged(kT0 + 3 * kMs, k9600);
    log.onReceived(kT0 + 4 * kMs, "ef");
    // This comes 1 ms after "ef" with nothing between, so "gh" joins that row.
    log.onReceived(kT0 + 5 * kMs, "gh");
    const QList<TrafficRow> rows = Rows(log);
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows[0].bytes, QByteArray("ab"));
    QCOMPARE(rows[1].direction, Direction::Sent);
    QCOMPARE(rows[2].bytes, QByteArray("cd"));
    QCOMPARE(rows[3].direction, Direction::Event);
    QCOMPARE(rows[4].bytes, QByteArray("efgh"));
    // The joined row keeps the stamp of its first read, 4 ms, not 5 ms.
    QCOMPARE(rows[4].at, kT0 + 4 * kMs);
}

void TestTrafficLog::eventRowsSayWhatHappened()
{
    TrafficLog log(m_cache.path(), 4096);
    // This comes before any opening: a sent row whose bytes form no frame, so its description is
    // empty.
    log.onSent(kT0, "before");
    log.onOpened(kT0 + 10 * kMs, QStringLiteral("/dev/ttyUSB0"), k9600);
    log.onLineSettingsChanged(kT0 + 20 * kMs, {19200, 8, platform::kParityEven, platform::kStopBitsOne});
    log.onReceived(kT0 + 25 * kMs, "r");
    // The close carries no path of its own; the row takes it from the opening before it.
    log.onClosed(kT0 + 30 * kMs, Reason(0), {});
    log.onOpened(kT0 + 40 * kMs, QStringLiteral("/dev/ttyUSB0"),
                 {115200, 8, platform::kParityNone, platform::kStopBitsTwo});
    // Reason 1 with a text: the loss names the path and appends the given words after "：".
    log.onClosed(kT0 + 50 * kMs, Reason(1), QStringLiteral("设备已拔出"));

    const QList<TrafficRow> rows = Rows(log);
    // The rows are: sent, opened, changed, received, closed, opened, lost.
    QCOMPARE(rows.size(), 7);
    const QStringList expected = {
        QString(),
        QStringLiteral("打开 /dev/ttyUSB0：9600 波特，8 数据位，无校验，1 停止位"),
        QStringLiteral("线路设置改为 19200 波特，8 数据位，偶校验，1 停止位"),
        QString(),
        QStringLiteral("关闭 /dev/ttyUSB0"),
        QStringLiteral("打开 /dev/ttyUSB0：115200 波特，8 数据位，无校验，2 停止位"),
        QStringLiteral("端口丢失 /dev/ttyUSB0：设备已拔出"),
    };
    for (int i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i].description, expected[i]);
        if (!expected[i].isEmpty())
            QCOMPARE(rows[i].direction, Direction::Event);
    }
    // Relative times count from the opening in force.
    QCOMPARE(trafficlog::RelativeMsColumn(rows[0]), QString());
    // Row 0 came before any opening, so it has no relative time. Row 3 is 25 ms minus the opening
    // at 10 ms, which is 15.000; the settings change at 20 ms does not reset the count.
    QCOMPARE(trafficlog::RelativeMsColumn(rows[3]), QStringLiteral("15.000"));
    // 50 ms minus the second opening at 40 ms gives 10.000, so each opening starts the count
    // again.
    QCOMPARE(trafficlog::RelativeMsColumn(rows[6]), QStringLiteral("10.000"));
}

void TestTrafficLog::verdictsGoToTheRowThatCompletedTheReply()
{
    TrafficLog log(m_cache.path(), 4096);
    const QString ok = QStringLiteral("TS帧 F3 确认 F4 获取信息，校验和正确，用时 12 ms");
    log.onSent(kT0, TsFrame("02 F4"));
    // The reply comes in two reads 7 ms apart, well under the 50 ms pause, so they make one
    // received row.
    log.onReceived(kT0 + 5 * kMs, TsFrame("03 F3 F4").first(3));
    log.onReceived(kT0 + 12 * kMs, TsFrame("03 F3 F4").sliced(3));
    // Judged at 12 ms, the stamp of the read that completed the reply; the verdict becomes that
    // row's description.
    log.onReplyJudged(kT0 + 12 * kMs, ok, false);
    // A later write ends the row; the verdict on a reply that came in it still finds it.
    log.onSent(kT0 + 100 * kMs, TsFrame("02 F4"));
    // That row is no longer open, yet this second verdict is appended to it after "；".
    log.onReplyJudged(kT0 + 101 * kMs, QStringLiteral("第二个"), false);
    // With the last argument true, the verdict makes a row of its own: an empty received row
    // stamped at 600 ms.
    log.onReplyJudged(kT0 + 600 * kMs, QStringLiteral("无应答（已等待 500 ms）"), true);

    const QList<TrafficRow> rows = Rows(log);
    // The rows are: the first send, the reply, the second send, and the verdict's empty row.
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[1].bytes, TsFrame("03 F3 F4"));
    QCOMPARE(rows[1].description, ok + QStringLiteral("；第二个"));
    QCOMPARE(rows[3].direction, Direction::Received);
    QCOMPARE(rows[3].bytes, QByteArray());
    QCOMPARE(rows[3].at, kT0 + 600 * kMs);
    QCOMPARE(rows[3].description, QStringLiteral("无应答（已等待 500 ms）"));
}

void TestTrafficLog::broadcastVerdictGoesToTheBroadcast()
{
    TrafficLog log(m_cache.path(), 4096);
    // Writes are described as MODBUS frames only in MODBUS mode.
    log.setMode(InterfaceMode::ModbusRtu);
    const QString read = QStringLiteral("MODBUS 03 读 1 个，地址 01，CRC 正确，用时 5 ms");
    log.onSent(kT0, Rtu("01 03 00 00 00 01"));
    log.onReceived(kT0 + 5 * kMs, Rtu("01 03 02 00 07"));
    log.onReplyJudged(kT0 + 5 * kMs, read, false);
    // Address 00 is a broadcast: no reply will come, and the send's own words end in "广播".
    log.onSent(kT0 + 100 * kMs, Rtu("00 06 00 01 00 03"));
    // The verdict lands on the broadcast's sent row, after that row's words and "；", while the
    // earlier reply row keeps its own verdict unchanged.
    log.onReplyJudged(kT0 + 100 * kMs, DescribeBroadcast(), false);

    const QList<TrafficRow> rows = Rows(log);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[1].description, read);
    QCOMPARE(rows[2].description, QStringLiteral("MODBUS 06 写 0x0001 = 0x0003(3)，广播；") + DescribeBroadcast());
}

void TestTrafficLog::writesSayWhatTheyAsk_data()
{
    QTest::addColumn<InterfaceMode>("mode");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("words");
    const auto ttl = InterfaceMode::TtlRs232;
    const auto bus = InterfaceMode::TsRs485;
    const auto rtu = InterfaceMode::ModbusRtu;
    // In TTL mode a TS frame is described by its code and name.
    QTest::newRow("TS command") << ttl << TsFrame("02 F4") << QStringLiteral("TS帧 F4 获取信息");
    QTest::newRow("TS setting") << ttl << TsFrame("03 F8 02") << QStringLiteral("TS帧 F8 采样率，值 02");
    // On the bus, the words of an addressed frame include the address.
    QTest::newRow("addressed TS setting") << bus << TsFrame("05 F8 05 80 02")
                                          << QStringLiteral("TS帧 F8 采样率，地址 5，值 02");
    QTest::newRow("connect on the bus") << bus << TsFrame("02 F1") << QStringLiteral("TS帧 F1 连接设备");
    // An unknown code in a well-formed frame is still shown, as "命令" followed by its hex.
    QTest::newRow("TS code the console never sends") << ttl << TsFrame("02 5A") << QStringLiteral("TS帧 命令 5A");
    // The words name the function, the start register, the count and the slave address.
    QTest::newRow("MODBUS read") << rtu << Rtu("01 03 00 00 00 05") << QStringLiteral("MODBUS 03 读 0x0000 共 5 个，地址 01");
    QTest::newRow("MODBUS write") << rtu << Rtu("0A 06 00 03 00 02")
                                  << QStringLiteral("MODBUS 06 写 0x0003 = 0x0002(2)，地址 0A");
    // Slave address 00 is shown as "广播" in place of an address.
    QTest::newRow("MODBUS broadcast") << rtu << Rtu("00 06 00 01 00 03")
                                      << QStringLiteral("MODBUS 06 写 0x0001 = 0x0003(3)，广播");
    // None of the rows from here on get words: a frame with a bad check, a cut or padded frame, a
    // frame of the other mode's protocol, or plain text.
    QTest::newRow("wrong sum") << ttl << Damaged(TsFrame("02 F4")) << QString();
    QTest::newRow("wrong CRC") << rtu << Damaged(Rtu("01 03 00 00 00 05")) << QString();
    QTest::newRow("part of a frame") << ttl << TsFrame("02 F4").first(4) << QString();
    QTest::newRow("a frame and more") << ttl << TsFrame("02 F4") + "x" << QString();
    QTest::newRow("TS frame in MODBUS") << rtu << TsFrame("02 F4") << QString();
    QTest::newRow("MODBUS request in TS") << ttl << Rtu("01 03 00 00 00 05") << QString();
    QTest::newRow("text") << ttl << QByteArray("hello\r\n") << QString();
}

void TestTrafficLog::writesSayWhatTheyAsk()
{
    QFETCH(InterfaceMode, mode);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, words);
    TrafficLog log(m_cache.path(), 4096);
    log.setMode(mode);
    log.onSent(kT0, bytes);
    // A single send makes row 0, a sent row, with its bytes kept exactly as written.
    QCOMPARE(log.store().row(0).direction, Direction::Sent);
    QCOMPARE(log.store().row(0).bytes, bytes);
    QCOMPARE(log.store().row(0).description, words);
}

void TestTrafficLog::columnTexts_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("csvText");
    // No bytes give empty text in every column.
    QTest::newRow("empty") << QByteArray() << QString() << QString() << QString();
    // Two-byte GBK characters decode whole, in both text forms.
    QTest::newRow("GBK") << FromHex("D6 D0 CE C4") << QStringLiteral("D6 D0 CE C4") << QStringLiteral("中文")
                         << QStringLiteral("中文");
    // Hex is upper case with single spaces. The shown text replaces CR, LF and tab with their
    // Unicode control pictures, while the CSV text keeps them raw.
    QTest::newRow("line breaks and tab") << QByteArray("a\r\nb\tc") << QStringLiteral("61 0D 0A 62 09 63")
                                         << QStringLiteral("a␍␊b␉c") << QStringLiteral("a\r\nb\tc");
    // NUL, ESC and DEL become control pictures in both forms, the CSV form included.
    QTest::newRow("NUL, ESC and DEL") << FromHex("00 1B 7F 41") << QStringLiteral("00 1B 7F 41")
                                      << QStringLiteral("␀␛␡A") << QStringLiteral("␀␛␡A");
    // A row that ends inside a character shows the lone byte as the receive box does.
    QTest::newRow("lead byte last") << FromHex("41 42 C4") << QStringLiteral("41 42 C4") << QStringLiteral("AB\uFFFD")
                                    << QStringLiteral("AB\uFFFD");
    // A lead byte with nothing after it, whether alone or at a row's end, becomes U+FFFD rather
    // than being dropped or held for a later row; a complete character before it still decodes.
    QTest::newRow("lead byte alone") << FromHex("C4") << QStringLiteral("C4") << QStringLiteral("\uFFFD")
                                     << QStringLiteral("\uFFFD");
    QTest::newRow("character, then a lead byte") << FromHex("D6 D0 CE") << QStringLiteral("D6 D0 CE")
                                                 << QStringLiteral("中\uFFFD") << QStringLiteral("中\uFFFD");
}

void TestTrafficLog::columnTexts()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, hex);
    QFETCH(QString, text);
    QFETCH(QString, csvText);
    QCOMPARE(trafficlog::HexColumn(bytes), hex);
    QCOMPARE(trafficlog::TextColumn(bytes), text);
    // The second argument, true, asks for the CSV form of the text.
    QCOMPARE(trafficlog::TextColumn(bytes, true), csvText);
}

void TestTrafficLog::csvLinesOrderByDateAndKeepTextAsText()
{
    // One day in stamp units: 86,400,000 ms × 1,000,000 = 8.64 × 10^13 ns, well within 64 bits.
    constexpr traffic::Stamp kDay = 24 * 3600 * 1000 * kMs;
    TrafficRow row;
    row.at = kT0;
    row.direction = Direction::Received;
    row.bytes = "=1+2";
    TrafficRow dayAfter = row;
    // One millisecond short of a day later; whether it falls on the same date or the next, it must
    // sort after row.
    dayAfter.at = kT0 + kDay - 1 * kMs;
    const QStringList fields = trafficlog::CsvLine(row).split(QLatin1Char(','));
    const QStringList laterFields = trafficlog::CsvLine(dayAfter).split(QLatin1Char(','));
    // Seven comma-separated fields; splitting on commas works here only because no field of this
    // row contains one.
    QCOMPARE(fields.size(), 7);
    // The time has its date, so that rows of several days sort by it.
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
    // Parsed back as local time, the first field gives exactly WallClockMs of the stamp, so it
    // carries both the date and the millisecond.
    QCOMPARE(QDateTime::fromString(fields[0], format).toMSecsSinceEpoch(), trafficlog::WallClockMs(row.at));
    QCOMPARE(QDateTime::fromString(laterFields[0], format).toMSecsSinceEpoch(), trafficlog::WallClockMs(dayAfter.at));
    // yyyy-MM-dd HH:mm:ss.zzz puts the larger units first, so comparing the strings orders them by
    // time.
    QVERIFY(fields[0] < laterFields[0]);
    // What the device sent is text, even where a spreadsheet would take it for a formula.
    QCOMPARE(fields[4], QStringLiteral("3D 31 2B 32"));
    // A leading apostrophe, inside quotes, keeps a spreadsheet from reading "=1+2" as a formula.
    QCOMPARE(fields[5], QStringLiteral("\"'=1+2\""));
}

void TestTrafficLog::filterChoosesRows_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<TrafficFilter::Directions>("directions");
    QTest::addColumn<QList<int>>("shown");
    using D = TrafficFilter::Directions;
    // The log's rows are: 0 the opening event, 1 a sent TS frame, 2 the received TS reply, 3 the
    // sent "hello 中", 4 the empty no-reply row.
    QTest::newRow("everything") << QString() << D::All << QList<int>{0, 1, 2, 3, 4};
    // The opening event is neither sent nor received, so it is shown only with All.
    QTest::newRow("sent") << QString() << D::Sent << QList<int>{1, 3};
    // The empty no-reply row counts as received.
    QTest::newRow("received, with no reply") << QString() << D::Received << QList<int>{2, 4};
    // Lower-case hex still matches the hex column's upper case.
    QTest::newRow("hex, any case") << QStringLiteral("aa 55") << D::All << QList<int>{1, 2};
    QTest::newRow("hex and direction") << QStringLiteral("AA 55") << D::Received << QList<int>{2};
    QTest::newRow("text") << QStringLiteral("HELLO") << D::All << QList<int>{3};
    // Matched against the GBK-decoded text, not the raw bytes.
    QTest::newRow("GBK text") << QStringLiteral("中") << D::All << QList<int>{3};
    // Descriptions are searched too, and only the verdict row says "无应答".
    QTest::newRow("description") << QStringLiteral("无应答") << D::All << QList<int>{4};
    // The opening row's description is what contains "波特".
    QTest::newRow("event words") << QStringLiteral("波特") << D::All << QList<int>{0};
    QTest::newRow("nothing") << QStringLiteral("zz") << D::All << QList<int>{};
}

void TestTrafficLog::filterChoosesRows()
{
    QFETCH(QString, text);
    QFETCH(TrafficFilter::Directions, directions);
    QFETCH(QList<int>, shown);
    TrafficLog log(m_cache.path(), 4096);
    log.onOpened(kT0, QStringLiteral("/dev/pts/1"), k9600);
    log.onSent(kT0 + 1 * kMs, TsFrame("02 F4"));
    log.onReceived(kT0 + 2 * kMs, TsFrame("03 F3 F4"));
    log.onSent(kT0 + 3 * kMs, QByteArray("hello ") + FromHex("D6 D0"));
    // The last argument, true, gives the verdict its own empty received row, index 4.
    log.onReplyJudged(kT0 + 503 * kMs, QStringLiteral("无应答（已等待 500 ms）"), true);

    trafficlog::TrafficLogModel model(&log);
    // refresh pulls in the log's rows before the filter is set.
    model.refresh();
    model.setFilter({text, directions});
    QList<int> rows;
    // logRow maps a shown row back to its index in the log.
    for (int i = 0; i < model.rowCount(); ++i)
        rows << int(model.logRow(i));
    QCOMPARE(rows, shown);
}

// Rows that come while a filter is set are matched as they come, and so is the open received
// row as it grows.
void TestTrafficLog::filterFollowsNewRows()
{
    TrafficLog log(m_cache.path(), 4096);
    trafficlog::TrafficLogModel model(&log);
    // The filter is set before any row exists, so each row is matched as it comes.
    model.setFilter({QStringLiteral("OK"), TrafficFilter::Directions::Received});
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    log.onReceived(kT0, "O");
    model.refresh();
    // "O" alone does not contain "OK".
    QCOMPARE(model.rowCount(), 0);
    // This comes 1 ms later, so "K" grows the same received row into "OK", which now matches.
    log.onReceived(kT0 + 1 * kMs, "K");
    // A sent row, so the Received filter drops it although its text matches; it also closes the
    // received row.
    log.onSent(kT0 + 2 * kMs, "OK");
    model.refresh();
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.data(model.index(0, trafficlog::TrafficLogModel::Text)).toString(), QStringLiteral("OK"));
    QCOMPARE(model.data(model.index(0, trafficlog::TrafficLogModel::DirectionColumn)).toString(), QStringLiteral("接收"));
    // The growing row was inserted once, when it came to match, not once per read.
    QCOMPARE(inserted.size(), 1);
    // Clearing the log empties the table at once.
    log.clear();
    // clear empties the model at once, with no refresh needed.
    QCOMPARE(model.rowCount(), 0);
}

// A filter over more rows than one turn matches goes on in later turns, rows that come
// meanwhile included, and finds every match once.
void TestTrafficLog::filterMatchesALongLogInBatches()
{
    TrafficLog log(m_cache.path(), 1 << 16);
    // One sent row per send. Indexes 7, 1007, …, 44007 hold "find me", which makes 45 matches.
    for (int i = 0; i < 45000; ++i)
        log.onSent(kT0 + i * kMs, i % 1000 == 7 ? QByteArray("find me") : QByteArray("x"));
    trafficlog::TrafficLogModel model(&log);
    model.setFilter({QStringLiteral("find"), TrafficFilter::Directions::Sent});
    // Right after setFilter the matching is still running; it goes on in later turns of the event
    // loop.
    QVERIFY(model.isMatching());
    // Appended while matching runs, it becomes row 45000 and must be found as well.
    log.onSent(kT0 + 50000 * kMs, "find me too");
    // QTRY_VERIFY spins the event loop, letting the remaining batches run to the end.
    QTRY_VERIFY(!model.isMatching());
    // The 45 old matches plus the new one.
    QCOMPARE(model.rowCount(), 46);
    for (int i = 0; i < 45; ++i)
        QCOMPARE(model.logRow(i), std::int64_t(i) * 1000 + 7);
    QCOMPARE(model.logRow(45), 45000);
}

// A real serial kit on a pseudo-terminal: what it accepted and read, stamped as the traffic path
// stamps it, becomes rows with the right bytes, directions and words.
void TestTrafficLog::realPortExchange()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    platform::SerialKit kit;
    TrafficLog log(m_cache.path(), 4096);
    log.setMode(InterfaceMode::TtlRs232);
    // On each port event, the kit is read dry in 100-byte pieces, and each piece is logged as a
    // read stamped now.
    connect(&kit, &platform::SerialKit::portEvent, &log, [&kit, &log](std::uint32_t) {
        char buffer[100];
        std::int64_t n = 0;
        while (kit.Read(buffer, sizeof buffer, &n) == platform::SerialError::Ok && n > 0)
            log.onReceived(trafficlog::Now(), QByteArray(buffer, qsizetype(n)));
    });
    // A loss of the port is logged as a close with reason 1 and a fixed text.
    connect(&kit, &platform::SerialKit::portLost, &log,
            [&log] { log.onClosed(trafficlog::Now(), Reason(1), QStringLiteral("对端已挂断")); });

    QCOMPARE(kit.Open(pty.slavePath()), platform::SerialError::Ok);
    // Row 0, the opening event.
    log.onOpened(trafficlog::Now(), pty.slavePath(), k9600);
    const QByteArray command = TsFrame("02 F4");
    QCOMPARE(kit.WriteString(command), platform::SerialError::Ok);
    log.onSent(trafficlog::Now(), command);
    // The command is read off the master before the reply goes back.
    QCOMPARE(pty.readExactly(int(command.size())), command);

    const QByteArray reply = TsFrame("03 F3 F4");
    QVERIFY(pty.write(reply));
    // Three rows once the reply arrives, since the reply's reads make a single received row, row
    // 2.
    QTRY_COMPARE(log.store().rowCount(), 3);
    // The verdict goes to row 2, the row that completed the reply.
    log.onReplyJudged(trafficlog::Now(), QStringLiteral("TS帧 F3 确认 F4 获取信息，校验和正确，用时 3 ms"), false);
    // Bytes after a pause longer than 50 ms make a row of their own.
    QTest::qWait(80);
    // This comes after an 80 ms wait, longer than the 50 ms pause, so "late" cannot join the
    // reply's row.
    QVERIFY(pty.write("late"));
    QTRY_COMPARE(log.store().rowCount(), 4);
    const QByteArray text = "hello\r\n";
    QCOMPARE(kit.WriteString(text), platform::SerialError::Ok);
    // Plain text in TTL mode: a sent row with no words.
    log.onSent(trafficlog::Now(), text);
    // Hanging up the master ends the port, and the kit's loss adds the sixth row.
    pty.closeMaster();
    QTRY_COMPARE(log.store().rowCount(), 6);

    const QList<TrafficRow> rows = Rows(log);
    QCOMPARE(rows[0].direction, Direction::Event);
    QCOMPARE(rows[1].direction, Direction::Sent);
    QCOMPARE(rows[1].bytes, command);
    QCOMPARE(rows[1].description, QStringLiteral("TS帧 F4 获取信息"));
    QCOMPARE(rows[2].direction, Direction::Received);
    QCOMPARE(rows[2].bytes, reply);
    QCOMPARE(rows[2].description, QStringLiteral("TS帧 F3 确认 F4 获取信息，校验和正确，用时 3 ms"));
    QCOMPARE(rows[3].bytes, QByteArray("late"));
    QCOMPARE(rows[4].bytes, text);
    QCOMPARE(rows[4].description, QString());
    // The path in the loss row comes from the opening, because onClosed is given none.
    QCOMPARE(rows[5].description, QStringLiteral("端口丢失 %1：对端已挂断").arg(pty.slavePath()));
    // Stamps taken from Now() never go back from one row to the next.
    for (int i = 1; i < rows.size(); ++i)
        QVERIFY(rows[i].at >= rows[i - 1].at);
}

CORVANE_TEST_GUILESS_MAIN(TestTrafficLog)
#include "tst_trafficlog.moc"
