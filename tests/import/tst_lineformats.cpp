/*
 * Feeds log text in several input formats through convert() and compares the detected format
 * number, the output lines and the host given for each line. Cases that differ just in their text
 * are rows of conversions_data(), which conversions() runs one by one with a new ImportState. The
 * other tests cover what a row cannot express: the layout without padded hosts, a choice made by
 * the deciding line, and numbering that goes on while one ImportState is reused. The time zone has
 * to be fixed before the first conversion, because the tshark rows expect UTC clock times.
 */
#include "ConversionSupport.h"

#include <QTest>

#include <ctime>

// Qt Test runs the private slots as tests and takes the rows for conversions() from the slot of
// the same name ending in _data, so the two must be renamed together.
class TestLineFormats final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void conversions_data();
    void conversions();
    void perDeviceTabs();
    void moduleTagsFollowTheDecidingLine();
    void sequencesCarryOverBetweenFiles();
};

// Qt Test calls this slot by its name, once, before the first test function, so the zone holds for
// the whole run.
void TestLineFormats::initTestCase()
{
    // tshark times are shown in local time.
    qputenv("TZ", "UTC");
    // qputenv() changes just the environment. tzset() makes the C library read TZ again, so that a
    // zone picked up earlier does not shift the expected times.
    tzset();
}

// Expected lines follow fixed columns. The time takes 12 + 2 characters, an IPv4 host 16 and
// facility.severity 15, so the message starts after 45; a leading "[S=1] " makes that 51. A date
// such as 03/17 adds 6, which gives 51 and 57. Continuation lines are indented with blanks() to
// the end of that tag, so changing one column width moves the numbers in many rows.
void TestLineFormats::conversions_data()
{
    // Names and types here must match the QFETCH lines in conversions(), and the values streamed
    // into each row must come in this order.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("format");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("hosts");

    const QString local0 = QStringLiteral("local0.notice");
    // --- Hadrix
    const QByteArray hadrix = "15:55:27.844 : 10.0.0.7 : Local 0   :NOTICE  : [S=1] text\n";
    // The blanks around the input columns go, "Local 0" and "NOTICE" become local0.notice, and the
    // host is filled up to 16 characters. The result is spelled out in full here, which pins the
    // layout itself.
    QTest::newRow("hadrix") << hadrix << 1 << QStringList{u"15:55:27.844  10.0.0.7        local0.notice  [S=1] text"_qs}
                            << QStringList{u"10.0.0.7"_qs};
    // A record without a facility column gets local0. Its date and six fraction digits come
    // through as read, whereas tshark times are cut to three digits.
    QTest::newRow("hadrix: date, six digits, no facility column, errors")
        << hadrix
               + "03/17 15:55:27.844123 : 10.0.0.8 : WARNING : text\n"
                 "15:55:27.845 : 10.0.0.7 : Local 3 : ERROR : text\n"
        << 1
        << QStringList{row(u"15:55:27.844"_qs, u"10.0.0.7"_qs, local0, u"[S=1] text"_qs),
                       u"03/17 15:55:27.844123  10.0.0.8        local0.warning text"_qs,
                       row(u"15:55:27.845"_qs, u"10.0.0.7"_qs, u"local3.error"_qs, u"text"_qs)}
        << QStringList{u"10.0.0.7"_qs, u"10.0.0.8"_qs, u"10.0.0.7"_qs};
    QTest::newRow("hadrix: lines without the columns continue the message")
        << hadrix
               + "  Via: SIP/2.0/UDP 10.0.0.9:5060  \n15:55:27.84 : 10.0.0.8 : Local 0 : NOTICE : short\n"
                 "15:55:27.846 : 10.0.0.8 : Local 0 : NOTICE\n"
        << 1
        << QStringList{row(u"15:55:27.844"_qs, u"10.0.0.7"_qs, local0, u"[S=1] text"_qs),
                       blanks(51) + u"Via: SIP/2.0/UDP 10.0.0.9:5060",
                       blanks(51) + u"15:55:27.84 : 10.0.0.8 : Local 0 : NOTICE : short",
                       blanks(51) + u"15:55:27.846 : 10.0.0.8 : Local 0 : NOTICE"}
        << QStringList{u"10.0.0.7"_qs, u"10.0.0.7"_qs, u"10.0.0.7"_qs, u"10.0.0.7"_qs};
    // The one-letter message "x" counts as empty here: "[S=2] y" takes its place. If the next line
    // is a record itself, both rows share one entry, joined by a line break, and the entry has the
    // second record's host, 10.0.0.8. An empty next line fills the gap without adding text, so
    // "after" is an ordinary continuation, indented by 45 because there is no [S=] tag.
    QTest::newRow("hadrix: an empty message joins the next line")
        << hadrix
               + "15:55:28.000 : 10.0.0.7 : Local 0 : NOTICE : x\n[S=2] y\n"
                 "15:55:29.000 : 10.0.0.7 : Local 0 : NOTICE : \n15:55:29.100 : 10.0.0.8 : Local 0 : INFO : zz\n"
                 "15:55:30.000 : 10.0.0.7 : Local 0 : NOTICE :\n\nafter\n"
        << 1
        << QStringList{row(u"15:55:27.844"_qs, u"10.0.0.7"_qs, local0, u"[S=1] text"_qs),
                       row(u"15:55:28.000"_qs, u"10.0.0.7"_qs, local0, u"[S=2] y"_qs),
                       row(u"15:55:29.000"_qs, u"10.0.0.7"_qs, local0, QString()) + u'\n'
                           + row(u"15:55:29.100"_qs, u"10.0.0.8"_qs, u"local0.info"_qs, u"zz"_qs),
                       row(u"15:55:30.000"_qs, u"10.0.0.7"_qs, local0, QString()), blanks(45) + u"after"}
        << QStringList{u"10.0.0.7"_qs, u"10.0.0.7"_qs, u"10.0.0.8"_qs, u"10.0.0.7"_qs, u"10.0.0.7"_qs};
    // Detection is stricter than reading: "Kernel" is accepted as a facility here because the
    // first line has already settled the format. The next row has the same line on its own.
    QTest::newRow("hadrix: other facilities once the format is known")
        << hadrix + "15:55:28.000 : 10.0.0.7 : Kernel : INFO : boot\n"
        << 1
        << QStringList{row(u"15:55:27.844"_qs, u"10.0.0.7"_qs, local0, u"[S=1] text"_qs),
                       row(u"15:55:28.000"_qs, u"10.0.0.7"_qs, u"kernel.info"_qs, u"boot"_qs)}
        << QStringList{u"10.0.0.7"_qs, u"10.0.0.7"_qs};
    QTest::newRow("hadrix: a Kernel line does not decide the format")
        << QByteArray("15:55:28.000 : 10.0.0.7 : Kernel : INFO : boot\n") << 5
        << QStringList{row(u"15:55:28.000"_qs, u"192.168.0.1"_qs, u"local0.unknown"_qs,
                           u": 10.0.0.7 : Kernel : INFO : boot"_qs)}
        << QStringList{u"192.168.0.1"_qs};

    // --- tshark field lines (TZ=UTC; 1679059558 is 2023-03-17 13:25:58)
    const QByteArray tshark = "1679059558.123456789 10.0.0.5 16 5 [S=1] text\n";
    // The fraction is cut, not rounded, to three digits: .0001 gives .000. Of two addresses joined
    // by a comma the first one is the host. The numbers after it are syslog facility and severity,
    // so 16 3 is local0.err and 19 6 is local3.info. An IPv6 host gets a wider field: 7 characters
    // of fe80::1 plus 33 blanks make 40.
    QTest::newRow("tshark") << tshark + "1679059559.0001 10.0.0.5,10.0.0.6 16 3 x\n1679059560.1230 fe80::1 19 6 y\n"
                            << 2
                            << QStringList{u"03/17 13:25:58.123  10.0.0.5        local0.notice  [S=1] text"_qs,
                                           row(u"03/17 13:25:59.000"_qs, u"10.0.0.5"_qs, u"local0.err"_qs, u"x"_qs),
                                           u"03/17 13:26:00.123  fe80::1"_qs + blanks(33) + u"local3.info    y"}
                            << QStringList{u"10.0.0.5"_qs, u"10.0.0.5"_qs, u"fe80::1"_qs};
    // The lines fail for three fraction digits where four are accepted, for facility 24 (the
    // highest is 23) and for severity 8 (the highest is 7). Unlike Hadrix continuations they keep
    // their leading blanks, as "  indented" shows after the 57 of the indent.
    QTest::newRow("tshark: not field lines continue the message, as read")
        << tshark
               + "1679059558.123 10.0.0.6 16 5 three fraction digits\n1679059558.1234 10.0.0.6 24 5 f\n"
                 "1679059558.1234 10.0.0.6 16 8 s\n  indented\n"
        << 2
        << QStringList{row(u"03/17 13:25:58.123"_qs, u"10.0.0.5"_qs, local0, u"[S=1] text"_qs),
                       blanks(57) + u"1679059558.123 10.0.0.6 16 5 three fraction digits",
                       blanks(57) + u"1679059558.1234 10.0.0.6 24 5 f", blanks(57) + u"1679059558.1234 10.0.0.6 16 8 s",
                       blanks(57) + u"  indented"}
        << QStringList{u"10.0.0.5"_qs, u"10.0.0.5"_qs, u"10.0.0.5"_qs, u"10.0.0.5"_qs, u"10.0.0.5"_qs};
    // A facility.severity prefix in the message is dropped in either case of letters. Escaped
    // blanks stay in the second record, whose prefix ends in a plain blank, and are resolved in
    // the third, whose prefix ends in an escaped one. An escaped \r\n pair and the byte 1A inside
    // the text each give one line break, within the same entry. The literal is split after \x1a
    // because the letters a and b would otherwise be read as further hex digits.
    QTest::newRow("tshark: prefixes, escapes and breaks")
        << tshark
               + "1679059558.1234 10.0.0.5 16 5 local0.notice: [S=2] a\\ b\n"
                 "1679059558.1234 10.0.0.5 16 5 LOCAL0.NOTICE:\\ [S=3] a\\ b\n"
                 "1679059558.1234 10.0.0.5 16 5 [S=4] back\\\\slash\n"
                 "1679059558.1234 10.0.0.5 16 5 [S=5] a\\r\\nb\n"
                 "1679059558.1234 10.0.0.5 16 5 [S=6] \x1a"
                 "a\x1a"
                 "b\n"
        << 2
        << QStringList{row(u"03/17 13:25:58.123"_qs, u"10.0.0.5"_qs, local0, u"[S=1] text"_qs),
                       row(u"03/17 13:25:58.123"_qs, u"10.0.0.5"_qs, local0, u"[S=2] a\\ b"_qs),
                       row(u"03/17 13:25:58.123"_qs, u"10.0.0.5"_qs, local0, u"[S=3] a b"_qs),
                       row(u"03/17 13:25:58.123"_qs, u"10.0.0.5"_qs, local0, u"[S=4] back\\slash"_qs),
                       row(u"03/17 13:25:58.123"_qs, u"10.0.0.5"_qs, local0, u"[S=5] a\n"_qs) + blanks(57) + u"b",
                       row(u"03/17 13:25:58.123"_qs, u"10.0.0.5"_qs, local0, u"[S=6] a\n"_qs) + blanks(57) + u"b"}
        << QStringList(6, u"10.0.0.5"_qs);
    // The first record lies 5 seconds after the epoch. That turns dates off for the later record
    // too, although its own time is in 2023, so the time column keeps one width.
    QTest::newRow("tshark: a capture from 1970 shows no dates")
        << QByteArray("5.1234 10.0.0.5 16 5 early\n1679059558.1234 10.0.0.5 16 5 later\n") << 2
        << QStringList{row(u"00:00:05.123"_qs, u"10.0.0.5"_qs, local0, u"early"_qs),
                       row(u"13:25:58.123"_qs, u"10.0.0.5"_qs, local0, u"later"_qs)}
        << QStringList(2, u"10.0.0.5"_qs);

    // --- tag lines
    const QString tagHead = u"00:00:00.000  127.0.0.1       local0.notice  "_qs;
    QTest::newRow("tag lines") << QByteArray(
        "[S=17] [SID=1:2] text\n[SID=1:2] more\nTo: 200\n\n[S=x] text\n [S=1] x\n[BID=1] y\n")
                               << 3 << QStringList{tagHead + u"[S=17] [SID=1:2] text",
                                                   tagHead + u"[S=18] [SID=1:2] more",
                                                   blanks(62) + u"To: 200",
                                                   tagHead + u"[S=19] [S=x] text",
                                                   blanks(58) + u" [S=1] x",
                                                   tagHead + u"[S=20] [BID=1] y"}
                               << QStringList(6, u"127.0.0.1"_qs);
    // The large number is kept in the text, but the count does not go on from it: the next record
    // gets 1.
    QTest::newRow("tag lines: a number past 32 bits restarts the count")
        << QByteArray("[S=99999999999] a\n[SID=1] b\n") << 3
        << QStringList{tagHead + u"[S=99999999999] a", tagHead + u"[S=1] [SID=1] b"} << QStringList(2, u"127.0.0.1"_qs);

    // --- legacy web
    const QString webHost = u"192.168.0.1"_qs;
    // The days are dropped and the hours are not wrapped, so 123h gives 123:02:03. That time is
    // one character wider, which moves the following indent from 51 to 52. The marker before a
    // time is removed. A time without text, or the marker without a time, is a continuation once
    // records have begun.
    QTest::newRow("legacy web") << QByteArray(
        "3d:1h:2m:3s text\nLog is Activated 3d:1h:2m:4s more\nVia: SIP/2.0/UDP 10.0.0.9\n"
        "12d:123h:2m:3s text\n3d:1h:2m:5s\nLog is Activated\n")
                                << 4
                                << QStringList{row(u"01:02:03.000"_qs, webHost, local0, u"[S=1] text"_qs),
                                               row(u"01:02:04.000"_qs, webHost, local0, u"[S=2] more"_qs),
                                               blanks(51) + u"Via: SIP/2.0/UDP 10.0.0.9",
                                               row(u"123:02:03.000"_qs, webHost, local0, u"[S=3] text"_qs),
                                               blanks(52) + u"3d:1h:2m:5s",
                                               blanks(52) + u"Log is Activated"}
                                << QStringList(6, webHost);
    // With no record before it the marker line has nothing to align to and comes out without an
    // indent. The record after it is numbered even though its text already has a tag, hence [S=1]
    // twice.
    QTest::newRow("legacy web: the marker alone decides")
        << QByteArray("Log is Activated\n1d:02h:15m:33s  [S=1] x\n") << 4
        << QStringList{u"Log is Activated"_qs, row(u"02:15:33.000"_qs, webHost, local0, u"[S=1] [S=1] x"_qs)}
        << QStringList{webHost, webHost};

    // --- time-only
    QTest::newRow("time-only") << QByteArray(
        "13:25:58 INFO text\n2023-03-17 13:25:58.962 [1234] warning: text\n13:25:58 critical text\n"
        "13:25:58 hello\n   hello 13:25:58   \n")
                               << 5
                               << QStringList{row(u"13:25:58.000"_qs, webHost, u"local0.info"_qs, u"text"_qs),
                                              row(u"03/17 13:25:58.962"_qs, webHost, u"local0.warning"_qs, u"text"_qs),
                                              row(u"13:25:58.000"_qs, webHost, u"local0.critical"_qs, u"text"_qs),
                                              row(u"13:25:58.000"_qs, webHost, u"local0.unknown"_qs, u"hello"_qs),
                                              blanks(45) + u"hello 13:25:58"}
                               << QStringList(5, webHost);
    // The number in brackets is dropped, and the default host shows that it was not taken for one.
    QTest::newRow("time-only: a process id is no host")
        << QByteArray("2023-03-17 13:25:58.962 [1234] warning: text\n") << 5
        << QStringList{row(u"03/17 13:25:58.962"_qs, webHost, u"local0.warning"_qs, u"text"_qs)}
        << QStringList{webHost};
    // The same word is message text in the format 5 rows above. Here another word follows it, so
    // it is read as the host, and the format is 8 with local0.notice as the default.
    QTest::newRow("time-only: a word of five letters is a host name")
        << QByteArray("13:25:58 hello world\n") << 8
        << QStringList{row(u"13:25:58.000"_qs, u"hello"_qs, local0, u"world"_qs)} << QStringList{u"hello"_qs};

    // --- SL4NT
    QTest::newRow("sl4nt") << QByteArray(
        "3/17/23,4:23:37 PM,10.0.0.1,gw-host1,LOCAL0,NOTICE,[S=1] text\n"
        "4:23:37 PM,10.0.0.2,LOCAL3,ERROR,text\n3/17/2023,12:05:00 AM,10.0.0.1,LOCAL0,INFO,text\n"
        "3/17/2023,12:05:00 PM,10.0.0.1,LOCAL0,INFO,text\n3/17/2023,16:05:00,10.0.0.3,LOCAL0,INFO,t\n"
        "3/17/2023,4:23:37 PM,10.0.0.3,USER,NOTICE,text\n  Via: x\n"
        "3/17/2023\t4:23:37 PM\t10.0.0.3\tLOCAL0\tINFO\ttabs\n")
                           << 6
                           << QStringList{row(u"16:23:37.000"_qs, u"10.0.0.1"_qs, local0, u"[S=1] text"_qs),
                                          row(u"16:23:37.000"_qs, u"10.0.0.2"_qs, u"local3.error"_qs, u"text"_qs),
                                          row(u"00:05:00.000"_qs, u"10.0.0.1"_qs, u"local0.info"_qs, u"text"_qs),
                                          row(u"12:05:00.000"_qs, u"10.0.0.1"_qs, u"local0.info"_qs, u"text"_qs),
                                          blanks(45) + u"3/17/2023,16:05:00,10.0.0.3,LOCAL0,INFO,t",
                                          blanks(45) + u"3/17/2023,4:23:37 PM,10.0.0.3,USER,NOTICE,text",
                                          blanks(45) + u"  Via: x",
                                          blanks(45) + u"3/17/2023\t4:23:37 PM\t10.0.0.3\tLOCAL0\tINFO\ttabs"}
                           << QStringList{u"10.0.0.1"_qs, u"10.0.0.2"_qs, u"10.0.0.1"_qs, u"10.0.0.1"_qs,
                                          u"10.0.0.1"_qs, u"10.0.0.1"_qs, u"10.0.0.1"_qs, u"10.0.0.1"_qs};
    // The same kind of line occurs in the middle of the input in the row above. Here it comes
    // first and has to decide for format 6 by itself, before its time can be taken for format 5.
    QTest::newRow("sl4nt: a four-digit year is no time-only line")
        << QByteArray("3/17/2023,4:23:37 PM,10.0.0.1,LOCAL0,INFO,xy\n") << 6
        << QStringList{row(u"16:23:37.000"_qs, u"10.0.0.1"_qs, u"local0.info"_qs, u"xy"_qs)}
        << QStringList{u"10.0.0.1"_qs};
}

// Checks the format first: QCOMPARE leaves the function on failure, so a wrongly detected format
// is reported as such and not as a difference in the lines.
void TestLineFormats::conversions()
{
    QFETCH(QByteArray, text);
    QFETCH(int, format);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, hosts);
    // New for each row, because the state carries sequence numbers from one conversion to the
    // next.
    ImportState state;
    const Conversion c = convert(text, state);
    QCOMPARE(c.format, format);
    QCOMPARE(c.skip, 0);
    QCOMPARE(c.lines, lines);
    QCOMPARE(c.hosts, hosts);
}

void TestLineFormats::perDeviceTabs()
{
    // With a tab per device the host is followed by two blanks, whatever its length.
    ImportState state;
    const Conversion c = convert("15:55:27.844 : 10.0.0.7 : Local 0 : NOTICE : [S=1] text\n"
                                 "   Via: x\n",
                                 state, false);
    // The unpadded host takes 8 + 2 characters instead of 16, so the continuation is indented by
    // 14 + 10 + 15 + 6 = 45, not by 51.
    QCOMPARE(c.lines, (QStringList{u"15:55:27.844  10.0.0.7  local0.notice  [S=1] text"_qs, blanks(45) + u"Via: x"}));
}

void TestLineFormats::moduleTagsFollowTheDecidingLine()
{
    // The 70 letters make the message long enough to be split. Two module tags then give two
    // places to break it.
    const QByteArray tagged = "[S=2] " + QByteArray(70, 'a') + " ( lgr_flow)(1) one ( lgr_flow)(2) two";
    const QByteArray head = "15:55:27.844 : 10.0.0.7 : Local 0 : NOTICE : ";
    ImportState state;
    // The deciding line's long message splits at its module tags: every long message does.
    Conversion c = convert(head + tagged + '\n' + head + tagged + '\n', state);
    QCOMPARE(c.lines.size(), 2);
    // Looks at the second record, since the choice made on the deciding line has to reach the
    // lines after it. Two breaks mean three parts: the text before the tags and one part for each
    // tag.
    QCOMPARE(c.lines[1].count(u'\n'), 2);
    QVERIFY(c.lines[1].contains(u"\n" + blanks(51) + u"( lgr_flow)(2) two"));
    // A short deciding line leaves the later ones whole.
    c = convert(head + "[S=1] short\n" + head + tagged + '\n', state);
    // The same long message now stays whole. The state is reused, so this also shows that the
    // choice is made again for each conversion.
    QCOMPARE(c.lines[1].count(u'\n'), 0);
}

void TestLineFormats::sequencesCarryOverBetweenFiles()
{
    // The numbers given to untagged records go on from one file to the next.
    ImportState state;
    // The four calls share one state. Tag lines and legacy web lines count separately: the first
    // legacy record gets 1 although the tag lines have reached 2.
    QVERIFY(convert("[SID=1] a\n", state).lines.constFirst().endsWith(u"[S=1] [SID=1] a"));
    QVERIFY(convert("[SID=1] b\n", state).lines.constFirst().endsWith(u"[S=2] [SID=1] b"));
    QVERIFY(convert("1d:0h:0m:1s a\n", state).lines.constFirst().endsWith(u"[S=1] a"));
    QVERIFY(convert("1d:0h:0m:2s b\n", state).lines.constFirst().endsWith(u"[S=2] b"));
}

QTEST_GUILESS_MAIN(TestLineFormats)
#include "tst_lineformats.moc"
