#pragma once
// The console's window under test: built fresh, its message boxes answered by a recorder, and
// helpers to open its port on a pseudo-terminal. Header-only: include it from tests that link
// corvane_app.

#include <QAbstractButton>
#include <QComboBox>
#include <QTest>

#include <memory>

#include "PtyPair.h"
#include "RecordingMessageBox.h"
#include "app/CorvaneDlg.h"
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

    void click(int id)
    {
        auto* button = dlg->Item<QAbstractButton>(id);
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
    }

    QString text(int id) const { return dlg->Item<CGuiEdit>(id)->text(); }
    void setText(int id, const QString& t) { dlg->Item<CGuiEdit>(id)->setText(t); }

    RecordingMessageBox boxes;
    std::unique_ptr<CCorvaneDlg> dlg;
};
