// Finding TS frames and MODBUS RTU replies in received bytes that come in any split.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTest>

#include <random>

#include "protocol/Frame.h"
#include "protocol/ReplyScanner.h"
#include "ProtocolMetaTypes.h"
#include "TestProgram.h"

using protocol::Bytes;
using protocol::Expectation;
using protocol::InterfaceMode;
using protocol::ModbusReply;
using protocol::Reply;
using protocol::ReplyScanner;
using protocol::TsReply;

// Checks that ReplyScanner, fed received bytes in arbitrary pieces, reports the same TS frames and
// MODBUS RTU replies however the bytes are split. Most tests fill a table of mode, requests sent
// and byte stream. checkEverySplit then feeds that stream whole, cut in two at each position, and
// one byte at a time, each time to a new scanner primed with Expect. Describe turns every reply
// from Feed or the final Flush into one line, so a table states what must be found as a list of
// strings. The other slots test Expect's verdict on a request, state kept across repeated requests
// and mode changes, when a damaged frame is released, and that held bytes stay bounded under
// random garbage.
Q_DECLARE_METATYPE(protocol::Expectation)

namespace {

// "AA 55 02": two-digit tokens one blank apart; an empty text is no bytes.
Bytes HexBytes(const char* text)
{
    Bytes bytes;
    // fromHex after the blanks are removed; an empty text gives an empty array.
    const QByteArray decoded = QByteArray::fromHex(QByteArray(text).replace(' ', ""));
    bytes.assign(decoded.begin(), decoded.end());
    return bytes;
}

// The whole TS frame of a payload written as hex.
Bytes TsFrame(const char* payload)
{
    // value() on the optional: a payload the builder refuses throws, instead of giving a wrong
    // frame.
    return protocol::BuildTsFrame(HexBytes(payload)).value();
}

// The message written as hex, followed by its CRC.
Bytes RtuMessage(const char* message)
{
    Bytes bytes = HexBytes(message);
    // Two CRC bytes are added, low first, so the last byte is the CRC's high byte.
    protocol::AppendModbusCrc(bytes);
    return bytes;
}

// The same bytes with the last one changed: a wrong sum or CRC.
Bytes Damaged(Bytes bytes)
{
    // Flipping bit 0 of the last byte changes the TS sum's low byte or the RTU CRC's high byte.
    // The check then fails while the length stays the same.
    bytes.back() ^= 0x01;
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

QString HexOf(const Bytes& bytes)
{
    // trimmed() drops the blank FormatHexText puts after the last byte, so "01 03 " becomes "01
    // 03".
    return QString::fromStdString(protocol::FormatHexText(bytes)).trimmed();
}

// A reply as one line, so that tables can state what is found.
//   TS: "TS <payload> ok|bad [ack XX]"
//   MODBUS: "MB <kind> <address> <function> [<data>] ok|bad [regs ...] [echo differs]
//            [count differs|function differs]"
QString Describe(const Reply& reply)
{
    // For TS: the payload as hex, ok or bad by the sum, then the acknowledged byte when the reply
    // has one.
    if (const auto* ts = std::get_if<TsReply>(&reply.frame)) {
        QString line = QStringLiteral("TS %1 %2").arg(HexOf(ts->payload), ts->sumOk ? "ok" : "bad");
        if (const auto acknowledged = ts->acknowledged()) {
            line += " ack " + HexOf(Bytes{*acknowledged});
        }
        return line;
    }
    const auto& mb = std::get<ModbusReply>(reply.frame);
    // Indexed by the numeric value of mb.kind, so the order here must follow the ModbusReply kind
    // enumeration.
    static const char* const kinds[] = {"read", "write", "writes", "exception", "other"};
    // The two-argument arg fills %1 and %2. The next arg fills %3 with the data and a trailing
    // blank, or with nothing, so an empty data field leaves a single blank before ok.
    QString line = QStringLiteral("MB %1 %2 %3")
                       .arg(kinds[static_cast<int>(mb.kind)], HexOf(Bytes{mb.address, mb.function}))
                       .arg(mb.data.empty() ? QString() : HexOf(mb.data) + ' ');
    line += mb.crcOk ? "ok" : "bad";
    // Registers print in decimal from big-endian pairs after the count: data 06 00 01 00 FA 00 03
    // gives regs 1 250 3.
    const auto registers = mb.registers();
    if (!registers.empty()) {
        line += " regs";
        for (const std::uint16_t value : registers) {
            line += QStringLiteral(" %1").arg(value);
        }
    }
    // Marks a write echo whose content differs from the request; the mismatch below names a count
    // or function other than the request's.
    if (!mb.matchesRequest) {
        line += " echo differs";
    }
    if (mb.mismatch == ModbusReply::Mismatch::ByteCount) {
        line += " count differs";
    } else if (mb.mismatch == ModbusReply::Mismatch::Function) {
        line += " function differs";
    }
    return line;
}

// Everything the scanner reports for `stream` cut into the given chunks, then flushed.
QStringList ScanInChunks(ReplyScanner& scanner, const Bytes& stream, const std::vector<std::size_t>& cuts)
{
    QStringList found;
    std::size_t from = 0;
    // feed passes the bytes from the previous cut up to `to` and collects what that call reports.
    // The cuts must be ascending and no larger than the stream.
    auto feed = [&](std::size_t to) {
        const std::span<const std::uint8_t> chunk(stream.data() + from, to - from);
        for (const Reply& reply : scanner.Feed(chunk)) {
            found << Describe(reply);
        }
        from = to;
    };
    for (const std::size_t cut : cuts) {
        feed(cut);
    }
    // The bytes after the last cut are fed before Flush; a stream with no cuts goes in one call.
    feed(stream.size());
    // Flush reports what is still held when no more bytes come, such as a damaged frame waiting on
    // a longer candidate.
    for (const Reply& reply : scanner.Flush()) {
        found << Describe(reply);
    }
    return found;
}

}  // namespace

// QTest runs each private slot as a test. checkEverySplit sits in a plain private section, so it
// is a helper and not run on its own.
class TestReplyScanner : public QObject {
    Q_OBJECT

private slots:
    void tsFrames_data();
    void tsFrames();
    void tsEchoIsPassedOver_data();
    void tsEchoIsPassedOver();
    void modbusReplies_data();
    void modbusReplies();
    void outstandingRequests_data();
    void outstandingRequests();
    void expectation_data();
    void expectation();
    void replyOnItsWayOutlivesARepeatedRequest();
    void damagedFrameAwaitsBytesPastItsEnd();
    void heldBytesStayBounded_data();
    void heldBytesStayBounded();

private:
    // Runs the current row's stream whole, split in two at every position, and byte by byte.
    void checkEverySplit(InterfaceMode mode, const std::vector<Bytes>& requests, const Bytes& stream,
                         const QStringList& expected);
};

void TestReplyScanner::checkEverySplit(InterfaceMode mode, const std::vector<Bytes>& requests, const Bytes& stream,
                                       const QStringList& expected)
{
    // Every run needs its own scanner, because held bytes and expected requests carry over between
    // Feed calls. Empty requests are skipped, so a row can state that nothing was sent.
    auto fresh = [&] {
        ReplyScanner scanner(mode);
        for (const Bytes& request : requests) {
            if (!request.empty()) {
                scanner.Expect(request);
            }
        }
        return scanner;
    };
    {
        ReplyScanner scanner = fresh();
        QCOMPARE(ScanInChunks(scanner, stream, {}), expected);
    }
    // A stream of n bytes is scanned n + 1 times: whole, n - 1 times cut in two, and byte by byte.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        ReplyScanner scanner = fresh();
        const QStringList found = ScanInChunks(scanner, stream, {cut});
        // QCOMPARE does not tell which cut failed, so the cut is logged first.
        if (found != expected) {
            qWarning("split after byte %zu", cut);
        }
        QCOMPARE(found, expected);
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        everyByte.push_back(cut);
    }
    ReplyScanner scanner = fresh();
    QCOMPARE(ScanInChunks(scanner, stream, everyByte), expected);
}

void TestReplyScanner::tsFrames_data()
{
    QTest::addColumn<InterfaceMode>("mode");
    QTest::addColumn<Bytes>("stream");
    QTest::addColumn<QStringList>("expected");

    const auto ttl = InterfaceMode::TtlRs232;
    const auto rs485 = InterfaceMode::TsRs485;
    // ack and data carry no address. ack485 and data485 carry 01 80 after the command, as the
    // addressed TS commands do.
    const Bytes ack = TsFrame("03 F3 F4");
    const Bytes data = TsFrame("06 F4 12 34 56 78");
    const Bytes ack485 = TsFrame("05 F3 F4 01 80");
    const Bytes data485 = TsFrame("07 F4 01 80 00 64 02");

    QTest::newRow("acknowledgement") << ttl << ack << QStringList{"TS 03 F3 F4 ok ack F4"};
    QTest::newRow("acknowledgement then data")
        << ttl << Join({ack, data}) << QStringList{"TS 03 F3 F4 ok ack F4", "TS 06 F4 12 34 56 78 ok"};
    QTest::newRow("addressed acknowledgement then data") << rs485 << Join({ack485, data485})
                                                       << QStringList{"TS 05 F3 F4 01 80 ok ack F4",
                                                                      "TS 07 F4 01 80 00 64 02 ok"};
    QTest::newRow("shortest frame") << ttl << TsFrame("02 F1") << QStringList{"TS 02 F1 ok"};
    Bytes largest{0xFF, 0xF4};
    // Length FF, command F4 and 253 filler bytes make the longest payload, 255 bytes.
    largest.resize(255, 0xAA);
    QTest::newRow("largest frame") << ttl << protocol::BuildTsFrame(largest).value()
                                   << QStringList{"TS FF F4" + QString(" AA").repeated(253) + " ok"};
    // AA bytes not followed by 55, and 55 bytes not after AA, must not start a frame.
    QTest::newRow("garbage before") << ttl << Join({HexBytes("00 AA 13 55 AA AA"), ack})
                                    << QStringList{"TS 03 F3 F4 ok ack F4"};
    QTest::newRow("garbage between") << ttl << Join({ack, HexBytes("0D 0A 55 AA 00"), data})
                                     << QStringList{"TS 03 F3 F4 ok ack F4", "TS 06 F4 12 34 56 78 ok"};
    // An unfinished frame at the end is never reported, not even by Flush.
    QTest::newRow("garbage after") << ttl << Join({ack, HexBytes("AA 55 05 F3")}) << QStringList{"TS 03 F3 F4 ok ack F4"};
    // A length of 01 leaves no room for a command byte, so this header is passed over.
    QTest::newRow("header without a command") << ttl << Join({HexBytes("AA 55 01 01 00 01"), ack})
                                              << QStringList{"TS 03 F3 F4 ok ack F4"};
    // A wrong sum is reported as bad, with its payload and acknowledgement intact.
    QTest::newRow("wrong sum") << ttl << Damaged(ack) << QStringList{"TS 03 F3 F4 bad ack F4"};
    QTest::newRow("wrong sum then a right frame")
        << ttl << Join({Damaged(ack), data}) << QStringList{"TS 03 F3 F4 bad ack F4", "TS 06 F4 12 34 56 78 ok"};
    // AA 55 06 opens a frame of 10 bytes that swallows the acknowledgement: that header was garbage.
    QTest::newRow("right frame inside a wrong one")
        << ttl << Join({HexBytes("AA 55 06 00"), ack, HexBytes("01")}) << QStringList{"TS 03 F3 F4 ok ack F4"};
    // Both the outer candidate and the acknowledgement inside it are wrong. The outer one, which
    // starts first, is reported, with payload 06 00 AA 55 03 F3.
    QTest::newRow("wrong frame inside a wrong one")
        << ttl << Join({HexBytes("AA 55 06 00"), Damaged(ack), HexBytes("01 02 03")})
        << QStringList{"TS 06 00 AA 55 03 F3 bad"};
    // The stream ends with a header whose length byte never comes, so Flush reports nothing.
    QTest::newRow("nothing but garbage") << ttl << HexBytes("00 11 AA 22 55 AA 55") << QStringList{};
}

void TestReplyScanner::tsFrames()
{
    QFETCH(InterfaceMode, mode);
    QFETCH(Bytes, stream);
    QFETCH(QStringList, expected);
    // With no requests, nothing is passed over as an echo.
    checkEverySplit(mode, {}, stream, expected);
}

void TestReplyScanner::tsEchoIsPassedOver_data()
{
    QTest::addColumn<InterfaceMode>("mode");
    QTest::addColumn<Bytes>("request");
    QTest::addColumn<Bytes>("stream");
    QTest::addColumn<QStringList>("expected");

    const Bytes getInfo = TsFrame("04 F4 01 80");
    const Bytes ack = TsFrame("05 F3 F4 01 80");
    // The sent frame, read back whole and with a right sum, is its echo and is not reported.
    QTest::newRow("echo only") << InterfaceMode::TsRs485 << getInfo << getInfo << QStringList{};
    QTest::newRow("echo, then the reply") << InterfaceMode::TsRs485 << getInfo << Join({getInfo, ack})
                                          << QStringList{"TS 05 F3 F4 01 80 ok ack F4"};
    QTest::newRow("echo in point-to-point mode") << InterfaceMode::TtlRs232 << TsFrame("02 FE") << TsFrame("02 FE")
                                                 << QStringList{};
    // A damaged echo is not the request: it is shown, as any damaged frame is.
    QTest::newRow("damaged echo") << InterfaceMode::TsRs485 << getInfo << Damaged(getInfo)
                                  << QStringList{"TS 04 F4 01 80 bad"};
    // A right frame that is not the request is reported, even while a request is outstanding.
    QTest::newRow("another request's frame") << InterfaceMode::TsRs485 << getInfo << TsFrame("04 FE 01 80")
                                             << QStringList{"TS 04 FE 01 80 ok"};
}

void TestReplyScanner::tsEchoIsPassedOver()
{
    QFETCH(InterfaceMode, mode);
    QFETCH(Bytes, request);
    QFETCH(Bytes, stream);
    QFETCH(QStringList, expected);
    checkEverySplit(mode, {request}, stream, expected);
}

void TestReplyScanner::modbusReplies_data()
{
    QTest::addColumn<Bytes>("request");
    QTest::addColumn<Bytes>("stream");
    QTest::addColumn<QStringList>("expected");

    // The awaited read asks address 01 for 3 registers from 0001, so its reply carries count 06
    // and six data bytes.
    const Bytes readInfo = RtuMessage("01 03 00 01 00 03");
    const Bytes infoReply = RtuMessage("01 03 06 00 01 00 FA 00 03");
    const QString infoSeen = "MB read 01 03 06 00 01 00 FA 00 03 ok regs 1 250 3";
    const Bytes writeRate = RtuMessage("01 06 00 03 00 02");

    QTest::newRow("read registers") << readInfo << infoReply << QStringList{infoSeen};
    QTest::newRow("read coils") << RtuMessage("11 01 00 13 00 0A") << RtuMessage("11 01 02 CD 01")
                                << QStringList{"MB read 11 01 02 CD 01 ok"};
    QTest::newRow("write echoed") << writeRate << writeRate << QStringList{"MB write 01 06 00 03 00 02 ok"};
    QTest::newRow("write echoed otherwise") << writeRate << RtuMessage("01 06 00 03 00 01")
                                            << QStringList{"MB write 01 06 00 03 00 01 ok echo differs"};
    QTest::newRow("write several registers") << RtuMessage("01 10 00 01 00 02 04 00 0A 01 02") << RtuMessage("01 10 00 01 00 02")
                                             << QStringList{"MB writes 01 10 00 01 00 02 ok"};
    // One row per exception code, each named after its code; 83 is function 03 with its top bit
    // set.
    for (const char* code : {"01", "02", "03", "04", "05", "06", "08", "0A", "0B", "7F"}) {
        const QByteArray message = QByteArray("01 83 ") + code;
        QTest::newRow(qPrintable(QStringLiteral("exception %1").arg(code)))
            << readInfo << RtuMessage(message.constData()) << QStringList{QStringLiteral("MB exception 01 83 %1 ok").arg(code)};
    }
    QTest::newRow("exception to a write") << writeRate << RtuMessage("01 86 04") << QStringList{"MB exception 01 86 04 ok"};
    // A wrong CRC from the awaited address and function is still reported, marked bad.
    QTest::newRow("wrong CRC") << readInfo << Damaged(infoReply)
                               << QStringList{"MB read 01 03 06 00 01 00 FA 00 03 bad regs 1 250 3"};
    QTest::newRow("exception with wrong CRC") << readInfo << Damaged(RtuMessage("01 83 02"))
                                              << QStringList{"MB exception 01 83 02 bad"};
    QTest::newRow("garbage before") << readInfo << Join({HexBytes("00 FF 01 01 03 07"), infoReply}) << QStringList{infoSeen};
    QTest::newRow("garbage between") << readInfo << Join({infoReply, HexBytes("01 03 00 01"), infoReply})
                                     << QStringList{infoSeen, infoSeen};
    // Replies from another address are passed over.
    QTest::newRow("reply to another address") << readInfo << RtuMessage("02 03 06 00 01 00 FA 00 03") << QStringList{};
    QTest::newRow("another address, then ours")
        << readInfo << Join({RtuMessage("02 03 06 00 01 00 FA 00 03"), infoReply}) << QStringList{infoSeen};
    // The awaited address with a right CRC has answered, if not as asked.
    QTest::newRow("other function") << readInfo << RtuMessage("01 04 06 00 01 00 FA 00 03")
                                    << QStringList{"MB read 01 04 06 00 01 00 FA 00 03 ok regs 1 250 3 function differs"};
    // Count 04 where the request implies 06: reported with its two registers and "count differs".
    QTest::newRow("byte count not asked for") << readInfo << RtuMessage("01 03 04 00 01 00 FA")
                                              << QStringList{"MB read 01 03 04 00 01 00 FA ok regs 1 250 count differs"};
    QTest::newRow("exception to another function") << readInfo << RtuMessage("01 86 02")
                                                   << QStringList{"MB exception 01 86 02 ok function differs"};
    QTest::newRow("write echo to a read") << readInfo << RtuMessage("01 06 00 03 00 02")
                                          << QStringList{"MB write 01 06 00 03 00 02 ok function differs"};
    // An unasked function counts only with a right CRC; with a wrong one it is dropped.
    QTest::newRow("other function, wrong CRC") << readInfo << Damaged(RtuMessage("01 04 06 00 01 00 FA 00 03"))
                                               << QStringList{};
    // A function of unknown layout that does not answer the request's function is dropped.
    QTest::newRow("other function of unknown layout") << readInfo << RtuMessage("01 2B 0E 01 01") << QStringList{};
    QTest::newRow("byte count not asked for, then the reply")
        << readInfo << Join({RtuMessage("01 03 02 00 01"), infoReply})
        << QStringList{"MB read 01 03 02 00 01 ok regs 1 count differs", infoSeen};
    // 01 03 0A announces 15 bytes that hold the real reply: the announcement was garbage.
    QTest::newRow("right reply inside one that does not fit")
        << readInfo << Join({HexBytes("01 03 0A"), infoReply, HexBytes("00")}) << QStringList{infoSeen};
    const Bytes readCount1 = RtuMessage("01 03 01 00 00 01");  // its echo announces one byte
    // The read's echo is not taken for a reply.
    QTest::newRow("echo of a read announcing a count") << readCount1 << readCount1 << QStringList{};
    // 127 registers are 254 bytes, more than one reply carries: only an exception answers.
    Bytes tooLong = HexBytes("01 03 FE");
    // Byte count FE with 254 data bytes and the CRC gives a 259-byte candidate, which is not
    // reported.
    tooLong.resize(3 + 254, 0x00);
    protocol::AppendModbusCrc(tooLong);
    QTest::newRow("read beyond one reply") << RtuMessage("01 03 00 00 00 7F") << Join({tooLong, RtuMessage("01 83 03")})
                                           << QStringList{"MB exception 01 83 03 ok"};
    // A count of 00 answering a read of 0 registers is not reported; only the exception is.
    QTest::newRow("read of nothing") << RtuMessage("01 03 00 00 00 00") << Join({RtuMessage("01 03 00"), RtuMessage("01 83 03")})
                                     << QStringList{"MB exception 01 83 03 ok"};
    QTest::newRow("the request's echo, then the reply") << readInfo << Join({readInfo, infoReply})
                                                        << QStringList{infoSeen};
    // 01 03 06 opens an 11-byte candidate that holds the start of the real reply.
    QTest::newRow("right reply inside a wrong one")
        << readInfo << Join({HexBytes("01 03 06"), infoReply}) << QStringList{infoSeen};
    // When the request itself uses a function of unknown layout, a reply with that function and a
    // right CRC is reported as other, and the leading 00 is garbage.
    QTest::newRow("function of unknown layout") << RtuMessage("01 2B 0E 01 00") << Join({HexBytes("00"), RtuMessage("01 2B 0E 01 01 00 00 01")})
                                                << QStringList{"MB other 01 2B 0E 01 01 00 00 01 ok"};
    // With no request expected, even a right reply is not reported.
    QTest::newRow("no request, no reply") << Bytes{} << infoReply << QStringList{};
    // Address 00 is a broadcast: no reply is awaited and its echo is not reported.
    QTest::newRow("broadcast gets no reply") << RtuMessage("00 06 00 03 00 02") << RtuMessage("00 06 00 03 00 02") << QStringList{};
}

void TestReplyScanner::modbusReplies()
{
    QFETCH(Bytes, request);
    QFETCH(Bytes, stream);
    QFETCH(QStringList, expected);
    checkEverySplit(InterfaceMode::ModbusRtu, {request}, stream, expected);
}

void TestReplyScanner::outstandingRequests_data()
{
    QTest::addColumn<std::vector<Bytes>>("requests");
    QTest::addColumn<Bytes>("stream");
    QTest::addColumn<QStringList>("expected");

    const Bytes readInfo = RtuMessage("01 03 00 01 00 03");
    const Bytes infoReply = RtuMessage("01 03 06 00 01 00 FA 00 03");
    const QString infoSeen = "MB read 01 03 06 00 01 00 FA 00 03 ok regs 1 250 3";
    const Bytes scan = RtuMessage("01 03 00 00 00 01");
    const Bytes scanReply = RtuMessage("01 03 02 00 07");
    const QString scanSeen = "MB read 01 03 02 00 07 ok regs 7";
    const Bytes writeRate = RtuMessage("01 06 00 03 00 02");
    const Bytes writePoint = RtuMessage("01 06 00 05 00 03");

    // Each reply is judged against the request it answers, so a read and then a write are both
    // reported without mismatch.
    QTest::newRow("a read and a write, answered in turn")
        << std::vector<Bytes>{readInfo, writeRate} << Join({infoReply, writeRate})
        << QStringList{infoSeen, "MB write 01 06 00 03 00 02 ok"};
    QTest::newRow("two reads, answered in turn") << std::vector<Bytes>{readInfo, scan} << Join({infoReply, scanReply})
                                                 << QStringList{infoSeen, scanSeen};
    QTest::newRow("the first lost, the second answered") << std::vector<Bytes>{readInfo, scan} << scanReply
                                                         << QStringList{scanSeen};
    // Once the second is answered, the first is given up: a late reply to it does not fit.
    QTest::newRow("a reply after a newer one's") << std::vector<Bytes>{readInfo, scan} << Join({scanReply, infoReply})
                                                 << QStringList{scanSeen, infoSeen + " count differs"};
    // Two writes echo back in turn, each matching its own request, so neither reports "echo
    // differs".
    QTest::newRow("two writes, each echo its own") << std::vector<Bytes>{writeRate, writePoint}
                                                   << Join({writeRate, writePoint})
                                                   << QStringList{"MB write 01 06 00 03 00 02 ok",
                                                                  "MB write 01 06 00 05 00 03 ok"};
}

void TestReplyScanner::outstandingRequests()
{
    QFETCH(std::vector<Bytes>, requests);
    QFETCH(Bytes, stream);
    QFETCH(QStringList, expected);
    checkEverySplit(InterfaceMode::ModbusRtu, requests, stream, expected);
}

void TestReplyScanner::expectation_data()
{
    QTest::addColumn<InterfaceMode>("mode");
    QTest::addColumn<Bytes>("request");
    QTest::addColumn<Expectation>("expected");

    const auto ttl = InterfaceMode::TtlRs232;
    const auto rtu = InterfaceMode::ModbusRtu;
    // A TS request gets Reply only when it is exactly one frame with a right sum; a wrong sum,
    // extra bytes or plain text give None.
    QTest::newRow("TS frame") << ttl << TsFrame("02 F4") << Expectation::Reply;
    QTest::newRow("addressed TS frame") << InterfaceMode::TsRs485 << TsFrame("04 F4 01 80") << Expectation::Reply;
    QTest::newRow("TS frame with a wrong sum") << ttl << Damaged(TsFrame("02 F4")) << Expectation::None;
    QTest::newRow("TS frame and more") << ttl << Join({TsFrame("02 F4"), HexBytes("00")}) << Expectation::None;
    QTest::newRow("text in TS mode") << ttl << HexBytes("31 32 33") << Expectation::None;
    QTest::newRow("MODBUS read") << rtu << RtuMessage("01 03 00 01 00 03") << Expectation::Reply;
    // A custom message of just address and function 2B with its CRC still expects a reply.
    QTest::newRow("custom MODBUS message") << rtu << RtuMessage("01 2B") << Expectation::Reply;
    // Address 00 is broadcast, so Expect reports Broadcast instead of Reply.
    QTest::newRow("broadcast") << rtu << RtuMessage("00 06 00 00 00 02") << Expectation::Broadcast;
    QTest::newRow("MODBUS with a wrong CRC") << rtu << Damaged(RtuMessage("01 03 00 01 00 03")) << Expectation::None;
    QTest::newRow("too short for MODBUS") << rtu << RtuMessage("01") << Expectation::None;
    // A function byte with the top bit set, as 83, is the form of an exception reply and gets None
    // when sent.
    QTest::newRow("function with the exception bit") << rtu << RtuMessage("01 83 02") << Expectation::None;
    // A TS frame does not pass as a MODBUS message in RTU mode.
    QTest::newRow("TS frame in MODBUS mode") << rtu << TsFrame("02 F4") << Expectation::None;
}

void TestReplyScanner::expectation()
{
    QFETCH(InterfaceMode, mode);
    QFETCH(Bytes, request);
    QFETCH(Expectation, expected);

    ReplyScanner scanner(mode);
    QCOMPARE(scanner.Expect(request), expected);
}

void TestReplyScanner::replyOnItsWayOutlivesARepeatedRequest()
{
    // Cyclic sending repeats the request while the reply to the previous one is coming in.
    const Bytes request = RtuMessage("01 03 00 01 00 03");
    const Bytes reply = RtuMessage("01 03 06 00 01 00 FA 00 03");
    ReplyScanner scanner(InterfaceMode::ModbusRtu);
    scanner.Expect(request);
    // Five bytes of the 11-byte reply are held; repeating the same request must not drop them.
    QVERIFY(scanner.Feed(std::span(reply).first(5)).empty());
    scanner.Expect(request);
    // Text sent meanwhile gets no reply and changes nothing.
    QCOMPARE(scanner.Expect(HexBytes("41 54 0D 0A")), Expectation::None);
    // The remaining six bytes complete the reply, which is reported once with its check passing.
    const std::vector<Reply> found = scanner.Feed(std::span(reply).subspan(5));
    QCOMPARE(found.size(), std::size_t{1});
    QVERIFY(found[0].checkOk());

    // A new mode starts afresh.
    QVERIFY(scanner.Feed(std::span(reply).first(5)).empty());
    scanner.SetMode(InterfaceMode::TtlRs232);
    QCOMPARE(scanner.HeldBytes(), std::size_t{0});
}

void TestReplyScanner::damagedFrameAwaitsBytesPastItsEnd()
{
    // Inside the damaged frame AA 55 40 announces a frame of 68 bytes: the damaged frame is
    // reported when that one turns out wrong too, or at Flush when no more bytes come.
    const Bytes stream = HexBytes("AA 55 04 F4 AA 55 40 00");
    const QString damaged = "TS 04 F4 AA 55 bad";
    {
        ReplyScanner scanner(InterfaceMode::TtlRs232);
        // The first candidate, payload 04 F4 AA 55 with sum bytes 40 00, is wrong. But AA 55 40 at
        // offset 4 opens a 2 + 64 + 2 = 68-byte candidate that could still be right, so nothing is
        // reported yet.
        QVERIFY(scanner.Feed(stream).empty());
        // Flush gives up the unfinished candidate and releases the damaged frame, leaving no held
        // bytes.
        const std::vector<Reply> flushed = scanner.Flush();
        QCOMPARE(flushed.size(), std::size_t{1});
        QCOMPARE(Describe(flushed[0]), damaged);
        QCOMPARE(scanner.HeldBytes(), std::size_t{0});
    }
    {
        ReplyScanner scanner(InterfaceMode::TtlRs232);
        QVERIFY(scanner.Feed(stream).empty());
        // Four bytes of the inner candidate came with the stream; 63 more leave it one byte short
        // of 68.
        QVERIFY(scanner.Feed(Bytes(63, 0x00)).empty());
        // The 68th byte completes it, and its sum bytes 00 00 against 0040 are wrong, so the
        // earlier damaged frame is reported now.
        const std::vector<Reply> found = scanner.Feed(Bytes{0x00});
        QCOMPARE(found.size(), std::size_t{1});
        QCOMPARE(Describe(found[0]), damaged);
    }
}

void TestReplyScanner::heldBytesStayBounded_data()
{
    QTest::addColumn<InterfaceMode>("mode");
    QTest::addColumn<Bytes>("request");
    QTest::addColumn<std::size_t>("largestFrame");

    // largestFrame is the scanner's longest frame for the mode; held bytes may reach twice that.
    QTest::newRow("TS") << InterfaceMode::TtlRs232 << Bytes{} << ReplyScanner::kMaxTsFrame;
    // 7D asks for 125 registers, and 07F8 for 2040 coils, whose reply needs 255 data bytes.
    QTest::newRow("MODBUS read") << InterfaceMode::ModbusRtu << RtuMessage("01 03 00 00 00 7D") << ReplyScanner::kMaxRtuFrame;
    QTest::newRow("MODBUS unknown layout") << InterfaceMode::ModbusRtu << RtuMessage("01 2B 0E") << ReplyScanner::kMaxRtuFrame;
    QTest::newRow("MODBUS read of 2040 coils") << InterfaceMode::ModbusRtu << RtuMessage("01 01 00 00 07 F8")
                                               << ReplyScanner::kMaxRtuFrame;
    QTest::newRow("MODBUS read of 127 registers") << InterfaceMode::ModbusRtu << RtuMessage("01 03 00 00 00 7F")
                                                  << ReplyScanner::kMaxRtuFrame;
}

void TestReplyScanner::heldBytesStayBounded()
{
    QFETCH(InterfaceMode, mode);
    QFETCH(Bytes, request);
    QFETCH(std::size_t, largestFrame);

    // Garbage rich in frame starts (AA 55 and long lengths; address 01 and the function), in
    // chunks of varying size: what waits to be judged never exceeds two frames' worth.
    std::mt19937 random(7305);
    // For RTU the likely starts are address 01, the request's function and FA; for TS they are the
    // header bytes and a long length, F0.
    const Bytes starts = mode == InterfaceMode::ModbusRtu ? Bytes{0x01, request[1], 0xFA} : Bytes{0xAA, 0x55, 0xF0};
    ReplyScanner scanner(mode);
    if (!request.empty()) {
        scanner.Expect(request);
    }
    for (int round = 0; round < 2000; ++round) {
        // Chunks of 1 to 120 bytes, with about one byte in three drawn from the likely starts.
        Bytes chunk(1 + random() % 120);
        for (std::uint8_t& byte : chunk) {
            byte = random() % 3 == 0 ? starts[random() % starts.size()] : static_cast<std::uint8_t>(random());
        }
        scanner.Feed(chunk);
        // The held count is printed when it exceeds the bound.
        QVERIFY2(scanner.HeldBytes() <= 2 * largestFrame, qPrintable(QString::number(scanner.HeldBytes())));
    }
}

// The moc include supplies the Q_OBJECT code for TestReplyScanner, which is declared in this .cpp.
CORVANE_TEST_APPLESS_MAIN(TestReplyScanner)
#include "tst_replyscanner.moc"
