/*
 * Maps a classic system-colour index to one palette role and reads it from the widget's Active
 * group as RGB; unmatched indices read Window.
 */
#include "platform/window/SysColors.h"

#include <QWidget>

namespace platform {

QPalette::ColorRole SysColorRole(int index)
{
    switch (index) {
    case COLOR_HIGHLIGHT:
        return QPalette::Highlight;
    case COLOR_BTNFACE:
        return QPalette::Button;
    case COLOR_BTNSHADOW:
        return QPalette::Dark;
    case COLOR_BTNHIGHLIGHT:
        return QPalette::Light;
    default:
        return QPalette::Window;
    }
}

QColor SysColor(const QWidget* widget, int index)
{
    return widget->palette().color(QPalette::Active, SysColorRole(index)).toRgb();
}

}  // namespace platform
