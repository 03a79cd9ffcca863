// Numbers taken from received text: the default pattern and the user's, lines split across
// reads, GBK characters split across reads, stamps of the read that ends a line, and lines on
// which a backtracking expression gives up.

#include <QTest>

#include "measure/TextExtractor.h"
#include "platform/serial/Gbk.h"
#include "TestProgram.h"

using measure::TextExtractor;
using measure::TextSample;

namespace {

QVector<double> Values(const QVector<TextSample>& samples)
{
    QVector<double> values;
    for (const TextSample& sample : samples) {
        values << sample.value;
    }
    return values;
}

}  // namespace

class TestTextExtractor : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void splitAcrossReads();
    void stampIsTheReadThatEndsTheLine();
    void badPatternsRefused_data();
    void badPatternsRefused();
    void overlongLineDropped();
    void backtrackingLineGivenUp_data();
    void backtrackingLineGivenUp();
};

void TestTextExtractor::lines_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVector<double>>("expected");

    QTest::newRow("default: first number of each line")
        << QString() << "a 1.5 b 2\r\nvalue=-3\r\n+4e2 x\n.25\n" << QVector<double>{1.5, -3, 400, 0.25};
    QTest::newRow("default: lines without a number give nothing")
        << QString() << "OK\r\n\r\nT=21.0C\r\n" << QVector<double>{21.0};
    QTest::newRow("default: the device's stream, GBK")
        << QString() << "测量值=1.501\r\n测量值=1.502\r\n" << QVector<double>{1.501, 1.502};
    QTest::newRow("custom: the capture group, not the first number")
        << "测量值=([-0-9.]+)" << "通道1 测量值=0.75\r\n通道2 其他=9\r\n通道3 测量值=-2.5\r\n"
        << QVector<double>{0.75, -2.5};
    QTest::newRow("custom: a capture that is no number is skipped")
        << "V=(\\S+)" << "V=abc\nV=7\n" << QVector<double>{7};
    QTest::newRow("no line end yet: nothing") << QString() << "12.5" << QVector<double>{};
}

void TestTextExtractor::lines()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    QFETCH(QVector<double>, expected);
    TextExtractor extractor;
    QVERIFY(extractor.setPattern(pattern));
    QCOMPARE(Values(extractor.feed(1, platform::ToGbk(text))), expected);
}

void TestTextExtractor::splitAcrossReads()
{
    TextExtractor extractor;
    QVERIFY(extractor.setPattern(QStringLiteral("测量值=([-0-9.]+)")));
    const QByteArray stream = platform::ToGbk(QStringLiteral("测量值=1.501\r\n测量值=-0.25\r\n"));
    // Every cut, including inside a two-byte GBK character and between CR and LF.
    for (qsizetype cut = 1; cut < stream.size(); ++cut) {
        extractor.reset();
        QVector<double> values = Values(extractor.feed(1, stream.left(cut)));
        values += Values(extractor.feed(2, stream.mid(cut)));
        QCOMPARE(values, (QVector<double>{1.501, -0.25}));
    }
    // One byte at a time.
    extractor.reset();
    QVector<double> values;
    for (const char byte : stream) {
        values += Values(extractor.feed(1, QByteArray(1, byte)));
    }
    QCOMPARE(values, (QVector<double>{1.501, -0.25}));
}

void TestTextExtractor::stampIsTheReadThatEndsTheLine()
{
    TextExtractor extractor;
    QVERIFY(extractor.feed(100, "x=1").isEmpty());
    QVERIFY(extractor.feed(200, "0.5").isEmpty());
    const QVector<TextSample> samples = extractor.feed(300, "\r\ny=2\n");
    QCOMPARE(samples.size(), 2);
    QCOMPARE(samples[0].at, 300);
    QCOMPARE(samples[0].value, 10.5);
    QCOMPARE(samples[1].at, 300);
}

void TestTextExtractor::badPatternsRefused_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("not a regular expression") << "(unclosed";
    QTest::newRow("no capture group") << "[0-9]+";
    QTest::newRow("two capture groups") << "(\\d+)/(\\d+)";
}

void TestTextExtractor::badPatternsRefused()
{
    QFETCH(QString, pattern);
    TextExtractor extractor;
    QVERIFY(extractor.setPattern(QStringLiteral("V=(\\d+)")));
    QString error;
    QVERIFY(!extractor.setPattern(pattern, &error));
    QVERIFY(!error.isEmpty());
    // The pattern in use stays.
    QCOMPARE(Values(extractor.feed(1, "V=3 and 4\n")), (QVector<double>{3}));
}

void TestTextExtractor::overlongLineDropped()
{
    TextExtractor extractor;
    const QByteArray noise(TextExtractor::kMaxLineChars + 10, 'x');
    QVERIFY(extractor.feed(1, noise).isEmpty());
    // The rest of that line is dropped with it; the next line counts.
    QCOMPARE(Values(extractor.feed(2, "5\n6\n")), (QVector<double>{6}));
}

void TestTextExtractor::backtrackingLineGivenUp_data()
{
    QTest::addColumn<QString>("pattern");
    // Nested repeats: 20 letters before "=x" take the engine about 2^20 steps to rule out, past
    // the extractor's bound though within the engine's own default.
    QTest::newRow("nested repeat") << R"(^(?:\w+\s*)*=(\d+)$)";
    QTest::newRow("a higher limit of the user's own") << R"((*LIMIT_MATCH=100000000)^(?:\w+\s*)*=(\d+)$)";
}

void TestTextExtractor::backtrackingLineGivenUp()
{
    QFETCH(QString, pattern);
    TextExtractor extractor;
    QVERIFY(extractor.setPattern(pattern));
    QCOMPARE(extractor.pattern(), pattern);
    const QByteArray lines = QByteArray(20, 'a') + "=x\nT=25\n";
    QCOMPARE(Values(extractor.feed(1, lines)), (QVector<double>{25}));
    QCOMPARE(extractor.limitHits(), 1);
    // A new pattern, or a reset, starts the count again.
    extractor.reset();
    QCOMPARE(extractor.limitHits(), 0);
}

CORVANE_TEST_APPLESS_MAIN(TestTextExtractor)
#include "tst_textextractor.moc"
