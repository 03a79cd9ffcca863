#pragma once
// Drawing primitives with the pixel rules of the classic Windows drawing calls, for the painted
// controls. Every helper paints whole pixels with no antialiasing, whatever the painter's render
// hints, in device pixels of the painter (the controls paint at a device pixel ratio of 1 on the
// console's targets; at other ratios Qt scales the same pixels).
//
// Rectangles passed as (left, top, right, bottom) have exclusive right and bottom edges, as the
// drawing calls do; GdiRect() turns such a quadruple into the QRect covering the same pixels.

#include <QColor>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;

namespace platform {

// The QRect covering the pixels of (left, top, right, bottom), right and bottom exclusive.
constexpr QRect GdiRect(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}

// Fills `rect` (nothing when it is empty).
void FillSolidRect(QPainter& painter, const QRect& rect, const QColor& color);

// A one-pixel solid line from `from` up to, not including, `to`, whichever direction it runs.
// Pixels are chosen stepping along the major axis with the minor coordinate rounded (exact for
// horizontal, vertical and 45-degree lines, which are all the console draws).
void GdiLine(QPainter& painter, QPoint from, QPoint to, const QColor& color);

// The 3D frame of `rect` (width w, height h): the top row's first w - 1 pixels and the left
// column's first h - 1 pixels in `topLeft`; the whole right column and the whole bottom row in
// `bottomRight`. With both colours equal it is a plain one-pixel ring. An empty rect draws nothing.
void Draw3dRect(QPainter& painter, const QRect& rect, const QColor& topLeft, const QColor& bottomRight);

// Text flags of GdiDrawText.
enum GdiTextFlag {
    DT_LEFT = 0x0,
    DT_CENTER = 0x1,
    DT_VCENTER = 0x4,
    DT_SINGLELINE = 0x20,
};

// One line of text in the painter's font and pen colour, clipped to `rect`, with an ampersand
// marking the next character as a mnemonic ("&&" is a literal ampersand). DT_CENTER centres it
// horizontally, DT_VCENTER vertically; the offsets are (rect size - text size) / 2 truncated
// toward zero, the text size being its advance width without the ampersands and the font's height.
// Only single-line drawing is supported (DT_SINGLELINE is implied).
void GdiDrawText(QPainter& painter, const QRect& rect, const QString& text, int flags);

// The embossed look of disabled text, its top-left corner at `topLeft`: the text once in `light`
// one pixel right and down, then in `shadow` at `topLeft`. Mnemonics as in GdiDrawText.
void DrawStateDisabledText(QPainter& painter, QPoint topLeft, const QString& text, const QColor& light,
                           const QColor& shadow);

}  // namespace platform
