#pragma once

#include "reception/web/WebConnectionParams.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkRequest;

// The software version a login read from a device. It belongs to one connection: two devices of
// different versions streaming at once are each read in their own format.
struct DeviceVersion
{
    QString text;
    int code = 0; // 10 x first part + first digit of the second part: "7.40A" gives 74
    int build = 0; // third part: "7.40A.605.092" gives 605

    static DeviceVersion parse(const QString& text);

    // Devices of 7.2 before build 204 send their log as HTML fragments.
    bool legacyFormat() const { return code == 72 && build < 204; }
    // Whether the web session needs keep-alive requests from the first login on.
    bool keepAliveAtStart() const { return code > 72 || (code == 72 && build > 251); }

    friend bool operator==(const DeviceVersion&, const DeviceVersion&) = default;
};

// Logs in to a device's web interface and reads its version: root page (CSRF token), user name,
// challenge and password proof, then the version from the status interface or, on older devices,
// from the configuration file. Every run ends with exactly one of done() or failed(); error() always
// comes before failed(). The cookies the device sets stay in the manager for the connection's later
// requests. GUI thread only.
class DeviceLogin final : public QObject
{
    Q_OBJECT
public:
    // Larger login and configuration replies are refused: a device never sends that much here.
    static constexpr qint64 MaxReplySize = 1 << 20;

    DeviceLogin(QNetworkAccessManager* manager, const WebConnectionParams& params, QObject* parent = nullptr);
    ~DeviceLogin() override;

    // Starts a run; not while one is running. The token and challenge values of an earlier run stay
    // until a step finds new ones.
    void start();
    // Ends a running login silently: its request is aborted and no signal follows.
    void abort();
    bool isRunning() const { return m_reply != nullptr; }

    // The version of this login, kept between runs: a configuration file without a version line
    // reuses what an earlier run read. A connection seeds its re-login with its first login's values.
    const DeviceVersion& version() const { return m_version; }
    void setVersion(const DeviceVersion& version) { m_version = version; }

    // Lower-case hex SHA-256 of the text's local 8-bit bytes.
    static QString sha256Hex(const QString& text);
    // The proof of the password sent in mode "2".
    static QString scramblePassword(const QString& password, const QString& challenge);
    // The proof for mode m with challenge r and nonce n.
    static QString passwordProof(const QString& m, const QString& username, const QString& password, const QString& r,
                                 const QString& n);

Q_SIGNALS:
    void progress(const QString& text);
    void error(const QString& text);
    void done();
    void failed();

private:
    enum class Step { RootPage, LoginJson, MvcLoginPage, Username, Password, Version, FilesPage, ConfigFile, Logoff };

    void get(Step step, const QString& path, bool acceptJson = false);
    void postLogin(Step step, const QList<std::pair<QString, QString>>& fields);
    void send(Step step, QNetworkReply* reply);
    void onReadyRead();
    void onFinished();
    void handle(Step step, QNetworkReply::NetworkError error, const QByteArray& body);

    void afterToken(Step next);
    void readTokenJson(const QByteArray& body);
    void readChallenge(const QByteArray& body);
    void readLoginResult(const QByteArray& body);
    void readStatusInfo(QNetworkReply::NetworkError error, const QByteArray& body);
    void readConfigurationFile(const QByteArray& body);
    void fail(const QString& text);
    void failAfterLogoff(const QString& text);
    void finishDone();
    QNetworkRequest request(const QString& path) const;

    QNetworkAccessManager* m_manager;
    // Guarded: the manager deletes its replies when it goes first.
    QPointer<QNetworkReply> m_reply;
    Step m_step = Step::RootPage;
    bool m_tooLarge = false;
    QString m_s;
    QString m_r;
    QString m_m;
    QString m_n;
    QString m_configFileName;
    QString m_csrfToken;
    WebConnectionParams m_params;
    DeviceVersion m_version;
};
