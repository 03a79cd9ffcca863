/*
 * Maps the platform's icon and button choices onto a modal QMessageBox and turns the pressed
 * button back into Ok or Cancel.
 */
#include "app/QtMessageBoxer.h"

#include <QMessageBox>
#include <QPushButton>

using platform::MbButtons;
using platform::MbIcon;
using platform::MbResult;

MbResult QtMessageBoxer::Show(QWidget* parent, const QString& text, const QString& title,
                              MbButtons buttons, MbIcon icon)
{
    QMessageBox box(parent);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
    case MbIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case MbIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MbIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MbIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MbIcon::Error: box.setIcon(QMessageBox::Critical); break;
    }
    QPushButton* ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    QPushButton* cancel = nullptr;
    if (buttons == MbButtons::OkCancel)
        cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    // Escape presses Cancel when there is one; in an Ok-only box it presses Ok, so that box
    // reports Ok.
    box.setEscapeButton(cancel ? cancel : ok);
    box.exec();
    // Any way of closing that leaves no clicked button, or presses Cancel, reports Cancel.
    return box.clickedButton() == ok ? MbResult::Ok : MbResult::Cancel;
}
