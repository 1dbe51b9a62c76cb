/*
 * Answers HTTP requests from memory on a loopback port and makes the certificates for its HTTPS
 * side. Each accepted socket gets a Connection; onReadyRead gathers its bytes, cuts out complete
 * requests and passes each to answer, which picks a Response from a handler or the built-in pages,
 * and send writes that or leaves the socket silent or streaming. The work runs in the event loop
 * of the device's thread, so a test must let it spin. For HTTPS, make has to succeed before server
 * and trustCa read its files.
 */
#include "FakeDevice.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

// The state of one accepted socket, owned by the list and, during a read, also by the handler. The
// buffer keeps bytes not yet used up, such as half a request. Streaming, hanging and closed each
// stop further parsing on this socket.
struct FakeDevice::Connection
{
    QPointer<QTcpSocket> socket;
    QByteArray buffer;
    bool streaming = false;
    bool hanging = false;
    bool closed = false;
};

namespace {

// Gives 64 lower-case hex digits. The nested hashes in expectedProof take this text as input, not
// the 32 raw bytes.
QString hex256(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

QHash<QString, QString> FakeDevice::Request::form() const
{
    QHash<QString, QString> fields;
    // Split first and decode afterwards, so an encoded separator stays inside its value:
    // "c1=a%3Db%26c" gives c1 the value "a=b&c". A part without "=" gets an empty value, and a
    // repeated key keeps its last one.
    for (const QByteArray& pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        const QByteArray key = eq < 0 ? pair : pair.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        fields.insert(QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return fields;
}

FakeDevice::FakeDevice(QObject* parent)
    : QObject(parent)
{ }

FakeDevice::~FakeDevice()
{
    // abort makes a connected socket emit disconnected, whose handler removes the entry from
    // m_connections. Cutting the signals to this object first keeps the list unchanged while the
    // loop walks it.
    for (const auto& c : std::as_const(m_connections)) {
        if (c->socket) {
            c->socket->disconnect(this);
            c->socket->abort();
        }
    }
}

bool FakeDevice::listen(const QSslConfiguration* tls)
{
    if (tls) {
        auto* server = new QSslServer;
        server->setSslConfiguration(*tls);
        m_server.reset(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // QSslServer queues a connection once its handshake is done, so with this signal onConnection
    // gets a socket ready for use with and without TLS.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, &FakeDevice::onConnection);
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 FakeDevice::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QString FakeDevice::address() const
{
    return QStringLiteral("127.0.0.1:%1").arg(port());
}

QList<QByteArray> FakeDevice::paths() const
{
    QList<QByteArray> out;
    for (const Request& r : m_requests)
        out.append(r.path);
    return out;
}

int FakeDevice::count(const QByteArray& path) const
{
    int n = 0;
    for (const Request& r : m_requests)
        n += r.path == path ? 1 : 0;
    return n;
}

int FakeDevice::openStreams() const
{
    int n = 0;
    for (const auto& c : m_connections)
        n += c->streaming && c->socket && c->socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return n;
}

int FakeDevice::hangingRequests() const
{
    int n = 0;
    for (const auto& c : m_connections)
        n += c->hanging && c->socket && c->socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return n;
}

void FakeDevice::streamWrite(const QByteArray& data)
{
    for (const auto& c : std::as_const(m_connections)) {
        if (c->streaming && c->socket) {
            // A chunk is its length in hex, a line end, the data and a line end: 26 bytes are
            // announced as "1a". The data must not be empty, since a chunk of length 0 ends the
            // body.
            c->socket->write(QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n");
            c->socket->flush();
        }
    }
}

void FakeDevice::endStreams(bool clean)
{
    // A close may drop the connection from the list at once.
    const auto connections = m_connections;
    for (const auto& c : connections) {
        if (!c->streaming || !c->socket)
            continue;
        // Cleared before the close, so openStreams and streamWrite leave this connection out even
        // while its last bytes are being sent.
        c->streaming = false;
        // The zero-length chunk tells the client that the body is complete. Without it the
        // connection ends inside a chunked body, which a client can tell from a regular end.
        if (clean) {
            c->socket->write("0\r\n\r\n");
            c->socket->flush();
        }
        c->socket->disconnectFromHost();
    }
}

QString FakeDevice::expectedProof() const
{
    // Mode "0" hashes user name, challenge and hashed password together. Other modes hash password
    // and nonce first, then that hex text with the challenge: hex256(hex256(password:N1):R1) with
    // the default nonce and challenge. The fields are read at each call, so changing one between
    // the two login steps changes the proof.
    if (mode == QLatin1String("0"))
        return hex256(username + u':' + challenge + u':' + hex256(password));
    return hex256(hex256(password + u':' + nonce) + u':' + challenge);
}

void FakeDevice::onConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        auto c = std::make_shared<Connection>();
        c->socket = socket;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_connections.append(c);
        // The disconnect handler compares this pointer with the entries and reads through it after
        // a match, when the list still owns the object. A shared_ptr captured there would keep the
        // Connection alive as long as the signal connection.
        Connection* raw = c.get();
        // The handler holds the connection: a close inside it must not free it under its feet.
        connect(socket, &QTcpSocket::readyRead, this, [this, weak = std::weak_ptr<Connection>(c)] {
            if (const std::shared_ptr<Connection> held = weak.lock())
                onReadyRead(held.get());
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] {
            for (qsizetype i = 0; i < m_connections.size(); ++i) {
                if (m_connections[i].get() == raw) {
                    if (raw->socket)
                        raw->socket->deleteLater();
                    m_connections.removeAt(i);
                    return;
                }
            }
        });
    }
}

void FakeDevice::onReadyRead(Connection* c)
{
    c->buffer += c->socket->readAll();
    // One read can bring several requests or a part of one. The complete ones are answered in
    // order, until the connection streams, hangs or closes.
    while (!c->streaming && !c->hanging && !c->closed) {
        const qsizetype headEnd = c->buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        const QList<QByteArray> lines = c->buffer.left(headEnd).split('\n');
        Request request;
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.path = first.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        // A missing length converts to 0, so there is no body. The 4 is the blank line after the
        // headers: with headEnd 100 and length 20 the request is complete at 124 bytes. Until then
        // the buffer stays untouched and is parsed anew on the next read.
        const qsizetype length = request.header("content-length").toLongLong();
        if (c->buffer.size() < headEnd + 4 + length)
            return;
        request.body = c->buffer.mid(headEnd + 4, length);
        c->buffer.remove(0, headEnd + 4 + length);

        // Looked up before answering, so a login request does not count as carrying the session it
        // is about to create.
        for (const QByteArray& cookie : request.header("cookie").split(';')) {
            const QByteArray value = cookie.trimmed();
            if (value.startsWith("SID=") && m_sessions.contains(value.mid(4)))
                request.session = true;
        }
        QByteArray setCookie;
        const Response response = answer(request, &setCookie);
        // Logged after the answer is made and before it is sent: a handler does not find its own
        // request in requests(), but a slot on requestReceived does.
        m_requests.append(request);
        send(c, response, setCookie);
        Q_EMIT requestReceived(request.path);
    }
}

FakeDevice::Response FakeDevice::answer(const Request& request, QByteArray* setCookie)
{
    // A handler replaces the built-in answer with its side effects: with one set for /UE/Login, no
    // session is created and no cookie is set.
    if (const auto it = m_handlers.constFind(request.path); it != m_handlers.cend())
        return (*it)(request);

    const QByteArray& path = request.path;
    const bool allowed = request.session || !requireSession;
    if (path == "/")
        return Response::text(200, rootPage);
    if (path == "/UE/Login") {
        const QHash<QString, QString> form = request.form();
        // Login takes two requests to this path. With c0 equal to "0", c1 brings the user name and
        // the reply the challenge; anything else counts as the second step, with the proof in c1
        // and the first reply's session value in s.
        if (form.value(QStringLiteral("c0")) == QLatin1String("0")) {
            m_loginUser = form.value(QStringLiteral("c1"));
            return Response::text(200,
                                  "<?xml version=\"1.0\"?><response><s>" + sessionValue.toUtf8() + "</s><m>"
                                      + mode.toUtf8() + "</m><r>" + challenge.toUtf8() + "</r><n>" + nonce.toUtf8()
                                      + "</n></response>",
                                  "text/xml");
        }
        // The device keeps one m_loginUser for all connections, so the proof is checked against
        // the user name of the latest first step.
        const bool ok = m_loginUser == username && form.value(QStringLiteral("s")) == sessionValue
                        && form.value(QStringLiteral("c1")) == expectedProof();
        if (!ok)
            return Response::text(
                200,
                "<?xml version=\"1.0\"?><response><login>failure</login><reason>wrong password</reason></response>",
                "text/xml");
        const QByteArray session = "sess" + QByteArray::number(m_nextSession++);
        m_sessions.insert(session);
        *setCookie = "SID=" + session + "; Path=/";
        return Response::text(200, "<?xml version=\"1.0\"?><response><login>success</login></response>", "text/xml");
    }
    if (path == "/PressLogOff") {
        for (const QByteArray& cookie : request.header("cookie").split(';')) {
            if (cookie.trimmed().startsWith("SID="))
                m_sessions.remove(cookie.trimmed().mid(4));
        }
        return Response::text(200, "bye");
    }
    if (path == "/ResetBoard")
        return Response::text(200, QByteArray());
    if (path == "/api/MVC/status/current")
        return Response::text(allowed ? 200 : 401, "{}", "application/json");
    if (path == "/api/MVC/status/info") {
        if (!allowed)
            return Response::text(401, QByteArray());
        if (versionId.isEmpty())
            return Response::text(404, QByteArray());
        return Response::text(200, "{\"versionID\":\"" + versionId + "\"}", "application/json");
    }
    if (path == "/ConfigurationFile")
        return Response::text(allowed ? 200 : 401, filesPage);
    if (path.startsWith("/FS/"))
        return Response::text(allowed ? 200 : 401, configFile, "text/plain");
    if (path == "/UE/SYSLOG") {
        if (!allowed)
            return Response::text(401, QByteArray());
        return Response::of(Response::Stream);
    }
    return Response::text(404, "not here");
}

void FakeDevice::send(Connection* c, const Response& response, const QByteArray& setCookie)
{
    QTcpSocket* socket = c->socket;
    switch (response.kind) {
    case Response::Close:
        // Set before the disconnect, which may take the connection off the list at once. The flag
        // then ends the loop in onReadyRead, whose caller still holds the object.
        c->closed = true;
        socket->disconnectFromHost();
        return;
    case Response::Hang:
        // Set before counting, so the peak includes this request: with two already held, the third
        // makes it 3.
        c->hanging = true;
        m_peakHanging = std::max(m_peakHanging, hangingRequests());
        return;
    case Response::Stream:
        c->streaming = true;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n");
        socket->flush();
        return;
    case Response::Reply:
        break;
    }
    // The connection stays open after a reply, so the client finds the end of the body by
    // Content-Length and not by a close.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status)
                      + "\r\nContent-Type: " + response.contentType + "\r\nContent-Length: "
                      + QByteArray::number(response.body.size()) + "\r\nConnection: keep-alive\r\n";
    if (!setCookie.isEmpty())
        head += "Set-Cookie: " + setCookie + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    socket->write(head + "\r\n" + response.body);
    socket->flush();
}

bool TestCertificates::run(const QStringList& args)
{
    // Blocks for up to 30 seconds. A program that cannot be started, a timeout, a crash and a
    // non-zero exit code all count as failure; the merged channels put what openssl wrote to
    // stderr into m_error.
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error =
            QStringLiteral("openssl ") + args.join(u' ') + QStringLiteral(": ") + QString::fromLocal8Bit(p.readAll());
        return false;
    }
    return true;
}

bool TestCertificates::make()
{
    // The keys are written without a passphrase (-nodes) and on an elliptic curve, which is what
    // server() expects when it loads them as QSsl::Ec. The CA comes first because the signing
    // below reads ca.crt and ca.key.
    const QStringList key = {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    const QStringList days = {QStringLiteral("-days"), QStringLiteral("2")};
    if (!run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key
             + QStringList{QStringLiteral("-keyout"), path(QStringLiteral("ca.key")), QStringLiteral("-out"),
                           path(QStringLiteral("ca.crt")), QStringLiteral("-subj"),
                           QStringLiteral("/CN=Fake device CA")}
             + days))
        return false;
    // Signed by the CA: one for 127.0.0.1, one for another name.
    const std::pair<QString, QString> signedOnes[] = {
        {QStringLiteral("server"), QStringLiteral("IP:127.0.0.1")},
        {QStringLiteral("wrongname"), QStringLiteral("DNS:other.invalid")},
    };
    for (const auto& [name, san] : signedOnes) {
        QFile ext(path(name + QStringLiteral(".ext")));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write("basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=" + san.toLatin1() + "\n");
        ext.close();
        if (!run(QStringList{QStringLiteral("req")} + key
                 + QStringList{QStringLiteral("-keyout"), path(name + QStringLiteral(".key")), QStringLiteral("-out"),
                               path(name + QStringLiteral(".csr")), QStringLiteral("-subj"),
                               QStringLiteral("/CN=fake device")}))
            return false;
        if (!run(QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                             path(name + QStringLiteral(".csr")), QStringLiteral("-CA"), path(QStringLiteral("ca.crt")),
                             QStringLiteral("-CAkey"), path(QStringLiteral("ca.key")),
                             QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                             path(name + QStringLiteral(".crt")), QStringLiteral("-extfile"),
                             path(name + QStringLiteral(".ext"))}
                 + days))
            return false;
    }
    // Right name, but nobody vouches for it.
    return run(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + key
               + QStringList{QStringLiteral("-keyout"), path(QStringLiteral("selfsigned.key")), QStringLiteral("-out"),
                             path(QStringLiteral("selfsigned.crt")), QStringLiteral("-subj"),
                             QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                             QStringLiteral("subjectAltName=IP:127.0.0.1")}
               + days);
}

QSslConfiguration TestCertificates::server(const QString& name) const
{
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    const QList<QSslCertificate> chain = QSslCertificate::fromPath(path(name + QStringLiteral(".crt")));
    QFile keyFile(path(name + QStringLiteral(".key")));
    keyFile.open(QIODevice::ReadOnly);
    conf.setLocalCertificateChain(chain);
    conf.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
    // The server asks its clients for no certificate; checking the server's certificate is the
    // client's part.
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    return conf;
}

void TestCertificates::trustCa() const
{
    // Changes the default for the whole process. Configurations copied from the default earlier
    // keep their old CA list, so call this after make() and before the clients are set up.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(path(QStringLiteral("ca.crt")));
    QSslConfiguration::setDefaultConfiguration(conf);
}
