/*
 * Checks in which order the records of a log file come out when it is opened with sorting on or
 * off. Test files carry "id=" markers, so an order is compared as a list of ids and the rest of
 * the display text plays no part. load() stores the setting, writes a numbered file, reads it
 * through a Receiver and returns the markers shown for one host. The tests that need the text
 * itself run a Receiver of their own. Settings and files live in one temporary directory, set up
 * by initTestCase() before the other tests run.
 */
#include "ReaderSupport.h"

#include "settings/Settings.h"

#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The "id=" markers of the text, in order.
QStringList markers(const QString& text)
{
    // The match is case-sensitive, so the "[SID=...]" tags in the test lines are not taken for
    // markers. \w+ ends at the first blank or quote: "id=b" followed by a blank and more text
    // gives "b".
    static const QRegularExpression id(QStringLiteral("id=(\\w+)"));
    QStringList out;
    for (const QRegularExpressionMatch& m : id.globalMatch(text))
        out << m.captured(1);
    return out;
}

QByteArray tagged(int sequence, const char* id, const char* extra = " [SID=ab:1:2]")
{
    return "<134>Mar 17 10:00:00 10.0.0.1 [S=" + QByteArray::number(sequence) + "]" + extra + " id=" + id + '\n';
}

} // namespace

class TestSortOnOpen final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void order_data();
    void order();
    void continuationsStayWithTheirRecord();
    void leadingLinesAndByteOrderMark_data();
    void leadingLinesAndByteOrderMark();
    void wideEncoding();
    void tableEncodings_data();
    void tableEncodings();

private:
    QStringList load(const QByteArray& content, bool sortOnOpen, const QString& host);
    QTemporaryDir m_dir;
    // Number of files load() has written so far. It is raised before use, so afterwards it names
    // the file written last; tableEncodings() relies on this.
    int m_files = 0;
};

void TestSortOnOpen::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Setting values stay from one test to the next, which is why each test stores File/SortOnOpen
    // itself or leaves that to load().
    Settings::initWithFile(m_dir.filePath(u"settings.ini"_qs));
}

QStringList TestSortOnOpen::load(const QByteArray& content, bool sortOnOpen, const QString& host)
{
    Settings::instance()->setValue(u"File/SortOnOpen"_qs, sortOnOpen);
    // A new name for each call (file1.log, file2.log and so on) keeps the content of one data row
    // apart from that of the next.
    const QString path = m_dir.filePath(u"file%1.log"_qs.arg(++m_files));
    writeFile(path, content);
    Receiver receiver;
    // A failed load is returned as a one-element list, so the caller's comparison fails and prints
    // this text instead of an empty list. QVERIFY cannot be used here, as it returns without a
    // value.
    if (!receiver.load(path, Qt::BlockingQueuedConnection))
        return {u"timed out"_qs};
    return markers(receiver.texts.value(host));
}

void TestSortOnOpen::order_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("sortOnOpen");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("ids");

    const QString device = u"10.0.0.1"_qs;
    QByteArray rising;
    for (int i = 1; i <= 11; ++i)
        rising += tagged(i, QByteArray::number(i).constData());
    // The order is judged from the start of the file: after eleven records with rising numbers the
    // file counts as sorted, and the record with number 5 stays last although it would belong
    // after the fifth.
    QTest::newRow("eleven rising records decide")
        << rising + tagged(5, "late") << true << device
        << (QStringList{u"1"_qs, u"2"_qs, u"3"_qs, u"4"_qs, u"5"_qs, u"6"_qs, u"7"_qs, u"8"_qs, u"9"_qs, u"10"_qs,
                        u"11"_qs, u"late"_qs});
    // Numbers 1, 3, 2: the step back comes at the third record, early enough to have the file
    // sorted. The next row uses the same bytes with the setting off and expects them in file
    // order.
    const QByteArray third = tagged(1, "a") + tagged(3, "c") + tagged(2, "b");
    QTest::newRow("third record smaller") << third << true << device << QStringList{u"a"_qs, u"b"_qs, u"c"_qs};
    QTest::newRow("sort on open off") << third << false << device << QStringList{u"a"_qs, u"c"_qs, u"b"_qs};
    // The numbers are again 1, 3, 2, but the last line carries local1.notice. Its 2 is not
    // compared with the 3 before it, so no step back is seen and the file stays as it is.
    QTest::newRow("call detail records count apart")
        << tagged(1, "a") + tagged(3, "c") + tagged(2, "cdr", " [SID=ab:1:2] local1.notice") << true << device
        << QStringList{u"a"_qs, u"c"_qs, u"cdr"_qs};
    QTest::newRow("tags without a session tag count apart") << tagged(1, "a") + tagged(3, "c") + tagged(2, "b", "")
                                                            << true << device << QStringList{u"a"_qs, u"c"_qs, u"b"_qs};
    // Compared as text, "10" would come before "8" and "9". The lines name no host, so their text
    // is looked up under 127.0.0.1.
    QTest::newRow("numbers, not text") << QByteArray(
        "[S=9] [SID=1] id=nine\n[S=8] [SID=1] id=eight\n[S=10] [SID=1] id=ten\n")
                                       << true << u"127.0.0.1"_qs << QStringList{u"eight"_qs, u"nine"_qs, u"ten"_qs};
    // The time goes before the number: the February record has the highest number, 3, and still
    // comes first. Comparing whole lines as text would go wrong at the priorities already, since
    // "<134>" sorts before "<13>".
    QTest::newRow("time stamps, not text")
        << QByteArray("<134>Mar 17 10:00:02 host1 [S=2] [SID=1] id=b\n<150>Mar 17 10:00:01 host1 [S=1] [SID=1] id=a\n"
                      "<13>Feb 17 10:00:00 host1 [S=3] [SID=1] id=c\n")
        << true << u"host1"_qs << QStringList{u"c"_qs, u"a"_qs, u"b"_qs};
    QTest::newRow("a tag after nine blanks continues its record")
        << QByteArray("[S=2] [SID=1] id=b\n         [S=9] [SID=1] id=inner\n[S=1] [SID=1] id=a\n") << true
        << u"127.0.0.1"_qs << QStringList{u"a"_qs, u"b"_qs, u"inner"_qs};
    // The record that has to move to the front is the one that ends without a line end.
    QTest::newRow("a last line without a line end")
        << QByteArray("[S=2] [SID=1] id=two\n[S=3] [SID=1] id=three\n[S=1] [SID=1] id=one") << true << u"127.0.0.1"_qs
        << QStringList{u"one"_qs, u"two"_qs, u"three"_qs};
    // The times run backwards, but without [S=] tags this is no reason to sort, unlike in the
    // tables below.
    QTest::newRow("untagged lines stay as they are")
        << QByteArray("<134>Mar 17 10:00:02 host1 id=b\n<134>Mar 17 10:00:01 host1 id=a\n") << true << u"host1"_qs
        << QStringList{u"b"_qs, u"a"_qs};

    const QByteArray header = "Timestamp,Host,Message\n";
    // Tables are put in time order even with the setting off.
    QTest::newRow("table newest first, whatever the setting")
        << header
               + "2023-03-17 10:00:02,10.0.0.1,id=c\n2023-03-17 10:00:01,10.0.0.1,id=b\n"
                 "2023-03-17 10:00:00,10.0.0.1,id=a\n"
        << false << device << QStringList{u"a"_qs, u"b"_qs, u"c"_qs};
    QTest::newRow("table of two devices, each in order")
        << header
               + "2023-03-17 10:00:05,10.0.0.1,id=a\n2023-03-17 10:00:01,10.0.0.2,id=x\n"
                 "2023-03-17 10:00:06,10.0.0.1,id=b\n2023-03-17 10:00:02,10.0.0.2,id=y\n"
        << true << device << QStringList{u"a"_qs, u"b"_qs};
    // Three keys in turn: the time puts "early" first though it is last in the file, then the
    // number puts 2 before 3, and the two rows numbered 2 keep their file order.
    QTest::newRow("table rows of one time by their numbers, then in file order")
        << header
               + "2023-03-17 10:00:00,10.0.0.1,[S=3] id=s3\n2023-03-17 10:00:00,10.0.0.1,[S=2] id=s2\n"
                 "2023-03-17 10:00:00,10.0.0.1,[S=2] id=s2later\n2023-03-17 09:00:00,10.0.0.1,id=early\n"
        << true << device << QStringList{u"early"_qs, u"s2"_qs, u"s2later"_qs, u"s3"_qs};
    // A quoted field may run over a line end, so "second line" moves together with b. The quote
    // before "id=open" is never closed, and that record does not appear in the result.
    QTest::newRow("table rows over several lines, an incomplete last record")
        << header
               + "2023-03-17 10:00:02,10.0.0.1,\"id=b\nsecond line\"\n2023-03-17 10:00:01,10.0.0.1,id=a\n"
                 "2023-03-17 10:00:03,10.0.0.1,\"id=open\n"
        << true << device << QStringList{u"a"_qs, u"b"_qs};
}

void TestSortOnOpen::order()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, sortOnOpen);
    QFETCH(QString, host);
    QFETCH(QStringList, ids);
    QCOMPARE(load(content, sortOnOpen, host), ids);
}

void TestSortOnOpen::continuationsStayWithTheirRecord()
{
    Settings::instance()->setValue(u"File/SortOnOpen"_qs, true);
    const QString path = m_dir.filePath(u"continued.log"_qs);
    writeFile(path, "13:00:02 10.0.0.1 [S=2] [SID=1] id=b\n   b's second line\n"
                    "13:00:01 10.0.0.1 [S=1] [SID=1] id=a\n   a's second line\n");
    Receiver receiver;
    QVERIFY(receiver.load(path, Qt::BlockingQueuedConnection));
    // The text ends with a line end, which would give an empty fifth part; SkipEmptyParts drops
    // it. The size is checked before the lines are indexed.
    const QStringList lines = receiver.texts.value(u"10.0.0.1"_qs).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines[0].endsWith(u"id=a"));
    QVERIFY(lines[1].endsWith(u" a's second line"));
    QVERIFY(lines[2].endsWith(u"id=b"));
    QVERIFY(lines[3].endsWith(u" b's second line"));
}

void TestSortOnOpen::leadingLinesAndByteOrderMark_data()
{
    QTest::addColumn<QByteArray>("lead");
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf");
    // The literal is split because a hex escape takes in all hex digits that follow: "\xbfE" would
    // be read as one escape, as E is a hex digit.
    QTest::newRow("mark and a title line") << QByteArray("\xef\xbb\xbf"
                                                         "Exported log\n");
    QTest::newRow("two title lines") << QByteArray("Exported log\n\n");
}

void TestSortOnOpen::leadingLinesAndByteOrderMark()
{
    // The copy is read whole: the lines before the first record are shown as read, and a byte
    // order mark stays at the start of the file instead of travelling with the first record.
    QFETCH(QByteArray, lead);
    Settings::instance()->setValue(u"File/SortOnOpen"_qs, true);
    const QString path = m_dir.filePath(u"lead.log"_qs);
    writeFile(path, lead + "[S=2] [SID=1] id=b\n[S=3] [SID=1] id=c\n[S=1] [SID=1] id=a\n");
    Receiver receiver;
    QVERIFY(receiver.load(path, Qt::BlockingQueuedConnection));
    // Numbers 2, 3, 1 force a sort that moves the first record, b, away from the start of the
    // file. A mark glued to that record would then turn up inside the text as U+FEFF.
    const QString device = receiver.texts.value(u"127.0.0.1"_qs);
    QCOMPARE(markers(device), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
    QVERIFY(!device.contains(QChar(0xFEFF)));
    // The mark is three bytes long in UTF-8 and is not part of the title. Lines that belong to no
    // device are found under the empty host name.
    QByteArray title = lead.startsWith("\xef\xbb\xbf") ? lead.mid(3) : lead;
    QCOMPARE(receiver.texts.value(QString()), QString::fromUtf8(title));
}

void TestSortOnOpen::wideEncoding()
{
    // A UTF-16 file is copied in its own encoding: every record keeps every character.
    Settings::instance()->setValue(u"File/SortOnOpen"_qs, true);
    // A line end is two bytes in UTF-16LE, 0A 00. Cutting records after the single byte 0A would
    // shift every character behind the cut, so the test looks for whole characters as well as for
    // the order.
    QStringEncoder encoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const QString text = u"[S=2] [SID=1] id=b \u00e9\n[S=1] [SID=1] id=a \u4e2d\n[S=3] [SID=1] id=c"_qs;
    const QString path = m_dir.filePath(u"wide.log"_qs);
    writeFile(path, encoder.encode(text));
    Receiver receiver;
    QVERIFY(receiver.load(path, Qt::BlockingQueuedConnection));
    const QString device = receiver.texts.value(u"127.0.0.1"_qs);
    QCOMPARE(markers(device), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
    QVERIFY(device.contains(u"id=a \u4e2d\n"));
    QVERIFY(device.contains(u"id=b \u00e9\n"));
}

void TestSortOnOpen::tableEncodings_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("mark");
    QTest::newRow("UTF-8") << int(QStringConverter::Utf8) << false;
    QTest::newRow("UTF-8 with a mark") << int(QStringConverter::Utf8) << true;
    QTest::newRow("UTF-16") << int(QStringConverter::Utf16LE) << true;
}

void TestSortOnOpen::tableEncodings()
{
    // UTF-8 tables are tested as bytes, others as text: both give the same order and copy.
    QFETCH(int, encoding);
    QFETCH(bool, mark);
    QStringEncoder encoder(QStringConverter::Encoding(encoding),
                           mark ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    const QString text = u"Title line\nTime,Host,Message\n"
                         "2023-03-17 10:00:02,10.0.0.1,\"id=c \u4e2d\"\n2023-03-17 10:00:00,10.0.0.1,\"id=a\nmore\"\n"
                         "2023-03-17 10:00:01,10.0.0.1,id=b \u00e9"_qs;
    // encode() converts only when its result is turned into a string. Storing it as a QByteArray
    // does this here, before hasError() is asked.
    const QByteArray bytes = encoder.encode(text);
    QVERIFY(!encoder.hasError());
    QCOMPARE(load(bytes, false, u"10.0.0.1"_qs), (QStringList{u"a"_qs, u"b"_qs, u"c"_qs}));
    // load() returns markers only, so the file it has just written is read a second time for its
    // text. m_files still holds that file's number.
    const QString path = m_dir.filePath(u"file%1.log"_qs.arg(m_files));
    Receiver receiver;
    QVERIFY(receiver.load(path, Qt::BlockingQueuedConnection));
    QCOMPARE(receiver.texts.value(QString()), u"Title line\n"_qs);
    const QString device = receiver.texts.value(u"10.0.0.1"_qs);
    // The row of b is the last in the file and has no line end there; in the text it has one.
    QVERIFY(device.contains(u"id=b \u00e9\n"));
    QVERIFY(device.contains(u"id=c \u4e2d\n"));
    QVERIFY(device.contains(u"id=a\n"));
}

// The guiless main creates a QCoreApplication, so the test needs no display. The .moc include
// below is required because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestSortOnOpen)
#include "tst_sortonopen.moc"
