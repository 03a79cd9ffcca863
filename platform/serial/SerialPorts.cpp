/*
 * Collects the names QSerialPortInfo reports for the available ports, in the order it lists them.
 */
#include "platform/serial/SerialPorts.h"

#include <QSerialPortInfo>

namespace platform {

QStringList SystemPortNames()
{
    QStringList names;
    const QList<QSerialPortInfo> ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& port : ports)
        names.append(port.portName());
    return names;
}

}  // namespace platform
