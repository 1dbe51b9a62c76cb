/*
 * Accepts syslog connections through a server object and gives each one a thread that pushes its
 * batches into one shared queue. The server starts from a timer after construction and hands its
 * connections to adoptConnection(), which takes ownership and either rejects a connection, or
 * makes room for it and starts it. A connection leaves the list when its thread finishes, when it
 * is closed to make room, or at a stop. Stopping is final: m_stopped is set first and is not
 * cleared again.
 */
#include "reception/SyslogListenerTcp.h"

#include "reception/ResourceLimits.h"
#include "reception/SyslogListenerTcpThread.h"
#include "reception/SyslogTcpServer.h"
#include "settings/Settings.h"

#include <QNetworkInterface>
#include <QTimer>

#include <algorithm>

namespace {

// Each connection holds a socket and its thread's wake-up descriptor: a quarter of the limit
// leaves half of it to everything else.
int defaultConnectionLimit()
{
    return openFileShare(4, 8, 256);
}

} // namespace

SyslogListenerTcp::SyslogListenerTcp(QObject* parent, bool tls)
    : QObject(parent)
    , m_tls(tls)
    , m_connectionLimit(defaultConnectionLimit())
{
    // Deferred, so that handlers connected after construction still receive an error() from the
    // start. The timer is bound to this object and does not fire once it is gone.
    QTimer::singleShot(100, this, &SyslogListenerTcp::startServer);
}

SyslogListenerTcp::~SyslogListenerTcp()
{
    stop();
}

void SyslogListenerTcp::startServer()
{
    // Makes a second call do nothing, and a failed start is not tried again on the same listener.
    if (m_stopped || m_server || m_failed)
        return;

    const int port = Settings::instance()->syslogTcpPort();
    const QString kind = m_tls ? QStringLiteral("TLS") : QStringLiteral("TCP");
    // A trial load whose result is dropped, as each connection loads the files for itself. It
    // turns a bad path or key into an error now instead of at the first connection.
    if (m_tls) {
        QSslCertificate certificate;
        QSslKey key;
        QList<QSslCertificate> caCertificates;
        QString reason;
        if (!SyslogListenerTcpThread::loadTlsMaterial(&certificate, &key, &caCertificates, &reason)) {
            // Set before the signal, so a handler that asks isListening() gets false.
            m_failed = true;
            Q_EMIT error(tr("Can't start listening on %1 port %2.\n%3").arg(kind).arg(port).arg(reason));
            return;
        }
    }

    QHostAddress address = QHostAddress::Any;
    const QString interfaceAddress = Settings::instance()->syslogInterface();
    const QList<QHostAddress> addresses = QNetworkInterface::allAddresses();
    for (const QHostAddress& candidate : addresses) {
        if (candidate.toString() == interfaceAddress) {
            address = candidate;
            break;
        }
    }

    m_server = new SyslogTcpServer(m_tls, this);
    if (!m_server->start(address, quint16(port))) {
        // The text is fetched before the server that holds it is deleted.
        const QString reason = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        m_failed = true;
        Q_EMIT error(tr("Can't start listening on %1 port %2.\n%3").arg(kind).arg(port).arg(reason));
    }
}

void SyslogListenerTcp::stop()
{
    m_stopped = true;
    if (m_server) {
        m_server->stop();
        m_server = nullptr;
    }
    // Connections still starting up missed the server's signal; tell them directly.
    const QList<SyslogListenerTcpThread*> threads = std::exchange(m_threads, {});
    // All threads are asked first and waited for afterwards, so they wind down side by side and
    // the total wait is near that of the slowest one, not the sum.
    for (SyslogListenerTcpThread* thread : threads)
        thread->onServerStopped();
    for (SyslogListenerTcpThread* thread : threads) {
        thread->wait();
        delete thread;
    }
}

bool SyslogListenerTcp::isListening() const
{
    if (m_stopped || m_failed)
        return false;
    // No server at this point means that the deferred start is still to come.
    return !m_server || m_server->isListening();
}

quint16 SyslogListenerTcp::serverPort() const
{
    return m_server && m_server->isListening() ? m_server->serverPort() : 0;
}

int SyslogListenerTcp::takeBatch(SyslogBatch& out)
{
    return m_queue.take(out);
}

void SyslogListenerTcp::enqueue(const SyslogBatch& batch)
{
    // Connection threads call this while the owner polls takeBatch(), so the queue is where the
    // threads meet.
    m_queue.push(batch);
}

void SyslogListenerTcp::adoptConnection(SyslogListenerTcpThread* thread)
{
    // Deleting the thread object also closes the accepted socket, because its destructor closes a
    // descriptor that no socket took over.
    if (m_stopped) {
        delete thread;
        return;
    }
    // A shortage of resources becomes a warning and unusable TLS files an error; either way the
    // listener goes on accepting.
    if (!thread->canServe()) {
        if (thread->lacksResources())
            reportResourceFailure(thread->tlsFailure());
        else
            reportTlsFailure(thread->tlsFailure());
        delete thread;
        return;
    }
    // Room is made before the new entry is added: at a limit of 256, the list goes from 256 to 255
    // and back to 256.
    if (m_threads.size() >= m_connectionLimit)
        closeLongestIdle();
    // Listed before it starts, so the finished handler finds the entry however soon the connection
    // ends.
    m_threads.append(thread);
    // The context is the thread object: once stop() has deleted it, this never runs.
    connect(thread, &QThread::finished, thread, [this, thread] {
        m_threads.removeOne(thread);
        thread->deleteLater();
    });
    thread->start();
    // Neither running nor finished means that the system refused the thread. One that has already
    // run to its end counts as finished and is left to the handler above.
    if (!thread->isRunning() && !thread->isFinished()) {
        m_threads.removeOne(thread);
        delete thread;
        reportResourceFailure(tr("Can't start a thread for the connection."));
    }
}

void SyslogListenerTcp::closeLongestIdle()
{
    // Of equal times the first in the list wins, which is the connection adopted earlier.
    const auto idlest = std::min_element(m_threads.cbegin(), m_threads.cend(),
                                         [](const SyslogListenerTcpThread* a, const SyslogListenerTcpThread* b) {
                                             return a->lastActivity() < b->lastActivity();
                                         });
    if (idlest == m_threads.cend())
        return;
    SyslogListenerTcpThread* thread = *idlest;
    // Taken off the list before the wait, so the entry never refers to a deleted thread.
    m_threads.erase(idlest);
    // What it has received still goes into the queue; the wait is short, as the thread only
    // winds down its own socket.
    thread->onServerStopped();
    thread->wait();
    delete thread;
}

void SyslogListenerTcp::reportTlsFailure(const QString& reason)
{
    // Reported once per listener, or each connection attempt would raise the same message.
    // Resource failures have a flag of their own, so neither kind silences the other.
    if (m_tlsFailureReported)
        return;
    m_tlsFailureReported = true;
    const QString message =
        tr("Can't serve a TLS connection on port %1.\n%2").arg(Settings::instance()->syslogTcpPort()).arg(reason);
    // Queued: this runs inside the server's accept, which a handler deleting us must not cut short.
    QMetaObject::invokeMethod(
        this, [this, message] { Q_EMIT error(message); }, Qt::QueuedConnection);
}

void SyslogListenerTcp::reportResourceFailure(const QString& reason)
{
    if (m_resourceFailureReported)
        return;
    m_resourceFailureReported = true;
    const QString message = tr("Can't serve a %1 connection on port %2.\n%3")
                                .arg(m_tls ? QStringLiteral("TLS") : QStringLiteral("TCP"))
                                .arg(Settings::instance()->syslogTcpPort())
                                .arg(reason);
    QMetaObject::invokeMethod(
        this, [this, message] { Q_EMIT warning(message); }, Qt::QueuedConnection);
}
