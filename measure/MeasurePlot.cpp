/*
 * Draws every series of the store in a QCustomPlot and keeps that view in step with the store. The
 * constructor builds the plot and makes any mouse press or wheel turn pause it. refresh() adds or
 * removes graphs to match the store, sets the time axis to end at now when following, thins each
 * series to the axis rect's pixel columns, fits the value axis to what is visible, and replots.
 * m_drawnRevision and m_rangeDirty let a paused or empty refresh return early when nothing has
 * changed.
 */
#include "measure/MeasurePlot.h"

#include <QVBoxLayout>

// QCustomPlot's header uses Qt's foreach, which the console switches off (QT_NO_FOREACH), in two
// read-only loops of its templates: a range-for does the same there.
#define foreach(variable, container) for (variable : container)
#include <qcustomplot.h>
#undef foreach

#include <algorithm>
#include <cmath>
#include <limits>

namespace measure {

namespace {

// Colours cycle by series position: with ten entries, index 10 gets the same colour as index 0.
QColor SeriesColor(int index)
{
    static const QColor kColors[] = {QColor(0x1f, 0x77, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x2c, 0xa0, 0x2c),
                                     QColor(0xff, 0x7f, 0x0e), QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b),
                                     QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f), QColor(0xbc, 0xbd, 0x22),
                                     QColor(0x17, 0xbe, 0xcf)};
    return kColors[index % int(std::size(kColors))];
}

// Seconds shown back from now. All gives 0, which refresh() reads as starting at 0, the store's
// origin.
double SpanSeconds(MeasurePlot::Span span)
{
    switch (span) {
    case MeasurePlot::Span::Last10s: return 10;
    case MeasurePlot::Span::Last1min: return 60;
    case MeasurePlot::Span::Last10min: return 600;
    case MeasurePlot::Span::All: return 0;
    }
    // Reached only for a value outside the four enumerators.
    return 0;
}

}  // namespace

MeasurePlot::MeasurePlot(const SeriesStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    m_plot = new QCustomPlot(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_plot);
    m_plot->setAccessibleName(QStringLiteral("曲线"));
    m_plot->xAxis->setLabel(QStringLiteral("时间(s)"));
    m_plot->yAxis->setLabel(QStringLiteral("值"));
    m_plot->legend->setVisible(true);
    m_plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    m_plot->setNoAntialiasingOnDrag(true);
    // Any press or wheel turn pauses the plot, even if the view ends up unmoved.
    connect(m_plot, &QCustomPlot::mousePress, this, [this] { userTookView(); });
    connect(m_plot, &QCustomPlot::mouseWheel, this, [this] { userTookView(); });
    // Marks every change of the time range, including refresh()'s own setRange. refresh() clears
    // the flag after setting the range, so its own change does not trigger another redraw.
    connect(m_plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] { m_rangeDirty = true; });
}

void MeasurePlot::setSpan(Span span)
{
    m_span = span;
    m_rangeDirty = true;
}

void MeasurePlot::setPaused(bool paused)
{
    m_paused = paused;
    m_rangeDirty = true;
}

void MeasurePlot::userTookView()
{
    if (!m_paused) {
        m_paused = true;
        emit pausedByUser();
    }
}

void MeasurePlot::syncGraphs()
{
    // Graphs past the store's count are dropped from the end, for example after the store is
    // cleared.
    while (m_plot->graphCount() > m_store.size()) {
        m_plot->removeGraph(m_plot->graphCount() - 1);
    }
    for (int i = 0; i < m_store.size(); ++i) {
        QCPGraph* graph = i < m_plot->graphCount() ? m_plot->graph(i) : m_plot->addGraph();
        // A graph whose position now holds a differently named series is renamed and repainted.
        // Its colour depends only on its position.
        if (graph->name() != m_store.name(i)) {
            graph->setName(m_store.name(i));
            graph->setPen(QPen(SeriesColor(i), 1));
        }
    }
}

void MeasurePlot::refresh(qint64 now, bool immediate)
{
    // m_drawnRevision starts at all ones, so the first refresh always counts as a change.
    const bool storeChanged = m_drawnRevision != m_store.revision();
    // Paused, or following with nothing to show, a refresh without news changes no pixel.
    if ((m_paused || m_store.empty()) && !storeChanged && !m_rangeDirty) {
        return;
    }
    syncGraphs();
    if (!m_paused) {
        // Converts nanoseconds since the store's origin to seconds. For example, 12.5e9 ns gives
        // end 12.5, and Last10s then shows 2.5 to 12.5. With All and an empty store the range is 0
        // to 0.001, because of the 1e-3 floor.
        const double end = m_store.empty() ? 0 : std::max(0.0, double(now - m_store.origin()) / 1e9);
        const double span = SpanSeconds(m_span);
        const double begin = span > 0 ? end - span : 0;
        m_plot->xAxis->setRange(begin, std::max(end, begin + 1e-3));
    }
    const QCPRange keys = m_plot->xAxis->range();
    // One column per pixel of the axis rect. The floor of 1 covers a rect not yet laid out.
    const int columns = std::max(1, m_plot->axisRect()->width());
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (int i = 0; i < m_store.size(); ++i) {
        DecimateByColumn(m_store.history(i), m_store.origin(), keys.lower, keys.upper, columns, m_points);
        for (qsizetype k = 0; k < m_points.keys.size(); ++k) {
            // Only finite points inside the visible time range count towards the value axis fit.
            if (m_points.keys[k] >= keys.lower && m_points.keys[k] <= keys.upper && std::isfinite(m_points.values[k])) {
                low = std::min(low, m_points.values[k]);
                high = std::max(high, m_points.values[k]);
            }
        }
        m_plot->graph(i)->setData(m_points.keys, m_points.values, true);
    }
    // low <= high only when at least one finite visible point was seen.
    if (!m_paused && low <= high) {
        // A spread of 10..20 gets a margin of 0.5, giving 9.5..20.5. A flat 100 gets max(1, 0.5) =
        // 1, giving 99..101. A flat 0 gets 0.5.
        const double margin = high > low ? (high - low) * 0.05 : std::max(std::abs(high) * 0.01, 0.5);
        m_plot->yAxis->setRange(low - margin, high + margin);
    }
    m_drawnRevision = m_store.revision();
    m_rangeDirty = false;
    m_plot->replot(immediate ? QCustomPlot::rpImmediateRefresh : QCustomPlot::rpQueuedReplot);
}

}  // namespace measure

#include "moc_MeasurePlot.cpp"
