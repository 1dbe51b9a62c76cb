#pragma once

#include "reception/SyslogBatch.h"

#include <QList>
#include <QMutex>
#include <QObject>

class SyslogTcpServer;
class SyslogListenerTcpThread;

// Receives syslog over TCP, or over TLS, on Syslog/SyslogTcpPort. Every accepted connection runs
// on a thread of its own and fills the one queue that the main window polls with takeBatch().
// The listener owns those threads: stop() and the destructor end them and wait for them, and
// what they had received by then is in the queue.
class SyslogListenerTcp final : public QObject
{
    Q_OBJECT
public:
    // Starts listening 100 ms later.
    SyslogListenerTcp(QObject* parent, bool tls);
    ~SyslogListenerTcp() override;

    void startServer();
    // Stops accepting, ends every connection (their last lines go into the queue) and waits for
    // their threads. Also safe before the deferred start, which then never listens.
    void stop();
    // True until the deferred start, then while the server listens; false after a failure or a stop.
    bool isListening() const;
    // -1 when the queue is empty; else moves the oldest batch into `out` (the caller then owns its
    // text) and returns the number of batches still queued.
    int takeBatch(SyslogBatch& out);
    void enqueue(const SyslogBatch& batch);

    bool isTls() const { return m_tls; }
    // The port listened on, 0 when not listening.
    quint16 serverPort() const;
    int connectionCount() const { return int(m_threads.size()); }

Q_SIGNALS:
    // The server cannot listen, or the TLS certificate, key or CA list cannot be loaded; `reason`
    // is a sentence for the user. Emitted on the GUI thread.
    void error(const QString& reason);

private:
    friend class SyslogTcpServer;
    void adoptConnection(SyslogListenerTcpThread* thread);
    void reportTlsFailure(const QString& reason);

    bool m_tls = false;
    SyslogTcpServer* m_server = nullptr;
    QList<SyslogBatch> m_queue;
    QMutex m_queueMutex;
    QList<SyslogListenerTcpThread*> m_threads;
    bool m_stopped = false;
    bool m_failed = false;
    bool m_tlsFailureReported = false;
};
