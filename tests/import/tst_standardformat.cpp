/*
 * Checks how single log lines are split into time, host, facility and message, and how whole texts
 * become display lines in fixed columns. Lines pass through a Converter, either one at a time or
 * through convertAll(), which repeats the read loop over a memory buffer. A line without a time,
 * or without a message, can be held until later lines complete it, so one result may cover several
 * input lines. All tests share one ImportState whose board id is set by the first test and
 * expected by later ones; the order of the tests therefore matters.
 */
#include "import/ImportState.h"
#include "import/LineReader.h"
#include "import/TextScan.h"
#include "import/formats/StandardFormat.h"
#include "reception/DisplayLine.h"

#include <QBuffer>
#include <QTest>

namespace {

QString spaces(int n)
{
    return QString(n, u' ');
}

// The converter of one file.
struct Converter
{
    explicit Converter(ImportState& state, bool singleTab = true, int splitMode = 1)
        : context(singleTab, splitMode, state)
        , format(context)
    { }
    // Must stay before format: members are initialised in the order of their declaration, and
    // format is built from this context.
    ConversionContext context;
    StandardFormat format;
};

// Converts every line of the text as the read loop does; held lines at the end are released.
QStringList convertAll(Converter& converter, const QByteArray& text, QStringList* hosts = nullptr)
{
    StandardFormat& c = converter.format;
    // QBuffer takes a pointer to a byte array that is not const, hence the copy. It has to outlive
    // the reader.
    QByteArray bytes = text;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    LineReader reader(nullptr, &buffer, false);
    QStringList out;
    // Kept across the loop on purpose: a continuation line names no host and leaves the one of the
    // line before it.
    QString host;
    for (;;) {
        QString line = reader.readLine();
        // The end is asked after the read, since only a read that found nothing more tells it. An
        // empty line in the middle is passed on like the others.
        if (reader.atEnd())
            break;
        // False means that the line was taken in and is held. So out and hosts get one entry for
        // each result, not for each line read, and the host is that of the line that brought the
        // release.
        if (c.convert(line, host, reader)) {
            out << line;
            if (hosts)
                *hosts << host;
        }
    }
    // Nothing follows that could release these lines, so they would be lost without this step.
    if (c.holding()) {
        out << c.takeHeldText();
        if (hosts)
            *hosts << host;
    }
    return out;
}

} // namespace

class TestStandardFormat final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the slots in the order they are declared. This one has to stay first: it stores
    // the board id A0B1C2, and the expected "bid.A0B1C2" in standardLines_data() and heldLines()
    // depends on it. Run alone, those tests would not find it.
    void boardIdPseudoHost();
    void standardLines_data();
    void standardLines();
    void columns();
    void messageTextOffset_data();
    void messageTextOffset();
    void heldLines();
    void heldLinesLimit();
    void joinEmptyMessage();
    void rejectedLineKeepsHost();

private:
    // The remembered board id carries over from test to test, as from file to file.
    ImportState m_state;
};

void TestStandardFormat::boardIdPseudoHost()
{
    // The identifier is process-wide and never reset, so these run in this order, first.
    Converter converter(m_state);
    StandardFormat& c = converter.format;
    QString time, host, facility, message;
    // No host in the line and no board id seen yet: the host falls back to 127.0.0.1.
    QVERIFY(c.parseLine(u"13:25:58 [S=1] text", time, host, facility, message));
    QCOMPARE(host, u"127.0.0.1"_qs);
    // The part of the SID before its first colon becomes the pseudo-host. The tags stay in the
    // message, and without a priority the facility is local0.notice.
    QVERIFY(c.parseLine(u"13:25:58 [S=1] [SID=A0B1C2:1:2] text", time, host, facility, message));
    QCOMPARE(host, u"bid.A0B1C2"_qs);
    QCOMPARE(message, u"[S=1] [SID=A0B1C2:1:2] text"_qs);
    QCOMPARE(facility, u"local0.notice"_qs);
    // This line has no SID, so the host can only come from the remembered identifier.
    QVERIFY(c.parseLine(u"13:25:58 [S=2] text", time, host, facility, message));
    QCOMPARE(host, u"bid.A0B1C2"_qs);
    // Detection has no effect on the remembered identifier.
    QVERIFY(c.accepts(u"13:25:58 [S=3] [BID=FFFFFF:1] x"));
    QVERIFY(c.parseLine(u"13:25:58 [S=4] text", time, host, facility, message));
    QCOMPARE(host, u"bid.A0B1C2"_qs);
}

void TestStandardFormat::standardLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("facility");
    QTest::addColumn<QString>("message");

    // A syslog priority is facility times 8 plus severity: 134 = 16 * 8 + 6 is local0.info. In the
    // rows below 157 = 19 * 8 + 5 is local3.notice and 11 = 1 * 8 + 3 is user.err. The display
    // time has no year and gets .000 when the line gives no milliseconds.
    QTest::newRow("pri, month name") << u"<134>Mar 17 13:25:58 gw-host1 text"_qs << true << u"03/17 13:25:58.000"_qs
                                     << u"gw-host1"_qs << u"local0.info"_qs << u"text"_qs;
    QTest::newRow("facility words") << u"2023-03-17T13:25:58.962Z 10.1.2.3 local3.notice [S=1] text"_qs << true
                                    << u"03/17 13:25:58.962"_qs << u"10.1.2.3"_qs << u"local3.notice"_qs
                                    << u"[S=1] text"_qs;
    QTest::newRow("pri after host") << u"2023-03-17T13:25:58.962Z 10.1.2.3 <157>[S=1] text"_qs << true
                                    << u"03/17 13:25:58.962"_qs << u"10.1.2.3"_qs << u"local3.notice"_qs
                                    << u"[S=1] text"_qs;
    QTest::newRow("pri after time") << u"13:25:58 <11>host1 text"_qs << true << u"13:25:58.000"_qs << u"host1"_qs
                                    << u"user.err"_qs << u"text"_qs;
    QTest::newRow("time only") << u"13:25:58 10.1.2.3 [S=1] text"_qs << true << u"13:25:58.000"_qs << u"10.1.2.3"_qs
                               << u"local0.notice"_qs << u"[S=1] text"_qs;
    // The words are matched in any case and written in lower case; the colon after them belongs to
    // neither facility nor message.
    QTest::newRow("words ci, colon") << u"13:25:58 host1 LOCAL3.Warning: x y"_qs << true << u"13:25:58.000"_qs
                                     << u"host1"_qs << u"local3.warning"_qs << u"x y"_qs;
    QTest::newRow("long host kept") << u"13:25:58 a-very-long-host-name text"_qs << true << u"13:25:58.000"_qs
                                    << u"a-very-long-host-name"_qs << u"local0.notice"_qs << u"text"_qs;
    QTest::newRow("ipv6 host kept") << u"2023-03-17T13:25:58.962Z 2001:db8:85a3::8a2e:370:7334 local3.notice x y"_qs
                                    << true << u"03/17 13:25:58.962"_qs << u"2001:db8:85a3::8a2e:370:7334"_qs
                                    << u"local3.notice"_qs << u"x y"_qs;
    // A date before the time makes the line certain enough for a two-letter host. Without a date
    // the three letters of "abc" are refused below, while "host1" is taken.
    QTest::newRow("short host after a date") << u"Mar 17 13:25:58 vm text"_qs << true << u"03/17 13:25:58.000"_qs
                                             << u"vm"_qs << u"local0.notice"_qs << u"text"_qs;
    QTest::newRow("short host, iso date") << u"2023-03-17T13:25:58.962Z gw1 local3.notice x y"_qs << true
                                          << u"03/17 13:25:58.962"_qs << u"gw1"_qs << u"local3.notice"_qs << u"x y"_qs;
    QTest::newRow("short host, pri and date")
        << u"<134>03/17/2023 13:25:58 sbc1 text"_qs << true << u"03/17 13:25:58.000"_qs << u"sbc1"_qs
        << u"local0.info"_qs << u"text"_qs;
    // The zone offset is dropped, not applied: 10:23:45+0100 stays 10:23:45.
    QTest::newRow("journalctl short-iso")
        << u"2024-01-15T10:23:45+0100 vm systemd[1]: Started x."_qs << true << u"01/15 10:23:45.000"_qs << u"vm"_qs
        << u"local0.notice"_qs << u"systemd[1]: Started x."_qs;
    QTest::newRow("one character is no message")
        << u"13:25:58 host1 x"_qs << true << u"13:25:58.000"_qs << u"host1"_qs << u"local0.notice"_qs << QString();
    // The identifier seen by boardIdPseudoHost() stays the pseudo-host.
    QTest::newRow("pri without time") << u"<134>[S=1] text"_qs << true << QString() << u"bid.A0B1C2"_qs
                                      << u"local0.info"_qs << u"[S=1] text"_qs;
    QTest::newRow("json export line") << u"2023-03-17 13:25:58.962 10.0.0.7 local0.err boom"_qs << true
                                      << u"03/17 13:25:58.962"_qs << u"10.0.0.7"_qs << u"local0.err"_qs << u"boom"_qs;
    // The display's own column layout, with two blanks between the fields, is read back into the
    // same parts.
    QTest::newRow("saved view") << u"03/17 13:25:58.962  10.1.2.3  local3.notice  [S=1] x"_qs << true
                                << u"03/17 13:25:58.962"_qs << u"10.1.2.3"_qs << u"local3.notice"_qs << u"[S=1] x"_qs;
    QTest::newRow("comma after time") << u"13:25:58.962,local3,notice"_qs << false;
    QTest::newRow("short host") << u"13:25:58 abc text"_qs << false;
    QTest::newRow("short host, pri without time") << u"<134>abc text"_qs << false;
    // A severity word where the host should be is refused even after a date, which would let other
    // short words pass as hosts.
    QTest::newRow("short severity after a date") << u"Mar 17 13:25:58 err text"_qs << false;
    QTest::newRow("bare severity") << u"13:25:58 warning text"_qs << false;
    QTest::newRow("no time, no pri") << u"hello world"_qs << false;
    QTest::newRow("time, nothing after") << u"13:25:58"_qs << false;
}

void TestStandardFormat::standardLines()
{
    QFETCH(QString, line);
    QFETCH(bool, accepted);
    Converter converter(m_state);
    StandardFormat& c = converter.format;
    // The host starts with a known value, so that a refused line can be shown to leave it alone.
    // convertAll() needs this, as it hands the same variable to every line.
    QString t, h = u"before"_qs, f, m;
    QCOMPARE(c.parseLine(line, t, h, f, m), accepted);
    // Detection and parsing must agree on each line, accepted or not.
    QCOMPARE(c.accepts(line), accepted);
    if (!accepted) {
        QCOMPARE(h, u"before"_qs);
        return;
    }
    QFETCH(QString, time);
    QFETCH(QString, host);
    QFETCH(QString, facility);
    QFETCH(QString, message);
    QCOMPARE(t, time);
    QCOMPARE(h, host);
    QCOMPARE(f, facility);
    QCOMPARE(m, message);
}

void TestStandardFormat::columns()
{
    Converter shared(m_state);
    QString host;
    // The SID of this line must not replace the remembered board id: heldLines() runs later and
    // still expects bid.A0B1C2.
    QString line = u"<157>2023-03-17T13:25:58.962Z 10.1.2.3 [S=1] [SID=7:1:2] text"_qs;
    QVERIFY(shared.format.convertLine(line, host, nullptr));
    QCOMPARE(line, u"03/17 13:25:58.962  10.1.2.3        local3.notice  [S=1] [SID=7:1:2] text"_qs);
    // The time takes 18 + 2 characters, the host column 16 and the facility column 15, so the
    // message starts at 51. The tags and their blanks, "[S=1] [SID=7:1:2] ", add 18, which gives
    // 69: continuation lines stand under the text after the tags.
    QCOMPARE(shared.context.indent, 69);
    QString continuation = u"   next part  "_qs;
    QVERIFY(shared.format.convertLine(continuation, host, nullptr));
    QCOMPARE(continuation, QString(spaces(69) + u"next part"));
    QCOMPARE(host, u"10.1.2.3"_qs);

    Converter perDevice(m_state, false);
    line = u"13:25:58 10.0.0.1 local0.critical boom"_qs;
    QVERIFY(perDevice.format.convertLine(line, host, nullptr));
    // With singleTab off the host is not padded, just followed by two blanks. "local0.critical"
    // fills its 15 columns exactly, so the message follows directly.
    QCOMPARE(line, u"13:25:58.000  10.0.0.1  local0.criticalboom"_qs);

    QString wide;
    shared.context.appendHost(wide, u"fe80::1");
    // An IPv6 address gets a wider column: its full form has 8 * 4 digits and 7 colons, 39
    // characters, and one blank makes 40.
    QCOMPARE(wide.size(), 40);
    // A host as wide as its column or wider is not cut and keeps a blank before the facility.
    QString full;
    shared.context.appendHost(full, u"sixteen-chars-xx");
    QCOMPARE(full, u"sixteen-chars-xx "_qs);
    line = u"13:25:58 a-very-long-host-name local3.err boom"_qs;
    QVERIFY(shared.format.convertLine(line, host, nullptr));
    QCOMPARE(line, u"13:25:58.000  a-very-long-host-name local3.err     boom"_qs);
    QCOMPARE(host, u"a-very-long-host-name"_qs);
    int errors = 0, warnings = 0;
    // The severity is counted from the finished display line, so it must be found there even when
    // a long host has pushed the facility out of its column.
    TextScan::countSeverity(line, errors, warnings);
    QCOMPARE(errors, 1);
}

void TestStandardFormat::messageTextOffset_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("offset");
    // 6 for "[S=12]", 1 blank, 9 for "[SID=1:2]" and 2 blanks make 18, the place where INVITE
    // starts.
    QTest::newRow("two tags") << u"[S=12] [SID=1:2]  INVITE"_qs << 18;
    QTest::newRow("one tag") << u"[S=1]"_qs << 5;
    // A tag that never closes takes up the rest of the message, so the offset is its whole length,
    // 9.
    QTest::newRow("unclosed") << u"[S=1 text"_qs << 9;
    // Tags count only from the very first character; a blank or text before them gives 0.
    QTest::newRow("leading blanks") << u"  [S=1] x"_qs << 0;
    QTest::newRow("no tag") << u"text [S=1]"_qs << 0;
    QTest::newRow("empty") << QString() << 0;
}

void TestStandardFormat::messageTextOffset()
{
    QFETCH(QString, message);
    QFETCH(int, offset);
    QCOMPARE(DisplayLine::messageTextOffset(message), offset);
}

void TestStandardFormat::heldLines()
{
    {
        // Held and released at once by its own device time stamp.
        Converter c(m_state);
        const QStringList out = convertAll(c, "<134>[S=1] text [Time:17-03@13:25:58.962]\n");
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0], u"13:25:58.962  bid.A0B1C2      local0.info    [S=1] text "
                         "[Time:17-03@13:25:58.962]"_qs);
        QCOMPARE(c.format.heldTime(), u"13:25:58.962"_qs);
    }
    {
        // Two continuation lines, then a line that ends with the stamp: one block.
        Converter c(m_state);
        const QStringList out =
            convertAll(c, "<134>[S=1] text\n  cont one\ncont two\nlast [Time:17-03@13:25:59.001] [12]  \n");
        QCOMPARE(out.size(), 1);
        const QStringList lines = out[0].split(u'\n');
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith(u"13:25:59.001  bid.A0B1C2"));
        // The 39 blanks are 2 after the time, 16 for the host, 15 for the facility and 6 for
        // "[S=1] ". The 12 characters of the time itself are not among them.
        QCOMPARE(lines[1], QString(spaces(39) + u"cont one"));
        // The stamp still counts as the end of the line with "[12]" and blanks behind it; the
        // blanks are cut off.
        QCOMPARE(lines[3], QString(spaces(39) + u"last [Time:17-03@13:25:59.001] [12]"));
    }
    {
        // Without a stamp the block gets the held time when the next timed line comes.
        Converter c(m_state);
        QStringList hosts;
        const QStringList out = convertAll(c, "<134>[S=1] text\ncont\n13:00:00 host1 next\n", &hosts);
        QCOMPARE(out.size(), 1);
        const QStringList lines = out[0].split(u'\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(u"00:00:00.000  bid.A0B1C2"));
        QVERIFY(lines[2].startsWith(u"13:00:00.000  host1"));
        // One entry for the whole block: the host of the timed line that released it, although the
        // block starts with a line of bid.A0B1C2.
        QCOMPARE(hosts, QStringList{u"host1"_qs});
    }
    {
        // A file that ends while lines are held: they come out with the held time.
        Converter c(m_state);
        const QStringList out = convertAll(c, "<134>[S=1] a\n<134>[S=2] b\n");
        // The second priority line starts a record of its own and so releases the first. The
        // second one comes from takeHeldText() after the loop.
        QCOMPARE(out.size(), 2);
        QVERIFY(out[0].startsWith(u"00:00:00.000  bid.A0B1C2      local0.info    [S=1] a"));
        QVERIFY(out[1].startsWith(u"00:00:00.000  bid.A0B1C2      local0.info    [S=2] b"));
    }
    {
        // A timed line that ends with a stamp is returned at once and leaves the held time.
        Converter c(m_state);
        const QStringList out = convertAll(c, "13:00:00 host1 x [Time:17-03@13:25:58.962]\n");
        QCOMPARE(out.size(), 1);
        QCOMPARE(c.format.heldTime(), u"00:00:00.000"_qs);
    }
}

void TestStandardFormat::heldLinesLimit()
{
    Converter converter(m_state);
    StandardFormat& c = converter.format;
    QByteArray text = "<134>[S=1] text\n";
    for (int i = 0; i < 100; ++i)
        text += "cont " + QByteArray::number(i) + '\n';
    QByteArray bytes = text;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    LineReader reader(nullptr, &buffer, false);
    QString host;
    int returned = 0;
    QString last;
    // The text has exactly 101 lines, so the loop needs no check for the end. convertAll() would
    // not do here: it also releases what is left at the end, and the test must show that the limit
    // alone did it.
    for (int i = 0; i < 101; ++i) {
        QString line = reader.readLine();
        if (c.convert(line, host, reader)) {
            ++returned;
            last = line;
        }
    }
    QCOMPARE(returned, 1); // the 100th continuation makes 101 held lines
    QCOMPARE(last.count(u'\n'), 100);
    QVERIFY(!c.holding());
}

void TestStandardFormat::joinEmptyMessage()
{
    {
        Converter c(m_state);
        QStringList hosts;
        // A single character after the host counts as no message, so the line waits. The next line
        // has neither time nor priority and becomes its message; the "x" is gone.
        const QStringList out = convertAll(c, "13:00:00 host1 x\n[S=5] joined\n", &hosts);
        QCOMPARE(out, QStringList{u"13:00:00.000  host1           local0.notice  [S=5] joined"_qs});
    }
    {
        Converter c(m_state);
        QStringList hosts;
        // The next line has its own time and host and cannot serve as the message. Both come out
        // as one result of two lines, under the host of the second.
        const QStringList out = convertAll(c, "13:00:00 host1\n13:00:01 host2 own\n", &hosts);
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0], u"13:00:00.000  host1           local0.notice  \n"
                         "13:00:01.000  host2           local0.notice  own"_qs);
        QCOMPARE(hosts, QStringList{u"host2"_qs});
    }
    {
        Converter c(m_state);
        // An empty line ends the waiting: the first line is returned alone, with an empty message,
        // and host2 becomes a separate result.
        const QStringList out = convertAll(c, "13:00:00 host1\n\n13:00:01 host2 own\n");
        QCOMPARE(out.size(), 2);
        QCOMPARE(out[0], u"13:00:00.000  host1           local0.notice  "_qs);
    }
}

void TestStandardFormat::rejectedLineKeepsHost()
{
    Converter c(m_state);
    QStringList hosts;
    const QStringList out =
        convertAll(c, "13:25:57 10.1.2.3 first\n13:25:58 abc text\n13:25:59 warning text\n", &hosts);
    QCOMPARE(hosts, (QStringList{u"10.1.2.3"_qs, u"10.1.2.3"_qs, u"10.1.2.3"_qs}));
    // A refused line is treated as a continuation of the one before: its full text is kept, time
    // included, behind 45 blanks (12 + 2 for the time, 16 for the host, 15 for the facility).
    QCOMPARE(out[1], QString(spaces(45) + u"13:25:58 abc text"));
}

QTEST_GUILESS_MAIN(TestStandardFormat)
#include "tst_standardformat.moc"
