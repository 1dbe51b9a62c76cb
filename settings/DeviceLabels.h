#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <utility>

// The device labels of the settings (a JSON array of {"ip", "label"}), read once. A key with the
// "-tcp", "-tls" or "-web" suffix takes the label of its address followed by the same suffix.
class DeviceLabels final
{
public:
    DeviceLabels() = default;
    explicit DeviceLabels(const QByteArray& json);
    // The labels stored in the settings now.
    static DeviceLabels fromSettings();

    // The label of a device key, or the key itself when it has none.
    QString label(const QString& deviceKey) const;
    bool isEmpty() const { return m_labels.isEmpty(); }

private:
    // (address, label) in the stored order: the first entry that matches a key decides.
    QList<std::pair<QString, QString>> m_labels;
};
