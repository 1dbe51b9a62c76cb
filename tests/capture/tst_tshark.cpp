/*
 * Checks how Tshark reads the program's version and interface list, builds its command lines,
 * finds the executable and tidies its error output. Most of this is table driven: a _data function
 * fills the rows and the slot of the same name passes each row to a Tshark function and compares
 * exactly. findProgram, standInRuns and realTshark touch the system instead, running small shell
 * scripts written into m_dir or the installed tshark. Settings and the PATH variable are
 * process-wide, so findProgram puts back what it changes before it checks the result.
 */
#include "StandIn.h"

#include "reception/capture/Tshark.h"
#include "settings/Settings.h"

#include <QFileInfo>
#include <QNetworkInterface>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Makes TsharkVersion known to the meta-type system, which addColumn and QFETCH use to store and
// check the version column of captureArguments.
Q_DECLARE_METATYPE(TsharkVersion)

namespace {

// Builds one system interface from addresses written as text. An IPv6 scope has to be split off
// and set separately: "fe80::1%eth0" becomes the address fe80::1 with the scope id eth0.
Tshark::SystemInterface system(const QString& name, const QStringList& addresses)
{
    Tshark::SystemInterface s{name, {}};
    for (const QString& a : addresses) {
        QHostAddress address;
        // The index is -1 without a percent sign, so testing for greater than zero covers that
        // case and also leaves a text that begins with the sign uncut.
        const qsizetype percent = a.indexOf(u'%');
        address.setAddress(percent > 0 ? a.left(percent) : a);
        if (percent > 0)
            address.setScopeId(a.mid(percent + 1));
        s.addresses.append(address);
    }
    return s;
}

// Gives the part of the command line that capture and conversion have in common. The -e options
// fix the column order: time, source, facility, level, message. With separator=/s a blank stands
// between them, and the message comes last because it may contain blanks itself. The date flag
// only switches -t between "a" and "ad".
QStringList fieldArguments(bool useDate, const QString& message)
{
    return {QStringLiteral("-t"), useDate ? QStringLiteral("ad") : QStringLiteral("a"),
            QStringLiteral("-T"), QStringLiteral("fields"),
            QStringLiteral("-e"), QStringLiteral("frame.time_epoch"),
            QStringLiteral("-e"), QStringLiteral("_ws.col.Source"),
            QStringLiteral("-e"), QStringLiteral("syslog.facility"),
            QStringLiteral("-e"), QStringLiteral("syslog.level"),
            QStringLiteral("-e"), message,
            QStringLiteral("-E"), QStringLiteral("separator=/s")};
}

// Message column expected where hasInfoColumn() is false, as for 3.6.2, 4.0.17 and 4.1.9; Info is
// the one for versions from 4.2 on.
const QString Msg = QStringLiteral("syslog.msg");
const QString Info = QStringLiteral("_ws.col.info");

} // namespace

class TestTshark final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void parseVersion_data();
    void parseVersion();
    void captureArguments_data();
    void captureArguments();
    void conversionArguments();
    void parseInterfaces_data();
    void parseInterfaces();
    void findProgram();
    void standInRuns();
    void realTshark();
    void errorText();

private:
    QTemporaryDir m_dir;
};

// QtTest calls this before the other slots, so Settings already works on a file in the temporary
// directory when findProgram writes to it, and the user's own settings stay untouched.
void TestTshark::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Settings::initWithFile(m_dir.filePath(QStringLiteral("t.ini")));
}

void TestTshark::parseVersion_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("major");
    QTest::addColumn<int>("minor");
    QTest::addColumn<int>("patch");
    QTest::addColumn<bool>("info");

    QTest::newRow("debian 12") << QByteArray("TShark (Wireshark) 4.0.17 (Git v4.0.17 packaged as 4.0.17-0+deb12u3).\n\n"
                                             "Copyright 1998-2024 Gerald Combs")
                               << 4 << 0 << 17 << false;
    QTest::newRow("3.6") << QByteArray("TShark (Wireshark) 3.6.2 (Git v3.6.2 packaged as 3.6.2-2)") << 3 << 6 << 2
                         << false;
    // This row and the next enclose the boundary of hasInfoColumn(): 4.1.9 is still below it and
    // 4.2.0 is the first above. The 5.0 row shows that the major number decides first, since its
    // minor 0 alone would be too small.
    QTest::newRow("4.1") << QByteArray("TShark (Wireshark) 4.1.9.") << 4 << 1 << 9 << false;
    QTest::newRow("4.2") << QByteArray("TShark (Wireshark) 4.2.0 (v4.2.0)") << 4 << 2 << 0 << true;
    QTest::newRow("5.0") << QByteArray("TShark (Wireshark) 5.0.1") << 5 << 0 << 1 << true;
    // Output without a version number is read as 4.4.0, so the info column is then assumed to
    // exist.
    QTest::newRow("unreadable") << QByteArray("tshark: command not found") << 4 << 4 << 0 << true;
    // 99999999999 does not fit an int and comes out as 0, while minor and patch are still read.
    // The resulting 0.1.2 counts as an old version without the info column.
    QTest::newRow("too large") << QByteArray("TShark (Wireshark) 99999999999.1.2") << 0 << 1 << 2 << false;
}

void TestTshark::parseVersion()
{
    QFETCH(QByteArray, output);
    QFETCH(int, major);
    QFETCH(int, minor);
    QFETCH(int, patch);
    QFETCH(bool, info);
    const TsharkVersion v = Tshark::parseVersion(output);
    QCOMPARE(v.major, major);
    QCOMPARE(v.minor, minor);
    QCOMPARE(v.patch, patch);
    QCOMPARE(v.hasInfoColumn(), info);
}

// Puts each expected list together from parts in the order tshark is to receive them: head, field
// arguments, decoding rules, capture filter, display filter. QStringList compares element by
// element, so a changed order fails as well as a changed text.
void TestTshark::captureArguments_data()
{
    QTest::addColumn<int>("udpPort");
    QTest::addColumn<int>("tcpPort");
    QTest::addColumn<bool>("useDate");
    QTest::addColumn<TsharkVersion>("version");
    QTest::addColumn<QStringList>("expected");

    // The "3" is the interface index that captureArguments() passes, so the two must be changed
    // together.
    const QStringList head{QStringLiteral("-l"), QStringLiteral("-p"), QStringLiteral("-n"), QStringLiteral("-i"),
                           QStringLiteral("3")};
    // The blank after "syslog" belongs to the argument and is part of the exact comparison.
    const QStringList udp1514{QStringLiteral("-d"), QStringLiteral("udp.port==1514,syslog ")};
    const QStringList tail{QStringLiteral("-Y"), QStringLiteral("syslog")};
    // The capture filter names UDP port 925 in each row; the configured ports are joined to it
    // with "or".
    const auto filter = [](const QString& f) { return QStringList{QStringLiteral("-f"), f}; };

    QTest::newRow("udp 1514, 4.0") << 1514 << 0 << false << TsharkVersion{4, 0, 17}
                                   << head + fieldArguments(false, Msg) + udp1514
                                          + filter(QStringLiteral("udp port 925 or udp port 1514")) + tail;
    // Port 514 gets no -d rule, because tshark decodes it as syslog by itself, but it must still
    // appear in the capture filter or its packets would not be captured.
    QTest::newRow("udp 514 is syslog already")
        << 514 << 0 << true << TsharkVersion{4, 2, 0}
        << head + fieldArguments(true, Info) + filter(QStringLiteral("udp port 925 or udp port 514")) + tail;
    // Port 0 stands for "not used" and leaves neither a decoding rule nor a filter term.
    QTest::newRow("no udp port") << 0 << 0 << false << TsharkVersion{3, 6, 2}
                                 << head + fieldArguments(false, Msg) + filter(QStringLiteral("udp port 925")) + tail;
    // A default-constructed TsharkVersion selects the info column, like the fallback for
    // unreadable version output.
    QTest::newRow("tcp 6514") << 1514 << 6514 << false << TsharkVersion{}
                              << head + fieldArguments(false, Info) + udp1514
                                     + QStringList{QStringLiteral("-d"), QStringLiteral("tcp.port==6514,syslog ")}
                                     + filter(QStringLiteral("udp port 925 or udp port 1514 or tcp port 6514")) + tail;
}

void TestTshark::captureArguments()
{
    QFETCH(int, udpPort);
    QFETCH(int, tcpPort);
    QFETCH(bool, useDate);
    QFETCH(TsharkVersion, version);
    QFETCH(QStringList, expected);
    QCOMPARE(Tshark::captureArguments(3, useDate, udpPort, tcpPort, version), expected);
}

// Reading a file uses -r instead of an interface and carries no -f, as capture filters only apply
// to live capture. The path with a blank must stay a single argument, without quotes added.
void TestTshark::conversionArguments()
{
    const QStringList head{QStringLiteral("-r"), QStringLiteral("/tmp/a b.pcap"), QStringLiteral("-n")};
    const QStringList rules{QStringLiteral("-d"), QStringLiteral("udp.port==1514,syslog "),
                            QStringLiteral("-d"), QStringLiteral("tcp.port==601,syslog "),
                            QStringLiteral("-Y"), QStringLiteral("syslog")};
    QStringList expected = head + fieldArguments(true, Msg) + rules;
    QCOMPARE(Tshark::conversionArguments(QStringLiteral("/tmp/a b.pcap"), true, 1514, 601, TsharkVersion{4, 1, 9}),
             expected);
    // UDP 514 and TCP 0 both need no rule, so only the display filter follows the field arguments.
    expected = QStringList{QStringLiteral("-r"), QStringLiteral("/tmp/x"), QStringLiteral("-n")}
               + fieldArguments(false, Info) + QStringList{QStringLiteral("-Y"), QStringLiteral("syslog")};
    QCOMPARE(Tshark::conversionArguments(QStringLiteral("/tmp/x"), false, 514, 0, TsharkVersion{4, 2, 0}), expected);
}

void TestTshark::parseInterfaces_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QList<Tshark::SystemInterface>>("system");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("loopback and link-local only")
        << QByteArray("1. eth0\n2. any\n3. lo (Loopback)\n")
        << QList<Tshark::SystemInterface>{system(QStringLiteral("lo"),
                                                 {QStringLiteral("127.0.0.1"), QStringLiteral("::1")}),
                                          system(QStringLiteral("eth0"),
                                                 {QStringLiteral("169.254.7.1"), QStringLiteral("fe80::1%eth0")})}
        << QStringList();
    QTest::newRow("usable addresses joined")
        << QByteArray("1. eth0\n2. any\n3. lo (Loopback)\n")
        << QList<Tshark::SystemInterface>{system(QStringLiteral("eth0"),
                                                 {QStringLiteral("10.1.2.3"), QStringLiteral("fe80::2%eth0"),
                                                  QStringLiteral("2001:db8::1%eth0")}),
                                          system(QStringLiteral("lo"), {QStringLiteral("127.0.0.2")})}
        << QStringList{QStringLiteral("1 eth0 (10.1.2.3, 2001:db8::1)"), QStringLiteral("3 lo (127.0.0.2)")};
    // The order follows the name, not tshark's index: 'E' (0x45) sorts before 'e' (0x65), which
    // gives 2, 12, 1. Names match case-sensitively, so Eth0 and eth0 keep their own addresses, and
    // the carriage return must be gone before a name can match.
    QTest::newRow("sorted by code unit, crlf")
        << QByteArray("1. eth1\r\n2. Eth0\r\n12. eth0\r\nnot a line\r\n")
        << QList<Tshark::SystemInterface>{system(QStringLiteral("eth0"), {QStringLiteral("10.0.0.1")}),
                                          system(QStringLiteral("eth1"), {QStringLiteral("10.0.0.2")}),
                                          system(QStringLiteral("Eth0"), {QStringLiteral("10.0.0.3")})}
        << QStringList{QStringLiteral("2 Eth0 (10.0.0.3)"), QStringLiteral("12 eth0 (10.0.0.1)"),
                       QStringLiteral("1 eth1 (10.0.0.2)")};
}

void TestTshark::parseInterfaces()
{
    QFETCH(QByteArray, output);
    QFETCH(QList<Tshark::SystemInterface>, system);
    QFETCH(QStringList, expected);
    QStringList got;
    // Name and description go into one arg() call, so a percent sign in the name cannot be taken
    // for the next placeholder.
    for (const TsharkInterface& i : Tshark::parseInterfaces(output, system))
        got << QStringLiteral("%1 %2 (%3)").arg(i.index).arg(i.name, i.description);
    QCOMPARE(got, expected);
}

void TestTshark::findProgram()
{
    const QString first = m_dir.filePath(QStringLiteral("find/first"));
    const QString second = m_dir.filePath(QStringLiteral("find/second"));
    QVERIFY(Tshark::findProgram({first, second}).isEmpty());
    const QString later = writeStandIn(second, "exit 0");
    QCOMPARE(Tshark::findProgram({first, second}), later);
    const QString earlier = writeStandIn(first, "exit 0");
    QCOMPARE(Tshark::findProgram({first, second}), earlier);

    // Only the install directories count: neither the search path nor a setting leads elsewhere.
    const QByteArray path = qgetenv("PATH");
    // The directory given to PATH and to the setting does contain a program, so a lookup that used
    // either of them would return it and be noticed.
    qputenv("PATH", QFile::encodeName(first));
    Settings::instance()->setValue(QStringLiteral("Internal/WiresharkFolder"), first);
    const QString found = Tshark::findProgram();
    // PATH and the setting are restored before the checks, because a failing QVERIFY or QCOMPARE
    // returns from the function at once.
    qputenv("PATH", path);
    Settings::instance()->remove(QStringLiteral("Internal/WiresharkFolder"));
    // The leading :: is needed to reach the free function, which the slot of the same name hides.
    // Canonical paths are compared since either one may be a symbolic link.
    if (::realTshark().isEmpty())
        QVERIFY(found.isEmpty());
    else
        QCOMPARE(QFileInfo(found).canonicalFilePath(), QFileInfo(::realTshark()).canonicalFilePath());

    Tshark::setStandInForTests(later);
    QCOMPARE(Tshark::findProgram(), later);
    // An override that points to a missing file gives an empty result and does not fall back on
    // the installed program; a null QString afterwards brings back the ordinary lookup.
    Tshark::setStandInForTests(m_dir.filePath(QStringLiteral("find/none/tshark")));
    QVERIFY(Tshark::findProgram().isEmpty());
    Tshark::setStandInForTests(QString());
    QCOMPARE(Tshark::findProgram(), found);
}

void TestTshark::standInRuns()
{
    // The script outlasts the limit of 200 ms by far. exec replaces the shell with sleep, so
    // ending the process leaves no child behind.
    const QString slow = writeStandIn(m_dir.filePath(QStringLiteral("slow")), "exec sleep 10");
    QList<TsharkInterface> list;
    QCOMPARE(Tshark::listInterfaces(slow, list, 200), Tshark::ListResult::NotFinished);

    // A program that ends in time but lists nothing on standard output is NoneUsable, which
    // callers can tell from NotFinished.
    const QString quiet = writeStandIn(m_dir.filePath(QStringLiteral("quiet")), "echo 'tshark: no interfaces' >&2");
    QCOMPARE(Tshark::listInterfaces(quiet, list, 5000), Tshark::ListResult::NoneUsable);

    // The version comes from standard output only.
    const QString old = writeStandIn(m_dir.filePath(QStringLiteral("old")),
                                     "echo 'TShark (Wireshark) 9.9.9' >&2; echo 'TShark (Wireshark) 4.1.3 (x)'");
    const TsharkVersion v = Tshark::version(old);
    QCOMPARE(QList<int>({v.major, v.minor, v.patch}), QList<int>({4, 1, 3}));
}

// Compares Tshark::version() with the output of a tshark run by hand, then checks the interface
// list for consistency, as its contents depend on the machine.
void TestTshark::realTshark()
{
    const QString program = ::realTshark();
    if (program.isEmpty())
        QSKIP("tshark is not installed");
    QProcess p;
    p.start(program, {QStringLiteral("--version")});
    QVERIFY(p.waitForFinished(30000));
    const QByteArray output = p.readAllStandardOutput();
    QVERIFY(output.startsWith("TShark "));
    const TsharkVersion expected = Tshark::parseVersion(output);
    const TsharkVersion v = Tshark::version(program);
    QCOMPARE(QList<int>({v.major, v.minor, v.patch}), QList<int>({expected.major, expected.minor, expected.patch}));
    QVERIFY(v.major >= 2);

    QList<TsharkInterface> list;
    const Tshark::ListResult r = Tshark::listInterfaces(program, list);
    // An empty list is accepted, since a machine may offer nothing to capture on; the loop then
    // has nothing to check.
    QVERIFY(r != Tshark::ListResult::NotFinished);
    for (const TsharkInterface& i : std::as_const(list)) {
        QVERIFY(QNetworkInterface::interfaceFromName(i.name).isValid());
        QVERIFY(i.index > 0);
        QVERIFY(!i.description.isEmpty());
    }
}

// The warning about running as root and the trailing line breaks are removed, while the capture
// banner and the error itself stay.
void TestTshark::errorText()
{
    QCOMPARE(Tshark::errorText("Running as user \"root\" and group \"root\". This could be dangerous.\n"
                               "Capturing on 'eth9'\ntshark: The capture session could not be initiated.\n\n"),
             QStringLiteral("Capturing on 'eth9'\ntshark: The capture session could not be initiated."));
    // The input has 10000 + 4 characters and is cut to the last 4000, which are 3996 times 'x' and
    // "\nend". The end is kept, so the final message survives.
    const QString long_ = Tshark::errorText(QByteArray(QByteArray(10000, 'x') + "\nend"));
    QCOMPARE(long_.size(), 4000);
    QVERIFY(long_.endsWith(QLatin1StringView("x\nend")));
}

QTEST_GUILESS_MAIN(TestTshark)
#include "tst_tshark.moc"
