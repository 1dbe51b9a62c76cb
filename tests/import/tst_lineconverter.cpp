/*
 * Checks how LineConverter turns raw log lines into aligned columns of time, host, facility and
 * message. The parsers for time stamps, priorities and leading tags are tested on their own, then
 * whole lines go through parseStandardLine() and convertStandardLine(). convertAll() streams texts
 * through a LineReader to test lines that are held back or joined. Message splitting, format
 * detection and the TextScan searches come last. The board identifier outlives each converter
 * object, so boardIdPseudoHost() has to run before the slots that expect bid.A0B1C2 as host.
 */
#include "import/LineConverter.h"
#include "import/LineReader.h"
#include "import/TextScan.h"

#include <QBuffer>
#include <QTest>

namespace {

QString spaces(int n)
{
    return QString(n, u' ');
}

// Converts every line of the text as the read loop does; held lines at the end are released.
QStringList convertAll(LineConverter& c, const QByteArray& text, QStringList* hosts = nullptr)
{
    // QBuffer needs a pointer to a mutable array that lives as long as the buffer, hence the local
    // copy of the const argument.
    QByteArray bytes = text;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    LineReader reader(nullptr, &buffer, false);
    QStringList out;
    // Declared outside the loop because a continuation line leaves the host as it is and so
    // reports the one of the line before.
    QString host;
    qint64 characters = 0;
    for (;;) {
        QString line = reader.readLine();
        // The end is checked after the read and before the line is used, so the read that meets
        // the end adds nothing to the output.
        if (reader.atEnd())
            break;
        // False means there is nothing to output yet. A held line comes out later, inside a block
        // returned for a following line or from takeHeldBlock() below. One returned string can
        // therefore hold several lines separated by newlines, and tests that count entries count
        // blocks.
        if (c.convertStandardLine(line, host, &reader, characters, true)) {
            out << line;
            if (hosts)
                *hosts << host;
        }
    }
    if (!c.heldLines.isEmpty()) {
        out << c.takeHeldBlock();
        if (hosts)
            *hosts << host;
    }
    return out;
}

} // namespace

class TestLineConverter final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the slots in the order of declaration. If a later slot such as heldLines() is
    // started alone by name, no identifier has been seen yet and the pseudo-host is not the
    // expected bid.A0B1C2.
    void boardIdPseudoHost();
    void timestamps_data();
    void timestamps();
    void timestampMilliseconds();
    void priorities_data();
    void priorities();
    void standardLines_data();
    void standardLines();
    void columns();
    void messageTextOffset_data();
    void messageTextOffset();
    void heldLines();
    void heldLinesLimit();
    void joinEmptyMessage();
    void rejectedLineKeepsHost();
    void splitMultiLine_data();
    void splitMultiLine();
    void rebuildSipMessage();
    void moduleTags();
    void detection_data();
    void detection();
    void scansAtEveryOffset();
};

void TestLineConverter::boardIdPseudoHost()
{
    // The identifier is process-wide and never reset, so these run in this order, first.
    LineConverter c(true, 1);
    QString time, host, facility, message;
    // A tag follows the time, so the line names no host. Until an identifier has been seen, the
    // loopback address stands in for it.
    QVERIFY(c.parseStandardLine(u"13:25:58 [S=1] text", time, host, facility, message));
    QCOMPARE(host, u"127.0.0.1"_qs);
    // The part of the SID up to the first colon, A0B1C2, becomes the host with bid. in front. The
    // tag itself stays in the message, and the missing facility becomes local0.notice.
    QVERIFY(c.parseStandardLine(u"13:25:58 [S=1] [SID=A0B1C2:1:2] text", time, host, facility,
                                message));
    QCOMPARE(host, u"bid.A0B1C2"_qs);
    QCOMPARE(message, u"[S=1] [SID=A0B1C2:1:2] text"_qs);
    QCOMPARE(facility, u"local0.notice"_qs);
    // This line has no identifier of its own and gets the remembered one.
    QVERIFY(c.parseStandardLine(u"13:25:58 [S=2] text", time, host, facility, message));
    QCOMPARE(host, u"bid.A0B1C2"_qs);
    // Detection has no effect on the remembered identifier.
    QVERIFY(c.detectStandard(u"13:25:58 [S=3] [BID=FFFFFF:1] x"));
    QVERIFY(c.parseStandardLine(u"13:25:58 [S=4] text", time, host, facility, message));
    QCOMPARE(host, u"bid.A0B1C2"_qs);
}

void TestLineConverter::timestamps_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    // Position where the rest of the line starts, counted after the stamp and after the blank that
    // follows it. For "Mar 17 13:25:58 x" that is 7 + 8 + 1 = 16. A failed parse leaves it at 0.
    QTest::addColumn<int>("end");

    QTest::newRow("month name") << u"Mar 17 13:25:58 x"_qs << true << u"03/17 13:25:58.000"_qs << 16;
    // PM adds twelve hours, 08 to 20, and is consumed with its blank: 11 for the date, 8 for the
    // time, then " PM " makes 23.
    QTest::newRow("full month, PM") << u"December 1 08:00:00 PM x"_qs << true
                                    << u"12/01 20:00:00.000"_qs << 23;
    // A word that is no known month costs the date but not the time. The end still lies behind the
    // time, so the word and the 17 are dropped. Month names are case-sensitive, as the next row
    // shows.
    QTest::newRow("unknown name") << u"Foo 17 13:25:58"_qs << true << u"13:25:58.000"_qs << 15;
    QTest::newRow("lower-case month") << u"mar 17 13:25:58"_qs << true << u"13:25:58.000"_qs << 15;
    QTest::newRow("iso with Z") << u"2023-03-17T13:25:58.962Z host"_qs << true
                                << u"03/17 13:25:58.962"_qs << 25;
    // The zone is skipped and not applied: 13:25 stays 13:25, and the end moves from 23 to 29 past
    // +02:00.
    QTest::newRow("iso with offset") << u"2023-03-17T13:25:58.962+02:00"_qs << true
                                     << u"03/17 13:25:58.962"_qs << 29;
    QTest::newRow("year last") << u"03/17/2023 13:25:58 x"_qs << true << u"03/17 13:25:58.000"_qs
                               << 20;
    // 17 cannot be a month, so the two numbers change places. When both would do, as in 05/06
    // below, the first one is the month.
    QTest::newRow("day first") << u"17/03/2023 13:25:58"_qs << true << u"03/17 13:25:58.000"_qs
                               << 19;
    QTest::newRow("no year") << u"05/06 1:2:3"_qs << true << u"05/06 01:02:03.000"_qs << 11;
    // Fraction digits count from the left: 5 means 500 ms and 07 means 70 ms. Digits after the
    // third are cut off without rounding, but are still consumed.
    QTest::newRow("comma tenths") << u"13:25:58,5"_qs << true << u"13:25:58.500"_qs << 10;
    QTest::newRow("hundredths") << u"13:25:58.07"_qs << true << u"13:25:58.070"_qs << 11;
    QTest::newRow("six digits") << u"13:25:58.123456 x"_qs << true << u"13:25:58.123"_qs << 16;
    // Twelve is the special case of the half-day clock: 12 AM becomes hour 0, and 12 PM stays 12
    // instead of turning into 24.
    QTest::newRow("12 AM") << u"12:30:00 AM"_qs << true << u"00:30:00.000"_qs << 11;
    QTest::newRow("12 PM") << u"12:30:00 PM"_qs << true << u"12:30:00.000"_qs << 11;
    QTest::newRow("1 PM") << u"1:02:03 PM"_qs << true << u"13:02:03.000"_qs << 10;
    // The end at 9 leaves PMTU in the message, and the hour stays 10. AM and PM count only when
    // the word stops there.
    QTest::newRow("PM only as a word") << u"10:25:58 PMTU probe"_qs << true << u"10:25:58.000"_qs
                                       << 9;
    QTest::newRow("AMx is text") << u"10:25:58 AMx"_qs << true << u"10:25:58.000"_qs << 9;
    // The 5 after the time must not be taken for a day. The end at 13 keeps "5 packets lost" as
    // text.
    QTest::newRow("month-name form falls back") << u"10:00:00.000 5 packets lost"_qs << true
                                                << u"10:00:00.000"_qs << 13;
    // The parser does no range check, so impossible numbers pass through unchanged into the text.
    QTest::newRow("hour as read") << u"25:61:99"_qs << true << u"25:61:99.000"_qs << 8;
    QTest::newRow("date without time") << u"2023-03-17 word"_qs << false << u"unchanged"_qs << 0;
    QTest::newRow("no time") << u"hello world"_qs << false << u"unchanged"_qs << 0;
}

void TestLineConverter::timestamps()
{
    QFETCH(QString, input);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(int, end);
    // A marker value: rows that fail expect to find it again, which proves that the output is
    // written only on success.
    QString out = u"unchanged"_qs;
    qsizetype pos = 0;
    QCOMPARE(LineConverter::parseTimestamp(input, out, nullptr, &pos), ok);
    QCOMPARE(out, text);
    QCOMPARE(pos, qsizetype(end));
}

void TestLineConverter::timestampMilliseconds()
{
    QString text;
    qint64 ms = -1;
    QVERIFY(LineConverter::parseTimestamp(u"2000-01-02 00:00:01.5", text, &ms));
    // Milliseconds count from the start of 2000-01-01, so one full day and 1.5 seconds give
    // 86400000 + 1500.
    QCOMPARE(ms, qint64(86400000 + 1500));
    // A date that does not exist still counts as parsed. Only the milliseconds fall back, here
    // from 86401500 to 0, so a caller cannot take true as proof of a usable value.
    QVERIFY(LineConverter::parseTimestamp(u"02/30 10:00:00", text, &ms));
    QCOMPARE(ms, qint64(0)); // 30 February
    QVERIFY(!LineConverter::parseTimestamp(u"x", text, &ms));
    QCOMPARE(ms, qint64(0));
}

void TestLineConverter::priorities_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("end");
    // The number is facility * 8 + severity: 157 = 19 * 8 + 5, and facility 19 is local3, severity
    // 5 is notice.
    QTest::newRow("157") << u"<157>x"_qs << u"local3.notice"_qs << 5;
    // 191 = 23 * 8 + 7 is the highest regular value. The end at 7 shows that both blanks after the
    // bracket are skipped.
    QTest::newRow("191") << u"<191>  x"_qs << u"local7.debug"_qs << 7;
    // 192 = 24 * 8 + 0 lies one past the last facility. It falls back to local0 and keeps its
    // severity 0.
    QTest::newRow("192") << u"<192>x"_qs << u"local0.emerg"_qs << 5;
    QTest::newRow("0") << u"<0>"_qs << u"kern.emerg"_qs << 3;
    // Eleven digits do not fit into 32 bits. The result is kern.emerg, and the whole bracket is
    // still consumed: 1 + 11 + 1 = 13.
    QTest::newRow("too large") << u"<99999999999>x"_qs << u"kern.emerg"_qs << 13;
    // Without a closing bracket or without digits there is no priority: the result is empty and
    // the position does not move.
    QTest::newRow("not closed") << u"<13 x"_qs << QString() << 0;
    QTest::newRow("empty") << u"<>x"_qs << QString() << 0;
}

void TestLineConverter::priorities()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QFETCH(int, end);
    qsizetype pos = 0;
    QCOMPARE(LineConverter::parsePriority(input, pos), expected);
    QCOMPARE(pos, qsizetype(end));
}

void TestLineConverter::standardLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("facility");
    QTest::addColumn<QString>("message");

    // 134 = 16 * 8 + 6, which is local0.info. The priority may also stand after the host or
    // directly after the time, as the rows below show.
    QTest::newRow("pri, month name") << u"<134>Mar 17 13:25:58 gw-host1 text"_qs << true
                                     << u"03/17 13:25:58.000"_qs << u"gw-host1"_qs
                                     << u"local0.info"_qs << u"text"_qs;
    QTest::newRow("facility words")
        << u"2023-03-17T13:25:58.962Z 10.1.2.3 local3.notice [S=1] text"_qs << true
        << u"03/17 13:25:58.962"_qs << u"10.1.2.3"_qs << u"local3.notice"_qs << u"[S=1] text"_qs;
    QTest::newRow("pri after host") << u"2023-03-17T13:25:58.962Z 10.1.2.3 <157>[S=1] text"_qs
                                    << true << u"03/17 13:25:58.962"_qs << u"10.1.2.3"_qs
                                    << u"local3.notice"_qs << u"[S=1] text"_qs;
    QTest::newRow("pri after time") << u"13:25:58 <11>host1 text"_qs << true << u"13:25:58.000"_qs
                                    << u"host1"_qs << u"user.err"_qs << u"text"_qs;
    // A line without priority or facility words gets local0.notice.
    QTest::newRow("time only") << u"13:25:58 10.1.2.3 [S=1] text"_qs << true << u"13:25:58.000"_qs
                               << u"10.1.2.3"_qs << u"local0.notice"_qs << u"[S=1] text"_qs;
    // Facility words match in any case, are stored in lower case, and lose the colon behind them.
    QTest::newRow("words ci, colon") << u"13:25:58 host1 LOCAL3.Warning: x y"_qs << true
                                     << u"13:25:58.000"_qs << u"host1"_qs << u"local3.warning"_qs
                                     << u"x y"_qs;
    // The host is cut to 15 characters. The rest of the word is dropped and does not leak into the
    // message.
    QTest::newRow("long host cut") << u"13:25:58 a-very-long-host-name text"_qs << true
                                   << u"13:25:58.000"_qs << u"a-very-long-hos"_qs
                                   << u"local0.notice"_qs << u"text"_qs;
    // A message of one character is taken as none. joinEmptyMessage() relies on the same rule with
    // its line "host1 x".
    QTest::newRow("one character is no message") << u"13:25:58 host1 x"_qs << true
                                                 << u"13:25:58.000"_qs << u"host1"_qs
                                                 << u"local0.notice"_qs << QString();
    // The identifier seen by boardIdPseudoHost() stays the pseudo-host.
    QTest::newRow("pri without time") << u"<134>[S=1] text"_qs << true << QString()
                                      << u"bid.A0B1C2"_qs << u"local0.info"_qs
                                      << u"[S=1] text"_qs;
    QTest::newRow("json export line") << u"2023-03-17 13:25:58.962 10.0.0.7 local0.err boom"_qs
                                      << true << u"03/17 13:25:58.962"_qs << u"10.0.0.7"_qs
                                      << u"local0.err"_qs << u"boom"_qs;
    // Lines with the converter's own column layout can be read again, so several blanks between
    // the fields must be accepted.
    QTest::newRow("saved view") << u"03/17 13:25:58.962  10.1.2.3  local3.notice  [S=1] x"_qs
                                << true << u"03/17 13:25:58.962"_qs << u"10.1.2.3"_qs
                                << u"local3.notice"_qs << u"[S=1] x"_qs;
    QTest::newRow("comma after time") << u"13:25:58.962,local3,notice"_qs << false;
    // A word of three letters is too short for a host, and a bare severity word is not taken for
    // one. Both lines are refused although their time is valid.
    QTest::newRow("short host") << u"13:25:58 abc text"_qs << false;
    QTest::newRow("bare severity") << u"13:25:58 warning text"_qs << false;
    QTest::newRow("no time, no pri") << u"hello world"_qs << false;
    QTest::newRow("time, nothing after") << u"13:25:58"_qs << false;
}

void TestLineConverter::standardLines()
{
    QFETCH(QString, line);
    QFETCH(bool, accepted);
    LineConverter c(true, 1);
    // The host gets a marker because a refused line must leave it alone: convertStandardLine()
    // then treats the line as a continuation under the host before it.
    QString t, h = u"before"_qs, f, m;
    QCOMPARE(c.parseStandardLine(line, t, h, f, m), accepted);
    // Detection and parsing have to agree on each row; otherwise a file could be detected as
    // standard and then have its lines refused.
    QCOMPARE(c.detectStandard(line), accepted);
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

void TestLineConverter::columns()
{
    LineConverter shared(true, 1);
    QString host;
    qint64 n = 0;
    QString line = u"<157>2023-03-17T13:25:58.962Z 10.1.2.3 [S=1] [SID=7:1:2] text"_qs;
    QVERIFY(shared.convertStandardLine(line, host, nullptr, n, false));
    // The columns are 18 + 2 for date and time, 16 for the host and 15 for the facility, so the
    // message starts at 51. Its two leading tags with their blanks take 18 more, which gives the
    // indent of 69 checked next. heldLines() still expects A0B1C2 later, so SID=7 in this line
    // must not replace the remembered identifier.
    QCOMPARE(line, u"03/17 13:25:58.962  10.1.2.3        local3.notice  [S=1] [SID=7:1:2] text"_qs);
    QCOMPARE(shared.indent, 69);
    // A line that does not parse is trimmed and moved under the message text by the indent of the
    // line before.
    QString continuation = u"   next part  "_qs;
    QVERIFY(shared.convertStandardLine(continuation, host, nullptr, n, false));
    QCOMPARE(continuation, QString(spaces(69) + u"next part"));
    QCOMPARE(host, u"10.1.2.3"_qs);

    LineConverter perDevice(false, 1);
    line = u"13:25:58 10.0.0.1 local0.critical boom"_qs;
    QVERIFY(perDevice.convertStandardLine(line, host, nullptr, n, false));
    // With false as first argument the host is followed by two blanks instead of being padded to
    // 16. The facility fills its 15 characters exactly, so no blank is left before the message.
    QCOMPARE(line, u"13:25:58.000  10.0.0.1  local0.criticalboom"_qs);

    QString wide;
    shared.appendHost(wide, u"fe80::1");
    // An address too wide for the usual column of 16, or likely to be, gets one of 40, even if
    // this one is short.
    QCOMPARE(wide.size(), 40);
    QString full;
    shared.appendHost(full, u"sixteen-chars-xx");
    // A host of exactly 16 characters fills the column, and no blank is added.
    QCOMPARE(full, u"sixteen-chars-xx"_qs);
}

void TestLineConverter::messageTextOffset_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("offset");
    QTest::newRow("two tags") << u"[S=12] [SID=1:2]  INVITE"_qs << 18;
    QTest::newRow("one tag") << u"[S=1]"_qs << 5;
    // A tag that never closes takes the whole text, so the offset is the length, 9.
    QTest::newRow("unclosed") << u"[S=1 text"_qs << 9;
    // Only tags at the very start count. A blank in front of the first one is enough to give 0.
    QTest::newRow("leading blanks") << u"  [S=1] x"_qs << 0;
    QTest::newRow("no tag") << u"text [S=1]"_qs << 0;
    QTest::newRow("empty") << QString() << 0;
}

void TestLineConverter::messageTextOffset()
{
    QFETCH(QString, message);
    QFETCH(int, offset);
    QCOMPARE(LineConverter::messageTextOffset(message), offset);
}

void TestLineConverter::heldLines()
{
    {
        // Held and released at once by its own device time stamp.
        LineConverter c(true, 1);
        // A line with a priority but no time is held until a time is found. Here its own tag
        // provides it at once. Only the time of day is used, not the 17-03, and it is kept in
        // heldTime for later blocks.
        const QStringList out = convertAll(c, "<134>[S=1] text [Time:17-03@13:25:58.962]\n");
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0], u"13:25:58.962  bid.A0B1C2      local0.info    [S=1] text "
                         "[Time:17-03@13:25:58.962]"_qs);
        QCOMPARE(c.heldTime, u"13:25:58.962"_qs);
    }
    {
        // Two continuation lines, then a line that ends with the stamp: one block.
        LineConverter c(true, 1);
        // The stamp still counts as the end of the line although a further tag and blanks follow
        // it.
        const QStringList out = convertAll(
            c, "<134>[S=1] text\n  cont one\ncont two\nlast [Time:17-03@13:25:59.001] [12]  \n");
        QCOMPARE(out.size(), 1);
        const QStringList lines = out[0].split(u'\n');
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[0].startsWith(u"13:25:59.001  bid.A0B1C2"));
        // The indent was set while the time was still empty: 2 blanks, 16 for the host, 15 for the
        // facility and 6 for "[S=1] " make 39. The time is later put in front of the first line
        // only, so the others keep 39.
        QCOMPARE(lines[1], QString(spaces(39) + u"cont one"));
        QCOMPARE(lines[3], QString(spaces(39) + u"last [Time:17-03@13:25:59.001] [12]"));
    }
    {
        // Without a stamp the block gets the held time when the next timed line comes.
        LineConverter c(true, 1);
        QStringList hosts;
        const QStringList out =
            convertAll(c, "<134>[S=1] text\ncont\n13:00:00 host1 next\n", &hosts);
        // The timed line comes out in the same block as the lines held before it, and the caller
        // gets its host. 00:00:00.000 is the held time of a new converter.
        QCOMPARE(out.size(), 1);
        const QStringList lines = out[0].split(u'\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith(u"00:00:00.000  bid.A0B1C2"));
        QVERIFY(lines[2].startsWith(u"13:00:00.000  host1"));
        QCOMPARE(hosts, QStringList {u"host1"_qs});
    }
    {
        // A file that ends while lines are held: they come out with the held time.
        LineConverter c(true, 1);
        // The second line with a priority starts a new block and so releases the first. The end of
        // the text then releases the second through takeHeldBlock().
        const QStringList out = convertAll(c, "<134>[S=1] a\n<134>[S=2] b\n");
        QCOMPARE(out.size(), 2);
        QVERIFY(out[0].startsWith(u"00:00:00.000  bid.A0B1C2      local0.info    [S=1] a"));
        QVERIFY(out[1].startsWith(u"00:00:00.000  bid.A0B1C2      local0.info    [S=2] b"));
    }
    {
        // A timed line that ends with a stamp is returned at once and leaves the held time.
        LineConverter c(true, 1);
        const QStringList out = convertAll(c, "13:00:00 host1 x [Time:17-03@13:25:58.962]\n");
        QCOMPARE(out.size(), 1);
        QCOMPARE(c.heldTime, u"00:00:00.000"_qs);
    }
}

void TestLineConverter::heldLinesLimit()
{
    LineConverter c(true, 1);
    QByteArray text = "<134>[S=1] text\n";
    for (int i = 0; i < 100; ++i)
        text += "cont " + QByteArray::number(i) + '\n';
    QByteArray bytes = text;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    LineReader reader(nullptr, &buffer, false);
    QString host;
    qint64 n = 0;
    int returned = 0;
    QString last;
    // Reads by hand because convertAll() would also release held lines at the end and so hide
    // whether the limit did it. One first line and 100 continuations make the 101 reads.
    for (int i = 0; i < 101; ++i) {
        QString line = reader.readLine();
        if (c.convertStandardLine(line, host, &reader, n, true)) {
            ++returned;
            last = line;
        }
    }
    QCOMPARE(returned, 1); // the 100th continuation makes 101 held lines
    QCOMPARE(last.count(u'\n'), 100);
    QVERIFY(c.heldLines.isEmpty());
}

void TestLineConverter::joinEmptyMessage()
{
    {
        LineConverter c(true, 1);
        QStringList hosts;
        // The x is too short for a message, so the next line fills the empty message column
        // instead of starting a line of its own.
        const QStringList out = convertAll(c, "13:00:00 host1 x\n[S=5] joined\n", &hosts);
        QCOMPARE(out, QStringList {u"13:00:00.000  host1           local0.notice  [S=5] joined"_qs});
    }
    {
        LineConverter c(true, 1);
        QStringList hosts;
        // The next line has its own time and host and cannot serve as message. Both lines come out
        // as one block, under the host of the second.
        const QStringList out = convertAll(c, "13:00:00 host1\n13:00:01 host2 own\n", &hosts);
        QCOMPARE(out.size(), 1);
        QCOMPARE(out[0], u"13:00:00.000  host1           local0.notice  \n"
                         "13:00:01.000  host2           local0.notice  own"_qs);
        QCOMPARE(hosts, QStringList {u"host2"_qs});
    }
    {
        LineConverter c(true, 1);
        // An empty line ends the wait for a message: the first line comes out alone, with its
        // message column empty, and the timed line follows separately.
        const QStringList out = convertAll(c, "13:00:00 host1\n\n13:00:01 host2 own\n");
        QCOMPARE(out.size(), 2);
        QCOMPARE(out[0], u"13:00:00.000  host1           local0.notice  "_qs);
    }
}

void TestLineConverter::rejectedLineKeepsHost()
{
    LineConverter c(true, 1);
    QStringList hosts;
    const QStringList out =
        convertAll(c, "13:25:57 10.1.2.3 first\n13:25:58 abc text\n13:25:59 warning text\n", &hosts);
    QCOMPARE(hosts, (QStringList {u"10.1.2.3"_qs, u"10.1.2.3"_qs, u"10.1.2.3"_qs}));
    // The refused line becomes a continuation and keeps its whole text, time included. The indent
    // is that of the first line: 14 for the time, 16 for the host and 15 for the facility, with no
    // tags, makes 45.
    QCOMPARE(out[1], QString(spaces(45) + u"13:25:58 abc text"));
}

void TestLineConverter::splitMultiLine_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("facility");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");

    // Equals the indent of 5 that splitMultiLine() sets on the converter.
    const QString b = u'\n' + spaces(5);
    QTest::newRow("#012") << u"A#012B#015"_qs << u"local0.info"_qs << 1 << u"A"_qs + b + u"B";
    QTest::newRow("^M") << u"A^M B^MC^M"_qs << u"local0.info"_qs << 1 << u"A"_qs + b + u"B^MC";
    QTest::newRow("backslash n") << u"A\\nB\\n"_qs << u"local0.info"_qs << 1 << u"A"_qs + b + u"B";
    QTest::newRow("0x0A") << u"A\\0x0D\\0x0AB"_qs << u"local0.info"_qs << 0 << u"A"_qs + b + u"B";
    // The facility decides before the text does: a local1 message keeps its double blank even in
    // mode 1.
    QTest::newRow("local1 untouched") << u"CDR  Via: x"_qs << u"local1.info"_qs << 1
                                      << u"CDR  Via: x"_qs;
    QTest::newRow("disabled") << u"a  Via: x"_qs << u"local0.info"_qs << 0 << u"a  Via: x"_qs;
    // At 79 characters mode 2 makes no break, but mode 1 does. The next long text, 95 characters,
    // is cut by mode 2 only at its (N 12) tag.
    const QString short79 = u"x  Via: y"_qs + QString(70, u'z');
    QTest::newRow("legacy, short") << short79 << u"local0.info"_qs << 2 << short79;
    QTest::newRow("enabled, short") << short79 << u"local0.info"_qs << 1
                                    << u"x"_qs + b + u"Via: y" + QString(70, u'z');
    QTest::newRow("four blanks, two breaks") << u"x    Via: y"_qs << u"local0.info"_qs << 1
                                             << u"x"_qs + b + b + u"Via: y";
    QTest::newRow("odd blank stays") << u"x   Via: y"_qs << u"local0.info"_qs << 1
                                     << u"x "_qs + b + u"Via: y";
    const QString longNoSip = u"text  Via: a  (N 12) tail"_qs + QString(70, u'z');
    QTest::newRow("legacy, only N tags") << longNoSip << u"local0.info"_qs << 2
                                         << u"text  Via: a"_qs + b + u"(N 12) tail"
                                                + QString(70, u'z');
    // The double blank right after the leading tags is no break point, so the first line keeps its
    // tags and the request together.
    QTest::newRow("leading tags skipped")
        << u"[S=1] [SID=ab:1:2] (N 3)  INVITE sip:a@b SIP/2.0  Via: SIP/2.0/UDP x"_qs
        << u"local0.info"_qs << 1
        << QString(u"[S=1] [SID=ab:1:2] (N 3)  INVITE sip:a@b SIP/2.0"_qs + b + u"Via: SIP/2.0/UDP x");
    QTest::newRow("time tag") << u"msg  [Time:17-03@13:25:58.962]"_qs << u"local0.info"_qs << 1
                              << u"msg"_qs + b + u"[Time:17-03@13:25:58.962]";
}

void TestLineConverter::splitMultiLine()
{
    QFETCH(QString, message);
    QFETCH(QString, facility);
    QFETCH(int, mode);
    QFETCH(QString, expected);
    LineConverter c(true, mode);
    // Normally the indent comes from the line converted before; here it is set by hand, since no
    // line has been converted.
    c.indent = 5;
    c.splitMultiLine(message, facility);
    QCOMPARE(message, expected);
}

void TestLineConverter::rebuildSipMessage()
{
    QString message = u"---- Outgoing SIP Message ----  INVITE sip:b@h SIP/2.0 Via: SIP/2.0/UDP h "
                      "From: <sip:a@h>;tag=1 To: <sip:b@h> Content-Length: 10 v=0 o=x c=IN IP4 h"_qs;
    LineConverter c(true, 1);
    c.indent = 2;
    c.splitMultiLine(message, u"local0.info");
    const QStringList lines = message.split(u'\n');
    // Each break goes in front of a header name, so the blank before it stays at the end of the
    // previous line. The empty line that separates the headers from the body at v=0 carries no
    // indent.
    QCOMPARE(lines, (QStringList {u"---- Outgoing SIP Message ----  "_qs,
                                  u"  INVITE sip:b@h SIP/2.0 "_qs, u"  Via: SIP/2.0/UDP h "_qs,
                                  u"  From: <sip:a@h>;tag=1 "_qs, u"  To: <sip:b@h> "_qs,
                                  u"  Content-Length: 10 "_qs, QString(), u"  v=0 "_qs,
                                  u"  o=x "_qs, u"  c=IN IP4 h"_qs}));

    // At most ten breaks per header name.
    QString many = u"SIP/2.0 x From: a To: b"_qs;
    // Twelve headers of the same name against a limit of ten: the last two must stay in the line.
    for (int i = 0; i < 12; ++i)
        many += u" Via: v"_qs;
    LineConverter::rebuildSipMessage(many, 0);
    QCOMPARE(many.count(u"\nVia:"), 10);
}

void TestLineConverter::moduleTags()
{
    const QString head(70, u'h');
    QString message = u"x (  feature_mngr) y "_qs + head + u" (  feature_mngr) z ( sip_stack) w";
    LineConverter::splitModuleTags(message, 3);
    // The tag near the start stays in place; only the two behind the 70 filler characters move to
    // new lines with three blanks.
    QCOMPARE(message, QString(u"x (  feature_mngr) y "_qs + head + u" \n   (  feature_mngr) z \n   ( sip_stack) w"));
}

void TestLineConverter::detection_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("skip");
    QTest::addColumn<bool>("commentHeader");

    const QByteArray standard = "<134>Mar 17 13:25:58 gw-host1 text\n";
    QByteArray comments3, comments12;
    for (int i = 0; i < 3; ++i)
        comments3 += "; comment\n";
    for (int i = 0; i < 12; ++i)
        comments12 += "; comment\n";
    QTest::newRow("standard") << standard << 8 << 0 << false;
    QTest::newRow("free text first") << "free\nmore free\n" + standard << 8 << 2 << false;
    QTest::newRow("five empty lines") << QByteArray("\n\n\n\n\n") + standard << 0 << 0 << false;
    QTest::newRow("three comments") << comments3 + standard << 8 << 0 << true;
    QTest::newRow("twelve comments") << comments12 + standard << 8 << 2 << false;
    QTest::newRow("comments only") << comments3 << 0 << 0 << false;
    // The leading tag decides the format, although a time and a host follow it.
    QTest::newRow("tag line") << QByteArray("[S=1] 13:25:58 host1 text\n") << 3 << 0 << false;
    QTest::newRow("empty") << QByteArray() << 0 << 0 << false;
    // The word hello is long enough to pass as a host, so a time followed by plain words counts as
    // a standard line.
    QTest::newRow("time-only words") << QByteArray("13:25:58 hello world\n") << 8 << 0 << false;
}

void TestLineConverter::detection()
{
    QFETCH(QByteArray, text);
    QFETCH(int, format);
    QFETCH(int, skip);
    QFETCH(bool, commentHeader);
    QBuffer buffer(&text);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    LineReader reader(nullptr, &buffer, false);
    LineConverter c(true, 1);
    // Detection reads from the same reader that conversion would use; skip tells how many lines
    // come before the first usable one.
    const LineConverter::Detection d = c.detectFormat(reader);
    QCOMPARE(int(d.format), format);
    QCOMPARE(d.skip, skip);
    QCOMPARE(d.commentHeader, commentHeader);
}

void TestLineConverter::scansAtEveryOffset()
{
    // The scans work on blocks of eight characters: put each pattern across every boundary.
    for (int offset = 0; offset < 20; ++offset) {
        const QString pad(offset, u'x');
        int errors = 0, warnings = 0;
        TextScan::countSeverity(QString(pad + u" local3.err"), errors, warnings);
        TextScan::countSeverity(QString(pad + u" local0.warning x"), errors, warnings);
        TextScan::countSeverity(QString(pad + u" local1.err local0.war"), errors, warnings);
        // Without a blank in front, the facility is not a separate word. The totals below allow
        // one error and one warning over all four texts.
        TextScan::countSeverity(QString(pad + u"local0.err"), errors, warnings);
        QCOMPARE(errors, 1);
        QCOMPARE(warnings, 1);

        QVERIFY(TextScan::scanMessage(QString(pad + u"a  b")).doubleBlank);
        QVERIFY(!TextScan::scanMessage(QString(pad + u"a b c d e f g h")).doubleBlank);
        QVERIFY(TextScan::scanMessage(QString(pad + u"x SIP/2.0 200")).sip);
        QVERIFY(!TextScan::scanMessage(QString(pad + u"x SIP/2.1 SIP/")).sip);
        QVERIFY(TextScan::scanMessage(QString(pad + u"\\n")).escapes);
        QVERIFY(!TextScan::scanMessage(pad).escapes);
    }
}

QTEST_GUILESS_MAIN(TestLineConverter)
#include "tst_lineconverter.moc"
