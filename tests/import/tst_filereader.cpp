/*
 * Runs the reader thread on real files and checks what it hands over: the order of its signals,
 * the split of text by host, the line and severity counts, and progress. A Receiver collects the
 * signals in the test thread, whose event loop must keep running, since a blocking connection
 * holds the reader until the slot has returned. Other tests stop a reader in mid-load or from its
 * own handler, or let it follow a growing file. One temporary directory serves them all, and the
 * big log in it is written once and reused.
 */
#include "ReaderSupport.h"

#include "import/FileReader.h"
#include "import/TempFiles.h"
#include "settings/Settings.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

// Priority 134 is 16 * 8 + 6, which the tests below expect as local0.info. Each line ends in a
// line feed, so the count of line feeds equals the count of messages.
QByteArray standardLines(int count, const QByteArray& host = "host1")
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "<134>Mar 17 13:25:58 " + host + " message number " + QByteArray::number(i) + '\n';
    return out;
}

// About `megabytes` MB of standard lines from four devices.
void writeBigFile(const QString& path, int megabytes)
{
    // One block of 10000 lines is built once and written repeatedly, so the numbers after "S="
    // start again at 0 with each block, and the file may overshoot the wanted size by up to a
    // block.
    QByteArray block;
    for (int i = 0; i < 10000; ++i)
        block += "2023-03-17T13:25:58.962Z 10.0.0." + QByteArray::number(i % 4) + " local3.notice [S="
                 + QByteArray::number(i) + "] [SID=abcdef:1:2] some text of a device message, long enough\n";
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    while (file.size() < qint64(megabytes) * 1000 * 1000)
        file.write(block);
}

} // namespace

class TestFileReader final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sequences_data();
    void sequences();
    void tooBigFile();
    void unreadablePath();
    void commentHeader_data();
    void commentHeader();
    void unrecognisedLinesBeforeFormat();
    void formatNoneUsesDisplayPrefix();
    void countsAndHosts();
    void progressWhileLoading();
    void progressCountsBytes_data();
    void progressCountsBytes();
    void stopDuringLoad_data();
    void stopDuringLoad();
    void stopFromOwnHandler();
    void followEmptyFileThenAppend();
    void followStartsNearEnd();
    void privateTempDirectory();

private:
    QTemporaryDir m_dir;
};

void TestFileReader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Done before the first reader is created, so the readers run with the settings file of this
    // directory.
    Settings::initWithFile(m_dir.filePath(u"settings.ini"_qs));
}

void TestFileReader::sequences_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("expected");
    // An empty file still starts and finishes, but hands over neither text nor a line count.
    QTest::newRow("empty") << QByteArray() << QStringList{u"readStarted"_qs, u"readFinished"_qs};
    QTest::newRow("4999 lines") << standardLines(
        4999) << QStringList{u"readStarted"_qs, u"readData"_qs, u"readLines(4999)"_qs, u"readFinished"_qs};
    // Lines go out in batches of 5000. A file of exactly that size must not be followed by an
    // empty batch, while 5001 lines give a second batch of one.
    QTest::newRow("5000 lines") << standardLines(
        5000) << QStringList{u"readStarted"_qs, u"readData"_qs, u"readLines(5000)"_qs, u"readFinished"_qs};
    QTest::newRow("5001 lines") << standardLines(5001)
                                << QStringList{u"readStarted"_qs, u"readData"_qs,     u"readLines(5000)"_qs,
                                               u"readData"_qs,    u"readLines(1)"_qs, u"readFinished"_qs};
}

void TestFileReader::sequences()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".log");
    writeFile(path, content);
    // The automatic type becomes a queued one across threads, so the reader doesn't wait for the
    // slots; the order of events must be the same as with the blocking type. Each pass needs a new
    // Receiver, as its events add up.
    for (const auto type : {Qt::BlockingQueuedConnection, Qt::AutoConnection}) {
        Receiver receiver;
        QVERIFY(receiver.load(path, type));
        QCOMPARE(receiver.events, expected);
    }
}

void TestFileReader::tooBigFile()
{
    const QString path = m_dir.filePath(u"sparse.log"_qs);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Resizing sets the length without writing 300 MB of data. One byte over the limit is
        // enough, and the reader must refuse before it reports readStarted.
        QVERIFY(file.resize(FileReader::MaxFileSize + 1));
    }
    Receiver receiver;
    QVERIFY(receiver.load(path, Qt::BlockingQueuedConnection));
    QCOMPARE(receiver.events, QStringList{u"fileTooBig(300)"_qs});
}

void TestFileReader::unreadablePath()
{
    Receiver receiver;
    // load() returns true because the thread ends by itself; no recorded event may come, not even
    // an error.
    QVERIFY(receiver.load(m_dir.filePath(u"does/not/exist.log"_qs), Qt::BlockingQueuedConnection));
    QCOMPARE(receiver.events, QStringList());
}

void TestFileReader::commentHeader_data()
{
    QTest::addColumn<int>("comments");
    QTest::addColumn<bool>("held");
    // A short run of comments is held and put in front of the first device's text; a run of twelve
    // is too long for that and goes out under the empty host.
    QTest::newRow("three") << 3 << true;
    QTest::newRow("twelve") << 12 << false;
}

void TestFileReader::commentHeader()
{
    QFETCH(int, comments);
    QFETCH(bool, held);
    QByteArray content;
    for (int i = 0; i < comments; ++i)
        content += "; header " + QByteArray::number(i) + '\n';
    content += standardLines(3);
    const QString path = m_dir.filePath(u"comments%1.log"_qs.arg(comments));
    writeFile(path, content);
    Receiver receiver;
    QVERIFY(receiver.load(path, Qt::BlockingQueuedConnection));
    if (held) {
        QCOMPARE(receiver.hosts, QStringList{u"host1"_qs});
        const QStringList lines = receiver.texts[u"host1"_qs].split(u'\n', Qt::SkipEmptyParts);
        // Three comments and three messages; the empty part after the last line feed is skipped.
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines[0], u"; header 0"_qs);
        QCOMPARE(lines[2], u"; header 2"_qs);
        QVERIFY(lines[3].startsWith(u"03/17 13:25:58.000  host1  local0.info"));
        // Held comments appear in the text but not in the count, so only the three messages are
        // reported.
        QCOMPARE(receiver.totalLines, 3);
    } else {
        // Longer than a header: every comment line is shown, in order, under the empty host.
        QCOMPARE(receiver.texts[u"host1"_qs].count(u'\n'), 3);
        QVERIFY(receiver.texts[u"host1"_qs].startsWith(u"03/17 13:25:58.000  host1"));
        // Here the comments are counted like other lines: 12 + 3.
        QCOMPARE(receiver.totalLines, 15);
        const QStringList lines = receiver.texts[QString()].split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 12);
        QCOMPARE(lines.first(), u"; header 0"_qs);
        QCOMPARE(lines.last(), u"; header 11"_qs);
    }
}

void TestFileReader::unrecognisedLinesBeforeFormat()
{
    // Lines before the one that decided the format are shown as read, not dropped.
    QByteArray content = "free text\n  indented free text \n\n";
    content += standardLines(3);
    const QString path = m_dir.filePath(u"leading.log"_qs);
    writeFile(path, content);
    Receiver receiver;
    QVERIFY(receiver.load(path, Qt::BlockingQueuedConnection));
    // Compared as a whole, so that leading and trailing blanks and the empty third line are
    // covered as well.
    QCOMPARE(receiver.texts[QString()], u"free text\n  indented free text \n\n"_qs);
    QCOMPARE(receiver.texts[u"host1"_qs].count(u'\n'), 3);
    QVERIFY(receiver.texts[u"host1"_qs].startsWith(u"03/17 13:25:58.000  host1"));
    // Three leading lines, the empty one included, and three messages.
    QCOMPARE(receiver.totalLines, 6);
}

void TestFileReader::formatNoneUsesDisplayPrefix()
{
    QByteArray content = "free one\nfree two\nfree three\nfree four\nfree five\n";
    // From here on the lines already have the layout in which the program shows them, with two
    // blanks between the columns, and the host is to be taken from there.
    content += "03/17 13:25:58.962  10.1.2.3  local3.notice  [S=1] x\n";
    content += "   continued\n";
    content += "03/17 13:25:59.000  10.9.9.9  local3.notice  [S=2] y\n";
    const QString path = m_dir.filePath(u"none.log"_qs);
    writeFile(path, content);
    Receiver receiver;
    QVERIFY(receiver.load(path, Qt::AutoConnection));
    // The indented line goes to the empty host with its blanks intact, not to the device of the
    // line above it.
    QCOMPARE(receiver.texts[QString()], u"free one\nfree two\nfree three\nfree four\nfree five\n   continued\n"_qs);
    QCOMPARE(receiver.texts[u"10.1.2.3"_qs], u"03/17 13:25:58.962  10.1.2.3  local3.notice  [S=1] x\n"_qs);
    QCOMPARE(receiver.texts[u"10.9.9.9"_qs].count(u'\n'), 1);
}

void TestFileReader::countsAndHosts()
{
    QByteArray content = "13:00:00 10.0.0.1 local0.err one\n"
                         "13:00:01 10.0.0.2 local3.warning two\n"
                         "13:00:02 10.0.0.1 local0.error three\n"
                         "  continuation of three\n"
                         "<134>[S=1] held text\n"
                         "more held\n";
    const QString path = m_dir.filePath(u"counts.log"_qs);
    writeFile(path, content);
    Receiver receiver;
    QVERIFY(receiver.load(path, Qt::BlockingQueuedConnection));
    // Both spellings, "err" and "error", count as errors.
    QCOMPARE(receiver.totalErrors, 2);
    QCOMPARE(receiver.totalWarnings, 1);
    QCOMPARE(receiver.totalLines, 4); // held lines released at the end are not counted
    // Two messages and the continuation, which belongs to the host of the message before it.
    QCOMPARE(receiver.texts[u"10.0.0.1"_qs].count(u'\n'), 3);
    // The two blanks of the file are replaced by a wider indent that sets the continuation apart
    // from the columns.
    QVERIFY(receiver.texts[u"10.0.0.1"_qs].endsWith(u"                continuation of three\n"));
    QCOMPARE(receiver.texts[u"10.0.0.2"_qs].count(u'\n'), 1);
    // No board id has been seen in this process, so the pseudo-host is the local address.
    QCOMPARE(receiver.texts.value(u"127.0.0.1"_qs), u"00:00:00.000  127.0.0.1  local0.info    [S=1] held text\n"
                                                    "                                  more held\n"_qs);
}

void TestFileReader::progressWhileLoading()
{
    const QString path = m_dir.filePath(u"big.log"_qs);
    // Whichever test needs the big file first writes it, so each can also be run alone.
    if (!QFile::exists(path))
        writeBigFile(path, 100);
    // Twice the timeout of load(): a slow read fails the check below, and only a blocked event
    // loop gets as far as the abort.
    Watchdog watchdog(120);
    Receiver receiver;
    QVERIFY(receiver.load(path, Qt::BlockingQueuedConnection, 60000));
    // One value per 1,024,000 characters at most, each one new, all before readFinished.
    const QList<int>& p = receiver.progressValues;
    // 100,000,000 / 1,024,000 is about 98 steps, and strictly rising values from 1 to 100 can't be
    // more than 100.
    QVERIFY2(p.size() >= 50 && p.size() <= 100, QByteArray::number(p.size()));
    for (qsizetype i = 1; i < p.size(); ++i)
        QVERIFY(p[i] > p[i - 1]);
    QVERIFY(p.first() >= 1 && p.last() <= 100);
    QCOMPARE(receiver.events.constLast(), u"readFinished"_qs);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Ties the sum of all batches to the file itself: no line may be lost or counted twice at a
    // batch border.
    QCOMPARE(receiver.totalLines, int(file.readAll().count('\n')));
}

void TestFileReader::progressCountsBytes_data()
{
    QTest::addColumn<int>("encoding");
    QTest::newRow("utf-16") << int(QStringConverter::Utf16LE);
    QTest::newRow("utf-32") << int(QStringConverter::Utf32BE);
}

void TestFileReader::progressCountsBytes()
{
    QFETCH(int, encoding);
    // The encoder keeps its state between calls, so the byte order mark is written before the
    // first block only and the later blocks join on without one.
    QStringEncoder encoder(QStringConverter::Encoding(encoding), QStringConverter::Flag::WriteBom);
    const QString block = QString::fromLatin1(standardLines(1000, "wide-host"));
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".log");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // With 12,000,000 bytes, a last value within 1,024,000 bytes of the end stands at 91
        // percent or more, which leaves room for the limit of 90 below.
        while (file.size() < 12 * 1000 * 1000)
            file.write(encoder.encode(block));
    }
    Receiver receiver;
    QVERIFY(receiver.load(path, Qt::BlockingQueuedConnection, 60000));
    // Counting characters instead of bytes would end near 50 percent for UTF-16 and near 25 for
    // UTF-32, so the lower limit tells the two apart.
    QVERIFY(!receiver.progressValues.isEmpty());
    // The last value comes within 1,024,000 bytes of the end.
    QVERIFY2(receiver.progressValues.last() >= 90, QByteArray::number(receiver.progressValues.last()));
    QVERIFY(receiver.progressValues.last() <= 100);
    QCOMPARE(receiver.texts[u"wide-host"_qs].count(u'\n'), receiver.totalLines);
}

void TestFileReader::stopDuringLoad_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("afterBatches");
    // The number is the count of readData calls taken before the stop: once right at the start,
    // later well inside the load.
    QTest::newRow("blocking, early") << int(Qt::BlockingQueuedConnection) << 1;
    QTest::newRow("blocking, later") << int(Qt::BlockingQueuedConnection) << 40;
    QTest::newRow("automatic") << int(Qt::AutoConnection) << 20;
}

void TestFileReader::stopDuringLoad()
{
    QFETCH(int, type);
    QFETCH(int, afterBatches);
    const QString path = m_dir.filePath(u"big.log"_qs);
    if (!QFile::exists(path))
        writeBigFile(path, 100);

    Watchdog watchdog(60);
    Receiver receiver;
    auto* reader = new FileReader(nullptr, false);
    // Becomes null when the reader is destroyed, which lets the test see the deletion without
    // touching the reader.
    QPointer<FileReader> guard(reader);
    // Connected before the slow slot below, so for each batch the Receiver has already raised
    // dataCount and freed the text; the second slot therefore takes no arguments.
    receiver.attach(reader, Qt::ConnectionType(type));
    bool stopped = false;
    qint64 stopMs = -1;
    // The GUI is slow to take each batch, so the reader is mostly waiting in its hand-over.
    connect(
        reader, &FileReader::readData, &receiver,
        [&] {
            QThread::msleep(2);
            if (receiver.dataCount >= afterBatches && !stopped) {
                stopped = true;
                // The timer moves stop() out of the readData slot and into the event loop, so the
                // reader isn't waiting for the code that stops it. stopFromOwnHandler covers that
                // other case.
                QTimer::singleShot(0, &receiver, [&] {
                    // Long enough for the reader to sit in its next hand-over, waiting for us.
                    QThread::msleep(200);
                    QElapsedTimer t;
                    // Started after the sleep, so the 200 ms are not part of the measured time.
                    t.start();
                    reader->stop();
                    stopMs = t.elapsed();
                });
            }
        },
        Qt::ConnectionType(type));
    reader->readFile(path);
    // The local variables are captured by reference, so the test has to stay here until the
    // timer's code has run.
    QTRY_VERIFY_WITH_TIMEOUT(stopMs >= 0, 30000);
    QVERIFY2(stopMs < 1000, QByteArray::number(stopMs));
    QVERIFY(!receiver.events.contains(u"readFinished"_qs));
    QVERIFY(!receiver.finished); // stop() disconnected QThread::finished too
    QTRY_VERIFY(guard.isNull()); // deleted later
    const int taken = receiver.dataCount;
    QTest::qWait(100);
    // At 2 ms per batch, 100 ms of event loop would let dozens through if delivery went on; up to
    // four late ones are accepted.
    QVERIFY(receiver.dataCount <= taken + 4);
}

void TestFileReader::stopFromOwnHandler()
{
    // The reader waits for this very handler, so stop() cannot wait for the thread; it must
    // still come back, and the thread must end once the handler has returned.
    const QString path = m_dir.filePath(u"own.log"_qs);
    // 12000 lines make three batches, so two more would follow if the stop in the first one had no
    // effect.
    writeFile(path, standardLines(12000));
    Watchdog watchdog(60);
    auto* reader = new FileReader(nullptr, false);
    QPointer<FileReader> guard(reader);
    qint64 stopMs = -1;
    int calls = 0;
    connect(
        reader, &FileReader::readData, this,
        [&](QString* text, const QString&) {
            // No Receiver is attached here, so this slot has to free the text itself.
            delete text;
            if (++calls == 1) {
                QElapsedTimer t;
                t.start();
                reader->stop();
                stopMs = t.elapsed();
            }
        },
        Qt::BlockingQueuedConnection);
    reader->readFile(path);
    QTRY_VERIFY_WITH_TIMEOUT(stopMs >= 0, 20000);
    QVERIFY2(stopMs < 3000, QByteArray::number(stopMs));
    // The reader can be deleted only after the handler has returned and its thread has ended,
    // hence a wait with the event loop running.
    QTRY_VERIFY_WITH_TIMEOUT(guard.isNull(), 10000);
    // After the stop, the remaining batches must not reach the slot.
    QCOMPARE(calls, 1);
}

void TestFileReader::followEmptyFileThenAppend()
{
    const QString path = m_dir.filePath(u"follow.log"_qs);
    writeFile(path, QByteArray());
    Watchdog watchdog(60);
    Receiver receiver;
    // The second argument switches the reader to following; its thread then stays alive after
    // readFinished, so load(), which waits for the end of the thread, can't be used.
    auto* reader = new FileReader(nullptr, true);
    QVERIFY(reader->isMonitoring());
    receiver.attach(reader, Qt::BlockingQueuedConnection);
    reader->readFile(path);
    // The parentheses around the list keep the macro from splitting it at its comma.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.events, (QStringList{u"readStarted"_qs, u"readFinished"_qs}), 5000);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        // The file object closes at the end of the block, which brings the bytes to disk before
        // the wait below.
        file.write(standardLines(3, "dev01"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(receiver.totalLines, 3, 10000);
    QCOMPARE(receiver.texts[u"dev01"_qs].count(u'\n'), 3);
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("<134>Mar 17 13:25:59 dev02 partial");
    }
    // Gives the reader time to notice the unfinished line; the check after it proves something
    // only if that time has passed.
    QTest::qWait(400);
    QVERIFY(!receiver.texts.contains(u"dev02"_qs)); // a line is handed over once complete
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write(" rest\n");
    }
    // The two pieces make one line, so the total goes from 3 to 4.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.totalLines, 4, 10000);
    QVERIFY(receiver.texts[u"dev02"_qs].contains(u"partial rest\n"));
    QElapsedTimer t;
    t.start();
    reader->stop();
    QVERIFY(t.elapsed() < 1000);
}

void TestFileReader::followStartsNearEnd()
{
    const QString path = m_dir.filePath(u"tail.log"_qs);
    QByteArray content;
    // Five million bytes are well over the 2,560,000 that are read from the end, so the start of
    // the file really is skipped.
    for (int i = 0; content.size() < 5000000; ++i)
        content += "13:00:00 dev03 line " + QByteArray::number(i) + " padding text\n";
    writeFile(path, content);
    // A content of 5,000,010 bytes gives offset 2,440,010. That point normally lies inside a line,
    // so the first line expected is the one after the next line feed.
    const qsizetype offset = content.size() - 10000 * 256;
    const qsizetype firstStart = content.indexOf('\n', offset) + 1;
    const QByteArray firstLine = content.mid(firstStart, content.indexOf('\n', firstStart) - firstStart);

    Watchdog watchdog(60);
    Receiver receiver;
    auto* reader = new FileReader(nullptr, true);
    receiver.attach(reader, Qt::BlockingQueuedConnection);
    reader->readFile(path);
    QTRY_VERIFY_WITH_TIMEOUT(receiver.events.contains(u"readFinished"_qs), 20000);
    const QString text = receiver.texts[u"dev03"_qs];
    // Split at blanks, the parts are the time, "dev03", "line" and then the running number at
    // index 3.
    const QString number = QString::fromLatin1(firstLine.split(' ').at(3));
    // The blank after the number keeps 123 from matching 1234. Zero milliseconds and local0.notice
    // are filled in, as the line has neither.
    QVERIFY2(text.startsWith(u"13:00:00.000  dev03  local0.notice  line " + number + u" "), qPrintable(text.left(80)));
    reader->stop();
}

void TestFileReader::privateTempDirectory()
{
    const QString path = privateTempPath(u"syslog_temp.txt"_qs);
    QVERIFY(path.endsWith(u"/syslog_temp.txt"));
    const QFileInfo dir(QFileInfo(path).absolutePath());
    QVERIFY(dir.isDir());
    // Masks out the owner's bits and demands that no group or other bit is left: mode 0700 passes,
    // 0750 does not.
    QCOMPARE(dir.permissions()
                 & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                    | QFile::ExeOther),
             QFileDevice::Permissions());
    // A second name must land in the same directory, so the path stays the same between calls
    // within one process.
    QCOMPARE(privateTempPath(u"syslog_temp.xlsx"_qs), QString(dir.absoluteFilePath() + u"/syslog_temp.xlsx"));
}

// A QCoreApplication is enough, since the tests need an event loop for the queued signals but no
// widgets.
QTEST_GUILESS_MAIN(TestFileReader)
#include "tst_filereader.moc"
