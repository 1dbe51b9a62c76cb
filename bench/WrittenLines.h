#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Lines of a written log file that hold `marker`: what reached the disk of what a bench sent.
inline qint64 writtenLines(const QString& path, const QByteArray& marker)
{
    qint64 count = 0;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        while (!f.atEnd())
            if (f.readLine().contains(marker))
                ++count;
    }
    return count;
}
