#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// A capture interface offered to the user.
struct TsharkInterface
{
    int index = 0; // its number in tshark's list (the "-i" argument)
    QString name; // as tshark lists it
    QString description; // its usable addresses, joined by ", "
};

// By name, in UTF-16 code unit order (case-sensitive).
bool tsharkInterfaceLess(const TsharkInterface& a, const TsharkInterface& b);

struct TsharkVersion
{
    int major = 4;
    int minor = 4;
    int patch = 0;

    // From 4.2 on the message is taken from the Info column; older versions name "syslog.msg".
    bool hasInfoColumn() const { return major > 4 || (major == 4 && minor >= 2); }
};

// Wireshark's command-line tool: where it is, what it is, what it can capture on, and the command
// lines this program runs it with. Always run as a program with an argument list, never through a
// shell; every run adds "-n", so no user profile turns addresses (device keys, file names) into
// host names.
namespace Tshark {

constexpr int RunTimeout = 30000;

// The directories searched for "tshark", in this order. Neither a setting nor the search path is
// consulted: the program run is one of these (or the stand-in a test installs).
const QStringList& installDirectories();
// The first of `directories` that holds the file "tshark"; empty when none does.
QString findProgram(const QStringList& directories);
// In installDirectories(), unless a test put a stand-in in tshark's place.
QString findProgram();
// Tests: `program` is found in tshark's place (when it exists); an empty path ends that.
void setStandInForTests(const QString& program);

// Major, minor and patch from "--version" output; 4.4.0 when it names none.
TsharkVersion parseVersion(QByteArrayView output);
// Runs "--version"; cached per program file and its modification time.
TsharkVersion version(const QString& program, int timeout = RunTimeout);

// A network interface of this machine with its addresses.
struct SystemInterface
{
    QString name;
    QList<QHostAddress> addresses;
};
QList<SystemInterface> systemInterfaces();

// The interfaces of "-D" output that have a usable address (not loopback, not link-local) on this
// machine, sorted by name.
QList<TsharkInterface> parseInterfaces(QByteArrayView output, const QList<SystemInterface>& system);

enum class ListResult { Listed, NotFinished, NoneUsable };
// Runs "-D" and parses it against this machine's interfaces.
ListResult listInterfaces(const QString& program, QList<TsharkInterface>& out, int timeout = RunTimeout);

// The live capture of syslog on interface `interfaceIndex`: UDP port 925, the UDP port `udpPort`
// and the TCP port `tcpPort` (each when above 0), one field line per message.
QStringList captureArguments(int interfaceIndex, bool useDate, int udpPort, int tcpPort, const TsharkVersion& version);
// The same field lines for the syslog packets of a capture file.
QStringList conversionArguments(const QString& file, bool useDate, int udpPort, int tcpPort,
                                const TsharkVersion& version);

// Appends what tshark wrote to its standard error since the last call to `kept`, which holds at
// most the last 16 KiB: a run that prints for hours cannot grow it, and errorText needs only the end.
void keepStandardError(QByteArray& kept, const QByteArray& more);

// tshark's standard error as a message: its lines without the banner it prints when run as root,
// at most the last 4000 characters.
QString errorText(QByteArrayView standardError);

} // namespace Tshark
