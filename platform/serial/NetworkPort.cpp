/*
 * Adapts RemotePort to the Port calls by relaying its signals. Received events become readyRead();
 * loss, connection and open failure pass straight through; and the server's reports on unapplied
 * settings and on line errors become lineNotice() text. Open() only starts the connection, and the
 * outcome arrives as openDone() or openFailed().
 */
#include "platform/serial/NetworkPort.h"

#include <QStringList>

namespace platform::serial {

NetworkPort::NetworkPort(const QString& url, QObject* parent) : Port(url, parent)
{
    connect(&m_remote, &RemotePort::portEvent, this, [this](std::uint32_t bits) {
        if (bits & kEventReceived)
            emit readyRead();
    });
    connect(&m_remote, &RemotePort::portLost, this, &Port::lost);
    connect(&m_remote, &RemotePort::connected, this, &Port::openDone);
    connect(&m_remote, &RemotePort::openFailed, this, &Port::openFailed);
    connect(&m_remote, &RemotePort::notice, this, &Port::lineNotice);
    connect(&m_remote, &RemotePort::settingsReport, this, [this](const QStringList& unapplied) {
        // An empty report, meaning every setting was applied, produces no notice.
        if (!unapplied.isEmpty())
            emit lineNotice(QStringLiteral("服务器未采用的串口设置：") + unapplied.join(QStringLiteral("，")));
    });
    connect(&m_remote, &RemotePort::lineErrors, this, [this] {
        // The counts are fetched when the signal arrives rather than carried by it. They are
        // listed as overrun, parity, framing and break.
        const RemotePort::LineErrorCounts counts = m_remote.LineErrors();
        emit lineNotice(QStringLiteral("线路错误：溢出 %1 次，奇偶校验 %2 次，帧错误 %3 次，中断 %4 次")
                            .arg(counts.overrun)
                            .arg(counts.parity)
                            .arg(counts.framing)
                            .arg(counts.breaks));
    });
}

SerialError NetworkPort::Open()
{
    // Opening while open or still connecting is refused, so a second connection never starts over
    // the first.
    if (m_remote.IsOpen() || m_remote.IsConnecting())
        return SerialError::AccessDenied;
    m_remote.open(name());
    return SerialError::Pending;
}

SerialError NetworkPort::Setup(const LineSettings& line)
{
    return m_remote.Setup(line.baudRate, line.dataBits, line.parityCode, line.stopBitCode);
}

}  // namespace platform::serial

#include "moc_NetworkPort.cpp"
