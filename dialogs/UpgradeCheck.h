#pragma once

#include <QObject>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace UpdateServer {
// The maker's servers, named here and nowhere else.
inline constexpr char Host[] = "update.quillon.net";
inline constexpr char DownloadPage[] = "https://download.quillon.net/install/";
// A version file is a few lines; anything longer is not one.
inline constexpr qint64 MaxReplyBytes = 64 * 1024;
inline constexpr int TimeoutMs = 15000;

QUrl endpointBase();
} // namespace UpdateServer

class UpgradeCheck final : public QObject
{
    Q_OBJECT
public:
    // Asks the update server, at most once per clock hour.
    explicit UpgradeCheck(QObject* parent = nullptr);
    // Asks endpointBase + "/info.txt" instead (tests use a local server).
    UpgradeCheck(const QUrl& endpointBase, QObject* parent, int timeoutMs = UpdateServer::TimeoutMs);

Q_SIGNALS:
    void upgradeAvailable(int major, int minor);

private Q_SLOTS:
    void onFinished();

private:
    bool shouldCheck();
    void onDownloadProgress(qint64 received, qint64 total);

    QNetworkAccessManager* m_manager = nullptr;
    QNetworkReply* m_reply = nullptr;
    bool m_oversized = false;
};
