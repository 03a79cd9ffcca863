#include "platform/window/DataExchange.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <cctype>

namespace platform {
namespace {

// The widget that holds the text: a container passes its focus on to the editor inside it.
const QWidget* textHolder(const QWidget* edit)
{
    while (edit && edit->focusProxy())
        edit = edit->focusProxy();
    return edit;
}

// Stands in a multi-line editor for a carriage return that does not begin a CR LF pair: the
// editor would otherwise make it a line break of its own, which reads back as CR LF.
constexpr QChar kLoneCarriageReturn(0x240D);  // SYMBOL FOR CARRIAGE RETURN

// The editor's paragraphs joined by CR LF; a shown lone carriage return is one again.
QString FromEditorLines(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    text.replace(kLoneCarriageReturn, QLatin1Char('\r'));
    return text;
}

// One paragraph per line: CR LF and a lone LF are line breaks, a lone CR is shown as a symbol.
QString ToEditorLines(const QString& text)
{
    QString lines;
    lines.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r')) {
            lines += c;
        } else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
            lines += QLatin1Char('\n');
            ++i;
        } else {
            lines += kLoneCarriageReturn;
        }
    }
    return lines;
}

void selectAllText(QWidget* w)
{
    if (auto* line = qobject_cast<QLineEdit*>(w))
        line->selectAll();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
        plain->selectAll();
    else if (auto* rich = qobject_cast<QTextEdit*>(w))
        rich->selectAll();
}

}  // namespace

void CDataExchange::Fail(QWidget* control, const QString& message)
{
    m_failed = true;
    m_control = control;
    m_message = message;
}

void FocusForCorrection(QWidget* control)
{
    if (!control)
        return;
    control->setFocus(Qt::OtherFocusReason);
    selectAllText(const_cast<QWidget*>(textHolder(control)));
}

QString EditText(const QWidget* edit)
{
    const QWidget* w = textHolder(edit);
    if (!w)
        return {};
    if (auto* line = qobject_cast<const QLineEdit*>(w))
        return line->text();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return FromEditorLines(plain->toPlainText());
    if (auto* rich = qobject_cast<const QTextEdit*>(w))
        return FromEditorLines(rich->toPlainText());
    const QMetaProperty user = w->metaObject()->userProperty();
    return user.isValid() ? user.read(w).toString() : QString();
}

void SetEditText(QWidget* edit, const QString& text)
{
    QWidget* w = const_cast<QWidget*>(textHolder(edit));
    if (!w)
        return;
    if (auto* line = qobject_cast<QLineEdit*>(w)) {
        line->setText(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        plain->setPlainText(ToEditorLines(text));
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
        const Qt::Alignment alignment = rich->alignment();
        rich->setPlainText(ToEditorLines(text));
        // setPlainText() resets the paragraph format; a centred edit stays centred.
        QTextCursor all(rich->document());
        all.select(QTextCursor::Document);
        QTextBlockFormat format;
        format.setAlignment(alignment);
        all.mergeBlockFormat(format);
    } else {
        const QMetaProperty user = w->metaObject()->userProperty();
        if (user.isValid())
            user.write(w, text);
    }
}

bool DDX_CBString(CDataExchange& dx, QComboBox* combo, QString& value)
{
    if (dx.failed())
        return false;
    if (dx.m_bSaveAndValidate) {
        value = combo->currentText().left(255);
        return true;
    }
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).startsWith(value, Qt::CaseInsensitive)) {
            combo->setCurrentIndex(i);
            return true;
        }
    }
    return true;
}

bool DDX_Text(CDataExchange& dx, QWidget* edit, QString& value)
{
    if (dx.failed())
        return false;
    if (dx.m_bSaveAndValidate)
        value = EditText(edit);
    else if (EditText(edit) != value)  // rewriting the same text would move the caret
        SetEditText(edit, value);
    return true;
}

bool DDX_Text(CDataExchange& dx, QWidget* edit, std::uint32_t& value)
{
    if (dx.failed())
        return false;
    if (!dx.m_bSaveAndValidate) {
        const QString text = QString::number(value);
        if (EditText(edit) != text)
            SetEditText(edit, text);
        return true;
    }
    const QByteArray text = EditText(edit).left(63).toLatin1();
    std::size_t i = 0;
    while (i < static_cast<std::size_t>(text.size()) &&
           std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    std::uint64_t number = 0;
    bool anyDigit = false;
    while (i < static_cast<std::size_t>(text.size()) &&
           std::isdigit(static_cast<unsigned char>(text[i]))) {
        anyDigit = true;
        number = number * 10 + static_cast<unsigned>(text[i] - '0');
        if (number > 0xFFFFFFFFull) {  // too large for the member: as unusable as no number
            anyDigit = false;
            break;
        }
        ++i;
    }
    if (!anyDigit) {
        dx.Fail(edit, QStringLiteral("请输入一个正整数。"));
        return false;
    }
    value = static_cast<std::uint32_t>(number);
    return true;
}

bool DDX_Radio(CDataExchange& dx, const QList<QAbstractButton*>& group, int& value)
{
    if (dx.failed())
        return false;
    if (dx.m_bSaveAndValidate) {
        value = -1;
        for (int i = 0; i < group.size(); ++i) {
            if (group[i]->isChecked()) {
                value = i;
                break;
            }
        }
        return true;
    }
    // An exclusive group refuses to uncheck its checked button; lift that for the write.
    QButtonGroup* buttonGroup = group.isEmpty() ? nullptr : group.first()->group();
    const bool groupExclusive = buttonGroup && buttonGroup->exclusive();
    if (buttonGroup)
        buttonGroup->setExclusive(false);
    for (int i = 0; i < group.size(); ++i) {
        QAbstractButton* button = group[i];
        const bool autoExclusive = button->autoExclusive();
        button->setAutoExclusive(false);
        button->setChecked(i == value);
        button->setAutoExclusive(autoExclusive);
    }
    if (buttonGroup)
        buttonGroup->setExclusive(groupExclusive);
    return true;
}

bool DDV_MinMaxInt(CDataExchange& dx, QWidget* control, int value, int min, int max)
{
    if (dx.failed())
        return false;
    if (!dx.m_bSaveAndValidate || (value >= min && value <= max))
        return true;
    dx.Fail(control, QStringLiteral("请输入一个 %1 至 %2 之间的整数。").arg(min).arg(max));
    return false;
}

}  // namespace platform
