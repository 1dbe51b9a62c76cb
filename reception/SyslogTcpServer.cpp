#include "reception/SyslogTcpServer.h"

#include "reception/SyslogListenerTcp.h"
#include "reception/SyslogListenerTcpThread.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <sys/socket.h>
#endif

namespace {
// Connections taken per wake-up, so that a flood of them never holds the GUI thread.
constexpr int AcceptsPerPass = 64;
// After running out of descriptors or memory, the next try comes this much later.
constexpr int AcceptRetryMs = 1000;
constexpr int ListenBacklog = 1024;
} // namespace

SyslogTcpServer::SyslogTcpServer(bool tls, SyslogListenerTcp* owner)
    : QTcpServer(owner)
    , m_tls(tls)
    , m_owner(owner)
{ }

SyslogTcpServer::~SyslogTcpServer()
{
    delete m_acceptor;
}

bool SyslogTcpServer::start(const QHostAddress& address, quint16 port)
{
    // Devices tend to reconnect all at once; a busy GUI thread must not make them wait seconds.
    setListenBacklogSize(ListenBacklog);
    if (!listen(address, port))
        return false;
#ifdef Q_OS_UNIX
    // Qt's own accept leaves only the descriptor, and asking the socket for its peer fails once
    // the peer has reset it.
    pauseAccepting();
    m_acceptor = new QSocketNotifier(socketDescriptor(), QSocketNotifier::Read);
    connect(m_acceptor, &QSocketNotifier::activated, this, &SyslogTcpServer::acceptPending);
#endif
    return true;
}

void SyslogTcpServer::stop()
{
    delete m_acceptor;
    m_acceptor = nullptr;
    close();
    Q_EMIT stopped();
    deleteLater();
}

void SyslogTcpServer::acceptPending()
{
#ifdef Q_OS_UNIX
    for (int i = 0; i < AcceptsPerPass && m_acceptor; ++i) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int descriptor =
            ::accept4(int(socketDescriptor()), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (descriptor >= 0) {
            startConnection(descriptor, QHostAddress(reinterpret_cast<const sockaddr*>(&address)));
            continue;
        }
        const int error = errno;
        if (error == EINTR || error == ECONNABORTED || error == EPROTO)
            continue;
        if (error == EAGAIN || error == EWOULDBLOCK)
            return;
        // Out of descriptors or memory: the connection waits in the backlog meanwhile.
        m_acceptor->setEnabled(false);
        QTimer::singleShot(AcceptRetryMs, this, [this] {
            if (m_acceptor)
                m_acceptor->setEnabled(true);
        });
        m_owner->reportResourceFailure(qt_error_string(error));
        return;
    }
#endif
}

void SyslogTcpServer::incomingConnection(qintptr socketDescriptor)
{
    startConnection(socketDescriptor, QHostAddress());
}

void SyslogTcpServer::startConnection(qintptr socketDescriptor, const QHostAddress& peer)
{
    auto* thread = new SyslogListenerTcpThread(socketDescriptor, peer, m_tls, m_owner);
    connect(this, &SyslogTcpServer::stopped, thread, &SyslogListenerTcpThread::onServerStopped);
    m_owner->adoptConnection(thread);
}
