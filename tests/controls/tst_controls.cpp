// The painted button, check box and edit: their pixels in each state, pointer tracking with the
// hover timers, the click order, the focus caret, tool tips and accessibility.

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCursor>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>

#include <memory>

#include "controls/CGuiButton.h"
#include "controls/CGuiCheckBox.h"
#include "controls/CGuiEdit.h"

namespace {

// The highlight role: the tests expect a button's outline and the check box's ring in exactly this
// value.
const QColor kHighlight(51, 153, 255);
const QColor kFace(240, 240, 240);
// The light role: a button's face at (10, 10) is this white in every state except pressed.
const QColor kWhite(255, 255, 255);
// The dark role: the outline of a disabled button that is not hot, and the shadow part of a
// disabled caption.
const QColor kShadow(160, 160, 160);
const QColor kWindow(90, 60, 30);  // the parent's background, wherever a control paints nothing
const QColor kBase(250, 250, 200);  // an editor's text area
// What GlowColor returns for kHighlight: a button's corner pixel, and under focus its row 1 and
// inner lines.
const QColor kGlow(178, 204, 229);
// What LightFaceColor returns for kFace: the light line at row 20 of a normal button.
const QColor kLightFace(241, 241, 241);
// Row 1 of a hot button. kHotB below is on its inner lines at rows 20 and 21 and column 55.
const QColor kHotA(255, 202, 130);
const QColor kHotB(255, 193, 111);
// The check mark's colour. The tests find the mark by collecting every pixel of exactly this
// value.
const QColor kTeal(0, 170, 170);

// Each role the controls read gets its own distinct colour, so the colour of a grabbed pixel tells
// which role painted it.
QPalette TestPalette()
{
    QPalette pal;
    pal.setColor(QPalette::Highlight, kHighlight);
    pal.setColor(QPalette::Button, kFace);
    pal.setColor(QPalette::Light, kWhite);
    pal.setColor(QPalette::Dark, kShadow);
    pal.setColor(QPalette::Window, kWindow);
    pal.setColor(QPalette::Base, kBase);
    pal.setColor(QPalette::ButtonText, Qt::black);
    return pal;
}

// A font whose glyphs are drawn in the pen colour only, so caption pixels can be told apart.
QFont SharpFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

QColor At(const QImage& image, int x, int y)
{
    // A QColor made from a QRgb ignores the alpha byte and is opaque, so a grabbed pixel compares
    // equal to the opaque constants above.
    return QColor(image.pixel(x, y)).toRgb();
}

// Both ends of the area are scanned, because QRect's right() and bottom() are its last pixels.
// Matches are exact, so a pixel blended towards another colour is not collected, and an area with
// no match gives an empty set.
QSet<QPoint> PixelsOf(const QImage& image, const QColor& color, const QRect& area)
{
    QSet<QPoint> set;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (At(image, x, y) == color)
                set.insert(QPoint(x, y));
    return set;
}

// Comparing a set with a shifted copy checks that a whole drawing moved by one offset without
// changing shape.
QSet<QPoint> Shifted(const QSet<QPoint>& set, QPoint by)
{
    QSet<QPoint> out;
    for (const QPoint& p : set)
        out.insert(p + by);
    return out;
}

// The receive view's contract as CGuiEdit uses it: a scroll area with a moveCaretToStart() slot.
class CaretView : public QAbstractScrollArea {
    Q_OBJECT
    Q_PROPERTY(QString plainText READ plainText USER true)
public:
    // A fixed text behind the user property. The accessibility test expects a CGuiEdit wrapped
    // around this view to report an empty value, so the frame is not expected to read it.
    QString plainText() const { return QStringLiteral("what arrived"); }
    // Counts the slot's calls, so editCaretToStart can tell how often the wrapping CGuiEdit asked
    // the view to move its caret.
    int caretMoves = 0;
public slots:
    void moveCaretToStart() { ++caretMoves; }
};

}  // namespace

class TestControls : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void derivedColours_data();
    void derivedColours();

    void buttonFrame_data();
    void buttonFrame();
    void buttonCaption();
    void buttonPaletteChange();
    void buttonHover();
    void buttonClick();

    void checkBoxBox_data();
    void checkBoxBox();
    void checkBoxMark_data();
    void checkBoxMark();
    void checkBoxHotInterior();
    void checkBoxCaptionFont();
    void checkBoxClick();
    void checkBoxReleaseOutside();
    void checkBoxPresetStartsHot();
    void checkBoxSpaceFlips();

    void editRings_data();
    void editRings();
    void editCaretToStart_data();
    void editCaretToStart();

    void toolTips_data();
    void toolTips();
    void accessibility();

private:
    // Grabs the control from its parent, so that what the control leaves unpainted shows the
    // parent's background.
    static QImage Shot(QWidget* control)
    {
        return control->parentWidget()->grab(control->geometry()).toImage();
    }
    // On the 320 x 200 host the pointer lands at (318, 198), right of and below every control the
    // tests place, so no control starts hot.
    void movePointerAway() { QCursor::setPos(m_host->mapToGlobal(QPoint(m_host->width() - 2, m_host->height() - 2))); }
    void showHost();

    std::unique_ptr<QWidget> m_host;
};

void TestControls::init()
{
    m_host = std::make_unique<QWidget>();
    m_host->setPalette(TestPalette());
    m_host->resize(320, 200);
    // 320 x 200 leaves room for the controls at (20, 20) and the second control at (20, 100), with
    // the pointer's resting place clear of them.
    m_host->setFocusPolicy(Qt::StrongFocus);  // holds the focus unless a test gives it to a control
}

void TestControls::cleanup()
{
    m_host.reset();
}

void TestControls::showHost()
{
    // The host is first exposed and then made active, so the focus moves and pointer position that
    // follow apply to a shown, active window.
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    m_host->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
    m_host->setFocus();
    // The pointer is parked last, after any window movement, so it really lies over no control
    // when the test starts.
    movePointerAway();
}

void TestControls::derivedColours_data()
{
    QTest::addColumn<QColor>("highlight");
    QTest::addColumn<QColor>("glow");
    QTest::addColumn<QColor>("editFrame");
    QTest::addColumn<QColor>("face");
    QTest::addColumn<QColor>("lightFace");
    // Both rows expect the edit frame to be the highlight plus 10 per channel, kept to eight bits
    // (blue 255 gives 9). The second row's face and light face match the values
    // buttonPaletteChange expects.
    QTest::newRow("blue highlight, light grey face")
        << QColor(51, 153, 255) << QColor(178, 204, 229) << QColor(61, 163, 9) << QColor(240, 240, 240)
        << QColor(241, 241, 241);
    QTest::newRow("navy highlight, warm grey face")
        << QColor(10, 36, 106) << QColor(199, 206, 223) << QColor(20, 46, 116) << QColor(212, 208, 200)
        << QColor(220, 217, 211);
}

// The derived colours as the controls paint them: glow on a focused button's corner, light face
// on its inner line, the edit frame colour on an edit's inner ring.
void TestControls::derivedColours()
{
    QFETCH(QColor, highlight);
    QFETCH(QColor, glow);
    QFETCH(QColor, editFrame);
    QFETCH(QColor, face);
    QFETCH(QColor, lightFace);

    // The three static helpers are checked on their own before the same values are looked for in
    // painted pixels.
    QCOMPARE(CGuiButton::GlowColor(highlight), glow);
    QCOMPARE(CGuiButton::LightFaceColor(face), lightFace);
    QCOMPARE(CGuiEdit::EditFrameColor(highlight), editFrame);

    QPalette pal = TestPalette();
    pal.setColor(QPalette::Highlight, highlight);
    pal.setColor(QPalette::Button, face);
    // The palette is set before the controls exist, so they inherit it and derive their colours
    // from the fetched highlight and face.
    m_host->setPalette(pal);
    auto* button = new CGuiButton(m_host.get());
    button->setGeometry(20, 20, 60, 24);
    auto* edit = new CGuiEdit(new QLineEdit, m_host.get());
    edit->setGeometry(20, 60, 60, 20);
    showHost();

    button->setFocus();
    QTRY_VERIFY(button->hasFocus());
    QImage image = Shot(button);
    QCOMPARE(At(image, 1, 0), glow);        // corner pixel
    QCOMPARE(At(image, 1, 1), highlight);   // inner corner pixel

    // Clearing the focus brings back the normal frame, whose rows 20 and 21 carry the light face
    // and the unchanged face colour.
    button->clearFocus();
    image = Shot(button);
    QCOMPARE(At(image, 10, 20), lightFace);  // inner line of the normal frame
    QCOMPARE(At(image, 10, 21), face);       // m_crFace until the palette changes

    // Row 1 at column 30 is the ring inside the edit's outer frame. editRings shows it in the edit
    // frame colour when the border zone is at least two pixels wide.
    QCOMPARE(At(Shot(edit), 30, 1), editFrame);
}

void TestControls::buttonFrame_data()
{
    // The button is 60 x 24: outline columns 0 and Rf = 56, rows 0 and Bf = 22.
    QTest::addColumn<bool>("hot");
    QTest::addColumn<bool>("focus");
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QColor>("faceAt");     // (10, 10)
    QTest::addColumn<QColor>("outline");    // (10, 0), (0, 10), (56, 10), (10, 22)
    QTest::addColumn<QColor>("rowT1");      // (10, 1): just inside the top outline
    QTest::addColumn<QColor>("innerLine");  // (10, 21): m_crFace line, or the frames
    QTest::addColumn<QColor>("lightLine");  // (10, 20)
    QTest::addColumn<QColor>("rightLine");  // (55, 10)
    QTest::addColumn<QColor>("corner");     // (1, 0), glow corner pixel
    QTest::addColumn<QColor>("innerCorner");  // (1, 1)

    // The normal row has a white face, leaves row 1 to the parent and uses the button colour only
    // on row 21 and column 55. Each row after it changes one state to show which state wins.
    QTest::newRow("normal") << false << false << false << true << kWhite << kHighlight << kWindow << kFace
                            << kLightFace << kFace << kGlow << kHighlight;
    QTest::newRow("hot") << true << false << false << true << kWhite << kHighlight << kHotA << kHotB << kHotB
                         << kHotB << kGlow << kHighlight;
    QTest::newRow("focus") << false << true << false << true << kWhite << kHighlight << kGlow << kGlow << kGlow
                           << kGlow << kGlow << kHighlight;
    QTest::newRow("hot beats focus") << true << true << false << true << kWhite << kHighlight << kHotA << kHotB
                                     << kHotB << kHotB << kGlow << kHighlight;
    // Pressed wins over hover and focus: the face takes the face colour and every line matches the
    // normal row.
    QTest::newRow("pressed beats hot and focus") << true << true << true << true << kFace << kHighlight << kWindow
                                                 << kFace << kLightFace << kFace << kGlow << kHighlight;
    // The hover flag is clear here, so the disabled look applies: a shadow outline, white inner
    // lines and both corner pixels left to the parent.
    QTest::newRow("disabled: open outline, no inner lines") << false << false << false << false << kWhite << kShadow
                                                            << kWindow << kWhite << kWhite << kWhite << kWindow
                                                            << kWindow;
    // With the hover flag set, the disabled button paints exactly like the enabled hot row.
    QTest::newRow("disabled but hot") << true << false << false << false << kWhite << kHighlight << kHotA << kHotB
                                      << kHotB << kHotB << kGlow << kHighlight;
}

void TestControls::buttonFrame()
{
    QFETCH(bool, hot);
    QFETCH(bool, focus);
    QFETCH(bool, pressed);
    QFETCH(bool, enabled);

    auto* button = new CGuiButton(m_host.get());
    button->setGeometry(20, 20, 60, 24);
    auto* other = new QLineEdit(m_host.get());
    other->setGeometry(20, 100, 60, 20);
    showHost();
    // The other control holds the focus, so the button is unfocused unless the row asks for focus.
    other->setFocus();

    // The flag is written without moving the pointer. The grab renders the control again, so the
    // flag shows without an update.
    button->m_bHover = hot ? 1 : 0;
    if (focus) {
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
    }
    button->setDown(pressed);
    button->setEnabled(enabled);

    const QImage image = Shot(button);
    QTEST(At(image, 10, 10), "faceAt");
    QTEST(At(image, 10, 0), "outline");
    QTEST(At(image, 0, 10), "outline");
    QTEST(At(image, 56, 10), "outline");
    QTEST(At(image, 10, 22), "outline");
    QTEST(At(image, 10, 1), "rowT1");
    QTEST(At(image, 10, 21), "innerLine");
    QTEST(At(image, 10, 20), "lightLine");
    QTEST(At(image, 55, 10), "rightLine");
    QTEST(At(image, 1, 0), "corner");
    QTEST(At(image, 1, 1), "innerCorner");

    // Never painted by the button: the outer corners, the three columns right of the frame and
    // the bottom row.
    for (const QPoint p : {QPoint(0, 0), QPoint(56, 0), QPoint(0, 22), QPoint(56, 22), QPoint(57, 10),
                           QPoint(59, 10), QPoint(10, 23), QPoint(59, 23)})
        QCOMPARE(At(image, p.x(), p.y()), kWindow);
}

void TestControls::buttonCaption()
{
    auto* button = new CGuiButton(m_host.get());
    button->setGeometry(20, 20, 80, 30);
    button->setFont(SharpFont());
    showHost();
    // Two pixels in from every side, past the outline and inner lines, so black pixels here belong
    // to the caption.
    const QRect face(2, 2, 72, 26);

    button->setText(QStringLiteral("HM"));
    QVERIFY2(PixelsOf(Shot(button), Qt::black, face).isEmpty(), "a caption before SetCaption() is not painted");

    button->SetCaption(QStringLiteral("打开"));
    button->setText(QStringLiteral("HM"));  // later captions are painted
    const QSet<QPoint> normal = PixelsOf(Shot(button), Qt::black, face);
    QVERIFY(!normal.isEmpty());

    button->setDown(true);
    // The pressed caption is the normal one moved down one pixel, every glyph pixel included.
    QCOMPARE(PixelsOf(Shot(button), Qt::black, face), Shifted(normal, QPoint(0, 1)));
    button->setDown(false);

    // Disabled: embossed, the shadow part in COLOR_BTNSHADOW where the caption stood (the white
    // part vanishes on the white face).
    button->setEnabled(false);
    const QImage disabled = Shot(button);
    QVERIFY(PixelsOf(disabled, Qt::black, face).isEmpty());
    // The smaller area only matches if the normal caption keeps one pixel away from the face
    // rectangle's border.
    QCOMPARE(PixelsOf(disabled, kShadow, face.adjusted(1, 1, -1, -1)), normal);
}

void TestControls::buttonPaletteChange()
{
    auto* button = new CGuiButton(m_host.get());
    button->setGeometry(20, 20, 60, 24);
    showHost();
    QCOMPARE(button->m_crFace, kFace);

    QPalette pal = TestPalette();
    pal.setColor(QPalette::Button, QColor(212, 208, 200));
    m_host->setPalette(pal);  // reaches the button as a palette change
    // The face colour is derived again from the new button colour: (212, 208, 200) becomes (220,
    // 217, 211).
    QCOMPARE(button->m_crFace, QColor(220, 217, 211));
    button->setDown(true);
    QCOMPARE(At(Shot(button), 10, 10), QColor(220, 217, 211));
}

void TestControls::buttonHover()
{
    auto* button = new CGuiButton(m_host.get());
    button->setGeometry(20, 20, 60, 24);
    showHost();
    auto* timer = button->findChild<QTimer*>(QStringLiteral("hoverTimer"));
    QVERIFY(timer);
    // The button's hover timer fires every 10 ms.
    QCOMPARE(timer->interval(), 10);

    QTest::mouseMove(button, QPoint(30, 12));
    QCOMPARE(button->m_bHover, 1);
    QVERIFY(timer->isActive());
    QCOMPARE(At(Shot(button), 10, 1), kHotA);

    QTest::mouseMove(m_host.get(), QPoint(200, 150));
    // The flag clears on a timer tick that finds the pointer outside, not on the move itself, so
    // the test polls; after that tick the timer stops.
    QTRY_COMPARE(button->m_bHover, 0);
    QVERIFY(!timer->isActive());
    QCOMPARE(At(Shot(button), 10, 1), kWindow);
}

void TestControls::buttonClick()
{
    auto* button = new CGuiButton(m_host.get());
    button->setGeometry(20, 20, 60, 24);
    showHost();
    auto* timer = button->findChild<QTimer*>(QStringLiteral("hoverTimer"));

    QList<int> hoverInHandler;
    connect(button, &QAbstractButton::clicked, this, [&] { hoverInHandler << button->m_bHover; });

    QTest::mouseMove(button, QPoint(30, 12));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(30, 12));
    // The handler reads the flag during the clicked emission, so it sees the button still hot.
    QCOMPARE(hoverInHandler, QList<int>{1});  // the handler runs before the hot look is dropped
    QCOMPARE(button->m_bHover, 0);
    // The click clears hover with the pointer still inside but keeps the timer running, so the
    // next move can restore the hot look.
    QVERIFY(timer->isActive());
    const QImage afterClick = Shot(button);
    QCOMPARE(At(afterClick, 10, 1), kGlow);  // focused by the click, no longer hot
    QCOMPARE(At(afterClick, 10, 21), kGlow);

    QTest::mouseMove(button, QPoint(31, 12));
    QCOMPARE(button->m_bHover, 1);
    QCOMPARE(At(Shot(button), 10, 1), kHotA);

    // Press inside, release outside: no click.
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(30, 12));
    // The release at x 90 falls outside the 60-pixel width, so the press ends with no click.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(90, 12));
    QCOMPARE(hoverInHandler.size(), 1);
    QVERIFY(!button->isDown());
}

void TestControls::checkBoxBox_data()
{
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("boxHeight");
    QTest::newRow("10 pixels high: 13 x 10 from the top") << 10 << 0 << 10;
    QTest::newRow("13 pixels high") << 13 << 0 << 13;
    QTest::newRow("20 pixels high: 13 x 13 from top 3") << 20 << 3 << 13;
}

void TestControls::checkBoxBox()
{
    QFETCH(int, height);
    QFETCH(int, top);
    QFETCH(int, boxHeight);

    auto* box = new CGuiCheckBox(m_host.get());
    box->setGeometry(20, 20, 80, height);
    showHost();

    const QImage image = Shot(box);
    // The ring is always 13 wide and boxHeight tall. For 20 rows it runs over rows 3 to 15; for 10
    // rows it is cut to rows 0 to 9.
    const QRect ring(0, top, 13, boxHeight);
    QSet<QPoint> expected;
    for (int x = ring.left(); x <= ring.right(); ++x)
        expected << QPoint(x, ring.top()) << QPoint(x, ring.bottom());
    for (int y = ring.top(); y <= ring.bottom(); ++y)
        expected << QPoint(ring.left(), y) << QPoint(ring.right(), y);
    // Exactly the ring carries the highlight: no highlight pixel inside it, in the caption area or
    // in the rows above and below it.
    QCOMPARE(PixelsOf(image, kHighlight, image.rect()), expected);
    QCOMPARE(PixelsOf(image, kWhite, image.rect()), PixelsOf(image, kWhite, ring.adjusted(1, 1, -1, -1)));
    // The white interior is 11 wide and two rows shorter than the ring: 11 x 11 = 121 pixels for
    // 13 rows, and 11 x 8 = 88 for 10 rows. No other pixel of the control is white.
    QCOMPARE(PixelsOf(image, kWhite, image.rect()).size(), 11 * (boxHeight - 2));
    // No background: the parent shows outside the box.
    QCOMPARE(At(image, 13, height / 2), kWindow);
    QCOMPARE(At(image, 79, height - 1), kWindow);
}

void TestControls::checkBoxMark_data()
{
    QTest::addColumn<bool>("pressed");
    QTest::addColumn<int>("checked");
    QTest::addColumn<int>("showSaved");
    QTest::addColumn<int>("savedCheck");
    QTest::addColumn<bool>("mark");
    QTest::newRow("checked") << false << 1 << 0 << 0 << true;
    QTest::newRow("unchecked") << false << 0 << 0 << 1 << false;
    QTest::newRow("checked, saved copy 0 shown") << false << 1 << 1 << 0 << false;
    QTest::newRow("unchecked, saved copy 1 shown") << false << 0 << 1 << 1 << true;
    QTest::newRow("pressed shows the saved copy 1") << true << 0 << 0 << 1 << true;
    // Together these rows give the rule the mark follows: while pressed or showing the saved copy
    // it draws savedCheck, otherwise m_bChecked.
    QTest::newRow("pressed shows the saved copy 0") << true << 1 << 0 << 0 << false;
}

void TestControls::checkBoxMark()
{
    QFETCH(bool, pressed);
    QFETCH(int, checked);
    QFETCH(int, showSaved);
    QFETCH(int, savedCheck);
    QFETCH(bool, mark);

    auto* box = new CGuiCheckBox(m_host.get());
    box->setGeometry(20, 20, 80, 13);
    showHost();
    box->m_bChecked = checked;
    box->m_bShowSaved = showSaved;
    box->m_bSavedCheck = savedCheck;
    box->setDown(pressed);

    // Three strokes, each from the left down to (3, 7 - k) and up to the right edge, end points
    // excluded, in the 9 x 9 mark rectangle at (2, 2).
    QSet<QPoint> strokes;
    // Stroke k starts at (1, 5 - k) and (2, 6 - k), reaches its lowest point (3, 7 - k) and rises
    // five pixels to (7, 3 - k). That is seven pixels per stroke and 21 in all, no two alike.
    // Shifted by (2, 2), stroke 0 runs through (3, 7), (5, 9) and (9, 5).
    for (int k = 0; k < 3; ++k) {
        strokes << QPoint(1, 5 - k) << QPoint(2, 6 - k);
        for (int i = 0; i < 5; ++i)
            strokes << QPoint(3 + i, 7 - k - i);
    }
    const QSet<QPoint> expected = mark ? Shifted(strokes, QPoint(2, 2)) : QSet<QPoint>();
    const QImage image = Shot(box);
    // The whole control is scanned, so the mark must not only contain these pixels but have no
    // teal pixel anywhere else.
    QCOMPARE(PixelsOf(image, kTeal, image.rect()), expected);
}

void TestControls::checkBoxHotInterior()
{
    auto* box = new CGuiCheckBox(m_host.get());
    box->setGeometry(20, 20, 80, 13);
    showHost();
    // The flag is set after showing, without a pointer move; the grab renders the hot look from
    // the flag alone.
    box->m_bHover = 1;
    const QImage image = Shot(box);

    // The samples pin the band borders of the hot look: column 1 changes between rows 2 and 3, row
    // 1 between columns 8 and 9, and column 2 between rows 3, 4 and 8.
    QCOMPARE(At(image, 1, 1), QColor(254, 255, 255));
    QCOMPARE(At(image, 1, 2), QColor(254, 255, 255));
    QCOMPARE(At(image, 1, 3), QColor(255, 243, 217));
    QCOMPARE(At(image, 1, 10), QColor(255, 243, 217));
    QCOMPARE(At(image, 1, 11), QColor(255, 203, 121));  // outer ring, bottom
    QCOMPARE(At(image, 8, 1), QColor(255, 243, 217));
    QCOMPARE(At(image, 9, 1), QColor(255, 203, 121));
    QCOMPARE(At(image, 2, 2), QColor(254, 220, 139));
    QCOMPARE(At(image, 8, 2), QColor(254, 220, 139));
    QCOMPARE(At(image, 2, 3), kWhite);
    QCOMPARE(At(image, 2, 4), QColor(255, 220, 185));
    QCOMPARE(At(image, 2, 7), QColor(255, 220, 185));
    QCOMPARE(At(image, 2, 8), QColor(255, 204, 122));  // inner ring
    QCOMPARE(At(image, 10, 10), QColor(255, 204, 122));
    QCOMPARE(At(image, 11, 6), QColor(255, 203, 121));
    QCOMPARE(At(image, 0, 0), kHighlight);
    // The inner 7 x 7 are not painted: the parent shows through.
    QCOMPARE(At(image, 3, 3), kWindow);
    QCOMPARE(At(image, 9, 9), kWindow);
}

void TestControls::checkBoxCaptionFont()
{
    const QFont font = CGuiCheckBox::CaptionFont();
    // The caption font names two families in this order at nine points; the checks below show that
    // the caption is drawn with it.
    QCOMPARE(font.families(), (QStringList{QStringLiteral("微软雅黑"), QStringLiteral("宋体")}));
    QCOMPARE(font.pointSize(), 9);

    auto* box = new CGuiCheckBox(m_host.get());
    box->setGeometry(20, 20, 100, 13);
    box->setText(QStringLiteral("接收换行显示"));
    showHost();
    const QImage before = Shot(box);
    // Caption pixels are looked for right of the 13-wide box and the column next to it, across the
    // rest of the 100-pixel width.
    QVERIFY(!PixelsOf(before, Qt::black, QRect(14, 0, 86, 13)).isEmpty());
    QFont large;
    large.setPixelSize(30);
    box->setFont(large);  // the control's own font is not used
    // A 30-pixel font would change the caption's pixels, so an identical grab shows that the
    // control's own font is never used for the caption.
    QCOMPARE(Shot(box), before);
}

void TestControls::checkBoxClick()
{
    auto* box = new CGuiCheckBox(m_host.get());
    box->setGeometry(20, 20, 80, 13);
    showHost();
    auto* timer = box->findChild<QTimer*>(QStringLiteral("hoverTimer"));
    QVERIFY(timer);

    QList<int> seen;
    connect(box, &QAbstractButton::clicked, this, [&] { seen << box->m_bChecked; });

    QTest::mouseMove(box, QPoint(6, 6));
    QCOMPARE(box->m_bHover, 1);
    // While the pointer is over the box the timer runs at 100 ms. A press switches it to 10 ms and
    // makes the mark show the saved copy.
    QCOMPARE(timer->interval(), 100);
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(6, 6));
    QCOMPARE(timer->interval(), 10);
    QCOMPARE(box->m_bShowSaved, 1);
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(6, 6));

    QCOMPARE(seen, QList<int>{0});  // the handler sees the state before the click
    QCOMPARE(box->m_bChecked, 1);
    QCOMPARE(box->m_bSavedCheck, 1);
    QCOMPARE(box->m_bShowSaved, 0);
    QCOMPARE(timer->interval(), 100);
    QVERIFY(timer->isActive());
    // Not hot although the pointer is still over it, and the mark drawn.
    QCOMPARE(box->m_bHover, 0);
    QImage image = Shot(box);
    QCOMPARE(At(image, 1, 1), kWhite);
    // (3, 7) is the first pixel of the mark's lowest stroke, so teal there means the mark is
    // drawn.
    QCOMPARE(At(image, 3, 7), kTeal);

    QTest::mouseMove(box, QPoint(7, 6));
    QCOMPARE(box->m_bHover, 1);
    // Any later move over the box restores the hot interior.
    QCOMPARE(At(Shot(box), 1, 1), QColor(254, 255, 255));

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, 6));
    QCOMPARE(seen, (QList<int>{0, 1}));
    // The second click notifies with 1, then clears the box, and the mark's first pixel is white
    // again.
    QCOMPARE(box->m_bChecked, 0);
    QCOMPARE(At(Shot(box), 3, 7), kWhite);
}

void TestControls::checkBoxReleaseOutside()
{
    auto* box = new CGuiCheckBox(m_host.get());
    box->setGeometry(20, 20, 80, 13);
    showHost();
    QSignalSpy clicked(box, &QAbstractButton::clicked);

    QTest::mouseMove(box, QPoint(6, 6));
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(6, 6));
    QCursor::setPos(m_host->mapToGlobal(QPoint(200, 150)));  // dragged out
    // With the pointer outside, the move while pressed leaves the mark showing the saved copy
    // taken at the press, which is 0.
    QTest::mouseMove(box, QPoint(150, 6));
    QCOMPARE(PixelsOf(Shot(box), kTeal, QRect(0, 0, 13, 13)).size(), 0);
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(150, 6));

    QCOMPARE(clicked.count(), 0);
    QCOMPARE(box->m_bChecked, 0);
    QTRY_COMPARE(box->m_bHover, 0);  // the next tick finds the pointer outside
    // The release outside keeps the saved copy on show and leaves m_bChecked unflipped; the timer
    // stops once the tick has cleared the hover flag.
    QCOMPARE(box->m_bShowSaved, 1);
    QVERIFY(!box->findChild<QTimer*>(QStringLiteral("hoverTimer"))->isActive());
    QCOMPARE(PixelsOf(Shot(box), kTeal, QRect(0, 0, 13, 13)).size(), 0);
}

void TestControls::checkBoxPresetStartsHot()
{
    auto* box = new CGuiCheckBox(m_host.get());
    box->setGeometry(20, 20, 80, 13);
    // Both flags are written before the box is shown, without a press or a pointer move, so the
    // saved copy is not updated and no timer is started.
    box->m_bChecked = 1;
    box->m_bHover = 1;
    showHost();
    auto* timer = box->findChild<QTimer*>(QStringLiteral("hoverTimer"));

    QImage image = Shot(box);
    QCOMPARE(At(image, 1, 1), QColor(254, 255, 255));  // hot interior
    QCOMPARE(At(image, 3, 7), kTeal);                  // with its mark

    QTest::mouseMove(box, QPoint(6, 6));
    QTest::mouseMove(m_host.get(), QPoint(200, 150));
    QVERIFY(!timer->isActive());  // moves are dropped: still hot, nothing tracks the pointer
    QCOMPARE(box->m_bHover, 1);

    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(6, 6));
    // The press copies the current state into the saved copy, so the mark stays drawn while the
    // button is down.
    QCOMPARE(box->m_bSavedCheck, 1);
    QCOMPARE(At(Shot(box), 3, 7), kTeal);
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(6, 6));
    // The release flips the preset 1 to 0.
    QCOMPARE(box->m_bChecked, 0);
}

// Space on a focused box flips it after the click notification, like a click inside; during the
// key press the mark shows the state at the press.
void TestControls::checkBoxSpaceFlips()
{
    auto* box = new CGuiCheckBox(m_host.get());
    box->setGeometry(20, 20, 80, 13);
    box->m_bChecked = 1;  // preset: the saved copy is still 0
    box->m_bHover = 1;
    showHost();
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());

    QList<int> seen;
    connect(box, &QAbstractButton::clicked, this, [&] { seen << box->m_bChecked; });

    QTest::keyPress(box, Qt::Key_Space);
    // The key press acts like a mouse press: the box is down and shows the saved copy taken at the
    // press, which is 1.
    QVERIFY(box->isDown());
    QCOMPARE(At(Shot(box), 3, 7), kTeal);
    QTest::keyRelease(box, Qt::Key_Space);
    // The release notifies with the state still 1, then flips it. It also clears the hover flag
    // written before showing.
    QCOMPARE(seen, QList<int>{1});
    QCOMPARE(box->m_bChecked, 0);
    QCOMPARE(box->m_bSavedCheck, 0);
    QCOMPARE(box->m_bShowSaved, 0);
    QCOMPARE(box->m_bHover, 0);
    QCOMPARE(At(Shot(box), 3, 7), kWhite);

    QTest::keyClick(box, Qt::Key_Space);
    QCOMPARE(seen, (QList<int>{1, 0}));
    QCOMPARE(box->m_bChecked, 1);
    QCOMPARE(At(Shot(box), 3, 7), kTeal);

    // The caption's mnemonic is a keyboard click too.
    box->setText(QStringLiteral("&Hex"));
    m_host->setFocus();
    // Alt+H reaches the box from the host through the mnemonic in its caption; the box then
    // toggles and takes the focus.
    QTest::keyClick(m_host.get(), Qt::Key_H, Qt::AltModifier);
    QCOMPARE(seen, (QList<int>{1, 0, 1}));
    QCOMPARE(box->m_bChecked, 0);
    QVERIFY(box->hasFocus());
}

void TestControls::editRings_data()
{
    QTest::addColumn<int>("border");
    QTest::newRow("two-pixel border zone") << 2;
    QTest::newRow("one-pixel border zone") << 1;
}

void TestControls::editRings()
{
    QFETCH(int, border);
    // The same value derivedColours expects for kHighlight: 51 + 10, 153 + 10 and 255 + 10 kept to
    // eight bits.
    const QColor editFrame(61, 163, 9);

    auto* edit = new CGuiEdit(new QLineEdit, m_host.get());
    // The editor is inset by the border on every side: a border of 2 gives (2, 2, 56, 16) and a
    // border of 1 gives (1, 1, 58, 18).
    edit->setBorderWidth(border);
    edit->setGeometry(20, 20, 60, 20);
    showHost();
    QCOMPARE(edit->editor()->geometry(), QRect(border, border, 60 - 2 * border, 20 - 2 * border));

    const QImage image = Shot(edit);
    const QRect textArea = edit->editor()->geometry();
    QSet<QPoint> outer;
    QSet<QPoint> inner;
    for (int x = 0; x < 60; ++x) {
        outer << QPoint(x, 0) << QPoint(x, 19);
        inner << QPoint(x, 1) << QPoint(x, 18);
    }
    for (int y = 0; y < 20; ++y) {
        outer << QPoint(0, y) << QPoint(59, y);
        inner << QPoint(1, y) << QPoint(58, y);
    }
    // Removing the outer points drops the inner lines' ends that lie on row 0, row 19, column 0 or
    // column 59, so inner is only the ring one pixel in.
    inner -= outer;
    for (const QPoint& p : outer)
        QCOMPARE(At(image, p.x(), p.y()), kFace);
    for (const QPoint& p : inner)
        QCOMPARE(At(image, p.x(), p.y()), border >= 2 ? editFrame : kBase);
    // The text area is the editor's own: its base colour right up to its edges.
    for (const QPoint p : {textArea.topLeft(), textArea.topRight(), textArea.bottomLeft(), textArea.bottomRight()})
        QCOMPARE(At(image, p.x(), p.y()), kBase);
    // The edit frame colour never reaches into the editor's area.
    QVERIFY(PixelsOf(image, editFrame, textArea).isEmpty());
}

void TestControls::editCaretToStart_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("one-line edit, Tab focus (which selects all)") << QStringLiteral("line");
    QTest::newRow("plain multi-line edit scrolled to its end") << QStringLiteral("plain");
    QTest::newRow("rich text edit scrolled to its end") << QStringLiteral("rich");
    QTest::newRow("receive view") << QStringLiteral("view");
}

void TestControls::editCaretToStart()
{
    QFETCH(QString, kind);
    QString lines;
    // A hundred lines are far more than the 60-pixel-high edit shows, so the multi-line editors
    // can scroll.
    for (int i = 0; i < 100; ++i)
        lines += QStringLiteral("line %1\n").arg(i);

    QWidget* editor = nullptr;
    if (kind == QLatin1String("line"))
        editor = new QLineEdit(QStringLiteral("abc"));
    else if (kind == QLatin1String("plain"))
        editor = new QPlainTextEdit(lines);
    else if (kind == QLatin1String("rich"))
        editor = new QTextEdit;
    else
        editor = new CaretView;
    auto* edit = new CGuiEdit(editor, m_host.get());
    edit->setGeometry(20, 20, 120, 60);
    auto* other = new QLineEdit(m_host.get());
    other->setGeometry(20, 100, 60, 20);
    showHost();

    auto* line = qobject_cast<QLineEdit*>(editor);
    auto* plain = qobject_cast<QPlainTextEdit*>(editor);
    auto* rich = qobject_cast<QTextEdit*>(editor);
    if (rich)
        rich->setPlainText(lines);
    // The first Tab focus sets up the caret and scroll position that the second focus-in must
    // reset.
    edit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(editor->hasFocus());
    // Position 3 is the end of "abc", so a caret left there would fail the check at 0.
    if (line)
        line->setCursorPosition(3);
    if (plain) {
        plain->moveCursor(QTextCursor::End);
        plain->ensureCursorVisible();
        // This guards the setup: without a scrolled view, a scroll value of 0 afterwards would
        // prove nothing.
        QVERIFY(plain->verticalScrollBar()->value() > 0);
    }
    if (rich) {
        rich->moveCursor(QTextCursor::End);
        rich->ensureCursorVisible();
        QVERIFY(rich->verticalScrollBar()->value() > 0);
    }

    // Focus leaves by Tab and returns by Tab; the return is the focus-in whose effect is checked.
    other->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(other->hasFocus());
    auto* view = qobject_cast<CaretView*>(editor);
    // The count is read after the first focus-in, so only the returning focus-in is counted.
    const int caretMovesBefore = view ? view->caretMoves : 0;
    edit->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(editor->hasFocus());

    if (line) {
        QCOMPARE(line->cursorPosition(), 0);
        // Tab focus on a line edit selects all of its text, so the check also needs that selection
        // to be gone.
        QVERIFY(!line->hasSelectedText());
    }
    if (plain) {
        QCOMPARE(plain->textCursor().position(), 0);
        QVERIFY(!plain->textCursor().hasSelection());
        // Besides moving the caret, the scroll bar must be back at the top.
        QCOMPARE(plain->verticalScrollBar()->value(), 0);
    }
    if (rich) {
        QCOMPARE(rich->textCursor().position(), 0);
        QVERIFY(!rich->textCursor().hasSelection());
        QCOMPARE(rich->verticalScrollBar()->value(), 0);
    }
    if (view)
        QCOMPARE(view->caretMoves, caretMovesBefore + 1);
}

void TestControls::toolTips_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("enabled");
    // Three kinds times two enabled states give six rows.
    for (const char* kind : {"button", "check box", "edit"}) {
        QTest::addRow("%s enabled", kind) << QString::fromLatin1(kind) << true;
        QTest::addRow("%s disabled", kind) << QString::fromLatin1(kind) << false;
    }
}

// A tip shows over the whole control, also over an edit's text area; a disabled control shows
// none. A second SetToolTip replaces the text.
void TestControls::toolTips()
{
    QFETCH(QString, kind);
    QFETCH(bool, enabled);

    QWidget* control = nullptr;
    QWidget* target = nullptr;  // what lies under the pointer
    if (kind == QLatin1String("button")) {
        auto* button = new CGuiButton(m_host.get());
        button->SetToolTip(QStringLiteral("连接设备"));
        // The second call must replace the first text; the shown tip below is compared with the
        // second one.
        button->SetToolTip(QStringLiteral("连接/断开端口"));
        control = target = button;
    } else if (kind == QLatin1String("check box")) {
        auto* box = new CGuiCheckBox(m_host.get());
        box->setToolTip(QStringLiteral("连接/断开端口"));
        control = target = box;
    } else {
        auto* view = new QPlainTextEdit;
        auto* edit = new CGuiEdit(view, m_host.get());
        edit->SetToolTip(QStringLiteral("接收数据显示区"));
        edit->SetToolTip(QStringLiteral("连接/断开端口"));
        control = edit;
        // A point over the edit's text area lies on the viewport, so the help event goes to the
        // viewport rather than to the frame.
        target = view->viewport();
    }
    control->setGeometry(20, 20, 80, 40);
    showHost();
    control->setEnabled(enabled);
    // Waits until no tip from an earlier row is still visible.
    QTRY_VERIFY(!QToolTip::isVisible());

    if (kind != QLatin1String("check box"))
        QVERIFY(m_host->testAttribute(Qt::WA_AlwaysShowToolTips));
    const QPoint pos(10, 10);
    QHelpEvent help(QEvent::ToolTip, pos, target->mapToGlobal(pos));
    // The help event is sent directly, so the test needs no hover delay; its global position is
    // mapped from the target.
    QCoreApplication::sendEvent(target, &help);
    QCOMPARE(QToolTip::isVisible(), enabled);
    if (enabled)
        QCOMPARE(QToolTip::text(), QStringLiteral("连接/断开端口"));
    // Hides the tip so the next row starts without one.
    QToolTip::hideText();
}

void TestControls::accessibility()
{
    auto* button = new CGuiButton(m_host.get());
    button->SetCaption(QStringLiteral("连接"));
    button->SetToolTip(QStringLiteral("连接/断开端口"));
    auto* box = new CGuiCheckBox(m_host.get());
    box->setText(QStringLiteral("接收换行显示"));
    box->setToolTip(QStringLiteral("换行"));
    box->m_bChecked = 1;
    auto* edit = new CGuiEdit(new QLineEdit, m_host.get());
    edit->setText(QStringLiteral("1000"));
    edit->SetToolTip(QStringLiteral("发送间隔"));
    showHost();

    QAccessibleInterface* b = QAccessible::queryAccessibleInterface(button);
    QVERIFY(b);
    QCOMPARE(b->role(), QAccessible::Button);
    QCOMPARE(b->text(QAccessible::Name), QStringLiteral("连接"));
    // The caption becomes the name and the tip becomes the description.
    QCOMPARE(b->text(QAccessible::Description), QStringLiteral("连接/断开端口"));
    QSignalSpy buttonClicked(button, &QAbstractButton::clicked);
    QVERIFY(b->actionInterface());
    // The press action emits clicked once, like a mouse click.
    b->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(buttonClicked.count(), 1);

    QAccessibleInterface* c = QAccessible::queryAccessibleInterface(box);
    QVERIFY(c);
    QCOMPARE(c->role(), QAccessible::CheckBox);
    QCOMPARE(c->text(QAccessible::Name), QStringLiteral("接收换行显示"));
    QCOMPARE(c->text(QAccessible::Description), QStringLiteral("换行"));
    QVERIFY(c->state().checkable);
    QVERIFY(c->state().checked);
    // Toggling it is a click inside: the notification with the old state, then the flip.
    QList<int> seen;
    connect(box, &QAbstractButton::clicked, this, [&] { seen << box->m_bChecked; });
    // The toggle action notifies with the old value 1 and then flips the box, which the
    // interface's state reflects.
    c->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    QCOMPARE(seen, QList<int>{1});
    QCOMPARE(box->m_bChecked, 0);
    QVERIFY(!c->state().checked);

    QAccessibleInterface* e = QAccessible::queryAccessibleInterface(edit);
    QVERIFY(e);
    QCOMPARE(e->role(), QAccessible::EditableText);
    // The edit reports the editor's text as its value.
    QCOMPARE(e->text(QAccessible::Value), QStringLiteral("1000"));
    QCOMPARE(e->text(QAccessible::Description), QStringLiteral("发送间隔"));
    QVERIFY(e->state().editable);
    // The editor inside, where the focus goes, describes itself with the same tip.
    QAccessibleInterface* inner = QAccessible::queryAccessibleInterface(edit->editor());
    QCOMPARE(inner->text(QAccessible::Description), QStringLiteral("发送间隔"));

    // A frame around the receive view leaves its text to the view's own interface: the frame
    // does not copy everything received on every query.
    auto* receive = new CGuiEdit(new CaretView, m_host.get());
    QAccessibleInterface* r = QAccessible::queryAccessibleInterface(receive);
    QCOMPARE(r->role(), QAccessible::EditableText);
    // CaretView's user property returns text, so an empty value shows the frame never read it.
    QCOMPARE(r->text(QAccessible::Value), QString());
}

QTEST_MAIN(TestControls)
#include "tst_controls.moc"
