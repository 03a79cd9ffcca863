// The simulated device's model: frames in, replies out, for every command of every interface mode,
// the frames it must not answer, MODBUS exceptions, settings, the measurement stream, the line.
// Requests are built with the console's own command and frame builders.

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTest>

#include "device/Measurement.h"
#include "device/SimulatedDevice.h"
#include "protocol/DeviceCommands.h"
#include "protocol/Frame.h"
#include "TestProgram.h"
#include "WireFrames.h"

using device::Bytes;
using device::Line;
using device::Micros;
using device::SimulatedDevice;
using protocol::InterfaceMode;

namespace {

constexpr auto Ttl = InterfaceMode::TtlRs232;
constexpr auto Bus = InterfaceMode::TsRs485;
constexpr auto Modbus = InterfaceMode::ModbusRtu;

// Lines are given as baud rate and bits per character; 10 bits suits 8N1, and one character then
// takes about 1042 us at 9600 bit/s.
constexpr Line k9600{9600, 10};
constexpr Micros kLater = 100'000;  // well past any end-of-frame silence, before any stream line

// Bridges the device's byte vectors to QByteArray; an empty vector gives an empty array.
QByteArray Q(const Bytes& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

Bytes B(const QByteArray& bytes)
{
    return Bytes(bytes.begin(), bytes.end());
}

// Compares as the console's hex text rather than raw bytes, so a failed QCOMPARE prints readable
// frames on both sides.
QByteArray HexText(const QByteArray& bytes)
{
    return QByteArray::fromStdString(protocol::FormatHexText(B(bytes)));
}

// A request at `at` and everything the device sends for it, silence-ended requests included.
QByteArray Exchange(SimulatedDevice& device, const QByteArray& request, Micros at = 0)
{
    // receive() returns only the replies to frames it can already close by their length; the poll
    // one kLater on lets the end-of-frame silence pass, so MODBUS requests of unknown length are
    // answered too. 100 ms is still before the first stream line at 333 ms.
    QByteArray out = Q(device.receive(B(request), at, k9600));
    out += Q(device.poll(at + kLater));
    return out;
}

QString Gbk(const QByteArray& bytes)
{
    // The measurement stream is GBK text, so poll() output is decoded with this before lines are
    // split or matched.
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

}  // namespace

// Every slot builds its own SimulatedDevice or Measurement and passes explicit microsecond times,
// so no clock or port is involved and results repeat exactly.
class TestDevice : public QObject {
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void scanAtStartIsMidRangePlusSeededNoise();

    void newAddressAnswersFromTheNextRequest_data();
    void newAddressAnswersFromTheNextRequest();
    void broadcastWriteIsAppliedWithoutReply();
    void baudCodeTakesEffectAtRestart_data();
    void baudCodeTakesEffectAtRestart();
    void decimalCodeScalesTheValue();

    void streamRunsAtTheSamplingRate_data();
    void streamRunsAtTheSamplingRate();
    void streamStopsOnDisconnectAndRestart();
    void samplingRateChangeRestartsTheStreamClock();

    void otherBaudRateIsNoise();
    void requestSplitAcrossFeeds_data();
    void requestSplitAcrossFeeds();
    void silenceDropsAnIncompleteFrame();
    void silenceEndsRequestOfUnknownLength_data();
    void silenceEndsRequestOfUnknownLength();
    void overlongFrameIsDroppedUntilSilence();
    void framesBackToBack();

    void measurementDriftsWithinRange();
    void measurementText_data();
    void measurementText();
};

// Every row starts from a fresh device at time 0: address 01, factory number 52300 (CC 4C),
// baud-rate code 05, sampling-rate code 01, decimal-point code 03. The measurement at time 0 is
// 1.501 (05 DD), pinned by scanAtStartIsMidRangePlusSeededNoise.
void TestDevice::replies_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");

    // An empty expected reply: the device hears the frame and stays silent.
    const QByteArray none;
    // "TTL - RS232"
    QTest::newRow("0 connect") << Sent(protocol::ConnectDevice()) << TsFrame("03 F3 F1");
    QTest::newRow("0 disconnect") << Sent(protocol::DisconnectDevice()) << TsFrame("03 F3 F2");
    // In TTL mode an information request gets two frames: the acknowledgement naming command F4,
    // then the data frame with the fields listed above.
    QTest::newRow("0 get information") << Sent(protocol::GetInfo(Ttl, 1))
                                       << TsFrame("03 F3 F4") + TsFrame("0A F4 01 03 CC 4C 01 05 01 03");
    // 05 DD is 1501, the value 1.501 read with decimal code 03.
    QTest::newRow("0 scan") << Sent(protocol::ScanData(Ttl, 1)) << TsFrame("03 F3 FE") + TsFrame("04 FE 05 DD");
    QTest::newRow("0 sampling rate") << Sent(protocol::SampleRate(Ttl, 1, 2)) << TsFrame("04 F3 F8 02");
    QTest::newRow("0 decimal point") << Sent(protocol::DecimalPlace(Ttl, 1, 3)) << TsFrame("04 F3 F7 03");
    QTest::newRow("0 baud rate") << Sent(protocol::BaudRate(Ttl, 1, 5)) << TsFrame("04 F3 F9 05");
    // Built by hand with TsFrame instead of a command builder; the acknowledgement carries the new
    // address 02.
    QTest::newRow("0 change address, typed") << TsFrame("03 FA 02") << TsFrame("04 F3 FA 02");
    // "TS - RS485"
    QTest::newRow("1 get information") << Sent(protocol::GetInfo(Bus, 1))
                                       << TsFrame("05 F3 F4 01 80") + TsFrame("0C F4 01 80 01 03 CC 4C 01 05 01 03");
    QTest::newRow("1 scan") << Sent(protocol::ScanData(Bus, 1)) << TsFrame("05 F3 FE 01 80") + TsFrame("06 FE 01 80 05 DD");
    QTest::newRow("1 change address") << Sent(*protocol::ChangeAddress(Bus, 1, 2)) << TsFrame("06 F3 FA 01 80 02");
    QTest::newRow("1 sampling rate") << Sent(protocol::SampleRate(Bus, 1, 3)) << TsFrame("06 F3 F8 01 80 03");
    QTest::newRow("1 decimal point") << Sent(protocol::DecimalPlace(Bus, 1, 4)) << TsFrame("06 F3 F7 01 80 04");
    QTest::newRow("1 baud rate") << Sent(protocol::BaudRate(Bus, 1, 1)) << TsFrame("06 F3 F9 01 80 01");
    // "MODBUS - RTU"
    QTest::newRow("2 get information") << Sent(protocol::GetInfo(Modbus, 1)) << Rtu("01 03 06 01 03 CC 4C 01 05");
    QTest::newRow("2 scan") << Sent(protocol::ScanData(Modbus, 1)) << Rtu("01 03 02 05 DD");
    // Five registers make 0A data bytes: register 0 is the measurement, 1 to 3 the information
    // words, 4 the sampling code in its high byte and the decimal code in its low byte, as
    // broadcastWriteIsAppliedWithoutReply reads back.
    QTest::newRow("2 all registers") << Rtu("01 03 00 00 00 05")
                                     << Rtu("01 03 0A 05 DD 01 03 CC 4C 01 05 01 03");
    // MODBUS writes are answered by echoing the request byte for byte, so the expected reply is
    // the request itself.
    for (const auto& [name, command] : {
             // 0xF7 is 247, the highest address taken; F8 and 0 are refused below.
             std::pair{"2 change address", *protocol::ChangeAddress(Modbus, 1, 0xF7)},
             std::pair{"2 sampling rate", protocol::SampleRate(Modbus, 1, 1)},
             std::pair{"2 decimal point", protocol::DecimalPlace(Modbus, 1, 1)},
             std::pair{"2 baud rate", protocol::BaudRate(Modbus, 1, 4)},
         }) {
        QTest::newRow(name) << Sent(command) << Sent(command);  // the echo
    }

    // Heard but not answered.
    QTest::newRow("bad sum") << QByteArray::fromHex("AA5502F400F7") << none;
    QTest::newRow("other bus address") << Sent(protocol::GetInfo(Bus, 2)) << none;
    QTest::newRow("bus frame without 80") << TsFrame("04 F4 01 81") << none;
    QTest::newRow("connect on the bus") << TsFrame("04 F1 01 80") << none;
    QTest::newRow("unknown command") << TsFrame("02 F5") << none;
    QTest::newRow("value missing") << TsFrame("02 F8") << none;
    QTest::newRow("value where none belongs") << TsFrame("03 F4 01") << none;
    QTest::newRow("sampling code 0") << Sent(protocol::SampleRate(Ttl, 1, 0)) << none;
    QTest::newRow("decimal code 5") << Sent(protocol::DecimalPlace(Bus, 1, 5)) << none;
    QTest::newRow("baud code 6") << Sent(protocol::BaudRate(Ttl, 1, 6)) << none;
    // 101 is refused in bus mode while 0xF7 passes in MODBUS, so the address range taken depends
    // on the mode.
    QTest::newRow("bus address 101") << Sent(*protocol::ChangeAddress(Bus, 1, 101)) << none;
    QTest::newRow("empty TS frame") << TsFrame("00") << none;
    QTest::newRow("bad CRC") << QByteArray::fromHex("010300010003540C") << none;
    QTest::newRow("other MODBUS address") << Sent(protocol::GetInfo(Modbus, 2)) << none;
    // Address 0 is a broadcast: never answered, not even with an exception, whether it is a read,
    // a good write, a bad value or an unknown function.
    QTest::newRow("broadcast read") << Sent(protocol::GetInfo(Modbus, 0)) << none;
    QTest::newRow("broadcast write") << Sent(protocol::DecimalPlace(Modbus, 0, 4)) << none;
    QTest::newRow("broadcast, bad value") << Sent(protocol::DecimalPlace(Modbus, 0, 9)) << none;
    QTest::newRow("broadcast, other function") << Rtu("00 04 00 00 00 01") << none;
    QTest::newRow("text") << QByteArray("hello\r\n") << none;
    // An RTU frame is at most 256 bytes: a longer one is no request, whatever its last two bytes.
    const QByteArray filler = QByteArray(" 00").repeated(296);
    QTest::newRow("unknown function, 300 bytes") << Rtu(("01 2B" + filler).constData()) << none;

    // Exceptions.
    QTest::newRow("01 read input registers") << Rtu("01 04 00 00 00 01") << Rtu("01 84 01");
    // 2 + 252 + 2 CRC bytes is exactly 256, the longest frame still heard, so this one gets
    // exception 01.
    QTest::newRow("01 unknown function, 256 bytes") << Rtu(("01 2B" + QByteArray(" 00").repeated(252)).constData())
                                                    << Rtu("01 AB 01");
    QTest::newRow("01 write registers") << Rtu("01 10 00 03 00 01 02 00 02") << Rtu("01 90 01");
    // Code 02: a read of 3 registers from register 3 would run to register 5, past the
    // five-register map; writes go to 0 (address), 1 (baud), 3 (sampling) and 5 (decimal), and
    // registers 2 and 4 refuse them.
    QTest::newRow("02 read past the map") << Rtu("01 03 00 03 00 03") << Rtu("01 83 02");
    QTest::newRow("02 read after the map") << Rtu("01 03 00 05 00 01") << Rtu("01 83 02");
    QTest::newRow("02 write information word") << Rtu("01 06 00 02 00 01") << Rtu("01 86 02");
    QTest::newRow("02 write register 4") << Rtu("01 06 00 04 00 01") << Rtu("01 86 02");
    // Code 03 covers bad counts and values: a read must ask for 1 to 125 registers, the MODBUS
    // limit, and each written code must be in its range with a zero high byte, so 01 02 fails.
    QTest::newRow("03 read 0 registers") << Rtu("01 03 00 00 00 00") << Rtu("01 83 03");
    QTest::newRow("03 read 126 registers") << Rtu("01 03 00 00 00 7E") << Rtu("01 83 03");
    QTest::newRow("03 address 0") << Rtu("01 06 00 00 00 00") << Rtu("01 86 03");
    QTest::newRow("03 address F8") << Rtu("01 06 00 00 00 F8") << Rtu("01 86 03");
    QTest::newRow("03 baud code 6") << Rtu("01 06 00 01 00 06") << Rtu("01 86 03");
    QTest::newRow("03 sampling code 4") << Rtu("01 06 00 03 00 04") << Rtu("01 86 03");
    QTest::newRow("03 decimal code 0") << Rtu("01 06 00 05 00 00") << Rtu("01 86 03");
    QTest::newRow("03 high byte set") << Rtu("01 06 00 05 01 02") << Rtu("01 86 03");
}

void TestDevice::replies()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);

    SimulatedDevice device;
    // Each row starts from a new device at time 0, so settings written by earlier rows never leak
    // in.
    QCOMPARE(HexText(Exchange(device, request)), HexText(reply));
}

// At time 0 the drift is exactly mid-range (1.5 of 0 to 3), so the value is 1.5 plus the noise
// the default seed gives that sample: the same on every run and every machine.
void TestDevice::scanAtStartIsMidRangePlusSeededNoise()
{
    SimulatedDevice device;
    // Counts with decimal code 03 are thousandths, so 1501 is 1.501: mid-range 1500 plus one count
    // of seeded noise.
    QCOMPARE(device.measurementCounts(0), std::int64_t{1501});
    // A device built from an explicit Identity also starts at mid-range, its noise moving it at
    // most one count.
    SimulatedDevice other(device::Identity{52300, 1});
    QVERIFY(std::abs(other.measurementCounts(0) - 1500) <= 1);
}

void TestDevice::newAddressAnswersFromTheNextRequest_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("change");
    QTest::newRow("TS - RS485") << int(Bus) << Sent(*protocol::ChangeAddress(Bus, 1, 42));
    QTest::newRow("MODBUS - RTU") << int(Modbus) << Sent(*protocol::ChangeAddress(Modbus, 1, 42));
}

void TestDevice::newAddressAnswersFromTheNextRequest()
{
    QFETCH(int, mode);
    QFETCH(QByteArray, change);
    const auto interfaceMode = static_cast<InterfaceMode>(mode);

    SimulatedDevice device;
    // The change is acknowledged under the old address 01 and the new one holds at once.
    QVERIFY(!Exchange(device, change).isEmpty());
    QCOMPARE(device.address(), std::uint8_t{42});
    // Each request comes one kLater after the previous one so its silence has passed; the old
    // address 01 now gets nothing.
    QVERIFY(Exchange(device, Sent(protocol::GetInfo(interfaceMode, 1)), 1 * kLater).isEmpty());
    QVERIFY(!Exchange(device, Sent(protocol::GetInfo(interfaceMode, 42)), 2 * kLater).isEmpty());
    // Information word 3 carries the address in its high byte.
    QCOMPARE(device.informationWord(3) >> 8, 42);
}

void TestDevice::broadcastWriteIsAppliedWithoutReply()
{
    SimulatedDevice device;
    // Broadcast writes to address 0 get no reply yet are applied: sampling code 3, decimal code 1,
    // then address 9.
    QVERIFY(Exchange(device, Sent(protocol::SampleRate(Modbus, 0, 3))).isEmpty());
    QVERIFY(Exchange(device, Sent(protocol::DecimalPlace(Modbus, 0, 1)), kLater).isEmpty());
    QVERIFY(Exchange(device, Sent(*protocol::ChangeAddress(Modbus, 0, 9)), 2 * kLater).isEmpty());
    // Reading register 4 at the new address 9 gives 03 01, sampling code 3 in the high byte and
    // decimal code 1 in the low, proving all three writes took effect.
    QCOMPARE(HexText(Exchange(device, Rtu("09 03 00 04 00 01"), 3 * kLater)), HexText(Rtu("09 03 02 03 01")));
}

void TestDevice::baudCodeTakesEffectAtRestart_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("rate");
    QTest::newRow("TTL - RS232, 19200") << int(Ttl) << 4 << 19200;
    QTest::newRow("TS - RS485, 115200") << int(Bus) << 1 << 115200;
    QTest::newRow("MODBUS - RTU, 57600") << int(Modbus) << 2 << 57600;
}

void TestDevice::baudCodeTakesEffectAtRestart()
{
    QFETCH(int, mode);
    QFETCH(int, code);
    QFETCH(int, rate);

    SimulatedDevice device;
    // A TTL request works whatever mode the baud command was sent in, since the device answers
    // each frame in the mode it arrives in.
    const QByteArray info = Sent(protocol::GetInfo(Ttl, 1));
    QVERIFY(!Exchange(device, Sent(protocol::BaudRate(static_cast<InterfaceMode>(mode), 1,
                                                      static_cast<std::uint8_t>(code))))
                 .isEmpty());
    // Stored and reported at once, but the line keeps its rate until the restart.
    QCOMPARE(device.informationWord(3), 0x0100 | code);
    QCOMPARE(device.lineBaudRate(), 9600);
    // Still answered at 9600 after the new code is stored.
    QVERIFY(!Exchange(device, info, kLater).isEmpty());

    // restart() is what moves the line to the stored rate, e.g. code 4 to 19200.
    device.restart(2 * kLater);
    QCOMPARE(device.lineBaudRate(), rate);
    // Exchange always feeds at 9600, which is now noise; the last check feeds at the new rate
    // directly.
    QVERIFY(Exchange(device, info, 3 * kLater).isEmpty());
    QVERIFY(!device.receive(B(info), 4 * kLater, Line{rate, 10}).empty());
}

// The decimal-point code sets how many decimals the value has: the same sample read with 1 and
// with 4 decimals differs by a factor of 1000, give or take the rounding of the coarser one.
void TestDevice::decimalCodeScalesTheValue()
{
    SimulatedDevice device;
    // A time well after start, where drift and noise have moved the value away from its first
    // sample.
    const Micros at = 5'000'000;
    const QByteArray scan = Sent(protocol::ScanData(Modbus, 1));
    Exchange(device, Sent(protocol::DecimalPlace(Modbus, 1, 1)), at);
    const QByteArray one = Exchange(device, scan, at + 10);
    Exchange(device, Sent(protocol::DecimalPlace(Modbus, 1, 4)), at + 20);
    const QByteArray four = Exchange(device, scan, at + 30);
    // Bytes 3 and 4 of an RTU read reply hold the big-endian register value, after address,
    // function and byte count.
    const int counts1 = static_cast<quint8>(one[3]) << 8 | static_cast<quint8>(one[4]);
    const int counts4 = static_cast<quint8>(four[3]) << 8 | static_cast<quint8>(four[4]);
    // With 1 decimal, say 1.5012 reads 15, and with 4 decimals 15012; 15 times 1000 misses by 12.
    // The coarse rounding can be off by 0.05, which is 500 counts at 4 decimals, hence the
    // tolerance.
    QVERIFY2(counts1 > 0 && std::abs(counts4 - counts1 * 1000) <= 500,
             qPrintable(QStringLiteral("%1 and %2").arg(counts1).arg(counts4)));
}

void TestDevice::streamRunsAtTheSamplingRate_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("linesPerSecond");
    QTest::newRow("3次/秒") << 1 << 3;
    QTest::newRow("6次/秒") << 2 << 6;
    QTest::newRow("12次/秒") << 3 << 12;
}

void TestDevice::streamRunsAtTheSamplingRate()
{
    QFETCH(int, code);
    QFETCH(int, linesPerSecond);

    SimulatedDevice device;
    // The sampling code is set before the connect, so the stream starts at that rate from its
    // first line.
    Exchange(device, Sent(protocol::SampleRate(Ttl, 1, static_cast<std::uint8_t>(code))));
    const Micros start = 1'000'000;
    // The connect is acknowledged from receive() itself, before any poll.
    QCOMPARE(HexText(Q(device.receive(B(Sent(protocol::ConnectDevice())), start, k9600))), HexText(TsFrame("03 F3 F1")));
    QVERIFY(device.isStreaming());

    // The first line is the next sample after the connect; then one per sampling period.
    const Micros period = 1'000'000 / linesPerSecond;
    QVERIFY(*device.nextDue() > start && *device.nextDue() <= start + period);
    // One poll over 10 s returns every line due in that span at once.
    const QString text = Gbk(Q(device.poll(start + 10 * 1'000'000)));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // Each line ends in CRLF, so splitting leaves one empty piece after the last: code 3 gives 120
    // lines and 121 pieces.
    QCOMPARE(lines.size(), 10 * linesPerSecond + 1);
    QVERIFY(lines.last().isEmpty());
    // Default decimal code 03 means three decimals, and the value stays within 0 to 3.
    static const QRegularExpression kLine(QStringLiteral("^测量值=[0-3]\\.\\d{3}$"));
    for (int i = 0; i < lines.size() - 1; ++i) {
        QVERIFY2(kLine.match(lines[i]).hasMatch(), qPrintable(lines[i]));
    }
    // A slow drift with a little noise: the value never jumps by a tenth between samples.
    for (int i = 1; i < lines.size() - 1; ++i) {
        // mid(4) skips the text prefix up to and including the equals sign, leaving the number.
        QVERIFY(std::abs(lines[i].mid(4).toDouble() - lines[i - 1].mid(4).toDouble()) < 0.1);
    }
}

void TestDevice::streamStopsOnDisconnectAndRestart()
{
    SimulatedDevice device;
    Exchange(device, Sent(protocol::ConnectDevice()));
    QVERIFY(!device.poll(1'000'000).empty());
    QCOMPARE(HexText(Q(device.receive(B(Sent(protocol::DisconnectDevice())), 1'000'000, k9600))),
             HexText(TsFrame("03 F3 F2")));
    // After the disconnect no line is scheduled, so nextDue is empty and even a minute later
    // nothing comes.
    QVERIFY(!device.nextDue());
    QVERIFY(device.poll(60'000'000).empty());

    Exchange(device, Sent(protocol::ConnectDevice()), 60'000'000);
    // A restart while streaming also ends the stream; the connect before it had started one again.
    device.restart(61'000'000);
    QVERIFY(!device.isStreaming());
    QVERIFY(device.poll(70'000'000).empty());
}

void TestDevice::samplingRateChangeRestartsTheStreamClock()
{
    SimulatedDevice device;
    Exchange(device, Sent(protocol::ConnectDevice()));
    const Micros change = 500'000;  // between the first line (333 ms) and the second (667 ms)
    QCOMPARE(Gbk(Q(device.poll(change))).count(QStringLiteral("\r\n")), 1);
    QVERIFY(!Q(device.receive(B(Sent(protocol::SampleRate(Ttl, 1, 3))), change, k9600)).isEmpty());
    // Code 3 is 12 lines a second, a period of 83333 us counted from the change: the next line is
    // due at 583333 us, not on the old 333 ms grid.
    QCOMPARE(*device.nextDue(), change + 1'000'000 / 12);
}

// Bytes at another baud rate are noise: not answered, and they spoil the frame in progress.
void TestDevice::otherBaudRateIsNoise()
{
    SimulatedDevice device;
    const QByteArray info = Sent(protocol::GetInfo(Ttl, 1));
    // The whole request at 19200 is dropped as noise, and the later poll finds nothing to finish.
    QVERIFY(device.receive(B(info), 0, Line{19200, 10}).empty());
    QVERIFY(device.poll(kLater).empty());

    device.receive(B(info.left(3)), 2 * kLater, k9600);
    // One byte at 4800 between the two halves spoils the frame, so the second half at 9600 ends it
    // without a reply.
    device.receive(B(QByteArray("\x00", 1)), 2 * kLater, Line{4800, 10});
    QVERIFY(device.receive(B(info.mid(3)), 2 * kLater, k9600).empty());
    QVERIFY(device.poll(3 * kLater).empty());
    // Heard at the right rate again, the next request is answered.
    QVERIFY(!Exchange(device, info, 4 * kLater).isEmpty());
}

void TestDevice::requestSplitAcrossFeeds_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::newRow("TS") << Sent(protocol::GetInfo(Bus, 1));
    QTest::newRow("MODBUS read") << Sent(protocol::GetInfo(Modbus, 1));
    // Function 04 has no known length, so only the silence ends it; the poll inside the cut loop
    // does that.
    QTest::newRow("MODBUS, unknown length") << Rtu("01 04 00 00 00 01");
}

// Within a character time of each other, the pieces of a request make the request, wherever it
// is cut.
void TestDevice::requestSplitAcrossFeeds()
{
    QFETCH(QByteArray, request);

    SimulatedDevice whole;
    const QByteArray expected = Exchange(whole, request);
    QVERIFY(!expected.isEmpty());
    // Each cut puts the second piece 1000 us later, under one character time at 9600 bit/s (about
    // 1042 us), so the pieces stay one frame.
    for (int cut = 1; cut < request.size(); ++cut) {
        SimulatedDevice device;
        QByteArray out = Q(device.receive(B(request.left(cut)), 0, k9600));
        out += Q(device.receive(B(request.mid(cut)), 1000, k9600));
        out += Q(device.poll(kLater));
        QCOMPARE(HexText(out), HexText(expected));
    }
}

void TestDevice::silenceDropsAnIncompleteFrame()
{
    SimulatedDevice device;
    const QByteArray info = Sent(protocol::GetInfo(Modbus, 1));
    // Five of the eight bytes of a MODBUS read: without the rest the frame can only end by
    // silence.
    device.receive(B(info.left(5)), 0, k9600);
    // 3.5 characters at 9600 bit/s with 10 bits each: 3646 us.
    QCOMPARE(device.nextDue(), std::optional<Micros>(3646));
    // The rest arrives exactly when the silence runs out, so the first part has been dropped and
    // these three bytes make no request either.
    QVERIFY(device.receive(B(info.mid(5)), 3646, k9600).empty());
    QVERIFY(device.poll(kLater).empty());
    QVERIFY(!Exchange(device, info, kLater).isEmpty());

    // A TS frame whose length byte promises more than comes.
    QVERIFY(Exchange(device, TsFrame("02 F4").left(5), 2 * kLater).isEmpty());
    QVERIFY(!Exchange(device, Sent(protocol::GetInfo(Ttl, 1)), 3 * kLater).isEmpty());
}

void TestDevice::silenceEndsRequestOfUnknownLength_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("silenceUs");
    QTest::newRow("9600 8N1") << 9600 << 10 << 3646;
    QTest::newRow("9600 8N2") << 9600 << 11 << 4011;
    QTest::newRow("19200 8N1") << 19200 << 10 << 1823;
    QTest::newRow("38400: fixed") << 38400 << 10 << 1750;
    QTest::newRow("115200: fixed") << 115200 << 10 << 1750;
}

void TestDevice::silenceEndsRequestOfUnknownLength()
{
    QFETCH(int, baud);
    QFETCH(int, bits);
    QFETCH(int, silenceUs);

    SimulatedDevice device;
    // Sets whichever code of 1 to 5 maps to the row's rate, so the device listens at it; 9600 is
    // already the default code 05.
    for (std::uint8_t code = 1; code <= 5; ++code) {
        if (device::BaudRateOfCode(code) == baud) {
            device.setBaudCode(code);
        }
    }
    const Micros at = 1000;
    QVERIFY(device.receive(B(Rtu("01 04 00 00 00 01")), at, Line{baud, bits}).empty());
    // Silence is 3.5 characters rounded up, e.g. 3.5 × 11 bits / 9600 = 4010.4 us, giving 4011;
    // from 38400 up it is a fixed 1750 us.
    QCOMPARE(device.nextDue(), std::optional<Micros>(at + silenceUs));
    // One microsecond short of the silence nothing is sent; at the silence the unknown function
    // gets exception 01 and no timer is left.
    QVERIFY(device.poll(at + silenceUs - 1).empty());
    QCOMPARE(HexText(Q(device.poll(at + silenceUs))), HexText(Rtu("01 84 01")));
    QVERIFY(!device.nextDue());
}

// Past 256 bytes of a frame of unknown length, every byte up to the next silence is dropped, a
// request among them too; the first frame after the silence is heard again.
void TestDevice::overlongFrameIsDroppedUntilSilence()
{
    SimulatedDevice device;
    const QByteArray scan = Sent(protocol::ScanData(Modbus, 1));
    Micros at = 1000;
    // Forty feeds of ten bytes, 100 us apart, make one unbroken 400-byte frame, well past 256.
    for (int i = 0; i < 40; ++i, at += 100) {
        QVERIFY(device.receive(B(QByteArray("\x01\x2B").repeated(5)), at, k9600).empty());
    }
    // The scan arrives 100 us after the last feed, inside the same overlong frame, and is dropped
    // with it.
    QVERIFY(device.receive(B(scan), at, k9600).empty());
    QVERIFY(device.poll(at + kLater).empty());
    QCOMPARE(HexText(Exchange(device, scan, at + 2 * kLater)), HexText(Rtu("01 03 02 05 DD")));
}

// Frames that arrive in one piece without a pause are answered one after the other.
void TestDevice::framesBackToBack()
{
    SimulatedDevice device;
    // Four requests in three modes, fed at once; the third sets decimal code 2 in bus mode.
    const QByteArray requests = Sent(protocol::ScanData(Ttl, 1)) + Sent(protocol::GetInfo(Modbus, 1))
                              + Sent(protocol::DecimalPlace(Bus, 1, 2)) + Sent(protocol::ScanData(Modbus, 1));
    // So the last scan reads 00 96, 150, the same 1.501 with two decimals instead of 1501 with
    // three.
    QCOMPARE(HexText(Exchange(device, requests)),
             HexText(TsFrame("03 F3 FE") + TsFrame("04 FE 05 DD") + Rtu("01 03 06 01 03 CC 4C 01 05")
                     + TsFrame("06 F3 F7 01 80 02") + Rtu("01 03 02 00 96")));
}

void TestDevice::measurementDriftsWithinRange()
{
    // Values are ten-thousandths, so the checks below hold the value between 0 and 3.0000.
    const device::Measurement measurement(3, 7305);
    std::int64_t low = 30000;
    std::int64_t high = 0;
    // Samples every 83333 us, the 12-per-second period, for ten minutes.
    for (Micros t = 0; t < 600'000'000; t += 83'333) {
        const std::int64_t value = measurement.tenThousandthsAt(t);
        QVERIFY(value >= 0 && value <= 30000);
        low = std::min(low, value);
        high = std::max(high, value);
    }
    // It wanders over a good part of the range in ten minutes.
    QVERIFY2(high - low > 10000, qPrintable(QStringLiteral("%1 to %2").arg(low).arg(high)));
}

void TestDevice::measurementText_data()
{
    QTest::addColumn<qint64>("tenThousandths");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<qint64>("counts");
    QTest::addColumn<QString>("text");
    // Counts scales ten-thousandths to the given decimals and rounds half away from zero: 12345 at
    // 1 decimal is 12.345, giving 12; 12350 at 2 decimals is 123.5, giving 124; -15 at 3 decimals
    // is -1.5, giving -2.
    QTest::newRow("1 decimal, rounded down") << qint64(12345) << 1 << qint64(12) << "1.2";
    QTest::newRow("2 decimals, half rounds up") << qint64(12350) << 2 << qint64(124) << "1.24";
    QTest::newRow("3 decimals") << qint64(12345) << 3 << qint64(1235) << "1.235";
    QTest::newRow("4 decimals") << qint64(30000) << 4 << qint64(30000) << "3.0000";
    QTest::newRow("below one") << qint64(50) << 3 << qint64(5) << "0.005";
    QTest::newRow("zero") << qint64(0) << 2 << qint64(0) << "0.00";
    QTest::newRow("negative, half away from zero") << qint64(-15) << 3 << qint64(-2) << "-0.002";
}

void TestDevice::measurementText()
{
    QFETCH(qint64, tenThousandths);
    QFETCH(int, decimals);
    QFETCH(qint64, counts);
    QFETCH(QString, text);

    QCOMPARE(device::Measurement::Counts(tenThousandths, decimals), counts);
    // FormatCounts puts the point before the last `decimals` digits and pads with zeros, so 5 at 3
    // decimals is 0.005.
    QCOMPARE(QString::fromStdString(device::Measurement::FormatCounts(counts, decimals)), text);
}

CORVANE_TEST_GUILESS_MAIN(TestDevice)
#include "tst_device.moc"
