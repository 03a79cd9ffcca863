#pragma once
// The console's push button, painted by itself: a white face inside a one-pixel outline in the
// highlight colour with bevelled corners; an orange double frame while the pointer is over it; a
// double frame in the glow colour (a tint of the highlight colour) while it has the focus; the
// face in m_crFace with the caption one pixel lower while it is pressed; a grey outline and an
// embossed caption while it is disabled.
//
// The caption is the button's text, painted only once SetCaption() has been called (later
// setText() calls are then painted too). Clicks are QAbstractButton::clicked, emitted from the
// release before the hot look is dropped.
//
// Hover: the first mouse move inside makes the button hot and starts the hover timer (10 ms);
// while hot, moves inside are dropped. A tick that finds the pointer outside clears the hot look
// and stops the timer. A release clears the hot look but leaves the timer running.

#include <QColor>
#include <QPushButton>
#include <QTimer>

class CGuiButton : public QPushButton {
    Q_OBJECT
public:
    explicit CGuiButton(QWidget* parent = nullptr);

    void SetCaption(const QString& text);
    void SetToolTip(const QString& text);

    // The glow colour from the highlight colour: each channel quartered, then all raised by
    // k = n - floor(0.14 n), n = 255 - the largest quartered channel.
    static QColor GlowColor(const QColor& highlight);
    // The light face colour from the button-face colour: each channel c becomes floor(3c / 4) + 61.
    static QColor LightFaceColor(const QColor& face);

    int m_bHover = 0;      // 1 while the pointer is taken to be over the button
    int m_bShowText = 0;   // 1 once SetCaption() was called: only then is the caption painted
    QColor m_crFace;       // pressed face and inner frame line; the light face colour after a palette change

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void onHoverTick();

    QTimer m_hoverTimer;
};
