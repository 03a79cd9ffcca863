/*
 * Runs ser2net as a child process from a generated YAML config in a temporary directory. It serves
 * one device on a loopback port that is picked once and kept across restarts. start() writes the
 * config, launches the program in the foreground and polls the kernel's TCP table until the port
 * listens or the child exits. stop() sends SIGTERM, falls back to SIGKILL, and keeps the merged
 * output. FreeLoopbackPort and IsListening are the free helpers that start() relies on.
 */
#include "Ser2Net.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

std::uint16_t FreeLoopbackPort()
{
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The socket
    // is closed before returning, so the port is free only at that moment. A result of 0 means no
    // port was obtained.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

bool IsListening(std::uint16_t port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // Lines read "sl local_address rem_address st ...", addresses as hex IP:PORT, state 0A = LISTEN.
    const QByteArray local = QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    const QByteArray any = QByteArray("00000000:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray& line : table.readAll().split('\n')) {
        // simplified() drops leading spaces and collapses runs of spaces, so fields[1] is the
        // local address and fields[3] the state. The header line never matches.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && (fields[1] == local || fields[1] == any) && fields[3] == "0A")
            return true;
    }
    return false;
}

bool Ser2Net::IsInstalled()
{
    // The listed sbin and bin directories are searched explicitly, and then PATH.
    return !QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                           {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"),
                                            QStringLiteral("/usr/bin"), QStringLiteral("/sbin")})
                .isEmpty() ||
           !QStandardPaths::findExecutable(QStringLiteral("ser2net")).isEmpty();
}

Ser2Net::Ser2Net(const QString& devicePath, Kind kind) : m_devicePath(devicePath), m_kind(kind)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

Ser2Net::~Ser2Net()
{
    stop();
}

QString Ser2Net::url() const
{
    return (m_kind == Kind::Rfc2217 ? QStringLiteral("rfc2217://127.0.0.1:") : QStringLiteral("socket://127.0.0.1:")) +
           QString::number(m_port);
}

bool Ser2Net::start()
{
    if (!m_dir.isValid())
        return false;
    // The port is chosen only on the first start, so a restart keeps the same url().
    if (m_port == 0)
        m_port = FreeLoopbackPort();
    const QString accepter = m_kind == Kind::Rfc2217 ? QStringLiteral("telnet(rfc2217),tcp,127.0.0.1,%1")
                                                     : QStringLiteral("tcp,127.0.0.1,%1");
    const QString config = QStringLiteral("%YAML 1.1\n---\nconnection: &port\n"
                                          "  accepter: %1\n"
                                          "  connector: serialdev,%2,9600n81,local\n"
                                          "  options:\n    kickolduser: true\n"
                                          "    dev-to-net-bufsize: %3\n    net-to-dev-bufsize: %3\n")
                               .arg(accepter.arg(m_port), m_devicePath)
                               .arg(m_bufferSize);
    QFile file(m_dir.filePath(QStringLiteral("ser2net.yaml")));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0)
        return false;
    file.close();
    // When ser2net is not found in /usr/sbin, the bare name is left for QProcess to resolve.
    QString program = QStandardPaths::findExecutable(QStringLiteral("ser2net"), {QStringLiteral("/usr/sbin")});
    if (program.isEmpty())
        program = QStringLiteral("ser2net");
    // -n -d: foreground, log to stdout; -u: no UUCP lock files; -P: its own pid file.
    m_process.start(program, {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-u"), QStringLiteral("-P"),
                              m_dir.filePath(QStringLiteral("ser2net.pid")), QStringLiteral("-c"), file.fileName()});
    if (!m_process.waitForStarted(3000))
        return false;
    // Polls up to 250 times, 20 ms apart, which is about five seconds. QTest::qWait keeps events
    // running between polls. A child that exits early ends the wait at once with false.
    for (int i = 0; i < 250; ++i) {
        if (IsListening(m_port))
            return true;
        if (m_process.state() == QProcess::NotRunning)
            return false;
        QTest::qWait(20);
    }
    return false;
}

void Ser2Net::stop()
{
    // A server that never started, or already ended, is left alone; output() still reads whatever
    // remains.
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();  // SIGTERM to our child's pid
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    // Channels are merged, so this keeps the server's last lines of both stdout and stderr for
    // output().
    m_output += m_process.readAll();
}

QByteArray Ser2Net::output()
{
    m_output += m_process.readAll();
    return m_output;
}
