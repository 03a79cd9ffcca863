/*
 * Helpers for the painted controls: the pointer position in a widget's coordinates, a tool tip
 * that also marks the control's top-level window, and a filter that eats tool-tip events on
 * disabled controls.
 */
#include "controls/GuiSupport.h"

#include <QCursor>
#include <QEvent>
#include <QToolTip>
#include <QWidget>

namespace controls {

QPoint PointerPos(const QWidget* widget)
{
    return widget->mapFromGlobal(QCursor::pos());
}

void SetControlToolTip(QWidget* control, const QString& text)
{
    control->setToolTip(text);
    RefreshToolTipWindow(control);
}

void RefreshToolTipWindow(QWidget* control)
{
    // Setting an empty text leaves the window's attribute as it was.
    if (!control->toolTip().isEmpty())
        control->window()->setAttribute(Qt::WA_AlwaysShowToolTips);
}

bool SwallowDisabledToolTip(const QWidget* control, QEvent* event)
{
    // Any other event, or any event on an enabled control, returns false so the caller handles it
    // as usual.
    if (event->type() != QEvent::ToolTip || control->isEnabled())
        return false;
    event->accept();
    return true;
}

}  // namespace controls
