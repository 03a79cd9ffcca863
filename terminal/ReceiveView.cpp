#include "terminal/ReceiveView.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <climits>

#include "platform/SysColors.h"

namespace terminal {

void InstallReceiveAccessibleFactory();  // ReceiveAccessible.cpp

namespace {

constexpr int kMargin = 2;  // pixels left of the first column, as an edit box keeps

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool isLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

}  // namespace

ReceiveView::ReceiveView(QWidget* parent) : QAbstractScrollArea(parent), m_cells(0x10000, 0)
{
    InstallReceiveAccessibleFactory();
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // The paint fills every pixel it is asked for: nothing underneath needs painting first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);

    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kBatchMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &ReceiveView::flush);
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        viewport()->update(characterRect(m_caret));
    });

    updateMetrics();
    m_rows.relayout(m_text);
}

ReceiveView::~ReceiveView() = default;

// ---- content ---------------------------------------------------------------------------------

void ReceiveView::appendText(const QString& text)
{
    const std::int64_t from = m_text.size();
    m_text.appendText(text);
    appended(from);
}

void ReceiveView::appendHex(QByteArrayView bytes)
{
    const std::int64_t from = m_text.size();
    m_text.appendHex(bytes.data(), bytes.size());
    appended(from);
}

void ReceiveView::appended(std::int64_t from)
{
    if (m_text.size() == from)
        return;
    m_rows.appended(m_text);
    // As the box always did: the caret goes to the end, nothing stays selected.
    m_caret = m_anchor = m_text.size();
    m_preferredColumn = -1;
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void ReceiveView::flush()
{
    m_flushTimer.stop();
    updateScrollBar();
    ensureVisible(m_caret);
    viewport()->update();
    m_shown = m_text.size();
    if (QAccessible::isActive() && m_unannounced < m_text.size()) {
        QAccessibleTextInsertEvent inserted(this, int(std::min<std::int64_t>(m_unannounced, INT_MAX)),
                                            m_text.mid(m_unannounced, m_text.size() - m_unannounced));
        QAccessible::updateAccessibility(&inserted);
    }
    m_unannounced = m_text.size();
    caretChanged();
}

void ReceiveView::clear()
{
    m_text.clear();
    m_rows.relayout(m_text);
    m_caret = m_anchor = 0;
    m_preferredColumn = -1;
    m_shown = m_unannounced = 0;
    m_flushTimer.stop();
    updateScrollBar();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::TextUpdated);
        QAccessible::updateAccessibility(&changed);
    }
}

QString ReceiveView::toPlainText() const
{
    return m_text.mid(0, m_text.size());
}

void ReceiveView::setPlainText(const QString& text)
{
    clear();
    m_text.appendText(text);
    m_rows.relayout(m_text);
    m_shown = m_unannounced = m_text.size();
    updateScrollBar();
    viewport()->update();
}

void ReceiveView::insert(const QString& text)
{
    const std::int64_t from = selectionStart();
    m_text.replace(from, selectionEnd(), text);
    m_caret = m_anchor = from + text.size();
    edited(from);
}

void ReceiveView::removeRange(std::int64_t from, std::int64_t to)
{
    if (from >= to)
        return;
    m_text.replace(from, to, {});
    m_caret = m_anchor = from;
    edited(from);
}

void ReceiveView::edited(std::int64_t from)
{
    m_rows.edited(m_text, from);
    m_preferredColumn = -1;
    // Text already announced has moved; what follows the edit is announced again.
    m_unannounced = std::min(m_unannounced, from);
    m_shown = std::min(m_shown, from);
    flush();
}

QString ReceiveView::selectedText() const
{
    return m_text.mid(selectionStart(), selectionEnd() - selectionStart());
}

// ---- caret and selection ---------------------------------------------------------------------

void ReceiveView::setCursorPosition(std::int64_t pos, bool keepAnchor)
{
    const std::int64_t oldStart = selectionStart();
    const std::int64_t oldEnd = selectionEnd();
    m_caret = std::clamp<std::int64_t>(pos, 0, m_text.size());
    if (!keepAnchor)
        m_anchor = m_caret;
    ensureVisible(m_caret);
    if (hasSelection() || oldStart != oldEnd)
        viewport()->update();
    restartBlink();
    caretChanged();
}

void ReceiveView::setSelection(std::int64_t anchor, std::int64_t caret)
{
    m_anchor = std::clamp<std::int64_t>(anchor, 0, m_text.size());
    setCursorPosition(caret, true);
}

void ReceiveView::moveCaretToStart()
{
    m_preferredColumn = -1;
    setCursorPosition(0);
    verticalScrollBar()->setValue(0);
}

void ReceiveView::selectAll()
{
    m_anchor = 0;
    m_caret = m_text.size();
    viewport()->update();
    caretChanged();
}

void ReceiveView::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

void ReceiveView::cut()
{
    if (!hasSelection())
        return;
    copy();
    removeRange(selectionStart(), selectionEnd());
}

void ReceiveView::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty())
        insert(text);
}

void ReceiveView::caretChanged()
{
    if (!QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent moved(this, int(std::min<std::int64_t>(m_caret, INT_MAX)));
    QAccessible::updateAccessibility(&moved);
}

void ReceiveView::restartBlink()
{
    const bool blink = hasFocus() && isEnabled();
    m_caretOn = blink;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (blink && flash > 0)
        m_blinkTimer.start(flash / 2);
    else
        m_blinkTimer.stop();
    viewport()->update();
}

std::int64_t ReceiveView::nextPosition(std::int64_t pos) const
{
    if (pos >= m_text.size())
        return m_text.size();
    const QString two = m_text.mid(pos, 2);
    // "\r\n" and surrogate pairs are stepped over whole.
    if (two.size() == 2 && ((two[0] == u'\r' && two[1] == u'\n') ||
                            (two[0].isHighSurrogate() && two[1].isLowSurrogate())))
        return pos + 2;
    return pos + 1;
}

std::int64_t ReceiveView::previousPosition(std::int64_t pos) const
{
    if (pos <= 0)
        return 0;
    if (pos >= 2) {
        const QString two = m_text.mid(pos - 2, 2);
        if ((two[0] == u'\r' && two[1] == u'\n') || (two[0].isHighSurrogate() && two[1].isLowSurrogate()))
            return pos - 2;
    }
    return pos - 1;
}

std::int64_t ReceiveView::wordBoundary(std::int64_t pos, int direction) const
{
    // A word is a run of characters other than blanks and line ends; a step skips the blanks
    // next to the caret, then the word.
    auto isSpace = [](QChar c) { return c.isSpace(); };
    constexpr std::int64_t kLook = 4096;
    if (direction > 0) {
        const QString ahead = m_text.mid(pos, kLook);
        qsizetype i = 0;
        while (i < ahead.size() && !isSpace(ahead[i]))
            ++i;
        while (i < ahead.size() && isSpace(ahead[i]))
            ++i;
        return pos + i;
    }
    const std::int64_t from = std::max<std::int64_t>(0, pos - kLook);
    const QString behind = m_text.mid(from, pos - from);
    qsizetype i = behind.size();
    while (i > 0 && isSpace(behind[i - 1]))
        --i;
    while (i > 0 && !isSpace(behind[i - 1]))
        --i;
    return from + i;
}

// ---- geometry --------------------------------------------------------------------------------

int ReceiveView::cellsOf(char16_t c) const
{
    if (c < 0x80)
        return c == u'\r' || c == u'\n' ? 0 : 1;
    if (isLowSurrogate(c))
        return 0;
    if (isHighSurrogate(c))
        return 2;
    std::uint8_t& cells = m_cells[c];
    if (cells == 0) {
        const qreal advance = QFontMetricsF(font()).horizontalAdvance(QChar(c));
        cells = advance > 1.5 * m_cellWidth ? 2 : 1;
    }
    return cells;
}

void ReceiveView::updateMetrics()
{
    const QFontMetricsF metrics(font());
    m_cellWidth = std::max<qreal>(1.0, metrics.horizontalAdvance(QString(64, u'0')) / 64.0);
    const QFontMetrics whole(font());
    m_lineHeight = std::max(1, whole.lineSpacing());
    m_ascent = whole.ascent();
    std::fill(m_cells.begin(), m_cells.end(), 0);
    m_rows.setGeometry(m_rows.columns(), [this](char16_t c) { return cellsOf(c); });
    updateLayoutWidth();
}

void ReceiveView::updateLayoutWidth()
{
    const int columns = std::max(1, int((viewport()->width() - 2 * kMargin) / m_cellWidth));
    m_rows.setGeometry(columns, [this](char16_t c) { return cellsOf(c); });
    m_rows.relayout(m_text);
    updateScrollBar();
}

void ReceiveView::updateScrollBar()
{
    const int visible = visibleRows();
    const std::int64_t max = std::max<std::int64_t>(0, m_rows.rowCount() - visible);
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, int(std::min<std::int64_t>(max, INT_MAX)));
    bar->setPageStep(visible);
}

int ReceiveView::visibleRows() const
{
    return std::max(1, viewport()->height() / m_lineHeight);
}

std::int64_t ReceiveView::firstVisibleRow() const
{
    return verticalScrollBar()->value();
}

void ReceiveView::ensureVisible(std::int64_t pos)
{
    const std::int64_t row = m_rows.rowOf(pos);
    const std::int64_t top = firstVisibleRow();
    const int visible = visibleRows();
    if (row < top)
        verticalScrollBar()->setValue(int(std::min<std::int64_t>(row, INT_MAX)));
    else if (row >= top + visible)
        verticalScrollBar()->setValue(int(std::min<std::int64_t>(row - visible + 1, INT_MAX)));
}

int ReceiveView::columnOf(std::int64_t pos) const
{
    const std::int64_t row = m_rows.rowOf(pos);
    const QString before = m_text.mid(m_rows.rowStart(row), pos - m_rows.rowStart(row));
    int column = 0;
    for (QChar c : before)
        column += cellsOf(c.unicode());
    return column;
}

std::int64_t ReceiveView::positionAtColumn(std::int64_t row, int column) const
{
    row = std::clamp<std::int64_t>(row, 0, m_rows.rowCount() - 1);
    const std::int64_t start = m_rows.rowStart(row);
    const QString chars = m_text.mid(start, m_rows.rowLength(row));
    const bool lastRow = row == m_rows.rowCount() - 1;
    int x = 0;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const char16_t c = chars[i].unicode();
        if (c == u'\r' || c == u'\n')
            return start + i;  // the caret stays before the line end
        const int w = cellsOf(c);
        if (isLowSurrogate(c))
            continue;
        // The nearer edge of the character wins.
        if (column < x + (w + 1) / 2 && !(w == 0))
            return start + i;
        x += w;
    }
    // The end of a wrapped row is the start of the next one; the caret stays on this row, before
    // its last character (the blank the row broke after, mostly).
    if (!lastRow && !chars.isEmpty())
        return start + chars.size() - 1;
    return start + chars.size();
}

QRect ReceiveView::characterRect(std::int64_t pos) const
{
    const std::int64_t row = m_rows.rowOf(pos);
    const int y = int((row - firstVisibleRow()) * m_lineHeight);
    const int x = kMargin + int(columnOf(pos) * m_cellWidth);
    const QString c = m_text.mid(pos, 1);
    const int cells = c.isEmpty() ? 1 : std::max(1, cellsOf(c[0].unicode()));
    return QRect(x, y, std::max(2, int(cells * m_cellWidth)), m_lineHeight);
}

std::int64_t ReceiveView::positionAt(const QPoint& point) const
{
    const std::int64_t row = firstVisibleRow() + (point.y() < 0 ? -1 : point.y() / m_lineHeight);
    const int column = std::max(0, int(std::lround((point.x() - kMargin) / m_cellWidth)));
    return positionAtColumn(row, column);
}

// ---- painting --------------------------------------------------------------------------------

void ReceiveView::paintEvent(QPaintEvent* event)
{
    QPainter p(viewport());
    const bool enabled = isEnabled();
    // A disabled box shows button face with grey text, as the platform's edit does.
    const QColor background = enabled ? palette().color(QPalette::Active, QPalette::Base)
                                      : platform::SysColor(this, platform::COLOR_BTNFACE);
    p.fillRect(event->rect(), background);
    p.setFont(font());

    const std::int64_t top = firstVisibleRow();
    const int firstRow = event->rect().top() / m_lineHeight;
    const int lastRow = event->rect().bottom() / m_lineHeight;
    for (int i = firstRow; i <= lastRow && top + i < m_rows.rowCount(); ++i)
        drawRow(p, top + i, i * m_lineHeight);

    if (m_caretOn && enabled && hasFocus()) {
        const QRect caret = characterRect(m_caret);
        p.fillRect(QRect(caret.left(), caret.top(), 1, caret.height()),
                   palette().color(QPalette::Active, QPalette::Text));
    }
}

void ReceiveView::drawRow(QPainter& p, std::int64_t row, int y) const
{
    const std::int64_t start = m_rows.rowStart(row);
    const QString chars = m_text.mid(start, m_rows.rowLength(row));
    const bool enabled = isEnabled();
    const QPalette::ColorGroup group = enabled ? (isActiveWindow() ? QPalette::Active : QPalette::Inactive)
                                               : QPalette::Disabled;
    const QColor text = palette().color(group, QPalette::Text);
    const QColor selectedText = palette().color(group, QPalette::HighlightedText);
    const QColor highlight = palette().color(group, QPalette::Highlight);
    const std::int64_t selFrom = selectionStart();
    const std::int64_t selTo = selectionEnd();
    const int baseline = y + m_ascent;

    // Characters are drawn in stretches of one cell width and one selection state, each at its
    // cell, so that the grid holds whatever advances the font gives wide characters.
    QString stretch;
    int stretchColumn = 0;
    bool stretchSelected = false;
    auto drawStretch = [&] {
        if (stretch.isEmpty())
            return;
        p.setPen(stretchSelected ? selectedText : text);
        p.drawText(QPointF(kMargin + stretchColumn * m_cellWidth, baseline), stretch);
        stretch.clear();
    };
    int column = 0;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        char16_t c = chars[i].unicode();
        if (c == u'\r' || c == u'\n')
            continue;
        const int cells = cellsOf(c);
        const bool selected = enabled && start + i >= selFrom && start + i < selTo;
        if (selected)
            p.fillRect(QRectF(kMargin + column * m_cellWidth, y, std::max(cells, 1) * m_cellWidth, m_lineHeight),
                       highlight);
        if (c < 0x20 || c == 0x7F)
            c = u' ';  // other control characters take a blank cell
        const bool wide = cells != 1;
        if (wide || selected != stretchSelected || stretch.isEmpty()) {
            drawStretch();
            stretchColumn = column;
            stretchSelected = selected;
        }
        stretch += QChar(c);
        if (wide) {
            if (isHighSurrogate(c) && i + 1 < chars.size())
                stretch += chars[++i];
            drawStretch();
        }
        column += cells;
    }
    drawStretch();
}

// ---- events ----------------------------------------------------------------------------------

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

void ReceiveView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    const int columns = std::max(1, int((viewport()->width() - 2 * kMargin) / m_cellWidth));
    if (columns != m_rows.columns())
        updateLayoutWidth();
    else
        updateScrollBar();
    if (m_caret == m_text.size())
        ensureVisible(m_caret);
}

void ReceiveView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
        updateMetrics();
        viewport()->update();
        break;
    case QEvent::EnabledChange:
        restartBlink();
        viewport()->update();
        break;
    case QEvent::PaletteChange:
    case QEvent::ActivationChange:
        viewport()->update();
        break;
    default:
        break;
    }
}

void ReceiveView::scrollContentsBy(int, int)
{
    viewport()->update();
}

bool ReceiveView::moveByKey(QKeyEvent* event)
{
    struct Move {
        QKeySequence::StandardKey move;
        QKeySequence::StandardKey select;
        int kind;
    };
    enum { Left, Right, WordLeft, WordRight, Up, Down, Home, End, DocStart, DocEnd, PageUp, PageDown };
    static const Move moves[] = {
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Left},
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Right},
        {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, WordLeft},
        {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, WordRight},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Up},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Down},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Home},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, End},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, DocStart},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, DocEnd},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, PageUp},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, PageDown},
    };
    for (const Move& m : moves) {
        const bool select = event->matches(m.select);
        if (!select && !event->matches(m.move))
            continue;
        const std::int64_t row = m_rows.rowOf(m_caret);
        int keepColumn = -1;
        std::int64_t target = m_caret;
        switch (m.kind) {
        case Left:
            target = !select && hasSelection() ? selectionStart() : previousPosition(m_caret);
            break;
        case Right:
            target = !select && hasSelection() ? selectionEnd() : nextPosition(m_caret);
            break;
        case WordLeft: target = wordBoundary(m_caret, -1); break;
        case WordRight: target = wordBoundary(m_caret, +1); break;
        case Home: target = m_rows.rowStart(row); break;
        case End: target = positionAtColumn(row, INT_MAX / 2); break;
        case DocStart: target = 0; break;
        case DocEnd: target = m_text.size(); break;
        case Up:
        case Down:
        case PageUp:
        case PageDown: {
            keepColumn = m_preferredColumn >= 0 ? m_preferredColumn : columnOf(m_caret);
            const int step = (m.kind == Up || m.kind == Down) ? 1 : std::max(1, visibleRows() - 1);
            const std::int64_t toRow = (m.kind == Up || m.kind == PageUp) ? row - step : row + step;
            if (toRow < 0)
                target = 0;
            else if (toRow >= m_rows.rowCount())
                target = m_text.size();
            else
                target = positionAtColumn(toRow, keepColumn);
            if (m.kind == PageUp || m.kind == PageDown) {
                QScrollBar* bar = verticalScrollBar();
                bar->setValue(bar->value() + (m.kind == PageUp ? -step : step));
            }
            break;
        }
        }
        setCursorPosition(target, select);
        m_preferredColumn = keepColumn;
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
            removeRange(previousPosition(m_caret), m_caret);
    } else if (event == QKeySequence::Delete) {
        if (hasSelection())
            removeRange(selectionStart(), selectionEnd());
        else
            removeRange(m_caret, nextPosition(m_caret));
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
    m_preferredColumn = -1;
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
    const std::int64_t pos = positionAt(event->position().toPoint());
    const QString c = m_text.mid(pos, 1);
    if (c.isEmpty() || c[0].isSpace())
        return;
    // The word under the pointer: from the blank before it to the blank after it.
    const std::int64_t from = wordBoundary(std::min(m_text.size(), pos + 1), -1);
    std::int64_t to = pos;
    const QString ahead = m_text.mid(pos, 4096);
    qsizetype i = 0;
    while (i < ahead.size() && !ahead[i].isSpace())
        ++i;
    to = pos + i;
    setSelection(from, to);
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
    case Qt::ImCursorPosition:
        return int(m_caret - m_rows.rowStart(m_rows.rowOf(m_caret)));
    case Qt::ImSurroundingText: {
        const std::int64_t row = m_rows.rowOf(m_caret);
        return m_text.mid(m_rows.rowStart(row), m_rows.rowLength(row));
    }
    case Qt::ImCurrentSelection:
        return selectedText();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

}  // namespace terminal
