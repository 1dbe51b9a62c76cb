/*
 * Logs in to a device as a sequence of single HTTP requests, each reply choosing the next step in
 * handle(). It first looks for a CSRF token in up to three places, then posts the user name,
 * answers the returned challenge with a password proof and finally reads the software version. The
 * version comes from a JSON status or, failing that, from the configuration file. One reply at a
 * time is held in m_reply together with its step. A run ends with done() or failed(), unless
 * abort() cuts it short, which emits neither.
 */
#include "reception/web/DeviceLogin.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QXmlStreamReader>

#include <limits>

namespace {

// Text that is not a number as a whole counts as 0, so "20A" gives 0 and not 20; so does a missing
// part.
int decimal(QStringView text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

// The code is ten times the first part plus the leading digit of the second, and the build is the
// third part. "7.20A.258" gives code 72 and build 258. Only one digit of the second part counts,
// so "7.2" and "7.20A" have the same code.
DeviceVersion DeviceVersion::parse(const QString& text)
{
    DeviceVersion v;
    v.text = text;
    const QStringList parts = text.split(QLatin1Char('.'));
    // Computed in 64 bits because the multiplication can leave the int range: a first part of
    // 300000000 gives 3000000000, which becomes code 0 below.
    qint64 code = 10LL * decimal(parts.value(0));
    const QString second = parts.value(1);
    if (!second.isEmpty() && second[0] >= u'0' && second[0] <= u'9')
        code += second[0].unicode() - u'0';
    v.code = code > std::numeric_limits<int>::max() || code < std::numeric_limits<int>::min() ? 0 : int(code);
    v.build = decimal(parts.value(2));
    return v;
}

DeviceLogin::DeviceLogin(QNetworkAccessManager* manager, const WebConnectionParams& params, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
    , m_params(params)
{ }

DeviceLogin::~DeviceLogin()
{
    abort();
}

// Ends the login silently. The pointer is cleared and the signals are cut before the reply is
// aborted, so onFinished() does not run and no error() or failed() follows. Without a request in
// flight it does nothing.
void DeviceLogin::abort()
{
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    if (!reply)
        return;
    disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    reply->deleteLater();
}

// Gives lower-case hex digits. The case matters, because passwordProof() hashes this text again as
// part of a longer string.
QString DeviceLogin::sha256Hex(const QString& text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toLocal8Bit(), QCryptographicHash::Sha256).toHex());
}

// Mixes the password with bytes of the challenge and returns the result in Base64. The output is a
// checksum byte, then the masked password bytes, with the first k + 1 challenge bytes after the
// leading one placed between them. Challenge "A1234" and password "ab" give k = 1, checksum 38 and
// x = 21, hence the bytes 38, 121, 40, 120, 41. A challenge under five bytes gives an empty
// result.
QString DeviceLogin::scramblePassword(const QString& password, const QString& challenge)
{
    const QByteArray p = password.toLocal8Bit();
    const QByteArray c = challenge.toLocal8Bit();
    if (c.size() < 5)
        return QString();
    // Truncates toward zero, as the device does: -3 to 3.
    const int k = static_cast<signed char>(c[0]) % 4;
    // Indexes outside the challenge read as 0. This happens at both ends: k = 3 asks for index 5
    // of a five-byte challenge, and k = -3 asks for index -1.
    const auto at = [&c](int i) -> quint8 { return i >= 0 && i < c.size() ? quint8(c[i]) : 0; };

    quint8 sum = 0;
    for (int i = 1; i <= k + 1; ++i)
        sum = quint8(sum + at(i));
    for (const char b : p)
        sum = quint8(sum + quint8(b));

    QByteArray out;
    out.reserve(1 + 2 * p.size());
    out.append(char(sum));
    // The mask adds the positions i and j to x and wraps at 256, so equal password bytes at
    // different places generally come out different.
    const quint8 x = sum ^ at(k + 2);
    int i = 0;
    for (int j = 0; j < p.size(); ++j) {
        out.append(char(quint8(x + j + i + 3) ^ quint8(p[j])));
        // At most k + 1 challenge bytes are inserted, and none when k is negative. A password
        // shorter than that ends the mixing earlier.
        if (i < k + 1) {
            ++i;
            out.append(char(quint8(x + j + i + 3) ^ at(i)));
        }
    }
    return QString::fromLatin1(out.toBase64());
}

// The device chooses the scheme through m. "0" hashes the user name, r and the hashed password,
// "2" uses the scrambling above, and any other value, an empty one included, hashes the password
// with n first and then the result with r.
QString DeviceLogin::passwordProof(const QString& m, const QString& username, const QString& password, const QString& r,
                                   const QString& n)
{
    if (m == QLatin1String("0"))
        return sha256Hex(username + u':' + r + u':' + sha256Hex(password));
    if (m == QLatin1String("2"))
        return scramblePassword(password, r);
    return sha256Hex(sha256Hex(password + u':' + n) + u':' + r);
}

QNetworkRequest DeviceLogin::request(const QString& path) const
{
    return QNetworkRequest(QUrl(m_params.urlPrefix + m_params.address + path, QUrl::TolerantMode));
}

// Can be called again once the previous run has ended, which is how a connection logs back in. The
// empty path requests the device's root page.
void DeviceLogin::start()
{
    Q_ASSERT(!m_reply);
    Q_EMIT progress(QStringLiteral("connecting to device"));
    get(Step::RootPage, QString());
}

void DeviceLogin::get(Step step, const QString& path, bool acceptJson)
{
    QNetworkRequest req = request(path);
    if (acceptJson)
        req.setRawHeader("Accept", "application/json");
    send(step, m_manager->get(req));
}

// Sends a form in the order of the list. The token header is left out when no token was found, so
// devices without one get a plain post.
void DeviceLogin::postLogin(Step step, const QList<std::pair<QString, QString>>& fields)
{
    QNetworkRequest req = request(QStringLiteral("/UE/Login"));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    if (!m_csrfToken.isEmpty())
        req.setRawHeader("x-csrftoken", m_csrfToken.toLocal8Bit());
    QUrlQuery query;
    for (const auto& [key, value] : fields)
        query.addQueryItem(key, value);
    send(step, m_manager->post(req, query.query(QUrl::FullyEncoded).toUtf8()));
}

// Remembers the step, because the finished() signal does not tell which request it belongs to. The
// size flag belongs to a single reply and is cleared here.
void DeviceLogin::send(Step step, QNetworkReply* reply)
{
    m_step = step;
    m_reply = reply;
    m_tooLarge = false;
    connect(reply, &QNetworkReply::readyRead, this, &DeviceLogin::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &DeviceLogin::onFinished);
}

void DeviceLogin::onReadyRead()
{
    // Nothing is read from the reply before it finishes, so the available bytes are the whole body
    // received so far.
    if (m_reply && m_reply->bytesAvailable() > MaxReplySize) {
        m_tooLarge = true;
        // abort() finishes the reply at once; onFinished has run when it returns.
        m_reply->abort();
    }
}

void DeviceLogin::onFinished()
{
    QNetworkReply* reply = m_reply;
    // Cleared before handle(), which usually sends the next request and stores its reply here;
    // clearing it afterwards would lose that reply.
    m_reply = nullptr;
    if (!reply)
        return;
    disconnect(reply, nullptr, this, nullptr);
    // An oversized answer counts as a failed request with an empty body, so no step works on a
    // truncated page.
    const QNetworkReply::NetworkError error = m_tooLarge ? QNetworkReply::UnknownContentError : reply->error();
    const QByteArray body = m_tooLarge ? QByteArray() : reply->readAll();
    reply->deleteLater();
    handle(m_step, error, body);
}

void DeviceLogin::handle(Step step, QNetworkReply::NetworkError error, const QByteArray& body)
{
    const bool ok = error == QNetworkReply::NoError;
    switch (step) {
    case Step::RootPage: {
        if (!ok) {
            // A blocking page in place of the device's own answer gets its own text, since
            // changing the password or address would not help there.
            if (error == QNetworkReply::ContentAccessDenied && body.contains("Forcepoint"))
                fail(QStringLiteral("Forcepoint blocks HTTPS connection; use HTTP connection instead"));
            else
                fail(QStringLiteral("can't connect to the device (error %1)").arg(int(error)));
            return;
        }
        static const QRegularExpression token(QStringLiteral("var\\s+csrfToken\\s+=\\s+'([a-zA-Z0-9]+)'"));
        const QRegularExpressionMatch match = token.match(QString::fromUtf8(body));
        if (match.hasMatch())
            m_csrfToken = match.captured(1);
        afterToken(Step::LoginJson);
        return;
    }
    // A failure here or in the next step is not an error: the token is then looked for at the next
    // place, and in the end the login goes on without one.
    case Step::LoginJson:
        if (ok)
            readTokenJson(body);
        afterToken(Step::MvcLoginPage);
        return;
    case Step::MvcLoginPage:
        if (ok)
            readTokenJson(body);
        afterToken(Step::Username);
        return;
    case Step::Username:
        if (!ok) {
            fail(QStringLiteral("can't login to the device"));
            return;
        }
        // Must come before the post below, whose fields use the values read here; s goes back to
        // the device unchanged.
        readChallenge(body);
        Q_EMIT progress(QStringLiteral("sending password"));
        postLogin(Step::Password,
                  {{QStringLiteral("t"), QStringLiteral("1")},
                   {QStringLiteral("s"), m_s},
                   {QStringLiteral("c0"), QStringLiteral("1")},
                   {QStringLiteral("c1"), passwordProof(m_m, m_params.username, m_params.password, m_r, m_n)}});
        return;
    case Step::Password:
        if (!ok) {
            fail(QStringLiteral("can't login to the device"));
            return;
        }
        readLoginResult(body);
        return;
    // Passes the error on instead of failing, because a device without this status page can still
    // tell its version through the configuration file.
    case Step::Version:
        readStatusInfo(error, body);
        return;
    case Step::FilesPage: {
        if (!ok) {
            failAfterLogoff(QStringLiteral("can't get files page"));
            return;
        }
        static const QRegularExpression file(QStringLiteral("FS/BOARD_SN\\d+\\.ini"));
        const QRegularExpressionMatch match = file.match(QString::fromUtf8(body));
        // The files page may list a name with a serial number, such as "FS/BOARD_SN123.ini";
        // without one the plain name is tried.
        m_configFileName = match.hasMatch() ? match.captured(0) : QStringLiteral("FS/BOARD.ini");
        Q_EMIT progress(QStringLiteral("downloading configuration file"));
        get(Step::ConfigFile, u'/' + m_configFileName);
        return;
    }
    case Step::ConfigFile:
        if (!ok) {
            failAfterLogoff(QStringLiteral("can't get configuration file"));
            return;
        }
        readConfigurationFile(body);
        return;
    // The error text was already emitted by failAfterLogoff(), so only the end of the login is
    // signalled, whatever the log-off returned.
    case Step::Logoff:
        Q_EMIT failed();
        return;
    }
}

// Goes on to the user name as soon as a token is known, otherwise to the next place to look.
// Step::Username as the argument means that no place is left, which ends the search.
void DeviceLogin::afterToken(Step next)
{
    if (!m_csrfToken.isEmpty() || next == Step::Username) {
        Q_EMIT progress(QStringLiteral("sending username"));
        postLogin(Step::Username, {{QStringLiteral("t"), QStringLiteral("1")},
                                   {QStringLiteral("c0"), QStringLiteral("0")},
                                   {QStringLiteral("c1"), m_params.username}});
        return;
    }
    get(next, next == Step::LoginJson ? QStringLiteral("/login.json") : QStringLiteral("/api/MVC/users/login"));
}

// A body that is not a JSON object, or a token that is not a string, leaves the token as it was.
void DeviceLogin::readTokenJson(const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonValue token = doc.object().value(QLatin1String("csrfToken"));
    if (doc.isObject() && token.isString())
        m_csrfToken = token.toString();
}

// Takes the elements by name at any depth and stops at the first XML error, keeping what was read
// until then. An element that is absent leaves its member unchanged.
void DeviceLogin::readChallenge(const QByteArray& body)
{
    QXmlStreamReader xml(body);
    while (!xml.atEnd() && !xml.hasError()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = xml.name();
        if (name == u"s")
            m_s = xml.readElementText();
        else if (name == u"m")
            m_m = xml.readElementText();
        else if (name == u"r")
            m_r = xml.readElementText();
        else if (name == u"n")
            m_n = xml.readElementText();
    }
}

// An answer without an XML declaration counts as success. With one, success needs a login element
// containing "success"; if that is missing, the login fails with the device's reason or, without
// one, the default text.
void DeviceLogin::readLoginResult(const QByteArray& body)
{
    // Anything before the declaration is cut off, because an XML parser accepts the declaration
    // only at the very start.
    const qsizetype xmlStart = body.indexOf("<?xml");
    bool success = xmlStart < 0;
    QString reason = QStringLiteral("invalid username / password");
    if (!success) {
        QXmlStreamReader xml(body.mid(xmlStart));
        while (!xml.atEnd() && !xml.hasError()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == u"login")
                success = xml.readElementText() == QLatin1String("success");
            else if (xml.name() == u"reason")
                reason = xml.readElementText();
        }
    }
    if (!success) {
        fail(reason);
        return;
    }
    Q_EMIT progress(QStringLiteral("reading device version"));
    get(Step::Version, QStringLiteral("/api/MVC/status/info"), true);
}

// A version found here ends the login at once, without the minimum check of
// readConfigurationFile(). A failed request or unusable JSON is reported as progress only and
// leads to the files page.
void DeviceLogin::readStatusInfo(QNetworkReply::NetworkError error, const QByteArray& body)
{
    if (error != QNetworkReply::NoError) {
        Q_EMIT progress(QStringLiteral("failed - error %1").arg(int(error)));
    } else {
        const QJsonDocument doc = QJsonDocument::fromJson(body);
        const QJsonValue id = doc.object().value(QLatin1String("versionID"));
        if (doc.isObject() && id.isString()) {
            m_version = DeviceVersion::parse(id.toString());
            Q_EMIT progress(QStringLiteral("version: ") + m_version.text);
            finishDone();
            return;
        }
        Q_EMIT progress(QStringLiteral("failed - invalid JSON data"));
    }
    Q_EMIT progress(QStringLiteral("getting files page"));
    get(Step::FilesPage, QStringLiteral("/ConfigurationFile"));
}

void DeviceLogin::readConfigurationFile(const QByteArray& body)
{
    static const QRegularExpression line(QStringLiteral(";Software Version:\\s+(\\S+)"));
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(body));
    if (match.hasMatch())
        m_version = DeviceVersion::parse(match.captured(1));
    if (!m_version.text.isEmpty())
        Q_EMIT progress(QStringLiteral("version: ") + m_version.text);
    // "7.20A.258" has code 72 and is accepted, while "7.10" has code 71 and is refused. If the
    // file has no version line, the version held before decides.
    if (m_version.code > 71) {
        finishDone();
        return;
    }
    failAfterLogoff(QStringLiteral("unsupported device version"));
}

void DeviceLogin::finishDone()
{
    Q_EMIT progress(QStringLiteral("done"));
    Q_EMIT done();
}

// For failures up to the password step, where no session needs closing. The text goes out first,
// so failed() is the last signal of the run.
void DeviceLogin::fail(const QString& text)
{
    Q_EMIT error(text);
    Q_EMIT failed();
}

// For failures after the password was accepted: the device is logged off first, and failed()
// follows when that request has ended. The receiver thus has the text before it learns that the
// login is over.
void DeviceLogin::failAfterLogoff(const QString& text)
{
    Q_EMIT error(text);
    get(Step::Logoff, QStringLiteral("/PressLogOff"));
}
