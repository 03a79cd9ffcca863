#include "terminal/ReceiveView.h"

#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QStyleHints>

#include "terminal/SteadyScrollBar.h"

#include <algorithm>

namespace terminal {

void InstallReceiveAccessibleFactory();  // ReceiveAccessible.cpp

ReceiveView::ReceiveView(QWidget* parent)
    : QAbstractScrollArea(parent), m_metrics(font()), m_motion(m_text, m_rows, cellWidths())
{
    InstallReceiveAccessibleFactory();
    m_glyphs.setFont(font());
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBar(new SteadyScrollBar(Qt::Vertical, this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // The paint fills every pixel it is asked for: nothing underneath needs painting first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(1);
    // Filled first, the scroll bar covers its own area: what lies under it (the frame, the group
    // box, the dialog) is not painted again when it changes, whatever the style leaves unpainted.
    verticalScrollBar()->setAutoFillBackground(true);

    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(kBatchMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &ReceiveView::flush);
    connect(&m_blinkTimer, &QTimer::timeout, this, [this] {
        m_caretOn = !m_caretOn;
        viewport()->update(characterRect(m_caret));
    });

    updateLayoutWidth();
}

ReceiveView::~ReceiveView()
{
    cancelBackgroundLayout();
}

void ReceiveView::cancelBackgroundLayout()
{
    ++m_layoutGeneration;
    if (m_layoutCancel)
        m_layoutCancel->store(true);
    m_layoutPending = false;
}

// ---- content ---------------------------------------------------------------------------------

void ReceiveView::appendText(const QString& text)
{
    const std::int64_t from = m_text.size();
    m_text.appendText(text);
    appended(from);
}

void ReceiveView::appendHex(QByteArrayView bytes, const ReceivedBytes::Span* stored)
{
    const std::int64_t from = m_text.size();
    m_text.appendHex(bytes.data(), bytes.size(), stored);
    appended(from);
}

void ReceiveView::appendLatin1(QByteArrayView bytes, const ReceivedBytes::Span* stored)
{
    const std::int64_t from = m_text.size();
    m_text.appendLatin1(bytes.data(), bytes.size(), stored);
    appended(from);
}

void ReceiveView::appended(std::int64_t from)
{
    if (m_text.size() == from)
        return;
    m_rows.appended(m_text);
    // As the box always did: the caret goes to the end, nothing stays selected.
    m_caret = m_anchor = m_text.size();
    m_keptColumn = -1;
    if (!m_flushTimer.isActive())
        m_flushTimer.start();
}

void ReceiveView::flush()
{
    m_flushTimer.stop();
    // The scroll bar follows received data a few times a second; the rows follow at once.
    auto* bar = static_cast<SteadyScrollBar*>(verticalScrollBar());
    bar->setFollowing(true);
    updateScrollBar();
    ensureVisible(m_caret);
    bar->setFollowing(false);
    viewport()->update();
    m_shown = m_text.size();
    if (announcing() && m_unannounced < m_text.size()) {
        const QString text = announced(m_unannounced, m_text.size() - m_unannounced);
        if (!text.isEmpty()) {
            QAccessibleTextInsertEvent inserted(this, clampToInt(m_unannounced), text);
            announce(inserted);
        }
    }
    m_unannounced = m_text.size();
    caretChanged();
}

namespace {

std::function<void(QAccessibleEvent&)>& AnnouncementHook()
{
    static std::function<void(QAccessibleEvent&)> hook;
    return hook;
}

}  // namespace

void ReceiveView::setAnnouncementHook(std::function<void(QAccessibleEvent&)> hook)
{
    AnnouncementHook() = std::move(hook);
}

bool ReceiveView::announcing()
{
    return QAccessible::isActive() || AnnouncementHook();
}

void ReceiveView::announce(QAccessibleEvent& event)
{
    if (const auto& hook = AnnouncementHook())
        hook(event);
    else
        QAccessible::updateAccessibility(&event);
}

QString ReceiveView::announced(std::int64_t from, std::int64_t count) const
{
    // The first page: what was typed or what arrived first, at its true position. The positions
    // the interface can carry end at INT_MAX.
    return m_text.mid(from, std::min({count, std::int64_t(m_textPage), INT_MAX - from}));
}

void ReceiveView::clear()
{
    // Told as the removal of the text, with its first page. (The accessibility bridge reads an
    // event of a text change as the event class its type names: a bare event would be misread.)
    const bool told = announcing() && !m_text.isEmpty();
    const QString removed = told ? announced(0, m_text.size()) : QString();
    cancelBackgroundLayout();
    m_text.clear();
    m_rows.relayout(m_text);
    m_caret = m_anchor = 0;
    m_keptColumn = -1;
    m_shown = m_unannounced = 0;
    m_flushTimer.stop();
    updateScrollBar();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    if (told) {
        QAccessibleTextRemoveEvent gone(this, 0, removed);
        announce(gone);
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
    if (m_layoutPending)
        updateLayoutWidth();  // the text the other thread lays out changed: start again
    else
        m_rows.edited(m_text, from);
    m_keptColumn = -1;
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
    m_keptColumn = -1;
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
    setCursorPosition(0);
    verticalScrollBar()->setValue(0);
}

void ReceiveView::selectAll()
{
    m_anchor = 0;
    m_caret = m_text.size();
    m_keptColumn = -1;
    viewport()->update();
    caretChanged();
}

bool ReceiveView::copy()
{
    if (!hasSelection())
        return false;
    const std::int64_t characters = selectionEnd() - selectionStart();
    if (characters > m_copyLimit) {
        emit copyRefused(characters, m_copyLimit);
        return false;
    }
    QGuiApplication::clipboard()->setText(selectedText());
    return true;
}

void ReceiveView::cut()
{
    // What could not be copied stays in the box.
    if (copy())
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
    if (!announcing())
        return;
    QAccessibleTextCursorEvent moved(this, clampToInt(m_caret));
    announce(moved);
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

}  // namespace terminal

#include "moc_ReceiveView.cpp"
