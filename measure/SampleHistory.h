#pragma once
// The samples of one series that the window keeps, bounded, and its running statistics.
//
// How it is bounded: the samples are kept in time order up to `capacity`. When that is reached,
// the older half is thinned: every run of four samples becomes two, the smallest and the largest
// of the four, in the order they came. So a quarter of the room is freed, the newest half keeps
// every sample, and older stretches get coarser the older they are while keeping their peaks
// (a spike never disappears from the plot). The cost is amortised constant per sample.
// Statistics (latest, minimum, maximum, average, count) cover every sample ever added, thinned
// or not. NaN and the infinities are kept as samples but leave minimum, maximum and average alone.

#include <QtGlobal>

#include <cstddef>
#include <vector>

namespace measure {

struct Sample {
    qint64 at;  // Stamp: the traffic path's clock, ns
    double value;
};

// The extremes of one block of kBlockSize consecutive kept samples, so that the plot finds the
// smallest and largest value of a long stretch without reading every sample in it.
struct BlockExtent {
    static constexpr std::size_t kBlockSize = 64;
    std::size_t minAt = 0;   // index into samples() of the smallest finite value
    std::size_t maxAt = 0;   // of the largest
    double minValue = 0;     // their values, read here without touching the samples
    double maxValue = 0;
    bool anyFinite = false;
    bool anyNonFinite = false;
};

class SampleHistory {
public:
    // 2^20 samples of 16 bytes: 16 MiB per series at most.
    static constexpr std::size_t kDefaultCapacity = std::size_t{1} << 20;

    explicit SampleHistory(std::size_t capacity = kDefaultCapacity);

    void add(qint64 at, double value);
    // A smaller capacity takes effect, by thinning, at the next add().
    void setCapacity(std::size_t capacity);
    void clear();

    const std::vector<Sample>& samples() const { return m_samples; }
    // One per kBlockSize samples, the last one possibly partial.
    const std::vector<BlockExtent>& blocks() const { return m_blocks; }
    std::size_t capacity() const { return m_capacity; }
    // Whether thinning has happened: then the kept samples are not all that came.
    bool thinned() const { return m_thinned; }

    qint64 count() const { return m_count; }
    double latest() const { return m_latest; }
    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    double average() const { return m_finite ? m_sum / double(m_finite) : qQNaN(); }
    qint64 finiteCount() const { return m_finite; }

private:
    void thin();
    void noteInBlock(std::size_t index);

    std::vector<Sample> m_samples;
    std::vector<BlockExtent> m_blocks;
    std::size_t m_capacity;
    bool m_thinned = false;
    qint64 m_count = 0;
    qint64 m_finite = 0;
    double m_latest = qQNaN();
    double m_min = qQNaN();
    double m_max = qQNaN();
    double m_sum = 0;
};

}  // namespace measure
