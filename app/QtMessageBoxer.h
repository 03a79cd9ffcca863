#pragma once
// The real message box behind CCorvaneDlg::MessageBox().

#include "platform/window/MessageBox.h"

// Shows a QMessageBox whose buttons read "确定" and "取消".
class QtMessageBoxer : public platform::MessageBoxer {
public:
    platform::MbResult Show(QWidget* parent, const QString& text, const QString& title,
                            platform::MbButtons buttons, platform::MbIcon icon) override;
};
