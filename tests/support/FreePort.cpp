/*
 * Binds a local socket to port 0 so the system picks a port; a result of 0 means that binding
 * failed.
 */
#include "FreePort.h"

#include <QTcpServer>
#include <QUdpSocket>

namespace TestSupport {

quint16 freeUdpPort()
{
    QUdpSocket socket;
    if (!socket.bind(QHostAddress::LocalHost, 0))
        return 0;
    return socket.localPort();
}

quint16 freeTcpPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

} // namespace TestSupport
