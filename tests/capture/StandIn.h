#pragma once

#include "reception/capture/Tshark.h"

#include <QDir>
#include <QFile>
#include <QString>

// A shell script written by the test in place of tshark, for the paths a real one cannot be
// made to take (failures, silence, exit codes). Returns its path; empty when it cannot be written.
inline QString writeStandIn(const QString& dir, const QByteArray& body, const QString& name = QStringLiteral("tshark"))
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
    for (const char* p : {"/usr/bin/tshark", "/usr/local/bin/tshark", "/bin/tshark"}) {
        const QString path = QString::fromLatin1(p);
        if (QFile::exists(path))
            return path;
    }
    return {};
}

// A network interface of this machine that the capture dialog would offer; empty when none has a
// usable address.
inline QString offeredInterface()
{
    const QList<Tshark::SystemInterface> all = Tshark::systemInterfaces();
    for (const Tshark::SystemInterface& s : all) {
        if (!Tshark::parseInterfaces(QByteArray("1. " + s.name.toUtf8()), all).isEmpty())
            return s.name;
    }
    return {};
}

// A stand-in found in tshark's place: "-D" lists "1. any" and the interface offered, "--version"
// names 4.0.17, and a capture notes its arguments in `folder`/arguments and runs `captureScript`.
inline QString installCaptureStandIn(const QString& folder, const QByteArray& captureScript)
{
    const QByteArray script = "case \"$1\" in\n"
                              "--version) echo 'TShark (Wireshark) 4.0.17 (stand-in)';;\n"
                              "-D) echo '1. any'; echo '2. "
                              + offeredInterface().toUtf8()
                              + "';;\n"
                                "*) printf '%s\\n' \"$@\" > '"
                              + folder.toUtf8() + "/arguments'\n" + captureScript + ";;\nesac";
    const QString program = writeStandIn(folder, script);
    Tshark::setStandInForTests(program);
    return program;
}
