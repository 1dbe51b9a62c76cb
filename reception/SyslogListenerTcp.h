#pragma once

#include "reception/BatchQueue.h"
#include "reception/SyslogBatch.h"

#include <QList>
#include <QObject>

class SyslogTcpServer;
class SyslogListenerTcpThread;

// Receives syslog over TCP, or over TLS, on Syslog/SyslogTcpPort. Every accepted connection runs
// on a thread of its own and fills the one queue that the main window polls with takeBatch().
// The listener owns those threads: stop() and the destructor end them and wait for them, and
// what they had received by then is in the queue.
//
// Each connection costs the process a socket and its thread's wake-up descriptor, so their number
// is capped well below the open-file limit: past the cap, the connection that has been idle
// longest is closed to make room for the new one.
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

    // Open connections at most: 256, or a quarter of the open-file limit when that is lower.
    int connectionLimit() const { return m_connectionLimit; }
    // A TLS connection whose handshake has not finished by then is closed.
    int handshakeTimeout() const { return m_handshakeTimeout; }
    void setHandshakeTimeout(int ms) { m_handshakeTimeout = ms; }

Q_SIGNALS:
    // The server cannot listen, or the TLS certificate, key or CA list cannot be loaded; `reason`
    // is a sentence for the user. Emitted on the GUI thread.
    void error(const QString& reason);
    // A connection could not be served for want of system resources (descriptors, memory,
    // threads); listening goes on. Emitted once per listener, on the GUI thread.
    void warning(const QString& reason);

private:
    friend class SyslogTcpServer;
    void adoptConnection(SyslogListenerTcpThread* thread);
    void closeLongestIdle();
    void reportTlsFailure(const QString& reason);
    void reportResourceFailure(const QString& reason);

    bool m_tls = false;
    SyslogTcpServer* m_server = nullptr;
    BatchQueue<SyslogBatch> m_queue;
    QList<SyslogListenerTcpThread*> m_threads;
    const int m_connectionLimit;
    int m_handshakeTimeout = 30000;
    bool m_stopped = false;
    bool m_failed = false;
    bool m_tlsFailureReported = false;
    bool m_resourceFailureReported = false;
};
