#pragma once

#include <QTcpServer>

class SyslogListenerTcp;

// Accepts connections for a SyslogListenerTcp and gives each a connection thread.
class SyslogTcpServer final : public QTcpServer
{
    Q_OBJECT
public:
    // The owner is also the parent.
    SyslogTcpServer(bool tls, SyslogListenerTcp* owner);

    // Closes the listening socket, tells every connection to end and schedules its own deletion.
    void stop();

Q_SIGNALS:
    void stopped();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    bool m_tls = false;
    SyslogListenerTcp* m_owner = nullptr;
};
