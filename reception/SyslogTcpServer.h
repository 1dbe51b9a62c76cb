#pragma once

#include <QTcpServer>

class QHostAddress;
class QSocketNotifier;
class SyslogListenerTcp;

// Accepts connections for a SyslogListenerTcp and gives each a connection thread.
class SyslogTcpServer final : public QTcpServer
{
    Q_OBJECT
public:
    // The owner is also the parent.
    SyslogTcpServer(bool tls, SyslogListenerTcp* owner);
    ~SyslogTcpServer() override;

    // Listens and, where the platform allows, accepts by itself: the sender's address is the one
    // the accept gives, which a peer that resets right after sending can no longer take away.
    bool start(const QHostAddress& address, quint16 port);
    // Closes the listening socket, tells every connection to end and schedules its own deletion.
    void stop();

Q_SIGNALS:
    void stopped();

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void acceptPending();
    void startConnection(qintptr socketDescriptor, const QHostAddress& peer);

    bool m_tls = false;
    SyslogListenerTcp* m_owner = nullptr;
    QSocketNotifier* m_acceptor = nullptr;
};
