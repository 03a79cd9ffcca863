#pragma once
// The receive box: shows what arrived, as hex or text, however much of it there is.
//
// How it works: the text lives in a ReceiveText (received hex kept as its bytes) and is wrapped
// into rows by ReceiveRows at the box's width in a fixed-pitch cell grid (wide characters take
// two cells). Only the rows on screen are turned into characters and painted, so showing a
// byte costs the same whether the box holds a kilobyte or a gigabyte, and nothing is ever
// dropped: the box keeps everything until it is cleared.
//
// It behaves as a multi-line edit box: caret and selection, typing, Backspace and Delete,
// cut, copy, paste and select all from the keyboard and the context menu, scrolling with the
// keyboard, the wheel and the scroll bar, a disabled look. Received text goes to the end
// whatever the caret; the caret goes there too and the view follows it, as the box always did.
// The repaint and the scroll to the end that follow appends are batched: a burst of appends
// costs one repaint.
//
// Where things are: CellMetrics measures the font's cell grid and CaretMotion works out where the
// keys and a double click take the caret; neither needs a widget. The widget's own code is split
// by job: ReceiveView.cpp keeps the text, the caret and the selection and batches the updates,
// ReceiveView_geometry.cpp maps rows and cells to the viewport and the scroll bar,
// ReceiveView_paint.cpp paints, ReceiveView_input.cpp takes keys, mouse, menu and input method,
// ReceiveAccessible.cpp answers assistive technology.
//
// What leaves the box is bounded, however much it holds: assistive technology and an input
// method are given at most a page of the text at once (textPage()), and a copy of more than
// copyLimit() characters is refused and told (copyRefused), rather than held whole in memory
// for as long as the console owns the clipboard. "保存数据" streams any amount to a file.

#include <QAbstractScrollArea>
#include <QByteArrayView>
#include <QString>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>

#include "terminal/AsciiGlyphs.h"
#include "terminal/CaretMotion.h"
#include "terminal/CellMetrics.h"
#include "terminal/ReceiveRows.h"
#include "terminal/ReceiveSnapshot.h"
#include "terminal/ReceiveText.h"

class QAccessibleEvent;

namespace terminal {

// Qt's scroll bars and accessibility interfaces count in int: a row or a position past INT_MAX
// is given as INT_MAX.
inline int clampToInt(std::int64_t value)
{
    return int(std::min<std::int64_t>(value, INT_MAX));
}

class ReceiveView : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(QString plainText READ toPlainText WRITE setPlainText USER true)
public:
    explicit ReceiveView(QWidget* parent = nullptr);
    ~ReceiveView() override;

    // Appends at the end of the text whatever the caret; the caret goes to the end and the
    // view follows it at the next batched update.
    void appendText(const QString& text);
    // Appends bytes shown as hex ("%02X " per byte). `stored`: where these very bytes are among
    // the received bytes, for the text to refer to them there (ReceiveText); so for Latin-1.
    void appendHex(QByteArrayView bytes, const ReceivedBytes::Span* stored = nullptr);
    // Appends text given as Latin-1 bytes, as appendText(QString::fromLatin1(bytes)) does.
    void appendLatin1(QByteArrayView bytes, const ReceivedBytes::Span* stored = nullptr);
    void clear();

    QString toPlainText() const;
    void setPlainText(const QString& text);

    // The text as positions of UTF-16 characters, "\r\n" counting two.
    std::int64_t characterCount() const { return m_text.size(); }
    QString text(std::int64_t from, std::int64_t count) const { return m_text.mid(from, count); }
    // The text as it is now, for reading on another thread while the box goes on (saving it).
    std::shared_ptr<const ReceiveSnapshot> snapshot() const { return m_text.snapshot(); }
    // True while the store keeps what arrives in memory because its file failed.
    bool storedInMemory() const { return m_text.storedInMemory(); }
    // Told once, on this thread, when the store falls back to memory; see ReceiveText.
    void setStorageNoticeHandler(std::function<void(const ReceiveStorageNotice&)> handler)
    {
        m_text.setStorageNoticeHandler(std::move(handler));
    }

    std::int64_t cursorPosition() const { return m_caret; }
    std::int64_t anchorPosition() const { return m_anchor; }
    // Moves the caret; with `keepAnchor` the selection runs from the anchor to it. Up and Down
    // then start from the caret's own column.
    void setCursorPosition(std::int64_t pos, bool keepAnchor = false);
    void setSelection(std::int64_t anchor, std::int64_t caret);
    bool hasSelection() const { return m_caret != m_anchor; }
    std::int64_t selectionStart() const { return std::min(m_caret, m_anchor); }
    std::int64_t selectionEnd() const { return std::max(m_caret, m_anchor); }
    QString selectedText() const;

    // Assistive technology and an input method are given at most this many characters at once:
    // a range asked for, the whole text included (screen readers ask for it), is cut to a page,
    // and a change announced carries at most a page of its text. A reply of a few hundred
    // megabytes cannot cross the accessibility bus, and would take gigabytes to build.
    static constexpr int kTextPageCharacters = 1 << 20;
    int textPage() const { return m_textPage; }
    void setTextPage(int characters) { m_textPage = std::max(characters, 1); }
    // Tests see what the box tells assistive technology here, in place of the accessibility bus
    // (which no test platform runs); an empty hook goes back to the bus. For every view.
    static void setAnnouncementHook(std::function<void(QAccessibleEvent&)> hook);
    // A copy or cut of more characters than this copies nothing (the selection and the text stay
    // as they are) and emits copyRefused. At the limit, the clipboard holds 64 MiB of text for as
    // long as the console owns it.
    static constexpr std::int64_t kCopyLimitCharacters = std::int64_t(1) << 25;
    std::int64_t copyLimit() const { return m_copyLimit; }
    void setCopyLimit(std::int64_t characters) { m_copyLimit = characters; }

    // Geometry of the wrapped text, in viewport coordinates.
    int columns() const { return m_rows.columns(); }
    std::int64_t rowCount() const { return m_rows.rowCount(); }
    std::int64_t rowStart(std::int64_t row) const { return m_rows.rowStart(row); }
    std::int64_t rowLength(std::int64_t row) const { return m_rows.rowLength(row); }
    std::int64_t rowOf(std::int64_t pos) const { return m_rows.rowOf(pos); }
    // The characters of `row`, cut to a page (textPage()) around `near` when the row is longer:
    // while the text is laid out on another thread, all of it before the rows laid out at once
    // is one row.
    TextRange rowRange(std::int64_t row, std::int64_t near) const;
    std::int64_t firstVisibleRow() const;
    int visibleRows() const;  // rows that fit whole
    QRect characterRect(std::int64_t pos) const;
    std::int64_t positionAt(const QPoint& viewportPoint) const;
    // Scrolls the least needed to show the row of `pos`.
    void ensureVisible(std::int64_t pos);

    // Characters laid out and scrolled into view by the last batched update; the rest are
    // waiting for the next one.
    std::int64_t shownCharacterCount() const { return m_shown; }
    bool updatePending() const { return m_flushTimer.isActive(); }
    // Bytes the text and its layout hold.
    std::int64_t memoryUsed() const { return m_text.memoryUsed() + m_rows.memoryUsed(); }

    // How long appends wait to be shown together.
    static constexpr int kBatchMs = 40;

    // A change of width lays out a text of this many characters or more (tens of milliseconds
    // of work and up) on another thread: the rows at its end are laid out at once, so the box
    // shows them at the new width straight away, and the rest follows when the thread is done.
    static constexpr std::int64_t kBackgroundLayoutCharacters = std::int64_t(1) << 22;
    // True while the whole text is being laid out on the other thread: until then, rows start at
    // the end's first laid-out row, and the text before it is out of reach of the scroll bar.
    bool layoutPending() const { return m_layoutPending; }
    // Tests lay out small texts on the other thread too.
    void setBackgroundLayoutThreshold(std::int64_t characters) { m_backgroundLayoutFrom = characters; }

public slots:
    // Caret before the first character, nothing selected, the first row shown.
    void moveCaretToStart();
    void selectAll();
    // False when nothing was copied: no selection, or one over copyLimit().
    bool copy();
    void cut();
    void paste();
    // Replaces the selection with `text` (typing, pasting).
    void insert(const QString& text);

signals:
    // A copy or cut of `characters` was refused for being over `limit`.
    void copyRefused(std::int64_t characters, std::int64_t limit);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Pixels left of the first column, as an edit box keeps.
    static constexpr int kMargin = 2;

    // ReceiveView.cpp: the text, the caret and the batched updates
    // Whether changes are told to assistive technology at all, and the telling.
    static bool announcing();
    void announce(QAccessibleEvent& event);
    // Up to a page of the characters from `from` on, for announcing a change.
    QString announced(std::int64_t from, std::int64_t count) const;
    void appended(std::int64_t from);
    void flush();
    void edited(std::int64_t from);
    void removeRange(std::int64_t from, std::int64_t to);
    void caretChanged();
    void restartBlink();

    // ReceiveView_geometry.cpp: the cell grid on the viewport and the scroll bar
    ReceiveRows::WidthFn cellWidths() const;
    int columnsThatFit() const;
    void updateMetrics();
    void updateLayoutWidth();
    // The start of the rows laid out at once when the whole text is laid out on another thread:
    // just after a line break about kTailCharacters before the end; -1 when there is none to
    // start from (one endless row), and the text is laid out here.
    std::int64_t tailOrigin() const;
    void startBackgroundLayout();
    void cancelBackgroundLayout();
    void backgroundLayoutDone(std::shared_ptr<ReceiveRows> rows, std::uint64_t generation);
    void updateScrollBar();
    int pageRows() const;

    // ReceiveView_paint.cpp
    void drawRow(QPainter& p, std::int64_t row, int y) const;

    // ReceiveView_input.cpp
    bool moveByKey(QKeyEvent* event);

    ReceiveText m_text;
    ReceiveRows m_rows;
    CellMetrics m_metrics;
    AsciiGlyphs m_glyphs;
    CaretMotion m_motion;
    std::int64_t m_caret = 0;
    std::int64_t m_anchor = 0;
    int m_keptColumn = -1;  // the column Up and Down keep to
    std::int64_t m_shown = 0;
    std::int64_t m_unannounced = 0;  // start of text not yet reported to assistive technology
    int m_textPage = kTextPageCharacters;
    std::int64_t m_copyLimit = kCopyLimitCharacters;

    std::int64_t m_backgroundLayoutFrom = kBackgroundLayoutCharacters;
    std::uint64_t m_layoutGeneration = 0;  // a layout on the other thread for an older one is dropped
    bool m_layoutPending = false;
    std::shared_ptr<std::atomic<bool>> m_layoutCancel;

    QTimer m_flushTimer;
    QTimer m_blinkTimer;
    bool m_caretOn = false;
};

}  // namespace terminal
