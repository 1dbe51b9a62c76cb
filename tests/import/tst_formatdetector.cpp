/*
 * Feeds short in-memory texts through a LineReader to FormatDetector::detect() and compares the
 * format number, the number of lines to skip and the comment-header flag with a table. Each row
 * builds its own buffer, reader, state and context, so no row depends on what an earlier one left
 * behind.
 */
#include "import/ImportState.h"
#include "import/LineReader.h"
#include "import/formats/FormatDetector.h"

#include <QBuffer>
#include <QTest>

class TestFormatDetector final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void detection_data();
    void detection();
};

void TestFormatDetector::detection_data()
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
    // Five empty lines in front of a valid line give format 0, while two lines of free text are
    // skipped over.
    QTest::newRow("five empty lines") << QByteArray("\n\n\n\n\n") + standard << 0 << 0 << false;
    QTest::newRow("three comments") << comments3 + standard << 8 << 0 << true;
    // Three comment lines set the header flag and skip nothing; twelve clear the flag and give
    // skip 2. The two rows hold both sides of a limit between them.
    QTest::newRow("twelve comments") << comments12 + standard << 8 << 2 << false;
    QTest::newRow("comments only") << comments3 << 0 << 0 << false;
    QTest::newRow("tag line") << QByteArray("[S=1] 13:25:58 host1 text\n") << 3 << 0 << false;
    QTest::newRow("empty") << QByteArray() << 0 << 0 << false;
    QTest::newRow("time-only words") << QByteArray("13:25:58 hello world\n") << 8 << 0 << false;
}

void TestFormatDetector::detection()
{
    QFETCH(QByteArray, text);
    QFETCH(int, format);
    QFETCH(int, skip);
    QFETCH(bool, commentHeader);
    QBuffer buffer(&text);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    LineReader reader(nullptr, &buffer, false);
    ImportState state;
    ConversionContext context(true, 1, state);
    FormatDetector detector(context);
    const FormatDetector::Detection d = detector.detect(reader);
    QCOMPARE(int(d.format), format);
    QCOMPARE(d.skip, skip);
    QCOMPARE(d.commentHeader, commentHeader);
}

QTEST_GUILESS_MAIN(TestFormatDetector)
#include "tst_formatdetector.moc"
