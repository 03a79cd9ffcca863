/*
 * Builds single CSV fields. CsvField quotes a field only when it holds a comma, quote, CR or LF.
 * CsvTextField first checks for a formula-starting character and, when it finds one, quotes the
 * text with a leading single quote.
 */
#include "files/CsvField.h"

namespace files {

namespace {

QString Quoted(const QString& field, QLatin1StringView prefix = {})
{
    QString quoted = field;
    // Doubling each quote lets a reader tell a literal quote from the closing one.
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + prefix + quoted + QLatin1Char('"');
}

bool StartsFormula(const QString& text)
{
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
        return true;
    default:
        return false;
    }
}

}  // namespace

QString CsvField(const QString& field)
{
    for (const QChar c : field) {
        const char16_t u = c.unicode();
        if (u == u',' || u == u'"' || u == u'\r' || u == u'\n')
            return Quoted(field);
    }
    return field;
}

QString CsvTextField(const QString& text)
{
    if (StartsFormula(text))
        return Quoted(text, QLatin1StringView("'"));
    return CsvField(text);
}

}  // namespace files
