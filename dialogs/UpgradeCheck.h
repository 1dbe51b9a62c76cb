#pragma once

#include <QObject>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

namespace UpdateServer {
// The project's servers, named here and nowhere else. Until it has hosts of its own these are
// reserved names that never resolve, so no third party is asked at every start and the check
// ends like any network error.
inline constexpr char Host[] = "update.quillon.invalid";
inline constexpr char DownloadPage[] = "https://download.quillon.invalid/install/";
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
