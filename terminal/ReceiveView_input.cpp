// The receive view's input: editing keys and caret keys, the mouse, the context menu, focus and
// the input method. Where a caret key goes is CaretMotion's; this file only binds keys to moves.

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>

#include <algorithm>

#include "terminal/ReceiveView.h"

namespace terminal {

bool ReceiveView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // Editing keys are the box's own, even where a window shortcut would claim them.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key == QKeySequence::Copy || key == QKeySequence::Cut || key == QKeySequence::Paste ||
            key == QKeySequence::SelectAll || key == QKeySequence::Delete ||
            key->key() == Qt::Key_Home || key->key() == Qt::Key_End) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

bool ReceiveView::moveByKey(QKeyEvent* event)
{
    struct Binding {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        CaretMove to;
    };
    static const Binding bindings[] = {
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, CaretMove::PreviousChar},
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, CaretMove::NextChar},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, CaretMove::PreviousWord},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, CaretMove::NextWord},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, CaretMove::RowUp},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, CaretMove::RowDown},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, CaretMove::RowStart},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, CaretMove::RowEnd},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, CaretMove::TextStart},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, CaretMove::TextEnd},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, CaretMove::PageUp},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, CaretMove::PageDown},
    };
    for (const Binding& b : bindings) {
        const bool select = event->matches(b.select);
        if (!select && !event->matches(b.move))
            continue;
        // Left and Right without Shift collapse a selection to its start or end.
        const bool collapse = !select && hasSelection() &&
                              (b.to == CaretMove::PreviousChar || b.to == CaretMove::NextChar);
        const Caret target = collapse ? Caret{b.to == CaretMove::PreviousChar ? selectionStart() : selectionEnd()}
                                      : m_motion.moved({m_caret, m_keptColumn}, b.to, pageRows());
        // A page move scrolls the view by as many rows as it moves the caret.
        QScrollBar* bar = verticalScrollBar();
        if (b.to == CaretMove::PageUp)
            bar->setValue(bar->value() - pageRows());
        else if (b.to == CaretMove::PageDown)
            bar->setValue(bar->value() + pageRows());
        setCursorPosition(target.pos, select);
        m_keptColumn = target.keptColumn;
        return true;
    }
    return false;
}

void ReceiveView::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        selectAll();
    } else if (moveByKey(event)) {
    } else if (event == QKeySequence::Cut) {
        cut();
    } else if (event == QKeySequence::Paste) {
        paste();
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        if (hasSelection())
            removeRange(selectionStart(), selectionEnd());
        else
            removeRange(m_motion.previousPosition(m_caret), m_caret);
    } else if (event == QKeySequence::Delete) {
        if (hasSelection())
            removeRange(selectionStart(), selectionEnd());
        else
            removeRange(m_caret, m_motion.nextPosition(m_caret));
    } else if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
               !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        insert(QStringLiteral("\r\n"));
    } else {
        const QString text = event->text();
        const bool printable = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
            return c.isPrint() || c.isSurrogate();
        });
        if (!printable || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            event->ignore();  // Tab, Esc and the window's keys go on to the window
            return;
        }
        insert(text);
    }
    event->accept();
}

void ReceiveView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    setCursorPosition(positionAt(event->position().toPoint()),
                      event->modifiers() & Qt::ShiftModifier);
}

void ReceiveView::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint point = event->position().toPoint();
    // Dragging past the top or bottom edge scrolls a row at a time.
    QScrollBar* bar = verticalScrollBar();
    if (point.y() < 0)
        bar->setValue(bar->value() - 1);
    else if (point.y() >= viewport()->height())
        bar->setValue(bar->value() + 1);
    const QPoint inside(point.x(), std::clamp(point.y(), 0, std::max(0, viewport()->height() - 1)));
    setCursorPosition(positionAt(inside), true);
}

void ReceiveView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const TextRange word = m_motion.wordAt(positionAt(event->position().toPoint()));
    if (!word.isEmpty())
        setSelection(word.from, word.to);
}

void ReceiveView::contextMenuEvent(QContextMenuEvent* event)
{
    // The edit box's own menu, with Qt's texts so that they follow the translation loaded.
    auto tr = [](const char* text) { return QCoreApplication::translate("QWidgetTextControl", text); };
    QMenu menu(this);
    menu.addAction(tr("&Undo"))->setEnabled(false);
    menu.addSeparator();
    QAction* cutAction = menu.addAction(tr("Cu&t"), this, &ReceiveView::cut);
    cutAction->setEnabled(hasSelection());
    QAction* copyAction = menu.addAction(tr("&Copy"), this, &ReceiveView::copy);
    copyAction->setEnabled(hasSelection());
    QAction* pasteAction = menu.addAction(tr("&Paste"), this, &ReceiveView::paste);
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    pasteAction->setEnabled(clip && clip->hasText());
    QAction* deleteAction = menu.addAction(tr("Delete"), this, [this] {
        removeRange(selectionStart(), selectionEnd());
    });
    deleteAction->setEnabled(hasSelection());
    menu.addSeparator();
    QAction* allAction = menu.addAction(tr("Select All"), this, &ReceiveView::selectAll);
    allAction->setEnabled(!m_text.isEmpty());
    cutAction->setObjectName(QStringLiteral("cut"));
    copyAction->setObjectName(QStringLiteral("copy"));
    pasteAction->setObjectName(QStringLiteral("paste"));
    deleteAction->setObjectName(QStringLiteral("delete"));
    allAction->setObjectName(QStringLiteral("selectAll"));
    menu.exec(event->globalPos());
}

void ReceiveView::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
}

void ReceiveView::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    restartBlink();
}

void ReceiveView::inputMethodEvent(QInputMethodEvent* event)
{
    // Text composed with an input method arrives committed; the preedit is left to the method.
    if (!event->commitString().isEmpty())
        insert(event->commitString());
    event->accept();
}

QVariant ReceiveView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return isEnabled();
    case Qt::ImCursorRectangle:
        return characterRect(m_caret).translated(viewport()->pos());
    case Qt::ImFont:
        return font();
    // What surrounds the caret is its row, and the selection its first page: an input method
    // asks for them at every change of focus, and the box may hold billions of characters.
    case Qt::ImCursorPosition:
        return int(m_caret - rowRange(m_rows.rowOf(m_caret), m_caret).from);
    case Qt::ImSurroundingText: {
        const TextRange row = rowRange(m_rows.rowOf(m_caret), m_caret);
        return m_text.mid(row.from, row.to - row.from);
    }
    case Qt::ImCurrentSelection:
        return m_text.mid(selectionStart(), std::min<std::int64_t>(selectionEnd() - selectionStart(), m_textPage));
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

}  // namespace terminal
