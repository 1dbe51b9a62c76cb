#pragma once

#include <QSettings>

// Placeholder until the full store lands.
class Settings final : public QSettings
{
    Q_OBJECT
public:
    static Settings* instance();
    static void initWithFile(const QString& fileName);

private:
    Settings();
    explicit Settings(const QString& fileName);
};
