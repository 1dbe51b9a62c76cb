/*
 * Tests a web connection's record parser and its connector against a fake HTTP device run inside
 * the test. Parser tests feed text straight in and compare the laid-out columns and the line,
 * error and warning counts. Connector tests log in when the device asks for a session, open the
 * syslog stream, let the device write to it or break it, and then compare the queued text, the
 * signals and the order of the requests the device recorded. Queued text is consumed when it is
 * read, so the tests add it up. The filter settings are shared by the whole process and are
 * cleared before each test.
 */
#include "FakeDevice.h"
#include "reception/web/DeviceConnector.h"
#include "reception/web/WebRecordParser.h"
#include "settings/Settings.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

// Builds the expected columns: a 12-character time and two blanks make 14, then the label in 16 or
// 40, then 15 for facility and severity. A message thus starts at 14 + 16 + 15 = 45 with a dotted
// label and at 14 + 40 + 15 = 69 without one.
QString header(const QString& time, const QString& label, const QString& facSev)
{
    // A dot anywhere selects the narrow column, so dotted host names count as IPv4 addresses do.
    const int width = label.contains(u'.') ? 16 : 40;
    // leftJustified pads but does not cut: a longer time such as 14:02:11,123456 moves the later
    // columns to the right.
    return time + u"  "_s + label.leftJustified(width) + facSev.leftJustified(15);
}

QString line(const QString& time, const QString& label, const QString& facSev, const QString& message)
{
    return header(time, label, facSev) + message + u'\n';
}

QString indent(const QString& label, const QString& message)
{
    // 29 is the 14 of the time column plus the 15 of the facility column, so continuation text
    // lines up under the message above it.
    return QString((label.contains(u'.') ? 16 : 40) + 29, u' ') + message + u'\n';
}

// Reception times vary; "T" stands for them.
QString maskTimes(QString text)
{
    // Anchored to line starts and to three digits after a dot, so times inside a message and
    // continuation lines stay as they are.
    static const QRegularExpression time(u"^\\d\\d:\\d\\d:\\d\\d\\.\\d{3}  "_s, QRegularExpression::MultilineOption);
    return text.replace(time, u"T  "_s);
}

// Feeds the lines one by one into a single batch. The parser keeps its state between calls, so a
// second call with the same parser goes on where the first ended; localTimeGroups depends on that.
WebBatch parse(WebRecordParser& parser, const QStringList& lines, bool legacy = false)
{
    WebBatch out;
    for (const QString& l : lines) {
        // The parser is given records with their line end, as the stream delivers them.
        const QString withEnd = l + u'\n';
        if (legacy)
            parser.parseHtmlRecord(out, withEnd);
        else
            parser.parseRecord(out, withEnd);
    }
    return out;
}

// Everything a connection queued so far.
QString drain(DeviceConnector* c)
{
    // Empties the queue until takeBatch returns a negative number. What was taken is gone from the
    // connection, so callers that poll must append the result to what they already have.
    QString text;
    WebBatch b;
    while (c->takeBatch(b) >= 0)
        text += b.text;
    return text;
}

// The texts of the program lines in a drained text.
QStringList statusTexts(const QString& text)
{
    QStringList out;
    for (const QString& l : text.split(u'\n', Qt::SkipEmptyParts)) {
        if (l.mid(14 + 16, 15).trimmed() == u"syslog.info")
            out << l.mid(14 + 16 + 15);
    }
    return out;
}

} // namespace

// Slots ending in _data supply the rows for the slot of the same name, and Qt Test runs that slot
// once for each row.
class TestDeviceConnector final : public QObject
{
    Q_OBJECT

private:
    // Holds the settings file and is deleted together with the test object.
    QTemporaryDir m_dir;
    QString m_collected; // what the connection under test queued, accumulated by wait helpers

    // Copies the device's credentials as they are now. A password changed on the device later is
    // not known to the connection, which is how failedReloginEndsTheConnection makes its second
    // login fail.
    static WebConnectionParams paramsFor(const FakeDevice& device)
    {
        WebConnectionParams p;
        p.urlPrefix = u"http://"_s;
        p.address = device.address();
        p.username = device.username;
        p.password = device.password;
        p.useHttp = true;
        return p;
    }

    // A connection to the device, logged in first when the device asks for a session.
    DeviceConnector* connectTo(FakeDevice& device, const QString& version = u"7.40A.600.001"_s)
    {
        // Login and connector share one network manager, so cookies the login receives are there
        // for the stream and the keep-alive requests.
        auto* manager = new QNetworkAccessManager;
        const WebConnectionParams params = paramsFor(device);
        // The version argument counts only for devices that need no session; otherwise the version
        // the login read replaces it.
        DeviceVersion v = DeviceVersion::parse(version);
        if (device.requireSession) {
            DeviceLogin login(manager, params);
            // The spy has to exist before start, or an early done signal would be missed.
            QSignalSpy done(&login, &DeviceLogin::done);
            login.start();
            // Callers check for nullptr, which means that the login did not report back within ten
            // seconds.
            if (!done.wait(10000))
                return nullptr;
            v = login.version();
        }
        auto* c = new DeviceConnector(manager);
        c->setBaseUrl(params.urlPrefix + params.address);
        c->setAddressLabel(u"127.0.0.1"_s);
        c->setParams(params);
        c->setDeviceVersion(v);
        // A short interval lets keep-alive tests see many rounds within their time limits.
        c->setKeepAliveInterval(20);
        c->setLogoffTimeout(500);
        c->start();
        // Drops text left by an earlier test, so waitForStatus cannot match an old status line.
        m_collected.clear();
        return c;
    }

    // A connection whose stream has delivered a line, so that its end counts as a break.
    DeviceConnector* streaming(FakeDevice& device)
    {
        // Returns nullptr if the login, the stream or the first line does not arrive in time. The
        // line has to be read back, not just written, because a stream that ends before any data
        // is treated differently, as streamRefusedBeforeData shows.
        DeviceConnector* c = connectTo(device);
        if (!c || !QTest::qWaitFor([&] { return device.openStreams() == 1; }, 10000))
            return nullptr;
        device.streamWrite("Jun  3 14:02:11 local0.info hello\n");
        if (!QTest::qWaitFor([&] { return (m_collected += drain(c)).contains(u"hello"_s); }, 10000))
            return nullptr;
        return c;
    }

    // Waits for a status line with exactly this text. All text read on the way stays in
    // m_collected, so a test can then compare the complete sequence of status lines.
    bool waitForStatus(DeviceConnector* c, const QString& text)
    {
        return QTest::qWaitFor(
            [&] {
                m_collected += drain(c);
                return statusTexts(m_collected).contains(text);
            },
            15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Settings go to a file in the temporary directory, so a run does not touch the user's own
        // settings.
        QVERIFY(m_dir.isValid());
        Settings::initWithFile(m_dir.filePath(u"t.ini"_s));
    }

    // Runs before each test function and each data row, so the filters set by one receiveFilters
    // row do not reach the next.
    void init() { Settings::instance()->clear(); }

    // Legacy rows are HTML fragments of 7.2 devices before build 204; they show the reception time ("T").
    void records_data()
    {
        // The counts are for one whole row. Lines counts output lines, continuations included,
        // while errors and warnings count records: a warning with one continuation gives 2 lines
        // and 1 warning.
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("errors");
        QTest::addColumn<int>("warnings");
        const QString ip = u"10.1.2.3"_s;
        QTest::newRow("time without fraction")
            << ip << false << QStringList{u"Jun  3 14:02:11 local0.warning hello"_s}
            << line(u"14:02:11.000"_s, ip, u"local0.warning"_s, u"hello"_s) << 1 << 0 << 1;
        // The fraction is copied as sent, comma and six digits included; only a missing fraction
        // is filled up with .000.
        QTest::newRow("comma and six digits")
            << ip << false << QStringList{u"Jun  3 14:02:11,123456 local0.err boom"_s}
            << line(u"14:02:11,123456"_s, ip, u"local0.err"_s, u"boom"_s) << 1 << 1 << 0;
        // The facility is put into lower case and the carriage return removed, while the message
        // keeps its capitals.
        QTest::newRow("no month, capitals")
            << ip << false << QStringList{u"14:02:11.500 LOCAL7.NOTICE Text here\r"_s}
            << line(u"14:02:11.500"_s, ip, u"local7.notice"_s, u"Text here"_s) << 1 << 0 << 0;
        QTest::newRow("record without its own time continues")
            << ip << false << QStringList{u"Jun  3 14:02:11 local0.warning first"_s, u"   second part"_s}
            << line(u"14:02:11.000"_s, ip, u"local0.warning"_s, u"first"_s) + indent(ip, u"second part"_s) << 2 << 0
            << 1;
        QTest::newRow("month and day without a time are text") << ip << false << QStringList{u"Jun  3 no time here"_s}
                                                               << indent(ip, u"Jun  3 no time here"_s) << 1 << 0 << 0;
        // The second record has its own time, so it is a new record and not a continuation. It
        // takes over local0.err and counts as a second error.
        QTest::newRow("no facility keeps the previous one")
            << ip << false << QStringList{u"Jun  3 14:02:11 local0.err e1"_s, u"Jun  3 14:02:12 just text"_s}
            << line(u"14:02:11.000"_s, ip, u"local0.err"_s, u"e1"_s)
                   + line(u"14:02:12.000"_s, ip, u"local0.err"_s, u"just text"_s)
            << 2 << 2 << 0;
        // Neither the message x nor an empty record gives a line, and neither is counted.
        QTest::newRow("one character left")
            << ip << false << QStringList{u"Jun  3 14:02:11.000 local0.info x"_s, u""_s} << QString() << 0 << 0 << 0;
        // Only the lower-case tags go; the capital pair stays in the text.
        QTest::newRow("bold tags removed")
            << ip << false << QStringList{u"Jun  3 14:02:11.000 local0.info a<b></b>b<b></b>c <B></B>"_s}
            << line(u"14:02:11.000"_s, ip, u"local0.info"_s, u"abc <B></B>"_s) << 1 << 0 << 0;
        const QString name = u"myhost"_s;
        QTest::newRow("name without a dot")
            << name << false << QStringList{u"Jun  3 14:02:11 user.err first"_s, u" more"_s}
            << line(u"14:02:11.000"_s, name, u"user.err"_s, u"first"_s) + QString(69, u' ') + u"more\n"_s << 2 << 1
            << 0;
        // The class letter gives the severity, here y for an error, and the time inside the tag is
        // dropped in favour of the reception time.
        QTest::newRow("closed record, reception time")
            << ip << true << QStringList{u"<xmp class=\"y\">10:00:00 boom</xmp>"_s}
            << line(u"T"_s, ip, u"local0.err"_s, u"boom"_s) << 1 << 1 << 0;
        // Case matters: y is an error, but capital Y comes out as debug. Of these four records
        // only class b raises a count.
        QTest::newRow("class letters")
            << ip << true
            << QStringList{u"<xmp class=\"k\">1:2:3 a</xmp>"_s, u"<xmp class=\"g\">1:2:3 b</xmp>"_s,
                           u"<xmp class=\"b\">1:2:3 c</xmp>"_s, u"<xmp class=\"Y\">1:2:3 d</xmp>"_s}
            << line(u"T"_s, ip, u"local0.notice"_s, u"a"_s) + line(u"T"_s, ip, u"local0.info"_s, u"b"_s)
                   + line(u"T"_s, ip, u"local0.warning"_s, u"c"_s) + line(u"T"_s, ip, u"local0.debug"_s, u"d"_s)
            << 4 << 0 << 1;
        // Text before the tag is dropped. Two blanks in a row separate the SIP header lines, so
        // one record becomes three lines.
        QTest::newRow("SIP message split at double blanks")
            << ip << true << QStringList{u"x <xmp class=\"g\">10:00:00 INVITE sip:a SIP/2.0  Via: x  To: y</xmp>\r"_s}
            << line(u"T"_s, ip, u"local0.info"_s, u"INVITE sip:a SIP/2.0"_s) + indent(ip, u"Via: x"_s)
                   + indent(ip, u"To: y"_s)
            << 3 << 0 << 0;
        // Lines up to the closing tag belong to the open record. The stray line after it is in no
        // record and is dropped, which leaves 3 lines.
        QTest::newRow("open record, then a stray line")
            << ip << true
            << QStringList{u"<xmp class=\"b\">10:00:00 first"_s, u"second"_s, u"third</xmp>"_s, u"stray"_s}
            << line(u"T"_s, ip, u"local0.warning"_s, u"first"_s) + indent(ip, u"second"_s) + indent(ip, u"third"_s) << 3
            << 0 << 1;
    }

    void records()
    {
        QFETCH(QString, label);
        QFETCH(bool, legacy);
        QFETCH(QStringList, input);
        QFETCH(QString, expected);
        QFETCH(int, lines);
        QFETCH(int, errors);
        QFETCH(int, warnings);
        WebRecordParser parser;
        parser.setAddressLabel(label);
        const WebBatch out = parse(parser, input, legacy);
        // Legacy rows carry the clock time of the test run, so they can be compared only after
        // masking.
        QCOMPARE(legacy ? maskTimes(out.text) : out.text, expected);
        QCOMPARE(out.lines, lines);
        QCOMPARE(out.errors, errors);
        QCOMPARE(out.warnings, warnings);
    }

    void receiveFilters_data()
    {
        QTest::addColumn<int>("severities");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QStringList>("shown"); // message texts of the lines left
        // The second line has no time of its own, so it belongs to the warning record w1.
        const QStringList current = {u"Jun  3 14:02:11 local0.warning w1"_s, u"  w1 continued"_s,
                                     u"Jun  3 14:02:12 local0.info secret i1"_s, u"Jun  3 14:02:13 local0.info i2"_s};
        // The mask has one bit for each syslog severity, and bit 4 is warning: 0xff - 16 = 0xef.
        // The continuation has no severity of its own and goes with its record.
        QTest::newRow("warnings not received, continuation too")
            << 0xff - (1 << 4) << QString() << 0 << false << current << QStringList{u"secret i1"_s, u"i2"_s};
        // The pattern is tried on each line by itself: w1 stays although its continuation matches
        // and is removed.
        QTest::newRow("block mode") << 0xff << u"secret|continued"_s << 0 << false << current
                                    << QStringList{u"w1"_s, u"i2"_s};
        QTest::newRow("allow mode") << 0xff << u"secret"_s << 1 << false << current << QStringList{u"secret i1"_s};
        // A lone bracket does not compile as a regular expression. All four lines must come
        // through, although the filter is switched on.
        QTest::newRow("invalid pattern filters nothing")
            << 0xff << u"("_s << 0 << false << current
            << QStringList{u"w1"_s, u"w1 continued"_s, u"secret i1"_s, u"i2"_s};
        const QStringList legacy = {u"<xmp class=\"y\">1:0:0 INVITE SIP/2.0  Via: a</xmp>"_s,
                                    u"<xmp class=\"g\">1:0:0 first open"_s, u"tail</xmp>"_s,
                                    u"<xmp class=\"g\">1:0:0 other open"_s, u"end</xmp>"_s};
        // Bit 3 is error. The class y record disappears with both of its SIP lines, and the two
        // class g records stay whole.
        QTest::newRow("legacy: errors not received, SIP included")
            << 0xff - (1 << 3) << QString() << 0 << true << legacy
            << QStringList{u"first open"_s, u"tail"_s, u"other open"_s, u"end"_s};
        // A SIP record is matched before it is split: the INVITE line does not match the pattern
        // itself but is kept because Via does. The record that starts with "other open" matches
        // nowhere, so its end is left out too.
        QTest::newRow("legacy allow mode: first line of an open record")
            << 0xff << u"first|tail|Via"_s << 1 << true << legacy
            << QStringList{u"INVITE SIP/2.0"_s, u"Via: a"_s, u"first open"_s, u"tail"_s};
    }

    void receiveFilters()
    {
        QFETCH(int, severities);
        QFETCH(QString, pattern);
        QFETCH(int, mode);
        QFETCH(bool, legacy);
        QFETCH(QStringList, input);
        QFETCH(QStringList, shown);
        Settings* s = Settings::instance();
        s->setReceiveSeverities(severities);
        s->setBlockedReceivePattern(pattern);
        // An empty pattern switches the text filter off, so those rows test the severities alone.
        s->setReceiveFilter(!pattern.isEmpty());
        s->setReceiveFilterMode(mode);
        WebRecordParser parser;
        parser.setAddressLabel(u"10.1.2.3"_s);
        // The settings must be written before this call, which brings them into the parser.
        parser.loadFilterSettings();
        const WebBatch out = parse(parser, input, legacy);
        QStringList messages;
        // All rows use a dotted label, so the message starts at column 45, in continuation lines
        // as well.
        for (const QString& l : out.text.split(u'\n', Qt::SkipEmptyParts))
            messages << l.mid(45);
        QCOMPARE(messages, shown);
        QCOMPARE(out.lines, int(shown.size()));
    }

    // With local time on, records are held back until one carries the device's [Time:...] trailer.
    // The group then goes out as one block with the trailer's time.
    void localTimeGroups()
    {
        const QString ip = u"10.1.2.3"_s;
        WebRecordParser parser;
        parser.setAddressLabel(ip);
        parser.setLocalTime(true);
        WebBatch out =
            parse(parser, {u"Jun  3 14:00:00.001 local0.notice one"_s, u"Jun  3 14:00:00.002 local0.notice two"_s});
        // Held records are not counted before they go out.
        QCOMPARE(out.lines, 0);
        out = parse(parser, {u"Jun  3 14:00:00.003 local0.warning three [Time:06-03@16:00:00.123] [42]  "_s});
        // The block takes its severity from the last record: two notices and a warning go out as
        // one local0.warning and count as one warning. The trailer stays in the text.
        QCOMPARE(out.text, line(u"16:00:00.123"_s, ip, u"local0.warning"_s, u"one"_s) + indent(ip, u"two"_s)
                               + indent(ip, u"three [Time:06-03@16:00:00.123] [42]  "_s));
        QCOMPARE(out.lines, 3);
        QCOMPARE(out.warnings, 1);

        // A device that never sends its trailer: the group goes out at 101 records.
        QStringList many;
        for (int i = 0; i < 101; ++i)
            many << u"Jun  3 14:00:%1.000 local0.info r%2"_s.arg(i % 60, 2, 10, QLatin1Char('0')).arg(i);
        // One hundred records are still held; the next one releases the group.
        out = parse(parser, many.mid(0, 100));
        QCOMPARE(out.lines, 0);
        out = parse(parser, many.mid(100));
        QCOMPARE(out.lines, 101);
        const QStringList lines = out.text.split(u'\n', Qt::SkipEmptyParts);
        // Without a trailer the last record's own time is used: record 100 has 100 % 60 = 40
        // seconds, while the text begins with r0.
        QCOMPARE(lines.first(), header(u"14:00:40.000"_s, ip, u"local0.info"_s) + u"r0"_s);
        // The last line of a group sent without a trailer gets (*) appended.
        QCOMPARE(lines.last(), QString(45, u' ') + u"r100 (*)"_s);
    }

    void statusLineLayout()
    {
        WebRecordParser parser;
        parser.setAddressLabel(u"10.1.2.3"_s);
        // Status lines use the same columns as device lines, with the reception time and
        // syslog.info, and count as one line.
        const WebBatch b = parser.statusLine(u"reconnected"_s);
        QCOMPARE(maskTimes(b.text), line(u"T"_s, u"10.1.2.3"_s, u"syslog.info"_s, u"reconnected"_s));
        QCOMPARE(b.lines, 1);
    }

    void addressLabels_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("label");
        QTest::newRow("IPv4") << "10.1.1.1"
                              << "10.1.1.1";
        QTest::newRow("IPv4 with port") << "10.1.1.1:8080"
                                        << "10.1.1.1:8080";
        // This address has 16 characters and is cut to 15, so at least one blank remains in the
        // 16-wide column.
        QTest::newRow("16 characters cut") << "192.168.100.1:80"
                                           << "192.168.100.1:8";
        // The .invalid domain is reserved and never resolves, so the address itself has to serve
        // as the label.
        QTest::newRow("name that does not resolve") << "device.invalid"
                                                    << "device.invalid";
        QTest::newRow("not quite IPv4") << "1.2.3.4.invalid"
                                        << "1.2.3.4.invalid";
        QTest::newRow("no dot: 40 wide") << "[::1]:8443"
                                         << "[::1]:8443";
    }

    void addressLabels()
    {
        QFETCH(QString, address);
        QFETCH(QString, label);
        QCOMPARE(webAddressLabel(address), label);
    }

    void streamLines()
    {
        FakeDevice device;
        device.requireSession = false;
        QVERIFY(device.listen());
        DeviceConnector* c = connectTo(device);
        QTRY_COMPARE(device.openStreams(), 1);
        // A NUL opens the very first line only; a line may arrive in pieces, even inside a character.
        device.streamWrite(QByteArrayLiteral("\0Jun  3 14:02:11 local0.info Gr\xc3"));
        // The first write ended inside the ü, after its byte C3, and BC completes it here. The
        // literal is split before the e because "\x9fe" would be read as one longer hex escape.
        // QByteArrayLiteral keeps the NUL, where a plain C string would end.
        device.streamWrite(QByteArrayLiteral("\xbc\xc3\x9f"
                                             "e\n\0Jun  3 14:02:12 local0.info x"));
        device.streamWrite("yz\n");
        QString text;
        // The macro evaluates its expression again and again, so the text is collected with += and
        // the pieces add up.
        QTRY_VERIFY((text += drain(c)).count(u'\n') == 2);
        const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines[0], header(u"14:02:11.000"_s, u"127.0.0.1"_s, u"local0.info"_s) + u"Grüße"_s);
        // The NUL in front of the second line is kept. It hides the time, so the line is laid out
        // as a continuation.
        QCOMPARE(lines[1], QString(45, u' ') + QChar(0) + u"Jun  3 14:02:12 local0.info xyz"_s);
        delete c;
    }

    void endlessLineIsCut()
    {
        FakeDevice device;
        device.requireSession = false;
        QVERIFY(device.listen());
        DeviceConnector* c = connectTo(device);
        QTRY_COMPARE(device.openStreams(), 1);
        // Six blocks of 256 KiB make 1.5 MiB without a line end. The line is cut at 1 MiB, which
        // leaves 512 KiB and the final b for the second line.
        const QByteArray block(256 * 1024, 'a');
        for (int i = 0; i < 6; ++i)
            device.streamWrite(block);
        device.streamWrite("b\n");
        QString text;
        QTRY_VERIFY((text += drain(c)).count(u'\n') == 2);
        const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        // Neither part has a time, so both are indented by 45 characters.
        QCOMPARE(lines[0].size(), 45 + (1 << 20));
        QCOMPARE(lines[1].size(), 45 + 512 * 1024 + 1);
        QVERIFY(lines[1].endsWith(u"ab"_s));
        delete c;
    }

    // Each connection reads in its own device's format, whatever the other logged in to.
    void formatPerConnection()
    {
        // Without a session there is no login to replace the versions passed in, so one device can
        // serve both formats.
        FakeDevice device;
        device.requireSession = false;
        QVERIFY(device.listen());
        DeviceConnector* legacy = connectTo(device, u"7.20A.203.011"_s);
        DeviceConnector* current = connectTo(device, u"7.40A.600.001"_s);
        QTRY_COMPARE(device.openStreams(), 2);
        device.streamWrite("<xmp class=\"y\">10:00:00 boom</xmp>\nJun  3 14:02:11 local0.err boom\n");
        QString a, b;
        // Both streams get the same two lines. The legacy connection drops the second as text
        // outside a record; the current one shows the tagged line as plain text, hence 1 and 2.
        QTRY_VERIFY((a += drain(legacy)).count(u'\n') == 1 && (b += drain(current)).count(u'\n') == 2);
        QCOMPARE(maskTimes(a), line(u"T"_s, u"127.0.0.1"_s, u"local0.err"_s, u"boom"_s));
        QVERIFY(b.endsWith(line(u"14:02:11.000"_s, u"127.0.0.1"_s, u"local0.err"_s, u"boom"_s)));
        delete legacy;
        delete current;
    }

    // After a stream that had delivered data ends, the connector logs off, logs in again with the
    // same credentials and opens a new stream.
    void logsBackInAfterTheStreamEnds()
    {
        FakeDevice device;
        device.versionId = "7.20A.251.001";
        QVERIFY(device.listen());
        DeviceConnector* c = streaming(device);
        QVERIFY(c);
        QVERIFY2(!c->isKeepAliveActive(), "7.2 build 251 has no keep-alive after its first login");
        // Marks the end of the first login and stream, so the lists below hold only the requests
        // of the second login.
        const qsizetype before = device.requests().size();
        device.endStreams();
        QVERIFY(waitForStatus(c, u"reconnected"_s));
        QCOMPARE(statusTexts(m_collected), (QStringList{u"disconnected - trying to reconnect"_s, u"reconnected"_s}));
        QTRY_COMPARE(device.openStreams(), 1);
        QCOMPARE(device.paths().mid(before, 6), (QList<QByteArray>{"/PressLogOff", "/", "/UE/Login", "/UE/Login",
                                                                   "/api/MVC/status/info", "/UE/SYSLOG"}));
        QVERIFY2(c->isKeepAliveActive(), "after a re-login keep-alive runs whatever the version");
        QTRY_VERIFY(device.count("/api/MVC/status/current") >= 1);
        // A keep-alive round is two requests in this order, and it starts only after the new
        // stream was requested.
        QCOMPARE(device.paths().mid(before + 6, 2), (QList<QByteArray>{"/ResetBoard", "/api/MVC/status/current"}));
        QVERIFY(c->isLive());
        delete c;
    }

    void failedReloginEndsTheConnection()
    {
        FakeDevice device;
        QVERIFY(device.listen());
        DeviceConnector* c = streaming(device);
        QVERIFY(c);
        // The spy is set up before the break, so it also catches an end signalled while the test
        // waits.
        QSignalSpy ended(c, &DeviceConnector::disconnected);
        device.password = u"changed"_s;
        device.endStreams(false);
        QVERIFY(ended.wait(10000));
        m_collected += drain(c);
        QCOMPARE(statusTexts(m_collected), (QStringList{u"disconnected - trying to reconnect"_s, u"disconnected"_s}));
        QCOMPARE(ended.count(), 1);
        // The signal's first argument is the address label.
        QCOMPARE(ended.first().first().toString(), u"127.0.0.1"_s);
        // The main window then removes it: nothing more is said.
        c->stop(false);
        QCOMPARE(drain(c), QString());
        QCOMPARE(ended.count(), 1);
    }

    void streamRefusedBeforeData()
    {
        FakeDevice device;
        device.setHandler("/UE/SYSLOG", [](const auto&) { return FakeDevice::Response::text(404, "no"); });
        QVERIFY(device.listen());
        DeviceConnector* c = connectTo(device);
        QVERIFY(c);
        QSignalSpy ended(c, &DeviceConnector::disconnected);
        // Taken before the event loop runs again, so the stream request just started is not yet
        // among the recorded ones and must be the first after this mark.
        const qsizetype before = device.requests().size();
        QVERIFY(ended.wait(10000));
        QCOMPARE(statusTexts(drain(c)), QStringList{u"disconnected"_s});
        // A stream refused before any data ends the connection at once, with no log-off and no
        // second login.
        QCOMPARE(device.paths().mid(before), QList<QByteArray>{"/UE/SYSLOG"});
        delete c;
    }

    // Here the keep-alive notices the loss, not the stream, so the first status text differs from
    // the one after a broken stream.
    void droppedSessionLogsBackIn()
    {
        FakeDevice device;
        QVERIFY(device.listen());
        DeviceConnector* c = streaming(device);
        QVERIFY(c);
        QVERIFY(c->isKeepAliveActive());
        device.dropSessions();
        QVERIFY(waitForStatus(c, u"reconnected"_s));
        QCOMPARE(statusTexts(m_collected),
                 (QStringList{u"keep-alive error - trying to reconnect"_s, u"reconnected"_s}));
        QTRY_COMPARE(device.openStreams(), 1);
        delete c;
    }

    // Failures add up over the whole connection: the successes in between do not reset the count.
    // The sixth failure is the ninth answer of the script, and it ends the connection.
    void sixFailedStatusRequestsEnd()
    {
        FakeDevice device;
        QVERIFY(device.listen());
        // Four failures between successes, then two more.
        const QList<int> script = {500, 200, 500, 200, 500, 200, 500, 500, 500};
        int next = 0;
        device.setHandler("/api/MVC/status/current", [&](const auto&) {
            return FakeDevice::Response::text(next < script.size() ? script[next++] : 200, "{}");
        });
        DeviceConnector* c = connectTo(device);
        QVERIFY(c);
        QSignalSpy ended(c, &DeviceConnector::disconnected);
        QTRY_COMPARE(device.openStreams(), 1);
        device.streamWrite("Jun  3 14:02:11 local0.info hello\n");
        QVERIFY(ended.wait(15000));
        m_collected += drain(c);
        // The status text says 401 although the device answered 500.
        QCOMPARE(statusTexts(m_collected), (QStringList{u"keep-alive error 401"_s, u"disconnected"_s}));
        QCOMPARE(next, int(script.size()));
        QCOMPARE(device.count("/ResetBoard"), int(script.size()));
        // The start page was requested once, by the first login, so no second login was tried.
        QCOMPARE(device.count("/"), 1);
        delete c;
    }

    void stopCancelsAReloginInFlight()
    {
        FakeDevice device;
        QVERIFY(device.listen());
        // The connector deletes itself after stop(false), so a guarded pointer is needed to see
        // that happen.
        QPointer<DeviceConnector> c = streaming(device);
        QVERIFY(c);
        QSignalSpy ended(c.data(), &DeviceConnector::disconnected);
        // Set only now, so the first login gets through and the second hangs on its start page.
        device.setHandler("/", [](const auto&) { return FakeDevice::Response::of(FakeDevice::Response::Hang); });
        device.endStreams();
        QTRY_COMPARE(device.hangingRequests(), 1);
        const DeviceLogin* relogin = c->findChild<DeviceLogin*>();
        QVERIFY(relogin && relogin->isRunning());
        c->stop(false);
        // stop cancels the login before it returns; no event loop runs between the two checks, so
        // the pointer is still valid.
        QVERIFY(!relogin->isRunning());
        m_collected += drain(c);
        QCOMPARE(statusTexts(m_collected), QStringList{u"disconnected - trying to reconnect"_s});
        QTRY_VERIFY(c.isNull());
        QCOMPARE(device.hangingRequests(), 0);
        // The one stream request is from the start: the cancelled login opened no new stream, yet
        // a log-off was still sent.
        QCOMPARE(device.count("/UE/SYSLOG"), 1);
        QCOMPARE(device.paths().last(), QByteArray("/PressLogOff"));
        QCOMPARE(ended.count(), 0);
    }

    void destroyedWhileLoggingBackIn()
    {
        FakeDevice device;
        QVERIFY(device.listen());
        DeviceConnector* c = streaming(device);
        QVERIFY(c);
        device.setHandler("/", [](const auto&) { return FakeDevice::Response::of(FakeDevice::Response::Hang); });
        device.endStreams();
        QTRY_COMPARE(device.hangingRequests(), 1);
        // Deleting the connector without stop must also abort its login request, which the device
        // sees as the hanging request going away.
        delete c;
        QTRY_COMPARE(device.hangingRequests(), 0);
    }

    void stopLogsOff()
    {
        FakeDevice device;
        QVERIFY(device.listen());
        QPointer<DeviceConnector> c = connectTo(device);
        QVERIFY(c);
        QTRY_COMPARE(device.openStreams(), 1);
        QSignalSpy loggedOff(c.data(), &DeviceConnector::loggedOff);
        c->stop(false);
        // The status line is queued before stop returns, so it can be read before the connector
        // deletes itself.
        QCOMPARE(statusTexts(drain(c)), QStringList{u"disconnected by user"_s});
        QTRY_VERIFY(c.isNull());
        QCOMPARE(loggedOff.count(), 1);
        QCOMPARE(device.paths().last(), QByteArray("/PressLogOff"));
        QTRY_COMPARE(device.openStreams(), 0);
    }

    void stopWaitsAtMostTheTimeout()
    {
        FakeDevice device;
        device.setHandler("/PressLogOff",
                          [](const auto&) { return FakeDevice::Response::of(FakeDevice::Response::Hang); });
        QVERIFY(device.listen());
        DeviceConnector* c = connectTo(device);
        QVERIFY(c);
        QTRY_COMPARE(device.openStreams(), 1);
        // Shortens the value set in connectTo; the log-off is never answered, so only the timeout
        // can end the wait.
        c->setLogoffTimeout(100);
        QSignalSpy loggedOff(c, &DeviceConnector::loggedOff);
        // With true, stop blocks until the log-off is over or timed out: loggedOff has already
        // been emitted when it returns. The connector still exists afterwards and is deleted by
        // the test.
        c->stop(true);
        QCOMPARE(loggedOff.count(), 1);
        QCOMPARE(device.paths().last(), QByteArray("/PressLogOff"));
        QTRY_COMPARE(device.hangingRequests(), 0);
        QVERIFY(!c->isLive());
        delete c;
    }
};

// Network and signals need an event loop but no GUI, so a core application is enough. The moc
// include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDeviceConnector)
#include "tst_deviceconnector.moc"
