/*
 * Holds a snapshot of the filter settings and answers const queries from it.
 */
#pragma once

#include <QRegularExpression>
#include <QSet>
#include <QString>

// Receive-side filters of syslog traffic, read from the settings once when built.
class SyslogFilter final
{
public:
    SyslogFilter();
    ~SyslogFilter();

    bool isIpAllowed(const QString& ip) const;
    bool isBlocked(const QString& text) const { return isBlocked(QStringView(text)); }
    bool isBlocked(QStringView text) const;
    bool isSeverityBlocked(int severity) const;

private:
    static QSet<QString> parseAddressList(QString text);

    bool ipFilterEnabled = false;
    QSet<QString> allowedIps;
    QSet<QString> blockedIps;
    bool receiveFilterEnabled = false;
    QRegularExpression receivePattern;
    // 0 blocks text that matches, 1 blocks text that does not, other values block nothing.
    int receiveFilterMode = 0;
    // Bit n lets severity n through; 255 passes 0 to 7.
    int receiveSeverities = 255;
};
