#include "measure/TextExtractor.h"

namespace measure {

QString TextExtractor::DefaultPattern()
{
    return QStringLiteral(R"(([-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?))");
}

namespace {

// PCRE2 takes start-of-pattern settings such as (*LIMIT_MATCH=N) only at the very start, and
// of two settings of one limit the later stands: the bound goes after the user's own settings,
// so that it stands whatever they say.
QString Bounded(const QString& pattern)
{
    static const QRegularExpression settings(QStringLiteral(R"(^(?:\(\*[A-Z_]+(?:=\d+)?\))*)"));
    const qsizetype end = settings.match(pattern).capturedLength(0);
    return pattern.left(end) + QStringLiteral("(*LIMIT_MATCH=%1)").arg(TextExtractor::kMatchLimit) + pattern.mid(end);
}

}  // namespace

TextExtractor::TextExtractor(qsizetype maxLineChars)
    : m_maxLineChars(maxLineChars), m_pattern(Bounded(DefaultPattern())), m_decoder("GBK")
{
}

bool TextExtractor::setPattern(const QString& pattern, QString* error)
{
    QRegularExpression candidate(Bounded(pattern.isEmpty() ? DefaultPattern() : pattern));
    QString why;
    if (!candidate.isValid()) {
        why = QStringLiteral("正则表达式有误：%1").arg(candidate.errorString());
    } else if (candidate.captureCount() != 1) {
        why = QStringLiteral("正则表达式应有且只有一个捕获组 ( )");
    }
    if (!why.isEmpty()) {
        if (error) {
            *error = why;
        }
        return false;
    }
    m_text = pattern;
    m_pattern = candidate;
    m_pattern.optimize();
    m_limitHits = 0;
    return true;
}

QVector<TextSample> TextExtractor::feed(Stamp at, const QByteArray& bytes)
{
    QVector<TextSample> samples;
    const QString text = m_decoder.decode(bytes);
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype end = text.indexOf(QLatin1Char('\n'), from);
        if (end < 0) {
            m_line += QStringView(text).mid(from);
            if (m_line.size() > m_maxLineChars) {
                m_line.clear();
                m_overlong = true;
            }
            break;
        }
        m_line += QStringView(text).mid(from, end - from);
        // The same bound whether the line came in one read or in pieces (counted as above, its
        // CR included).
        if (m_line.size() > m_maxLineChars) {
            m_overlong = true;
        }
        if (m_line.endsWith(QLatin1Char('\r'))) {
            m_line.chop(1);
        }
        if (!m_overlong) {
            const QRegularExpressionMatch match = m_pattern.match(m_line);
            if (!match.isValid()) {
                // The expression is valid, so the engine gave up: the line hit the limit.
                ++m_limitHits;
            } else if (match.hasMatch()) {
                bool ok = false;
                const double value = match.capturedView(1).toDouble(&ok);
                if (ok) {
                    samples.push_back({at, value});
                }
            }
        }
        m_line.clear();
        m_overlong = false;
        from = end + 1;
    }
    return samples;
}

void TextExtractor::reset()
{
    m_decoder.resetState();
    m_line.clear();
    m_overlong = false;
    m_limitHits = 0;
}

}  // namespace measure
