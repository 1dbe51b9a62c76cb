#pragma once

#include "reception/SyslogFraming.h"
#include "reception/SyslogParser.h"

#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QThread>

#include <atomic>

class QTcpSocket;
class SyslogListenerTcp;

// One TCP or TLS connection: its socket, framing and parser run on this thread's event loop.
// The object itself lives on the GUI thread.
class SyslogListenerTcpThread final : public QThread, public SyslogParser
{
    Q_OBJECT
public:
    // `peer` is the address the accept gave; when it is null the socket is asked.
    SyslogListenerTcpThread(qintptr socketDescriptor, const QHostAddress& peer, bool tls, SyslogListenerTcp* owner,
                            QObject* parent = nullptr);
    ~SyslogListenerTcpThread() override;

    // Reads the TLS certificate, key and CA list named in the settings. False, with a reason for
    // the user, when the certificate or key cannot be loaded, or when a CA file is named but
    // holds no certificate. `lacksResources` is set when a file could not even be opened for
    // want of descriptors: the files themselves may be fine.
    static bool loadTlsMaterial(QSslCertificate* certificate, QSslKey* key, QList<QSslCertificate>* caCertificates,
                                QString* reason, bool* lacksResources = nullptr);

    // The TLS material was loaded at construction (always true for plain TCP).
    bool canServe() const { return m_canServe; }
    const QString& tlsFailure() const { return m_tlsFailure; }
    bool lacksResources() const { return m_lacksResources; }
    // When data last arrived (or the connection was accepted), in ms of a steady clock.
    qint64 lastActivity() const { return m_lastActivity.load(std::memory_order_relaxed); }

    // GUI thread: ends the connection soon; what it has received still goes into the queue.
    void onServerStopped();

Q_SIGNALS:
    void stopped();

protected:
    void run() override;
    void deliverBatch(SyslogBatch& batch) override;
    void checkSequence(const char* message, int facility, const QString& source) override;
    void addMessage(const QString& text, int facility, const QString& source) override;

private:
    bool readFrame();
    void onReadyRead();
    void onFlushTimer();
    void onDisconnected();
    void readSocket();
    void parseFrame();
    void touch();

    qintptr m_socketDescriptor = -1;
    QTcpSocket* m_socket = nullptr;
    bool m_tls = false;
    SyslogListenerTcp* m_owner = nullptr;
    QByteArray m_frame;
    uint m_lastSeq = 0;
    QSslCertificate m_certificate;
    QSslKey m_privateKey;
    QList<QSslCertificate> m_caCertificates;
    int m_flushInterval = 500;
    int m_receiveBufferSize = 65535;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopRequested{false};
    int m_handshakeTimeout = 30000;
    std::atomic<qint64> m_lastActivity{0};
    bool m_canServe = true;
    bool m_lacksResources = false;
    bool m_finished = false;
    QString m_tlsFailure;
    QString m_source;
    SyslogFraming m_framing;
};
