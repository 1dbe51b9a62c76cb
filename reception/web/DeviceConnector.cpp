/*
 * Drives a device connection as a chain of asynchronous replies on one network manager. Stream
 * bytes are cut into lines, parsed into batches and queued, while a timer sends keep-alive
 * requests beside the stream. When the stream ends, the abort reason and whether data had arrived
 * decide between a new login (log-off, login, new stream) and a final disconnected(). The current
 * replies are held in members, and a handler ignores a reply that is no longer the current one.
 * stop() cuts this chain at whatever point it has reached and sends a last log-off.
 */
#include "reception/web/DeviceConnector.h"

#include "reception/DeviceKeys.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// Detaches a reply from its handlers, aborts it and lets it go.
void dropReply(QNetworkReply*& reply, QObject* receiver)
{
    // The caller's pointer is cleared and the handlers are detached before abort(), because
    // abort() emits finished() at once and would otherwise run the handler in the middle of the
    // clean-up.
    QNetworkReply* r = std::exchange(reply, nullptr);
    if (!r)
        return;
    QObject::disconnect(r, nullptr, receiver, nullptr);
    r->abort();
    r->deleteLater();
}

} // namespace

DeviceConnector::DeviceConnector(QNetworkAccessManager* manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
    m_manager->setParent(this);
    // Single shot: the timer is armed again when a keep-alive reply has been handled, so a slow
    // device does not collect overlapping requests.
    m_keepAliveTimer.setSingleShot(true);
    connect(&m_keepAliveTimer, &QTimer::timeout, this, &DeviceConnector::sendKeepAlive);
    loadFilterSettings();
}

DeviceConnector::~DeviceConnector()
{
    // The replies belong to the manager, a child that is destroyed after this class's own members.
    // They are detached here so that no handler runs on a half-destroyed connector.
    m_stopped = true;
    m_live = false;
    dropReply(m_streamReply, this);
    dropReply(m_keepAliveReply, this);
    dropReply(m_reloginLogoffReply, this);
    if (m_login)
        m_login->abort();
}

QString DeviceConnector::deviceKey() const
{
    return addressLabel() + DeviceKeys::WebSuffix;
}

void DeviceConnector::setParams(const WebConnectionParams& params)
{
    m_params = params;
    m_parser.setLocalTime(params.localTime);
}

QNetworkReply* DeviceConnector::get(const QString& path)
{
    return m_manager->get(QNetworkRequest(QUrl(m_baseUrl + path, QUrl::TolerantMode)));
}

void DeviceConnector::addStatusLine(const QString& text, QLatin1StringView facilitySeverity)
{
    m_batches.push(m_parser.statusLine(text, facilitySeverity));
}

void DeviceConnector::start()
{
    // Used for the first login. After a re-login onReconnected() opens the stream itself and
    // starts keep-alive whatever the version says.
    startSyslog();
    if (m_version.keepAliveAtStart()) {
        m_keepAliveActive = true;
        m_keepAliveTimer.start(m_keepAliveInterval);
    }
}

void DeviceConnector::startSyslog()
{
    // Half a line left from the previous stream must not be joined to the first line of the new
    // one. The data flag starts again as well, so a stream that ends without delivering anything
    // ends the connection instead of causing login after login.
    m_carry.clear();
    m_dataReceived = false;
    QNetworkReply* reply = get(QStringLiteral("/UE/SYSLOG"));
    // A bounded buffer keeps each read, and so each batch, small while a device floods the
    // stream: the rest waits in the socket instead of arriving as one long stall of the GUI.
    reply->setReadBufferSize(StreamReadBuffer);
    m_streamReply = reply;
    connect(reply, &QNetworkReply::readyRead, this, &DeviceConnector::readSyslog);
    // The handler gets its own reply pointer, which lets it tell a late end of an old stream from
    // the end of the current one.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onSyslogFinished(reply); });
}

void DeviceConnector::readSyslog()
{
    if (!m_live || !m_streamReply)
        return;
    // The body of an error answer is not the log: a refused stream must end the connection, not
    // count as a stream that broke after data.
    if (m_streamReply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400) {
        m_streamReply->readAll();
        return;
    }
    m_carry += m_streamReply->readAll();

    // Complete lines are decoded in one piece; a run of MaxLineSize bytes without a line feed is
    // taken as a line of its own, so a device that never ends a line cannot grow the buffer.
    WebBatch batch;
    const char* data = m_carry.constData();
    const qsizetype size = m_carry.size();
    qsizetype pos = 0;
    qsizetype runStart = 0;
    // The range from runStart to pos holds complete lines not yet parsed. Before an oversized
    // piece is cut, that run is parsed first to keep the order of the log. For example, 2500000
    // bytes without a line feed give two pieces of 1048576 bytes, and the remaining 402848 bytes
    // wait in m_carry. A line of exactly 1048576 bytes followed by its line feed is not cut.
    while (pos < size) {
        const qsizetype lf = m_carry.indexOf('\n', pos);
        const qsizetype content = (lf < 0 ? size : lf) - pos;
        if (content > MaxLineSize || (lf < 0 && content == MaxLineSize)) {
            if (pos > runStart)
                parseLines(batch, QString::fromUtf8(data + runStart, pos - runStart));
            parseLine(batch, QString::fromUtf8(data + pos, MaxLineSize));
            pos += MaxLineSize;
            runStart = pos;
            continue;
        }
        if (lf < 0)
            break;
        pos = lf + 1;
    }
    if (pos > runStart)
        parseLines(batch, QString::fromUtf8(data + runStart, pos - runStart));
    // Removed only after parsing, because data points into this buffer. What stays is the
    // unfinished last line, which also keeps a UTF-8 character split between two reads in one
    // piece.
    m_carry.remove(0, pos);

    if (batch.lines > 0)
        m_batches.push(std::move(batch));
    // Set even when no line was complete: it records that the device accepted the stream, which
    // onSyslogFinished() needs to choose a reconnect.
    m_dataReceived = true;
}

// Hands each line on with its line feed included, so "a\nb\n" gives "a\n" and "b\n". The views
// point into text and are valid only during the call.
void DeviceConnector::parseLines(WebBatch& batch, const QString& text)
{
    const QStringView all(text);
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype end = all.indexOf(u'\n', start);
        end = end < 0 ? all.size() : end + 1;
        parseLine(batch, all.mid(start, end - start));
        start = end;
    }
}

void DeviceConnector::parseLine(WebBatch& batch, QStringView line)
{
    if (m_firstLine) {
        // Some devices open the stream with a NUL.
        m_firstLine = false;
        if (line.size() > 1 && line.front() == QChar(0))
            line = line.mid(1);
    }
    if (m_version.legacyFormat())
        m_parser.parseHtmlRecord(batch, line);
    else
        m_parser.parseRecord(batch, line);
}

// Decides how the connection goes on. A stream that delivered data is reopened when it ended by
// itself (reason 0) or when the session was lost (reason 1). Too many keep-alive errors (reason
// 2), or a stream without data, end the connection for good.
void DeviceConnector::onSyslogFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != m_streamReply)
        return;
    m_streamReply = nullptr;
    if (m_stopped)
        return;
    if (m_dataReceived && m_abortReason == 0) {
        reconnect(QStringLiteral("disconnected - trying to reconnect"));
        return;
    }
    if (m_dataReceived && m_abortReason == 1) {
        reconnect(QStringLiteral("keep-alive error - trying to reconnect"));
        return;
    }
    if (m_live) {
        addStatusLine(QStringLiteral("disconnected"));
        m_live = false;
    }
    Q_EMIT disconnected(addressLabel());
}

// Alternates between two requests, beginning with /ResetBoard. The flag changes only after a reply
// was handled, so in onKeepAliveFinished() it still tells which request the reply answers.
void DeviceConnector::sendKeepAlive()
{
    if (!m_keepAliveActive || m_keepAliveReply)
        return;
    QNetworkReply* reply =
        get(m_resetBoardNext ? QStringLiteral("/ResetBoard") : QStringLiteral("/api/MVC/status/current"));
    m_keepAliveReply = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onKeepAliveFinished(reply); });
}

void DeviceConnector::onKeepAliveFinished(QNetworkReply* reply)
{
    reply->deleteLater();
    if (reply != m_keepAliveReply)
        return;
    m_keepAliveReply = nullptr;
    if (!m_keepAliveActive)
        return;
    const QNetworkReply::NetworkError e = reply->error();
    // Only a failed status request counts; an error of /ResetBoard is ignored and the cycle goes
    // on.
    if (e != QNetworkReply::NoError && !m_resetBoardNext && m_streamReply) {
        if (e == QNetworkReply::AuthenticationRequiredError || e == QNetworkReply::RemoteHostClosedError) {
            // The session is gone: the stream's end logs back in.
            m_abortReason = 1;
            // abort() runs onSyslogFinished() before it returns, so the reason must be set
            // beforehand. The return is needed too: that call may have gone through
            // abortKeepAlive(), and starting the timer below would undo it.
            m_streamReply->abort();
            return;
        }
        // Five failures are tolerated and the sixth ends the stream. The count covers the whole
        // life of the stream, as only onReconnected() sets it back to 0.
        if (++m_keepAliveErrors > 5) {
            addStatusLine(QStringLiteral("keep-alive error %1").arg(int(e)));
            m_abortReason = 2;
            m_streamReply->abort();
            return;
        }
    }
    m_resetBoardNext = !m_resetBoardNext;
    m_keepAliveTimer.start(m_keepAliveInterval);
}

void DeviceConnector::abortKeepAlive()
{
    m_keepAliveActive = false;
    m_keepAliveTimer.stop();
    dropReply(m_keepAliveReply, this);
}

// Clearing m_live first makes a second call return at once and stops readSyslog() from taking more
// data. Keep-alive is halted as well, so its requests do not mix with the login that follows.
void DeviceConnector::reconnect(const QString& reason)
{
    if (!m_live)
        return;
    m_live = false;
    addStatusLine(reason);
    abortKeepAlive();
    QNetworkReply* reply = get(QStringLiteral("/PressLogOff"));
    m_reloginLogoffReply = reply;
    // The outcome of the log-off is not examined: whether it succeeds or fails, the login is tried
    // next.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply != m_reloginLogoffReply)
            return;
        m_reloginLogoffReply = nullptr;
        relogin();
    });
}

void DeviceConnector::relogin()
{
    if (m_stopped)
        return;
    // Created at the first reconnect and reused afterwards, so its signals are connected once and
    // a later reconnect does not call the slots twice.
    if (!m_login) {
        m_login = new DeviceLogin(m_manager, m_params, this);
        m_login->setVersion(m_version);
        connect(m_login, &DeviceLogin::done, this, &DeviceConnector::onReconnected);
        connect(m_login, &DeviceLogin::failed, this, &DeviceConnector::onReconnectFailed);
    }
    m_login->start();
}

// Restores the state of a fresh connection before the stream opens: an abort reason left from the
// last stream would misjudge the end of the new one. The status line is queued first, so
// "reconnected" stands before the new records.
void DeviceConnector::onReconnected()
{
    m_version = m_login->version();
    m_live = true;
    m_keepAliveErrors = 0;
    m_abortReason = 0;
    m_keepAliveActive = true;
    m_keepAliveTimer.start(m_keepAliveInterval);
    addStatusLine(QStringLiteral("reconnected"));
    startSyslog();
}

// m_live is already false since reconnect(), so a later stop() adds no "disconnected by user" line
// after this one.
void DeviceConnector::onReconnectFailed()
{
    addStatusLine(QStringLiteral("disconnected"));
    Q_EMIT disconnected(addressLabel());
}

// Setting m_stopped first makes further calls return and keeps relogin() from starting. The status
// line depends on m_live and must therefore come before that flag is cleared. The log-off goes
// last, when the other requests have been dropped.
void DeviceConnector::stop(bool wait)
{
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_live)
        addStatusLine(QStringLiteral("disconnected by user"));
    m_live = false;
    dropReply(m_streamReply, this);
    abortKeepAlive();
    // A re-login in flight ends here: no stream is opened again.
    dropReply(m_reloginLogoffReply, this);
    if (m_login)
        m_login->abort();
    m_parser.dropPending();
    logoff(wait);
}

void DeviceConnector::logoff(bool wait)
{
    QNetworkReply* reply = get(QStringLiteral("/PressLogOff"));
    // A device that never answers must not hold the window's close or the connection's end.
    QTimer::singleShot(m_logoffTimeout, reply, [reply] { reply->abort(); });
    if (wait) {
        // A reply that has already finished emits no further signal, and the loop would then wait
        // without end. Otherwise the time-out above aborts the reply, which also ends the loop.
        if (!reply->isFinished()) {
            QEventLoop loop;
            connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            connect(reply, &QNetworkReply::errorOccurred, &loop, &QEventLoop::quit);
            loop.exec();
        }
        disconnect(reply, nullptr, this, nullptr);
        reply->deleteLater();
        Q_EMIT loggedOff();
        return;
    }
    // Without waiting, the connector must live until the reply ends, so it deletes itself only
    // here. In the waiting branch above it stays with its owner.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        Q_EMIT loggedOff();
        deleteLater();
    });
}

DeviceConnector* startDeviceConnector(QNetworkAccessManager* manager, const WebConnectionParams& params,
                                      const DeviceVersion& version, QObject* parent)
{
    // A manager left at its default follows the application's proxy settings, so a direct
    // connection has to be asked for explicitly.
    if (!params.useProxy)
        manager->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    auto* connector = new DeviceConnector(manager, parent);
    connector->setBaseUrl(params.urlPrefix + params.address);
    connector->setAddressLabel(webAddressLabel(params.address));
    connector->setParams(params);
    connector->setDeviceVersion(version);
    // Queued before start(), which makes it the first line of the connection, ahead of any record.
    // It needs the base URL and the label set above.
    connector->addStatusLine(QStringLiteral("connected to ") + connector->baseUrl());
    connector->start();
    return connector;
}
