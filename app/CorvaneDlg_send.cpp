// The send path: the send text to the port once or cyclically, and the two send switches.
//
// A send that the port's queue refuses (it finds a backlog and would take the queue over its cap,
// or one send already waits for its line turn) is never dropped without a word: a click says so
// in a message box; a cyclic tick is skipped, and the session counts it (RefusedWrites()), so the
// queue stays bounded on a line slower than the ticks.

#include "app/CorvaneDlg.h"

#include <QCoreApplication>
#include <QMouseEvent>

#include "app/StatusLine.h"
#include "controls/CGuiButton.h"
#include "controls/CGuiCheckBox.h"
#include "controls/CGuiEdit.h"
#include "platform/serial/AsBytes.h"
#include "protocol/HexText.h"
#include "terminal/CyclicTimer.h"
#include "traffic/ReplyWords.h"

platform::SerialError CCorvaneDlg::SendCurrentText()
{
    if (m_strSendData.isEmpty())
        return platform::SerialError::Ok;
    const QByteArray text = ToWire(m_strSendData);
    if (!m_chkHexSend->m_bChecked)
        return WriteToPort(text);
    protocol::Bytes bytes;
    const protocol::HexParse parse =
        protocol::ParseHexTextUntilStop(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), bytes);
    // Only hex digits and blanks, one byte each, come before a stop: its byte index is its
    // character index in the box.
    if (parse.stoppedAt)
        m_statusLine->setVerdict(DescribeHexSendStop(static_cast<qsizetype>(*parse.stoppedAt) + 1, qint64(parse.count)));
    if (parse.count == 0)
        return platform::SerialError::Ok;
    return WriteToPort(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void CCorvaneDlg::ReportUnsentData(platform::SerialError result)
{
    // Other write errors are ignored, as they always were; a refusal of the send queue is the
    // user's to know: the data was not sent, and what was queued before still goes out.
    if (result == platform::SerialError::QueueFull)
        MessageBox(QStringLiteral("发送队列已满，本次数据未发送，请稍后再试。"), {}, platform::MbButtons::Ok,
                   platform::MbIcon::Warning);
}

void CCorvaneDlg::OnSend()
{
    UpdateData(true);
    if (!m_bPortOpen) {
        MessageBox(QStringLiteral("请先打开端口连接！"));
        return;
    }
    if (m_bCyclicActive) {
        StopCyclicSend();
        return;
    }
    if (m_bCyclicSend && m_nSendInterval != 0) {
        m_cyclicSendTimer->start(m_nSendInterval);
        m_btnSend->setText(QStringLiteral("停止发送"));
        m_editSend->setEnabled(false);
        m_bCyclicActive = 1;
    }
    ReportUnsentData(SendCurrentText());
}

void CCorvaneDlg::OnHexSendClicked()
{
    UpdateData(true);
    if (m_chkHexSend->m_bChecked)  // being unchecked: the text stays as it is
        return;
    const QByteArray bytes = ToWire(m_strSendData);
    m_strSendData = QString::fromLatin1(protocol::FormatHexText(platform::AsBytes(bytes)));
    UpdateData(false);
}

void CCorvaneDlg::OnCyclicSendClicked()
{
    if (!m_chkCyclicSend->m_bChecked) {  // being checked
        m_bCyclicSend = 1;
        return;
    }
    m_bCyclicSend = 0;
    if (m_bCyclicActive) {
        // Press and release the send button at its top-left corner: its click stops sending.
        const QPointF corner(0, 0);
        QMouseEvent press(QEvent::MouseButtonPress, corner, m_btnSend->mapToGlobal(corner),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_btnSend, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, corner, m_btnSend->mapToGlobal(corner),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_btnSend, &release);
    }
}

void CCorvaneDlg::OnClearSend()
{
    m_strSendData.clear();
    UpdateData(false);
}
