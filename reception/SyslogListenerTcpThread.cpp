/*
 * Serves one accepted connection on its own thread, from taking over the descriptor to the last
 * flushed batch. The constructor reads settings and TLS files on the creating thread; run() then
 * creates the socket and timers and drives everything from an event loop. Received bytes go
 * through the framing to the parser, and full or timed-out batches go to the owner's queue. A
 * disconnect, an error, a handshake that takes too long and a requested stop all end in
 * onDisconnected(), which drains what is left and leaves the loop.
 */
#include "reception/SyslogListenerTcpThread.h"

#include "reception/DeviceKeys.h"
#include "reception/DisplayLine.h"
#include "reception/ReorderState.h"
#include "reception/SocketBuffer.h"
#include "reception/SyslogBatch.h"
#include "reception/SyslogListenerTcp.h"
#include "settings/Settings.h"

#include <QFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>

namespace {

constexpr int kFlushLines = 500;
constexpr int CdrFacility = 17;

qint64 steadyMs()
{
    // A steady clock, so that setting the system time cannot upset the order in which connections
    // count as idle.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The certificates of a PEM file, the path taken literally.
QList<QSslCertificate> readCertificates(const QString& path, bool* lacksResources)
{
    QFile file(path);
    // Running out of descriptors is kept apart from a missing or unreadable file, since it says
    // nothing about the configuration.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *lacksResources = file.error() == QFileDevice::ResourceError;
        return {};
    }
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

} // namespace

SyslogListenerTcpThread::SyslogListenerTcpThread(qintptr socketDescriptor, const QHostAddress& peer, bool tls,
                                                 SyslogListenerTcp* owner, QObject* parent)
    : QThread(parent)
    , m_socketDescriptor(socketDescriptor)
    , m_tls(tls)
    , m_owner(owner)
{
    // The files are read for every connection, so a renewed certificate applies to the next one
    // without a restart.
    if (m_tls)
        m_canServe =
            loadTlsMaterial(&m_certificate, &m_privateKey, &m_caCertificates, &m_tlsFailure, &m_lacksResources);
    // Without a peer address the source stays empty, and run() asks the socket for it.
    if (!peer.isNull())
        m_source = DeviceKeys::fromSenderAddress(peer.toString());
    setDeviceKeySuffix(m_tls ? DeviceKeys::TlsSuffix : DeviceKeys::TcpSuffix);
    m_flushInterval = Settings::instance()->listenerFlushTimeout();
    m_receiveBufferSize = Settings::instance()->socketBufSize();
    m_handshakeTimeout = owner->handshakeTimeout();
    // A new connection counts as active from its creation, or it would look like the longest idle
    // one before its first byte.
    touch();
}

void SyslogListenerTcpThread::touch()
{
    // The listener compares these times from another thread, hence the atomic. No other data
    // depends on the value, so relaxed order is enough.
    m_lastActivity.store(steadyMs(), std::memory_order_relaxed);
}

SyslogListenerTcpThread::~SyslogListenerTcpThread()
{
    // The thread must have ended before the members it uses go away, and before the descriptor can
    // be checked reliably.
    wait();
    if (m_socketDescriptor >= 0) {
        // Never adopted by a socket (not served, or never started): close it here.
        QTcpSocket closer;
        if (closer.setSocketDescriptor(m_socketDescriptor))
            closer.abort();
    }
}

bool SyslogListenerTcpThread::loadTlsMaterial(QSslCertificate* certificate, QSslKey* key,
                                              QList<QSslCertificate>* caCertificates, QString* reason,
                                              bool* lacksResources)
{
    bool noResources = false;
    // Out of descriptors, nothing can be said about the files themselves.
    auto fail = [&](const QString& text, const QString& path) {
        if (noResources)
            *reason = SyslogListenerTcp::tr("Can't open \"%1\": too many open files.").arg(path);
        else
            *reason = text.arg(path);
        // Written only on failure, and only for callers that asked; the listener's trial load
        // passes nothing here.
        if (lacksResources)
            *lacksResources = noResources;
        return false;
    };

    Settings* settings = Settings::instance();
    const QString certificatePath = settings->tlsCertificate();
    // The first certificate in the file is the one presented; further ones are not used.
    const QList<QSslCertificate> certificates = readCertificates(certificatePath, &noResources);
    if (certificates.isEmpty())
        return fail(SyslogListenerTcp::tr("Can't load the TLS certificate \"%1\"."), certificatePath);
    *certificate = certificates.first();

    const QString keyPath = settings->tlsKey();
    QFile keyFile(keyPath);
    // The key is read with the algorithm of the certificate's public key, which is why the
    // certificate has to be loaded first.
    if (keyFile.open(QIODevice::ReadOnly | QIODevice::Text))
        *key = QSslKey(&keyFile, certificate->publicKey().algorithm(), QSsl::Pem, QSsl::PrivateKey);
    else
        noResources = keyFile.error() == QFileDevice::ResourceError;
    if (key->isNull())
        return fail(SyslogListenerTcp::tr("Can't load the TLS private key \"%1\"."), keyPath);

    // A CA file that was named but gives nothing must not quietly turn client verification off.
    const QString caPath = settings->tlsCACertificate();
    // Without a path the list stays empty, and run() then leaves the peer verify mode alone.
    if (!caPath.isEmpty()) {
        *caCertificates = readCertificates(caPath, &noResources);
        if (caCertificates->isEmpty())
            return fail(SyslogListenerTcp::tr("Can't load the CA certificates \"%1\"."), caPath);
    }
    return true;
}

void SyslogListenerTcpThread::onServerStopped()
{
    // Called from the listener's thread, so it only sets flags and emits. Both flags are needed:
    // run() sets m_running to true at its start and would wipe out an early stop, while
    // m_stopRequested survives.
    m_running = false;
    m_stopRequested = true;
    Q_EMIT stopped();
}

void SyslogListenerTcpThread::run()
{
    m_running = true;
    if (m_tls) {
        // Created here and not in the constructor, so that the socket belongs to this thread and
        // its events arrive in this loop.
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

    // On failure m_socketDescriptor keeps its value, which tells the destructor to close it.
    if (!m_socket->setSocketDescriptor(m_socketDescriptor)) {
        delete m_socket;
        m_socket = nullptr;
        m_running = false;
        return;
    }
    // The socket owns the descriptor now. Left in place, the number would be closed a second time,
    // perhaps after the system had given it to something else.
    m_socketDescriptor = -1;
    raiseReceiveBuffer(*m_socket, m_receiveBufferSize);
    if (m_source.isEmpty())
        m_source = DeviceKeys::fromSenderAddress(m_socket->peerAddress().toString());

    // The socket is the context of these connections because the QThread object itself lives in
    // the thread that created it; with that as context the handlers would run there.
    connect(m_socket, &QIODevice::readyRead, m_socket, [this] { onReadyRead(); });
    connect(m_socket, &QAbstractSocket::disconnected, m_socket, [this] { onDisconnected(); });
    // An error that leaves the connection up is ignored; only one that has cost the connection
    // ends it.
    connect(m_socket, &QAbstractSocket::errorOccurred, m_socket, [this](QAbstractSocket::SocketError) {
        if (m_socket->state() != QAbstractSocket::ConnectedState || !m_socket->isValid())
            onDisconnected();
    });
    if (m_tls) {
        auto* ssl = static_cast<QSslSocket*>(m_socket);
        // A certificate error breaks the connection off instead of leaving the handshake paused.
        connect(ssl, &QSslSocket::handshakeInterruptedOnError, ssl, [ssl](const QSslError&) { ssl->abort(); });
        ssl->startServerEncryption();
    }
    // A peer that never finishes its handshake would hold the connection, and a place under the
    // listener's cap, for good.
    QTimer handshakeTimer;
    if (m_tls) {
        auto* ssl = static_cast<QSslSocket*>(m_socket);
        handshakeTimer.setSingleShot(true);
        connect(&handshakeTimer, &QTimer::timeout, m_socket, [this, ssl] {
            if (!ssl->isEncrypted())
                onDisconnected();
        });
        handshakeTimer.start(m_handshakeTimeout);
    }
    // Queued onto this thread: the GUI thread asks, the connection winds itself down.
    connect(this, &SyslogListenerTcpThread::stopped, m_socket, [this] { onDisconnected(); });

    QTimer flushTimer;
    connect(&flushTimer, &QTimer::timeout, m_socket, [this] { onFlushTimer(); });
    // At least 1 ms, since an interval of 0 would fire on every pass of the event loop and keep
    // the thread busy.
    flushTimer.start(qMax(1, m_flushInterval));

    // A stop that came before the connection above was made.
    if (m_stopRequested)
        onDisconnected();
    // If onDisconnected() has already called exit(), this returns at once instead of waiting for
    // events.
    exec();

    flushTimer.stop();
    handshakeTimer.stop();
    m_running = false;
    // Deleted on the thread that used it, and with it go the connections made with the socket as
    // context.
    delete m_socket;
    m_socket = nullptr;
}

void SyslogListenerTcpThread::readSocket()
{
    char chunk[16384];
    qint64 n;
    // Reads until the socket has nothing more; 0 and the error value -1 both end the loop.
    while ((n = m_socket->read(chunk, sizeof chunk)) > 0)
        m_framing.append(chunk, n);
}

void SyslogListenerTcpThread::parseFrame()
{
    // m_frame is reused from message to message, so its content holds only until the next
    // readFrame().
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
    touch();
    readSocket();
    // A stop breaks off a long burst here. The messages not yet parsed stay in the framing, and
    // onDisconnected() finishes them.
    while (m_running && readFrame())
        parseFrame();
}

void SyslogListenerTcpThread::onFlushTimer()
{
    // Without this, a slow peer's lines would stay unseen until 500 had gathered or the connection
    // closed.
    flush();
}

void SyslogListenerTcpThread::onDisconnected()
{
    if (m_finished)
        return;
    // Set before anything else because abort() below can emit disconnected and lead straight back
    // here.
    m_finished = true;
    // Whatever arrived, a last line without its line feed included, goes into the queue.
    if (m_socket)
        readSocket();
    // The order matters: the remaining bytes are read first, then the stream is marked as ended,
    // and only then does readFrame() give out an incomplete last message such as "abc" without a
    // line feed.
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
    // These messages leave m_lastSeq untouched, so their numbers cannot show up as gaps in the
    // others.
    if (facility == CdrFacility)
        return;
    uint n = 0;
    if (!parseSeqNum(message, &n))
        return;
    // A number of 0 or 1 on either side is not compared, so a device that restarts its count, say
    // from 500 to 1, yields no report. Going from 5 to 9 asks missingReport() about the gap.
    if (m_lastSeq > 1 && n > 1) {
        const QString report = missingReport(m_lastSeq, n);
        if (!report.isEmpty())
            addLocalMessage(report.toUtf8().constData(), source, true, DisplayLine::ProgramLineFacility);
    }
    // Stored even when no comparison took place, so checking resumes from the new number.
    m_lastSeq = n;
}

void SyslogListenerTcpThread::addMessage(const QString& text, int, const QString& source)
{
    // Goes straight into the batch with no reorder step, because TCP already delivers in order.
    appendText(text, source);
}
