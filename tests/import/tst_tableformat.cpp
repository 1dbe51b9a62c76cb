/*
 * Checks the reading of log tables in comma- or tab-separated form, from single records up to
 * whole files. The lower tests feed lines to the text and the byte record reader and compare the
 * fields of both. The middle ones convert a text in memory and compare display lines, hosts and
 * the detected format. The last one lets Python write a file and reads it back through a Receiver,
 * so the quoting rules are tested against a writer that is not part of the program.
 */
#include "ConversionSupport.h"
#include "ReaderSupport.h"

#include "import/formats/TableFormat.h"
#include "settings/Settings.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A fixed path: pythonCsv() needs an interpreter exactly there and fails without one.
const QString python = QStringLiteral("/usr/bin/python3");

// Runs a Python script with the arguments; the test fails when it does not end cleanly.
bool runPython(const QString& script, const QStringList& arguments)
{
    QProcess p;
    p.start(python, QStringList{QStringLiteral("-c"), script} + arguments);
    // waitForFinished() gives up after 60 seconds and also returns false when the program could
    // not be started. The exit status is asked before the exit code, because the code means
    // nothing after a crash.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s", p.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace

class TestTableFormat final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void records_data();
    void records();
    void displayLines_data();
    void displayLines();
    void detection_data();
    void detection();
    void pythonCsv_data();
    void pythonCsv();

private:
    QTemporaryDir m_dir;
};

void TestTableFormat::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Settings::initWithFile(m_dir.filePath(u"settings.ini"_qs));
    // Holds for the whole run, as no later test changes it.
    Settings::instance()->setValue(u"Window/MultiTab"_qs, false);
}

void TestTableFormat::records_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QStringList>("lines");
    // One entry for each line fed: whether the record is complete after that line. records() uses
    // the line's index for it, so both lists need the same length.
    QTest::addColumn<QList<bool>>("complete");
    QTest::addColumn<QStringList>("fields");

    QTest::newRow("doubled quote") << u","_qs << QStringList{u"a,\"b\"\"c\",d"_qs} << QList<bool>{true}
                                   << QStringList{u"a"_qs, u"b\"c"_qs, u"d"_qs};
    QTest::newRow("characters past ASCII")
        << u","_qs << QStringList{u"\u00e9t\u00e9,\"\u4e2d, \u6587\""_qs} << QList<bool>{true}
        << QStringList{u"\u00e9t\u00e9"_qs, u"\u4e2d, \u6587"_qs};
    // Text after the closing quote still belongs to the field, and so does quoted text that starts
    // in the middle of one, as in the row after next. In both cases the quotes themselves are
    // dropped.
    QTest::newRow("text after a closing quote")
        << u","_qs << QStringList{u"\"x\"y,z"_qs} << QList<bool>{true} << QStringList{u"xy"_qs, u"z"_qs};
    QTest::newRow("empty quoted field") << u","_qs << QStringList{u"\"\",x"_qs} << QList<bool>{true}
                                        << QStringList{QString(), u"x"_qs};
    QTest::newRow("quote inside a field")
        << u","_qs << QStringList{u"ab\"cd\",e"_qs} << QList<bool>{true} << QStringList{u"abcd"_qs, u"e"_qs};
    // A separator at the end of the line opens one more field, which is empty.
    QTest::newRow("empty last field") << u","_qs << QStringList{u"a,"_qs} << QList<bool>{true}
                                      << QStringList{u"a"_qs, QString()};
    // A line break inside quotes is stored as the two characters backslash and n, not as a real
    // line end. The empty second line adds a break of its own, so there are two in a row.
    QTest::newRow("over three lines") << u","_qs << QStringList{u"t,\"line1"_qs, QString(), u"line3\",x"_qs}
                                      << QList<bool>{false, false, true}
                                      << QStringList{u"t"_qs, u"line1\\n\\nline3"_qs, u"x"_qs};
    // Outside quotes an empty line completes nothing and leaves no field behind; the next line
    // starts the record.
    QTest::newRow("empty line outside quotes")
        << u","_qs << QStringList{QString(), u"a"_qs} << QList<bool>{false, true} << QStringList{u"a"_qs};
    // With tabs a quote is an ordinary character and stays in the field. Two tabs in a row enclose
    // an empty field.
    QTest::newRow("tabs, no quoting") << u"\t"_qs << QStringList{u"a\t\"b\t\tc\""_qs} << QList<bool>{true}
                                      << QStringList{u"a"_qs, u"\"b"_qs, QString(), u"c\""_qs};
}

void TestTableFormat::records()
{
    QFETCH(QString, separator);
    QFETCH(QStringList, lines);
    QFETCH(QList<bool>, complete);
    QFETCH(QStringList, fields);
    // The text records of the reader and the byte records of the order test must agree.
    TableRecord record;
    ByteTableRecord bytes;
    // The separator has to be set before the first line is fed, as it also decides whether quotes
    // have a meaning.
    record.setSeparator(separator.at(0).unicode());
    bytes.setSeparator(separator.at(0).unicode());
    // Both readers get the same line and must agree after each one, not just at the end of the
    // record.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray utf8 = lines[i].toUtf8();
        QCOMPARE(record.feed(lines[i]), complete[i]);
        QCOMPARE(bytes.feed(utf8), complete[i]);
    }
    QStringList got, gotBytes;
    for (qsizetype i = 0; i < record.fieldCount(); ++i)
        got << record.field(i).toString();
    for (qsizetype i = 0; i < bytes.fieldCount(); ++i)
        gotBytes << QString::fromUtf8(bytes.field(i));
    QCOMPARE(got, fields);
    QCOMPARE(gotBytes, fields);
}

void TestTableFormat::displayLines_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("hosts");

    const QString notice = u"local0.notice"_qs;
    // Facility and severity come from two columns and are joined to local3.notice.
    QTest::newRow("named columns, quoted")
        << QByteArray("Timestamp,Facility,Severity,HostName,SyslogMessage\n"
                      "\"2023-01-21T10:11:12.345Z\",local3,notice,\"10.0.0.2\",\"[S=4] hello\"\n")
        << QStringList{u"01/21 10:11:12.345  10.0.0.2        local3.notice  [S=4] hello"_qs}
        << QStringList{u"10.0.0.2"_qs};
    // 134 = 16 * 8 + 6 gives local0.info, and the priority is cut from the message.
    QTest::newRow("priority at the start of the message")
        << QByteArray("time,host,message\n2023-03-17 13:25:58,gw1,<134>hello\n")
        << QStringList{u"03/17 13:25:58.000  gw1             local0.info    hello"_qs} << QStringList{u"gw1"_qs};
    // With both columns present the time is taken from Time and the date is not shown. As the
    // table has no facility, severity or priority at all, the 15 characters of that column stay
    // blank.
    QTest::newRow("time before date; no priority anywhere")
        << QByteArray("Date,Time,Message\n2023-01-21,10:11:12,hi\n")
        << QStringList{u"10:11:12.000  127.0.0.1       "_qs + blanks(15) + u"hi"} << QStringList{u"127.0.0.1"_qs};
    // Name and address are joined with a bar. The second record has an empty Host field, so the
    // name stands alone, without the bar.
    QTest::newRow("device name and host")
        << QByteArray("Timestamp,DeviceName,Host,Message\n2023-03-17 13:25:58,sbc1,10.0.0.9,xy\n"
                      "2023-03-17 13:25:59,sbc1,,yz\n")
        << QStringList{row(u"03/17 13:25:58.000"_qs, u"sbc1|10.0.0.9"_qs, QString(), u"xy"_qs),
                       row(u"03/17 13:25:59.000"_qs, u"sbc1"_qs, QString(), u"yz"_qs)}
        << QStringList{u"sbc1|10.0.0.9"_qs, u"sbc1"_qs};
    // A bare 134 in the Priority column is not split into facility and severity, unlike "<134>" at
    // the start of a message. It takes the place of the severity, behind the default local0.
    QTest::newRow("numeric priority is kept as written")
        << QByteArray("Timestamp,Priority,Message\n2023-03-17 13:25:58,134,xy\n")
        << QStringList{row(u"03/17 13:25:58.000"_qs, u"127.0.0.1"_qs, u"local0.134"_qs, u"xy"_qs)}
        << QStringList{u"127.0.0.1"_qs};
    // The number in "local3 (19)" is dropped and Informational is shortened to info. A severity
    // field that holds both parts serves for both. The third record has the columns but no values
    // and gets local0.notice, whereas a table without such columns leaves the place blank.
    QTest::newRow("names with numbers, informational, both in one column")
        << QByteArray("Time,Facility,Severity,Message\n13:00:00,local3 (19),Informational,ab\n"
                      "13:00:01,,local4.warning,cd\n13:00:02,,,ef\n")
        << QStringList{row(u"13:00:00.000"_qs, u"127.0.0.1"_qs, u"local3.info"_qs, u"ab"_qs),
                       row(u"13:00:01.000"_qs, u"127.0.0.1"_qs, u"local4.warning"_qs, u"cd"_qs),
                       row(u"13:00:02.000"_qs, u"127.0.0.1"_qs, notice, u"ef"_qs)}
        << QStringList(3, u"127.0.0.1"_qs);
    QTest::newRow("tab-separated, quotes kept")
        << QByteArray("Timestamp\tMessage\n2023-03-17 13:25:58\tsay \"hi\"\n")
        << QStringList{row(u"03/17 13:25:58.000"_qs, u"127.0.0.1"_qs, QString(), u"say \"hi\""_qs)}
        << QStringList{u"127.0.0.1"_qs};
    // The stored breaks become real lines again. The 51 blanks are 12 + 2 for the time, 16 for the
    // host, 15 for the facility and 6 for "[S=1] ". The three lines remain one entry with one
    // host.
    QTest::newRow("a message over three lines")
        << QByteArray("Time,Message\n13:00:00,\"[S=1] one\ntwo\nthree\"\n13:00:01,next\n")
        << QStringList{row(u"13:00:00.000"_qs, u"127.0.0.1"_qs, QString(), u"[S=1] one\n"_qs) + blanks(51) + u"two\n"
                           + blanks(51) + u"three",
                       row(u"13:00:01.000"_qs, u"127.0.0.1"_qs, QString(), u"next"_qs)}
        << QStringList(2, u"127.0.0.1"_qs);
    // Five records give four lines, because the one without a time is left out. A PID goes before
    // the message in brackets, the text up to "docker" is cut, and mask tags are removed only as a
    // pair: <NUM> has no closing tag and stays.
    QTest::newRow("records without a time, pid, docker, mask tags")
        << QByteArray("Time,PID,Message\n13:00:00,,first\n,,no time\n13:00:01,42,with pid\n"
                      "13:00:02,,host1 docker  web-1 | GET /\n13:00:03,,from <IP>10.0.0.1</IP> and <NUM>5\n")
        << QStringList{row(u"13:00:00.000"_qs, u"127.0.0.1"_qs, QString(), u"first"_qs),
                       row(u"13:00:01.000"_qs, u"127.0.0.1"_qs, QString(), u"[42] with pid"_qs),
                       row(u"13:00:02.000"_qs, u"127.0.0.1"_qs, QString(), u"web-1 | GET /"_qs),
                       row(u"13:00:03.000"_qs, u"127.0.0.1"_qs, QString(), u"from 10.0.0.1 and <NUM>5"_qs)}
        << QStringList(4, u"127.0.0.1"_qs);
}

void TestTableFormat::displayLines()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, lines);
    QFETCH(QStringList, hosts);
    // A new state for each row, so no board id from an earlier row can replace the expected
    // 127.0.0.1.
    ImportState state;
    const Conversion c = convert(text, state);
    QCOMPARE(c.format, int(LogFormat::Table));
    QCOMPARE(c.lines, lines);
    QCOMPARE(c.hosts, hosts);
}

void TestTableFormat::detection_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("skip");

    // A header line is not enough for a table: the record after it must have a time and a message.
    // The rows that meet this expect format 7, the others 0.
    QTest::newRow("comma-separated") << QByteArray("Time,Message\n13:00:00,x\n") << 7 << 0;
    QTest::newRow("tab-separated") << QByteArray("Time\tMessage\n13:00:00\tx\n") << 7 << 0;
    QTest::newRow("no message column") << QByteArray("Time,Host\n\"13:00:00\",x\n") << 0 << 0;
    QTest::newRow("header names are case-sensitive") << QByteArray("TIME,MESSAGE\n\"13:00:00\",x\n") << 0 << 0;
    // No record follows the header, so there is nothing that could confirm it.
    QTest::newRow("header at the end of the file") << QByteArray("Time,Message\n") << 0 << 0;
    // A header whose first record fails the test does not end the search; the second header is
    // found and its record accepted. The next row does the same with an empty message.
    QTest::newRow("first record without a time, then a header")
        << QByteArray("Time,Message\nsoon,x\nTime,Message\n13:00:00,x\n") << 7 << 1;
    QTest::newRow("first record without a message")
        << QByteArray("Time,Message\n13:00:00,\nTime,Message\n13:00:00,x\n") << 7 << 1;
    // The quote never closes, so each further line would belong to the first record. 1200 lines of
    // 1001 bytes are 1,201,200 bytes, more than the 1,048,576 of 1 MiB at which detection gives
    // up.
    QByteArray runaway = "Time,Message\n13:00:00,\"open quote\n";
    for (int i = 0; i < 1200; ++i)
        runaway += QByteArray(1000, 'x') + '\n';
    QTest::newRow("a first record past 1 MiB is no table") << runaway << 0 << 0;
}

void TestTableFormat::detection()
{
    QFETCH(QByteArray, text);
    QFETCH(int, format);
    QFETCH(int, skip);
    ImportState state;
    const Conversion c = convert(text, state);
    QCOMPARE(c.format, format);
    QCOMPARE(c.skip, skip);
}

void TestTableFormat::pythonCsv_data()
{
    QTest::addColumn<QString>("dialect");
    QTest::newRow("csv") << u"excel"_qs;
    QTest::newRow("tsv") << u"excel-tab"_qs;
}

void TestTableFormat::pythonCsv()
{
    // Written by Python's csv module, read back by the file reader: every message must come
    // out as it went in, its line breaks restored under the message text.
    QFETCH(QString, dialect);
    const QString path = m_dir.filePath(u"python-%1.csv"_qs.arg(dialect));
    // With -c the arguments start at sys.argv[1]: first the path, then the dialect. Python's csv
    // writer ends rows with CR LF, while the expected texts have a plain line end. Without quoting
    // or an escape character the writer raises an error on a field with a line break, so the
    // tab-separated file leaves that record out; quotechar=None lets quotes through unchanged.
    const QString script = uR"(
import csv, sys
tsv = sys.argv[2] == 'excel-tab'
rows = [
    ('2023-03-17T13:25:58.100Z', '10.0.0.1', 'local3', 'notice', '[S=1] [SID=ab:1:2] plain'),
    ('2023-03-17T13:25:58.200Z', '10.0.0.1', 'local3', 'warning', 'comma, and "quotes" inside'),
    ('2023-03-17T13:25:58.300Z', '10.0.0.2', 'local0', 'err', 'say ""hi"" twice'),
    ('2023-03-17T13:25:58.400Z', '10.0.0.2', 'local0', 'info', 'INVITE sip:1@x SIP/2.0\nVia: SIP/2.0/UDP 1.2.3.4\n\nv=0'),
]
with open(sys.argv[1], 'w', newline='') as f:
    if tsv:
        w = csv.writer(f, dialect='excel-tab', quoting=csv.QUOTE_NONE, escapechar=None, quotechar=None)
        rows = [r for r in rows if '\n' not in r[4]]
    else:
        w = csv.writer(f)
    w.writerow(['Timestamp', 'Host', 'Facility', 'Severity', 'Message'])
    w.writerows(rows)
)"_qs;
    QVERIFY(runPython(script, {path, dialect}));
    Receiver receiver;
    QVERIFY(receiver.load(path, Qt::BlockingQueuedConnection));
    const QString one = receiver.texts.value(u"10.0.0.1"_qs);
    const QString two = receiver.texts.value(u"10.0.0.2"_qs);
    QCOMPARE(one, row(u"03/17 13:25:58.100"_qs, u"10.0.0.1"_qs, u"local3.notice"_qs, u"[S=1] [SID=ab:1:2] plain\n"_qs)
                      + row(u"03/17 13:25:58.200"_qs, u"10.0.0.1"_qs, u"local3.warning"_qs,
                            u"comma, and \"quotes\" inside\n"_qs));
    // The message holds two quotes on each side of "hi". The csv form doubles them to four, and
    // reading must bring them back to two.
    QString expectedTwo = row(u"03/17 13:25:58.300"_qs, u"10.0.0.2"_qs, u"local0.err"_qs, u"say \"\"hi\"\" twice\n"_qs);
    // Only the comma-separated file has the record with line breaks. Its message has no tags, so
    // the 51 blanks are 18 + 2 for the time with its date, 16 for the host and 15 for the
    // facility. The empty line inside the message keeps its blanks as well.
    if (dialect == u"excel")
        expectedTwo += row(u"03/17 13:25:58.400"_qs, u"10.0.0.2"_qs, u"local0.info"_qs, u"INVITE sip:1@x SIP/2.0\n"_qs)
                       + blanks(51) + u"Via: SIP/2.0/UDP 1.2.3.4\n" + blanks(51) + u"\n" + blanks(51) + u"v=0\n";
    QCOMPARE(two, expectedTwo);
    // Records are counted, not lines on the screen: the INVITE takes four lines and counts once.
    QCOMPARE(receiver.totalLines, dialect == u"excel" ? 4 : 3);
}

QTEST_GUILESS_MAIN(TestTableFormat)
#include "tst_tableformat.moc"
