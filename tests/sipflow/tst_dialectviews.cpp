// Each dialect through the program's own road: a syslog file of SIPp calls in the dialect's
// envelope, read by the file reader into a real tab, then searched there.

#include "DialectFixture.h"
#include "SessionSummary.h"
#include "ViewTestSupport.h"
#include "import/FileReader.h"
#include "sipflow/SessionSearch.h"
#include "sipflow/ui/SessionSearchRunner.h"

#include <QTextBlock>

using namespace DialectFixture;

Q_DECLARE_METATYPE(DialectFixture::Dialect)

namespace {

// Reads the file to its end into the manager's tabs, as the main window hands a file over.
bool readIntoTabs(const QString& path, LogViewerManager* manager)
{
    auto* reader = new FileReader(nullptr, false);
    bool finished = false;
    QObject context;
    QObject::connect(
        reader, &FileReader::readData, &context,
        [&](QString* text, const QString& host) { manager->loadData(text, host, path); }, Qt::BlockingQueuedConnection);
    QObject::connect(reader, &QThread::finished, &context, [&] { finished = true; });
    reader->readFile(path);
    const bool ended = QTest::qWaitFor([&] { return finished; }, 20000);
    delete reader;
    return ended;
}

} // namespace

class TestDialectViews final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        Settings::instance()->setScrollbackLines(100000);
        Settings::instance()->setSplitMultiLines(1);
    }
    void dialectFileSearched_data();
    void dialectFileSearched();
};

void TestDialectViews::dialectFileSearched_data()
{
    QTest::addColumn<Dialect>("dialect");
    QTest::addColumn<QString>("cursorText"); // a line of the registration, the fifth call
    QTest::addColumn<int>("selected");
    // The phones' scans name the session of the cursor's time, the recorder's that of the
    // cursor's date and time, the voice bot's that of the cursor's session tag; the Pellor scan
    // the last session begun when the walk passes the line after the cursor (the second group
    // of 18 messages).
    QTest::newRow("Pellor phone") << Dialect::Pellor << QStringLiteral("REGISTER sip:registrar") << 1;
    QTest::newRow("IP phone dumps") << Dialect::IpPhone << QStringLiteral("REGISTER sip:registrar") << 4;
    QTest::newRow("Lync phone") << Dialect::LyncPhone << QStringLiteral("REGISTER sip:registrar") << 4;
    QTest::newRow("Brevane recorder") << Dialect::Brevane << QStringLiteral("REGISTER sip:registrar") << 4;
    QTest::newRow("Zintra voice bot") << Dialect::Zintra << QStringLiteral("\"type\": \"REGISTER\"") << 4;
}

void TestDialectViews::dialectFileSearched()
{
    QFETCH(Dialect, dialect);
    QFETCH(QString, cursorText);
    QFETCH(int, selected);
    const QList<TraceMessage> messages = phoneMessages();
    const Log log = dialectLog(dialect, messages);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("device.log"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(log.syslogText());
    }
    // The reader's line-break restoration takes the five blanks of a Lync continuation record for
    // the blanks of a joined header line; such logs are read with it off.
    if (dialect == Dialect::LyncPhone)
        Settings::instance()->setSplitMultiLines(0);
    ViewEnv env;
    QVERIFY(readIntoTabs(path, env.manager));
    LogViewer* viewer = env.manager->findViewer(hostOf(dialect), path);
    QVERIFY(viewer);
    QTextCursor cursor(viewer->document()->find(cursorText).block());
    QVERIFY(!cursor.isNull());
    viewer->setTextCursor(cursor);
    env.manager->setCurrentViewer(viewer);

    QList<SipSession> sessions;
    const SessionSearchRun run = searchSessions(env.manager, {viewer}, sessions);
    QVERIFY(!run.refused);
    QCOMPARE(run.result, selected);

    // What the scan finds in the fixture's own display lines is found in the tab.
    QList<SipSession> expected;
    SessionSearch::run({TabText{log.lines(), 0, {}}}, -1, expected);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(summaries(sessions), summaries(expected));
    for (qsizetype i = 0; i < sessions.size(); ++i) {
        QCOMPARE(sessions.at(i).kind, expected.at(i).kind);
        QCOMPARE(sessions.at(i).viewer.get(), viewer);
        if (!keepsDisplayLines(sessions.at(i).kind)) // rebuilt messages do not carry the tab's dates
            QCOMPARE(sessions.at(i).lines, expected.at(i).lines);
    }
}

QUILLON_TEST_MAIN(TestDialectViews)
#include "tst_dialectviews.moc"
