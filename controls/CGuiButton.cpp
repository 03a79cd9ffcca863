/*
 * Draws a push button entirely in paintEvent and keeps its own hot state. A mouse move inside sets
 * m_bHover and starts a 10 ms timer. The timer polls the pointer and clears the hot look once the
 * pointer is outside. Press and release repaint at once. Each paint picks one frame kind, trying
 * pressed, hot, disabled and focus in that order. It also derives the glow and light face colours
 * from the system colours.
 */
#include "controls/CGuiButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>

#include "controls/GuiSupport.h"
#include "platform/window/GdiPaint.h"
#include "platform/window/SysColors.h"

using namespace platform;

namespace {

const QColor kHotOuter(255, 202, 130);
const QColor kHotInner(255, 193, 111);

enum class FrameKind { Normal, Hot, Disabled, Focus };

}  // namespace

CGuiButton::CGuiButton(QWidget* parent) : QPushButton(parent), m_hoverTimer(this)
{
    controls::InstallAccessibleFactory();
    m_crFace = SysColor(this, COLOR_BTNFACE);
    // Mouse tracking delivers moves with no button held, which is what starts the hot state.
    setMouseTracking(true);
    m_hoverTimer.setObjectName(QStringLiteral("hoverTimer"));
    m_hoverTimer.setInterval(10);
    connect(&m_hoverTimer, &QTimer::timeout, this, &CGuiButton::onHoverTick);
}

void CGuiButton::SetCaption(const QString& text)
{
    setText(text);
    // Until this is 1, paintEvent draws no caption, even after setText().
    m_bShowText = 1;
    update();
}

void CGuiButton::SetToolTip(const QString& text)
{
    controls::SetControlToolTip(this, text);
}

// Example: highlight (0, 120, 215) quarters to (0, 30, 53); n = 202 and k = 202 - 1414 / 50 = 174,
// giving (174, 204, 227). The largest channel ends at 255 - 7n/50, so no channel exceeds 255.
QColor CGuiButton::GlowColor(const QColor& highlight)
{
    const QColor c = highlight.toRgb();
    const int qr = c.red() / 4;
    const int qg = c.green() / 4;
    const int qb = c.blue() / 4;
    const int n = 255 - std::max({qr, qg, qb});
    const int k = n - 7 * n / 50;
    return QColor(qr + k, qg + k, qb + k);
}

// Example: face (240, 240, 240) gives 180 + 61 = 241 in each channel; results stay between 61 and
// 252.
QColor CGuiButton::LightFaceColor(const QColor& face)
{
    const QColor c = face.toRgb();
    return QColor(3 * c.red() / 4 + 61, 3 * c.green() / 4 + 61, 3 * c.blue() / 4 + 61);
}

bool CGuiButton::event(QEvent* event)
{
    if (controls::SwallowDisabledToolTip(this, event))
        return true;
    if (event->type() == QEvent::ParentChange)
        controls::RefreshToolTipWindow(this);
    return QPushButton::event(event);
}

void CGuiButton::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    // Only a palette change stores the light face colour; before one, m_crFace holds the plain
    // button face read in the constructor.
    if (event->type() == QEvent::PaletteChange)
        m_crFace = LightFaceColor(SysColor(this, COLOR_BTNFACE));
}

void CGuiButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int L = 0;
    const int T = 0;
    const int R = width();
    const int B = height();
    const bool pressed = isDown();
    const bool disabled = !isEnabled();

    // A pressed button keeps the plain frame even while hot or focused.
    FrameKind kind = FrameKind::Normal;
    if (pressed)
        kind = FrameKind::Normal;
    else if (m_bHover == 1)
        kind = FrameKind::Hot;
    else if (disabled)
        kind = FrameKind::Disabled;
    else if (hasFocus())
        kind = FrameKind::Focus;

    const QColor highlight = SysColor(this, COLOR_HIGHLIGHT);
    const QColor glow = GlowColor(highlight);
    const QColor lightFace = LightFaceColor(SysColor(this, COLOR_BTNFACE));

    // Face. Row T+1 and column L+1 are left to the frames and corner pixels; the three columns
    // right of the frame and the bottom row are never painted, so the parent shows there.
    FillSolidRect(p, GdiRect(L + 2, T + 2, R - 4, B - 2), pressed ? m_crFace : SysColor(this, COLOR_BTNHIGHLIGHT));

    if (m_bShowText == 1) {
        // Example: at height 24 the vertical centre moves from 12 to 13 while pressed.
        QRect rc = GdiRect(L, T, R, pressed ? B + 2 : B);  // two rows taller: one pixel lower
        const QString caption = text();
        if (disabled) {
            // Centred on the caption's extent as written, ampersands included.
            const QFontMetrics fm(p.font());
            const int x = rc.left() + (rc.width() - fm.horizontalAdvance(caption)) / 2;
            const int y = rc.top() + (rc.height() - fm.height()) / 2;
            DrawStateDisabledText(p, QPoint(x, y), caption, SysColor(this, COLOR_BTNHIGHLIGHT),
                                  SysColor(this, COLOR_BTNSHADOW));
        } else {
            p.setPen(palette().color(QPalette::Active, QPalette::ButtonText));
            GdiDrawText(p, rc, caption, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }

    // Frame, style 3.
    const int Rf = R - 4;
    // The frame stops four pixels short of the right edge and two short of the bottom, like the
    // face.
    const int Bf = B - 2;
    const QColor outline = kind == FrameKind::Disabled ? SysColor(this, COLOR_BTNSHADOW) : highlight;
    GdiLine(p, {L + 2, T}, {Rf - 1, T}, outline);
    GdiLine(p, {L, T + 2}, {L, Bf - 1}, outline);
    GdiLine(p, {Rf, T + 2}, {Rf, Bf - 1}, outline);
    GdiLine(p, {L + 2, Bf}, {Rf - 1, Bf}, outline);
    // A disabled button keeps only the outline: no inner lines, double frame or corner pixels.
    if (kind == FrameKind::Disabled)
        return;

    // Two inner lines along the bottom and right edges, m_crFace outermost and the light face
    // inside, shade the face toward those edges.
    GdiLine(p, {L + 2, Bf - 1}, {Rf - 1, Bf - 1}, m_crFace);
    GdiLine(p, {Rf - 1, T + 2}, {Rf - 1, Bf - 1}, m_crFace);
    GdiLine(p, {L + 2, Bf - 2}, {Rf - 1, Bf - 2}, lightFace);
    GdiLine(p, {Rf - 2, T + 2}, {Rf - 2, Bf - 1}, lightFace);

    if (kind == FrameKind::Hot) {
        Draw3dRect(p, GdiRect(L + 1, T + 1, Rf, Bf), kHotOuter, kHotInner);
        Draw3dRect(p, GdiRect(L + 2, T + 2, Rf - 1, Bf - 1), kHotOuter, kHotInner);
    } else if (kind == FrameKind::Focus) {
        Draw3dRect(p, GdiRect(L + 1, T + 1, Rf, Bf), glow, glow);
        Draw3dRect(p, GdiRect(L + 2, T + 2, Rf - 1, Bf - 1), glow, glow);
    }

    // The outline lines stop two pixels short of each corner; these eight glow pixels and the four
    // highlight pixels below round off the corners.
    for (const QPoint pt : {QPoint(L + 1, T), QPoint(L, T + 1), QPoint(L + 1, Bf), QPoint(L, Bf - 1),
                            QPoint(Rf - 1, T), QPoint(Rf, T + 1), QPoint(Rf - 1, Bf), QPoint(Rf, Bf - 1)})
        FillSolidRect(p, QRect(pt, QSize(1, 1)), glow);
    for (const QPoint pt : {QPoint(L + 1, T + 1), QPoint(L + 1, Bf - 1), QPoint(Rf - 1, T + 1), QPoint(Rf - 1, Bf - 1)})
        FillSolidRect(p, QRect(pt, QSize(1, 1)), highlight);
}

void CGuiButton::mouseMoveEvent(QMouseEvent* event)
{
    // While hot, moves inside return before QPushButton sees them. Moves outside leave the hot
    // state alone; only a timer tick or a release clears it.
    if (rect().contains(event->position().toPoint())) {
        if (m_bHover == 1)
            return;
        m_bHover = 1;
        repaint();
        m_hoverTimer.start();
    }
    QPushButton::mouseMoveEvent(event);
}

void CGuiButton::mousePressEvent(QMouseEvent* event)
{
    QPushButton::mousePressEvent(event);
    // Only a left press repaints at once, so the pressed face shows before other events are
    // handled.
    if (event->button() == Qt::LeftButton)
        repaint();
}

void CGuiButton::mouseReleaseEvent(QMouseEvent* event)
{
    // A release inside emits clicked() from here, so the owner's handler has run before the hot
    // look is dropped; the handler may even have destroyed the button.
    QPointer<CGuiButton> guard(this);
    QPushButton::mouseReleaseEvent(event);
    if (!guard || event->button() != Qt::LeftButton)
        return;
    // The timer keeps running; with the pointer still inside, the next move makes the button hot
    // again.
    if (m_bHover == 1)
        m_bHover = 0;
    repaint();
}

void CGuiButton::onHoverTick()
{
    // Polling stands in for a leave event: each tick compares the pointer position with the button
    // rectangle.
    if (!rect().contains(controls::PointerPos(this))) {
        m_bHover = 0;
        repaint();
        m_hoverTimer.stop();
    }
}

#include "moc_CGuiButton.cpp"
