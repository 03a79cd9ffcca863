/*
 * Draws a check box whose check state lives in m_bChecked rather than in QAbstractButton. Every
 * kind of click runs press(), then the base class's clicked(), then flip(). press() saves the
 * state to show, and flip() inverts m_bChecked and tells accessibility. A 10 or 100 ms timer polls
 * the pointer to end the hot look. Nothing here paints a background, so every repaint is requested
 * through the parent's area.
 */
#include "controls/CGuiCheckBox.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "controls/GuiSupport.h"
#include "platform/window/GdiPaint.h"
#include "platform/window/SysColors.h"

using namespace platform;

namespace {

constexpr int kBoxSize = 13;
constexpr int kHoverPeriodMs = 100;
constexpr int kPressedPeriodMs = 10;

}  // namespace

CGuiCheckBox::CGuiCheckBox(QWidget* parent) : QAbstractButton(parent), m_hoverTimer(this)
{
    controls::InstallAccessibleFactory();
    m_crBorder = SysColor(this, COLOR_HIGHLIGHT);
    setMouseTracking(true);
    m_hoverTimer.setObjectName(QStringLiteral("hoverTimer"));
    connect(&m_hoverTimer, &QTimer::timeout, this, &CGuiCheckBox::onHoverTick);
}

QFont CGuiCheckBox::CaptionFont()
{
    QFont font;
    // setFamilies sets a fallback order: the second family is used where the first is missing.
    font.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("宋体")});
    font.setPointSize(9);
    return font;
}

QSize CGuiCheckBox::sizeHint() const
{
    const QFontMetrics fm(CaptionFont(), this);
    // The width is the box, one pixel of gap and the caption's advance, counting any ampersands.
    // The height is the larger of 13 and the font height.
    return QSize(kBoxSize + 1 + fm.horizontalAdvance(text()), qMax(kBoxSize, fm.height()));
}

void CGuiCheckBox::ClickInside()
{
    if (!isEnabled())
        return;
    // The guard catches a clicked() handler that deleted the box; flip() is then skipped.
    QPointer<CGuiCheckBox> guard(this);
    press();
    click();
    if (guard)
        flip();
}

bool CGuiCheckBox::event(QEvent* event)
{
    if (controls::SwallowDisabledToolTip(this, event))
        return true;
    if (event->type() == QEvent::Shortcut) {
        // The mnemonic of the caption: a keyboard click, flipped like any other.
        setFocus(Qt::ShortcutFocusReason);
        ClickInside();
        // Returning true keeps QAbstractButton's own shortcut handling from running too.
        return true;
    }
    return QAbstractButton::event(event);
}

void CGuiCheckBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int H = height();

    // Example: height 21 gives boxTop 4 and a box from 4 to 17. At height 13 or less the box
    // starts at 0 and ends at H.
    const int boxTop = H > kBoxSize ? (H - kBoxSize) / 2 : 0;
    const QRect box = GdiRect(0, boxTop, kBoxSize, H > kBoxSize ? boxTop + kBoxSize : H);
    const QRect caption = GdiRect(kBoxSize + 1, 0, width(), H);

    Draw3dRect(p, box, m_crBorder, m_crBorder);

    const QRect in = box.adjusted(1, 1, -1, -1);
    if (m_bHover != 1) {
        FillSolidRect(p, in, SysColor(this, COLOR_BTNHIGHLIGHT));
    } else {
        // The hot interior: two orange rings and a highlight in the top-left corner; the inner
        // 7 x 7 pixels are not painted.
        const QColor ring1(255, 203, 121);
        const QColor ring2(255, 204, 122);
        Draw3dRect(p, in, ring1, ring1);
        Draw3dRect(p, in.adjusted(1, 1, -1, -1), ring2, ring2);
        const int x0 = in.left();
        const int y0 = in.top();
        const auto pixel = [&p](int x, int y, const QColor& c) { FillSolidRect(p, QRect(x, y, 1, 1), c); };
        const QColor white(254, 255, 255);
        const QColor cream(255, 243, 217);
        const QColor amber(254, 220, 139);
        const QColor peach(255, 220, 185);
        pixel(x0, y0, white);
        pixel(x0, y0 + 1, white);
        for (int y = y0 + 2; y <= y0 + 9; ++y)
            pixel(x0, y, cream);
        for (int x = x0 + 1; x <= x0 + 7; ++x)
            pixel(x, y0, cream);
        for (int x = x0 + 1; x <= x0 + 7; ++x)
            pixel(x, y0 + 1, amber);
        pixel(x0 + 1, y0 + 2, SysColor(this, COLOR_BTNHIGHLIGHT));
        for (int y = y0 + 3; y <= y0 + 6; ++y)
            pixel(x0 + 1, y, peach);
    }

    // The mark area is two pixels inside the box: 9 x 9 for a full box.
    const QRect mark = in.adjusted(1, 1, -1, -1);

    p.save();
    p.setFont(CaptionFont());
    p.setPen(m_crText);
    GdiDrawText(p, caption, text(), DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    p.restore();

    // While held down, the state saved at the press is shown, so the mark stays put until flip().
    const bool showMark = isDown() ? m_bSavedCheck == 1
                                   : (m_bChecked == 1 && m_bShowSaved == 0) || (m_bSavedCheck == 1 && m_bShowSaved == 1);
    if (showMark) {
        const int l = mark.left();
        const int t = mark.top();
        const int r = l + mark.width();
        const int b = t + mark.height();
        const int h = (b - t) / 2;
        // Each pass draws both strokes one pixel higher, giving a three-pixel mark. Example: mark
        // (2, 6) 9 x 9 gives h 4 and, for k = 0, strokes from (3, 11) to (5, 13) to (10, 8).
        for (int k = 0; k < 3; ++k) {
            GdiLine(p, {l + 1, t + h + 1 - k}, {l + 3, b - 2 - k}, m_crCheck);
            GdiLine(p, {l + 3, b - 2 - k}, {r - 1, t + 2 - k}, m_crCheck);
        }
    }
}

void CGuiCheckBox::mouseMoveEvent(QMouseEvent* event)
{
    if (m_bHover == 1)
        return;
    if (rect().contains(event->position().toPoint())) {
        m_bHover = 1;
        invalidateInParent();
        m_hoverTimer.start(kHoverPeriodMs);
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CGuiCheckBox::mousePressEvent(QMouseEvent* event)
{
    QAbstractButton::mousePressEvent(event);
    // The base class has set the down state; press() then saves the check state for the mark.
    if (event->button() == Qt::LeftButton)
        press();
}

void CGuiCheckBox::mouseReleaseEvent(QMouseEvent* event)
{
    // Read before the base call, because that call emits clicked() and a handler may move or
    // delete the box.
    const bool inside = event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    QPointer<CGuiCheckBox> guard(this);
    QAbstractButton::mouseReleaseEvent(event);  // clicked() for a release inside, before the flip
    if (guard && inside)
        flip();
}

void CGuiCheckBox::keyPressEvent(QKeyEvent* event)
{
    const bool wasDown = isDown();
    QAbstractButton::keyPressEvent(event);
    // press() runs only when the box turns down, so auto-repeated keys do not save the state
    // again.
    if (!wasDown && isDown())
        press();
}

void CGuiCheckBox::keyReleaseEvent(QKeyEvent* event)
{
    // Space released on a pressed box is a click: clicked() from the base class, then the flip.
    const bool clicks = (event->key() == Qt::Key_Space || event->key() == Qt::Key_Select) && !event->isAutoRepeat()
                        && isDown();
    // clicks was read before this call because the base class clears the down state here.
    QPointer<CGuiCheckBox> guard(this);
    QAbstractButton::keyReleaseEvent(event);
    if (guard && clicks)
        flip();
}

void CGuiCheckBox::press()
{
    m_bShowSaved = 1;
    m_bSavedCheck = m_bChecked;
    invalidateInParent();
    // The 10 ms period makes a keyboard press with the pointer elsewhere end the hot look on the
    // first tick.
    m_hoverTimer.start(kPressedPeriodMs);
}

void CGuiCheckBox::flip()
{
    m_bShowSaved = 0;
    m_bHover = 0;
    m_bChecked = m_bChecked == 1 ? 0 : 1;
    m_bSavedCheck = m_bChecked;
    m_hoverTimer.start(kHoverPeriodMs);
    invalidateInParent();

    // Only the checked flag is marked as changed; the accessible interface reads the new value
    // from m_bChecked.
    QAccessible::State changed;
    changed.checked = true;
    QAccessibleStateChangeEvent notice(this, changed);
    QAccessible::updateAccessibility(&notice);
}

void CGuiCheckBox::onHoverTick()
{
    if (!rect().contains(controls::PointerPos(this))) {
        // The mark now shows m_bSavedCheck, which press() or flip() last set.
        m_bShowSaved = 1;
        m_bHover = 0;
        invalidateInParent();
        m_hoverTimer.stop();
    }
}

void CGuiCheckBox::invalidateInParent()
{
    // The parent repaints the box's rectangle, supplying the background this widget never paints;
    // a box without a parent updates itself.
    if (QWidget* parent = parentWidget())
        parent->update(geometry());
    else
        update();
}

#include "moc_CGuiCheckBox.cpp"
