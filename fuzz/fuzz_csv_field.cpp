// CSV fields, as every CSV the console writes them (the traffic log's export, the measurement
// CSV and its recording): any text, device bytes decoded and names typed included.
//
// Input: the cuts (FuzzInput.h, unused here); a byte, the length of the first text; then the
// bytes of two texts, read as UTF-8 (so that any character, and broken sequences, come up).
// Invariants, beyond no crash and no sanitizer report:
//   - a line of the two fields, comma-separated, reads back (RFC 4180) as exactly two fields, so
//     no comma, quote, CR or LF of a text ever splits or ends a line;
//   - CsvField(text) reads back as the text itself;
//   - CsvTextField(text) reads back as the text, or as ' and the text when the text begins with
//     = + - @ TAB or CR; what it reads back as never begins with one of those.

#include <QString>
#include <QStringList>

#include <optional>

#include "FuzzInput.h"
#include "files/CsvField.h"

namespace {

// One line read as RFC 4180 fields; nullopt when it is not one well-formed record.
std::optional<QStringList> ReadRecord(const QString& line)
{
    QStringList fields;
    QString field;
    qsizetype i = 0;
    for (;;) {
        field.clear();
        if (i < line.size() && line[i] == u'"') {
            ++i;
            for (;;) {
                if (i >= line.size())
                    return std::nullopt;  // a quote never closed
                if (line[i] == u'"') {
                    if (i + 1 < line.size() && line[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += line[i++];
            }
        } else {
            while (i < line.size() && line[i] != u',') {
                const char16_t c = line[i].unicode();
                if (c == u'"' || c == u'\r' || c == u'\n')
                    return std::nullopt;  // these only ever stand inside quotes
                field += line[i++];
            }
        }
        fields << field;
        if (i == line.size())
            return fields;
        if (line[i] != u',')
            return std::nullopt;
        ++i;
    }
}

bool StartsFormula(const QString& text)
{
    if (text.isEmpty())
        return false;
    const char16_t c = text.front().unicode();
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const std::size_t firstLength = input.byte();
    const fuzz::ByteSpan firstBytes = input.take(firstLength);
    const fuzz::ByteSpan secondBytes = input.take(size);
    const QString first = QString::fromUtf8(reinterpret_cast<const char*>(firstBytes.data()), qsizetype(firstBytes.size()));
    const QString second = QString::fromUtf8(reinterpret_cast<const char*>(secondBytes.data()), qsizetype(secondBytes.size()));

    const std::optional<QStringList> plain = ReadRecord(files::CsvField(first) + u',' + files::CsvField(second));
    FUZZ_CHECK(plain.has_value());
    FUZZ_CHECK(plain->size() == 2);
    FUZZ_CHECK(plain->at(0) == first && plain->at(1) == second);

    const std::optional<QStringList> text = ReadRecord(files::CsvTextField(first) + u',' + files::CsvTextField(second));
    FUZZ_CHECK(text.has_value());
    FUZZ_CHECK(text->size() == 2);
    for (int i = 0; i < 2; ++i) {
        const QString& original = i == 0 ? first : second;
        const QString& read = text->at(i);
        FUZZ_CHECK(read == (StartsFormula(original) ? QLatin1Char('\'') + original : original));
        FUZZ_CHECK(!StartsFormula(read));
    }
    return 0;
}
