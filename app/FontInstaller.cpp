/*
 * Registers four font files from the application's resources with Qt, and creates a fonts folder
 * in the application data directory when that directory is known.
 */
#include "app/FontInstaller.h"

#include <QDir>
#include <QFontDatabase>
#include <QStandardPaths>
#include <QStringList>

void FontInstaller::install()
{
    const QString dataDir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!dataDir.isEmpty())
        QDir().mkpath(dataDir + QStringLiteral("/fonts"));

    const QString folder = QStringLiteral(":/fonts/ttf-bitstream-vera-1.10/");
    const QStringList faces{QStringLiteral("VeraMoBd.ttf"), QStringLiteral("VeraMoBI.ttf"),
                            QStringLiteral("VeraMoIt.ttf"), QStringLiteral("VeraMono.ttf")};
    // QFontDatabase needs the QGuiApplication to exist already.
    for (const QString& face : faces)
        QFontDatabase::addApplicationFont(folder + face);
}
