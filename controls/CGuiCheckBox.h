#pragma once
// The console's check box, painted by itself: a 13 x 13 box with a one-pixel ring in the highlight
// colour, a white interior (orange-tinted while the pointer is over it), a teal check mark three
// pixels thick, and the caption in its own 9-point font right of the box. It paints no background:
// the parent shows around the box and behind the caption, and every change of its look is
// repainted through the parent (the control's area in the parent is updated).
//
// The state lives in m_bChecked, which the dialog reads and presets directly (the dialog also
// presets m_bHover). A click is reported (clicked()) while the box still holds its old state; the
// box flips after the handlers have returned, so a handler acts on the inverse of m_bChecked.
// A release outside the box reports nothing and flips nothing. Space on a focused box, its
// mnemonic and the accessible toggle action act exactly like a click inside.
//
// Which state the mark shows: while pressed, m_bSavedCheck (the state at the press); otherwise
// m_bChecked, or m_bSavedCheck while m_bShowSaved is 1 (set by a press and when the pointer is
// found outside, cleared by a flip).
//
// Hover: the first mouse move inside makes the box hot and starts the hover timer at 100 ms; while
// hot every mouse move is dropped. A press runs the timer at 10 ms, a flip at 100 ms; a tick that
// finds the pointer outside drops the hot look and stops the timer.

#include <QAbstractButton>
#include <QColor>
#include <QTimer>

class CGuiCheckBox : public QAbstractButton {
    Q_OBJECT
public:
    explicit CGuiCheckBox(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // A click inside from any source but the mouse: the press, clicked(), then the flip. Does
    // nothing while the box is disabled.
    void ClickInside();

    // The font the caption is painted in: 9 points of "微软雅黑", else "宋体".
    static QFont CaptionFont();

    int m_bChecked = 0;
    int m_bShowSaved = 0;
    int m_bSavedCheck = 0;
    QColor m_crBorder;
    QColor m_crCheck{0, 170, 170};
    QColor m_crText{0, 0, 0};
    int m_bHover = 0;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void press();
    void flip();
    void onHoverTick();
    void invalidateInParent();

    QTimer m_hoverTimer;
};
