/*
 * Checks the two LineHeader parsers that read the start of a log line: one for timestamps, one for
 * syslog priorities in angle brackets. Both report through a position how much of the input they
 * used, including blanks after it, so that a caller can go on from there. Rows therefore pair the
 * expected text with an end position, and failing input must leave the position at 0. The value in
 * milliseconds is tested apart from the text, as it follows rules of its own.
 */
#include "import/LineHeader.h"

#include <QTest>

class TestLineHeader final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void timestamps_data();
    void timestamps();
    void timestampMilliseconds();
    void priorities_data();
    void priorities();
};

// The result has the form MM/dd HH:mm:ss.zzz, or the time alone when no date was understood. The
// end column counts the characters used: in "Mar 17 13:25:58 x" the stamp takes 15 and the blank
// one more, so 16. A zone is used up but does not shift the time. Fractions are filled up or cut
// to three digits, so ",5" gives .500 and .123456 gives .123.
void TestLineHeader::timestamps_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("end");

    QTest::newRow("month name") << u"Mar 17 13:25:58 x"_qs << true << u"03/17 13:25:58.000"_qs << 16;
    QTest::newRow("full month, PM") << u"December 1 08:00:00 PM x"_qs << true << u"12/01 20:00:00.000"_qs << 23;
    // A name that is no month costs the date but not the time, and the end still lies behind the
    // whole stamp.
    QTest::newRow("unknown name") << u"Foo 17 13:25:58"_qs << true << u"13:25:58.000"_qs << 15;
    QTest::newRow("lower-case month") << u"mar 17 13:25:58"_qs << true << u"13:25:58.000"_qs << 15;
    QTest::newRow("iso with Z") << u"2023-03-17T13:25:58.962Z host"_qs << true << u"03/17 13:25:58.962"_qs << 25;
    QTest::newRow("iso with offset") << u"2023-03-17T13:25:58.962+02:00"_qs << true << u"03/17 13:25:58.962"_qs << 29;
    QTest::newRow("zone without colon") << u"2024-01-15T10:23:45+0100 vm x"_qs << true << u"01/15 10:23:45.000"_qs
                                        << 25;
    QTest::newRow("negative zone without colon")
        << u"2024-01-15T10:23:45.5-0530 vm"_qs << true << u"01/15 10:23:45.500"_qs << 27;
    // A zone has four digits, so this one is left to the message and the end stays at 8, right
    // after the seconds.
    QTest::newRow("five digits are no zone") << u"10:23:45+01000 x"_qs << true << u"10:23:45.000"_qs << 8;
    QTest::newRow("year last") << u"03/17/2023 13:25:58 x"_qs << true << u"03/17 13:25:58.000"_qs << 20;
    // 17 cannot be a month, so the two numbers change places. With 05/06 the first one is taken as
    // the month.
    QTest::newRow("day first") << u"17/03/2023 13:25:58"_qs << true << u"03/17 13:25:58.000"_qs << 19;
    QTest::newRow("no year") << u"05/06 1:2:3"_qs << true << u"05/06 01:02:03.000"_qs << 11;
    QTest::newRow("comma tenths") << u"13:25:58,5"_qs << true << u"13:25:58.500"_qs << 10;
    QTest::newRow("hundredths") << u"13:25:58.07"_qs << true << u"13:25:58.070"_qs << 11;
    QTest::newRow("six digits") << u"13:25:58.123456 x"_qs << true << u"13:25:58.123"_qs << 16;
    QTest::newRow("12 AM") << u"12:30:00 AM"_qs << true << u"00:30:00.000"_qs << 11;
    QTest::newRow("12 PM") << u"12:30:00 PM"_qs << true << u"12:30:00.000"_qs << 11;
    QTest::newRow("1 PM") << u"1:02:03 PM"_qs << true << u"13:02:03.000"_qs << 10;
    QTest::newRow("PM only as a word") << u"10:25:58 PMTU probe"_qs << true << u"10:25:58.000"_qs << 9;
    QTest::newRow("AMx is text") << u"10:25:58 AMx"_qs << true << u"10:25:58.000"_qs << 9;
    QTest::newRow("month-name form falls back")
        << u"10:00:00.000 5 packets lost"_qs << true << u"10:00:00.000"_qs << 13;
    // Hours, minutes and seconds are not checked against their ranges.
    QTest::newRow("hour as read") << u"25:61:99"_qs << true << u"25:61:99.000"_qs << 8;
    QTest::newRow("date without time") << u"2023-03-17 word"_qs << false << u"unchanged"_qs << 0;
    QTest::newRow("no time") << u"hello world"_qs << false << u"unchanged"_qs << 0;
}

void TestLineHeader::timestamps()
{
    QFETCH(QString, input);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QFETCH(int, end);
    // A value that no parse can produce, which shows that a failed parse leaves the text alone.
    QString out = u"unchanged"_qs;
    qsizetype pos = 0;
    QCOMPARE(LineHeader::parseTimestamp(input, out, nullptr, &pos), ok);
    QCOMPARE(out, text);
    QCOMPARE(pos, qsizetype(end));
}

void TestLineHeader::timestampMilliseconds()
{
    QString text;
    qint64 ms = -1;
    QVERIFY(LineHeader::parseTimestamp(u"2000-01-02 00:00:01.5", text, &ms));
    // Milliseconds count from the start of the year 2000: one day is 86400000, and 1.5 seconds add
    // 1500.
    QCOMPARE(ms, qint64(86400000 + 1500));
    // A date that does not exist still parses as text, but its value in milliseconds is 0, the
    // same as after a failed parse.
    QVERIFY(LineHeader::parseTimestamp(u"02/30 10:00:00", text, &ms));
    QCOMPARE(ms, qint64(0)); // 30 February
    QVERIFY(!LineHeader::parseTimestamp(u"x", text, &ms));
    QCOMPARE(ms, qint64(0));
}

// A priority is facility * 8 + severity: 157 = 19 * 8 + 5 gives local3.notice. 191 is the highest
// with a named facility; 192 has facility 24, which falls back to local0 with severity 0. A number
// too large to hold reads as 0, so kern.emerg, yet its characters are used up. Without digits or a
// closing bracket the result is empty and the position does not move.
void TestLineHeader::priorities_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("end");
    QTest::newRow("157") << u"<157>x"_qs << u"local3.notice"_qs << 5;
    QTest::newRow("191") << u"<191>  x"_qs << u"local7.debug"_qs << 7;
    QTest::newRow("192") << u"<192>x"_qs << u"local0.emerg"_qs << 5;
    QTest::newRow("0") << u"<0>"_qs << u"kern.emerg"_qs << 3;
    QTest::newRow("too large") << u"<99999999999>x"_qs << u"kern.emerg"_qs << 13;
    QTest::newRow("not closed") << u"<13 x"_qs << QString() << 0;
    QTest::newRow("empty") << u"<>x"_qs << QString() << 0;
}

void TestLineHeader::priorities()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QFETCH(int, end);
    qsizetype pos = 0;
    QCOMPARE(LineHeader::parsePriority(input, pos), expected);
    QCOMPARE(pos, qsizetype(end));
}

QTEST_GUILESS_MAIN(TestLineHeader)
#include "tst_lineheader.moc"
