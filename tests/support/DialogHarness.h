#pragma once
// The console's window under test on a pseudo-terminal of its own: the window built fresh, its
// message boxes answered by a recorder, and helpers that act on controls by ID (res/ControlIds.h)
// as the user would. Header-only: link corvane_testsupport_window.

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <memory>

#include "PtyPair.h"
#include "RecordingMessageBox.h"
#include "SerialErrorText.h"
#include "app/CorvaneDlg.h"
#include "controls/CGuiCheckBox.h"
#include "controls/CGuiEdit.h"
#include "res/ControlIds.h"

struct DialogHarness {
    DialogHarness() : dlg(std::make_unique<CCorvaneDlg>())
    {
        dlg->SetMessageBoxer(&boxes);
    }

    // Types `path` into the port box and clicks "连接"; true when the port opened.
    bool openPort(const QString& path)
    {
        dlg->m_cboPort->setEditText(path);
        click(IDC_OPEN_PORT);
        return dlg->m_bPortOpen == 1;
    }
    // Opens the harness's own pseudo-terminal.
    bool openPort() { return openPort(pty.slavePath()); }

    // Nothing the console sent is still on its way, and nothing else follows: a known frame
    // written now (through the console's port, or through a port of our own once the console's
    // is closed or the window is gone) is exactly what the line gives next.
    bool nothingElseSent()
    {
        static const QByteArray marker("\x7E\xA5\x5A\x7E", 4);
        if (dlg && dlg->m_serial.IsOpen()) {
            if (dlg->m_serial.WriteString(marker) != platform::SerialError::Ok)
                return false;
            return pty.readExactly(int(marker.size())) == marker;
        }
        platform::SerialKit own;
        if (own.Open(pty.slavePath()) != platform::SerialError::Ok ||
            own.WriteString(marker) != platform::SerialError::Ok)
            return false;
        return pty.readExactly(int(marker.size())) == marker;
    }

    // Clicks a button, check box, radio button or clickable text in its middle.
    void click(int id)
    {
        QWidget* w = dlg->GetDlgItem(id);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    }

    // Clicks a radio button over its round box, left of the caption.
    void clickRadio(int id)
    {
        QWidget* radio = dlg->GetDlgItem(id);
        QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, QPoint(4, radio->height() / 2));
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
    // Whether the port-state icon shows the open-port icon rather than the closed-port one.
    bool showsPortOpen() const { return iconShown(dlg->m_hIconPortOpen); }
    bool showsPortClosed() const { return iconShown(dlg->m_hIconPortClosed); }

    QString text(int id) const { return dlg->Item<CGuiEdit>(id)->text(); }
    void setText(int id, const QString& t) { dlg->Item<CGuiEdit>(id)->setText(t); }

    PtyPair pty;  // first: the line outlives the window
    RecordingMessageBox boxes;
    std::unique_ptr<CCorvaneDlg> dlg;

private:
    bool iconShown(const QIcon& icon) const
    {
        const QImage shown = dlg->Item<QLabel>(IDC_PORT_STATE)->pixmap().toImage();
        return !shown.isNull() && shown == icon.pixmap(32, 32).toImage();
    }
};
