#include "reception/capture/Tshark.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

bool tsharkInterfaceLess(const TsharkInterface& a, const TsharkInterface& b)
{
    return QStringView(a.name).compare(QStringView(b.name), Qt::CaseSensitive) < 0;
}

namespace Tshark {

namespace {

const QString ProgramName = QStringLiteral("tshark");

// Guards standIn, which setStandInForTests writes and findProgram reads.
QMutex standInMutex;
QString standIn;

// Digits that overflow an int give 0 instead of an error, for example "99999999999".
int toIntOrZero(QStringView digits)
{
    bool ok = false;
    const int v = digits.toInt(&ok);
    return ok ? v : 0;
}

// Runs tshark with `arguments` and waits for it; false when it did not finish in time.
bool runProgram(const QString& program, const QStringList& arguments, int timeout, QByteArray& output)
{
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QDir::toNativeSeparators(program), arguments, QIODevice::ReadOnly);
    const bool finished = process.waitForFinished(timeout);
    // waitForFinished also returns false when the program could not be started, and then there is
    // nothing to kill. After a kill the process is waited for, so that it is not still running
    // when the QProcess is destroyed. Output printed before the timeout is still handed back.
    if (!finished && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
    }
    output = process.readAllStandardOutput();
    return finished;
}

// The order of the fields is the one TsharkFields::parse reads: time, source, facility, level,
// message. The message has to stay last because it may contain the separator itself.
void appendFieldArguments(QStringList& args, bool useDate, int udpPort, int tcpPort, const TsharkVersion& version)
{
    args << QStringLiteral("-t") << (useDate ? QStringLiteral("ad") : QStringLiteral("a"));
    args << QStringLiteral("-T") << QStringLiteral("fields");
    args << QStringLiteral("-e") << QStringLiteral("frame.time_epoch");
    args << QStringLiteral("-e") << QStringLiteral("_ws.col.Source");
    args << QStringLiteral("-e") << QStringLiteral("syslog.facility");
    args << QStringLiteral("-e") << QStringLiteral("syslog.level");
    args << QStringLiteral("-e")
         << (version.hasInfoColumn() ? QStringLiteral("_ws.col.info") : QStringLiteral("syslog.msg"));
    // "/s" is tshark's notation for a blank, the separator the parser expects.
    args << QStringLiteral("-E") << QStringLiteral("separator=/s");
    // tshark already decodes UDP port 514 as syslog, so just another port needs a decode rule. The
    // TCP rule is added for each port above 0.
    if (udpPort > 0 && udpPort != 514)
        args << QStringLiteral("-d") << QStringLiteral("udp.port==%1,syslog ").arg(udpPort);
    if (tcpPort > 0)
        args << QStringLiteral("-d") << QStringLiteral("tcp.port==%1,syslog ").arg(tcpPort);
}

} // namespace

const QStringList& installDirectories()
{
    static const QStringList dirs{
        QStringLiteral("/bin"),           QStringLiteral("/usr/bin"),
        QStringLiteral("/usr/local/bin"), QStringLiteral("/sbin"),
        QStringLiteral("/usr/sbin"),      QStringLiteral("/usr/local/sbin"),
        QStringLiteral("/opt"),           QStringLiteral("/Applications/Wireshark.app/Contents/MacOS"),
    };
    return dirs;
}

QString findProgram(const QStringList& directories)
{
    for (const QString& dir : directories) {
        const QString path = dir + u'/' + ProgramName;
        // isFile follows symbolic links, so a link to the program counts, while a directory of
        // that name is passed over.
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString findProgram()
{
    {
        const QMutexLocker lock(&standInMutex);
        if (!standIn.isEmpty())
            return QFileInfo(standIn).isFile() ? standIn : QString();
    }
    return findProgram(installDirectories());
}

void setStandInForTests(const QString& program)
{
    const QMutexLocker lock(&standInMutex);
    standIn = program;
}

TsharkVersion parseVersion(QByteArrayView output)
{
    // "TShark (Wireshark) 4.2.5" gives 4, 2 and 5. The lazy part skips the words in between and
    // stops at the first blank followed by three dotted numbers.
    static const QRegularExpression re(QStringLiteral("TShark .+? (\\d+)\\.(\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(output));
    if (!m.hasMatch())
        return {};
    return {toIntOrZero(m.capturedView(1)), toIntOrZero(m.capturedView(2)), toIntOrZero(m.capturedView(3))};
}

TsharkVersion version(const QString& program, int timeout)
{
    struct Known
    {
        QDateTime modified;
        qint64 size = 0;
        TsharkVersion version;
    };
    static QMutex mutex;
    static QHash<QString, Known> known;

    const QFileInfo info(program);
    {
        // The lock is not held while the program runs, so a slow run does not block other callers.
        // Two threads that both miss the cache may both run it; the later insert replaces the
        // earlier one with its own result.
        const QMutexLocker lock(&mutex);
        const auto it = known.constFind(program);
        // An entry counts only while time and size still match, so a tshark replaced in place is
        // asked again without a restart.
        if (it != known.cend() && it->modified == info.lastModified() && it->size == info.size())
            return it->version;
    }
    QByteArray output;
    const bool finished = runProgram(program, {QStringLiteral("--version")}, timeout, output);
    const TsharkVersion v = parseVersion(output);
    // A run that timed out or failed to start is not cached, and the next call tries again. A
    // finished run is cached even when its output named no version and the defaults were taken.
    if (finished) {
        const QMutexLocker lock(&mutex);
        known.insert(program, Known{info.lastModified(), info.size(), v});
    }
    return v;
}

QList<SystemInterface> systemInterfaces()
{
    QList<SystemInterface> result;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& ni : all) {
        SystemInterface s;
        s.name = ni.name();
        const QList<QNetworkAddressEntry> entries = ni.addressEntries();
        for (const QNetworkAddressEntry& e : entries)
            s.addresses.append(e.ip());
        result.append(s);
    }
    return result;
}

QList<TsharkInterface> parseInterfaces(QByteArrayView output, const QList<SystemInterface>& system)
{
    // "1. eth0 (Ethernet)" gives index 1 and name "eth0"; the name ends at the first blank, so the
    // text after it is ignored.
    static const QRegularExpression re(QStringLiteral("^(\\d+).\\s+(\\S+)"));
    const QHostAddress localhost(QHostAddress::LocalHost);
    const QHostAddress localhost6(QHostAddress::LocalHostIPv6);

    QList<TsharkInterface> result;
    const QString text = QString::fromUtf8(output);
    for (QStringView line : QStringView(text).split(u'\n')) {
        const QRegularExpressionMatch m = re.match(line);
        if (!m.hasMatch())
            continue;
        TsharkInterface iface;
        iface.index = toIntOrZero(m.capturedView(1));
        iface.name = m.captured(2);
        for (const SystemInterface& s : system) {
            if (s.name != iface.name)
                continue;
            for (const QHostAddress& address : s.addresses) {
                if (address == localhost || address == localhost6)
                    continue;
                const QString a = address.toString();
                if (a.startsWith(QLatin1StringView("169.254")) || a.startsWith(QLatin1StringView("fe80:")))
                    continue;
                if (!iface.description.isEmpty())
                    iface.description += QLatin1StringView(", ");
                // Addresses added earlier have already lost their scope, so the first '%' found
                // below belongs to this one and cutting there loses no other address.
                iface.description += a;
                // An IPv6 scope ("%eth0") says nothing the name does not.
                if (const qsizetype percent = iface.description.indexOf(u'%'); percent > 0)
                    iface.description.truncate(percent);
            }
        }
        // An interface this machine does not know under tshark's name gets no description either,
        // and is dropped here.
        if (!iface.description.isEmpty())
            result.append(iface);
    }
    // Stable, so entries with equal names keep tshark's order.
    std::stable_sort(result.begin(), result.end(), tsharkInterfaceLess);
    return result;
}

ListResult listInterfaces(const QString& program, QList<TsharkInterface>& out, int timeout)
{
    // Cleared first, so the caller sees no old entries when the run fails.
    out.clear();
    QByteArray output;
    // A program that could not be started also ends up as NotFinished.
    if (!runProgram(program, {QStringLiteral("-D")}, timeout, output))
        return ListResult::NotFinished;
    out = parseInterfaces(output, systemInterfaces());
    return out.isEmpty() ? ListResult::NoneUsable : ListResult::Listed;
}

QStringList captureArguments(int interfaceIndex, bool useDate, int udpPort, int tcpPort, const TsharkVersion& version)
{
    // "-l" makes tshark flush its output after each packet, so lines reach the reading side
    // without waiting for a full buffer; "-p" leaves the interface out of promiscuous mode.
    QStringList args{QStringLiteral("-l"), QStringLiteral("-p"), QStringLiteral("-n"), QStringLiteral("-i"),
                     QString::number(interfaceIndex)};
    appendFieldArguments(args, useDate, udpPort, tcpPort, version);
    // The capture filter picks packets by port before they are decoded: UDP port 1514 with TCP
    // port 0 gives "udp port 925 or udp port 1514". The display filter "syslog" then drops what is
    // not a message, such as bare TCP acknowledgements.
    QString filter = QStringLiteral("udp port 925");
    if (udpPort > 0)
        filter += QStringLiteral(" or udp port %1").arg(udpPort);
    if (tcpPort > 0)
        filter += QStringLiteral(" or tcp port %1").arg(tcpPort);
    args << QStringLiteral("-f") << filter << QStringLiteral("-Y") << QStringLiteral("syslog");
    return args;
}

QStringList conversionArguments(const QString& file, bool useDate, int udpPort, int tcpPort,
                                const TsharkVersion& version)
{
    // A capture filter applies to live capture, so for a file the display filter alone does the
    // selecting.
    QStringList args{QStringLiteral("-r"), QDir::toNativeSeparators(file), QStringLiteral("-n")};
    appendFieldArguments(args, useDate, udpPort, tcpPort, version);
    args << QStringLiteral("-Y") << QStringLiteral("syslog");
    return args;
}

void keepStandardError(QByteArray& kept, const QByteArray& more)
{
    constexpr qsizetype Limit = 16384;
    kept += more;
    // With 16000 bytes kept and 1000 more, the first 616 go. The cut counts bytes, so it may split
    // a line or a UTF-8 character.
    if (kept.size() > Limit)
        kept.remove(0, kept.size() - Limit);
}

QString errorText(QByteArrayView standardError)
{
    constexpr qsizetype Limit = 4000;
    const QString all = QString::fromUtf8(standardError);
    QString text;
    for (QStringView line : QStringView(all).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty()
            || (line.startsWith(QLatin1StringView("Running as user \""))
                && line.contains(QLatin1StringView("This could be dangerous"))))
            continue;
        if (!text.isEmpty())
            text += u'\n';
        text += line;
    }
    // Cut at the front, so the newest lines survive; the first line left may be incomplete.
    if (text.size() > Limit)
        text = text.right(Limit);
    return text;
}

} // namespace Tshark
