/*
 * Turns a dialog template into Qt widgets. The constructor sets the window's font and fixed size
 * from the template, then walks the rows in order: it makes each control through MakeControl
 * (which uses MakeEditor for edits), places it in dialog units, records it by ID and chains tab
 * order through the rows IsTabStop accepts. Radio buttons share a QButtonGroup passed by reference
 * from row to row, so radio rows fall into one exclusive group until a row flags a new start.
 * RadioGroup and SetFont later walk the stored template pointer, so the template must outlive this
 * object.
 */
#include "app/DialogBuilder.h"

#include <algorithm>

#include <QAbstractButton>
#include <QFont>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTextEdit>

#include "controls/CGuiButton.h"
#include "controls/CGuiCheckBox.h"
#include "controls/CGuiEdit.h"
#include "platform/window/ClickableLabel.h"
#include "platform/window/DialogUnits.h"
#include "terminal/ReceiveView.h"

namespace res {
namespace {

// The widget inside an edit's frame: the receive view, a one-line edit, a centred one, or a
// plain multi-line one. CGuiEdit switches their own frames off.
QWidget* MakeEditor(const ControlTemplate& c)
{
    // A receive-view flag wins over every other edit flag; the view is returned bare, with no
    // validator or scroll settings applied here.
    if (c.flags & kReceiveView)
        return new terminal::ReceiveView;
    // Single-line edits ignore kCentered and kVScroll; only kDigitsOnly changes them.
    if (!(c.flags & kMultiLine)) {
        auto* line = new QLineEdit;
        // The pattern accepts any run of ASCII digits, including none, so the box can still be
        // emptied; the validator is parented to the edit and goes with it.
        if (c.flags & kDigitsOnly)
            line->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), line));
        return line;
    }
    // A centred multi-line edit uses QTextEdit, whose setAlignment centres the text; rich text is
    // refused so only plain text enters, and both scroll bars stay off, so kVScroll has no effect
    // on this kind.
    if (c.flags & kCentered) {
        auto* centred = new QTextEdit;
        centred->setAcceptRichText(false);
        centred->setAlignment(Qt::AlignHCenter);
        centred->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        centred->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        return centred;
    }
    auto* plain = new QPlainTextEdit;
    plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Only the plain multi-line editor honours kVScroll, and its bar is either always shown or
    // never, not shown as needed.
    plain->setVerticalScrollBarPolicy((c.flags & kVScroll) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    return plain;
}

// Makes the control of one row. `radioGroup` is the group the radio buttons join: a row that
// starts a group replaces it.
QWidget* MakeControl(const ControlTemplate& c, QWidget* window, QButtonGroup*& radioGroup)
{
    // Captions are read from the template as UTF-8, so Chinese text comes through as written.
    const QString caption = QString::fromUtf8(c.caption);
    switch (c.kind) {
    case ControlKind::GroupBox: {
        auto* box = new QGroupBox(caption, window);
        // Mouse events pass through the box to whatever lies beneath it.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        return box;
    }
    case ControlKind::Text:
        return new QLabel(caption, window);
    case ControlKind::ClickableText:
        return new platform::ClickableLabel(caption, window);
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(window);
        if (c.flags & kEditable) {
            combo->setEditable(true);
            // NoInsert keeps typed text in the edit field only; Enter does not add it to the list.
            combo->setInsertPolicy(QComboBox::NoInsert);
        }
        return combo;
    }
    case ControlKind::Icon: {
        auto* icon = new QLabel(window);
        icon->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return icon;
    }
    case ControlKind::PushButton: {
        auto* button = new CGuiButton(window);
        button->setText(caption);
        // With auto-default off, Enter does not press this button just because it has the focus.
        button->setAutoDefault(false);
        return button;
    }
    case ControlKind::CheckBox: {
        auto* box = new CGuiCheckBox(window);
        box->setText(caption);
        return box;
    }
    case ControlKind::RadioButton: {
        auto* radio = new QRadioButton(caption, window);
        // A group begins at a flagged row or at the window's first radio button; later unflagged
        // radio rows join the last group made, even when other controls lie between them.
        if ((c.flags & kGroupStart) || !radioGroup) {
            radioGroup = new QButtonGroup(window);
            radioGroup->setExclusive(true);
        }
        radioGroup->addButton(radio);
        return radio;
    }
    case ControlKind::Edit:
        // CGuiEdit wraps the editor chosen from this row's flags.
        return new CGuiEdit(MakeEditor(c), window);
    }
    return nullptr;
}

// Only these four kinds join the tab chain; radio buttons are left out and get click focus in the
// constructor instead.
bool IsTabStop(ControlKind kind)
{
    switch (kind) {
    case ControlKind::ComboBox:
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
    case ControlKind::Edit:
        return true;
    default:
        return false;
    }
}

}  // namespace

DialogControls::DialogControls(QWidget* window, const DialogTemplate& tpl) : m_tpl(&tpl)
{
    QFont dialogFont(QString::fromUtf8(tpl.fontFace));
    dialogFont.setPointSize(tpl.fontPointSize);
    window->setFont(dialogFont);
    // Every template coordinate is a dialog unit of this font, so changing the template's face or
    // size rescales all controls.
    const platform::DialogUnits units(dialogFont);
    window->setFixedSize(units.mapX(tpl.width), units.mapY(tpl.height));

    // Kept across the whole loop so that consecutive radio rows can share one group.
    QButtonGroup* radioGroup = nullptr;
    QWidget* previousTabStop = nullptr;
    for (const ControlTemplate& c : tpl.controls) {
        QWidget* w = MakeControl(c, window, radioGroup);
        // Radio buttons take the focus when clicked but are not tab stops; texts, group boxes
        // and the icon never take it.
        if (c.kind == ControlKind::RadioButton)
            w->setFocusPolicy(Qt::ClickFocus);
        else if (!IsTabStop(c.kind))
            w->setFocusPolicy(Qt::NoFocus);
        // The object name is the row's ID in decimal; for instance ID 1001 becomes "1001".
        w->setObjectName(QString::number(c.id));
        QRect rect = units.map(c.x, c.y, c.width, c.height);
        if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // A drop-down list's template height is that of its open list; closed, it is one
            // line high.
            const int lineHeight = combo->sizeHint().height();
            // Example: a template height of 120 pixels, a closed height of 24 and a font 16 pixels
            // high give (120 - 24) / 16 = 6 visible items; the floor of one covers a template no
            // taller than the closed box.
            combo->setMaxVisibleItems(qMax(1, (rect.height() - lineHeight) / combo->fontMetrics().height()));
            rect.setHeight(lineHeight);
        }
        w->setGeometry(rect);
        // A duplicate ID replaces the earlier entry, so Get returns only the last control with
        // that ID.
        m_items.insert(c.id, w);
        // Tab order follows row order, skipping every row that is not a tab stop.
        if (IsTabStop(c.kind)) {
            if (previousTabStop)
                QWidget::setTabOrder(previousTabStop, w);
            previousTabStop = w;
        }
    }
    // Group boxes are drawn behind everything that lies in them.
    for (const ControlTemplate& c : tpl.controls) {
        // Lowering after every row exists puts each group box beneath all its siblings, whatever
        // their order in the template.
        if (c.kind == ControlKind::GroupBox)
            Get(c.id)->lower();
    }
}

QList<QAbstractButton*> DialogControls::RadioGroup(int firstId) const
{
    // Empty for an object made by the default constructor, which has no template.
    QList<QAbstractButton*> group;
    if (!m_tpl)
        return group;
    const auto rows = m_tpl->controls;
    // An unknown firstId leaves the iterator at the end, so the loop does not run and the list is
    // empty.
    auto it = std::find_if(rows.begin(), rows.end(), [firstId](const ControlTemplate& c) { return c.id == firstId; });
    for (auto row = it; row != rows.end(); ++row) {
        const bool isRadio = row->kind == ControlKind::RadioButton;
        // The first row is never a stop, even if it starts a group; if firstId names a non-radio
        // row it is skipped and the radio rows right after it, up to the next group start, are
        // returned.
        if (row != it && (!isRadio || (row->flags & kGroupStart)))
            break;
        if (isRadio)
            group.append(As<QAbstractButton>(row->id));
    }
    return group;
}

void DialogControls::SetFont(FontRole role, const QFont& font) const
{
    if (!m_tpl)
        return;
    // Rows naming another role are left with whatever font they already have.
    for (const ControlTemplate& c : m_tpl->controls) {
        if (c.font == role)
            Get(c.id)->setFont(font);
    }
}

}  // namespace res
