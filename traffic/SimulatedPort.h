#pragma once
// "模拟设备": the simulated device (simulator/PtyDevice.h) on a pseudo-terminal of the console's
// own, opened like any local port. Opening starts the device when it is not running; the device
// itself belongs to the factory, so it keeps its settings from one port to the next while the
// console runs. Closing the port switches it off, and the next open finds it restarted.

#include <QPointer>

#include "platform/serial/LocalPort.h"

namespace simulator {
class PtyDevice;
}  // namespace simulator

namespace traffic {

class SimulatedPort : public platform::serial::LocalPort {
    Q_OBJECT
public:
    SimulatedPort(const QString& name, simulator::PtyDevice* device, QObject* parent = nullptr);

    platform::SerialError Open() override;

private:
    QPointer<simulator::PtyDevice> m_device;
};

}  // namespace traffic
