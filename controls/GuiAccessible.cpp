// Accessibility of the painted controls: what the platform controls they stand in for would
// report. The button is a push button named by its caption, the check box a check box named by
// its caption with its check state taken from m_bChecked; each describes itself with its tool tip.
// An edit box is its editor's own editable text, inside a frame that shows nothing.

#include <QAccessibleWidget>

#include "controls/CGuiButton.h"
#include "controls/CGuiCheckBox.h"
#include "controls/CGuiEdit.h"
#include "controls/GuiSupport.h"

namespace {

// A caption as read out: mnemonic ampersands removed, "&&" kept as one ampersand.
QString StripMnemonics(const QString& caption)
{
    QString out;
    out.reserve(caption.size());
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == u'&') {
            if (i + 1 < caption.size() && caption[i + 1] == u'&') {
                out += u'&';
                ++i;
            }
            continue;
        }
        out += caption[i];
    }
    return out;
}

class AccessibleGuiButton : public QAccessibleWidget {
public:
    explicit AccessibleGuiButton(CGuiButton* button) : QAccessibleWidget(button, QAccessible::Button) {}

    CGuiButton* button() const { return static_cast<CGuiButton*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && button()->accessibleName().isEmpty())
            return StripMnemonics(button()->text());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.pressed = button()->isDown();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        if (!widget()->isEnabled())
            return;
        if (actionName == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

class AccessibleGuiCheckBox : public QAccessibleWidget {
public:
    explicit AccessibleGuiCheckBox(CGuiCheckBox* box) : QAccessibleWidget(box, QAccessible::CheckBox) {}

    CGuiCheckBox* box() const { return static_cast<CGuiCheckBox*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && box()->accessibleName().isEmpty())
            return StripMnemonics(box()->text());
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = box()->m_bChecked == 1;
        s.pressed = box()->isDown();
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& actionName) override
    {
        if (actionName == toggleAction() || actionName == pressAction())
            box()->ClickInside();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

// The frame of an edit box. The editor inside is the box's one editable text (it has the focus,
// the caret and the text, and carries the tool tip as its description); the frame is a plain
// container with nothing to read and no focus of its own, so the box is met once.
class AccessibleEditFrame : public QAccessibleWidget {
public:
    explicit AccessibleEditFrame(CGuiEdit* edit) : QAccessibleWidget(edit, QAccessible::Client) {}

    QString text(QAccessible::Text) const override { return {}; }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // The frame passes the focus on to the editor, which reports it.
        s.focusable = false;
        s.focused = false;
        return s;
    }
};

QAccessibleInterface* CreateAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("CGuiButton"))
        return new AccessibleGuiButton(static_cast<CGuiButton*>(object));
    if (className == QLatin1String("CGuiCheckBox"))
        return new AccessibleGuiCheckBox(static_cast<CGuiCheckBox*>(object));
    if (className == QLatin1String("CGuiEdit"))
        return new AccessibleEditFrame(static_cast<CGuiEdit*>(object));
    return nullptr;
}

}  // namespace

namespace controls {

void InstallAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(CreateAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace controls
