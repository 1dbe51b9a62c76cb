/*
 * Tests the log writer on real files: how names are built, when files rotate and which copy is
 * replaced, and what happens when opening, writing or renaming fails. Callers queue text under a
 * device key, empty for the single file, and a thread started by start() writes it; stop() returns
 * once everything is on disk. Most tests therefore read files and signal counts after stop(), and
 * the others wait with the QTRY macros. Size limit and copy count come from the shared settings
 * and are set before a writer is built.
 */
#include "reception/FileWriter.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>

#include <sys/resource.h>

namespace {

// 64 bits wide, so sizes computed from it stay in the type that Qt uses for file sizes.
constexpr qint64 kMiB = 1048576;

// A file that cannot be opened reads as empty, so a comparison fails with a readable difference.
// The tests that expect an empty file check its size instead.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// A 64 KiB text whose lines carry the chunk number, so order and loss show in the files.
QString chunk(int n)
{
    // "chunk 000007 " has 13 characters; filler up to 63 and the newline make 64. With 1,024 lines
    // that is 65,536 bytes, all ASCII, so 16 chunks are exactly 1 MiB and the 17th passes it.
    QString line = QStringLiteral("chunk %1 ").arg(n, 6, 10, QLatin1Char('0'));
    line += QString(63 - line.size(), QLatin1Char('x')) + QLatin1Char('\n');
    QString text;
    text.reserve(65536);
    for (int i = 0; i < 1024; ++i)
        text += line;
    return text;
}

// Needs an existing or creatable file. A failed check in here leaves only this helper: the test is
// marked as failed but its caller runs on.
void setFileTime(const QString& path, const QDateTime& time)
{
    QFile f(path);
    // Read-write mode keeps the content; opening for writing alone would empty the file.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(time, QFileDevice::FileModificationTime));
}

} // namespace

class TestFileWriter final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void fileNames_data();
    void fileNames();
    void rotationKeepsEveryByteInOrder();
    void rotationCountsUtf8Bytes();
    void continuesSeriesAfterRestart_data();
    void continuesSeriesAfterRestart();
    void timeStampedCopiesAreNeverReplaced();
    void sizeZeroNeverRotates();
    void limitAbove2GiB();
    void rotateOnStart();
    void failedRenameRetriesAfterAnotherMiB();
    void stopWritesWhatIsQueued();
    void openFailureReportedOncePerFile();
    void failingDeviceIsSkipped_data();
    void failingDeviceIsSkipped();
    void thousandDevicesWithinTheFileLimit();
    void idleDeviceFileIsClosedAndReopened();
    void writeFailureReportedOnce();
    void shortWriteReportsItsCause();
    void failedRenameReportedOnce();

private:
    // Lives as long as the test object, since the settings file in it is used by all the tests.
    QTemporaryDir m_settingsDir;
};

void TestFileWriter::initTestCase()
{
    QVERIFY(m_settingsDir.isValid());
    // Comes before the first Settings::instance() in init(), so the tests work on an ini file of
    // their own.
    Settings::initWithFile(m_settingsDir.filePath(QStringLiteral("t.ini")));
}

// Runs before each test and data row, so a test may change the limits without restoring them: 1
// MiB per file, three copies, no rotation at the start, no labels.
void TestFileWriter::init()
{
    Settings* s = Settings::instance();
    s->setLogFileSize(1);
    s->setLogFileCount(3);
    s->setLogFileRotateOnStart(false);
    s->setDeviceLabels(QByteArray());
}

void TestFileWriter::fileNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("perDevice");
    QTest::addColumn<bool>("dirPerDevice");
    QTest::addColumn<bool>("labels");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // The empty key goes to the path as given.
    QTest::newRow("single") << "syslog.txt" << false << false << false << ""
                            << "syslog.txt";
    QTest::newRow("device") << "syslog.txt" << true << false << false << "10.1.1.5"
                            << "syslog_10.1.1.5.txt";
    QTest::newRow("dir per device") << "syslog.txt" << true << true << false << "10.1.1.5"
                                    << "10.1.1.5/syslog_10.1.1.5.txt";
    // The label belongs to the bare address; the "-tls" ending is set aside for the lookup and put
    // back after "sbc1".
    QTest::newRow("label tls") << "syslog.txt" << true << false << true << "10.1.1.5-tls"
                               << "syslog_sbc1-tls.txt";
    QTest::newRow("label web") << "syslog.txt" << true << false << true << "10.1.1.5-web"
                               << "syslog_sbc1-web.txt";
    // The label list is set for all rows, so this one shows that the constructor's flag decides
    // whether it is used.
    QTest::newRow("labels off") << "syslog.txt" << true << false << false << "10.1.1.5-web"
                                << "syslog_10.1.1.5-web.txt";
    // Each colon becomes an underscore, so "::" gives two.
    QTest::newRow("ipv6") << "syslog.txt" << true << false << false << "fe80::1"
                          << "syslog_fe80__1.txt";
    // With no extension to insert before, the key goes to the end of the name.
    QTest::newRow("no suffix") << "log" << true << false << false << "10.1.1.5"
                               << "log_10.1.1.5";
    QTest::newRow("no suffix single") << "log" << false << false << false << ""
                                      << "log";
    // Slash, backslash, colon and the control character each turn into an underscore, so a label
    // can neither add a directory level nor leave the log directory.
    QTest::newRow("unsafe label") << "syslog.txt" << true << true << true << "10.9.9.9"
                                  << "_etc_x_y_/syslog__etc_x_y_.txt";
    // Neither "a" nor "a/b" exists beforehand; the writer has to create the whole path.
    QTest::newRow("missing dirs") << "a/b/syslog.txt" << true << true << false << "10.1.1.5"
                                  << "a/b/10.1.1.5/syslog_10.1.1.5.txt";
}

void TestFileWriter::fileNames()
{
    QFETCH(QString, path);
    QFETCH(bool, perDevice);
    QFETCH(bool, dirPerDevice);
    QFETCH(bool, labels);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    Settings::instance()->setDeviceLabels(
        QByteArrayLiteral(R"([{"ip":"10.1.1.5","label":"sbc1"},{"ip":"10.1.1.5","label":"other"},)"
                          R"({"ip":"10.9.9.9","label":"/etc\\x:y\u0001"}])"));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        FileWriter writer(dir.filePath(path), perDevice, dirPerDevice, labels);
        writer.start();
        writer.write(key, QStringLiteral("hello\n"));
        writer.stop();
    }
    QCOMPARE(readAll(dir.filePath(expected)), QByteArray("hello\n"));
}

void TestFileWriter::rotationKeepsEveryByteInOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("syslog.txt"));
    QByteArray written;
    {
        FileWriter writer(path, false, false, false);
        writer.start();
        // 3.5 MiB: copies 0000 to 0002 and the current file.
        for (int i = 0; i < 56; ++i) {
            const QString text = chunk(i);
            written += text.toUtf8();
            writer.write(QString(), text);
        }
        writer.stop();
    }
    const QString c0 = dir.filePath(QStringLiteral("syslog_0000.txt"));
    const QString c1 = dir.filePath(QStringLiteral("syslog_0001.txt"));
    const QString c2 = dir.filePath(QStringLiteral("syslog_0002.txt"));
    // Joined in index order, the copies and the current file must give back the input: nothing
    // lost, doubled or reordered where one file ends and the next begins.
    QCOMPARE(readAll(c0) + readAll(c1) + readAll(c2) + readAll(path), written);
    // Larger than the limit, not equal: a file is renamed only after a write has passed 1 MiB, and
    // that write stays in it whole.
    QVERIFY(QFileInfo(c0).size() > kMiB);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("syslog_0003.txt"))));

    // One more MiB in a new run replaces the oldest copy, 0000.
    const QByteArray oldFirst = readAll(c0);
    // The copies were made within moments of one another. Spreading their times makes 0002 clearly
    // the newest, so the next index, 3, wraps round to 0.
    setFileTime(c0, QDateTime::currentDateTime().addSecs(-30));
    setFileTime(c1, QDateTime::currentDateTime().addSecs(-20));
    setFileTime(c2, QDateTime::currentDateTime().addSecs(-10));
    const QByteArray current = readAll(path);
    QByteArray more;
    {
        FileWriter writer(path, false, false, false);
        writer.start();
        // 16 chunks added to a file that already has content pass the limit once, and the rest is
        // too little for a second rotation.
        for (int i = 56; i < 72; ++i) {
            const QString text = chunk(i);
            more += text.toUtf8();
            writer.write(QString(), text);
        }
        writer.stop();
    }
    const QByteArray replaced = readAll(c0);
    QVERIFY(replaced != oldFirst);
    // The new copy begins with what the earlier run left in the current file: a new writer appends
    // and does not start over.
    QCOMPARE(replaced + readAll(path), current + more);
}

void TestFileWriter::rotationCountsUtf8Bytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("syslog.txt"));
    // 1,000 two-byte characters count 2,000 bytes: exactly 1 MiB does not rotate, one more does.
    const QString text = QString(999, QChar(0xe9)) + QLatin1Char('\n'); // 1,999 bytes
    // 1,048,576 / 1,999 is 524, which makes 1,047,476 bytes; the 1,100 letters written after the
    // loop fill the file up to the limit exactly. Counted in characters it would be only about
    // half full.
    const qint64 full = kMiB / 1999;
    FileWriter writer(path, false, false, false);
    writer.start();
    for (qint64 i = 0; i < full; ++i)
        writer.write(QString(), text);
    writer.write(QString(), QString(kMiB - full * 1999, QLatin1Char('a')));
    writer.stop();
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("syslog_0000.txt"))));
    QCOMPARE(QFileInfo(path).size(), kMiB);

    // A second writer has to count the bytes already in the file: its own text is only two bytes
    // long.
    FileWriter again(path, false, false, false);
    again.start();
    again.write(QString(), QString(QChar(0xe9)));
    again.stop();
    // The two bytes are written first and the rename follows, so they end up in the copy.
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("syslog_0000.txt"))).size(), kMiB + 2);
    // The current file is created again directly after the rotation, without waiting for more
    // text.
    QCOMPARE(QFileInfo(path).size(), 0);
}

void TestFileWriter::continuesSeriesAfterRestart_data()
{
    // The series goes on after the newest copy, modulo the count of three. Ages 20 and 10 make
    // 0001 the newest, so 0002 is next; when 0002 is the newest, 3 wraps to 0000.
    QTest::addColumn<QList<int>>("ages"); // seconds in the past per index, -1 = no copy
    QTest::addColumn<QString>("next");

    QTest::newRow("no copy") << QList<int>{-1, -1, -1} << "0000";
    QTest::newRow("0000 older, 0001 newer") << QList<int>{20, 10, -1} << "0002";
    QTest::newRow("0002 newest wraps") << QList<int>{30, 20, 10} << "0000";
    QTest::newRow("0000 newest") << QList<int>{10, 30, 20} << "0001";
    // 0000 and 0001 share a time; the lower index counts as the newest, so 0001 is replaced next.
    QTest::newRow("equal times, lower index") << QList<int>{10, 10, 30} << "0001";
}

void TestFileWriter::continuesSeriesAfterRestart()
{
    QFETCH(QList<int>, ages);
    QFETCH(QString, next);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Taken once for all the copies, so that equal ages become exactly equal file times.
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < ages.size(); ++i) {
        if (ages[i] < 0)
            continue;
        const QString copy = dir.filePath(QStringLiteral("syslog_%1.txt").arg(i, 4, 10, QLatin1Char('0')));
        QFile f(copy);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old\n");
        f.close();
        // Set after closing, as the write itself would renew the time.
        setFileTime(copy, now.addSecs(-ages[i]));
    }
    const QString path = dir.filePath(QStringLiteral("syslog.txt"));
    // Exactly at the limit, so this text alone does not rotate; the short one after it does, and
    // both land in the chosen copy.
    const QString text = QString(kMiB, QLatin1Char('n'));
    {
        FileWriter writer(path, false, false, false);
        writer.start();
        writer.write(QString(), text);
        writer.write(QString(), QStringLiteral("!\n"));
        writer.stop();
    }
    QCOMPARE(readAll(dir.filePath(QStringLiteral("syslog_%1.txt").arg(next))), text.toUtf8() + "!\n");
}

void TestFileWriter::timeStampedCopiesAreNeverReplaced()
{
    // A count of 0 means an unlimited number of copies, named by time instead of by index.
    Settings::instance()->setLogFileCount(0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("syslog.txt"));
    QByteArray written;
    {
        FileWriter writer(path, false, false, false);
        writer.start();
        for (int i = 0; i < 56; ++i) {
            const QString text = chunk(i);
            written += text.toUtf8();
            writer.write(QString(), text);
        }
        writer.stop();
    }
    // The stamp runs from year to milliseconds at fixed widths, so sorting by name puts the copies
    // in the order they were made.
    const QStringList copies = QDir(dir.path()).entryList({QStringLiteral("syslog_*.txt")}, QDir::Files, QDir::Name);
    // 56 chunks pass the limit three times in quick succession; had two rotations got the same
    // name, a copy would be missing here.
    QCOMPARE(copies.size(), 3);
    static const QRegularExpression name(QStringLiteral(R"(^syslog_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d-\d{3}\.txt$)"));
    QByteArray all;
    for (const QString& copy : copies) {
        QVERIFY2(name.match(copy).hasMatch(), qPrintable(copy));
        all += readAll(dir.filePath(copy));
    }
    QCOMPARE(all + readAll(path), written);
}

void TestFileWriter::sizeZeroNeverRotates()
{
    Settings::instance()->setLogFileSize(0);
    // Rotation at the start is switched on as well, to show that size 0 turns that off too.
    Settings::instance()->setLogFileRotateOnStart(true);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("syslog.txt"));
    for (int run = 0; run < 2; ++run) {
        FileWriter writer(path, false, false, false);
        writer.start();
        for (int i = 0; i < 20; ++i)
            writer.write(QString(), chunk(i));
        writer.stop();
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    // Two runs of 20 chunks, 2.5 MiB in one file: the second run appended.
    QCOMPARE(QFileInfo(path).size(), 40 * 65536);
}

void TestFileWriter::limitAbove2GiB()
{
    // 4096 MiB does not fit an int in bytes; computed in 32 bits it would be 0.
    Settings::instance()->setLogFileSize(4096);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("syslog.txt"));
    FileWriter writer(path, false, false, false);
    writer.start();
    for (int i = 0; i < 4; ++i)
        writer.write(QString(), chunk(i));
    writer.stop();
    // The limit is 4,294,967,296 bytes, 2 to the power of 32, and four chunks make only 262,144,
    // so no copy may appear.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("syslog.txt")});
    QCOMPARE(QFileInfo(path).size(), 4 * 65536);
}

void TestFileWriter::rotateOnStart()
{
    Settings::instance()->setLogFileRotateOnStart(true);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Without an extension the index goes to the very end, after the device key where there is
    // one.
    const QString path = dir.filePath(QStringLiteral("log"));
    const QString device = dir.filePath(QStringLiteral("log_10.1.1.5"));
    // Both the single file and the device's file exist beforehand; an old file is what there is to
    // rotate.
    for (const QString& p : {path, device}) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("before\n");
    }
    {
        FileWriter single(path, false, false, false);
        single.start();
        single.write(QString(), QStringLiteral("after\n"));
        single.stop();
        FileWriter perDevice(path, true, false, false);
        // The per-device writer has the same base path but must rotate only the device's file:
        // "log" still holds just "after" at the end.
        perDevice.start();
        perDevice.write(QStringLiteral("10.1.1.5"), QStringLiteral("after\n"));
        perDevice.stop();
    }
    QCOMPARE(readAll(dir.filePath(QStringLiteral("log_0000"))), QByteArray("before\n"));
    QCOMPARE(readAll(path), QByteArray("after\n"));
    QCOMPARE(readAll(dir.filePath(QStringLiteral("log_10.1.1.5_0000"))), QByteArray("before\n"));
    QCOMPARE(readAll(device), QByteArray("after\n"));
}

void TestFileWriter::failedRenameRetriesAfterAnotherMiB()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("syslog.txt"));
    const QString copy = dir.filePath(QStringLiteral("syslog_0000.txt"));
    // A non-empty directory in the copy's place makes the rename fail, also for root.
    QVERIFY(QDir().mkpath(copy + QStringLiteral("/keep")));
    // The newest copy is 0002, so the series continues with 0000.
    const QString newest = dir.filePath(QStringLiteral("syslog_0002.txt"));
    {
        QFile f(newest);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // A minute ahead, so that it beats the directory standing in for 0000, which was created just
    // now.
    setFileTime(newest, QDateTime::currentDateTime().addSecs(60));

    QByteArray written;
    FileWriter writer(path, false, false, false);
    writer.start();
    auto send = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const QString text = chunk(i);
            written += text.toUtf8();
            writer.write(QString(), text);
        }
    };
    send(0, 17); // passes 1 MiB: the rename fails, writing goes on in the same file
    // 17 chunks are 1,114,112 bytes. Waiting for this size makes sure that the text went on into
    // the same file before the obstacle is removed.
    QTRY_COMPARE(QFileInfo(path).size(), 17 * 65536);
    QVERIFY(QFileInfo(copy).isDir());
    QVERIFY(QDir(copy).removeRecursively());

    // 15 more chunks since the failed attempt at 17, one short of a MiB.
    send(17, 32); // less than another MiB: no new attempt yet
    QTRY_COMPARE(QFileInfo(path).size(), 32 * 65536);
    send(32, 33); // another MiB since the failure: the rename succeeds now
    QTRY_VERIFY(QFileInfo(copy).isFile());
    writer.stop();
    // The copy holds all 33 chunks: nothing was dropped while the rename was failing.
    QCOMPARE(readAll(copy), written);
    QCOMPARE(QFileInfo(path).size(), 0);
}

void TestFileWriter::stopWritesWhatIsQueued()
{
    Settings::instance()->setLogFileSize(0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("syslog.txt"));
    QByteArray written;
    {
        FileWriter writer(path, true, false, false);
        // Everything is still queued when the thread starts and is told to stop at once.
        for (int i = 0; i < 400; ++i) {
            const QString text = QStringLiteral("line %1\n").arg(i);
            written += text.toUtf8();
            writer.write(QStringLiteral("10.0.0.1"), text);
        }
        // Writing before start() is allowed: the text waits in the queue, and stop() has to let
        // the thread finish it before returning.
        writer.start();
        writer.stop();
        // Not deleted yet: the file must already be complete on disk.
        QCOMPARE(readAll(dir.filePath(QStringLiteral("syslog_10.0.0.1.txt"))), written);
    }
}

void TestFileWriter::openFailureReportedOncePerFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A regular file as a path component: no open can succeed, even as root.
    QFile blocker(dir.filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString path = dir.filePath(QStringLiteral("blocker/syslog.txt"));

    {
        FileWriter single(path, false, false, false);
        // Connected before start(), so a signal from the very first open is not missed.
        QSignalSpy spy(&single, &FileWriter::openFailed);
        single.start();
        for (int i = 0; i < 40; ++i)
            single.write(QString(), chunk(i)); // passes the limit twice: two more open attempts
        single.stop();
        // The opening is tried again as more text comes in, but the same file is reported a single
        // time.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), path);
        QVERIFY(!spy.at(0).at(1).toString().isEmpty());
    }
    {
        // A device file that fails leaves writing on: reported as a problem, not as a failure.
        FileWriter perDevice(path, true, false, false);
        QSignalSpy failed(&perDevice, &FileWriter::openFailed);
        QSignalSpy problems(&perDevice, &FileWriter::problem);
        perDevice.start();
        perDevice.write(QStringLiteral("10.0.0.1"), QStringLiteral("a\n"));
        perDevice.write(QStringLiteral("10.0.0.1"), QStringLiteral("b\n"));
        perDevice.write(QStringLiteral("10.0.0.2"), QStringLiteral("c\n"));
        perDevice.stop();
        QCOMPARE(failed.size(), 0);
        // Three writes to two devices: one report for each file, not for each write.
        QCOMPARE(problems.size(), 2);
    }
}

void TestFileWriter::failingDeviceIsSkipped_data()
{
    QTest::addColumn<bool>("dirPerDevice");
    QTest::addColumn<QString>("badKey");
    QTest::addColumn<QString>("blocker"); // a regular file put where the bad device needs a directory

    // 300 characters exceed the 255 bytes that common Linux file systems allow for a name.
    QTest::newRow("name too long") << false << QString(300, QLatin1Char('n')) << QString();
    // A regular file already bears the name that the device's directory would need.
    QTest::newRow("directory cannot be made") << true << QStringLiteral("10.0.0.2") << QStringLiteral("10.0.0.2");
}

void TestFileWriter::failingDeviceIsSkipped()
{
    QFETCH(bool, dirPerDevice);
    QFETCH(QString, badKey);
    QFETCH(QString, blocker);

    Settings::instance()->setLogFileSize(0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    if (!blocker.isEmpty()) {
        QFile f(dir.filePath(blocker));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString path = dir.filePath(QStringLiteral("syslog.txt"));
    const QString good = QStringLiteral("10.0.0.1");
    FileWriter writer(path, true, dirPerDevice, false);
    QSignalSpy openFailed(&writer, &FileWriter::openFailed);
    QSignalSpy writeFailed(&writer, &FileWriter::writeFailed);
    QSignalSpy problems(&writer, &FileWriter::problem);
    writer.start();
    QByteArray expected;
    // The good and the failing device alternate, so every good line but the first follows a
    // failure and would suffer if that stopped the writer.
    for (int i = 0; i < 50; ++i) {
        const QString line = QStringLiteral("line %1\n").arg(i);
        expected += line.toUtf8();
        writer.write(good, line);
        writer.write(badKey, line);
    }
    writer.stop();
    QCOMPARE(readAll(writer.filePath(good)), expected);
    QCOMPARE(problems.size(), 1);
    // The report has to say where the trouble is, with the path in the platform's own notation.
    QVERIFY2(problems.at(0).at(0).toString().contains(QDir::toNativeSeparators(dir.path())),
             qPrintable(problems.at(0).at(0).toString()));
    QCOMPARE(openFailed.size(), 0);
    QCOMPARE(writeFailed.size(), 0);
}

void TestFileWriter::thousandDevicesWithinTheFileLimit()
{
    Settings::instance()->setLogFileSize(0);
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    // Only the soft limit is lowered, and never set above the hard one. An ordinary process could
    // not raise a lowered hard limit again.
    lowered.rlim_cur = qMin<rlim_t>(256, saved.rlim_max);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // The limit holds for the whole process. The guard restores it even when a failed check
    // returns early.
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    constexpr int Devices = 1000;
    auto key = [](int i) { return QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250); };
    FileWriter writer(dir.filePath(QStringLiteral("syslog.txt")), true, false, false);
    // The writer is built after the lowering and has to stay below the new limit, leaving
    // descriptors for everything else in the process.
    QVERIFY(writer.openFileLimit() < 256);
    QSignalSpy problems(&writer, &FileWriter::problem);
    writer.start();
    // The rounds form the outer loop, so 1,000 other lines lie between two of one device. Its file
    // has been closed by then and must be opened again for appending.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < Devices; ++i)
            writer.write(key(i), QStringLiteral("round %1\n").arg(round));
    writer.stop();
    QCOMPARE(problems.size(), 0);
    for (int i = 0; i < Devices; ++i)
        QCOMPARE(readAll(writer.filePath(key(i))), QByteArray("round 0\nround 1\n"));
}

void TestFileWriter::idleDeviceFileIsClosedAndReopened()
{
    Settings::instance()->setLogFileSize(0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    FileWriter writer(dir.filePath(QStringLiteral("syslog.txt")), true, false, false);
    // Set before the thread starts, and short enough for the test to see the file close.
    writer.setIdleCloseInterval(100);
    writer.start();
    const QString device = QStringLiteral("10.0.0.1");
    writer.write(device, QStringLiteral("first\n"));
    QTRY_COMPARE(writer.openFileCount(), 1);
    QTRY_COMPARE(writer.openFileCount(), 0);
    // Closed, so written through to the disk already.
    QCOMPARE(readAll(writer.filePath(device)), QByteArray("first\n"));
    // The file is opened anew for this line; the final check shows that it was appended to and not
    // emptied.
    writer.write(device, QStringLiteral("second\n"));
    writer.stop();
    QCOMPARE(readAll(writer.filePath(device)), QByteArray("first\nsecond\n"));
}

void TestFileWriter::writeFailureReportedOnce()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    Settings::instance()->setLogFileSize(0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("full.txt"));
    // /dev/full opens normally but refuses each write for lack of space. The link gives it a path
    // that the writer can use like any other log file.
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), path));
    // Qt warns when a device without positions is treated like a file. The expected message is
    // also required: the test fails if it does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("sequential device")));
    FileWriter writer(path, false, false, false);
    QSignalSpy open(&writer, &FileWriter::openFailed);
    QSignalSpy failed(&writer, &FileWriter::writeFailed);
    writer.start();
    for (int i = 0; i < 4; ++i)
        writer.write(QString(), chunk(i));
    writer.write(QString(), QStringLiteral("short\n"));
    writer.stop();
    QCOMPARE(open.size(), 0);
    // Five writes, large ones and a short one, lead to one report.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), path);
    QCOMPARE(failed.at(0).at(1).toString(), QStringLiteral("No space left on device"));
}

void TestFileWriter::shortWriteReportsItsCause()
{
    // A file size limit cuts a write short, as a disk filling up does: the first call only
    // writes less, without an error of its own.
    Settings::instance()->setLogFileSize(0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("syslog.txt"));
    // By default this signal ends the process when the size limit is hit; ignored, the write call
    // returns an error instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Set up before the limit is lowered. Limit and signal handling both belong to the whole
    // process and would disturb the tests that follow.
    const auto restore = qScopeGuard([&] {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
    });
    FileWriter writer(path, false, false, false);
    QSignalSpy failed(&writer, &FileWriter::writeFailed);
    rlimit small = saved;
    // The first chunk takes 65,536 bytes and leaves room for 34,464 of the second, so that write
    // is cut short.
    small.rlim_cur = 100000;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    writer.start();
    for (int i = 0; i < 3; ++i)
        writer.write(QString(), chunk(i));
    writer.stop();
    QCOMPARE(failed.size(), 1);
    // The reason has to be the real one, "file too large", which only a further write call after
    // the short one yields.
    QCOMPARE(failed.at(0).at(1).toString(), qt_error_string(EFBIG));
}

void TestFileWriter::failedRenameReportedOnce()
{
    Settings::instance()->setLogFileCount(1); // every rotation goes to syslog_0000.txt
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("syslog.txt"));
    // A directory with content in the copy's place makes each rename fail.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("syslog_0000.txt/keep"))));
    FileWriter writer(path, false, false, false);
    QSignalSpy problems(&writer, &FileWriter::problem);
    QSignalSpy failed(&writer, &FileWriter::writeFailed);
    writer.start();
    // The attempts fall at 17, 33 and 49 chunks; the next would be due at 65, beyond the 56
    // written.
    for (int i = 0; i < 56; ++i) // 3.5 MiB: three attempts, each a MiB after the one before
        writer.write(QString(), chunk(i));
    writer.stop();
    QCOMPARE(problems.size(), 1);
    const QString message = problems.at(0).at(0).toString();
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    // A failed rename is a problem but no write failure, since the text still reaches the file.
    QCOMPARE(failed.size(), 0);
    // All 56 chunks are in the one file, which simply keeps growing.
    QCOMPARE(QFileInfo(path).size(), 56 * 65536);
}

// No widgets are involved, so a core application without a display is enough; it still provides
// the event loop that the QTRY macros run.
QTEST_GUILESS_MAIN(TestFileWriter)
#include "tst_filewriter.moc"
