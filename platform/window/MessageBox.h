#pragma once
// The console's one way of asking the user: a modal box with a text, a title, OK or OK and
// Cancel, and an icon. Only the window asks (app/QtMessageBoxer shows the real box); tests put a
// recorder in its place.

#include <QString>

class QWidget;

namespace platform {

enum class MbButtons { Ok, OkCancel };
enum class MbIcon { None, Warning, Question, Information, Error };
enum class MbResult { Ok, Cancel };

class MessageBoxer {
public:
    virtual ~MessageBoxer() = default;
    virtual MbResult Show(QWidget* parent, const QString& text, const QString& title,
                          MbButtons buttons, MbIcon icon) = 0;
};

}  // namespace platform
