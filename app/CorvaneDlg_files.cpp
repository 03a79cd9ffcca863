// "保存数据" and "文件载入": the receive box to a file, a file into the send box.
//
// Saving writes the receive box's text as it is at the click, in the background (ReceiveSaver)
// from a snapshot of the box's store: the window goes on receiving, what arrives meanwhile is not
// part of that file, and hours of history are copied from the store's file without being held in
// memory. A failure
// is told in a message box that names the file and the reason; the box keeps everything.
//
// Loading puts the file's text, or its bytes as hex with "按十六进制发送" checked, into the send
// box as if it had been typed there (SendFileLoader); "发送" then sends it once or cyclically.
//
// Both dialogs start in the folder last saved to or loaded from (at first the documents folder,
// or the home folder where there is none).
// Their answers come through m_chooseSaveFile and m_chooseLoadFile when those are set.

#include "app/CorvaneDlg.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QStandardPaths>

#include "app/ReceiveSaver.h"
#include "app/SendFileLoader.h"
#include "controls/CGuiCheckBox.h"
#include "controls/CGuiEdit.h"
#include "terminal/ReceiveView.h"

namespace {

const QString kTextFiles = QStringLiteral("文本文件 (*.txt);;所有文件 (*)");

}  // namespace

QString CCorvaneDlg::FileDialogDirectory() const
{
    if (!m_lastFileDirectory.isEmpty())
        return m_lastFileDirectory;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void CCorvaneDlg::OnSaveData()
{
    if (m_receiveSaver && m_receiveSaver->isRunning()) {
        // One save at a time: the running one's progress dialog comes to the front.
        if (QProgressDialog* progress = m_receiveSaver->progressDialog()) {
            progress->show();
            progress->raise();
            progress->activateWindow();
        }
        return;
    }
    const QString suggested =
        QDir(FileDialogDirectory()).filePath(DefaultSaveFileName(QDateTime::currentDateTime()));
    const QString fileName =
        m_chooseSaveFile ? m_chooseSaveFile(suggested)
                         : QFileDialog::getSaveFileName(this, QStringLiteral("保存数据"), suggested, kTextFiles);
    if (fileName.isEmpty())
        return;
    m_lastFileDirectory = QFileInfo(fileName).absolutePath();

    if (!m_receiveSaver) {
        m_receiveSaver = new ReceiveSaver(this);
        connect(m_receiveSaver, &ReceiveSaver::finished, this,
                [this](ReceiveSaver::Outcome outcome, const QString& message) {
                    if (outcome == ReceiveSaver::Outcome::Failed)
                        MessageBox(message, QStringLiteral("保存数据"), platform::MbButtons::Ok,
                                   platform::MbIcon::Warning);
                });
    }
    // The box as it is now, read from its store on the saver's thread while the box goes on
    // receiving: a streamed copy, however long the history.
    std::shared_ptr<const terminal::ReceiveSnapshot> snapshot = m_receiveView->snapshot();
    const std::int64_t characters = snapshot->size();
    m_receiveSaver->start(fileName, characters, SnapshotReader(std::move(snapshot)), this);
}

void CCorvaneDlg::OnLoadFile()
{
    if (m_bCyclicActive) {
        // The send box is locked while it is sent cyclically; a new text waits for "停止发送".
        MessageBox(QStringLiteral("正在循环发送，请先停止发送再载入文件。"), QStringLiteral("文件载入"));
        return;
    }
    const QString fileName =
        m_chooseLoadFile ? m_chooseLoadFile(FileDialogDirectory())
                         : QFileDialog::getOpenFileName(this, QStringLiteral("文件载入"), FileDialogDirectory(),
                                                        kTextFiles);
    if (fileName.isEmpty())
        return;
    m_lastFileDirectory = QFileInfo(fileName).absolutePath();

    const LoadedText loaded = LoadForSendBox(fileName, m_chkHexSend->m_bChecked != 0);
    if (!loaded.ok) {
        MessageBox(loaded.error, QStringLiteral("文件载入"), platform::MbButtons::Ok, platform::MbIcon::Warning);
        return;
    }
    // Only the send box is exchanged: what the other boxes hold and the exchange has not read yet
    // stays as the user left it. Read back, the text is what the box hands over for typed text
    // too (line breaks as CR LF).
    m_strSendData = loaded.text;
    platform::CDataExchange toBox(false);
    platform::DDX_Text(toBox, m_editSend, m_strSendData);
    platform::CDataExchange fromBox(true);
    platform::DDX_Text(fromBox, m_editSend, m_strSendData);
}
