#pragma once
// The console's edit box: a frame around an editor widget. The editor fills the text area inside
// a border zone; the frame paints that zone flat (button face, with a one-pixel line in the edit
// frame colour one pixel inside the outer edge) and never the text area. Typing, selection,
// scrolling and the text area's painting are the editor's own.
//
// The editor is a QLineEdit, a QPlainTextEdit, a QTextEdit, or any widget with a QString USER
// property and a moveCaretToStart() slot (the receive view). The frame passes its focus on to
// it; whenever the editor gains the focus, the caret goes before the first character with nothing
// selected and the view scrolls there. Tab and Shift+Tab never type a tab: they move the focus on
// along the window's tab order (an editor of a kind not listed above must leave them unhandled).
//
// To assistive technology the box is one editable text: the editor's own, with the box's tool tip
// as its description. The frame around it is a plain container without a name, a value or the
// focus, so that a screen reader meets no second text around the first.

#include <QWidget>

class CGuiEdit : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of `editor`; the editor's own frame is switched off.
    explicit CGuiEdit(QWidget* editor, QWidget* parent = nullptr);

    QWidget* editor() const { return m_editor; }
    template <class T> T* editorAs() const { return qobject_cast<T*>(m_editor); }

    QString text() const;
    void setText(const QString& text);

    // Gives the control a tool tip or replaces its text; there is one tip per control.
    void SetToolTip(const QString& text);

    // The edit frame colour: each channel of the highlight colour raised by 10, modulo 256.
    static QColor EditFrameColor(const QColor& highlight);

    // Width of the border zone around the text area, in pixels.
    static constexpr int kBorder = 2;
    int borderWidth() const { return m_border; }
    void setBorderWidth(int pixels);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moveCaretToStart();

    QWidget* m_editor;
    int m_border = kBorder;
};
