// Accessibility of the painted controls: what the platform controls they stand in for would
// report. The button is a push button named by its caption, the check box a check box named by
// its caption with its check state taken from m_bChecked, the edit an editable text whose value is
// its text; each describes itself with its tool tip.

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

class AccessibleGuiEdit : public QAccessibleWidget {
public:
    explicit AccessibleGuiEdit(CGuiEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    CGuiEdit* edit() const { return static_cast<CGuiEdit*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value) {
            // An editor with a text interface of its own (the receive view, which may hold
            // megabytes) is read through that child; copying it all here on every query would
            // cost as much as the text is long.
            const QWidget* editor = edit()->editor();
            const bool standardEditor = editor->inherits("QLineEdit") ||
                                        editor->inherits("QPlainTextEdit") ||
                                        editor->inherits("QTextEdit");
            return standardEditor ? edit()->text() : QString();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = true;
        s.focusable = edit()->editor()->focusPolicy() != Qt::NoFocus;
        s.focused = edit()->editor()->hasFocus();
        s.multiLine = !edit()->editor()->inherits("QLineEdit");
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
        return new AccessibleGuiEdit(static_cast<CGuiEdit*>(object));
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
