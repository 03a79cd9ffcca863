#pragma once
// Builds a window's controls from its template and finds them again by ID.
//
// Build() lays the template out in dialog units of the window's font (which it sets from the
// template, with the window's fixed size), makes every row a control of its kind, gives the
// tab stops the order of the rows, and puts group boxes behind what lies in them. Every row's
// control exists for as long as the window does; Get() of an ID the template has never fails.

#include <QList>
#include <QMap>

#include "res/DialogTemplate.h"

class QAbstractButton;
class QFont;
class QWidget;

namespace res {

class DialogControls {
public:
    DialogControls() = default;
    // Builds the controls of `tpl` as children of `window`.
    DialogControls(QWidget* window, const DialogTemplate& tpl);

    // The control of a row of the template; nullptr for an ID it does not have.
    QWidget* Get(int id) const { return m_items.value(id); }
    template <class T> T* As(int id) const { return qobject_cast<T*>(Get(id)); }

    // The radio buttons of the group that starts at `firstId`, in template order: up to the
    // next row that is not a radio button or that starts a group.
    QList<QAbstractButton*> RadioGroup(int firstId) const;

    // Gives every control whose row names `role` that font.
    void SetFont(FontRole role, const QFont& font) const;

private:
    const DialogTemplate* m_tpl = nullptr;
    QMap<int, QWidget*> m_items;
};

}  // namespace res
