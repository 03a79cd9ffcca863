#pragma once
// The data exchange between a dialog's members and its controls, in either direction.
//
// A run visits its bindings in order. In the read direction a binding whose control holds
// something unusable records that control and the message for it, and fails; the run then stops
// and the later bindings keep their members' values. Each DDX_/DDV_ function returns false once
// the run has failed, so a run is a chain of `if (!DDX_...) return`. The exchange shows nothing:
// the window tells the user (failureMessage()) and then gives the failed control the focus
// (FocusForCorrection()).

#include <QList>
#include <QString>

#include <cstdint>

class QAbstractButton;
class QComboBox;
class QWidget;

namespace platform {

class CDataExchange {
public:
    explicit CDataExchange(bool saveAndValidate) : m_bSaveAndValidate(saveAndValidate) {}

    const bool m_bSaveAndValidate;  // true: controls to members (read direction)

    bool failed() const { return m_failed; }
    // Records why the run ends and at which control.
    void Fail(QWidget* control, const QString& message);
    // What went wrong, for the user, and where; empty and nullptr while the run has not failed.
    const QString& failureMessage() const { return m_message; }
    QWidget* failedControl() const { return m_control; }

private:
    QWidget* m_control = nullptr;
    QString m_message;
    bool m_failed = false;
};

// Puts the focus on a control whose value was refused and selects an edit's whole text, so that
// typing replaces it.
void FocusForCorrection(QWidget* control);

// The text a combo box shows. Writing selects the first item that begins with the text, letter
// case ignored; when none does, the selection stays as it is.
bool DDX_CBString(CDataExchange& dx, QComboBox* combo, QString& value);

// The whole text of an edit (any control the console uses as an edit: see EditText()).
bool DDX_Text(CDataExchange& dx, QWidget* edit, QString& value);

// An unsigned decimal number: the first 63 characters are scanned, leading blanks skipped,
// anything after the number ignored. No number: "请输入一个正整数。".
bool DDX_Text(CDataExchange& dx, QWidget* edit, std::uint32_t& value);

// The index of the checked button of a radio group, -1 when none is checked; writing checks the
// button at the index and clears the others.
bool DDX_Radio(CDataExchange& dx, const QList<QAbstractButton*>& group, int& value);

// Read direction only: outside [min, max] shows "请输入一个 %1 至 %2 之间的整数。".
bool DDV_MinMaxInt(CDataExchange& dx, QWidget* control, int value, int min, int max);

// Text of the edits the console uses: QLineEdit, QPlainTextEdit, QTextEdit (as plain text), or
// any widget with a USER property of type QString, looked for through focus proxies too.
//
// A multi-line edit (QPlainTextEdit, QTextEdit) hands its text over with CR LF at each line
// break, as the console's platform always has: "A", Enter, "B" reads as "A\r\nB" and goes out as
// 41 0D 0A 42. Written, CR LF and a lone LF become line breaks; a lone CR becomes no line at all
// but the symbol U+240D in its place, which reads back as CR, so a text with bare carriage
// returns (a device's command script, say) keeps its bytes. A one-line edit and a USER property
// pass text unchanged.
QString EditText(const QWidget* edit);
void SetEditText(QWidget* edit, const QString& text);

}  // namespace platform
