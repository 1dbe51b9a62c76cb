#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSslConfiguration>
#include <QString>

#include <functional>
#include <memory>

class QTcpServer;
class QTcpSocket;

// A device's web interface on 127.0.0.1 over HTTP or HTTPS: the login with CSRF token, challenge and
// proof, a session cookie that later requests must carry, the version pages, the log stream (chunked,
// held open until the test ends it), keep-alive and log-off. Every request is logged. A test changes
// the device through its public fields or replaces the answer of one path.
class FakeDevice final : public QObject
{
    Q_OBJECT
public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        bool session = false; // carried a cookie of a live session

        QByteArray header(const QByteArray& name) const { return headers.value(name); }
        // The form fields of a POST, decoded the way the device does ("+" stays "+").
        QHash<QString, QString> form() const;
    };

    struct Response
    {
        enum Kind { Reply, Close, Hang, Stream };
        Kind kind = Reply;
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/html";
        QList<std::pair<QByteArray, QByteArray>> headers;

        static Response text(int status, const QByteArray& body, const QByteArray& type = "text/html")
        {
            Response r;
            r.status = status;
            r.body = body;
            r.contentType = type;
            return r;
        }
        static Response of(Kind kind)
        {
            Response r;
            r.kind = kind;
            return r;
        }
    };
    using Handler = std::function<Response(const Request&)>;

    explicit FakeDevice(QObject* parent = nullptr);
    ~FakeDevice() override;

    // Plain HTTP without a configuration, HTTPS with one.
    bool listen(const QSslConfiguration* tls = nullptr);
    quint16 port() const;
    // "127.0.0.1:port"
    QString address() const;

    // The device's account and the values of its challenge.
    QString username = QStringLiteral("admin");
    QString password = QStringLiteral("secret");
    QString mode = QStringLiteral("1");
    QString challenge = QStringLiteral("R1");
    QString nonce = QStringLiteral("N1");
    QString sessionValue = QStringLiteral("S1");
    // The root page; by default it assigns the token with blanks around "=".
    QByteArray rootPage = "<html><script>var csrfToken = 'tok123';</script></html>";
    // The status interface's version; empty answers 404 there.
    QByteArray versionId = "7.40A.600.001";
    QByteArray filesPage = "<a href=\"FS/BOARD_SN4711.ini\">config</a>";
    QByteArray configFile = ";Software Version: 7.20A.204.011\n";
    // Without it the stream and the status pages answer everyone.
    bool requireSession = true;

    // Replaces the device's own answer for one path ("/" for the root page).
    void setHandler(const QByteArray& path, Handler handler) { m_handlers.insert(path, std::move(handler)); }
    void clearHandler(const QByteArray& path) { m_handlers.remove(path); }

    const QList<Request>& requests() const { return m_requests; }
    QList<QByteArray> paths() const;
    int count(const QByteArray& path) const;
    // Forgets every session, as a device does when it restarts.
    void dropSessions() { m_sessions.clear(); }

    int openStreams() const;
    int hangingRequests() const;
    // The most requests held without answer at one time.
    int peakHangingRequests() const { return m_peakHanging; }
    // Writes a chunk to every open log stream.
    void streamWrite(const QByteArray& data);
    // Ends every open stream: with the final chunk, or by dropping the connection.
    void endStreams(bool clean = true);

    // The proof the device expects for its mode (modes "0" and anything else but "2").
    QString expectedProof() const;

Q_SIGNALS:
    void requestReceived(const QByteArray& path);

private:
    struct Connection;
    void onConnection();
    void onReadyRead(Connection* c);
    Response answer(const Request& request, QByteArray* setCookie);
    void send(Connection* c, const Response& response, const QByteArray& setCookie);

    std::unique_ptr<QTcpServer> m_server;
    QList<std::shared_ptr<Connection>> m_connections;
    QHash<QByteArray, Handler> m_handlers;
    QList<Request> m_requests;
    QSet<QByteArray> m_sessions;
    QString m_loginUser;
    int m_nextSession = 1;
    int m_peakHanging = 0;
};

// A test CA, server certificates for 127.0.0.1 (trusted, self-signed, wrong name) made with the
// openssl command in a directory of the test's own.
class TestCertificates final
{
public:
    explicit TestCertificates(const QString& dir)
        : m_dir(dir)
    { }
    bool make();
    QString error() const { return m_error; }

    // A server configuration with certificate base name ("server", "selfsigned", "wrongname").
    QSslConfiguration server(const QString& name) const;
    // Makes the clients of this process trust the test CA.
    void trustCa() const;

private:
    bool run(const QStringList& args);
    QString path(const QString& name) const { return m_dir + u'/' + name; }

    QString m_dir;
    QString m_error;
};
