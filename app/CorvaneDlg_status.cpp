// The status line under the template's area: the reply check and the byte counters.
//
// Every byte the serial kit takes for writing goes through WriteToPort(), and every chunk read
// from the port through NoteReceived(), whether the display shows it or is paused: the counters
// count what crossed the line, and the reply check sees what the device said. Neither changes a
// byte on the wire or in the receive box.
//
// What counts as a request is decided by its bytes, not by the button that sent them: a whole TS
// frame or MODBUS message of the interface mode in use (with a right sum or CRC) is awaited as a
// request, whether a command button built it, it was typed as hex, or it went out cyclically. Any
// other send (text, a partial frame) gets no reply from the device and is not awaited; see
// protocol/ReplyScanner.h.
//
// The counters restart when the port opens; the reply check forgets what it held and awaited
// when the port closes, and keeps its last words on the line.
//
// The line also says, once, when the receive box's store could not use its file on disk and
// keeps what follows in memory (nothing is lost, but memory grows with what arrives): in the
// verdict's place, until the next verdict.

#include "app/CorvaneDlg.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>

#include "app/ReplyMonitor.h"
#include "app/StatusLine.h"
#include "terminal/LineSettings.h"
#include "terminal/ReceiveView.h"

namespace {

constexpr int kStatusLineSideMargin = 6;

QString StorageNoticeWords(const terminal::ReceiveStorageNotice& notice)
{
    const QString reason = qt_error_string(notice.error);
    const QString folder = QDir::toNativeSeparators(notice.directory);
    const QString what = notice.reason == terminal::ReceiveStorageNotice::Reason::CannotCreate
                             ? QStringLiteral("无法在“%1”创建接收数据的缓存文件（%2）")
                             : QStringLiteral("“%1”中接收数据的缓存文件写入失败（%2）");
    return what.arg(folder, reason) + QStringLiteral("，此后接收的数据保存在内存中");
}

}  // namespace

void CCorvaneDlg::CreateStatusLine()
{
    // The window grows by the line's height; every control keeps its rectangle.
    const QSize templateArea = size();
    m_statusLine = new StatusLine(this);
    // Its texts keep a distance from the window's edges, as the controls do.
    m_statusLine->setContentsMargins(0, 0, kStatusLineSideMargin, 0);
    m_statusLine->verdictLabel()->setContentsMargins(kStatusLineSideMargin, 0, 0, 0);
    const int lineHeight = m_statusLine->lineHeight();
    m_statusLine->setGeometry(0, templateArea.height(), templateArea.width(), lineHeight);
    setFixedSize(templateArea.width(), templateArea.height() + lineHeight);

    m_replyMonitor = new ReplyMonitor(this);
    m_replyMonitor->setMode(CurrentMode());
    connect(m_replyMonitor, &ReplyMonitor::verdict, m_statusLine, &StatusLine::setVerdict);

    m_receiveView->setStorageNoticeHandler([line = m_statusLine](const terminal::ReceiveStorageNotice& notice) {
        line->setVerdict(StorageNoticeWords(notice));
    });
}

void CCorvaneDlg::SyncReplyMode()
{
    if (m_replyMonitor->mode() != CurrentMode())
        m_replyMonitor->setMode(CurrentMode());
}

platform::SerialError CCorvaneDlg::WriteToPort(const void* bytes, std::int64_t size)
{
    const std::int64_t queuedAhead = m_serial.QueuedBytes() + m_serial.DriverQueuedBytes();
    const platform::SerialError result = m_serial.Write(bytes, size);
    if (result != platform::SerialError::Ok || size <= 0)
        return result;
    m_statusLine->addSent(size);
    SyncReplyMode();
    const terminal::LineSettings line =
        terminal::LineSettingsFor(m_cboBaud->currentIndex(), m_cboParity->currentIndex(), CurrentMode());
    m_replyMonitor->requestSent(QByteArrayView(static_cast<const char*>(bytes), size), line, queuedAhead);
    return result;
}

platform::SerialError CCorvaneDlg::WriteToPort(const QByteArray& text)
{
    return WriteToPort(text.constData(), text.size());
}

void CCorvaneDlg::NoteReceived(QByteArrayView chunk)
{
    if (chunk.isEmpty())
        return;
    m_statusLine->addReceived(chunk.size());
    SyncReplyMode();
    m_replyMonitor->received(chunk);
}

void CCorvaneDlg::NotePortOpened()
{
    m_statusLine->resetCounters();
}

void CCorvaneDlg::NotePortClosed()
{
    m_replyMonitor->reset();
}
