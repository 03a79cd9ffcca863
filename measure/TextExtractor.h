#pragma once
// Numbers in received text ("文本提取"): one sample per received line that matches.
//
// Received bytes are GBK text; a stateful decoder keeps a character split across two reads
// whole, and a line split across reads is put together before it is matched. A line ends at LF
// (a CR before it is dropped). The pattern is either the default, the first decimal number of the
// line, or the user's regular expression with exactly one capture group, whose text is the value
// (a dot is the decimal point). A sample is stamped with the arrival of the chunk that ended its
// line. A line longer than kMaxLineChars (its CR counted) is dropped, whether it came in one
// read or in many, so a stream without line breaks costs bounded memory.
//
// The expression runs on the window thread, once per line, so its work is bounded: a pattern
// that backtracks without end (nested repeats such as (a+)+) gives up on a line after
// kMatchLimit steps of the engine (PCRE2's start-of-pattern (*LIMIT_MATCH=N), put after any
// limit the user writes into the pattern, so it stands): about 0.15 ms a line, where the engine's own
// limit let such a line take 80 to 150 ms. Such a line gives no value and is counted
// (limitHits()), for the window to say why.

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
    static constexpr int kMatchLimit = 100'000;
    // An optional sign, digits with an optional fraction (or a fraction alone), an optional exponent.
    static QString DefaultPattern();

    // `maxLineChars`: the longest line kept; lower only for tests.
    explicit TextExtractor(qsizetype maxLineChars = kMaxLineChars);

    // Empty: the default. False, with the reason in *error, when the expression is not valid or
    // has other than one capture group; the pattern in use is kept then.
    bool setPattern(const QString& pattern, QString* error = nullptr);
    QString pattern() const { return m_text; }

    QVector<TextSample> feed(Stamp at, const QByteArray& bytes);
    // Forgets a line in progress, the decoder's state and the count of lines given up.
    void reset();
    // Lines on which the expression gave up at kMatchLimit, since the pattern was set or reset().
    qsizetype limitHits() const { return m_limitHits; }

private:
    qsizetype m_maxLineChars;
    QString m_text;  // the pattern as given, without the limit put before it
    QRegularExpression m_pattern;
    qsizetype m_limitHits = 0;
    QStringDecoder m_decoder;
    QString m_line;
    bool m_overlong = false;  // the line in progress passed kMaxLineChars and is dropped to its end
};

}  // namespace measure
