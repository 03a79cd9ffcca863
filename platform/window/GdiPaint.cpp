/*
 * Pixel-exact drawing helpers for a QPainter: solid fills, one-pixel lines that leave out their
 * end point, two-colour frames, and single-line text with mnemonics placed by its top-left corner.
 * All text goes through drawTextAt(), which saves and restores the painter around its clip.
 * DrawStateDisabledText() also restores the pen it changes.
 */
#include "platform/window/GdiPaint.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

namespace platform {

namespace {

constexpr int kMnemonicTextFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextShowMnemonic;

// Draws `text` with its top-left corner at `topLeft`, clipped to `clip`.
void drawTextAt(QPainter& painter, QPoint topLeft, const QString& text, const QRect& clip)
{
    const QFontMetrics fm(painter.font());
    const QSize size = fm.size(kMnemonicTextFlags, text);
    painter.save();
    painter.setClipRect(clip, Qt::IntersectClip);
    // The box is widened by the widest glyph so that it never cuts the text itself; only `clip`
    // limits what shows.
    painter.drawText(QRect(topLeft, QSize(size.width() + fm.maxWidth(), fm.height())), kMnemonicTextFlags, text);
    painter.restore();
}

}  // namespace

void FillSolidRect(QPainter& painter, const QRect& rect, const QColor& color)
{
    // An empty or inverted rectangle draws nothing.
    if (rect.width() > 0 && rect.height() > 0)
        painter.fillRect(rect, color);
}

void GdiLine(QPainter& painter, QPoint from, QPoint to, const QColor& color)
{
    const int dx = to.x() - from.x();
    const int dy = to.y() - from.y();
    // The number of pixels drawn; `to` itself is never drawn.
    const int steps = std::max(std::abs(dx), std::abs(dy));
    if (steps == 0)
        return;
    if (dx == 0 || dy == 0) {
        // Axis-aligned: one rectangle from `from` to the pixel before `to`.
        const QPoint last(to.x() - (dx > 0 ? 1 : dx < 0 ? -1 : 0), to.y() - (dy > 0 ? 1 : dy < 0 ? -1 : 0));
        painter.fillRect(QRect(from, last).normalized(), color);
        return;
    }
    for (int i = 0; i < steps; ++i) {
        // Minor coordinate i * d / steps, rounded half away from zero.
        const auto along = [&](int d) {
            const int num = 2 * i * d;
            // For (0,0) to (4,2), steps is 4 and the y values for i = 0..3 are 0, 1, 1, 2.
            return (num >= 0 ? num + steps : num - steps) / (2 * steps);
        };
        painter.fillRect(QRect(from.x() + along(dx), from.y() + along(dy), 1, 1), color);
    }
}

void Draw3dRect(QPainter& painter, const QRect& rect, const QColor& topLeft, const QColor& bottomRight)
{
    const int x = rect.x();
    const int y = rect.y();
    const int cx = rect.width();
    const int cy = rect.height();
    if (cx <= 0 || cy <= 0)
        return;
    // The top and left edges stop one pixel short, so the bottom-right colour owns the top-right
    // and bottom-left corners.
    FillSolidRect(painter, QRect(x, y, cx - 1, 1), topLeft);
    FillSolidRect(painter, QRect(x, y, 1, cy - 1), topLeft);
    FillSolidRect(painter, QRect(x + cx - 1, y, 1, cy), bottomRight);
    FillSolidRect(painter, QRect(x, y + cy - 1, cx, 1), bottomRight);
}

void GdiDrawText(QPainter& painter, const QRect& rect, const QString& text, int flags)
{
    const QFontMetrics fm(painter.font());
    const QSize size = fm.size(kMnemonicTextFlags, text);
    int x = rect.left();
    int y = rect.top();
    if (flags & DT_CENTER)
        x += (rect.width() - size.width()) / 2;
    if (flags & DT_VCENTER)
        y += (rect.height() - fm.height()) / 2;
    drawTextAt(painter, QPoint(x, y), text, rect);
}

void DrawStateDisabledText(QPainter& painter, QPoint topLeft, const QString& text, const QColor& light,
                           const QColor& shadow)
{
    // This rectangle is large enough that, in practice, only the painter's existing clip limits
    // the text.
    const QRect unclipped(-0x10000, -0x10000, 0x20000, 0x20000);
    painter.save();
    painter.setPen(light);
    // The light copy, one pixel down and right, is drawn first, and the shadow copy goes on top of
    // it, giving an embossed look.
    drawTextAt(painter, topLeft + QPoint(1, 1), text, unclipped);
    painter.setPen(shadow);
    drawTextAt(painter, topLeft, text, unclipped);
    painter.restore();
}

}  // namespace platform
