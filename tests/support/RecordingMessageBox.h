#pragma once
// Stands in for the console's message boxes in tests: records every box and answers it.

#include <QList>
#include <QString>

#include "platform/window/MessageBox.h"

struct RecordedBox {
    QString text;
    QString title;
    platform::MbButtons buttons;
    platform::MbIcon icon;
};

class RecordingMessageBox : public platform::MessageBoxer {
public:
    platform::MbResult Show(QWidget*, const QString& text, const QString& title,
                            platform::MbButtons buttons, platform::MbIcon icon) override
    {
        boxes.append({text, title, buttons, icon});
        return answer;
    }

    QList<RecordedBox> boxes;
    platform::MbResult answer = platform::MbResult::Ok;  // what every box is answered with
};
