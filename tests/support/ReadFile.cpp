/*
 * Reads a whole file in binary mode, so line ends stay untranslated.
 */
#include "ReadFile.h"

#include <QFile>

namespace TestSupport {

QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace TestSupport
