#include "reception/SyslogTcpServer.h"

#include "reception/SyslogListenerTcp.h"
#include "reception/SyslogListenerTcpThread.h"

SyslogTcpServer::SyslogTcpServer(bool tls, SyslogListenerTcp* owner)
    : QTcpServer(owner), m_tls(tls), m_owner(owner)
{
}

void SyslogTcpServer::stop()
{
    close();
    Q_EMIT stopped();
    deleteLater();
}

void SyslogTcpServer::incomingConnection(qintptr socketDescriptor)
{
    auto* thread = new SyslogListenerTcpThread(socketDescriptor, m_tls, m_owner);
    connect(this, &SyslogTcpServer::stopped, thread, &SyslogListenerTcpThread::onServerStopped);
    m_owner->adoptConnection(thread);
}
