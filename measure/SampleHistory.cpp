/*
 * Keeps one series' samples in a vector, alongside the extremes of each 64-sample block. add()
 * thins before appending while the vector is full, then updates the current block and the running
 * statistics. thin() compacts the older half in place and rebuilds every block, because indices
 * shift.
 */
#include "measure/SampleHistory.h"

#include <algorithm>
#include <cmath>

namespace measure {

// A minimum of 8 guarantees that the older half holds at least one group of four, so each thin()
// frees room.
SampleHistory::SampleHistory(std::size_t capacity) : m_capacity(std::max<std::size_t>(capacity, 8)) {}

void SampleHistory::add(qint64 at, double value)
{
    // A loop rather than one call, because a reduced capacity may need several thinnings.
    while (m_samples.size() >= m_capacity) {
        thin();
    }
    m_samples.push_back({at, value});
    noteInBlock(m_samples.size() - 1);
    ++m_count;
    m_latest = value;
    if (std::isfinite(value)) {
        m_min = m_finite ? std::min(m_min, value) : value;
        m_max = m_finite ? std::max(m_max, value) : value;
        m_sum += value;
        ++m_finite;
    }
}

void SampleHistory::setCapacity(std::size_t capacity)
{
    m_capacity = std::max<std::size_t>(capacity, 8);
}

// clear() keeps the capacity but resets the samples, blocks, statistics and thinned flag.
void SampleHistory::clear()
{
    *this = SampleHistory(m_capacity);
}

void SampleHistory::thin()
{
    // Rounded down to whole groups of four: size 1002 gives 501, which becomes 500.
    const std::size_t older = (m_samples.size() / 2) & ~std::size_t{3};
    std::size_t out = 0;
    for (std::size_t in = 0; in < older; in += 4) {
        // Of four samples keep the lowest and the highest finite ones, in their order; a run
        // without a finite value keeps its first and last.
        std::size_t lo = in, hi = in;
        bool any = false;
        for (std::size_t k = in; k < in + 4; ++k) {
            const double v = m_samples[k].value;
            if (!std::isfinite(v)) {
                continue;
            }
            if (!any) {
                lo = hi = k;
                any = true;
            } else {
                // Strict comparisons keep the earliest of equal values, so four equal values keep
                // just one sample.
                if (v < m_samples[lo].value) lo = k;
                if (v > m_samples[hi].value) hi = k;
            }
        }
        if (!any) {
            lo = in;
            hi = in + 3;
        }
        // Ordered by index so the kept pair stays in time order.
        const Sample first = m_samples[std::min(lo, hi)];
        const Sample second = m_samples[std::max(lo, hi)];
        m_samples[out++] = first;
        if (lo != hi) {
            m_samples[out++] = second;
        }
    }
    // out advances at most two per four read, so writes never overtake unread samples. The
    // compacted tail between out and older is then removed.
    m_samples.erase(m_samples.begin() + static_cast<std::ptrdiff_t>(out),
                    m_samples.begin() + static_cast<std::ptrdiff_t>(older));
    m_thinned = true;
    // Every index moved: the blocks are made afresh, at a cost spread over the samples that
    // filled the room this thinning freed.
    m_blocks.clear();
    for (std::size_t i = 0; i < m_samples.size(); ++i) {
        noteInBlock(i);
    }
}

void SampleHistory::noteInBlock(std::size_t index)
{
    // A new block starts at indices 0, 64, 128 and so on.
    if (index % BlockExtent::kBlockSize == 0) {
        m_blocks.push_back({index, index, 0, 0, false, false});
    }
    BlockExtent& block = m_blocks.back();
    const double v = m_samples[index].value;
    if (!std::isfinite(v)) {
        block.anyNonFinite = true;
        return;
    }
    // The block's first finite value sets both extremes.
    if (!block.anyFinite || v < block.minValue) {
        block.minAt = index;
        block.minValue = v;
    }
    if (!block.anyFinite || v > block.maxValue) {
        block.maxAt = index;
        block.maxValue = v;
    }
    block.anyFinite = true;
}

}  // namespace measure
