// The reply check: verdicts in words, and the live monitor against a device on a pseudo-terminal.

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "PtyPair.h"
#include "WireFrames.h"
#include "traffic/ReplyMonitor.h"
#include "traffic/ReplyWords.h"
#include "platform/serial/SerialKit.h"
#include "protocol/DeviceCommands.h"
#include "protocol/Frame.h"
#include "protocol/ReplyScanner.h"
#include "simulator/PtyDevice.h"
#include "platform/serial/LineSettings.h"
#include "ProtocolMetaTypes.h"
#include "TestProgram.h"

using protocol::Bytes;
using protocol::InterfaceMode;

// Registering the type lets replyTimeout_data hold line settings in a test data column and QFETCH
// read them back.
Q_DECLARE_METATYPE(platform::LineSettings)

namespace {

// A view over the array's own bytes, reinterpreted as unsigned, with nothing copied; it stays
// valid only while `bytes` lives, which in ScanOne covers each call it is passed to.
std::span<const std::uint8_t> Span(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size())};
}

// The one reply the scanner finds in `reply` (after `request`, in MODBUS mode).
protocol::Reply ScanOne(InterfaceMode mode, const QByteArray& request, const QByteArray& reply)
{
    // A fresh scanner for each call, so nothing left from an earlier row can join this one's
    // bytes. The request goes in first so that a MODBUS reply can be checked against it (byte
    // count, function, echo); the TS rows pass an empty request.
    protocol::ReplyScanner scanner(mode);
    scanner.Expect(Span(request));
    std::vector<protocol::Reply> found = scanner.Feed(Span(reply));
    // qFatal stops the whole test program rather than failing one row: a row holding no reply, or
    // several, is wrong test data, not a wrong scanner.
    if (found.size() != 1) {
        qFatal("test data holds %zu replies, not one", found.size());
    }
    return found.front();
}

// Eight data bits in every case; with the defaults, Line(9600) is 8N1.
platform::LineSettings Line(int baud, int parity = platform::kParityNone, int stopBits = platform::kStopBitsOne)
{
    return {baud, 8, parity, stopBits};
}

// The console's side of a line: the serial kit, the monitor it feeds as the window does, and
// everything received.
struct Console {
    Console()
    {
        // The monitor is the connection's context, so the lambda is dropped when the monitor is
        // destroyed. Members go in reverse order, so that happens before the kit itself goes. Each
        // port event drains the kit in chunks of up to 100 bytes until Read fails or returns
        // nothing. Each chunk is both kept in `received` and fed to the monitor, so the monitor
        // sees the input split as it arrives.
        QObject::connect(&kit, &platform::SerialKit::portEvent, &monitor, [this](std::uint32_t) {
            char buffer[100];
            std::int64_t n = 0;
            while (kit.Read(buffer, sizeof buffer, &n) == platform::SerialError::Ok && n > 0) {
                const QByteArray chunk(buffer, qsizetype(n));
                received += chunk;
                monitor.received(chunk);
            }
        });
    }
    bool open(const QString& path, InterfaceMode mode, const platform::LineSettings& settings)
    {
        // The line is stored before Setup so that send can give the monitor the same settings.
        // Setup is tried only if Open succeeded, and either failing makes open return false.
        line = settings;
        monitor.setMode(mode);
        return kit.Open(path) == platform::SerialError::Ok &&
               kit.Setup(line.baudRate, line.dataBits, line.parityCode, line.stopBitCode) == platform::SerialError::Ok;
    }
    // Writes the request as the window does, then tells the monitor.
    bool send(const QByteArray& request)
    {
        // Taken before Write, so it counts only the bytes still queued in the kit and the driver
        // ahead of this request, not the request's own bytes.
        const std::int64_t queuedAhead = kit.QueuedBytes() + kit.DriverQueuedBytes();
        if (kit.Write(request.constData(), request.size()) != platform::SerialError::Ok) {
            // On a failed write the monitor is not told, so it never starts waiting for a reply.
            return false;
        }
        monitor.requestSent(request, line, queuedAhead);
        return true;
    }

    platform::SerialKit kit;
    ReplyMonitor monitor;
    platform::LineSettings line{};
    QByteArray received;
};

// 9600 baud; in MODBUS mode without parity, two stop bits, as the console sets the line.
platform::LineSettings ConsoleLine(InterfaceMode mode)
{
    // The same function the console uses, so the waits these tests expect (770, 513 and 509 ms)
    // follow from its settings and not from a line chosen here.
    return platform::LineSettingsFor(2, 0, mode);
}

}  // namespace

// Slots run in three groups: verdict wording from scanned frames, the reply-timeout arithmetic,
// and the live monitor fed through a pseudo-terminal or the simulated device.
class TestReplyCheck : public QObject {
    Q_OBJECT

private slots:
    void words_data();
    void words();
    void commandNames();
    void replyTimeout_data();
    void replyTimeout();

    void monitorOnPty_data();
    void monitorOnPty();
    void simulatedDevice_data();
    void simulatedDevice();
    void broadcastAwaitsNothing();
    void nonRequestAwaitsNothing();
    void unaskedFrameIsShownUntimed();
    void lateVerdictIsTimedByItsChunk();
    void aReplyIsTimedFromTheRequestItAnswers();
};

// Each row holds the mode, the request the scanner is told to expect (empty in TS modes), the
// reply bytes, and the untimed words expected for that reply.
void TestReplyCheck::words_data()
{
    QTest::addColumn<InterfaceMode>("mode");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("expected");

    const auto ttl = InterfaceMode::TtlRs232;
    const auto rtu = InterfaceMode::ModbusRtu;
    const QByteArray readInfo = Rtu("01 03 00 01 00 03");
    const QByteArray writeRate = Rtu("01 06 00 03 00 02");

    QTest::newRow("acknowledgement") << ttl << QByteArray() << TsFrame("03 F3 F4")
                                     << "TS帧 F3 确认 F4 获取信息，校验和正确";
    QTest::newRow("addressed acknowledgement") << InterfaceMode::TsRs485 << QByteArray() << TsFrame("05 F3 FA 01 80")
                                               << "TS帧 F3 确认 FA 修改地址，校验和正确";
    QTest::newRow("data frame") << ttl << QByteArray() << TsFrame("06 F4 12 34 56 78") << "TS帧 F4 获取信息，校验和正确";
    // A damaged check still yields the decoded command; only the verdict on the sum changes.
    QTest::newRow("wrong sum") << ttl << QByteArray() << Damaged(TsFrame("02 FE")) << "TS帧 FE 扫描数据，校验和错误";
    QTest::newRow("unknown command") << ttl << QByteArray() << TsFrame("02 5A") << "TS帧 命令 5A，校验和正确";
    QTest::newRow("registers") << rtu << readInfo << Rtu("01 03 06 00 01 00 FA 00 03")
                               << "MODBUS 地址 01 功能 03 读保持寄存器：0x0001(1) 0x00FA(250) 0x0003(3)，CRC正确";
    // Ten registers are asked for and returned, but the words list only the first eight values,
    // then the total count after an ellipsis.
    QTest::newRow("many registers")
        << rtu << Rtu("01 04 00 00 00 0A") << Rtu("01 04 14 00 00 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08 FF FF")
        << "MODBUS 地址 01 功能 04 读输入寄存器：0x0000(0) 0x0001(1) 0x0002(2) 0x0003(3) 0x0004(4) "
           "0x0005(5) 0x0006(6) 0x0007(7) …共 10 个，CRC正确";
    QTest::newRow("coils") << rtu << Rtu("11 01 00 13 00 0A") << Rtu("11 01 02 CD 01")
                           << "MODBUS 地址 11 功能 01 读线圈：状态 CD 01，CRC正确";
    QTest::newRow("write echo") << rtu << writeRate << writeRate
                                << "MODBUS 地址 01 功能 06 写单个寄存器：0x0003 写入 0x0002(2)，CRC正确";
    // The echo is still decoded with the value it carries (1); the mismatch with the request's 2
    // is added as its own clause.
    QTest::newRow("write echo differs") << rtu << writeRate << Rtu("01 06 00 03 00 01")
                                        << "MODBUS 地址 01 功能 06 写单个寄存器：0x0003 写入 0x0001(1)，回显与请求不符，CRC正确";
    QTest::newRow("write several") << rtu << Rtu("01 10 00 01 00 02 04 00 0A 01 02") << Rtu("01 10 00 01 00 02")
                                   << "MODBUS 地址 01 功能 10 写多个寄存器：起始 0x0001，数量 2，CRC正确";
    QTest::newRow("wrong CRC") << rtu << readInfo << Damaged(Rtu("01 03 06 00 01 00 FA 00 03"))
                               << "MODBUS 地址 01 功能 03 读保持寄存器：0x0001(1) 0x00FA(250) 0x0003(3)，CRC错误";
    // With no known layout for function 2B, the reply is summed up by its data length: the six
    // bytes 0E 01 01 00 00 01 after the function code.
    QTest::newRow("unknown layout") << rtu << Rtu("01 2B 0E 01 00") << Rtu("01 2B 0E 01 01 00 00 01")
                                    << "MODBUS 地址 01 功能 2B：6 字节数据，CRC正确";
    // Three registers were asked for (six bytes), but the reply's count byte is 04: the two
    // registers it holds are still listed, then the mismatch is named.
    QTest::newRow("byte count not asked for") << rtu << readInfo << Rtu("01 03 04 00 01 00 FA")
                                              << "MODBUS 地址 01 功能 03 读保持寄存器：0x0001(1) 0x00FA(250)，"
                                                 "字节数与请求不符，CRC正确";
    QTest::newRow("another function") << rtu << readInfo << Rtu("01 04 02 00 07")
                                      << "MODBUS 地址 01 功能 04 读输入寄存器：0x0007(7)，功能码不符，CRC正确";

    // Codes 07 and 7F have no name here, so their words fall back to the bare code. Every row
    // answers with 0x83, function 03 with its top bit set, which marks an exception.
    const std::pair<const char*, const char*> exceptions[] = {
        {"01", "01 非法功能"},      {"02", "02 非法数据地址"},      {"03", "03 非法数据值"},
        {"04", "04 从站设备故障"},  {"05", "05 确认"},              {"06", "06 从站设备忙"},
        {"08", "08 存储奇偶性差错"}, {"0A", "0A 不可用网关路径"},    {"0B", "0B 网关目标设备响应失败"},
        {"07", "异常码 07"},        {"7F", "异常码 7F"},
    };
    for (const auto& [code, words] : exceptions) {
        // The code goes into the row name so that each exception row has its own name.
        QTest::newRow(qPrintable(QStringLiteral("exception %1").arg(code)))
            << rtu << readInfo << Rtu((QByteArray("01 83 ") + code).constData())
            << QStringLiteral("MODBUS 地址 01 功能 03 读保持寄存器 异常：%1，CRC正确").arg(QString::fromUtf8(words));
    }
    // 0x86 is the exception to function 06. The words still name the write function and the
    // exception even though the CRC is wrong.
    QTest::newRow("exception to a write") << rtu << writeRate << Damaged(Rtu("01 86 02"))
                                          << "MODBUS 地址 01 功能 06 写单个寄存器 异常：02 非法数据地址，CRC错误";
}

void TestReplyCheck::words()
{
    QFETCH(InterfaceMode, mode);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QString, expected);

    const protocol::Reply found = ScanOne(mode, request, reply);
    // With no time given, the words end at the check verdict; with 12, the suffix "，用时 12 ms" is
    // appended to the same text.
    QCOMPARE(DescribeReply(found, std::nullopt), expected);
    QCOMPARE(DescribeReply(found, 12), expected + "，用时 12 ms");
}

void TestReplyCheck::commandNames()
{
    const std::pair<std::uint8_t, const char*> names[] = {
        {0xF1, "连接设备"}, {0xF2, "断开设备"}, {0xF4, "获取信息"}, {0xFE, "扫描数据"}, {0xFA, "修改地址"},
        {0xF8, "采样率"},   {0xF7, "小数点"},   {0xF9, "波特率"},   {0xF3, "确认"},
    };
    for (const auto& [code, name] : names) {
        QCOMPARE(TsCommandName(code), QString::fromUtf8(name));
    }
    // A code with no name gives an empty string, not a placeholder.
    QCOMPARE(TsCommandName(0x00), QString());
    QCOMPARE(DescribeNoReply(770), QString("无应答（已等待 770 ms）"));
}

void TestReplyCheck::replyTimeout_data()
{
    QTest::addColumn<int>("longestReply");
    QTest::addColumn<platform::LineSettings>("line");
    QTest::addColumn<int>("timeoutMs");

    // The longest reply's time on the line, rounded up, and the fixed margin.
    QTest::newRow("largest TS frame, 9600 8N1") << 259 << Line(9600) << 270 + 500;
    // Two stop bits make eleven bits a byte: 11 × 11 = 121 bits, 12.6 ms at 9600, rounded up to
    // 13.
    QTest::newRow("three registers, 9600 8N2") << 11 << Line(9600, platform::kParityNone, platform::kStopBitsTwo)
                                               << 13 + 500;
    // Even parity also gives eleven bits: 88 bits at 115200 baud take 0.76 ms, rounded up to 1.
    QTest::newRow("write echo, 115200 8E1") << 8 << Line(115200, platform::kParityEven) << 1 + 500;
    // The same 2590 bits at 2400 baud take 1079.2 ms, rounded up to 1080.
    QTest::newRow("largest TS frame, 2400 8N1") << 259 << Line(2400) << 1080 + 500;
}

void TestReplyCheck::replyTimeout()
{
    QFETCH(int, longestReply);
    QFETCH(platform::LineSettings, line);
    QFETCH(int, timeoutMs);
    QCOMPARE(ReplyMonitor::ReplyTimeoutMs(std::size_t(longestReply), line), timeoutMs);
}

void TestReplyCheck::monitorOnPty_data()
{
    QTest::addColumn<InterfaceMode>("mode");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("expected");  // a pattern

    const auto ttl = InterfaceMode::TtlRs232;
    const auto rs485 = InterfaceMode::TsRs485;
    const auto rtu = InterfaceMode::ModbusRtu;
    const QByteArray readInfo = Rtu("01 03 00 01 00 03");
    // Live rows can't know the elapsed time, so the pattern accepts any number of milliseconds at
    // the end.
    const QString timed = "，用时 \\d+ ms$";

    // The expected words are the data frame's (F4), not those of the acknowledgement that comes
    // first, so the last words reported come from the later frame.
    QTest::newRow("TTL, answered") << ttl << TsFrame("02 F4") << TsFrame("03 F3 F4") + TsFrame("06 F4 00 01 00 02")
                                   << "^TS帧 F4 获取信息，校验和正确" + timed;
    QTest::newRow("TTL, wrong sum") << ttl << TsFrame("02 F1") << Damaged(TsFrame("03 F3 F1"))
                                    << "^TS帧 F3 确认 F1 连接设备，校验和错误" + timed;
    QTest::newRow("TTL, no reply") << ttl << TsFrame("02 FE") << QByteArray() << "^无应答（已等待 770 ms）$";
    QTest::newRow("RS485, answered") << rs485 << TsFrame("04 F4 01 80") << TsFrame("05 F3 F4 01 80")
                                     << "^TS帧 F3 确认 F4 获取信息，校验和正确" + timed;
    // A half-duplex adapter hears the request itself: that is no reply.
    QTest::newRow("RS485, only the echo") << rs485 << TsFrame("04 FE 01 80") << TsFrame("04 FE 01 80")
                                          << "^无应答（已等待 770 ms）$";
    QTest::newRow("RS485, garbage only") << rs485 << TsFrame("04 FE 01 80") << QByteArray("\xAA\x55\x09\x00", 4)
                                         << "^无应答（已等待 770 ms）$";
    QTest::newRow("MODBUS, answered") << rtu << readInfo << Rtu("01 03 06 00 01 00 FA 00 03")
                                      << "^MODBUS 地址 01 功能 03 读保持寄存器：0x0001\\(1\\) 0x00FA\\(250\\) "
                                         "0x0003\\(3\\)，CRC正确" + timed;
    QTest::newRow("MODBUS, exception") << rtu << readInfo << Rtu("01 83 02")
                                       << "^MODBUS 地址 01 功能 03 读保持寄存器 异常：02 非法数据地址，CRC正确" + timed;
    QTest::newRow("MODBUS, wrong CRC") << rtu << readInfo << Damaged(Rtu("01 83 04"))
                                       << "^MODBUS 地址 01 功能 03 读保持寄存器 异常：04 从站设备故障，CRC错误" + timed;
    QTest::newRow("MODBUS, wrong byte count") << rtu << readInfo << Rtu("01 03 02 00 07")
                                              << "^MODBUS 地址 01 功能 03 读保持寄存器：0x0007\\(7\\)，字节数与请求不符，"
                                                 "CRC正确" + timed;
    // 513 is the three-register reply's wait: 13 ms on the line at 9600 8N2 plus the 500 ms
    // margin.
    QTest::newRow("MODBUS, echo of the request") << rtu << readInfo << readInfo << "^无应答（已等待 513 ms）$";
    QTest::newRow("MODBUS, another address") << rtu << readInfo << Rtu("02 03 06 00 01 00 FA 00 03")
                                             << "^无应答（已等待 513 ms）$";
    QTest::newRow("MODBUS, no reply") << rtu << readInfo << QByteArray() << "^无应答（已等待 513 ms）$";
}

void TestReplyCheck::monitorOnPty()
{
    QFETCH(InterfaceMode, mode);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, answer);
    QFETCH(QString, expected);

    // The test plays the device on the pseudo-terminal's other side.
    PtyPair pty;
    // Declared after the pty, the console is destroyed first and closes its end before the pair
    // goes.
    Console console;
    QVERIFY(pty.isValid());
    QVERIFY(console.open(pty.slavePath(), mode, ConsoleLine(mode)));
    QVERIFY(console.send(request));
    // Waiting right after send shows the monitor took these bytes for a request that expects an
    // answer.
    QVERIFY(console.monitor.isWaiting());
    // The request is read off the other side before answering, so the answer cannot reach the
    // console ahead of it.
    QCOMPARE(pty.readExactly(int(request.size())), request);
    // Rows with no answer write nothing and rely on the wait running out.
    QVERIFY(answer.isEmpty() || pty.write(answer));

    // The verdict holds once the wait is over: a right reply ends it, a wrong one stays past it.
    QTRY_VERIFY_WITH_TIMEOUT(!console.monitor.isWaiting(), 3000);
    // Every byte written must reach the console, echo and garbage included, even when the verdict
    // ignores them.
    QTRY_COMPARE(console.received, answer);
    const QRegularExpression pattern(expected);
    QVERIFY2(pattern.match(console.monitor.lastWords()).hasMatch(), qPrintable(console.monitor.lastWords()));
}

void TestReplyCheck::simulatedDevice_data()
{
    QTest::addColumn<InterfaceMode>("mode");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("expected");  // a pattern

    const auto ttl = InterfaceMode::TtlRs232;
    const auto rs485 = InterfaceMode::TsRs485;
    const auto rtu = InterfaceMode::ModbusRtu;
    const QString timed = "，用时 \\d+ ms$";

    QTest::newRow("TTL information") << ttl << Sent(protocol::GetInfo(ttl, 0)) << "^TS帧 F4 获取信息，校验和正确" + timed;
    QTest::newRow("TTL scan") << ttl << Sent(protocol::ScanData(ttl, 0)) << "^TS帧 FE 扫描数据，校验和正确" + timed;
    QTest::newRow("TTL sampling rate") << ttl << Sent(protocol::SampleRate(ttl, 0, 2))
                                       << "^TS帧 F3 确认 F8 采样率，校验和正确" + timed;
    QTest::newRow("RS485 information") << rs485 << Sent(protocol::GetInfo(rs485, 1))
                                       << "^TS帧 F4 获取信息，校验和正确" + timed;
    QTest::newRow("RS485 baud rate") << rs485 << Sent(protocol::BaudRate(rs485, 1, 5))
                                     << "^TS帧 F3 确认 F9 波特率，校验和正确" + timed;
    // The request goes to address 2, and the expected words show the simulated device giving no
    // reply to it.
    QTest::newRow("RS485 another address") << rs485 << Sent(protocol::ScanData(rs485, 2)) << "^无应答（已等待 770 ms）$";
    QTest::newRow("MODBUS information") << rtu << Sent(protocol::GetInfo(rtu, 1))
                                        << "^MODBUS 地址 01 功能 03 读保持寄存器：0x0103\\(259\\) 0xCC4C\\(52300\\) "
                                           "0x0105\\(261\\)，CRC正确" + timed;
    QTest::newRow("MODBUS decimal point") << rtu << Sent(protocol::DecimalPlace(rtu, 1, 3))
                                          << "^MODBUS 地址 01 功能 06 写单个寄存器：0x0005 写入 0x0003\\(3\\)，CRC正确" + timed;
    QTest::newRow("MODBUS unknown function") << rtu << Rtu("01 04 00 00 00 01")
                                             << "^MODBUS 地址 01 功能 04 读输入寄存器 异常：01 非法功能，CRC正确" + timed;
    QTest::newRow("MODBUS register past the map") << rtu << Rtu("01 03 00 05 00 01")
                                                  << "^MODBUS 地址 01 功能 03 读保持寄存器 异常：02 非法数据地址，CRC正确" + timed;
    // 509 ms comes from the smaller longest reply expected for this request at address 9, plus the
    // same 500 ms margin.
    QTest::newRow("MODBUS another address") << rtu << Sent(protocol::ScanData(rtu, 9)) << "^无应答（已等待 509 ms）$";
}

void TestReplyCheck::simulatedDevice()
{
    QFETCH(InterfaceMode, mode);
    QFETCH(QByteArray, request);
    QFETCH(QString, expected);

    simulator::PtyDevice device;
    QString error;
    // On failure, start fills `error`, and QVERIFY2 shows it.
    QVERIFY2(device.start(&error), qPrintable(error));
    Console console;
    QVERIFY(console.open(device.portPath(), mode, ConsoleLine(mode)));
    QVERIFY(console.send(request));
    QTRY_VERIFY_WITH_TIMEOUT(!console.monitor.isWaiting(), 3000);
    // Frames after the first right one (the data after an acknowledgement) come within the wait.
    const QRegularExpression pattern(expected);
    // QTRY rather than a single check, because frames after the first right one can still replace
    // the last words once the wait has ended.
    QTRY_VERIFY2(pattern.match(console.monitor.lastWords()).hasMatch(), qPrintable(console.monitor.lastWords()));
}

void TestReplyCheck::broadcastAwaitsNothing()
{
    ReplyMonitor monitor;
    monitor.setMode(InterfaceMode::ModbusRtu);
    QSignalSpy verdicts(&monitor, &ReplyMonitor::verdict);
    // Address 00 is broadcast: the verdict comes at once, inside requestSent, and no wait starts.
    monitor.requestSent(Rtu("00 06 00 03 00 02"), Line(9600), 0);
    QCOMPARE(verdicts.size(), 1);
    QCOMPARE(verdicts[0][0].toString(), QString("广播请求：从站不应答"));
    QVERIFY(!monitor.isWaiting());
}

void TestReplyCheck::nonRequestAwaitsNothing()
{
    // Text typed into the send box, or a frame with a wrong sum or CRC, is answered by nobody.
    ReplyMonitor monitor;
    // No mode has been set yet, and "hello" is no frame in it; then a MODBUS frame with a damaged
    // CRC is no request either.
    monitor.requestSent(QByteArray("hello"), Line(9600), 0);
    QVERIFY(!monitor.isWaiting());
    monitor.setMode(InterfaceMode::ModbusRtu);
    monitor.requestSent(Damaged(Rtu("01 03 00 01 00 03")), Line(9600), 0);
    QVERIFY(!monitor.isWaiting());
    // Neither send left any words behind, so no verdict was produced for them.
    QVERIFY(monitor.lastWords().isEmpty());
}

void TestReplyCheck::unaskedFrameIsShownUntimed()
{
    ReplyMonitor monitor;
    QSignalSpy verdicts(&monitor, &ReplyMonitor::verdict);
    const QByteArray frame = TsFrame("04 FE 01 80");
    // Three bytes are not a whole frame, so no verdict yet; the rest completes it, and with no
    // request sent the words carry no time.
    monitor.received(frame.first(3));
    QCOMPARE(verdicts.size(), 0);
    monitor.received(frame.sliced(3));
    QCOMPARE(verdicts.size(), 1);
    QCOMPARE(verdicts[0][0].toString(), QString("TS帧 FE 扫描数据，校验和正确"));
}

void TestReplyCheck::lateVerdictIsTimedByItsChunk()
{
    // A damaged acknowledgement, then the start of a frame that never ends: the damaged frame is
    // decided only when the wait runs out, and is timed by the chunk that brought it.
    PtyPair pty;
    Console console;
    QVERIFY(pty.isValid());
    QVERIFY(console.open(pty.slavePath(), InterfaceMode::TtlRs232, ConsoleLine(InterfaceMode::TtlRs232)));
    const QByteArray request = TsFrame("02 F4");
    QVERIFY(console.send(request));
    QCOMPARE(pty.readExactly(int(request.size())), request);
    // The device side waits 200 ms before answering, so the measured time must reflect that delay.
    constexpr int kDeviceDelayMs = 200;
    QTest::qWait(kDeviceDelayMs);
    // The damaged acknowledgement is followed by the start of a frame that never ends, which keeps
    // the scanner from deciding until the wait runs out.
    QVERIFY(pty.write(Damaged(TsFrame("03 F3 F4")) + FromHex("AA 55 40")));

    QTRY_VERIFY_WITH_TIMEOUT(!console.monitor.isWaiting(), 3000);
    const QRegularExpression pattern("^TS帧 F3 确认 F4 获取信息，校验和错误，用时 (\\d+) ms$");
    const QRegularExpressionMatch match = pattern.match(console.monitor.lastWords());
    QVERIFY2(match.hasMatch(), qPrintable(console.monitor.lastWords()));
    // The request's own time on the line (6 bytes at 9600) is the most the estimate takes off.
    QVERIFY2(match.captured(1).toInt() >= kDeviceDelayMs - 10, qPrintable(console.monitor.lastWords()));
}

void TestReplyCheck::aReplyIsTimedFromTheRequestItAnswers()
{
    // Address 1 is asked and stays silent; 300 ms on, within its wait, address 2 is asked and
    // answers at once: the reply is timed from the request to address 2.
    PtyPair pty;
    Console console;
    QVERIFY(pty.isValid());
    QVERIFY(console.open(pty.slavePath(), InterfaceMode::ModbusRtu, ConsoleLine(InterfaceMode::ModbusRtu)));
    const QByteArray first = Rtu("01 03 00 00 00 01");
    const QByteArray second = Rtu("02 03 00 00 00 01");
    QVERIFY(console.send(first));
    QCOMPARE(pty.readExactly(int(first.size())), first);
    constexpr int kFirstWaitedMs = 300;
    QTest::qWait(kFirstWaitedMs);
    // Still waiting after 300 ms: the wait for address 1 (about 508 ms for a one-register reply at
    // 9600 8N2) has not yet run out.
    QVERIFY(console.monitor.isWaiting());
    QVERIFY(console.send(second));
    QCOMPARE(pty.readExactly(int(second.size())), second);
    // Only address 2 answers; address 1 stays silent throughout.
    QVERIFY(pty.write(Rtu("02 03 02 00 07")));

    const QRegularExpression pattern("^MODBUS .*用时 (\\d+) ms$");
    QTRY_VERIFY2(pattern.match(console.monitor.lastWords()).hasMatch(), qPrintable(console.monitor.lastWords()));
    const int ms = pattern.match(console.monitor.lastWords()).captured(1).toInt();
    // Timed from the first request, the reply would show at least 300 ms. Under 200 ms shows it is
    // timed from the request to address 2.
    QVERIFY2(ms < kFirstWaitedMs - 100, qPrintable(console.monitor.lastWords()));
}

CORVANE_TEST_MAIN(TestReplyCheck)
#include "tst_replycheck.moc"
