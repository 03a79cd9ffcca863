#include "traffic/SimulatedPort.h"

#include "simulator/PtyDevice.h"

namespace traffic {

SimulatedPort::SimulatedPort(const QString& name, simulator::PtyDevice* device, QObject* parent)
    : LocalPort(name, parent), m_device(device)
{
}

platform::SerialError SimulatedPort::Open()
{
    if (!m_device || !m_device->start())
        return platform::SerialError::OpenFailed;  // no pseudo-terminal: the open fails as any other would
    return OpenPath(m_device->portPath());
}

}  // namespace traffic

#include "moc_SimulatedPort.cpp"
