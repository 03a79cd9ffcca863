#pragma once
// What the painted controls share: the pointer position their hover timers poll, their tool tips
// and their accessibility.

#include <QPoint>
#include <QString>

class QEvent;
class QWidget;

namespace controls {

// Where the mouse pointer is now, in `widget`'s coordinates.
QPoint PointerPos(const QWidget* widget);

// Gives `control` a tool tip, or replaces its text. Tips show also while the window is not the
// active one, so the control's window gets Qt::WA_AlwaysShowToolTips (again whenever the control
// is moved to another parent: call RefreshToolTipWindow on QEvent::ParentChange).
void SetControlToolTip(QWidget* control, const QString& text);
void RefreshToolTipWindow(QWidget* control);

// True for a tool-tip request that a disabled control must swallow: a disabled control gets no
// pointer movement, so its tip never shows. The event is accepted so that no parent shows a tip.
bool SwallowDisabledToolTip(const QWidget* control, QEvent* event);

// Registers the accessibility interfaces of the painted controls (once; every control's
// constructor calls it).
void InstallAccessibleFactory();

}  // namespace controls
