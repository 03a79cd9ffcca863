#pragma once
// Every series the window shows, by name, in the order they first had a sample.
//
// Memory: all series together keep at most kTotalSamples samples (64 MiB); each series gets an
// equal share, at least kMinSeriesCapacity and at most SampleHistory::kDefaultCapacity samples,
// and thins its older samples when its share is full (SampleHistory). A recording to a file
// keeps every sample.

#include <QString>
#include <QVector>

#include <memory>
#include <vector>

#include "measure/SampleHistory.h"

namespace measure {

class SeriesStore {
public:
    static constexpr std::size_t kTotalSamples = std::size_t{1} << 22;
    static constexpr std::size_t kMinSeriesCapacity = std::size_t{1} << 16;

    // The series of that name, made when new.
    int indexOf(const QString& name);
    void add(int index, qint64 at, double value);
    // Forgets every series and sample.
    void clear();

    int size() const { return static_cast<int>(m_series.size()); }
    const QString& name(int index) const { return m_series[static_cast<std::size_t>(index)].name; }
    const SampleHistory& history(int index) const { return m_series[static_cast<std::size_t>(index)].history; }
    // The first sample's stamp: the zero of relative time. Meaningless while empty().
    qint64 origin() const { return m_origin; }
    qint64 latest() const { return m_latest; }
    bool empty() const { return !m_hasSamples; }
    // Changes with every sample and every clear, for redrawing only what changed.
    quint64 revision() const { return m_revision; }

private:
    struct Series {
        QString name;
        SampleHistory history;
    };
    std::vector<Series> m_series;
    qint64 m_origin = 0;
    qint64 m_latest = 0;
    bool m_hasSamples = false;
    quint64 m_revision = 0;
};

}  // namespace measure
