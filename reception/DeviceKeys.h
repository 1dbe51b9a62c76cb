#pragma once

#include <QString>

// The names under which received and loaded lines are filed: source names, the shared and filter
// tab keys and the suffixes that tell a device's TCP, TLS and web lines from its UDP ones.
namespace DeviceKeys {

inline const QString SyslogSource = QStringLiteral("syslog");
inline const QString WebSource = QStringLiteral("web connection");
inline const QString WiresharkSource = QStringLiteral("wireshark");

// All devices in one tab.
inline const QString SharedKey = QStringLiteral("SYSLOG");

inline const QString FilterPrefix = QStringLiteral("FILTER#");
constexpr int MaxFilterTabs = 5;
inline QString filterKey(int number)
{
    return FilterPrefix + QString::number(number);
}

inline const QString TcpSuffix = QStringLiteral("-tcp");
inline const QString TlsSuffix = QStringLiteral("-tls");
inline const QString WebSuffix = QStringLiteral("-web");

// The device key of a sender's address: IPv4 peers of a dual-stack socket lose their "::ffff:".
inline QString fromSenderAddress(const QString& address)
{
    static const QString mappedPrefix = QStringLiteral("::ffff:");
    return address.startsWith(mappedPrefix) ? address.mid(mappedPrefix.size()) : address;
}

// Syslog, web and capture text arrives while it is shown; files and filter tabs are loaded.
inline bool isLiveSource(const QString& source)
{
    return source == SyslogSource || source == WebSource || source == WiresharkSource;
}

// The suffix of a TCP, TLS or web device key ("-tcp", "-tls", "-web"), or an empty view.
inline QStringView keySuffix(QStringView key)
{
    for (const QString* suffix : {&TcpSuffix, &TlsSuffix, &WebSuffix}) {
        if (key.size() > suffix->size() && key.endsWith(*suffix))
            return key.right(suffix->size());
    }
    return {};
}

} // namespace DeviceKeys
