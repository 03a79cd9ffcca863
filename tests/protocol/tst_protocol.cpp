// Frames, checksums, hex text, device command bytes and address rules of the protocol library.

#include <QByteArray>
#include <QString>
#include <QTest>

#include <climits>
#include <cstdio>
#include <string>

#include "protocol/DeviceCommands.h"
#include "protocol/Frame.h"
#include "protocol/HexText.h"
#include "ProtocolMetaTypes.h"
#include "TestProgram.h"

using protocol::AddressStatus;
using protocol::Bytes;
using protocol::Command;
using protocol::FrameKind;
using protocol::InterfaceMode;

// Checks the protocol library's pure functions with Qt Test data-driven slots: parsing and
// formatting hex text, building and reading TS frames, CRC-16/MODBUS and RTU framing, the bytes of
// each device command in every interface mode, the value bytes behind radio indices, and address
// parsing. Each `_data` slot fills a table of rows, and its partner slot runs once per row,
// fetching the columns by name. Expected values come from helpers in the anonymous namespace that
// do not reuse the code under test: Hex reads strict test text and BitwiseCrc recomputes the CRC
// bit by bit. Text and Framed only turn results into text that can be compared. The metatype
// declarations let Command, AddressStatus and TsRefusal travel through QTest columns.
Q_DECLARE_METATYPE(protocol::Command)
Q_DECLARE_METATYPE(protocol::AddressStatus)

Q_DECLARE_METATYPE(protocol::TsRefusal)

namespace {

// Test data written as "AA 55 02": strict two-digit tokens, one blank apart. Independent of
// ParseHexText so that a fault there cannot hide in the expected values.
Bytes Hex(const char* text)
{
    Bytes bytes;
    const QByteArray source(text);
    // An empty text gives no bytes; without this return, split would yield one empty token, which
    // fails the size check and aborts.
    if (source.isEmpty()) {
        return bytes;
    }
    // Tokens must be exactly one blank apart. A doubled or trailing blank yields an empty token,
    // which stops the run through qFatal rather than silently shortening the expected bytes.
    for (const QByteArray& token : source.split(' ')) {
        bool ok = false;
        const uint value = token.toUInt(&ok, 16);
        if (token.size() != 2 || !ok) {
            qFatal("malformed test data: %s", text);
        }
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// Goes through FormatHexText, so every byte ends in a blank: {0x00, 0x0A} becomes "00 0A ". Frames
// in the tables are compared in this form, so mismatches print legibly.
QByteArray Text(const Bytes& bytes)
{
    return QByteArray::fromStdString(protocol::FormatHexText(bytes));
}

// What the console sends for a command: the TS frame of a payload, or the message with its CRC.
// An empty array when the frame layer refuses the payload.
Bytes Framed(const Command& command)
{
    // RTU commands carry the bare message; the CRC is appended here, low byte first, as before
    // sending.
    if (command.frame == FrameKind::Rtu) {
        Bytes message = command.bytes;
        protocol::AppendModbusCrc(message);
        return message;
    }
    // value_or turns a refused TS payload into an empty array, which Text prints as "", so a
    // refusal row can expect an empty frame.
    return protocol::BuildTsFrame(command.bytes).value_or(Bytes{});
}

// CRC-16/MODBUS one bit at a time, written from the catalogue definition.
std::uint16_t BitwiseCrc(const Bytes& message)
{
    // Start at 0xFFFF. Each byte is XORed into the low half, followed by eight right shifts, each
    // XORing 0xA001 when the bit shifted out was 1.
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : message) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
        }
    }
    return crc;
}

// The values 0x00 through 0xFF, ascending, one of each; they cover every digit pair and every
// single-byte CRC step.
Bytes AllByteValues()
{
    Bytes bytes;
    for (int value = 0; value < 256; ++value) {
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

// Short names for the three interface modes, so table rows fit on one line.
constexpr auto Ttl = InterfaceMode::TtlRs232;
constexpr auto Ts = InterfaceMode::TsRs485;
constexpr auto Rtu = InterfaceMode::ModbusRtu;

}  // namespace

// QTest runs each private slot as one test; a slot ending in _data supplies the rows for the slot
// of the same name without it.
class TestProtocol : public QObject {
    Q_OBJECT

private slots:
    void parseHexText_data();
    void parseHexText();
    void formatHexText_data();
    void formatHexText();
    void hexTextRoundTripsEveryByte();

    void tsFrame_data();
    void tsFrame();
    void tsFrameRefusesShortPayload_data();
    void tsFrameRefusesShortPayload();
    void crcCheckValue();
    void crcMatchesBitwiseDefinition_data();
    void crcMatchesBitwiseDefinition();
    void rtuFrame_data();
    void rtuFrame();

    void deviceFrames_data();
    void deviceFrames();
    void changeAddressNotInPointToPoint();
    void valueBytes();
    void address_data();
    void address();
};

void TestProtocol::parseHexText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("stop");  // where the parse stopped before the end; -1: it read all

    // Lone digits become a byte with a zero high nibble, and pairs are taken greedily, so "ABC"
    // reads AB, then 0C. Expected bytes are written as FormatHexText prints them, with a trailing
    // blank.
    QTest::newRow("empty") << QByteArray("") << QByteArray("") << -1;
    QTest::newRow("lone digit at the end") << QByteArray("1") << QByteArray("01 ") << -1;
    QTest::newRow("lone digits") << QByteArray("1 2") << QByteArray("01 02 ") << -1;
    QTest::newRow("pair then lone digit, no blank") << QByteArray("ABC") << QByteArray("AB 0C ") << -1;
    QTest::newRow("123") << QByteArray("123") << QByteArray("12 03 ") << -1;
    QTest::newRow("lone digit then pair") << QByteArray("1 23") << QByteArray("01 23 ") << -1;
    QTest::newRow("pair then lone digit") << QByteArray("12 3") << QByteArray("12 03 ") << -1;
    QTest::newRow("mixed case") << QByteArray("ab cD") << QByteArray("AB CD ") << -1;
    QTest::newRow("frame with trailing blank") << QByteArray("AA 55 02 F1 00 F3 ") << QByteArray("AA 55 02 F1 00 F3 ") << -1;
    QTest::newRow("leading blank") << QByteArray(" 1") << QByteArray("01 ") << -1;
    QTest::newRow("two blanks between") << QByteArray("12  34") << QByteArray("12 34 ") << -1;
    QTest::newRow("blank only") << QByteArray(" ") << QByteArray("") << -1;
    // A token holding a non-hex character is rejected whole, and the stop is its first character:
    // "1G" keeps nothing and stops at 0, while "01G" keeps 01 and stops at 2, the G.
    QTest::newRow("non-digit first") << QByteArray("G1") << QByteArray("") << 0;
    QTest::newRow("pair rejected whole") << QByteArray("1G") << QByteArray("") << 0;
    QTest::newRow("stops inside the text") << QByteArray("01G") << QByteArray("01 ") << 2;
    QTest::newRow("stops after a blank") << QByteArray("01 G") << QByteArray("01 ") << 3;
    QTest::newRow("0x prefix") << QByteArray("0x12") << QByteArray("") << 0;
    // Only the space separates tokens; a tab or a line break ends the parse just as a letter does.
    QTest::newRow("tab is no separator") << QByteArray("12\t34") << QByteArray("12 ") << 2;
    QTest::newRow("CR LF is no separator") << QByteArray("12\r\n34") << QByteArray("12 ") << 2;
    QTest::newRow("lone digit before a line break") << QByteArray("1\n2") << QByteArray("") << 0;
    // Bytes from 0x80 up (GBK characters) are characters like any other non-digit.
    QTest::newRow("GBK character") << QByteArray("\xB0\xA1") << QByteArray("") << 0;
    QTest::newRow("GBK after a byte") << QByteArray("7F \xB0\xA1 01") << QByteArray("7F ") << 3;
    QTest::newRow("digit then high byte") << QByteArray("1\xB0") << QByteArray("") << 0;
}

void TestProtocol::parseHexText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);

    // The parser appends: whatever the array held stays in front.
    Bytes parsed{0x99};
    // The array passed in already holds 0x99, so the returned count must be the number of bytes
    // appended, not the array's size.
    const std::size_t count = protocol::ParseHexText(text.toStdString(), parsed);

    QCOMPARE(parsed.front(), std::uint8_t{0x99});
    parsed.erase(parsed.begin());
    QCOMPARE(Text(parsed), bytes);
    QCOMPARE(count, parsed.size());

    QFETCH(int, stop);
    Bytes again;
    // The stopping variant must agree on the count. A table stop of -1 means it read to the end
    // and must report nullopt.
    const protocol::HexParse parse = protocol::ParseHexTextUntilStop(text.toStdString(), again);
    QCOMPARE(parse.count, count);
    QCOMPARE(parse.stoppedAt, stop < 0 ? std::nullopt : std::optional<std::size_t>(stop));
}

void TestProtocol::formatHexText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty") << QByteArray() << QByteArray("");
    // The explicit length 3 keeps the leading 0x00 from ending the literal. The high-byte row
    // checks that a byte from 0x80 up prints as two digits, B0.
    QTest::newRow("00 0A FF") << QByteArray("\x00\x0A\xFF", 3) << QByteArray("00 0A FF ");
    QTest::newRow("high byte") << QByteArray("\xB0") << QByteArray("B0 ");
}

void TestProtocol::formatHexText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);

    // QByteArray iterates over char; the conversion to uint8_t is modulo 256, so \xB0 stays 0xB0.
    const Bytes input(bytes.begin(), bytes.end());
    QCOMPARE(QByteArray::fromStdString(protocol::FormatHexText(input)), text);
}

void TestProtocol::hexTextRoundTripsEveryByte()
{
    const Bytes all = AllByteValues();
    const std::string text = protocol::FormatHexText(all);

    // Three characters per byte, two uppercase digits and a blank: 256 bytes give 768 characters.
    QCOMPARE(text.size(), std::size_t{3 * 256});
    for (std::size_t i = 0; i < all.size(); ++i) {
        char expected[4];
        // The expected token is built with %02X, independently of FormatHexText; the 4-byte buffer
        // holds two digits, the blank and the terminator.
        std::snprintf(expected, sizeof expected, "%02X ", static_cast<unsigned>(all[i]));
        QCOMPARE(QByteArray::fromStdString(text.substr(3 * i, 3)), QByteArray(expected));
    }

    Bytes parsed;
    // Reading the whole text back must give all 256 values in their order.
    QCOMPARE(protocol::ParseHexText(text, parsed), std::size_t{256});
    QVERIFY(parsed == all);
}

void TestProtocol::tsFrame_data()
{
    QTest::addColumn<Bytes>("payload");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("connect") << Hex("02 F1") << QByteArray("AA 55 02 F1 00 F3 ");
    // The checksum is the 16-bit sum of the payload bytes only, high byte first, with the AA 55
    // header not summed: 02 + F1 = 00F3, while 02 + FE = 0100 gives 01 00.
    QTest::newRow("sum carries into high byte") << Hex("02 FE") << QByteArray("AA 55 02 FE 01 00 ");
    QTest::newRow("with value byte") << Hex("03 F9 05") << QByteArray("AA 55 03 F9 05 01 01 ");
    // The first payload byte N counts itself. N = 00 sends no payload bytes at all, only the empty
    // sum 00 00, and bytes past the first N are dropped.
    QTest::newRow("zero length sends no payload") << Hex("00") << QByteArray("AA 55 00 00 ");
    QTest::newRow("zero length, more supplied") << Hex("00 F1") << QByteArray("AA 55 00 00 ");
    QTest::newRow("bytes beyond N not sent") << Hex("02 F1 99") << QByteArray("AA 55 02 F1 00 F3 ");

    // The largest payload: 255 bytes of FF, whose sum 65025 is the largest there is.
    const Bytes largest(255, 0xFF);
    Bytes largestFrame(2 + 255, 0xFF);
    largestFrame[0] = 0xAA;
    largestFrame[1] = 0x55;
    // 255 × 0xFF = 65025 = 0xFE01, appended high byte first as FE 01.
    largestFrame.push_back(0xFE);
    largestFrame.push_back(0x01);
    QTest::newRow("255 bytes of FF") << largest << Text(largestFrame);
}

void TestProtocol::tsFrame()
{
    QFETCH(Bytes, payload);
    QFETCH(QByteArray, frame);

    const auto built = protocol::BuildTsFrame(payload);
    // Every row here is a payload the builder accepts, so a frame must come back.
    QVERIFY(built.has_value());
    QCOMPARE(Text(*built), frame);

    // Read back, the frame is whole, its sum right, its payload the first N bytes.
    const protocol::TsFrameRead read = protocol::ReadTsFrame(*built);
    QCOMPARE(read.status, protocol::TsFrameRead::Status::Frame);
    QCOMPARE(read.length, built->size());
    QVERIFY(read.sumOk);
    // The payload read back is compared with the first payload[0] bytes, dropping any extra bytes
    // the row supplied.
    QCOMPARE(Bytes(read.payload.begin(), read.payload.end()), Bytes(payload.begin(), payload.begin() + payload[0]));
    // One byte short of the whole frame, the reader must ask for more rather than report a frame.
    QCOMPARE(protocol::ReadTsFrame(std::span(*built).first(built->size() - 1)).status,
             protocol::TsFrameRead::Status::NeedMore);
}

void TestProtocol::tsFrameRefusesShortPayload_data()
{
    QTest::addColumn<Bytes>("payload");
    QTest::addColumn<protocol::TsRefusal>("why");

    const auto beyond = protocol::TsRefusal::LengthBeyondPayload;
    // An empty payload has no length byte and gets its own reason. Otherwise a length byte larger
    // than the bytes supplied is refused, such as FF with nothing after it.
    QTest::newRow("empty") << Bytes{} << protocol::TsRefusal::EmptyPayload;
    QTest::newRow("length 2, one byte") << Hex("02") << beyond;
    QTest::newRow("length 5, four bytes") << Hex("05 F1 01 80") << beyond;
    QTest::newRow("length FF, one byte") << Hex("FF") << beyond;
}

void TestProtocol::tsFrameRefusesShortPayload()
{
    QFETCH(Bytes, payload);
    QFETCH(protocol::TsRefusal, why);

    // Both entry points must refuse the same payloads, and the one that says why also leaves its
    // frame empty.
    QVERIFY(!protocol::BuildTsFrame(payload).has_value());
    const protocol::TsBuild build = protocol::BuildTsFrameOrSayWhy(payload);
    QVERIFY(!build.frame.has_value());
    QCOMPARE(build.why, why);
}

void TestProtocol::crcCheckValue()
{
    const std::string check = "123456789";
    Bytes message(check.begin(), check.end());

    // 0x4B37 is the CRC-16/MODBUS check value of the ASCII digits 1 to 9; appended low byte first,
    // it reads 37 4B.
    QCOMPARE(protocol::Crc16Modbus(message), std::uint16_t{0x4B37});
    protocol::AppendModbusCrc(message);
    QCOMPARE(Text(message), QByteArray("31 32 33 34 35 36 37 38 39 37 4B "));
}

void TestProtocol::crcMatchesBitwiseDefinition_data()
{
    QTest::addColumn<Bytes>("message");

    QTest::newRow("empty") << Bytes{};
    QTest::newRow("00") << Hex("00");
    QTest::newRow("FF") << Hex("FF");
    const Bytes all = AllByteValues();
    QTest::newRow("all byte values") << all;
    QTest::newRow("all byte values, reversed") << Bytes(all.rbegin(), all.rend());
}

void TestProtocol::crcMatchesBitwiseDefinition()
{
    QFETCH(Bytes, message);

    // The bitwise version is the reference. The whole message is compared first, then each of its
    // bytes alone.
    QCOMPARE(protocol::Crc16Modbus(message), BitwiseCrc(message));
    // Each single byte on its own reaches every entry of both tables once.
    for (const std::uint8_t byte : message) {
        const Bytes one{byte};
        QCOMPARE(protocol::Crc16Modbus(one), BitwiseCrc(one));
    }
}

void TestProtocol::rtuFrame_data()
{
    QTest::addColumn<Bytes>("message");
    QTest::addColumn<QByteArray>("frame");

    // Each expected CRC follows the message low byte first, e.g. 84 0A after 01 03 00 00 00 01.
    QTest::newRow("read 1 at 0000") << Hex("01 03 00 00 00 01") << QByteArray("01 03 00 00 00 01 84 0A ");
    QTest::newRow("read 3 at 0001") << Hex("01 03 00 01 00 03") << QByteArray("01 03 00 01 00 03 54 0B ");
    QTest::newRow("write 0003") << Hex("01 06 00 03 00 02") << QByteArray("01 06 00 03 00 02 F8 0B ");
}

void TestProtocol::rtuFrame()
{
    QFETCH(Bytes, message);
    QFETCH(QByteArray, frame);

    protocol::AppendModbusCrc(message);
    QCOMPARE(Text(message), frame);
    // The check must accept the message it has just framed.
    QVERIFY(protocol::RtuCrcOk(message));
    // The CRC is checked in wire order: low byte first.
    std::swap(message[message.size() - 2], message[message.size() - 1]);
    QVERIFY(!protocol::RtuCrcOk(message));
}

void TestProtocol::deviceFrames_data()
{
    using namespace protocol;
    QTest::addColumn<Command>("command");
    QTest::addColumn<QByteArray>("frame");

    const std::uint8_t a = 0x01;
    // Connect and disconnect take no mode or address; each is the TS payload 02 plus one command
    // byte.
    QTest::newRow("connect") << ConnectDevice() << QByteArray("AA 55 02 F1 00 F3 ");
    QTest::newRow("disconnect") << DisconnectDevice() << QByteArray("AA 55 02 F2 00 F4 ");

    // TTL sends no address: payload 02 F4. TS adds the address and 80 after the command, so the
    // length becomes 04 and the sum is 04 + F4 + 01 + 80 = 0179. RTU sends a MODBUS read of 3
    // registers from 0001.
    QTest::newRow("get info, TTL") << GetInfo(Ttl, a) << QByteArray("AA 55 02 F4 00 F6 ");
    QTest::newRow("get info, TS") << GetInfo(Ts, a) << QByteArray("AA 55 04 F4 01 80 01 79 ");
    QTest::newRow("get info, RTU") << GetInfo(Rtu, a) << QByteArray("01 03 00 01 00 03 54 0B ");

    QTest::newRow("scan, TTL") << ScanData(Ttl, a) << QByteArray("AA 55 02 FE 01 00 ");
    QTest::newRow("scan, TS") << ScanData(Ts, a) << QByteArray("AA 55 04 FE 01 80 01 83 ");
    QTest::newRow("scan, RTU") << ScanData(Rtu, a) << QByteArray("01 03 00 00 00 01 84 0A ");

    // Changing the address is built only in the addressed modes, so the optional is dereferenced
    // here; the refusal in TTL has its own test.
    QTest::newRow("change address to 2, TS") << *ChangeAddress(Ts, a, 2) << QByteArray("AA 55 05 FA 01 80 02 01 82 ");
    QTest::newRow("change address to 2, RTU") << *ChangeAddress(Rtu, a, 2) << QByteArray("01 06 00 00 00 02 08 0B ");

    // "6次/秒" is the second radio of its group, "第3位" the third, "9600" the first.
    QTest::newRow("sample rate 6/s, TTL") << SampleRate(Ttl, a, SampleRateValue(1)) << QByteArray("AA 55 03 F8 02 00 FD ");
    QTest::newRow("sample rate 6/s, TS") << SampleRate(Ts, a, SampleRateValue(1)) << QByteArray("AA 55 05 F8 01 80 02 01 80 ");
    QTest::newRow("sample rate 6/s, RTU") << SampleRate(Rtu, a, SampleRateValue(1)) << QByteArray("01 06 00 03 00 02 F8 0B ");

    QTest::newRow("decimal 3rd, TTL") << DecimalPlace(Ttl, a, DecimalPlaceValue(2)) << QByteArray("AA 55 03 F7 03 00 FD ");
    QTest::newRow("decimal 3rd, TS") << DecimalPlace(Ts, a, DecimalPlaceValue(2)) << QByteArray("AA 55 05 F7 01 80 03 01 80 ");
    QTest::newRow("decimal 3rd, RTU") << DecimalPlace(Rtu, a, DecimalPlaceValue(2)) << QByteArray("01 06 00 05 00 03 D9 CA ");

    QTest::newRow("baud 9600, TTL") << BaudRate(Ttl, a, BaudRateValue(0)) << QByteArray("AA 55 03 F9 05 01 01 ");
    QTest::newRow("baud 9600, TS") << BaudRate(Ts, a, BaudRateValue(0)) << QByteArray("AA 55 05 F9 01 80 05 01 84 ");
    QTest::newRow("baud 9600, RTU") << BaudRate(Rtu, a, BaudRateValue(0)) << QByteArray("01 06 00 01 00 05 18 09 ");

    // Another address must land in the address position of every addressed form.
    QTest::newRow("get info, TS, address 100") << GetInfo(Ts, 100) << QByteArray("AA 55 04 F4 64 80 01 DC ");
    // The CRC of this row comes from BitwiseCrc, so the expected frame does not rest on a value
    // the library computed.
    QTest::newRow("get info, RTU, address F7") << GetInfo(Rtu, 0xF7) << Text([] {
        Bytes m = Hex("F7 03 00 01 00 03");
        const std::uint16_t crc = BitwiseCrc(m);
        m.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        m.push_back(static_cast<std::uint8_t>(crc >> 8));
        return m;
    }());

    // Custom commands: the typed bytes are the whole payload or the whole message.
    QTest::newRow("custom 02 F1, TTL") << CustomCommand(Ttl, Hex("02 F1")) << QByteArray("AA 55 02 F1 00 F3 ");
    QTest::newRow("custom 02 F1, TS") << CustomCommand(Ts, Hex("02 F1")) << QByteArray("AA 55 02 F1 00 F3 ");
    QTest::newRow("custom 02 F1, RTU") << CustomCommand(Rtu, Hex("02 F1")) << QByteArray("02 F1 C1 54 ");
    // The TS length byte 02 limits the frame to 02 F1 and drops the typed 99, while RTU keeps all
    // three bytes.
    QTest::newRow("custom 02 F1 99, TTL") << CustomCommand(Ttl, Hex("02 F1 99")) << QByteArray("AA 55 02 F1 00 F3 ");
    QTest::newRow("custom 02 F1 99, RTU") << CustomCommand(Rtu, Hex("02 F1 99")) << Text([] {
        Bytes m = Hex("02 F1 99");
        const std::uint16_t crc = BitwiseCrc(m);
        m.push_back(static_cast<std::uint8_t>(crc & 0xFF));
        m.push_back(static_cast<std::uint8_t>(crc >> 8));
        return m;
    }());
    // A length byte beyond what was typed: refused, nothing sent.
    QTest::newRow("custom 05 F1, TTL, refused") << CustomCommand(Ttl, Hex("05 F1")) << QByteArray("");
}

void TestProtocol::deviceFrames()
{
    QFETCH(Command, command);
    QFETCH(QByteArray, frame);

    // Framed picks TS or RTU framing from the command's own frame kind.
    QCOMPARE(Text(Framed(command)), frame);
}

void TestProtocol::changeAddressNotInPointToPoint()
{
    // TTL point-to-point has no address to change, so no command is built.
    QVERIFY(!protocol::ChangeAddress(Ttl, 1, 2).has_value());
}

void TestProtocol::valueBytes()
{
    // Indices are the radios' positions in their groups.
    const std::uint8_t sample[] = {0x01, 0x02, 0x03};
    const std::uint8_t decimal[] = {0x01, 0x02, 0x03, 0x04};
    const std::uint8_t baud[] = {0x05, 0x04, 0x03, 0x02, 0x01};  // 9600 ... 115200
    // The baud bytes count down from 05, so index i gives 5 - i.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(protocol::SampleRateValue(i), sample[i]);
    }
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(protocol::DecimalPlaceValue(i), decimal[i]);
    }
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(protocol::BaudRateValue(i), baud[i]);
    }
    // 8-bit arithmetic, never a failure.
    QCOMPARE(protocol::BaudRateValue(6), std::uint8_t{0xFF});
    QCOMPARE(protocol::SampleRateValue(255), std::uint8_t{0x00});
}

void TestProtocol::address_data()
{
    QTest::addColumn<InterfaceMode>("mode");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<AddressStatus>("status");
    QTest::addColumn<int>("address");

    // "TS - RS485": decimal, 1 to 100, read as atoi reads it.
    QTest::newRow("TS: empty") << Ts << QByteArray("") << AddressStatus::Empty << 0;
    QTest::newRow("TS: 1") << Ts << QByteArray("1") << AddressStatus::Ok << 1;
    QTest::newRow("TS: 100") << Ts << QByteArray("100") << AddressStatus::Ok << 0x64;
    QTest::newRow("TS: 0") << Ts << QByteArray("0") << AddressStatus::OutOfRange << 0;
    QTest::newRow("TS: 101") << Ts << QByteArray("101") << AddressStatus::OutOfRange << 0;
    // Text without digits reads as 0, which is out of range rather than empty; only the empty text
    // is Empty.
    QTest::newRow("TS: no digits") << Ts << QByteArray("abc") << AddressStatus::OutOfRange << 0;
    QTest::newRow("TS: blank only") << Ts << QByteArray(" ") << AddressStatus::OutOfRange << 0;
    // As with atoi, leading whitespace is skipped, one sign is allowed, and digits stop at the
    // first other character: " 5x" and "5 0" both give 5.
    QTest::newRow("TS: leading blank, trailing letter") << Ts << QByteArray(" 5x") << AddressStatus::Ok << 5;
    QTest::newRow("TS: leading whitespace of all kinds") << Ts << QByteArray("\t\n\v\f\r 42") << AddressStatus::Ok << 42;
    QTest::newRow("TS: stops at a blank") << Ts << QByteArray("5 0") << AddressStatus::Ok << 5;
    QTest::newRow("TS: leading zeros") << Ts << QByteArray("007") << AddressStatus::Ok << 7;
    QTest::newRow("TS: plus sign") << Ts << QByteArray("+7") << AddressStatus::Ok << 7;
    QTest::newRow("TS: minus sign") << Ts << QByteArray("-5") << AddressStatus::OutOfRange << 0;
    QTest::newRow("TS: sign alone") << Ts << QByteArray("-") << AddressStatus::OutOfRange << 0;
    QTest::newRow("TS: blank between sign and digits") << Ts << QByteArray("- 5") << AddressStatus::OutOfRange << 0;
    // Values beyond int must come out OutOfRange, not wrapped into a valid address.
    QTest::newRow("TS: INT_MAX") << Ts << QByteArray::number(INT_MAX) << AddressStatus::OutOfRange << 0;
    QTest::newRow("TS: INT_MIN") << Ts << QByteArray::number(qint64(INT_MIN)) << AddressStatus::OutOfRange << 0;
    // 2^32 + 5 and 2^64 + 5 would be 5 in a wrapping 32- or 64-bit int.
    QTest::newRow("TS: 2^32 + 5") << Ts << QByteArray("4294967301") << AddressStatus::OutOfRange << 0;
    QTest::newRow("TS: 2^64 + 5") << Ts << QByteArray("18446744073709551621") << AddressStatus::OutOfRange << 0;
    QTest::newRow("TS: -(2^32) + 5") << Ts << QByteArray("-4294967291") << AddressStatus::OutOfRange << 0;
    QTest::newRow("TS: GBK character") << Ts << QByteArray("\xB0\xA1" "5") << AddressStatus::OutOfRange << 0;
    // "MODBUS - RTU": one hex byte, 01 to F7.
    QTest::newRow("MODBUS: empty") << Rtu << QByteArray("") << AddressStatus::Empty << 0;
    QTest::newRow("MODBUS: F7") << Rtu << QByteArray("F7") << AddressStatus::Ok << 0xF7;
    QTest::newRow("MODBUS: f7") << Rtu << QByteArray("f7") << AddressStatus::Ok << 0xF7;
    QTest::newRow("MODBUS: F8") << Rtu << QByteArray("F8") << AddressStatus::OutOfRange << 0;
    QTest::newRow("MODBUS: 00") << Rtu << QByteArray("00") << AddressStatus::OutOfRange << 0;
    // The MODBUS address follows the hex text rules: a lone digit is a byte, a stop after one byte
    // keeps that byte, and a rejected pair gives nothing.
    QTest::newRow("MODBUS: lone digit") << Rtu << QByteArray("1") << AddressStatus::Ok << 0x01;
    // A second byte puts the text out of range, as does a 0x prefix, which the hex reader rejects
    // at its first token.
    QTest::newRow("MODBUS: two bytes") << Rtu << QByteArray("01 02") << AddressStatus::OutOfRange << 0;
    QTest::newRow("MODBUS: stops at G") << Rtu << QByteArray("01G") << AddressStatus::Ok << 0x01;
    QTest::newRow("MODBUS: pair rejected whole") << Rtu << QByteArray("1G") << AddressStatus::OutOfRange << 0;
    QTest::newRow("MODBUS: blanks around") << Rtu << QByteArray(" 0A ") << AddressStatus::Ok << 0x0A;
    QTest::newRow("MODBUS: blank only") << Rtu << QByteArray(" ") << AddressStatus::OutOfRange << 0;
    QTest::newRow("MODBUS: 0x prefix") << Rtu << QByteArray("0x01") << AddressStatus::OutOfRange << 0;
    // TTL has no addressing, so any text reports NotAddressed.
    QTest::newRow("TTL: no addresses") << Ttl << QByteArray("1") << AddressStatus::NotAddressed << 0;
}

void TestProtocol::address()
{
    QFETCH(InterfaceMode, mode);
    QFETCH(QByteArray, text);
    QFETCH(AddressStatus, status);
    QFETCH(int, address);

    const auto result = protocol::ParseAddress(mode, text.toStdString());
    QCOMPARE(result.status, status);
    // The address column is 0 in every row that is not Ok, so it is compared only when the parse
    // succeeded.
    if (status == AddressStatus::Ok) {
        QCOMPARE(int(result.address), address);
    }
}

// The moc include supplies the Q_OBJECT code for TestProtocol, which is declared in this .cpp.
CORVANE_TEST_APPLESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
