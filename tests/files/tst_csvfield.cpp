// One CSV field, as every CSV of the console writes it: RFC 4180 quoting for all, and text from
// outside kept from being read as a formula while the console's own numbers stay numbers.

#include <QTest>

#include "files/CsvField.h"
#include "TestProgram.h"

// Every row checks one call against the exact text expected in the file.
class TestCsvField : public QObject {
    Q_OBJECT
private slots:
    void fields_data();
    void fields();
};

// fromOutside picks CsvTextField, which guards outside text against formulas, or CsvField for the
// console's own values. A comma, quote, CR or LF brings quoting, with inner quotes doubled: say
// "hi" becomes "say ""hi""". A leading =, +, -, @, TAB or CR gets an apostrophe and quoting: -5
// becomes "'-5". Only the first character counts, so a=b stays; CsvField leaves -2.5 and -inf
// alone. The full-width comma in the Chinese row is not the ASCII comma.
void TestCsvField::fields_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("fromOutside");
    QTest::addColumn<QString>("csv");
    QTest::newRow("plain") << QStringLiteral("AA 55") << true << QStringLiteral("AA 55");
    QTest::newRow("empty") << QString() << true << QString();
    QTest::newRow("comma") << QStringLiteral("a,b") << true << QStringLiteral("\"a,b\"");
    QTest::newRow("quote") << QStringLiteral("say \"hi\"") << true << QStringLiteral("\"say \"\"hi\"\"\"");
    QTest::newRow("CR LF") << QStringLiteral("a\r\nb") << true << QStringLiteral("\"a\r\nb\"");
    QTest::newRow("LF alone") << QStringLiteral("a\nb") << true << QStringLiteral("\"a\nb\"");
    QTest::newRow("CR alone") << QStringLiteral("a\rb") << false << QStringLiteral("\"a\rb\"");
    QTest::newRow("Chinese comma needs nothing") << QStringLiteral("正确，用时") << true << QStringLiteral("正确，用时");
    QTest::newRow("formula") << QStringLiteral("=1+2") << true << QStringLiteral("\"'=1+2\"");
    QTest::newRow("plus") << QStringLiteral("+86 10") << true << QStringLiteral("\"'+86 10\"");
    QTest::newRow("minus") << QStringLiteral("-5") << true << QStringLiteral("\"'-5\"");
    QTest::newRow("at") << QStringLiteral("@SUM(A1)") << true << QStringLiteral("\"'@SUM(A1)\"");
    QTest::newRow("TAB first") << QStringLiteral("\t=1") << true << QStringLiteral("\"'\t=1\"");
    QTest::newRow("CR first") << QStringLiteral("\r=1") << true << QStringLiteral("\"'\r=1\"");
    QTest::newRow("formula with quotes and commas") << QStringLiteral("=HYPERLINK(\"x\",1)") << true
                                                    << QStringLiteral("\"'=HYPERLINK(\"\"x\"\",1)\"");
    QTest::newRow("equals later") << QStringLiteral("a=b") << true << QStringLiteral("a=b");
    QTest::newRow("the console's negative number") << QStringLiteral("-2.5") << false << QStringLiteral("-2.5");
    QTest::newRow("the console's own words") << QStringLiteral("-inf") << false << QStringLiteral("-inf");
}

void TestCsvField::fields()
{
    QFETCH(QString, field);
    QFETCH(bool, fromOutside);
    QFETCH(QString, csv);
    // Both calls give a QString, so every row compares text with text.
    QCOMPARE(fromOutside ? files::CsvTextField(field) : files::CsvField(field), csv);
}

CORVANE_TEST_APPLESS_MAIN(TestCsvField)
#include "tst_csvfield.moc"
