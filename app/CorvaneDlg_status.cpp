// The status line under the template's area: the reply check and the byte counters.
//
// Both come from the traffic path (m_serial), which sees every byte written and every chunk read,
// whether the display shows it or is paused: the counters count what crossed the line, and the
// reply check sees what the device said. Neither changes a byte on the wire or in the receive box.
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
// verdict's place, until the next verdict, and with a lasting mark beside the counters until the
// store is back on file (after "清除显示"). The traffic log's own store is told the same way; the
// mark stays while either keeps data in memory ("通信记录"'s "清空" puts the log back on file).

#include "app/CorvaneDlg.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>

#include "app/StatusLine.h"
#include "controls/CGuiEdit.h"
#include "measure/MeasureWindow.h"
#include "platform/serial/LineSettings.h"
#include "terminal/ReceiveView.h"
#include "trafficlog/TrafficLog.h"
#include "trafficlog/TrafficLogWindow.h"

namespace {

constexpr int kStatusLineSideMargin = 6;

// `cache`: whose cache file it is ("接收数据", "通信记录"); `kept`: what memory keeps from now on.
QString StorageNoticeWords(const terminal::ReceiveStorageNotice& notice, const QString& cache, const QString& kept)
{
    const QString reason = qt_error_string(notice.error);
    const QString folder = QDir::toNativeSeparators(notice.directory);
    const QString what = notice.reason == terminal::ReceiveStorageNotice::Reason::CannotCreate
                             ? QStringLiteral("无法在“%1”创建%2的缓存文件（%3）")
                             : QStringLiteral("“%1”中%2的缓存文件写入失败（%3）");
    return what.arg(folder, cache, reason) + QStringLiteral("，此后") + kept + QStringLiteral("保存在内存中");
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

    m_serial.SetMode(CurrentMode());
    connect(&m_serial, &traffic::PortSession::replyJudged, m_statusLine,
            [line = m_statusLine](traffic::Stamp, const QString& words, bool) { line->setVerdict(words); });
    connect(&m_serial, &traffic::PortSession::countersChanged, m_statusLine, &StatusLine::setCounters);
    connect(m_statusLine, &StatusLine::countersReset, &m_serial, &traffic::PortSession::ResetCounters);
    connect(&m_serial, &traffic::PortSession::lineNotice, m_statusLine, &StatusLine::setVerdict);
    connect(&m_serial, &traffic::PortSession::storageNotice, this, &CCorvaneDlg::ShowStorageNotice);
    // "断线自动重连": the session brings a lost port back; the status line tells how it goes.
    connect(m_statusLine->reconnectAction(), &QAction::toggled, &m_serial, &traffic::PortSession::SetReconnectOnLoss);
    m_serial.SetReconnectOnLoss(m_statusLine->reconnectAction()->isChecked());
    connect(&m_serial, &traffic::PortSession::reconnectStarted, m_statusLine,
            [line = m_statusLine] { line->setVerdict(QStringLiteral("正在重连…")); });
    connect(&m_serial, &traffic::PortSession::reconnectAttempt, m_statusLine,
            [line = m_statusLine](int attempt) { line->setVerdict(QStringLiteral("正在重连…（第 %1 次）").arg(attempt)); });
    connect(&m_serial, &traffic::PortSession::reconnectStopped, m_statusLine,
            [line = m_statusLine] { line->setVerdict(QStringLiteral("已停止重连")); });

    // The traffic log records from the start; its window is built at the first click.
    m_trafficLog = new trafficlog::TrafficLog(this);
    m_trafficLog->follow(m_serial);
    connect(m_statusLine->addWindowButton(QStringLiteral("通信记录")), &QPushButton::clicked, this,
            &CCorvaneDlg::OnShowTrafficLog);
    connect(m_statusLine->addWindowButton(QStringLiteral("测量曲线")), &QPushButton::clicked, this,
            &CCorvaneDlg::OnShowMeasurement);

    m_receiveView->setStorageNoticeHandler(
        [this](const terminal::ReceiveStorageNotice& notice) { ShowStorageNotice(notice); });

    // The log's store finds a failing file on its writers' threads; it is asked as traffic comes.
    const auto takeLogNotice = [this] {
        if (const auto notice = m_trafficLog->store().takeNotice()) {
            const QString words =
                StorageNoticeWords(*notice, QStringLiteral("通信记录"), QStringLiteral("的通信记录"));
            m_statusLine->setVerdict(words);
            m_statusLine->setStorageInMemory(true, words);
        }
    };
    connect(&m_serial, &traffic::PortSession::sent, this, takeLogNotice);
    connect(&m_serial, &traffic::PortSession::received, this, takeLogNotice);
    connect(&m_serial, &traffic::PortSession::opened, this, takeLogNotice);
    connect(&m_serial, &traffic::PortSession::closed, this, takeLogNotice);
    connect(m_trafficLog, &trafficlog::TrafficLog::cleared, this, [this] {
        if (!m_receiveView->storedInMemory() && !m_serial.receivedStore().inMemoryOnly())
            m_statusLine->setStorageInMemory(false);
    });
}

void CCorvaneDlg::ShowStorageNotice(const terminal::ReceiveStorageNotice& notice)
{
    const QString words = StorageNoticeWords(notice, QStringLiteral("接收数据"), QStringLiteral("接收的数据"));
    m_statusLine->setVerdict(words);
    m_statusLine->setStorageInMemory(true, words);
}

void CCorvaneDlg::OnShowTrafficLog()
{
    if (!m_trafficLogWindow) {
        m_trafficLogWindow = new trafficlog::TrafficLogWindow(m_trafficLog, this);
        m_trafficLogWindow->setMessageBoxer(m_messageBox);
    }
    m_trafficLogWindow->showAndRaise();
}

void CCorvaneDlg::OnShowMeasurement()
{
    if (!m_measureWindow) {
        // Polls and scans are asked through the session's exchange(), so the receive box, the
        // status line and the traffic log see them as any request.
        SyncReplyMode();
        m_measureWindow = new measure::MeasureWindow(m_serial, this);
        connect(m_measureWindow, &measure::MeasureWindow::problem, m_statusLine, &StatusLine::setVerdict);
    }
    // The slave address starts as the address box's, read as the mode in use writes it.
    const QByteArray addressText = ToWire(m_editAddress->text());
    const protocol::AddressResult address =
        protocol::ParseAddress(CurrentMode(), std::string_view(addressText.constData(), std::size_t(addressText.size())));
    if (address.status == protocol::AddressStatus::Ok)
        m_measureWindow->setDefaultSlaveAddress(address.address);
    m_measureWindow->show();
    m_measureWindow->raise();
    m_measureWindow->activateWindow();
}

void CCorvaneDlg::SyncReplyMode()
{
    m_serial.SetMode(CurrentMode());
}

platform::SerialError CCorvaneDlg::WriteToPort(const void* bytes, std::int64_t size)
{
    SyncReplyMode();
    return m_serial.Write(bytes, size);
}

platform::SerialError CCorvaneDlg::WriteToPort(const QByteArray& text)
{
    return WriteToPort(text.constData(), text.size());
}
