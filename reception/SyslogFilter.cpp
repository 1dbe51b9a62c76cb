/*
 * Decides which messages to drop by address, text pattern and severity. The constructor copies the
 * settings into members, and the three tests then read only those, independently of each other. A
 * filter that is off or has no usable configuration lets everything through.
 */
#include "reception/SyslogFilter.h"

#include "settings/Settings.h"

SyslogFilter::SyslogFilter()
{
    Settings* s = Settings::instance();
    const QString pattern = s->blockedReceivePattern();
    if (!pattern.isEmpty()) {
        receivePattern.setPattern(pattern);
        // An invalid pattern leaves the text filter off, so in mode 1 it cannot block every
        // message.
        if (receivePattern.isValid()) {
            receiveFilterEnabled = s->receiveFilter();
            receivePattern.optimize();
        }
    }
    receiveFilterMode = s->receiveFilterMode();
    receiveSeverities = s->receiveSeverities();
    ipFilterEnabled = s->ipFilter();
    if (ipFilterEnabled) {
        allowedIps = parseAddressList(s->allowedIPs());
        blockedIps = parseAddressList(s->blockedIPs());
    }
}

SyslogFilter::~SyslogFilter() = default;

QSet<QString> SyslogFilter::parseAddressList(QString text)
{
    // Semicolons, commas and bars all become spaces, so "a;b, c" yields three entries; duplicates
    // collapse in the set.
    text.replace(QLatin1Char(';'), QLatin1Char(' '));
    text.replace(QLatin1Char(','), QLatin1Char(' '));
    text.replace(QLatin1Char('|'), QLatin1Char(' '));
    QSet<QString> out;
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QString address = part.trimmed();
        if (!address.isEmpty())
            out.insert(address);
    }
    return out;
}

bool SyslogFilter::isIpAllowed(const QString& ip) const
{
    if (!ipFilterEnabled)
        return true;
    // An empty allow list admits every address; an address on both lists is still refused below.
    if (!allowedIps.isEmpty() && !allowedIps.contains(ip))
        return false;
    if (!blockedIps.isEmpty() && blockedIps.contains(ip))
        return false;
    return true;
}

bool SyslogFilter::isBlocked(QStringView text) const
{
    if (!receiveFilterEnabled)
        return false;
    const bool found = receivePattern.match(text).hasMatch();
    switch (receiveFilterMode) {
    case 0:
        return found;
    case 1:
        return !found;
    default:
        return false;
    }
}

bool SyslogFilter::isSeverityBlocked(int severity) const
{
    if (severity < 0 || severity > 7)
        return false;
    // With mask 15, severity 3 passes (15 & 8 = 8) and severity 4 is blocked (15 & 16 = 0).
    return (receiveSeverities & (1 << severity)) == 0;
}
