/*
 * Checks how JSON exports become plain text lines, comparing the output file byte for byte. Each
 * data row composes a document from table() and literal JSON, and one test function converts it
 * over an output file that already holds stale text: success must replace that text, failure must
 * remove the file. Separate tests cover the size limit and the variant that chooses its own output
 * path.
 */
#include "import/FileReader.h"
#include "import/JsonConversion.h"
#include "settings/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using JsonConversion::Result;

namespace {

// One export: an array of tables, the result table with these columns and rows.
QByteArray table(const QByteArray& columns, const QByteArray& rows, const QByteArray& name = "PrimaryResult")
{
    // Column names are split at commas, so a name can't contain one. The rows are inserted as raw
    // JSON, which lets a test pass values that are no proper rows.
    QByteArray t = "{\"TableName\":\"" + name + "\",\"Columns\":[";
    const QList<QByteArray> names = columns.split(',');
    for (int i = 0; i < names.size(); ++i)
        t += (i ? "," : "") + QByteArray("{\"ColumnName\":\"") + names.at(i) + "\",\"DataType\":\"String\"}";
    t += "]";
    // A null array leaves "Rows" out entirely; an empty one that isn't null would give "Rows":[].
    if (!rows.isNull())
        t += ",\"Rows\":[" + rows + "]";
    return t + "}";
}

} // namespace

class TestJsonConversion final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void convert_data();
    void convert();
    void tooBigIsRefusedBeforeParsing();
    void privateTextFile();

private:
    QTemporaryDir m_dir;
};

void TestJsonConversion::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Settings::initWithFile(m_dir.filePath(QStringLiteral("t.ini")));
}

void TestJsonConversion::convert_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("converted");
    QTest::addColumn<QByteArray>("text");

    const QByteArray row = R"(["T","H","local3.notice","M"])";
    const QByteArray four = "TimeStamp,IP,Priority,Msg";
    QTest::newRow("export layout") << "[" + table(four, row) + "]" << true << QByteArray("T H local3.notice M\n");
    // Turning round depends on the severity: "notice.local3" becomes "local3.notice" and
    // "error.local0" becomes "local0.err", with the shorter name, while "crit.local3" is expected
    // unchanged.
    QTest::newRow("severity first turned round")
        << "["
               + table(four,
                       R"(["T","H","notice.local3","M"],["T","H","crit.local3","M"],["T","H","error.local0","M"])")
               + "]"
        << true << QByteArray("T H local3.notice M\nT H crit.local3 M\nT H local0.err M\n");
    // Other column names can fill the same roles, and two separate columns are joined to
    // "local0.info".
    QTest::newRow("facility and severity")
        << "[" + table("time,host,facility,severity,text", R"(["T","H","local0","info","M"])") + "]" << true
        << QByteArray("T H local0.info M\n");
    // Without a severity the facility stands alone, and without a host column the address is
    // 127.0.0.1.
    QTest::newRow("facility alone, no host") << "[" + table("time,facility,txt", R"(["T","local0","M"])") + "]" << true
                                             << QByteArray("T 127.0.0.1 local0 M\n");
    QTest::newRow("no priority") << "[" + table("time,msg", R"(["T","M"])") + "]" << true
                                 << QByteArray("T 127.0.0.1 M\n");
    // Numbers count as empty text but their separators stay, so the line begins and ends with a
    // space.
    QTest::newRow("numbers are not text")
        << "[" + table(four, R"([1700000000,"H","P",5])") + "]" << true << QByteArray(" H P \n");
    // With four columns, three values are too few and 7 is no row at all; a fifth value is merely
    // dropped.
    QTest::newRow("short and odd rows skipped")
        << "[" + table(four, R"(["T","H","P"],7,["T2","H2","P2","M2","extra"])") + "]" << true
        << QByteArray("T2 H2 P2 M2\n");
    // "msg" and "text" both name the message, and the later column supplies it.
    QTest::newRow("last column of a role wins")
        << "[" + table("time,msg,host,text", R"(["T","first","H","second"])") + "]" << true
        << QByteArray("T H second\n");
    QTest::newRow("utf-8") << "[" + table("time,msg", R"(["T","Grüße"])") + "]" << true
                           << QByteArray("T 127.0.0.1 Grüße\n");
    // Passes over a table without rows, a bare number and a table of another name before the
    // fourth entry is used.
    QTest::newRow("table without rows is passed over")
        << "[" + table(four, QByteArray()) + ",5," + table(four, row, "Other") + "," + table(four, row) + "]" << true
        << QByteArray("T H local3.notice M\n");
    QTest::newRow("only the first usable table")
        << "[" + table(four, row) + "," + table(four, R"(["X","X","X","X"])") + "]" << true
        << QByteArray("T H local3.notice M\n");
    // The search stops at the first result table with rows, even though a complete one follows.
    QTest::newRow("no message column ends the search")
        << "[" + table("time,host", R"(["T","H"])") + "," + table(four, row) + "]" << false << QByteArray();
    // The table name is compared with regard to case.
    QTest::newRow("no result table") << "[" + table(four, row, "primaryresult") + "]" << false << QByteArray();
    QTest::newRow("not an array") << table(four, row) << false << QByteArray();
    QTest::newRow("not json") << QByteArray("T H local3.notice M\n") << false << QByteArray();
}

void TestJsonConversion::convert()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, converted);
    QFETCH(QByteArray, text);

    const QString in = m_dir.filePath(QStringLiteral("export.json"));
    const QString out = m_dir.filePath(QStringLiteral("json.txt"));
    QFile f(in);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(json);
    f.close();
    QFile stale(out);
    QVERIFY(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stale.write("stale\n");
    stale.close();

    // -1 is no percentage, so the check for 100 also proves that progress was reported.
    int last = -1;
    QString reason;
    const Result r = JsonConversion::convert(
        in, out, [&last](int percent) { last = percent; }, &reason);
    // Only success or failure is compared; the rows don't tell the kinds of failure apart.
    QCOMPARE(r == Result::Converted, converted);
    if (!converted) {
        QVERIFY(!QFile::exists(out));
        QVERIFY(!reason.isEmpty());
        return;
    }
    QCOMPARE(last, 100);
    QFile result(out);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(), text);
}

void TestJsonConversion::tooBigIsRefusedBeforeParsing()
{
    const QString in = m_dir.filePath(QStringLiteral("big.json"));
    QFile f(in);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // One byte over the limit and filled with zeros, which is not JSON. Getting TooBig rather than
    // a parsing error shows that the size is looked at first.
    QVERIFY(f.resize(FileReader::MaxFileSize + 1));
    f.close();
    const QString out = m_dir.filePath(QStringLiteral("big.txt"));
    QCOMPARE(JsonConversion::convert(in, out), Result::TooBig);
    QVERIFY(!QFile::exists(out));
    QFile::remove(in);
}

void TestJsonConversion::privateTextFile()
{
    const QString in = m_dir.filePath(QStringLiteral("small.json"));
    QFile f(in);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("[" + table("time,msg", R"(["T","M"])") + "]");
    f.close();
    // Filled in by convertFile, which picks the place of the text itself.
    QString out;
    QCOMPARE(JsonConversion::convertFile(in, out), Result::Converted);
    QVERIFY(out.endsWith(QLatin1StringView("/json.txt")));
    QVERIFY(QFile::exists(out));
    // This looks at the folder, since path() cuts off "/json.txt". Neither group nor others may
    // have read permission on it.
    QCOMPARE(QFile(QFileInfo(out).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

QTEST_GUILESS_MAIN(TestJsonConversion)
#include "tst_jsonconversion.moc"
