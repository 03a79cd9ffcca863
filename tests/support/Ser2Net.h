#pragma once
// A ser2net device server for tests and benchmarks: serves one serial device (a pseudo-terminal's
// slave) on a free loopback port, with RFC 2217 or as raw TCP, in the foreground as our child.
// Stopping it ends that child by its process id.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>

class Ser2Net {
public:
    enum class Kind { Rfc2217, RawTcp };

    static bool IsInstalled();
    static constexpr int kDefaultBufferSize = 64;  // ser2net's own, each way

    Ser2Net(const QString& devicePath, Kind kind);
    ~Ser2Net();
    Ser2Net(const Ser2Net&) = delete;
    Ser2Net& operator=(const Ser2Net&) = delete;

    // The size of ser2net's buffers (dev-to-net and net-to-dev), for the next start(): at its
    // default of 64 bytes a flood leaves it in 64-byte TCP segments.
    void setBufferSize(int bytes) { m_bufferSize = bytes; }

    // Starts the server and returns once it listens (false when it did not within a few seconds).
    // Starting again after stop() serves the same port.
    bool start();
    void stop();
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const { return m_process.processId(); }

    std::uint16_t port() const { return m_port; }
    // rfc2217://127.0.0.1:PORT or socket://127.0.0.1:PORT
    QString url() const;
    // What the server printed, for failure messages.
    QByteArray output();

private:
    QString m_devicePath;
    Kind m_kind;
    std::uint16_t m_port = 0;
    int m_bufferSize = kDefaultBufferSize;
    QTemporaryDir m_dir;
    QProcess m_process;
    QByteArray m_output;
};

// A loopback TCP port nobody listens on at the moment of asking.
std::uint16_t FreeLoopbackPort();
// Whether something listens on 127.0.0.1:port, from the kernel's socket table (no connection made).
bool IsListening(std::uint16_t port);
