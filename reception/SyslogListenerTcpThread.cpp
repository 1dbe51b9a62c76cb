#include "reception/SyslogListenerTcpThread.h"

#include "reception/DeviceKeys.h"
#include "reception/SyslogBatch.h"
#include "reception/SyslogListenerTcp.h"
#include "settings/Settings.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr int kFlushLines = 500;
constexpr qint64 kReadChunk = 256 * 1024;

} // namespace

SyslogListenerTcpThread::SyslogListenerTcpThread(qintptr socketDescriptor, bool tls,
                                                 SyslogListenerTcp* owner, QObject* parent)
    : QThread(parent), m_socketDescriptor(socketDescriptor), m_tls(tls), m_owner(owner)
{
    if (m_tls)
        m_canServe = loadTlsMaterial(&m_certificate, &m_privateKey, &m_caCertificates, &m_tlsFailure);
    setDeviceKeySuffix(m_tls ? DeviceKeys::TlsSuffix : DeviceKeys::TcpSuffix);
    m_flushInterval = Settings::instance()->listenerFlushTimeout();
    m_receiveBufferSize = Settings::instance()->socketBufSize();
}

SyslogListenerTcpThread::~SyslogListenerTcpThread()
{
    wait();
    if (m_socketDescriptor >= 0) {
        // Never adopted by a socket (not served, or never started): close it here.
        QTcpSocket closer;
        if (closer.setSocketDescriptor(m_socketDescriptor))
            closer.abort();
    }
}

bool SyslogListenerTcpThread::loadTlsMaterial(QSslCertificate* certificate, QSslKey* key,
                                              QList<QSslCertificate>* caCertificates, QString* reason)
{
    Settings* settings = Settings::instance();
    const QString certificatePath = settings->tlsCertificate();
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(
        certificatePath, QSsl::Pem, QSslCertificate::PatternSyntax::FixedString);
    if (certificates.isEmpty()) {
        *reason = SyslogListenerTcp::tr("Can't load the TLS certificate \"%1\".").arg(certificatePath);
        return false;
    }
    *certificate = certificates.first();

    const QString keyPath = settings->tlsKey();
    QFile keyFile(keyPath);
    if (keyFile.open(QIODevice::ReadOnly | QIODevice::Text))
        *key = QSslKey(&keyFile, certificate->publicKey().algorithm(), QSsl::Pem, QSsl::PrivateKey);
    if (key->isNull()) {
        *reason = SyslogListenerTcp::tr("Can't load the TLS private key \"%1\".").arg(keyPath);
        return false;
    }

    // A CA file that was named but gives nothing must not quietly turn client verification off.
    const QString caPath = settings->tlsCACertificate();
    if (!caPath.isEmpty()) {
        *caCertificates = QSslCertificate::fromPath(caPath, QSsl::Pem,
                                                    QSslCertificate::PatternSyntax::FixedString);
        if (caCertificates->isEmpty()) {
            *reason = SyslogListenerTcp::tr("Can't load the CA certificates \"%1\".").arg(caPath);
            return false;
        }
    }
    return true;
}

void SyslogListenerTcpThread::onServerStopped()
{
    m_running = false;
    m_stopRequested = true;
    Q_EMIT stopped();
}

void SyslogListenerTcpThread::run()
{
    m_running = true;
    if (m_tls) {
        auto* ssl = new QSslSocket;
        QSslConfiguration configuration = ssl->sslConfiguration();
        configuration.setLocalCertificate(m_certificate);
        configuration.setPrivateKey(m_privateKey);
        if (!m_caCertificates.isEmpty()) {
            // Replaces the system CAs: only the configured ones vouch for a client.
            configuration.setCaCertificates(m_caCertificates);
            configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
        }
        ssl->setSslConfiguration(configuration);
        m_socket = ssl;
    } else {
        m_socket = new QTcpSocket;
    }

    if (!m_socket->setSocketDescriptor(m_socketDescriptor)) {
        delete m_socket;
        m_socket = nullptr;
        m_running = false;
        return;
    }
    m_socketDescriptor = -1;
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, m_receiveBufferSize);
    m_source = m_socket->peerAddress().toString();
    if (m_source.startsWith(QLatin1String("::ffff:")))
        m_source.remove(0, 7);

    connect(m_socket, &QIODevice::readyRead, m_socket, [this] { onReadyRead(); });
    connect(m_socket, &QAbstractSocket::disconnected, m_socket, [this] { onDisconnected(); });
    connect(m_socket, &QAbstractSocket::errorOccurred, m_socket, [this](QAbstractSocket::SocketError) {
        if (m_socket->state() != QAbstractSocket::ConnectedState || !m_socket->isValid())
            onDisconnected();
    });
    if (m_tls) {
        auto* ssl = static_cast<QSslSocket*>(m_socket);
        connect(ssl, &QSslSocket::handshakeInterruptedOnError, ssl, [ssl](const QSslError&) {
            ssl->abort();
        });
        ssl->startServerEncryption();
    }
    // Queued onto this thread: the GUI thread asks, the connection winds itself down.
    connect(this, &SyslogListenerTcpThread::stopped, m_socket, [this] { onDisconnected(); });

    QTimer flushTimer;
    connect(&flushTimer, &QTimer::timeout, m_socket, [this] { onFlushTimer(); });
    flushTimer.start(qMax(1, m_flushInterval));

    // A stop that came before the connection above was made.
    if (m_stopRequested)
        onDisconnected();
    exec();

    flushTimer.stop();
    m_running = false;
    delete m_socket;
    m_socket = nullptr;
}

void SyslogListenerTcpThread::readSocket()
{
    char chunk[16384];
    qint64 n;
    while ((n = m_socket->read(chunk, sizeof chunk)) > 0)
        m_framing.append(chunk, n);
}

void SyslogListenerTcpThread::parseFrame()
{
    parse(m_frame.constData(), m_frame.size(), m_source);
    if (lineCount() >= kFlushLines)
        flush();
}

bool SyslogListenerTcpThread::readFrame()
{
    return m_framing.next(m_frame);
}

void SyslogListenerTcpThread::onReadyRead()
{
    if (m_finished)
        return;
    readSocket();
    while (m_running && readFrame())
        parseFrame();
}

void SyslogListenerTcpThread::onFlushTimer()
{
    flush();
}

void SyslogListenerTcpThread::onDisconnected()
{
    if (m_finished)
        return;
    m_finished = true;
    // Whatever arrived, a last line without its line feed included, goes into the queue.
    if (m_socket)
        readSocket();
    m_framing.finish();
    while (readFrame())
        parseFrame();
    flush();
    if (m_socket)
        m_socket->abort();
    exit(0);
}

void SyslogListenerTcpThread::deliverBatch(SyslogBatch& batch)
{
    m_owner->enqueue(batch);
}

void SyslogListenerTcpThread::checkSequence(const char* message, int facility, const QString& source)
{
    if (facility == 17)
        return;
    uint n = 0;
    if (!parseSeqNum(message, &n))
        return;
    if (m_lastSeq > 1 && n > 1) {
        const uint gap = n - m_lastSeq;
        if (gap == 2) {
            addLocalMessage("1 packet missing", source, true, QStringLiteral("local7.info"));
        } else if (gap >= 3 && gap <= 9998) {
            const QByteArray text = QByteArray::number(gap - 1) + " packets missing";
            addLocalMessage(text.constData(), source, true, QStringLiteral("local7.info"));
        }
    }
    m_lastSeq = n;
}

void SyslogListenerTcpThread::addMessage(const QString& text, int, const QString& source)
{
    appendText(text, source);
}
