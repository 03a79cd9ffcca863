/*
 * Opens a pseudo-terminal pair, puts both ends in raw mode and keeps both descriptors until
 * destruction, so the console can open the slave path at any time while the test talks through the
 * master. Reads and writes on the master never block. readExactly waits for more bytes by running
 * a local event loop, woken by a socket notifier and ended by a deadline timer. line() reads back,
 * through the kept slave descriptor, the settings that the console's own open and configure calls
 * left on the tty.
 */
#include "PtyPair.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyPair::PtyPair()
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    // When openpty fails, the members keep -1 and an empty path, so isValid() reports false.
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0)
        return;
    // Raw on both sides: bytes pass unchanged (no echo, no CR/LF translation).
    termios t{};
    ::tcgetattr(slave, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
    ::tcgetattr(master, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(master, TCSANOW, &t);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    m_master = master;
    m_slaveKeepAlive = slave;
    m_slavePath = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair()
{
    closeMaster();
    if (m_slaveKeepAlive >= 0)
        ::close(m_slaveKeepAlive);
}

bool PtyPair::write(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done,
                                  static_cast<size_t>(bytes.size() - done));
        if (n < 0) {
            // A full pty buffer gives EAGAIN: events run so the console can drain its side, then
            // the remaining bytes are tried again.
            if (errno == EAGAIN || errno == EINTR) {
                QCoreApplication::processEvents();
                continue;
            }
            // Any other error ends the write with false, even if part of the bytes already went
            // out.
            return false;
        }
        done += n;
    }
    return true;
}

QByteArray PtyPair::readAvailable()
{
    QByteArray out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    return out;
}

QByteArray PtyPair::readExactly(int count, int timeoutMs)
{
    QByteArray out = readAvailable();
    // Bytes already waiting are taken first. With a closed master, no notifier is made on -1.
    if (out.size() >= count || m_master < 0)
        return out;
    QEventLoop loop;
    QSocketNotifier notifier(m_master, QSocketNotifier::Read);
    // Each wake drains every waiting byte, so the result can be longer than count. The lambda
    // captures by reference, and loop, count and out all outlive exec().
    QObject::connect(&notifier, &QSocketNotifier::activated, &loop, [&] {
        out += readAvailable();
        if (out.size() >= count)
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    // On timeout the loop just quits and whatever arrived is returned, possibly fewer than count
    // bytes.
    deadline.start(timeoutMs);
    loop.exec();
    return out;
}

void PtyPair::closeMaster()
{
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

PtyPair::Line PtyPair::line() const
{
    Line line;
    termios t{};
    if (m_slaveKeepAlive < 0 || ::tcgetattr(m_slaveKeepAlive, &t) != 0)
        return line;
    static const struct {
        speed_t code;
        int rate;
    } kRates[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},
                  {B19200, 19200},   {B38400, 38400},   {B57600, 57600},   {B115200, 115200},
                  {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    // Only the listed rates are mapped; any other speed leaves baudRate at 0.
    const speed_t speed = ::cfgetospeed(&t);
    for (const auto& r : kRates) {
        if (r.code == speed)
            line.baudRate = r.rate;
    }
    switch (t.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    // CS8, and any other size value, counts as 8.
    default: line.dataBits = 8; break;
    }
    line.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return line;
}
