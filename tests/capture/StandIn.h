#pragma once

#include <QDir>
#include <QFile>
#include <QString>

// A shell script written by the test in place of tshark, for the paths a real one cannot be
// made to take (failures, silence, exit codes). Returns its path; empty when it cannot be written.
inline QString writeStandIn(
    const QString& dir, const QByteArray& body, const QString& name = QStringLiteral("tshark"))
{
    QDir().mkpath(dir);
    const QString path = dir + u'/' + name;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write("#!/bin/sh\n" + body + '\n');
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

inline QString realTshark()
{
    for (const char* p : { "/usr/bin/tshark", "/usr/local/bin/tshark", "/bin/tshark" }) {
        const QString path = QString::fromLatin1(p);
        if (QFile::exists(path))
            return path;
    }
    return {};
}
