#pragma once
// System colours, read from a widget's palette.
//
// The console's painted controls ask for colours by their classic index; each index maps onto
// one palette role, read from the Active group whatever the widget's state, because a system
// colour does not depend on whether the asking control is disabled or its window inactive.
// Tests set the colours by setting the widget's palette; a change of the palette (QEvent::
// PaletteChange) is the controls' "system colours changed".
//
//   index                    palette role        Qt's default palette
//   13 COLOR_HIGHLIGHT       QPalette::Highlight  RGB(48, 140, 198)
//   15 COLOR_BTNFACE         QPalette::Button     RGB(239, 239, 239)
//   16 COLOR_BTNSHADOW       QPalette::Dark       RGB(159, 159, 159)
//   20 COLOR_BTNHIGHLIGHT    QPalette::Light      white
//
// Any other index reads QPalette::Window.

#include <QColor>
#include <QPalette>

class QWidget;

namespace platform {

enum SysColorIndex {
    COLOR_HIGHLIGHT = 13,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_BTNHIGHLIGHT = 20,
};

QPalette::ColorRole SysColorRole(int index);
QColor SysColor(const QWidget* widget, int index);

}  // namespace platform
