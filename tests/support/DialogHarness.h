#pragma once
// The console's window under test: built fresh, its message boxes answered by a recorder, and
// helpers to open its port on a pseudo-terminal. Header-only: include it from tests that link
// corvane_app.

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <memory>

#include "PtyPair.h"
#include "RecordingMessageBox.h"
#include "app/CorvaneDlg.h"
#include "controls/CGuiCheckBox.h"
#include "controls/CGuiEdit.h"

struct DialogHarness {
    DialogHarness() : dlg(std::make_unique<CCorvaneDlg>())
    {
        dlg->SetMessageBoxer(&boxes);
    }

    // Types `path` into the port box and clicks "连接"; true when the port opened.
    bool openPort(const QString& path)
    {
        dlg->m_cboPort->setEditText(path);
        click(1012);
        return dlg->m_bPortOpen == 1;
    }

    // Clicks a button, check box, radio button or clickable text in its middle.
    void click(int id)
    {
        QWidget* w = dlg->GetDlgItem(id);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    }

    // Picks item `index` of a combo box as the user would from its list (the selection changes,
    // then the box reports it).
    void choose(int comboId, int index)
    {
        QComboBox* combo = dlg->Item<QComboBox>(comboId);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }

    bool isChecked(int checkBoxId) const { return dlg->Item<CGuiCheckBox>(checkBoxId)->m_bChecked == 1; }
    // Clicks a check box unless it already shows `checked`.
    void setChecked(int checkBoxId, bool checked)
    {
        if (isChecked(checkBoxId) != checked)
            click(checkBoxId);
    }

    QString caption(int id) const { return dlg->Item<QAbstractButton>(id)->text(); }
    // Whether icon 1011 shows the open-port icon (130) rather than the closed-port one (129).
    bool showsPortOpen() const { return iconShown(dlg->m_hIconPortOpen); }
    bool showsPortClosed() const { return iconShown(dlg->m_hIconPortClosed); }

    QString text(int id) const { return dlg->Item<CGuiEdit>(id)->text(); }
    void setText(int id, const QString& t) { dlg->Item<CGuiEdit>(id)->setText(t); }

    RecordingMessageBox boxes;
    std::unique_ptr<CCorvaneDlg> dlg;

private:
    bool iconShown(const QIcon& icon) const
    {
        const QImage shown = dlg->Item<QLabel>(1011)->pixmap().toImage();
        return !shown.isNull() && shown == icon.pixmap(32, 32).toImage();
    }
};
