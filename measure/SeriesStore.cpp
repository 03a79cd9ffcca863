/*
 * Holds named series, creating each on its first lookup and dividing a fixed sample budget evenly
 * among them; every add and clear bumps the revision.
 */
#include "measure/SeriesStore.h"

#include <algorithm>

namespace measure {

int SeriesStore::indexOf(const QString& name)
{
    for (std::size_t i = 0; i < m_series.size(); ++i) {
        if (m_series[i].name == name) {
            return static_cast<int>(i);
        }
    }
    // For example, 4 series get 2^22 / 4 = 2^20 each, while 100 series get 41943, which is raised
    // to 65536. Existing series shrink through setCapacity and thin at their next add.
    const std::size_t share =
        std::clamp(kTotalSamples / (m_series.size() + 1), kMinSeriesCapacity, SampleHistory::kDefaultCapacity);
    m_series.push_back({name, SampleHistory(share)});
    for (Series& series : m_series) {
        series.history.setCapacity(share);
    }
    ++m_revision;
    return static_cast<int>(m_series.size() - 1);
}

void SeriesStore::add(int index, qint64 at, double value)
{
    if (!m_hasSamples) {
        m_origin = at;
        m_hasSamples = true;
    }
    m_latest = std::max(m_latest, at);
    m_series[static_cast<std::size_t>(index)].history.add(at, value);
    ++m_revision;
}

void SeriesStore::clear()
{
    m_series.clear();
    m_hasSamples = false;
    m_origin = m_latest = 0;
    ++m_revision;
}

}  // namespace measure
