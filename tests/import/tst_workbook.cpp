/*
 * Checks the workbook import at two levels: direct calls to WorkbookReader for cells, serial
 * numbers and number formats, and whole loads through a Receiver for the lines, events and errors
 * that come out. A Python script run once in initTestCase writes the fixture workbooks into m_dir,
 * and the tests that read files depend on it. Each *_data function supplies the rows for the test
 * of the same name.
 */
#include "ConversionSupport.h"
#include "ReaderSupport.h"

#include "import/TempFiles.h"
#include "import/WorkbookReader.h"
#include "settings/Settings.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Renders a row as its number and its cells joined by bars, so wrong row numbers and lost blank
// cells both show in a comparison. A failed open becomes a one-element list with the error text,
// which the comparison then prints.
QStringList cellsOf(const QString& path)
{
    WorkbookReader workbook(path);
    if (workbook.open() != WorkbookReader::Status::Ok)
        return {u"cannot open: "_qs + workbook.errorText()};
    QStringList rows;
    workbook.readRows([&rows](int row, const QStringList& cells) {
        rows << QString::number(row) + u": " + cells.join(u'|');
        return true;
    });
    return rows;
}

} // namespace

class TestWorkbook final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cells_data();
    void cells();
    void displayLines_data();
    void displayLines();
    void refused_data();
    void refused();
    void namesThatAreNotWorkbooks();
    void serialNumbers_data();
    void serialNumbers();
    void formatKinds_data();
    void formatKinds();

private:
    QString fixture(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir m_dir;
};

void TestWorkbook::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Settings::initWithFile(m_dir.filePath(u"settings.ini"_qs));
    Settings::instance()->setValue(u"Window/MultiTab"_qs, false);
    QProcess python;
    const QString script = QFINDTESTDATA("data/make_workbooks.py");
    QVERIFY(!script.isEmpty());
    python.start(u"/usr/bin/python3"_qs, {script, m_dir.path()});
    // False here also covers an interpreter that did not start. A script that fails still
    // finishes, so its exit code is checked separately.
    QVERIFY(python.waitForFinished(120000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
}

void TestWorkbook::cells_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("rows");
    // These five rows are expected from five different files, so how a file stores its cells must
    // not show in the result. The empty field between two bars is a blank cell that keeps its
    // place, and a cell may hold a line feed.
    const QStringList basic{
        u"1: Time|Host|Message"_qs,
        u"2: 2023-03-17 13:25:58.962|10.1.2.3|[S=1] a"_qs,
        u"3: 2023-03-17T13:25:59.015|10.1.2.3|=\"[S=2] \" & \"x\""_qs,
        u"4: 13:26:00.000||line1\nline2 \"q\"|42|true"_qs,
        u"5: 2023-03-17T13:26:01.000||3.25"_qs,
    };
    for (const char* name : {"basic", "no-dimension", "wrong-dimension", "shared", "second-sheet"})
        QTest::newRow(name) << QString::fromLatin1(name) << basic;
    QStringList c3;
    // The same table moved to start at C3: row numbers grow by two and two blank cells come first,
    // so "1: Time|Host|Message" becomes "3: ||Time|Host|Message".
    for (const QString& r : basic) {
        // The first colon followed by a blank is the one after the row number; the colons inside
        // times come later in the string.
        const qsizetype colon = r.indexOf(u": ");
        c3 << QString::number(r.left(colon).toInt() + 2) + u": ||" + r.mid(colon + 2);
    }
    QTest::newRow("first cell C3") << u"c3"_qs << c3;
}

void TestWorkbook::cells()
{
    QFETCH(QString, file);
    QFETCH(QStringList, rows);
    QCOMPARE(cellsOf(m_dir.filePath(file + u".xlsx")), rows);
}

void TestWorkbook::displayLines_data()
{
    QTest::addColumn<QString>("file");
    for (const char* name : {"basic", "c3", "shared", "no-dimension"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestWorkbook::displayLines()
{
    QFETCH(QString, file);
    Receiver receiver;
    QVERIFY(receiver.load(m_dir.filePath(file + u".xlsx"), Qt::BlockingQueuedConnection));
    // Only the two ends of the event list are fixed: start and first data, then the finish as the
    // very last event.
    QCOMPARE(receiver.events.mid(0, 2), (QStringList{u"readStarted"_qs, u"readData"_qs}));
    QCOMPARE(receiver.events.constLast(), u"readFinished"_qs);
    // The conversion's share of the progress, before the load's own.
    QCOMPARE(receiver.progressValues.mid(0, 2), (QList<int>{1, 5}));
    QCOMPARE(receiver.texts.value(u"10.1.2.3"_qs),
             row(u"03/17 13:25:58.962"_qs, u"10.1.2.3"_qs, QString(), u"[S=1] a\n"_qs)
                 + row(u"03/17 13:25:59.015"_qs, u"10.1.2.3"_qs, QString(), u"=\"[S=2] \" & \"x\"\n"_qs));
    // Rows with a blank host go under 127.0.0.1. The first of them has a time but no date, so no
    // date is shown, and its second line is indented by 45 blanks. Its cells beyond the three
    // headed columns, 42 and true, do not appear.
    QCOMPARE(receiver.texts.value(u"127.0.0.1"_qs),
             row(u"13:26:00.000"_qs, u"127.0.0.1"_qs, QString(), u"line1\n"_qs) + blanks(45) + u"line2 \"q\"\n"
                 + row(u"03/17 13:26:01.000"_qs, u"127.0.0.1"_qs, QString(), u"3.25\n"_qs));
    // Nothing of the empty rows above a table, nor of its header, is shown.
    QVERIFY(!receiver.texts.contains(QString()));
    // Rows are counted, not display lines: the four data rows take five lines on display, because
    // one message has two.
    QCOMPARE(receiver.totalLines, 4);
}

void TestWorkbook::refused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("reason");
    QTest::newRow("cut in half") << u"truncated"_qs << u"error"_qs << u"archive is damaged"_qs;
    QTest::newRow("sheet not XML") << u"bad-sheet"_qs << u"error"_qs << u"worksheet is damaged"_qs;
    QTest::newRow("sheet shorter than declared") << u"declared-short"_qs << u"error"_qs << u"worksheet is damaged"_qs;
    // An empty reason makes refused() skip the checks of the error text; here the event itself
    // carries the limit, 300.
    QTest::newRow("sheet declared 3 GiB") << u"declared-huge"_qs << u"fileTooBig(300)"_qs << QString();
    QTest::newRow("text past 300 MiB") << u"bomb"_qs << u"fileTooBig(300)"_qs << QString();
}

void TestWorkbook::refused()
{
    QFETCH(QString, file);
    QFETCH(QString, event);
    QFETCH(QString, reason);
    Watchdog watchdog(120);
    Receiver receiver;
    QVERIFY(receiver.load(m_dir.filePath(file + u".xlsx"), Qt::BlockingQueuedConnection, 60000));
    // The refusal must be the only event: with no readStarted or readData before it, no part of
    // the workbook was delivered.
    QCOMPARE(receiver.events, QStringList{event});
    if (!reason.isEmpty()) {
        QVERIFY2(receiver.errorText.contains(reason), qPrintable(receiver.errorText));
        QVERIFY(receiver.errorText.contains(file + u".xlsx"));
    }
    // Nothing of a refused workbook is left for a later load to read by mistake.
    QVERIFY(!QFile::exists(privateTempPath(u"syslog_temp.xlsx"_qs)));
}

void TestWorkbook::namesThatAreNotWorkbooks()
{
    // A table named like a workbook is read as text; so is a workbook whose name ends in
    // capitals (the ending is compared case-sensitively).
    const QString csv = m_dir.filePath(u"table.xlsx"_qs);
    writeFile(csv, "Time,Message\n13:00:00,[S=1] from text\n");
    Receiver asText;
    QVERIFY(asText.load(csv, Qt::BlockingQueuedConnection));
    QCOMPARE(asText.texts.value(u"127.0.0.1"_qs),
             row(u"13:00:00.000"_qs, u"127.0.0.1"_qs, QString(), u"[S=1] from text\n"_qs));
    const QString upper = m_dir.filePath(u"BASIC.XLSX"_qs);
    // QFile::copy does not overwrite, so this needs a file system that tells BASIC.XLSX from
    // basic.xlsx.
    QVERIFY(QFile::copy(fixture("basic.xlsx"), upper));
    Receiver raw;
    QVERIFY(raw.load(upper, Qt::BlockingQueuedConnection));
    // A conversion reports 1 and 5 first, as displayLines() checks; no progress value at all shows
    // that none ran.
    QVERIFY(raw.progressValues.isEmpty());
    QCOMPARE(raw.events.constFirst(), u"readStarted"_qs);
    QVERIFY(!raw.texts.value(QString()).contains(u"[S=1] a"));
}

void TestWorkbook::serialNumbers_data()
{
    QTest::addColumn<double>("serial");
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("from1904");
    QTest::addColumn<QString>("text");
    // The kinds travel as int, which the data table stores and prints without knowing the enum.
    const int date = int(WorkbookReader::DateKind::Date);
    const int time = int(WorkbookReader::DateKind::Time);
    const int both = int(WorkbookReader::DateKind::DateTime);
    QTest::newRow("day one") << 1.0 << date << false << u"1900-01-01"_qs;
    // The 1900 date system counts a 29 February 1900 that did not exist as serial 60. So 59 is 28
    // February and 61 is 1 March, and later dates are one day less than a plain count gives.
    QTest::newRow("before the day that never was") << 59.0 << date << false << u"1900-02-28"_qs;
    QTest::newRow("after it") << 61.0 << date << false << u"1900-03-01"_qs;
    // The fraction is the part of the day: 0.559710821759 * 86400 is 48359.015 seconds, which is
    // 13:25:59.015.
    QTest::newRow("date and time") << 45002.559710821759 << both << false << u"2023-03-17T13:25:59.015"_qs;
    // The fraction is less than a millisecond short of a full day. Rounding must carry into the
    // date, giving the 18th at 00:00 and not the 17th at 24:00.
    QTest::newRow("rounds up to midnight") << 45002.9999999999 << both << false << u"2023-03-18T00:00:00.000"_qs;
    QTest::newRow("time of day") << 0.5 << time << false << u"12:00:00.000"_qs;
    QTest::newRow("1904 system") << 0.0 << date << true << u"1904-01-01"_qs;
    QTest::newRow("no date format") << 3.25 << int(WorkbookReader::DateKind::None) << false << u"3.25"_qs;
    // A serial that gives no usable date comes back as a plain number, not as an empty text.
    QTest::newRow("out of range") << 1e12 << date << false << u"1e+12"_qs;
}

void TestWorkbook::serialNumbers()
{
    QFETCH(double, serial);
    QFETCH(int, kind);
    QFETCH(bool, from1904);
    QFETCH(QString, text);
    QCOMPARE(WorkbookReader::serialToText(serial, WorkbookReader::DateKind(kind), from1904), text);
}

void TestWorkbook::formatKinds_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("kind");
    using K = WorkbookReader::DateKind;
    // The built-in rows have no format code, so the id alone decides; the custom rows below are
    // judged by their code.
    QTest::newRow("built-in date") << 14 << QString() << int(K::Date);
    QTest::newRow("built-in time") << 21 << QString() << int(K::Time);
    QTest::newRow("built-in date and time") << 22 << QString() << int(K::DateTime);
    QTest::newRow("built-in number") << 2 << QString() << int(K::None);
    QTest::newRow("custom date and time") << 165 << u"yyyy-mm-dd hh:mm:ss.000"_qs << int(K::DateTime);
    // The letter m is ambiguous: beside y it means months and makes a date, beside s in the next
    // row it means minutes and makes a time.
    QTest::newRow("month and year") << 166 << u"mmm yyyy"_qs << int(K::Date);
    QTest::newRow("minutes and seconds") << 167 << u"mm:ss"_qs << int(K::Time);
    QTest::newRow("elapsed hours") << 168 << u"[h]:mm"_qs << int(K::Time);
    // The d in [Red] and the letters of the quoted word must not count as date parts; the same
    // goes for the d after a backslash in the next row.
    QTest::newRow("quoted letters, colour") << 169 << u"[Red]0.00\" days\""_qs << int(K::None);
    QTest::newRow("escaped letters") << 170 << u"0\\d"_qs << int(K::None);
    QTest::newRow("general") << 171 << u"General"_qs << int(K::None);
}

void TestWorkbook::formatKinds()
{
    QFETCH(int, id);
    QFETCH(QString, code);
    QFETCH(int, kind);
    QCOMPARE(int(WorkbookReader::formatKind(id, code)), kind);
}

QTEST_GUILESS_MAIN(TestWorkbook)
#include "tst_workbook.moc"
