#pragma once
// The trend plot: every series of the store against time, over the chosen span.
//
// Drawing is by QCustomPlot, fed per refresh with at most two points per pixel column and series
// (DecimateByColumn), so a refresh costs about the same at 10^6 samples as at 10^3. Following
// (not paused), the time axis ends now and the value axis fits what is shown; paused, the axes
// stay where they are and the mouse pans (drag) and zooms (wheel) both. Touching the plot with the
// mouse pauses it, so the view the user chose is not pulled away by new samples.

#include <QWidget>

#include "measure/ColumnDecimation.h"
#include "measure/SeriesStore.h"

class QCustomPlot;

namespace measure {

class MeasurePlot : public QWidget {
    Q_OBJECT
public:
    enum class Span { Last10s, Last1min, Last10min, All };

    explicit MeasurePlot(const SeriesStore& store, QWidget* parent = nullptr);

    void setSpan(Span span);
    Span span() const { return m_span; }
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }

    // Brings the plot up to date with the store and the clock; draws at the next turn of the
    // event loop unless `immediate`.
    void refresh(qint64 now, bool immediate = false);
    QCustomPlot* customPlot() const { return m_plot; }

signals:
    // The user took the view with the mouse; the plot is paused now.
    void pausedByUser();

private:
    void syncGraphs();
    void userTookView();

    const SeriesStore& m_store;
    QCustomPlot* m_plot;
    Span m_span = Span::Last1min;
    bool m_paused = false;
    bool m_rangeDirty = true;
    quint64 m_drawnRevision = ~quint64{0};
    PlotPoints m_points;
};

}  // namespace measure
