/*
 * Checks how capture files are recognised and how tshark turns them into lines of text. Generated
 * captures go through the installed tshark, and are skipped without it; shell scripts take its
 * place where an exact exit code, error text or delay is needed. Every test works on files in one
 * temporary directory, and the settings are emptied before each run, so a test that depends on a
 * particular syslog port has to set it itself.
 */
#include "PcapFiles.h"
#include "StandIn.h"

#include "reception/capture/PcapConversion.h"
#include "reception/capture/Tshark.h"
#include "reception/capture/TsharkFields.h"
#include "settings/Settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using PcapConversion::Status;
using PcapFiles::Packet;

namespace {

// 131 is 16 * 8 + 3, facility local0 with severity err; realConversion expects the same number
// back from the parsed line.
QByteArray syslog(int n)
{
    return "<131>Jan  1 00:00:00 host [S=" + QByteArray::number(n) + "] message " + QByteArray::number(n);
}

QList<Packet> packets(int count)
{
    QList<Packet> list;
    for (int i = 0; i < count; ++i) {
        Packet p;
        p.seconds += quint32(i);
        p.source = QByteArray("\x0a\x01\x02", 3) + char(3 + i % 2);
        p.payload = syslog(i);
        list.append(p);
    }
    return list;
}

// Puts the lowest byte first whatever the byte order of the machine: 0x1A2B3C4D is written as 4d
// 3c 2b 1a.
QByteArray u32le(quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

// A file that can't be opened reads as no lines, which a caller notices as a wrong count. Skipping
// empty parts drops the piece after the final newline, which would otherwise count as one more
// line.
QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestPcapConversion final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void isPcapFile_data();
    void isPcapFile();
    void realConversion_data();
    void realConversion();
    void cutShortCaptureIsConverted();
    void failureLeavesNoText();
    void standInOutcomes_data();
    void standInOutcomes();
    void waitsUntilTsharkEnds();
    void missingTshark();

private:
    QString write(const QString& name, const QByteArray& data);
    QTemporaryDir m_dir;
};

void TestPcapConversion::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // init clears the settings over and over; with this file in place it empties the test's own
    // and not the user's.
    Settings::initWithFile(m_dir.filePath(QStringLiteral("t.ini")));
    // tshark reads the user's profile: the test's own home has none.
    qputenv("HOME", m_dir.filePath(QStringLiteral("home")).toUtf8());
}

void TestPcapConversion::init()
{
    Settings::instance()->clear();
}

// Truncates, so data rows can use one name again and again. The path comes back even if the file
// couldn't be opened.
QString TestPcapConversion::write(const QString& name, const QByteArray& data)
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(data);
    return path;
}

void TestPcapConversion::isPcapFile_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("capture");

    // With the four bytes of the magic this makes 24, the size of a pcap file header.
    const QByteArray pad(20, '\0');
    // Three magics, each in both byte orders: 0xD4C3B2A1 is 0xA1B2C3D4 with its bytes reversed,
    // and the other pairs follow the same pattern.
    for (const quint32 magic : {0xA1B2C3D4u, 0xD4C3B2A1u, 0xA1B23C4Du, 0x4D3CB2A1u, 0x1A2B3C4Du, 0x4D3C2B1Au})
        QTest::newRow(qPrintable(QStringLiteral("magic %1").arg(magic, 8, 16))) << u32le(magic) + pad << true;
    // The block type alone is not enough. The byte-order magic after type and length decides too,
    // so another value there, or a file that ends after these eight bytes, is no capture.
    const QByteArray shb = u32le(0x0A0D0D0A) + u32le(28);
    QTest::newRow("pcapng little-endian") << shb + u32le(0x1A2B3C4D) + pad << true;
    QTest::newRow("pcapng big-endian") << shb + u32le(0x4D3C2B1A) + pad << true;
    QTest::newRow("pcapng section, other magic") << shb + u32le(0x12345678) + pad << false;
    QTest::newRow("pcapng section cut short") << shb << false;
    QTest::newRow("three bytes") << QByteArray("\xd4\xc3\xb2", 3) << false;
    QTest::newRow("text") << QByteArray("Jan  1 00:00:00 host message\n") << false;
    // Only the leading bytes count, so even text is taken for a capture if it starts with a magic.
    QTest::newRow("text starting like a capture") << QByteArray("\xd4\xc3\xb2\xa1 plain text\n") << true;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestPcapConversion::isPcapFile()
{
    QFETCH(QByteArray, data);
    QFETCH(bool, capture);
    // Inside this class the plain name means the test slot, so the function under test needs the
    // leading colons.
    QCOMPARE(::isPcapFile(write(QStringLiteral("magic.log"), data)), capture);
    QVERIFY(!::isPcapFile(m_dir.filePath(QStringLiteral("no such file"))));
}

void TestPcapConversion::realConversion_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("syslogPort");
    QTest::addColumn<int>("expected");

    QTest::newRow("pcap") << PcapFiles::pcap(packets(5)) << 1514 << 5;
    QTest::newRow("pcap big-endian, nanoseconds") << PcapFiles::pcap(packets(3), true, true) << 1514 << 3;
    QTest::newRow("pcapng") << PcapFiles::pcapng(packets(4)) << 1514 << 4;
    QTest::newRow("pcapng big-endian") << PcapFiles::pcapng(packets(2), true) << 1514 << 2;
    // Port 1514 is syslog only because the settings say so.
    QTest::newRow("port not decoded as syslog") << PcapFiles::pcap(packets(3)) << 0 << 0;
}

void TestPcapConversion::realConversion()
{
    if (realTshark().isEmpty())
        QSKIP("tshark is not installed");
    QFETCH(QByteArray, file);
    QFETCH(int, syslogPort);
    QFETCH(int, expected);
    Settings::instance()->setSyslogPort(syslogPort);

    // A name with a space and without an extension: the path must reach tshark as a single
    // argument, and nothing may depend on the ending.
    const QString path = write(QStringLiteral("capture file"), file);
    QVERIFY(::isPcapFile(path));
    int calls = 0;
    const PcapConversion::Result r = PcapConversion::convert(path, [&calls](int) { ++calls; });
    // Progress has to be reported at least once, even for a file that yields nothing.
    QVERIFY(calls > 0);
    // A readable capture without any syslog counts as failed, with an error that says so.
    if (expected == 0) {
        QCOMPARE(r.status, Status::Failed);
        QVERIFY2(r.error.contains(QLatin1StringView("no syslog messages")), qPrintable(r.error));
        return;
    }
    QCOMPARE(r.status, Status::Converted);
    const QStringList lines = readLines(r.output);
    QCOMPARE(lines.size(), expected);
    TsharkFields::Fields f;
    for (int i = 0; i < expected; ++i) {
        QCOMPARE(TsharkFields::parse(lines.at(i), f), TsharkFields::Parse::Ok);
        QCOMPARE(f.seconds, 1700000000u + quint32(i));
        // The fraction of the second arrives as 123 milliseconds from the microsecond and the
        // nanosecond captures alike.
        QCOMPARE(f.millis, 123);
        QCOMPARE(f.source.toString(), i % 2 ? QStringLiteral("10.1.2.4") : QStringLiteral("10.1.2.3"));
        QCOMPARE(f.priority(), 131);
        QVERIFY2(f.message.endsWith(QStringLiteral("[S=%1] message %1").arg(i)), qPrintable(f.message));
    }
}

void TestPcapConversion::cutShortCaptureIsConverted()
{
    if (realTshark().isEmpty())
        QSKIP("tshark is not installed");
    QByteArray file = PcapFiles::pcap(packets(3));
    // The ten bytes come off the payload of the third packet, so the first two are still complete
    // and must be converted.
    file.chop(10);
    const PcapConversion::Result r = PcapConversion::convert(write(QStringLiteral("cut.pcap"), file));
    QCOMPARE(r.status, Status::Converted);
    QCOMPARE(readLines(r.output).size(), 2);
}

void TestPcapConversion::failureLeavesNoText()
{
    if (realTshark().isEmpty())
        QSKIP("tshark is not installed");
    // The text of this run has to be gone after the failing one below, so a caller must finish
    // with one output before it converts the next file.
    const PcapConversion::Result good =
        PcapConversion::convert(write(QStringLiteral("good.pcap"), PcapFiles::pcap(packets(2))));
    QCOMPARE(good.status, Status::Converted);
    QVERIFY(QFile::exists(good.output));

    // A PCAPNG section header followed by garbage: tshark refuses it.
    const QByteArray broken = u32le(0x0A0D0D0A) + u32le(28) + u32le(0x1A2B3C4D) + QByteArray(64, '\x7f');
    const PcapConversion::Result bad = PcapConversion::convert(write(QStringLiteral("bad.pcapng"), broken));
    QCOMPARE(bad.status, Status::Failed);
    QVERIFY(bad.output.isEmpty());
    QVERIFY(!QFile::exists(good.output));
    QVERIFY2(bad.error.contains(QLatin1StringView("tshark")), qPrintable(bad.error));
    // tshark prints this notice when run as root. It says nothing about the failure and must not
    // end up in the error.
    QVERIFY(!bad.error.contains(QLatin1StringView("Running as user")));
}

void TestPcapConversion::standInOutcomes_data()
{
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<bool>("converted");
    QTest::addColumn<QString>("error");

    QTest::newRow("error text and exit code")
        << QByteArray("echo 'tshark: boom' >&2; exit 1") << false << "tshark: boom\ntshark ended with exit code 1.";
    // With exit code 1 the output doesn't help and is removed; with exit code 2, in the next row,
    // whatever was written is kept as a success.
    QTest::newRow("output, then exit code 1")
        << QByteArray("echo line; exit 1") << false << "tshark ended with exit code 1.";
    QTest::newRow("output, then exit code 2") << QByteArray("echo line; exit 2") << true << "";
    QTest::newRow("exit code 2 alone") << QByteArray("exit 2") << false << "tshark ended with exit code 2.";
    QTest::newRow("no output") << QByteArray("exit 0") << false << "The file holds no syslog messages.";
    // $$ is the process id of the shell, so the script kills itself after writing a line, and that
    // line doesn't count.
    QTest::newRow("killed") << QByteArray("echo line; kill -9 $$") << false << "tshark ended abnormally.";
}

void TestPcapConversion::standInOutcomes()
{
    QFETCH(QByteArray, script);
    QFETCH(bool, converted);
    QFETCH(QString, error);
    const QString program = writeStandIn(m_dir.filePath(QStringLiteral("outcome")), script);
    // Old text in the output file must be replaced by a successful run and must not survive a
    // failed one.
    const QString output = write(QStringLiteral("syslog.txt"), "stale line\n");
    const PcapConversion::Result r = PcapConversion::run(program, {}, output);
    QCOMPARE(r.status == Status::Converted, converted);
    QCOMPARE(r.error, error);
    if (converted)
        QCOMPARE(readLines(output), QStringList{QStringLiteral("line")});
    else
        QVERIFY(!QFile::exists(output));
}

void TestPcapConversion::waitsUntilTsharkEnds()
{
    // Running for 2.2 seconds takes the script past two full seconds, so the callback must have
    // been given 0, 1 and 2.
    const QString program = writeStandIn(m_dir.filePath(QStringLiteral("slow")), "echo first; sleep 2.2; echo last");
    const QString output = m_dir.filePath(QStringLiteral("slow.txt"));
    QList<int> seen;
    const PcapConversion::Result r = PcapConversion::run(program, {}, output, [&seen](int s) {
        // The same second may be reported several times; only changes are kept.
        if (seen.isEmpty() || seen.last() != s)
            seen.append(s);
    });
    QCOMPARE(r.status, Status::Converted);
    // Only the first three values are compared, since a slow machine may go on to 3.
    QCOMPARE(seen.mid(0, 3), QList<int>({0, 1, 2}));
    QCOMPARE(readLines(output), QStringList({QStringLiteral("first"), QStringLiteral("last")}));
}

void TestPcapConversion::missingTshark()
{
    Tshark::setStandInForTests(m_dir.filePath(QStringLiteral("none/tshark")));
    const PcapConversion::Result r =
        PcapConversion::convert(write(QStringLiteral("a.pcap"), PcapFiles::pcap(packets(1))));
    Tshark::setStandInForTests(QString());
    QCOMPARE(r.status, Status::NoTshark);
}

// None of the tests opens a window, so they run without a display.
QTEST_GUILESS_MAIN(TestPcapConversion)
#include "tst_pcapconversion.moc"
