// Accessibility of the receive box: an editable multi-line text whose value is what arrived and
// whose text interface lets a screen reader or UI automation read it by ranges, follow the caret
// and the selection, and locate characters on screen. Offsets are the view's positions; the
// interface counts in int, so a text beyond 2^31 characters is reported up to that length.

#include <QAccessibleWidget>

#include "terminal/ReceiveView.h"

namespace terminal {

namespace {

class AccessibleReceiveView : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit AccessibleReceiveView(ReceiveView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    ReceiveView* view() const { return static_cast<ReceiveView*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return view()->text(0, characterCount());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.multiLine = true;
        s.selectableText = true;
        s.focusable = true;
        s.focused = view()->hasFocus();
        return s;
    }

    // ---- QAccessibleTextInterface --------------------------------------------------------------

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !view()->hasSelection())
            return;
        *startOffset = clampToInt(view()->selectionStart());
        *endOffset = clampToInt(view()->selectionEnd());
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            view()->setCursorPosition(view()->cursorPosition());
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            view()->setSelection(startOffset, endOffset);
    }

    int cursorPosition() const override { return clampToInt(view()->cursorPosition()); }
    void setCursorPosition(int position) override { view()->setCursorPosition(position); }

    QString text(int startOffset, int endOffset) const override
    {
        if (startOffset < 0 || endOffset < startOffset)
            return {};
        return view()->text(startOffset, endOffset - startOffset);
    }

    int characterCount() const override { return clampToInt(view()->characterCount()); }

    QRect characterRect(int offset) const override
    {
        const QRect local = view()->characterRect(offset);
        const QWidget* viewport = view()->viewport();
        return QRect(viewport->mapToGlobal(local.topLeft()), local.size());
    }

    int offsetAtPoint(const QPoint& point) const override
    {
        const QWidget* viewport = view()->viewport();
        const QPoint local = viewport->mapFromGlobal(point);
        if (!viewport->rect().contains(local))
            return -1;
        return clampToInt(view()->positionAt(local));
    }

    void scrollToSubstring(int startIndex, int endIndex) override
    {
        view()->ensureVisible(endIndex);
        view()->ensureVisible(startIndex);
    }

    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = 0;
        *endOffset = characterCount();
        Q_UNUSED(offset);
        return {};
    }
};

QAccessibleInterface* CreateAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("terminal::ReceiveView"))
        return new AccessibleReceiveView(static_cast<ReceiveView*>(object));
    return nullptr;
}

}  // namespace

void InstallReceiveAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(CreateAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace terminal
