#include "controls/CGuiEdit.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>

#include "controls/GuiSupport.h"
#include "platform/window/DataExchange.h"
#include "platform/window/GdiPaint.h"
#include "platform/window/SysColors.h"

using namespace platform;

namespace {

// Scrolls a caret at the start of the text into view: the view's top-left corner, document
// margin included (merely making the caret visible would leave the margin scrolled away).
void scrollToOrigin(QAbstractScrollArea* area)
{
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->minimum());
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->minimum());
}

}  // namespace

CGuiEdit::CGuiEdit(QWidget* editor, QWidget* parent) : QWidget(parent), m_editor(editor)
{
    controls::InstallAccessibleFactory();
    if (auto* line = qobject_cast<QLineEdit*>(m_editor))
        line->setFrame(false);
    else if (auto* frame = qobject_cast<QFrame*>(m_editor))
        frame->setFrameShape(QFrame::NoFrame);
    // Tab and Shift+Tab move the focus along the window's tab order, as in every dialog; a tab
    // character typed into a box would also end a hex parse where it stands.
    if (auto* plain = qobject_cast<QPlainTextEdit*>(m_editor))
        plain->setTabChangesFocus(true);
    else if (auto* rich = qobject_cast<QTextEdit*>(m_editor))
        rich->setTabChangesFocus(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(m_border, m_border, m_border, m_border);
    layout->setSpacing(0);
    layout->addWidget(m_editor);
    setFocusProxy(m_editor);
    setFocusPolicy(m_editor->focusPolicy());
    m_editor->installEventFilter(this);
}

QString CGuiEdit::text() const
{
    return platform::EditText(m_editor);
}

void CGuiEdit::setText(const QString& text)
{
    platform::SetEditText(m_editor, text);
}

void CGuiEdit::SetToolTip(const QString& text)
{
    // The editor carries the same tip, so that it shows over the text area too and the editor's
    // accessible description is the tip.
    controls::SetControlToolTip(this, text);
    m_editor->setToolTip(text);
}

QColor CGuiEdit::EditFrameColor(const QColor& highlight)
{
    const QColor c = highlight.toRgb();
    return QColor((c.red() + 10) % 256, (c.green() + 10) % 256, (c.blue() + 10) % 256);
}

void CGuiEdit::setBorderWidth(int pixels)
{
    m_border = pixels;
    layout()->setContentsMargins(pixels, pixels, pixels, pixels);
    update();
}

bool CGuiEdit::event(QEvent* event)
{
    if (controls::SwallowDisabledToolTip(this, event))
        return true;
    if (event->type() == QEvent::ParentChange)
        controls::RefreshToolTipWindow(this);
    return QWidget::event(event);
}

void CGuiEdit::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect frame = rect();
    // The text area is the editor's; nothing below may touch it.
    p.setClipRegion(QRegion(frame).subtracted(QRegion(m_editor->geometry())));
    FillSolidRect(p, frame, SysColor(this, COLOR_BTNFACE));
    const QColor line = EditFrameColor(SysColor(this, COLOR_HIGHLIGHT));
    Draw3dRect(p, frame.adjusted(1, 1, -1, -1), line, line);
}

bool CGuiEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor) {
        if (event->type() == QEvent::FocusIn) {
            // The editor's own focus handling runs first (a line edit selects all on Tab there),
            // then the caret goes to the start; the event is not delivered a second time.
            static_cast<QObject*>(m_editor)->event(event);
            moveCaretToStart();
            return true;
        }
        if (controls::SwallowDisabledToolTip(m_editor, event))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CGuiEdit::moveCaretToStart()
{
    if (auto* line = qobject_cast<QLineEdit*>(m_editor)) {
        line->setCursorPosition(0);
        line->deselect();
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(m_editor)) {
        plain->moveCursor(QTextCursor::Start);
        scrollToOrigin(plain);
    } else if (auto* rich = qobject_cast<QTextEdit*>(m_editor)) {
        rich->moveCursor(QTextCursor::Start);
        scrollToOrigin(rich);
    } else {
        QMetaObject::invokeMethod(m_editor, "moveCaretToStart");
    }
}

#include "moc_CGuiEdit.cpp"
