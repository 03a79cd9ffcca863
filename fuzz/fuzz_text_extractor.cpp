// Numbers taken from received text ("文本提取") fed what a device sends: GBK text, or anything.
//
// Input: the cuts (FuzzInput.h); the pattern (a byte, % the patterns below: the default and a
// few a user would type); the longest line kept (8 plus a byte % 120 characters, far below the
// console's own bound, so that over-long lines come up often); then the received stream.
// Invariants, beyond no crash and no sanitizer report:
//   - feeding the stream cut into chunks gives the same numbers, in the same order, and the same
//     count of lines given up at the expression's work limit, as feeding it whole;
//   - a chunk gives at most one number per line end (LF) in it;
//   - after reset(), the same stream gives the same numbers again.

#include <QString>

#include <cmath>
#include <cstring>

#include "FuzzInput.h"
#include "measure/TextExtractor.h"

using measure::TextExtractor;
using measure::TextSample;

namespace {

const char* const kPatterns[] = {
    "",                       // the default: the first number of the line
    "测量值=([-0-9.]+)",
    "V=(\\S+)",
    "^\\s*([-+]?\\d+(?:\\.\\d+)?)\\s*$",
    "(\\d+)(?=;)",
    "T=(\\d+)\\s*(?:C|℃)",
};

struct Result {
    std::vector<double> values;
    qsizetype limitHits = 0;
};

bool Same(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
}

Result Extract(TextExtractor& extractor, const std::vector<fuzz::ByteSpan>& chunks)
{
    Result result;
    qint64 at = 0;
    for (const fuzz::ByteSpan chunk : chunks) {
        const QByteArray bytes(reinterpret_cast<const char*>(chunk.data()), qsizetype(chunk.size()));
        const QVector<TextSample> samples = extractor.feed(++at, bytes);
        FUZZ_CHECK(samples.size() <= bytes.count('\n'));
        for (const TextSample& sample : samples) {
            FUZZ_CHECK(sample.at == at);
            result.values.push_back(sample.value);
        }
    }
    result.limitHits = extractor.limitHits();
    return result;
}

void CheckSame(const Result& a, const Result& b)
{
    FUZZ_CHECK(a.values.size() == b.values.size());
    for (std::size_t i = 0; i < a.values.size(); ++i) {
        FUZZ_CHECK(Same(a.values[i], b.values[i]));
    }
    FUZZ_CHECK(a.limitHits == b.limitHits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input input(data, size);
    const QString pattern = QString::fromUtf8(kPatterns[input.byte() % std::size(kPatterns)]);
    const qsizetype longestLine = 8 + input.byte() % 120;
    const fuzz::ByteSpan stream = input.rest();

    TextExtractor whole(longestLine);
    TextExtractor cut(longestLine);
    FUZZ_CHECK(whole.setPattern(pattern) && cut.setPattern(pattern));
    const Result once = Extract(whole, {stream});
    CheckSame(Extract(cut, input.chunks(stream)), once);
    whole.reset();
    CheckSame(Extract(whole, {stream}), once);
    return 0;
}
