/*
 * Downloads a short text file and emits upgradeAvailable when it names a higher version than the
 * built one. The constructor starts the request, and the reply arrives later through the event
 * loop. A failed, oversized or unreadable reply ends without a signal.
 */
#include "dialogs/UpgradeCheck.h"

#include "settings/Settings.h"

#include <QDate>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTime>

QUrl UpdateServer::endpointBase()
{
    return QUrl(QLatin1String("http://") + QLatin1String(Host) + QLatin1String("/install/quillon"));
}

UpgradeCheck::UpgradeCheck(QObject* parent)
    : UpgradeCheck(UpdateServer::endpointBase(), parent)
{ }

UpgradeCheck::UpgradeCheck(const QUrl& endpointBase, QObject* parent, int timeoutMs)
    : QObject(parent)
{
    // When no check is due, m_reply stays null and this object never emits.
    if (!shouldCheck())
        return;
    QUrl url = endpointBase;
    url.setPath(url.path() + QLatin1String("/info.txt"));
    QNetworkRequest request(url);
    // The limit applies to time without any transferred bytes, not to the whole download.
    request.setTransferTimeout(timeoutMs);
    m_manager = new QNetworkAccessManager(this);
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::downloadProgress, this, &UpgradeCheck::onDownloadProgress);
    connect(m_reply, &QNetworkReply::finished, this, &UpgradeCheck::onFinished);
}

bool UpgradeCheck::shouldCheck()
{
    Settings* settings = Settings::instance();
    const QString today = QDate::currentDate().toString(Qt::TextDate);
    const int hour = QTime::currentTime().hour();
    if (!settings->upgradeEnabled())
        return false;
    // Clock hours count, not sixty minutes: after a check at 10:59, one at 11:00 goes ahead.
    if (today == settings->lastCheckDate() && hour == settings->lastCheckTime())
        return false;
    // Stored before asking, so a failing server is not asked again within the hour.
    settings->setLastCheckDate(today);
    settings->setLastCheckTime(hour);
    return true;
}

void UpgradeCheck::onDownloadProgress(qint64 received, qint64 total)
{
    if (m_oversized || !m_reply)
        return;
    // The total is -1 when the server gives no length, so the received bytes are tested too.
    if (received > UpdateServer::MaxReplyBytes || total > UpdateServer::MaxReplyBytes) {
        // Set before abort(), which emits finished at once and so runs onFinished inside this
        // call.
        m_oversized = true;
        m_reply->abort();
    }
}

void UpgradeCheck::onFinished()
{
    QNetworkReply* reply = m_reply;
    // Cleared first, so a late progress signal finds null and returns.
    m_reply = nullptr;
    if (!reply)
        return;
    reply->deleteLater();
    if (m_oversized || reply->error() != QNetworkReply::NoError)
        return;
    // The one extra byte tells a reply of exactly the limit from a longer one.
    const QByteArray body = reply->read(UpdateServer::MaxReplyBytes + 1);
    if (body.size() > UpdateServer::MaxReplyBytes)
        return;

    static const QRegularExpression versionLine(QStringLiteral("VERSION_LINUX\\s+(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch match = versionLine.match(QString::fromUtf8(body));
    if (!match.hasMatch())
        return;
    bool ok = false;
    int major = match.captured(1).toInt(&ok, 10);
    // Digits too large for an int fail to convert and count as 0.
    if (!ok)
        major = 0;
    int minor = match.captured(2).toInt(&ok, 10);
    if (!ok)
        minor = 0;
    // Compared as numbers, so 2.10 is above 2.9; the minor part matters only when the majors are
    // equal.
    if (major > QUILLON_VERSION_MAJOR || (major == QUILLON_VERSION_MAJOR && minor > QUILLON_VERSION_MINOR))
        Q_EMIT upgradeAvailable(major, minor);
}
