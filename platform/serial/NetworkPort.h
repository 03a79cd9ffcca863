#pragma once
// A serial port on a device server across the network (rfc2217://HOST:PORT, socket://HOST:PORT):
// the remote port behind the Port calls. Opening is always Pending: the connection is made in the
// background. What the server says of the line comes as lineNotice(), in the console's words.

#include "platform/serial/Port.h"
#include "platform/serial/RemotePort.h"

namespace platform::serial {

class NetworkPort : public Port {
    Q_OBJECT
public:
    explicit NetworkPort(const QString& url, QObject* parent = nullptr);

    SerialError Open() override;
    void CancelOpen() override { m_remote.cancelOpen(); }
    bool IsConnecting() const override { return m_remote.IsConnecting(); }
    SerialError Setup(const LineSettings& line) override;
    SerialError Close() override { return m_remote.Close(); }
    SerialError Read(void* buffer, std::int64_t maxSize, std::int64_t* bytesRead) override
    {
        return m_remote.Read(buffer, maxSize, bytesRead);
    }
    SerialError Write(const void* data, std::int64_t size) override { return m_remote.Write(data, size); }

    bool IsOpen() const override { return m_remote.IsOpen(); }
    QString DevicePath() const override { return m_remote.DevicePath(); }
    std::int64_t QueuedBytes() const override { return m_remote.QueuedBytes(); }
    std::uint64_t RefusedWrites() const override { return m_remote.RefusedWrites(); }
    Settings RequestedSettings() const override { return m_remote.RequestedSettings(); }

    RemotePort& remote() { return m_remote; }

private:
    RemotePort m_remote;
};

}  // namespace platform::serial
