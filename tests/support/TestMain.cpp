/*
 * Points XDG_CONFIG_HOME into a temporary directory on construction and, in a separate later step,
 * opens the settings store on an INI file there. The live object is published through `s_current`.
 */
#include "TestMain.h"

#include "settings/Settings.h"

#include <QDir>

namespace TestSupport {

namespace {

TemporaryConfiguration* s_current = nullptr;

} // namespace

TemporaryConfiguration::TemporaryConfiguration()
{
    QDir().mkpath(m_dir.filePath(QStringLiteral("xdg")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral("xdg"))));
    s_current = this;
}

TemporaryConfiguration::~TemporaryConfiguration()
{
    // A later instance may have taken over the pointer, which then has to stay.
    if (s_current == this)
        s_current = nullptr;
}

void TemporaryConfiguration::installSettings()
{
    Settings::initWithFile(settingsFile());
}

QString TemporaryConfiguration::settingsFile() const
{
    return m_dir.filePath(QStringLiteral("t.ini"));
}

QString TemporaryConfiguration::filePath(const QString& name) const
{
    return m_dir.filePath(name);
}

TemporaryConfiguration* TemporaryConfiguration::current()
{
    return s_current;
}

} // namespace TestSupport
