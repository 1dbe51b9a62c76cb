/*
 * Recognises capture files by their leading bytes and turns one into a text file by running tshark
 * over it. convert finds the program, a private output path and the arguments, then passes them to
 * run. That blocks the calling thread until the process ends, calling the progress callback
 * between waits, and judges the outcome by exit status, exit code and output size. A missing
 * tshark is reported by status alone, other failures with a text.
 */
#include "reception/capture/PcapConversion.h"

#include "import/TempFiles.h"
#include "reception/capture/Tshark.h"
#include "settings/Settings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtEndian>

#include <array>

bool isPcapFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    std::array<uchar, 12> head{};
    const qint64 n = file.read(reinterpret_cast<char*>(head.data()), qint64(head.size()));
    if (n < 4)
        return false;
    // Read as little-endian on every host, so a file of the other byte order shows the swapped
    // constant, and each magic is listed both ways: bytes D4 C3 B2 A1 give 0xA1B2C3D4, bytes A1 B2
    // C3 D4 give 0xD4C3B2A1.
    quint32 magic = qFromLittleEndian<quint32>(head.data());
    // This value reads the same in both byte orders, so it needs no swapped twin.
    if (magic == 0x0A0D0D0A) {
        // A PCAPNG section header: block type, block length, then the byte-order magic.
        if (n < 12)
            return false;
        magic = qFromLittleEndian<quint32>(head.data() + 8);
    }
    switch (magic) {
    case 0xA1B2C3D4:
    case 0xD4C3B2A1:
    case 0xA1B23C4D:
    case 0x4D3CB2A1:
    case 0x1A2B3C4D:
    case 0x4D3C2B1A:
        return true;
    default:
        return false;
    }
}

namespace PcapConversion {

namespace {

constexpr int Slice = 100;

} // namespace

Result convert(const QString& path, const Progress& progress)
{
    Result result;
    const QString program = Tshark::findProgram();
    if (program.isEmpty()) {
        result.status = Status::NoTshark;
        return result;
    }
    const QString output = privateTempPath(QStringLiteral("syslog.txt"));
    if (output.isEmpty()) {
        result.error = QStringLiteral("No private temporary directory could be made.");
        return result;
    }
    const Settings* s = Settings::instance();
    const QStringList arguments =
        Tshark::conversionArguments(path, s->useDate(), s->syslogPort(), s->syslogTcpPort(), Tshark::version(program));
    return run(program, arguments, output, progress);
}

Result run(const QString& program, const QStringList& arguments, const QString& output, const Progress& progress)
{
    Result result;
    QFile::remove(output);

    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(output, QIODevice::Truncate);
    process.setReadChannel(QProcess::StandardError);
    process.start(QDir::toNativeSeparators(program), arguments, QIODevice::ReadOnly);
    QElapsedTimer waited;
    waited.start();
    if (progress)
        progress(0);
    QByteArray standardError;
    if (process.waitForStarted()) {
        // waitForFinished gives up after each slice, which leaves a turn to drain standard error
        // and report progress. The state is tested as well because waitForFinished also returns
        // false for a process that is no longer running.
        while (process.state() != QProcess::NotRunning && !process.waitForFinished(Slice)) {
            Tshark::keepStandardError(standardError, process.readAllStandardError());
            if (progress)
                progress(int(waited.elapsed() / 1000));
        }
    }
    // Takes what arrived after the last slice, before the outcome is judged.
    Tshark::keepStandardError(standardError, process.readAllStandardError());

    const bool started = process.error() != QProcess::FailedToStart;
    const bool normal = started && process.exitStatus() == QProcess::NormalExit;
    const int code = process.exitCode();
    // The size is 0 for a missing file too, so one test covers both cases.
    const qint64 written = QFileInfo(output).size();
    if (normal && (code == 0 || code == 2) && written > 0) {
        result.status = Status::Converted;
        result.output = output;
        return result;
    }

    QFile::remove(output);
    result.error = Tshark::errorText(standardError);
    QString why;
    // The exit code means something only after a normal end, so it is looked at last. Code 2 adds
    // no reason of its own when tshark has already printed one.
    if (!started)
        why = process.errorString();
    else if (!normal)
        why = QStringLiteral("tshark ended abnormally.");
    else if (code == 0)
        why = QStringLiteral("The file holds no syslog messages.");
    else if (code != 2 || result.error.isEmpty())
        why = QStringLiteral("tshark ended with exit code %1.").arg(code);
    if (!why.isEmpty())
        result.error += (result.error.isEmpty() ? QString() : QStringLiteral("\n")) + why;
    return result;
}

} // namespace PcapConversion
