/*
 * Runs the SIP session search on real log tabs: on one view directly, through searchSessions over
 * several tabs, during a second search, while live lines arrive, after a tab is deleted and on
 * syslog received over UDP. Each test fills the tabs of a ViewEnv, lets the scan write into a list
 * of SipSession and checks what it found. Tests that load sbc_calls.log compare against one shared
 * id list. Settings is a shared instance, so init() sets the scrollback limit again before each
 * test.
 */
#include "ReadFile.h"
#include "SbcFixture.h"
#include "SessionSummary.h"
#include "ViewTestSupport.h"
#include "reception/SyslogBatch.h"
#include "reception/SyslogListener.h"
#include "sipflow/SessionSearch.h"
#include "sipflow/parsers/SbcScan.h"
#include "sipflow/ui/SessionSearchRunner.h"

#include <QFile>
#include <QPointer>
#include <QProgressDialog>
#include <QTextBlock>
#include <QUdpSocket>

namespace {

using TestSupport::readFile;

// The scan returns the session under the tab's cursor, so tests place the cursor first. The text
// has to occur in the document, since find() gives a null cursor otherwise; of several matches the
// first from the top counts.
void putCursorOn(LogViewer* viewer, const QString& text)
{
    const QTextBlock block = viewer->document()->find(text).block();
    QTextCursor c(block);
    viewer->setTextCursor(c);
}

QStringList sids(const QList<SipSession>& sessions)
{
    QStringList out;
    for (const SipSession& s : sessions)
        out.append(s.sid);
    return out;
}

// The ids expected from sbc_calls.log, in scan order. Tests also index by position: 3 is the
// session ending in 104, and none ending in 106 is expected.
const QStringList callsFixtureSids{QStringLiteral("3f2a1b:0:101"), QStringLiteral("3f2a1b:0:102"),
                                   QStringLiteral("3f2a1b:0:103"), QStringLiteral("3f2a1b:0:104"),
                                   QStringLiteral("3f2a1b:0:105"), QStringLiteral("3f2a1b:0:107")};

} // namespace

class TestSipFlowViews final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void findSipSessionsOnAView();
    void searchOverTabs();
    void secondSearchRefused();
    void liveAppendsDuringScan();
    void closedTabIsNull();
    void receivedSyslogScanned();
};

void TestSipFlowViews::init()
{
    // liveAppendsDuringScan lowers this to 260; without the reset the limit would carry over into
    // the next test.
    Settings::instance()->setScrollbackLines(10000);
}

void TestSipFlowViews::findSipSessionsOnAView()
{
    ViewEnv env;
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/sbc.log"),
             readFile(dataFile(QStringLiteral("sbc_calls.log"))));
    LogViewer* viewer = env.viewer(0);
    QVERIFY(viewer);
    putCursorOn(viewer, QStringLiteral("Refer-To: <sip:grace"));

    QProgressDialog progress(viewer);
    QList<SipSession> sessions;
    // The result is an index into sessions: the Refer-To line belongs to the fourth one, so 3.
    const int result = viewer->findSipSessions(sessions, &progress);
    QCOMPARE(sids(sessions), callsFixtureSids);
    QCOMPARE(result, 3);
    QCOMPARE(progress.labelText(), QStringLiteral("Looking for SIP sessions..."));
    QCOMPARE(progress.value(), 10);
    for (const SipSession& s : sessions)
        QCOMPARE(s.viewer.get(), viewer);
    // the view's own session filter finds the session's tagged lines
    QVERIFY(viewer->filterBySession(sessions.at(4).filterTag()).contains(QLatin1String("302 Moved")));

    const QList<SessionLine> lines = collectSessionLines(sessions, QList<int>{0}, deviceNamesOf(env.manager));
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.first().device, QStringLiteral("10.1.1.1"));
}

void TestSipFlowViews::searchOverTabs()
{
    ViewEnv env;
    // One message at 09:00, expected ahead of the other tab's calls, so the merged order differs
    // from the order in which the tabs are passed.
    SbcFixture::Log other(QStringLiteral("10.1.1.2"));
    other.message(
        QStringLiteral("09:00:00.000"), QStringLiteral("early"), true, QStringLiteral("10.0.0.5:5060"), 0,
        {QStringLiteral("REGISTER sip:r SIP/2.0"), QStringLiteral("From: <sip:z@r>"), QStringLiteral("i: e")});
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/a.log"),
             readFile(dataFile(QStringLiteral("sbc_calls.log"))));
    env.file(QStringLiteral("10.1.1.2"), QStringLiteral("/tmp/a.log"), other.text());
    LogViewer* first = env.viewer(0);
    LogViewer* second = env.viewer(1);
    QVERIFY(first && second);
    env.manager->setCurrentViewer(first);
    putCursorOn(first, QStringLiteral("REGISTER sip:sbc"));

    QList<SipSession> sessions;
    const SessionSearchRun run = searchSessions(env.manager, {first, second}, sessions);
    QVERIFY(!run.refused);
    QCOMPARE(sessions.size(), callsFixtureSids.size() + 1);
    QCOMPARE(sessions.first().sid, QStringLiteral("early")); // sorted by time over the tabs
    // The index has to fit the merged list: 102 stands at 1 in its own tab but at 2 here, behind
    // early and 101.
    QCOMPARE(sessions.at(run.result).sid, QStringLiteral("3f2a1b:0:102"));
    QCOMPARE(sessions.first().viewer.get(), second);
    QVERIFY(first->findChildren<QProgressDialog*>().isEmpty());
}

void TestSipFlowViews::secondSearchRefused()
{
    ViewEnv env;
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/a.log"),
             readFile(dataFile(QStringLiteral("sbc_calls.log"))));
    LogViewer* viewer = env.viewer(0);
    // Another window's Refresh while the first search shows its progress.
    bool tried = false;
    SessionSearchRun nested;
    QList<SipSession> nestedSessions;
    QTimer timer;
    // An interval of 0 fires as soon as events are processed. The test runs no event loop of its
    // own, so the slot can only run while searchSessions lets events through.
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, viewer, [&] {
        if (tried)
            return;
        // Set before the nested call, so a timeout arriving during that call returns at once and
        // starts no third search.
        tried = true;
        nested = searchSessions(env.manager, {viewer}, nestedSessions);
    });
    timer.start();
    QList<SipSession> sessions;
    const SessionSearchRun run = searchSessions(env.manager, {viewer}, sessions);
    QVERIFY(tried);
    QVERIFY(!run.refused);
    QVERIFY(nested.refused);
    QVERIFY(nestedSessions.isEmpty());
    QCOMPARE(sids(sessions), callsFixtureSids);
    // The guard has to be free once the outer search is over, or later searches would be refused.
    QVERIFY(!SessionSearch::Guard::busy());
}

void TestSipFlowViews::liveAppendsDuringScan()
{
    // Three batches of 100 lines already exceed 260, so the fixture's text can leave the tab while
    // it is still being scanned.
    Settings::instance()->setScrollbackLines(260);
    ViewEnv env;
    QString text = readFile(dataFile(QStringLiteral("sbc_calls.log")));
    env.live(QStringLiteral("10.1.1.1"), text);
    LogViewer* viewer = env.viewer(0);
    QVERIFY(viewer);
    viewer->applySettings();
    // Live lines keep coming while the progress dialog lets events through; each batch trims
    // the top of the tab.
    int batches = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, viewer, [&] {
        // Counted first, so numbering starts at 100 and moves on by 100 per batch. The lines carry
        // the id of the first fixture session and so add no new id to the expected list.
        ++batches;
        env.live(QStringLiteral("10.1.1.1"),
                 numberedLines(batches * 100, 100,
                               QStringLiteral("11:00:00.000  10.1.1.1  local0.info    [S=9] [SID=3f2a1b:0:101] x")));
    });
    timer.start();
    QList<SipSession> sessions;
    const SessionSearchRun run = searchSessions(env.manager, {viewer}, sessions);
    timer.stop();
    QVERIFY(batches > 0);
    QVERIFY(!run.refused);
    QCOMPARE(sids(sessions), callsFixtureSids);
    QCOMPARE(sessions.at(0).cdrs.size(), 2);
}

void TestSipFlowViews::closedTabIsNull()
{
    ViewEnv env;
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/a.log"),
             readFile(dataFile(QStringLiteral("sbc_calls.log"))));
    QPointer<LogViewer> viewer = env.viewer(0);
    QList<SipSession> sessions;
    viewer->findSipSessions(sessions, nullptr);
    QVERIFY(!sessions.isEmpty());
    // A copy taken before the delete, which has to turn null by itself.
    const ViewerRef ref = sessions.first().viewer;
    QCOMPARE(ref.get(), viewer.data());
    delete viewer.data();
    QVERIFY(ref.get() == nullptr);
    QVERIFY(ref.isNull());
    // collecting lines of a closed tab asks no device name of it
    const QList<SessionLine> lines = collectSessionLines(sessions, QList<int>{0}, deviceNamesOf(env.manager));
    // The sessions hold their own lines, so these outlive the tab.
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.first().device, QString());
}

void TestSipFlowViews::receivedSyslogScanned()
{
    // SIPp calls sent as SBC syslog over UDP through the real listener into a real tab.
    Settings* s = Settings::instance();
    // Port 0 lets the system pick a free port, so the number is known only from boundPort() once
    // the listener runs. Both settings have to be in place before start().
    s->setSyslogPort(0);
    s->setSyslogInterface(QStringLiteral("127.0.0.1"));
    SyslogListener listener;
    bool running = false;
    // Lives in the test's thread, so a signal sent from the listener's thread is queued and sets
    // the flag inside qWaitFor's event loop, with no lock needed.
    QObject context;
    QObject::connect(&listener, &SyslogListener::running, &context, [&running] { running = true; });
    listener.start();
    QVERIFY(QTest::qWaitFor([&] { return running; }, 5000));
    const quint16 port = listener.boundPort();
    QVERIFY(port);

    const QList<SbcFixture::LegMessage> legs =
        SbcFixture::sbcLegs(SbcFixture::readTrace(dataFile(QStringLiteral("sipp/basic_uac.log"))),
                            SbcFixture::readTrace(dataFile(QStringLiteral("sipp/basic_uas.log"))));
    QVERIFY(!legs.isEmpty());
    QUdpSocket sender;
    // Maps each Call-ID to one sid. The size before the insert is the next number, giving 77aa:0,
    // then 77aa:1.
    QHash<QString, QString> sidOf;
    int seq = 1;
    for (const SbcFixture::LegMessage& m : legs) {
        const QString callId = SbcFixture::callIdOf(m.trace.lines);
        if (!sidOf.contains(callId))
            sidOf.insert(callId, QStringLiteral("77aa:%1").arg(sidOf.size()));
        const QString header =
            m.incoming ? QStringLiteral("---- Incoming SIP Message from %1 to SIPInterface #%2 (Trunk) UDP ----")
                       : QStringLiteral("---- Outgoing SIP Message to %1 from SIPInterface #%2 (Trunk) UDP ----");
        // The SIP lines are joined on after the arg() calls, so a percent sequence in a message is
        // not taken for a placeholder. One datagram carries one whole message.
        const QString text = QStringLiteral("<133>[S=%1] [SID=%2] ").arg(seq++).arg(sidOf.value(callId))
                             + header.arg(m.peer).arg(m.interfaceNumber) + u'\n' + m.trace.lines.join(u'\n');
        sender.writeDatagram(text.toUtf8(), QHostAddress::LocalHost, port);
    }

    ViewEnv env;
    int received = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            SyslogBatch b;
            // Drains the waiting batches until the result is negative. The loop owns the text: it
            // still reads it after addData and deletes it for batches without a device key too.
            while (listener.takeBatch(b) >= 0) {
                if (!b.deviceKey.isEmpty()) {
                    env.manager->addData(b.text, b.deviceKey, QStringLiteral("syslog"));
                    // Each header sent above contains this phrase once, so the sum counts
                    // messages, however many share a batch.
                    received += int(b.text->count(QLatin1String("SIP Message")));
                }
                delete b.text;
            }
            return received == legs.size();
        },
        10000));
    // The wait lets the thread end before the listener is destroyed.
    listener.stop();
    listener.wait();

    LogViewer* viewer = env.manager->findViewer(QStringLiteral("127.0.0.1"), QStringLiteral("syslog"));
    QVERIFY(viewer);
    QList<SipSession> sessions;
    viewer->findSipSessions(sessions, nullptr);
    QCOMPARE(sessions.size(), sidOf.size());
    for (const SipSession& session : sessions) {
        QVERIFY(sidOf.values().contains(session.sid));
        QCOMPARE(session.type, QStringLiteral("INVITE"));
        QCOMPARE(session.incomingFrom, QStringLiteral("sipp@127.0.0.1"));
        QCOMPARE(session.outgoingTo, QStringLiteral("service@127.0.0.1"));
        QVERIFY(SbcLine::lineTime(session.lines.first()));
    }
    // the loopback tab has no device name in the flow
    const QList<SessionLine> lines = collectSessionLines(sessions, QList<int>{0, 1}, deviceNamesOf(env.manager));
    QCOMPARE(lines.first().device, QString());
}

QUILLON_TEST_MAIN(TestSipFlowViews)
#include "tst_sipflowviews.moc"
