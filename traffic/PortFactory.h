#pragma once
// The one place that knows the kinds of port: turns what the port box holds into a Port.
//  - "模拟设备": the simulated device, started at its first open and kept, with its settings,
//    while the factory lives;
//  - rfc2217://HOST:PORT, socket://HOST:PORT: a port on a serial device server;
//  - anything else: a local port by its listed name (ttyUSB0) or its path (/dev/pts/3).

#include <QObject>
#include <QString>

#include <memory>

#include "platform/serial/Port.h"

namespace simulator {
class PtyDevice;
}  // namespace simulator

namespace traffic {

class PortFactory : public QObject {
    Q_OBJECT
public:
    explicit PortFactory(QObject* parent = nullptr);
    ~PortFactory() override;

    // The port box's name of the simulated device: "模拟设备".
    static QString SimulatedDeviceName();
    // Whether `name` names a port across the network.
    static bool IsRemoteName(const QString& name);

    std::unique_ptr<platform::Port> make(const QString& name);

    // The simulated device; null until a port to it was first made.
    simulator::PtyDevice* simulatedDevice() const { return m_simulatedDevice; }

private:
    simulator::PtyDevice* m_simulatedDevice = nullptr;
};

}  // namespace traffic
