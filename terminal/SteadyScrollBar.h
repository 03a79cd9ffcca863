#pragma once
// A scroll bar that repaints only when what it shows changes, and that shows changes from
// received data a few times a second rather than with every batch.
//
// The receive box sets the scroll bar's range and value with every batch of received data, up to
// 25 times a second. Once the box holds thousands of rows, another batch moves the handle by a
// pixel or less, and some styles draw the bar with fills that the toolkit hands to worker
// threads: repainting it for every batch cost as much as painting the text. This bar repaints
// when the handle's place or size changes or it reaches or leaves either end (styles grey the
// arrow there), and for everything else a scroll bar repaints for (hover, press, style, palette,
// enabled state). Changes made while following() is on, as the box does for received data, are
// shown at most every kFollowPaintMs; the user's own scrolling shows at once.

#include <QElapsedTimer>
#include <QRect>
#include <QScrollBar>
#include <QTimer>

namespace terminal {

class SteadyScrollBar : public QScrollBar {
public:
    static constexpr int kFollowPaintMs = 200;

    explicit SteadyScrollBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // While on, a change of range or value is painted at the latest kFollowPaintMs after the
    // last paint instead of at once.
    void setFollowing(bool following) { m_following = following; }

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Look {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const;

    Look m_painted;
    bool m_following = false;
    QElapsedTimer m_sincePaint;
    QTimer m_deferred;
};

}  // namespace terminal
