#pragma once
// The console's side of a pseudo-terminal, as the measurement window's parts have it: a real port
// session opened on the pty's slave, in MODBUS RTU, whose exchange() they ask through. write() is
// a write of the user's own (the send box's).

#include <QObject>

#include "PtyPair.h"
#include "traffic/Exchange.h"
#include "traffic/PortSession.h"

class ConsoleSide : public QObject {
    Q_OBJECT
public:
    explicit ConsoleSide(PtyPair& pty, int baudRate = 115200)
    {
        m_session.SetMode(protocol::InterfaceMode::ModbusRtu);
        m_openError = m_session.Open(pty.slavePath());
        m_session.Setup(baudRate, 8, platform::kParityNone, platform::kStopBitsOne);
    }

    platform::SerialError write(const QByteArray& bytes) { return m_session.WriteString(bytes); }
    traffic::Exchange& exchange() { return m_session.exchange(); }
    traffic::PortSession& session() { return m_session; }
    // Checked by the test: a constructor cannot fail a test.
    platform::SerialError openError() const { return m_openError; }

private:
    traffic::PortSession m_session;
    platform::SerialError m_openError = platform::SerialError::Ok;
};
