/*
 * Adapts the serial kit to the Port calls. The kit's received-bytes event becomes readyRead(), and
 * its loss signal becomes lost() with the kit's reason.
 */
#include "platform/serial/LocalPort.h"

namespace platform::serial {

LocalPort::LocalPort(const QString& name, QObject* parent) : Port(name, parent)
{
    connect(&m_kit, &SerialKit::portEvent, this, [this](std::uint32_t bits) {
        // Event bits other than kEventReceived are dropped.
        if (bits & kEventReceived)
            emit readyRead();
    });
    connect(&m_kit, &SerialKit::portLost, this, [this] { emit lost(m_kit.LossReason()); });
}

SerialError LocalPort::Open()
{
    return OpenPath(name());
}

SerialError LocalPort::Setup(const LineSettings& line)
{
    return m_kit.Setup(line.baudRate, line.dataBits, line.parityCode, line.stopBitCode);
}

}  // namespace platform::serial

#include "moc_LocalPort.cpp"
