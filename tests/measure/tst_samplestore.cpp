// The samples the window keeps: bounded with min/max thinning, statistics over every sample, and
// the min/max per pixel column that feeds the plot.

#include <QTest>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "measure/ColumnDecimation.h"
#include "measure/SampleHistory.h"
#include "measure/SeriesStore.h"
#include "TestProgram.h"

using measure::PlotPoints;
using measure::Sample;
using measure::SampleHistory;

// Covers SampleHistory's bounded storage and statistics, SeriesStore's sharing of capacity among
// series, and the per-column min/max reduction done by DecimateByColumn.
class TestSampleStore : public QObject {
    Q_OBJECT
private slots:
    void boundedKeepsNewestAndPeaks();
    void statisticsCoverEverySample();
    void storeSharesItsBudget();
    void columnsKeepMinAndMax();
    void aMillionSamplesGiveTwoPointsPerColumn();
    void blocksGiveWhatEverySampleGives();
};

// 100000 samples into a capacity of 1024 force thinning. The kept samples must stay within the
// bound and sorted by time.
void TestSampleStore::boundedKeepsNewestAndPeaks()
{
    SampleHistory history(1024);
    const int total = 100'000;
    for (int i = 0; i < total; ++i) {
        // A flat line with one spike up and one down, both early on.
        const double value = i == 1234 ? 50.0 : i == 4321 ? -50.0 : 1.0;
        history.add(i, value);
    }
    const auto& kept = history.samples();
    QVERIFY(kept.size() <= 1024);
    QVERIFY(history.thinned());
    QVERIFY(std::is_sorted(kept.begin(), kept.end(), [](const Sample& a, const Sample& b) { return a.at < b.at; }));
    // The newest stretch keeps every sample.
    for (std::size_t k = kept.size() - 100; k < kept.size(); ++k) {
        // The k-th kept sample from the end must be the sample added that many steps before the
        // end: the last one at 99999, the one before at 99998, with no gaps.
        QCOMPARE(kept[k].at, qint64(total) - qint64(kept.size() - k));
    }
    // The spikes survive thinning, at their times.
    const auto up = std::find_if(kept.begin(), kept.end(), [](const Sample& s) { return s.value == 50.0; });
    const auto down = std::find_if(kept.begin(), kept.end(), [](const Sample& s) { return s.value == -50.0; });
    // Both spikes lie far from the newest stretch, so only min/max thinning can have kept them.
    QVERIFY(up != kept.end() && down != kept.end());
    QCOMPARE(up->at, 1234);
    QCOMPARE(down->at, 4321);
}

void TestSampleStore::statisticsCoverEverySample()
{
    // A capacity of 16 is far below the 102 samples, yet count, minimum, maximum and average
    // reflect all of them. The sum 1..100 is 5050, and 5050 / 100 = 50.5, so the NaN and the -inf
    // add to the count and to latest but not to min, max or average.
    SampleHistory history(16);
    for (int i = 1; i <= 100; ++i) {
        history.add(i, i);
    }
    history.add(101, qQNaN());
    history.add(102, -qInf());
    QCOMPARE(history.count(), 102);
    QVERIFY(std::isinf(history.latest()));
    QCOMPARE(history.minimum(), 1.0);
    QCOMPARE(history.maximum(), 100.0);
    QCOMPARE(history.average(), 50.5);
    history.clear();
    QCOMPARE(history.count(), 0);
    // With no samples, the average is NaN rather than zero.
    QVERIFY(std::isnan(history.average()));
}

void TestSampleStore::storeSharesItsBudget()
{
    measure::SeriesStore store;
    const int a = store.indexOf(QStringLiteral("a"));
    // indexOf creates a series on the first use of a name and returns the same index for that name
    // afterwards; a lone series gets the default capacity.
    QCOMPARE(store.indexOf(QStringLiteral("a")), a);
    QCOMPARE(store.history(a).capacity(), SampleHistory::kDefaultCapacity);
    for (int i = 0; i < 100; ++i) {
        store.indexOf(QString::number(i));
    }
    // 101 series share the budget; each keeps at least the minimum.
    QCOMPARE(store.history(a).capacity(),
             std::max(measure::SeriesStore::kTotalSamples / 101, measure::SeriesStore::kMinSeriesCapacity));
    // origin is the earliest sample time over all series (500) and latest is the newest (700).
    store.add(a, 500, 1);
    store.add(store.indexOf(QStringLiteral("b")), 700, 2);
    QCOMPARE(store.origin(), 500);
    QCOMPARE(store.latest(), 700);
    store.clear();
    QVERIFY(store.empty());
    QCOMPARE(store.size(), 0);
}

void TestSampleStore::columnsKeepMinAndMax()
{
    // 1000 samples over 10 s into 10 columns: each column gets its lowest and highest sample.
    std::vector<Sample> samples;
    for (int i = 0; i < 1000; ++i) {
        // Samples are 10^7 ns apart, so 1000 of them span 10 s. The +10 spike at index 555 must
        // appear as the overall maximum.
        samples.push_back({qint64(i) * 10'000'000, std::sin(i * 0.1) + (i == 555 ? 10 : 0)});
    }
    PlotPoints points;
    measure::DecimateByColumn(samples, 0, 0, 10, 10, points);
    // At most two points per column, plus the two neighbours just outside the range.
    QVERIFY(points.keys.size() <= 2 * 10 + 2);
    QVERIFY(std::is_sorted(points.keys.begin(), points.keys.end()));
    QCOMPARE(*std::max_element(points.values.begin(), points.values.end()), samples[555].value);
    // Sparse data passes through whole, the samples just outside the range included.
    std::vector<Sample> sparse{{0, 1}, {2'000'000'000, qQNaN()}, {4'000'000'000, 3}, {9'000'000'000, 4}};
    // A range of 1 to 5 s with 100 columns has fewer samples than columns. The samples at 0 s and
    // 9 s lie outside the range but are kept, keys come out in seconds, and the NaN passes
    // through.
    measure::DecimateByColumn(sparse, 0, 1, 5, 100, points);
    QCOMPARE(points.keys, (QVector<double>{0, 2, 4, 9}));
    QVERIFY(std::isnan(points.values[1]));
}

void TestSampleStore::aMillionSamplesGiveTwoPointsPerColumn()
{
    std::vector<Sample> samples;
    for (int i = 0; i < 1'000'000; ++i) {
        // Samples 1 ms apart span 1000 s, and each of the 800 columns covers 1.25 s, which is 1250
        // samples and so a full 0..999 cycle.
        samples.push_back({qint64(i) * 1'000'000, double(i % 1000)});
    }
    PlotPoints points;
    measure::DecimateByColumn(samples, 0, 0, 1000, 800, points);
    QVERIFY(points.keys.size() <= 2 * 800 + 2);
    QCOMPARE(*std::min_element(points.values.begin(), points.values.end()), 0.0);
    QCOMPARE(*std::max_element(points.values.begin(), points.values.end()), 999.0);
}

void TestSampleStore::blocksGiveWhatEverySampleGives()
{
    // Block extents stand in for the samples they cover, gaps included, thinned or not.
    SampleHistory history(1 << 14);
    // A fixed-seed linear congruential generator makes the sequence repeatable; roughly one value
    // in 97 is NaN, so the blocks must carry gaps.
    std::uint32_t seed = 1;
    for (int i = 0; i < 40'000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double value = (seed >> 8) % 97 == 0 ? qQNaN() : double(seed >> 16);
        history.add(qint64(i) * 1'000'000, value);
    }
    QVERIFY(history.thinned());
    // The ranges are the whole span, a middle part with fractional ends, and the last second with
    // only 7 columns.
    for (const auto& [from, to, columns] : {std::tuple{0.0, 40.0, 300}, std::tuple{3.3, 17.9, 1000},
                                           std::tuple{39.0, 40.0, 7}}) {
        PlotPoints byBlocks, bySamples;
        // One overload takes the history itself, the other the kept samples one by one; keys and
        // values must agree.
        measure::DecimateByColumn(history, 0, from, to, columns, byBlocks);
        measure::DecimateByColumn(history.samples(), 0, from, to, columns, bySamples);
        QCOMPARE(byBlocks.keys, bySamples.keys);
        QCOMPARE(byBlocks.values.size(), bySamples.values.size());
        for (qsizetype k = 0; k < byBlocks.values.size(); ++k) {
            // NaN compares unequal to itself, so two NaNs count as a match through isnan.
            QVERIFY(byBlocks.values[k] == bySamples.values[k] ||
                    (std::isnan(byBlocks.values[k]) && std::isnan(bySamples.values[k])));
        }
    }
}

CORVANE_TEST_APPLESS_MAIN(TestSampleStore)
#include "tst_samplestore.moc"
