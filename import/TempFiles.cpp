/*
 * Hands out paths in one directory per process, held by a function-local static: concurrent first
 * calls make it once, and a failed attempt is remembered, not repeated, so later calls return an
 * empty path too.
 */
#include "import/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

QString privateTempPath(const QString& fileName)
{
    static const std::unique_ptr<QTemporaryDir> dir = [] {
        const QString base = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
        QDir().mkpath(base);
        auto d = std::make_unique<QTemporaryDir>(base + QStringLiteral("/quillon-XXXXXX"));
        if (d->isValid())
            QFile::setPermissions(d->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return d;
    }();
    if (!dir->isValid())
        return {};
    return dir->filePath(fileName);
}
