#include "measure/TextExtractor.h"

namespace measure {

QString TextExtractor::DefaultPattern()
{
    return QStringLiteral(R"(([-+]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][-+]?\d+)?))");
}

TextExtractor::TextExtractor() : m_pattern(DefaultPattern()), m_decoder("GBK") {}

bool TextExtractor::setPattern(const QString& pattern, QString* error)
{
    QRegularExpression candidate(pattern.isEmpty() ? DefaultPattern() : pattern);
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
    m_pattern = candidate;
    m_pattern.optimize();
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
            if (m_line.size() > kMaxLineChars) {
                m_line.clear();
                m_overlong = true;
            }
            break;
        }
        m_line += QStringView(text).mid(from, end - from);
        if (m_line.endsWith(QLatin1Char('\r'))) {
            m_line.chop(1);
        }
        const QRegularExpressionMatch match = m_pattern.match(m_line);
        if (!m_overlong && match.hasMatch()) {
            bool ok = false;
            const double value = match.capturedView(1).toDouble(&ok);
            if (ok) {
                samples.push_back({at, value});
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
}

}  // namespace measure
