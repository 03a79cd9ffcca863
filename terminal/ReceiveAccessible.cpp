// Accessibility of the receive box: an editable multi-line text whose value is what arrived and
// whose text interface lets a screen reader or UI automation read it by ranges, follow the caret
// and the selection, and locate characters on screen. Offsets are the view's positions; the
// interface counts in int, so a text beyond 2^31 characters is reported up to that length.
//
// No answer is longer than the view's text page (ReceiveView::textPage()), however much the box
// holds: a range asked for is cut to a page from its start, the value is the page around the
// caret, and characters, words and sentences at, before or after an offset are found within the
// page around it, by Qt's own rules for a small text (PageText). A line is a row of the box as
// it wraps on screen.

#include <QAccessibleWidget>

#include <algorithm>

#include "terminal/ReceiveView.h"

namespace terminal {

namespace {

// A page of the box's text as a text interface of its own, for the boundaries that Qt's text
// interface finds in a text it reads whole. Offsets are the page's.
class PageText : public QAccessibleTextInterface {
public:
    explicit PageText(QString text) : m_text(std::move(text)) {}
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override { return m_text.mid(startOffset, endOffset - startOffset); }
    int characterCount() const override { return int(m_text.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = -1;
        return {};
    }

private:
    QString m_text;
};

enum class Side { Before, At, After };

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
        if (t == QAccessible::Value) {
            const std::int64_t start = pageStart(view()->cursorPosition());
            return view()->text(start, std::min<std::int64_t>(view()->textPage(), characterCount() - start));
        }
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
        if (endOffset == -1)
            endOffset = characterCount();
        if (startOffset < 0 || endOffset < startOffset)
            return {};
        return view()->text(startOffset, std::min(endOffset - startOffset, view()->textPage()));
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override
    {
        return textBy(Side::Before, offset, boundaryType, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override
    {
        return textBy(Side::At, offset, boundaryType, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override
    {
        return textBy(Side::After, offset, boundaryType, startOffset, endOffset);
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

private:
    // The start of the page around `offset`, within the positions the interface can carry.
    std::int64_t pageStart(std::int64_t offset) const
    {
        const int page = view()->textPage();
        return std::clamp<std::int64_t>(offset - page / 2, 0, std::max(0, characterCount() - page));
    }

    // The item of `type` at, before or after `offset` ("-1" is the end, as the interface has it).
    QString textBy(Side side, int offset, QAccessible::TextBoundaryType type, int* startOffset,
                   int* endOffset) const
    {
        *startOffset = *endOffset = -1;
        const int count = characterCount();
        if (offset == -1)
            offset = count;
        if (offset < 0 || offset > count)
            return {};
        if (type == QAccessible::LineBoundary)
            return rowBy(side, offset, startOffset, endOffset);
        const std::int64_t start = pageStart(offset);
        const PageText page(view()->text(start, std::min<std::int64_t>(view()->textPage(), count - start)));
        const int local = int(offset - start);
        QString found;
        switch (side) {
        case Side::Before: found = page.textBeforeOffset(local, type, startOffset, endOffset); break;
        case Side::At: found = page.textAtOffset(local, type, startOffset, endOffset); break;
        case Side::After: found = page.textAfterOffset(local, type, startOffset, endOffset); break;
        }
        if (*startOffset >= 0)
            *startOffset += int(start);
        if (*endOffset >= 0)
            *endOffset += int(start);
        return found;
    }

    QString rowBy(Side side, int offset, int* startOffset, int* endOffset) const
    {
        const ReceiveView* v = view();
        std::int64_t row = v->rowOf(offset);
        if (side == Side::Before)
            --row;
        else if (side == Side::After)
            ++row;
        if (row < 0 || row >= v->rowCount())
            return {};
        const TextRange range = v->rowRange(row, offset);
        if (range.from >= characterCount())
            return {};
        *startOffset = int(range.from);
        *endOffset = clampToInt(range.to);
        return v->text(range.from, *endOffset - range.from);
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
