// MODBUS register values: every type in every byte order, the scale, and the read request.

#include <QTest>

#include <cmath>
#include <limits>

#include "WireFrames.h"
#include "protocol/RegisterValues.h"
#include "TestProgram.h"

using protocol::ByteOrder;
using protocol::RegisterType;

// Registering both enums with the meta-type system is what lets the data-driven rows below hold
// them as columns and read them back with QFETCH.
Q_DECLARE_METATYPE(protocol::ByteOrder)
Q_DECLARE_METATYPE(protocol::RegisterType)

namespace {

// Registers written as "1234 5678": words as they come, high byte first.
std::vector<std::uint16_t> Words(const char* text)
{
    // Splits on single spaces and reads each token as hex, so "1234 5678" gives {0x1234, 0x5678};
    // the ok flag is ignored, so an empty or unreadable token becomes 0.
    std::vector<std::uint16_t> words;
    for (const QByteArray& token : QByteArray(text).split(' ')) {
        // The cast keeps only the low 16 bits of a token above FFFF.
        words.push_back(static_cast<std::uint16_t>(token.toUInt(nullptr, 16)));
    }
    return words;
}

// Infinite rows are compared with QCOMPARE directly, since infinity equals itself, unlike NaN.
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

class TestRegisterValues : public QObject {
    Q_OBJECT
private slots:
    void decode_data();
    void decode();
    void tooFewWords();
    void valuesTakeWholeRegisters();
    void readRequest_data();
    void readRequest();
    void registerNumber_data();
    void registerNumber();
};

// Each row gives the registers as received, the type, the byte order, the number of decimals the
// raw value is divided by, and the expected double.
void TestRegisterValues::decode_data()
{
    QTest::addColumn<QByteArray>("words");
    QTest::addColumn<RegisterType>("type");
    QTest::addColumn<ByteOrder>("order");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("expected");

    const auto I16 = RegisterType::Int16, U16 = RegisterType::UInt16, I32 = RegisterType::Int32,
               U32 = RegisterType::UInt32, F32 = RegisterType::Float32;
    const auto ABCD = ByteOrder::ABCD, CDAB = ByteOrder::CDAB, BADC = ByteOrder::BADC, DCBA = ByteOrder::DCBA;

    // 0x05DD is 1501; three decimals divide by 1000 to give 1.501.
    QTest::newRow("INT16 1501, 3 decimals") << QByteArray("05DD") << I16 << ABCD << 3 << 1.501;
    QTest::newRow("INT16 -1") << QByteArray("FFFF") << I16 << ABCD << 0 << -1.0;
    QTest::newRow("INT16 lowest") << QByteArray("8000") << I16 << CDAB << 0 << -32768.0;
    QTest::newRow("INT16 bytes swapped (BADC)") << QByteArray("DD05") << I16 << BADC << 3 << 1.501;
    // With one register, DCBA swaps the two bytes as BADC does: FEFF becomes 0xFFFE, which is -2,
    // and one decimal gives -0.2. CDAB, as in the row above, leaves a single word as ABCD does.
    QTest::newRow("INT16 bytes swapped (DCBA), negative") << QByteArray("FEFF") << I16 << DCBA << 1 << -0.2;
    QTest::newRow("UINT16 highest") << QByteArray("FFFF") << U16 << ABCD << 0 << 65535.0;
    QTest::newRow("UINT16 BADC") << QByteArray("3412") << U16 << BADC << 0 << 4660.0;
    // 65535 divided by 10^6 gives 0.065535.
    QTest::newRow("UINT16 6 decimals") << QByteArray("FFFF") << U16 << ABCD << 6 << 0.065535;

    // 0x12345678 = 305419896 in the four orders.
    QTest::newRow("INT32 ABCD") << QByteArray("1234 5678") << I32 << ABCD << 0 << 305419896.0;
    // CDAB swaps the two registers, BADC swaps the bytes within each register, and DCBA does both.
    QTest::newRow("INT32 CDAB") << QByteArray("5678 1234") << I32 << CDAB << 0 << 305419896.0;
    QTest::newRow("INT32 BADC") << QByteArray("3412 7856") << I32 << BADC << 0 << 305419896.0;
    QTest::newRow("INT32 DCBA") << QByteArray("7856 3412") << I32 << DCBA << 0 << 305419896.0;
    // -123456789 = 0xF8A432EB.
    QTest::newRow("INT32 negative ABCD, 2 decimals") << QByteArray("F8A4 32EB") << I32 << ABCD << 2 << -1234567.89;
    QTest::newRow("INT32 negative CDAB") << QByteArray("32EB F8A4") << I32 << CDAB << 0 << -123456789.0;
    QTest::newRow("INT32 negative BADC") << QByteArray("A4F8 EB32") << I32 << BADC << 0 << -123456789.0;
    QTest::newRow("INT32 negative DCBA") << QByteArray("EB32 A4F8") << I32 << DCBA << 0 << -123456789.0;
    // The same four bytes read unsigned: 0xF8A432EB is 4171510507, that is -123456789 + 2^32.
    QTest::newRow("UINT32 same bits ABCD") << QByteArray("F8A4 32EB") << U32 << ABCD << 0 << 4171510507.0;
    QTest::newRow("UINT32 CDAB") << QByteArray("32EB F8A4") << U32 << CDAB << 0 << 4171510507.0;
    QTest::newRow("UINT32 BADC") << QByteArray("A4F8 EB32") << U32 << BADC << 0 << 4171510507.0;
    // Four decimals divide 4171510507 by 10^4, giving 417151.0507.
    QTest::newRow("UINT32 DCBA, 4 decimals") << QByteArray("EB32 A4F8") << U32 << DCBA << 4 << 417151.0507;

    // 1.5f = 0x3FC00000, -2.25f = 0xC0100000.
    QTest::newRow("FLOAT32 ABCD") << QByteArray("3FC0 0000") << F32 << ABCD << 0 << 1.5;
    QTest::newRow("FLOAT32 CDAB") << QByteArray("0000 3FC0") << F32 << CDAB << 0 << 1.5;
    QTest::newRow("FLOAT32 BADC") << QByteArray("C03F 0000") << F32 << BADC << 0 << 1.5;
    QTest::newRow("FLOAT32 DCBA") << QByteArray("0000 C03F") << F32 << DCBA << 0 << 1.5;
    QTest::newRow("FLOAT32 negative CDAB") << QByteArray("0000 C010") << F32 << CDAB << 0 << -2.25;
    // 1234.5 divided by 100 gives 12.345; the row checks that scaling applies to floats too.
    QTest::newRow("FLOAT32 1234.5, 2 decimals") << QByteArray("449A 5000") << F32 << ABCD << 2 << 12.345;
    QTest::newRow("FLOAT32 NaN") << QByteArray("7FC0 0000") << F32 << ABCD << 0 << qQNaN();
    // Reversing all four bytes of 0000 C07F gives 7FC00000, a NaN, which must stay NaN after the
    // division by 1000.
    QTest::newRow("FLOAT32 NaN DCBA, scaled") << QByteArray("0000 C07F") << F32 << DCBA << 3 << qQNaN();
    QTest::newRow("FLOAT32 +inf") << QByteArray("7F80 0000") << F32 << ABCD << 0 << kInf;
    QTest::newRow("FLOAT32 -inf CDAB, scaled") << QByteArray("0000 FF80") << F32 << CDAB << 2 << -kInf;
}

// Decoding must succeed for every row. NaN is checked with isnan because NaN never compares equal.
void TestRegisterValues::decode()
{
    QFETCH(QByteArray, words);
    QFETCH(RegisterType, type);
    QFETCH(ByteOrder, order);
    QFETCH(int, decimals);
    QFETCH(double, expected);

    const std::optional<double> value = protocol::DecodeValue(Words(words.constData()), type, order, decimals);
    QVERIFY(value.has_value());
    if (std::isnan(expected)) {
        QVERIFY(std::isnan(*value));
    } else if (std::isinf(expected)) {
        QCOMPARE(*value, expected);
    } else {
        // The scale divides by an exact power of ten: the double nearest the decimal value.
        QCOMPARE(*value, expected);
    }
}

// A Float32 needs two registers, so a single word gives no value. An empty vector is refused even
// for a one-register type.
void TestRegisterValues::tooFewWords()
{
    QVERIFY(!protocol::DecodeValue(Words("1234"), RegisterType::Float32, ByteOrder::ABCD, 0));
    QVERIFY(!protocol::DecodeValue({}, RegisterType::Int16, ByteOrder::ABCD, 0));
}

void TestRegisterValues::valuesTakeWholeRegisters()
{
    // Values are taken in whole steps of the type's width. Five words give two Int32 values,
    // 0x00000001 = 1 and 0xFFFFFFFF = -1, and the trailing 7777 cannot fill a third, so it is
    // dropped.
    const auto values = protocol::DecodeValues(Words("0000 0001 FFFF FFFF 7777"), RegisterType::Int32, ByteOrder::ABCD, 0);
    QCOMPARE(values, (std::vector<double>{1.0, -1.0}));
    // UInt16 takes one register each, so 1, 2 and 3 with one decimal give 0.1, 0.2 and 0.3.
    const auto words16 = protocol::DecodeValues(Words("0001 0002 0003"), RegisterType::UInt16, ByteOrder::ABCD, 1);
    QCOMPARE(words16, (std::vector<double>{0.1, 0.2, 0.3}));
}

void TestRegisterValues::readRequest_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("function");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("count");
    QTest::addColumn<QByteArray>("expected");
    // Frame layout: address, function, start as high and low byte, count as high and low byte,
    // then two check bytes.
    QTest::newRow("03, the measurement register") << 1 << 3 << 0 << 1 << FromHex("01 03 00 00 00 01 84 0A");
    QTest::newRow("04") << 1 << 4 << 0 << 1 << FromHex("01 04 00 00 00 01 31 CA");
    // Start 0xABCD splits into AB CD and count 125 into 00 7D, checking that both halves of each
    // 16-bit field are placed high byte first.
    QTest::newRow("high start and count") << 0xF7 << 3 << 0xABCD << 125 << Rtu("F7 03 AB CD 00 7D");
}

void TestRegisterValues::readRequest()
{
    QFETCH(int, address);
    QFETCH(int, function);
    QFETCH(int, start);
    QFETCH(int, count);
    QFETCH(QByteArray, expected);
    // The int columns are narrowed to the request's field widths; every row's values fit, so
    // nothing is cut.
    const protocol::Bytes request = protocol::BuildReadRequest(std::uint8_t(address), std::uint8_t(function),
                                                               std::uint16_t(start), std::uint16_t(count));
    // The returned byte container is copied into a QByteArray so that a mismatch prints as bytes.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(request.data()), qsizetype(request.size())), expected);
}

void TestRegisterValues::registerNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");  // -1: refused
    // Accepted forms are decimal or hex with a 0x or 0X prefix, with surrounding blanks allowed,
    // up to 65535. A value one past that, a sign, an empty text, a bare prefix, or hex digits
    // without a prefix are refused.
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("decimal") << "40001" << 40001;
    QTest::newRow("highest") << "65535" << 65535;
    QTest::newRow("hex") << "0x10" << 16;
    QTest::newRow("hex, capitals") << "0XFFFF" << 65535;
    QTest::newRow("blanks around") << "  12 " << 12;
    QTest::newRow("too large") << "65536" << -1;
    QTest::newRow("hex too large") << "0x10000" << -1;
    QTest::newRow("negative") << "-1" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("bare 0x") << "0x" << -1;
    QTest::newRow("hex digits without 0x") << "1A" << -1;
}

void TestRegisterValues::registerNumber()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    const auto number = protocol::ParseRegisterNumber(text.toStdString());
    // An empty result maps to -1, so refusals and numbers compare in the one column.
    QCOMPARE(number ? int(*number) : -1, expected);
}

CORVANE_TEST_APPLESS_MAIN(TestRegisterValues)
#include "tst_registervalues.moc"
