#include "settings/Settings.h"

namespace {
Settings* s_instance = nullptr;
}

Settings::Settings() : QSettings(QStringLiteral("Orvana"), QStringLiteral("quillon")) { }

Settings::Settings(const QString& fileName) : QSettings(fileName, QSettings::IniFormat) { }

Settings* Settings::instance()
{
    if (!s_instance)
        s_instance = new Settings();
    return s_instance;
}

void Settings::initWithFile(const QString& fileName)
{
    if (!s_instance)
        s_instance = new Settings(fileName);
}
