#pragma once

#include "reception/BatchQueue.h"
#include "reception/web/DeviceLogin.h"
#include "reception/web/WebBatch.h"
#include "reception/web/WebConnectionParams.h"
#include "reception/web/WebRecordParser.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;
class QNetworkReply;

// One live web connection to a device, after a successful login: keeps the device's log stream
// open, turns its records into display lines queued as WebBatch records for the main window's poll
// timer, keeps the web session alive, logs back in when the device drops the stream, and logs off
// when stopped. Runs on the GUI thread; the queue has its own lock nevertheless.
class DeviceConnector final : public QObject
{
    Q_OBJECT
public:
    // A stream line without a line feed is cut here.
    static constexpr qint64 MaxLineSize = 1 << 20;
    // What the stream may hold unread at a time.
    static constexpr qint64 StreamReadBuffer = 256 << 10;

    // Takes the manager over: it goes with the connection. Sends nothing yet.
    explicit DeviceConnector(QNetworkAccessManager* manager, QObject* parent = nullptr);
    ~DeviceConnector() override;

    void setBaseUrl(const QString& baseUrl) { m_baseUrl = baseUrl; }
    const QString& baseUrl() const { return m_baseUrl; }
    void setAddressLabel(const QString& label) { m_parser.setAddressLabel(label); }
    const QString& addressLabel() const { return m_parser.addressLabel(); }
    int addressWidth() const { return m_parser.addressWidth(); }
    // The key of this connection's tab and log file: its name followed by "-web".
    QString deviceKey() const;
    void setParams(const WebConnectionParams& params);
    const WebConnectionParams& params() const { return m_params; }
    // The version the first login read; re-logins update it.
    void setDeviceVersion(const DeviceVersion& version) { m_version = version; }
    const DeviceVersion& deviceVersion() const { return m_version; }
    QNetworkAccessManager* manager() const { return m_manager; }

    // Timing of the keep-alive requests and the bound on a log-off wait.
    void setKeepAliveInterval(int ms) { m_keepAliveInterval = ms; }
    void setLogoffTimeout(int ms) { m_logoffTimeout = ms; }
    int logoffTimeout() const { return m_logoffTimeout; }

    // Opens the stream; keep-alive follows for devices that need it from the first login on.
    void start();
    void loadFilterSettings() { m_parser.loadFilterSettings(); }
    // Moves the oldest batch into out and returns how many are left; -1 when none is queued.
    int takeBatch(WebBatch& out) { return m_batches.take(out); }
    void addStatusLine(const QString& text, QLatin1StringView facilitySeverity = QLatin1StringView("syslog.info"));

    // Ends the connection on request: "disconnected by user" when it was live, no further stream,
    // keep-alive or re-login, and no disconnected() from now on. Then logs off: with wait, returns
    // when the log-off has finished or timed out; without, deletes itself (and its manager) then.
    void stop(bool wait);
    bool isLive() const { return m_live; }
    bool isKeepAliveActive() const { return m_keepAliveActive; }

Q_SIGNALS:
    // The connection has ended by itself for good; the argument is its name.
    void disconnected(const QString& name);
    // The log-off after stop() has finished (or was given up after the time-out).
    void loggedOff();

private:
    QNetworkReply* get(const QString& path);
    void startSyslog();
    void readSyslog();
    void parseLines(WebBatch& batch, const QString& text);
    void parseLine(WebBatch& batch, QStringView line);
    void onSyslogFinished(QNetworkReply* reply);
    void sendKeepAlive();
    void onKeepAliveFinished(QNetworkReply* reply);
    void reconnect(const QString& reason);
    void relogin();
    void onReconnected();
    void onReconnectFailed();
    void logoff(bool wait);
    void abortKeepAlive();

    QString m_baseUrl;
    QNetworkAccessManager* m_manager;
    QNetworkReply* m_streamReply = nullptr;
    QNetworkReply* m_keepAliveReply = nullptr;
    QNetworkReply* m_reloginLogoffReply = nullptr;
    QByteArray m_carry; // the stream's incomplete last line
    QTimer m_keepAliveTimer;
    BatchQueue<WebBatch> m_batches;
    WebRecordParser m_parser;
    WebConnectionParams m_params;
    DeviceVersion m_version;
    DeviceLogin* m_login = nullptr;
    int m_keepAliveInterval = 5000;
    int m_logoffTimeout = 3000;
    int m_keepAliveErrors = 0;
    int m_abortReason = 0; // 1: a status request failed with 204 or 2; 2: too many failed requests
    bool m_live = true;
    bool m_stopped = false;
    bool m_dataReceived = false;
    bool m_resetBoardNext = true;
    bool m_keepAliveActive = false;
    bool m_firstLine = true;
};

// Builds and starts the connection that a successful login opened on manager: proxy choice,
// base URL, name, first program line "connected to " + base URL, then the stream.
DeviceConnector* startDeviceConnector(QNetworkAccessManager* manager, const WebConnectionParams& params,
                                      const DeviceVersion& version, QObject* parent);
