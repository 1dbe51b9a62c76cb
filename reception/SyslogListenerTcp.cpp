#include "reception/SyslogListenerTcp.h"

#include "reception/SyslogListenerTcpThread.h"
#include "reception/SyslogTcpServer.h"
#include "settings/Settings.h"

#include <QMutexLocker>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QTimer>

SyslogListenerTcp::SyslogListenerTcp(QObject* parent, bool tls) : QObject(parent), m_tls(tls)
{
    QTimer::singleShot(100, this, &SyslogListenerTcp::startServer);
}

SyslogListenerTcp::~SyslogListenerTcp()
{
    stop();
    for (const SyslogBatch& batch : std::as_const(m_queue))
        delete batch.text;
}

void SyslogListenerTcp::startServer()
{
    if (m_stopped || m_server || m_failed)
        return;

    const int port = Settings::instance()->syslogTcpPort();
    const QString kind = m_tls ? QStringLiteral("TLS") : QStringLiteral("TCP");
    if (m_tls) {
        QSslCertificate certificate;
        QSslKey key;
        QList<QSslCertificate> caCertificates;
        QString reason;
        if (!SyslogListenerTcpThread::loadTlsMaterial(&certificate, &key, &caCertificates, &reason)) {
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
    if (!m_server->listen(address, quint16(port))) {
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
    return !m_server || m_server->isListening();
}

quint16 SyslogListenerTcp::serverPort() const
{
    return m_server && m_server->isListening() ? m_server->serverPort() : 0;
}

int SyslogListenerTcp::takeBatch(SyslogBatch& out)
{
    QMutexLocker lock(&m_queueMutex);
    if (m_queue.isEmpty())
        return -1;
    out = m_queue.takeFirst();
    return int(m_queue.size());
}

void SyslogListenerTcp::enqueue(const SyslogBatch& batch)
{
    QMutexLocker lock(&m_queueMutex);
    m_queue.append(batch);
}

void SyslogListenerTcp::adoptConnection(SyslogListenerTcpThread* thread)
{
    if (m_stopped || !thread->canServe()) {
        if (m_tls && !thread->canServe())
            reportTlsFailure(thread->tlsFailure());
        delete thread;
        return;
    }
    m_threads.append(thread);
    // The context is the thread object: once stop() has deleted it, this never runs.
    connect(thread, &QThread::finished, thread, [this, thread] {
        m_threads.removeOne(thread);
        thread->deleteLater();
    });
    thread->start();
}

void SyslogListenerTcp::reportTlsFailure(const QString& reason)
{
    if (m_tlsFailureReported)
        return;
    m_tlsFailureReported = true;
    const QString message = tr("Can't serve a TLS connection on port %1.\n%2")
                                .arg(Settings::instance()->syslogTcpPort())
                                .arg(reason);
    // Queued: this runs inside the server's accept, which a handler deleting us must not cut short.
    QMetaObject::invokeMethod(this, [this, message] { Q_EMIT error(message); }, Qt::QueuedConnection);
}
