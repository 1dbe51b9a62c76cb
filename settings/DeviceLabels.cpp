/*
 * Parses a JSON array of addresses and labels once and answers lookups from that copy, so labels
 * changed in the settings later need a new object.
 */
#include "settings/DeviceLabels.h"

#include "reception/DeviceKeys.h"
#include "settings/Settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

DeviceLabels::DeviceLabels(const QByteArray& json)
{
    // Text that does not parse gives a null document, whose array is empty: no labels.
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonArray entries = document.array();
    m_labels.reserve(entries.size());
    for (const QJsonValue& value : entries) {
        const QJsonObject entry = value.toObject();
        m_labels.append({entry.value(QLatin1String("ip")).toString(), entry.value(QLatin1String("label")).toString()});
    }
}

DeviceLabels DeviceLabels::fromSettings()
{
    return DeviceLabels(Settings::instance()->deviceLabels());
}

QString DeviceLabels::label(const QString& deviceKey) const
{
    const QStringView suffix = DeviceKeys::keySuffix(deviceKey);
    // "host-tcp" splits into "host" and "-tcp"; an entry labelling "host" as "Lab" yields
    // "Lab-tcp".
    const QStringView address = QStringView(deviceKey).chopped(suffix.size());
    for (const auto& [ip, label] : m_labels) {
        if (deviceKey == ip)
            return label;
        if (!suffix.isEmpty() && address == ip)
            return label + suffix;
    }
    return deviceKey;
}
