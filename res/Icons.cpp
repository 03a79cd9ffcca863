/*
 * Paints the console's three icons with QPainter instead of loading image files. RenderIcon draws
 * one icon at one pixel size onto a transparent, antialiased image, choosing the drawing by ID,
 * and LoadIcon gathers several sizes of that drawing into one QIcon. Every coordinate is a
 * fraction of the size, so the same code serves 16 pixels and 128.
 */
#include "res/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace res {
namespace {

// A round badge with a white symbol: the look of a status icon at 32 x 32.
void drawBadge(QPainter& p, int size, const QColor& fill, const QColor& rim)
{
    // The disc is inset by 6% on each side, with an 88% diameter. The pen is s/32 wide, one pixel
    // at 32. The gradient brightens toward the upper left.
    const qreal s = size;
    QRadialGradient shade(QPointF(s * 0.35, s * 0.3), s * 0.7);
    shade.setColorAt(0, fill.lighter(140));
    shade.setColorAt(1, fill);
    p.setPen(QPen(rim, s / 32.0));
    p.setBrush(shade);
    p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
}

void drawCross(QPainter& p, int size)
{
    drawBadge(p, size, QColor(214, 40, 40), QColor(140, 20, 20));
    const qreal s = size;
    p.setPen(QPen(Qt::white, s * 0.13, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.33, s * 0.33), QPointF(s * 0.67, s * 0.67));
    p.drawLine(QPointF(s * 0.67, s * 0.33), QPointF(s * 0.33, s * 0.67));
}

void drawTick(QPainter& p, int size)
{
    drawBadge(p, size, QColor(46, 170, 60), QColor(24, 110, 34));
    const qreal s = size;
    p.setPen(QPen(Qt::white, s * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath tick;
    tick.moveTo(s * 0.28, s * 0.52);
    tick.lineTo(s * 0.44, s * 0.68);
    tick.lineTo(s * 0.72, s * 0.34);
    p.drawPath(tick);
}

// The application: a measuring instrument's face with a serial waveform on its display.
void drawApplication(QPainter& p, int size)
{
    const qreal s = size;
    QLinearGradient body(0, 0, 0, s);
    body.setColorAt(0, QColor(52, 120, 200));
    body.setColorAt(1, QColor(20, 60, 130));
    p.setPen(QPen(QColor(12, 40, 90), s / 64.0));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(s * 0.06, s * 0.1, s * 0.88, s * 0.8), s * 0.12, s * 0.12);

    const QRectF screen(s * 0.16, s * 0.2, s * 0.68, s * 0.38);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(16, 30, 24));
    p.drawRoundedRect(screen, s * 0.04, s * 0.04);

    // A square wave: bits on the line.
    QPainterPath wave;
    const qreal lo = screen.bottom() - screen.height() * 0.25;
    const qreal hi = screen.top() + screen.height() * 0.25;
    const int bits[] = {1, 0, 1, 1, 0, 0, 1, 0};
    // The eight bits share 90% of the screen's width, leaving a 5% margin on each side. Each bit
    // is 0.1125 of the width: 0.05 + 8 × 0.1125 = 0.95.
    const qreal step = screen.width() * 0.9 / 8;
    qreal x = screen.left() + screen.width() * 0.05;
    wave.moveTo(x, lo);
    qreal level = lo;
    for (int bit : bits) {
        const qreal y = bit ? hi : lo;
        // A vertical edge is drawn only when the level changes. For bits 1, 0, the path rises at
        // the start, runs one step high, then falls and runs one step low.
        if (y != level) {
            wave.lineTo(x, y);
            level = y;
        }
        x += step;
        wave.lineTo(x, level);
    }
    p.setPen(QPen(QColor(90, 240, 140), s * 0.025, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave);

    // Two connector pins below the display.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(230, 236, 245));
    for (qreal cx : {s * 0.34, s * 0.66})
        p.drawEllipse(QPointF(cx, s * 0.74), s * 0.06, s * 0.06);
}

}  // namespace

QImage RenderIcon(int id, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    switch (id) {
    case kIconApplication: drawApplication(p, size); break;
    case kIconPortClosed: drawCross(p, size); break;
    case kIconPortOpen: drawTick(p, size); break;
    // An unknown ID gets the blank, fully transparent image that was filled above.
    default: break;
    }
    return image;
}

QIcon LoadIcon(int id)
{
    if (id != kIconApplication && id != kIconPortClosed && id != kIconPortOpen)
        return {};
    QIcon icon;
    const int sizes[] = {16, 24, 32, 48, 64, 128};
    for (int size : sizes) {
        // The sizes ascend, so once 32 is passed the loop can stop. A status icon gets 16, 24 and
        // 32 pixels, while the application icon gets all six.
        if (id != kIconApplication && size > 32)
            break;
        icon.addPixmap(QPixmap::fromImage(RenderIcon(id, size)));
    }
    return icon;
}

}  // namespace res
