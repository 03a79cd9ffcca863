#pragma once
// What the painted controls' tests share: a host window with a known palette, the colours the
// controls derive from it, and ways to read the pixels a control paints.

#include <QAbstractScrollArea>
#include <QColor>
#include <QCursor>
#include <QFont>
#include <QImage>
#include <QPalette>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <memory>

inline const QColor kHighlight(51, 153, 255);
inline const QColor kFace(240, 240, 240);
inline const QColor kWhite(255, 255, 255);
inline const QColor kShadow(160, 160, 160);
inline const QColor kWindow(90, 60, 30);  // the parent's background, wherever a control paints nothing
inline const QColor kBase(250, 250, 200);  // an editor's text area
inline const QColor kGlow(178, 204, 229);
inline const QColor kLightFace(241, 241, 241);
inline const QColor kHotA(255, 202, 130);
inline const QColor kHotB(255, 193, 111);
inline const QColor kTeal(0, 170, 170);

inline QPalette TestPalette()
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
inline QFont SharpFont()
{
    QFont font;
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

inline QColor At(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y)).toRgb();
}

inline QSet<QPoint> PixelsOf(const QImage& image, const QColor& color, const QRect& area)
{
    QSet<QPoint> set;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (At(image, x, y) == color)
                set.insert(QPoint(x, y));
    return set;
}

inline QSet<QPoint> Shifted(const QSet<QPoint>& set, QPoint by)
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
    QString plainText() const { return QStringLiteral("what arrived"); }
    int caretMoves = 0;
public slots:
    void moveCaretToStart() { ++caretMoves; }
};


// The window the controls under test are put in: the test palette, room for a few controls, and
// the focus kept unless a test gives it to a control.
inline std::unique_ptr<QWidget> MakeHost()
{
    auto host = std::make_unique<QWidget>();
    host->setPalette(TestPalette());
    host->resize(320, 200);
    host->setFocusPolicy(Qt::StrongFocus);
    return host;
}

// The pointer in the host's bottom-right corner, over no control.
inline void MovePointerAway(QWidget* host)
{
    QCursor::setPos(host->mapToGlobal(QPoint(host->width() - 2, host->height() - 2)));
}

// Shows the host active and focused, the pointer away from every control; false when the
// window system did not show it.
inline bool ShowHost(QWidget* host)
{
    host->show();
    if (!QTest::qWaitForWindowExposed(host))
        return false;
    host->activateWindow();
    if (!QTest::qWaitForWindowActive(host))
        return false;
    host->setFocus();
    MovePointerAway(host);
    return true;
}

// Grabs the control from its parent, so that what the control leaves unpainted shows the
// parent's background.
inline QImage Shot(QWidget* control)
{
    return control->parentWidget()->grab(control->geometry()).toImage();
}
