/*
 * Chooses the kind of port from its name: remote names first, then the simulated device's name,
 * and anything else as a local port. The simulated device is made once and kept for every later
 * port made to it.
 */
#include "traffic/PortFactory.h"

#include "platform/serial/LocalPort.h"
#include "platform/serial/NetworkPort.h"
#include "platform/serial/PortUrl.h"
#include "simulator/PtyDevice.h"
#include "traffic/SimulatedPort.h"

namespace traffic {

PortFactory::PortFactory(QObject* parent) : QObject(parent) {}

PortFactory::~PortFactory() = default;

QString PortFactory::SimulatedDeviceName()
{
    return QStringLiteral("模拟设备");
}

bool PortFactory::IsRemoteName(const QString& name)
{
    return platform::serial::IsRemotePortName(name);
}

std::unique_ptr<platform::Port> PortFactory::make(const QString& name)
{
    if (IsRemoteName(name))
        return std::make_unique<platform::serial::NetworkPort>(name);
    if (name == SimulatedDeviceName()) {
        // Parented to the factory, so it lives as long as the factory does; every SimulatedPort
        // made afterwards shares this one device.
        if (!m_simulatedDevice)
            m_simulatedDevice = new simulator::PtyDevice({}, this);
        return std::make_unique<SimulatedPort>(name, m_simulatedDevice);
    }
    return std::make_unique<platform::serial::LocalPort>(name);
}

}  // namespace traffic

#include "moc_PortFactory.cpp"
