#pragma once
// A serial port of this computer (ttyUSB0, /dev/pts/3): the serial kit behind the Port calls.
// `name` is a port name as listed or a device path; see SerialKit::Open.

#include "platform/serial/Port.h"
#include "platform/serial/SerialKit.h"

namespace platform::serial {

class LocalPort : public Port {
    Q_OBJECT
public:
    explicit LocalPort(const QString& name, QObject* parent = nullptr);

    SerialError Open() override;
    SerialError Setup(const LineSettings& line) override;
    SerialError Close() override { return m_kit.Close(); }
    SerialError Read(void* buffer, std::int64_t maxSize, std::int64_t* bytesRead) override
    {
        return m_kit.Read(buffer, maxSize, bytesRead);
    }
    SerialError Write(const void* data, std::int64_t size) override { return m_kit.Write(data, size); }

    bool IsOpen() const override { return m_kit.IsOpen(); }
    QString DevicePath() const override { return m_kit.DevicePath(); }
    std::int64_t QueuedBytes() const override { return m_kit.QueuedBytes(); }
    std::int64_t DriverQueuedBytes() const override { return m_kit.DriverQueuedBytes(); }
    std::uint64_t RefusedWrites() const override { return m_kit.RefusedWrites(); }
    Settings RequestedSettings() const override { return m_kit.RequestedSettings(); }

    bool CanGather() const override { return true; }
    void GatherReads(int ms) override { m_kit.GatherReads(ms); }
    void StopGathering() override { m_kit.StopGathering(); }
    bool IsGathering() const override { return m_kit.IsGathering(); }

protected:
    // Opens the kit on `path` (what the name stands for, e.g. the simulated device's tty).
    SerialError OpenPath(const QString& path) { return m_kit.Open(path); }

private:
    SerialKit m_kit;
};

}  // namespace platform::serial
