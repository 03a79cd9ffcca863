#include "simulator/PtyDevice.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include "platform/serial/AsBytes.h"
#include "protocol/Line.h"

namespace simulator {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

struct SpeedCode {
    speed_t code;
    std::int32_t rate;
};

constexpr SpeedCode kSpeeds[] = {
    {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
    {B38400, 38400},   {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800},
    {B921600, 921600},
};

std::int32_t RateOfSpeed(speed_t code)
{
    for (const SpeedCode& speed : kSpeeds) {
        if (speed.code == code) {
            return speed.rate;
        }
    }
    return 0;
}

speed_t SpeedOfRate(std::int32_t rate)
{
    for (const SpeedCode& speed : kSpeeds) {
        if (speed.rate == rate) {
            return speed.code;
        }
    }
    return B9600;
}

int DataBits(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
    }
}

// Whole milliseconds from `nowNs` until `dueNs`, rounded up so that a timer never fires early.
int DelayMs(std::int64_t nowNs, std::int64_t dueNs)
{
    const std::int64_t wait = std::max<std::int64_t>(dueNs - nowNs, 0);
    return static_cast<int>((wait + kNsPerMs - 1) / kNsPerMs);
}

QString SystemError(const char* what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

PtyDevice::PtyDevice(const device::Identity& identity, QObject* parent)
    : QObject(parent)
    , m_model(identity)
{
    // One clock for the device's whole life, so the model's time never goes back across a
    // stop() and start().
    m_clock.start();
    m_dueTimer.setSingleShot(true);
    m_dueTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_dueTimer, &QTimer::timeout, this, &PtyDevice::serveDue);
    m_txTimer.setSingleShot(true);
    m_txTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_txTimer, &QTimer::timeout, this, &PtyDevice::transmit);
}

PtyDevice::~PtyDevice()
{
    stop();
}

bool PtyDevice::start(QString* error)
{
    if (isRunning()) {
        return true;
    }
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        if (error) {
            *error = SystemError("openpty");
        }
        return false;
    }
    m_model.restart(now());
    // Raw at the device's own rate: a program that opens the slave without setting the line
    // (cat, a shell redirection) passes bytes unchanged and is heard.
    termios line{};
    ::tcgetattr(slave, &line);
    ::cfmakeraw(&line);
    ::cfsetspeed(&line, SpeedOfRate(m_model.lineBaudRate()));
    ::tcsetattr(slave, TCSANOW, &line);
    // From now on only other programs hold the slave, so the last of them closing it is the
    // device's power going off (followLine).
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);

    // Edge-triggered: while no program holds the slave the master stays hung up, which a
    // level-triggered watch would report on every turn of the event loop.
    const int epoll = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event watch{};
    watch.events = EPOLLIN | EPOLLET;
    if (epoll < 0 || ::epoll_ctl(epoll, EPOLL_CTL_ADD, master, &watch) != 0) {
        if (error) {
            *error = SystemError("epoll");
        }
        if (epoll >= 0) {
            ::close(epoll);
        }
        ::close(master);
        return false;
    }
    // Who opens and closes the slave, in the order it happened.
    const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify < 0 || ::inotify_add_watch(inotify, name, IN_OPEN | IN_CLOSE) < 0) {
        if (error) {
            *error = SystemError("inotify");
        }
        if (inotify >= 0) {
            ::close(inotify);
        }
        ::close(epoll);
        ::close(master);
        return false;
    }
    m_master = master;
    m_epoll = epoll;
    m_inotify = inotify;
    m_holders = 0;
    m_portPath = QString::fromLocal8Bit(name);
    m_masterNotifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, this);
    connect(m_masterNotifier, &QSocketNotifier::activated, this, &PtyDevice::onMasterEvent);
    m_lineNotifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read, this);
    connect(m_lineNotifier, &QSocketNotifier::activated, this, &PtyDevice::followLine);
    return true;
}

void PtyDevice::stop()
{
    if (!isRunning()) {
        return;
    }
    delete m_masterNotifier;
    m_masterNotifier = nullptr;
    delete m_lineNotifier;
    m_lineNotifier = nullptr;
    ::close(m_inotify);
    ::close(m_epoll);
    ::close(m_master);
    m_inotify = -1;
    m_epoll = -1;
    m_master = -1;
    m_portPath.clear();
    m_lost += m_tx.size();
    m_tx.clear();
    m_txTimer.stop();
    m_dueTimer.stop();
}

void PtyDevice::onMasterEvent()
{
    epoll_event events[4];
    while (::epoll_wait(m_epoll, events, 4, 0) > 0) {
    }
    // A close and a new open may both have happened since the last look, and the bytes read
    // now were sent after them: the restart comes first.
    followLine();
    readMaster();
}

void PtyDevice::followLine()
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_inotify, buffer, sizeof buffer);
        if (n <= 0) {
            return;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & IN_OPEN) {
                ++m_holders;
            } else if ((event->mask & IN_CLOSE) && m_holders > 0 && --m_holders == 0) {
                lineClosed();
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

// Reads until the master has nothing more: with an edge-triggered watch, bytes left unread
// would not be reported again.
void PtyDevice::readMaster()
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            m_heard += n;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer);
            enqueue(m_model.receive({bytes, static_cast<std::size_t>(n)}, now(), currentLine()));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // EAGAIN: all read. EIO: nobody holds the slave; followLine() restarts the device.
        break;
    }
    armDueTimer();
}

void PtyDevice::lineClosed()
{
    m_lost += m_tx.size();
    m_tx.clear();
    m_txTimer.stop();
    m_model.restart(now());
    emit restarted();
}

void PtyDevice::serveDue()
{
    enqueue(m_model.poll(now()));
    armDueTimer();
}

void PtyDevice::armDueTimer()
{
    const std::optional<device::Micros> due = m_model.nextDue();
    if (!due) {
        m_dueTimer.stop();
        return;
    }
    m_dueTimer.start(DelayMs(now() * 1000, *due * 1000));
}

void PtyDevice::enqueue(const device::Bytes& bytes)
{
    if (bytes.empty() || !isRunning()) {
        return;
    }
    if (m_tx.isEmpty()) {
        m_txStartNs = std::max<std::int64_t>(m_clock.nsecsElapsed(), m_lineFreeNs);
    }
    m_tx.append(platform::ToByteArray(bytes));
    transmit();
}

// Sends every character whose time on the line is over, then waits for the next one to be.
void PtyDevice::transmit()
{
    if (m_tx.isEmpty() || !isRunning()) {
        return;
    }
    const device::Line line = currentLine();
    const std::int32_t deviceRate = m_model.lineBaudRate();
    const std::int64_t characterNs = std::int64_t{line.bitsPerCharacter} * 1'000'000'000 / deviceRate;
    const std::int64_t nowNs = m_clock.nsecsElapsed();
    const std::int64_t done = nowNs > m_txStartNs ? (nowNs - m_txStartNs) / characterNs : 0;
    const qsizetype count = static_cast<qsizetype>(std::min<std::int64_t>(done, m_tx.size()));
    if (count > 0) {
        ssize_t written = 0;
        if (line.baudRate == deviceRate) {
            written = std::max<ssize_t>(::write(m_master, m_tx.constData(), static_cast<size_t>(count)), 0);
        }
        m_delivered += written;
        m_lost += count - written;
        m_tx.remove(0, count);
        m_txStartNs += count * characterNs;
        m_lineFreeNs = m_txStartNs;
    }
    if (!m_tx.isEmpty()) {
        m_txTimer.start(DelayMs(nowNs, m_txStartNs + characterNs));
    }
}

device::Line PtyDevice::currentLine() const
{
    termios t{};
    // On a pty master this reads the slave's settings: what the other program asked for.
    if (::tcgetattr(m_master, &t) != 0) {
        return {0, 10};
    }
    const int stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return {RateOfSpeed(::cfgetospeed(&t)),
            protocol::BitsPerCharacter(DataBits(t.c_cflag), (t.c_cflag & PARENB) != 0, stopBits)};
}

device::Micros PtyDevice::now() const
{
    return m_clock.nsecsElapsed() / 1000;
}

}  // namespace simulator

#include "moc_PtyDevice.cpp"
