/*
 * Emits clicked() on a left-button release inside the label, after QLabel's own handling; releases
 * outside it are ignored.
 */
#include "platform/window/ClickableLabel.h"

#include <QMouseEvent>

namespace platform {

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

}  // namespace platform

#include "moc_ClickableLabel.cpp"
