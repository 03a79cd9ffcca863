#pragma once
// Numbers in received text ("文本提取"): one sample per received line that matches.
//
// Received bytes are GBK text; a stateful decoder keeps a character split across two reads
// whole, and a line split across reads is put together before it is matched. A line ends at LF
// (a CR before it is dropped). The pattern is either the default, the first decimal number of the
// line, or the user's regular expression with exactly one capture group, whose text is the value
// (a dot is the decimal point). A sample is stamped with the arrival of the chunk that ended its
// line. A line longer than kMaxLineChars without an end is dropped, so a stream without line
// breaks costs bounded memory.

#include <QRegularExpression>
#include <QString>
#include <QStringDecoder>
#include <QVector>

#include "measure/LineTiming.h"

namespace measure {

struct TextSample {
    Stamp at;
    double value;
};

class TextExtractor {
public:
    static constexpr qsizetype kMaxLineChars = 64 * 1024;
    // An optional sign, digits with an optional fraction (or a fraction alone), an optional exponent.
    static QString DefaultPattern();

    TextExtractor();

    // Empty: the default. False, with the reason in *error, when the expression is not valid or
    // has other than one capture group; the pattern in use is kept then.
    bool setPattern(const QString& pattern, QString* error = nullptr);
    QString pattern() const { return m_pattern.pattern(); }

    QVector<TextSample> feed(Stamp at, const QByteArray& bytes);
    // Forgets a line in progress and the decoder's state.
    void reset();

private:
    QRegularExpression m_pattern;
    QStringDecoder m_decoder;
    QString m_line;
    bool m_overlong = false;  // the line in progress passed kMaxLineChars and is dropped to its end
};

}  // namespace measure
