#include "terminal/SteadyScrollBar.h"

#include <QStyleOptionSlider>

#include <algorithm>

namespace terminal {

SteadyScrollBar::SteadyScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent)
{
    m_deferred.setSingleShot(true);
    connect(&m_deferred, &QTimer::timeout, this, [this] {
        if (look() != m_painted)
            update();
    });
}

SteadyScrollBar::Look SteadyScrollBar::look() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    Look look;
    look.handle = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    look.atMinimum = value() == minimum();
    look.atMaximum = value() == maximum();
    return look;
}

void SteadyScrollBar::sliderChange(SliderChange change)
{
    if (change == SliderOrientationChange) {
        QScrollBar::sliderChange(change);
        return;
    }
    const bool deferring = m_following && !isSliderDown();
    if (deferring && m_deferred.isActive())
        return;  // the pending check looks at the handle then
    if (look() == m_painted)
        return;
    if (deferring) {
        // Checked once the box has set both range and value: in between (a longer range, the
        // value not yet at its end) the handle may look moved when it is not.
        const qint64 wait = m_sincePaint.isValid() ? kFollowPaintMs - m_sincePaint.elapsed() : 0;
        m_deferred.start(int(std::max<qint64>(0, wait)));
        return;
    }
    QScrollBar::sliderChange(change);
}

void SteadyScrollBar::paintEvent(QPaintEvent* event)
{
    m_painted = look();
    m_sincePaint.start();
    m_deferred.stop();
    QScrollBar::paintEvent(event);
}

}  // namespace terminal
