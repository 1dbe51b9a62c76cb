/*
 * Tests a reader that splits a device into lines, finds the encoding from the byte order mark and
 * can follow a file that is still being written. The plain tests read from memory or a finished
 * file without an owner and check line ends, encodings and the borders between chunks. The tests
 * that follow a file call readLine() on the test thread, where it blocks until a line arrives or
 * the owner asks it to stop, while a second thread changes the file or requests the stop. That
 * thread has to be joined before the test function returns.
 */
#include "import/LineReader.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

// Stands in for the reader's owner. Both members are atomic because two threads use them: a helper
// thread sets stop while the reader polls it, and idle() counts on the reading thread while a
// writer may wait for the first count.
struct Owner final : LineReader::Owner
{
    bool stopRequested() const override { return stop.load(); }
    void idle() override { ++idles; }
    std::atomic<bool> stop{false};
    std::atomic<int> idles{0};
};

// Each line as read, with atEnd() after it: "line|e" when at the end.
QStringList readAll(QIODevice* device)
{
    LineReader reader(nullptr, device, false);
    QStringList out;
    for (int guard = 0; guard < 100; ++guard) {
        const QString line = reader.readLine();
        const bool end = reader.atEnd();
        out << (end ? line + u"|e" : line);
        if (end)
            break;
    }
    return out;
}

// Copies the code units as they lie in memory, so the bytes are little-endian on a little-endian
// host.
QByteArray utf16le(const QString& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

// toUcs4() joins surrogate pairs, so U+1F600 is written as one unit, lowest byte first: 00 F6 01
// 00.
QByteArray utf32le(const QString& s)
{
    QByteArray out;
    for (const char32_t c : s.toUcs4()) {
        for (int i = 0; i < 4; ++i)
            out.append(char((c >> (8 * i)) & 0xff));
    }
    return out;
}

} // namespace

class TestLineReader final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void lines_data();
    void lines();
    void longLineIsCut();
    void characterAcrossChunkBoundary();
    void utf16AcrossChunkBoundary();
    void rewindSkipsMarkAgain();
    void followKeepsEncodingOfFileStart();
    void followedFileTruncatedAndRewritten();
    void followedFileReplaced_data();
    void followedFileReplaced();
    void followedFileDeletedStopsPromptly();
};

void TestLineReader::lines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");

    const QByteArray bom16 = QByteArray::fromHex("fffe");
    // The UTF-32 mark begins with the UTF-16 one, FF FE. A reader that tested for the shorter mark
    // first would take this input for UTF-16.
    const QByteArray bom32 = QByteArray::fromHex("fffe0000");
    QTest::newRow("empty") << QByteArray() << QStringList{u"|e"_qs};
    QTest::newRow("cr lf") << QByteArray("a\r\nb") << QStringList{u"a"_qs, u"b"_qs, u"|e"_qs};
    QTest::newRow("inner empty line") << QByteArray("a\n\nb\n") << QStringList{u"a"_qs, u""_qs, u"b"_qs, u"|e"_qs};
    QTest::newRow("lone cr at line end") << QByteArray("a\r\nb\r\n") << QStringList{u"a"_qs, u"b"_qs, u"|e"_qs};
    QTest::newRow("utf-8 bom") << QByteArray("\xef\xbb\xbfx\n") << QStringList{u"x"_qs, u"|e"_qs};
    QTest::newRow("utf-16le bom") << bom16 + utf16le(u"a\nb\n"_qs) << QStringList{u"a"_qs, u"b"_qs, u"|e"_qs};
    // U+4E0A has the byte 0A in its low half: no line end.
    QTest::newRow("utf-16le 0A inside a character")
        << bom16 + utf16le(u"\u5411\u4E0A\u8D70\r\nz"_qs) << QStringList{u"\u5411\u4E0A\u8D70"_qs, u"z"_qs, u"|e"_qs};
    QTest::newRow("utf-16be bom") << QByteArray::fromHex("feff") + QByteArray::fromHex("0061000a0062")
                                  << QStringList{u"a"_qs, u"b"_qs, u"|e"_qs};
    QTest::newRow("utf-32le bom") << bom32 + utf32le(u"one\r\ntwo \U0001F600\n"_qs)
                                  << QStringList{u"one"_qs, u"two \U0001F600"_qs, u"|e"_qs};
    // E9 on its own is not valid UTF-8 and becomes the replacement character; the line is still
    // returned.
    QTest::newRow("latin-1 bytes") << QByteArray("caf\xe9\n") << QStringList{u"caf\uFFFD"_qs, u"|e"_qs};
    QTest::newRow("no final line end") << QByteArray("a\nlast") << QStringList{u"a"_qs, u"last"_qs, u"|e"_qs};
}

void TestLineReader::lines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    // QBuffer works on the array it is given and does not copy it, so bytes has to outlive the
    // buffer.
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QCOMPARE(readAll(&buffer), expected);
}

void TestLineReader::longLineIsCut()
{
    QByteArray bytes(40000, 'x');
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    LineReader reader(nullptr, &buffer, false);
    QList<qsizetype> sizes;
    while (!reader.atEnd()) {
        const QString line = reader.readLine();
        // Leaves out the empty read that brings the reader to its end, so that just the pieces are
        // counted: 16384 + 16384 + 7232 = 40000.
        if (!line.isEmpty())
            sizes << line.size();
    }
    QCOMPARE(sizes, (QList<qsizetype>{16384, 16384, 7232}));
}

void TestLineReader::characterAcrossChunkBoundary()
{
    // A three-byte character starting two bytes before the end of the first chunk.
    QByteArray bytes(LineReader::ChunkSize - 2, 'a');
    // Two of the three bytes of U+20AC lie in the first chunk and the third in the next. Decoding
    // the chunks separately would give replacement characters.
    bytes += "\xe2\x82\xac tail\n";
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    LineReader reader(nullptr, &buffer, false);
    QString line;
    while (!reader.atEnd())
        line += reader.readLine();
    QVERIFY(line.endsWith(u"a\u20AC tail"));
    // The letters plus 6: one for U+20AC and five for " tail".
    QCOMPARE(line.size(), LineReader::ChunkSize - 2 + 6);
}

void TestLineReader::utf16AcrossChunkBoundary()
{
    // An odd number of prefix bytes puts a code unit across the chunk end.
    QByteArray bytes = QByteArray::fromHex("fffe") + utf16le(QString(8190, u'b'));
    bytes += utf16le(u"\u4E0A\nnext\n"_qs);
    bytes.prepend(QByteArray());
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    const QStringList lines = readAll(&buffer);
    // The first line has 8191 characters, below the length at which lines are cut, so it comes
    // whole. The third entry is the empty read at the end.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QString(8190, u'b') + u'\u4E0A');
    QCOMPARE(lines[1], u"next"_qs);
}

void TestLineReader::rewindSkipsMarkAgain()
{
    QByteArray bytes = QByteArray::fromHex("fffe") + utf16le(u"first\nsecond\n"_qs);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    LineReader reader(nullptr, &buffer, false);
    QCOMPARE(reader.readLine(), u"first"_qs);
    // The reader has to go back to the start and pass over the mark once more; otherwise the first
    // line would begin with U+FEFF.
    reader.rewind();
    QCOMPARE(reader.readLine(), u"first"_qs);
    QCOMPARE(reader.readLine(), u"second"_qs);
}

void TestLineReader::followKeepsEncodingOfFileStart()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(u"f.log"_qs));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray::fromHex("fffe") + utf16le(u"aaaa\nbbbb\n"_qs));
    file.close();
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The mark takes 2 bytes and "aaaa" with its line end 10, so 12. There is no mark at this
    // place: the reader has to look at the start of the file for the encoding and then read on
    // from here.
    QVERIFY(file.seek(12)); // the start of "bbbb"
    LineReader reader(nullptr, &file, false);
    QCOMPARE(reader.readLine(), u"bbbb"_qs);
}

void TestLineReader::followedFileTruncatedAndRewritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"grow.log"_qs);
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("old line one\nold line two\n");
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    Owner owner;
    LineReader reader(&owner, &file, true);
    QCOMPARE(reader.readLine(), u"old line one"_qs);
    QCOMPARE(reader.readLine(), u"old line two"_qs);

    // The delay lets readLine() below reach its wait before the file changes. The new content, 4
    // bytes, is shorter than the 26 already read.
    std::thread writer([&] {
        QThread::msleep(300);
        QFile out(path);
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write("new\n");
    });
    QElapsedTimer timer;
    timer.start();
    const QString line = reader.readLine();
    // Joined before the checks, because they return on failure and destroying a thread that is
    // still joinable ends the program.
    writer.join();
    QCOMPARE(line, u"new"_qs);
    QVERIFY(timer.elapsed() < 8000);
    QVERIFY(owner.idles > 0);
}

void TestLineReader::followedFileReplaced_data()
{
    QTest::addColumn<bool>("rotate");
    QTest::newRow("renamed, new file") << true;
    QTest::newRow("truncated, rewritten") << false;
}

void TestLineReader::followedFileReplaced()
{
    // The new content is longer than what was read of the old one, so a size test alone would
    // take it for the old file grown and go on from the old position.
    QFETCH(bool, rotate);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"rotate.log"_qs);
    // Lines have a fixed length of 28 bytes, so the 50 old ones take 1400. A reader that went on
    // from there in the new content would start with "new 00050".
    auto lines = [](const char* prefix, int count) {
        QByteArray out;
        for (int i = 0; i < count; ++i)
            out += prefix + QByteArray::number(i).rightJustified(5, '0') + " some padding text\n";
        return out;
    };
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(lines("old ", 50));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    Owner owner;
    LineReader reader(&owner, &file, true);
    for (int i = 0; i < 50; ++i)
        QCOMPARE(reader.readLine().left(9), u"old 000"_qs + QString::number(i).rightJustified(2, u'0'));

    // Set once the reading loop has ended, so that the writer need not wait its full time of 2000
    // * 10 ms, about 20 seconds.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The first idle call shows that the reader has used up the old content and is waiting, so
        // the file is not replaced too early.
        while (owner.idles.load() == 0)
            QThread::msleep(5);
        if (rotate) {
            // The reader's open file keeps the old content under its new name, so the reader has
            // to notice that the path now leads to another file.
            QFile::rename(path, path + u".1");
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write(lines("new ", 3000));
        } else {
            QFile out(path);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                out.write(lines("new ", 3000));
        }
        // Ends the reader's wait should lines be missing.
        for (int i = 0; i < 2000 && !done.load(); ++i)
            QThread::msleep(10);
        owner.stop = true;
    });
    QStringList got;
    // Ends with the full count or with the writer's stop; in the second case the count below fails
    // instead of the test hanging.
    while (got.size() < 3000 && !owner.stop.load())
        got << reader.readLine();
    done = true;
    writer.join();
    QCOMPARE(got.size(), 3000);
    // The first line shows that nothing was passed over at the start of the new content, the last
    // that reading went through to its end.
    QCOMPARE(got.first(), u"new 00000 some padding text"_qs);
    QCOMPARE(got.last(), u"new 02999 some padding text"_qs);
}

void TestLineReader::followedFileDeletedStopsPromptly()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"gone.log"_qs);
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("only\n");
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Removed while open: the reader can still read through the open file, but opening the path
    // again fails.
    QVERIFY(QFile::remove(path));
    Owner owner;
    LineReader reader(&owner, &file, true);
    QCOMPARE(reader.readLine(), u"only"_qs);
    std::thread stopper([&] {
        QThread::msleep(6500); // inside the 5 s retry of the failed reopen
        owner.stop = true;
    });
    QElapsedTimer timer;
    timer.start();
    // Blocks until the stop request and then returns an empty string, since no further line came.
    QCOMPARE(reader.readLine(), QString());
    // What remains is the time between the request and the return. Under 500 ms means that stop is
    // noticed during the wait and not just when it is over.
    const qint64 afterStop = timer.elapsed() - 6500;
    stopper.join();
    QVERIFY2(afterStop < 500, QByteArray::number(afterStop));
}

QTEST_GUILESS_MAIN(TestLineReader)
#include "tst_linereader.moc"
