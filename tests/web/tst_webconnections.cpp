/*
 * Checks how the main window manages web connections: the limit of ten, the status text and menu,
 * the tabs and log files that lines go to, and how a connection ends. A connection comes either
 * from the scripted opener, through connectToDevice(), or ready-made through add(). Its queued
 * lines reach tabs and files when poll() runs, called by hand here, or when it is disconnected.
 * The settings are shared by the whole process, so init() resets them before each test, and
 * log-off requests go to a fake device made anew each time.
 */
#include "FakeDevice.h"
#include "WebWindowProbe.h"

#include "reception/DeviceKeys.h"
#include "reception/web/DeviceConnector.h"
#include "settings/Settings.h"

#include "ReadFile.h"
#include "ScriptedPrompter.h"
#include "TestMain.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;
using TestSupport::readFile;

// The main window's web connection control, with connections that hold canned lines (or talk to
// the fake device where their own life matters) and a "dialog" that hands them out.
class TestWebConnections final : public QObject
{
    Q_OBJECT

private:
    // One directory serves the whole class, so tests keep their files apart by name.
    QTemporaryDir m_tmp;
    ScriptedPrompter m_prompts;
    // Made anew in init(), so request counts and handlers never carry over from one test to the
    // next.
    std::unique_ptr<FakeDevice> m_device;
    QString m_logPath;
    QStringList m_proposals; // the default address each dialog was given
    QStringList m_existing; // the existing names each dialog was given, joined

    // A connection to the fake device, not streaming: enough for the list, its queue and its log-off.
    DeviceConnector* connector(const QString& label, const QStringList& queued = {})
    {
        auto* c = new DeviceConnector(new QNetworkAccessManager);
        c->setBaseUrl(u"http://"_s + m_device->address());
        c->setAddressLabel(label);
        // Kept short because one test lets the device hang on log-off, and closing the window then
        // has to wait this time-out out.
        c->setLogoffTimeout(300);
        for (const QString& text : queued)
            c->addStatusLine(text);
        return c;
    }

    // Connections the "dialog" hands out, one per connect, each with its first line queued; null (a
    // cancel) once they are used up.
    void dialogGives(MainWindowProbe& p, const QStringList& labels)
    {
        // The opener outlives this call, so it shares ownership of the list. The pointer also lets
        // the non-mutable lambda take labels off it.
        auto queue = std::make_shared<QStringList>(labels);
        p.web()->setOpener([this, queue](const QString& proposal, const QStringList& existing) -> DeviceConnector* {
            // Recorded before a label is taken, so a cancelled dialog counts as well and the size
            // of m_proposals is the number of dialogs opened.
            m_proposals << proposal;
            m_existing << existing.join(u',');
            return queue->isEmpty() ? nullptr : connector(queue->takeFirst(), {u"connected"_s});
        });
    }

    // The key under which a device's web lines get a tab and a file of their own: the label
    // followed by the web suffix.
    static QString webKey(const QString& label) { return label + DeviceKeys::WebSuffix; }

private Q_SLOTS:
    // A failure here makes Qt Test skip all the tests, none of which could write its files.
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    // Runs before each test and each data row. The settings have to be in place before a test
    // constructs its window.
    void init()
    {
        m_prompts.clear();
        m_proposals.clear();
        m_existing.clear();
        Settings* s = Settings::instance();
        s->clear();
        s->setValue(u"Syslog/SyslogPort"_s, 0);
        s->setValue(u"Syslog/SyslogTcpPort"_s, 0);
        s->setValue(u"Window/MultiTab"_s, true);
        s->setValue(u"File/OpenClearsTabs"_s, true);
        s->setValue(u"Upgrade/CheckNewVersion"_s, false);
        // The poll runs by hand here.
        s->setValue(u"Internal/SyslogUpdateInterval"_s, 10000);
        m_logPath = m_tmp.filePath(u"web-%1.txt"_s.arg(QLatin1String(QTest::currentTestFunction())));
        m_device = std::make_unique<FakeDevice>();
        // connector() makes no login, so the device has to accept requests that carry no session.
        m_device->requireSession = false;
        QVERIFY(m_device->listen());
    }

    // The test's local window is already destroyed at this point, so the device outlives any
    // connection that still wants to log off.
    void cleanup() { m_device.reset(); }

    void eleventhIsRefusedWithoutDialog()
    {
        MainWindow w(QString(), false, false, false, nullptr, &m_prompts);
        WebWindowProbe p(&w);
        QStringList labels;
        // Eleven labels for ten allowed connections: the opener still has one to give, so the last
        // refusal cannot be mistaken for a cancelled dialog.
        for (int i = 1; i <= 11; ++i)
            labels << u"10.0.0.%1"_s.arg(i);
        dialogGives(p, labels);
        for (int i = 0; i < 10; ++i)
            QVERIFY(p.web()->connectToDevice());
        QVERIFY(!p.web()->connectToDevice());
        // Ten proposals after eleven attempts: the limit is checked before the dialog opens.
        QCOMPARE(m_proposals.size(), 10);
        QCOMPARE(m_prompts.boxes.size(), 1);
        QCOMPARE(m_prompts.lastBox().title, u"Information"_s);
        QCOMPARE(m_prompts.lastBox().text, u"Too many Web Connections."_s);
        QCOMPARE(p.web()->count(), 10);
        // The first name, then the number of the others: 10 - 1 = 9.
        QCOMPARE(p.webStatus(), u"10.0.0.1 (+9)"_s);
        QCOMPARE(p.webMenuEntries().size(), 12); // Connect To, ten entries, All
    }

    // A cancelled dialog leaves the followed file, its tab and the editing as they were; a made
    // connection stops following, clears the tabs and ends editing.
    void onlyAMadeConnectionChangesTheWindow_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("cancelled") << false;
        QTest::newRow("connected") << true;
    }

    // The column is both the case and the expected outcome, so most checks below compare with it
    // or its negation.
    void onlyAMadeConnectionChangesTheWindow()
    {
        QFETCH(bool, connected);
        const QString path = m_tmp.filePath(u"followed.log"_s);
        {
            // The inner scope closes the file, which flushes the line to disk before the window
            // reads it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("Dec 21 10:00:00 10.6.0.1 local0.info followed line\n");
        }
        MainWindow w(QString(), false, false, false, nullptr, &m_prompts);
        WebWindowProbe p(&w);
        p.openFiles({path}, true);
        QTRY_VERIFY_WITH_TIMEOUT(p.tabText(u"10.6.0.1"_s, path).contains(u"followed line"_s), 10000);
        QVERIFY(p.following());
        // Editing is switched on first; otherwise a viewer that was read-only all along would pass
        // the check for the connected case.
        p.viewers()->setEditable(true);
        // An empty list makes the opener return null on its first call, which stands for a cancel.
        dialogGives(p, connected ? QStringList{u"10.0.0.1"_s} : QStringList());

        QCOMPARE(p.web()->connectToDevice(), connected);
        // The current tab belongs to a file, yet its device is still what the dialog proposes.
        QCOMPARE(m_proposals, QStringList{u"10.6.0.1"_s});
        QVERIFY(m_prompts.boxes.isEmpty());
        QCOMPARE(p.following(), !connected);
        QCOMPARE(p.viewers()->findViewer(u"10.6.0.1"_s, path) != nullptr, !connected);
        // Even after the tabs are cleared a current viewer has to exist, as the next check
        // dereferences it.
        QVERIFY(p.viewers()->currentViewer());
        QCOMPARE(p.viewers()->currentViewer()->isReadOnly(), connected);
        QCOMPARE(p.webStatus(), connected ? u"10.0.0.1"_s : u"OFF"_s);
        // "Connect To" alone, or with one "Disconnect From" entry; a single connection brings no
        // entry for all.
        QCOMPARE(p.webMenuEntries().size(), connected ? 2 : 1);
    }

    void loadingFileRefusesTheConnection()
    {
        const QString path = m_tmp.filePath(u"big.log"_s);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QByteArray chunk;
            for (int i = 0; i < 1000; ++i)
                chunk += "Dec 21 10:00:00 10.12.0.1 local0.info a line of a big file\n";
            // 600 chunks of 1,000 lines at 59 bytes make about 35 MB, enough for loading to be
            // still under way when the connection is tried.
            for (int i = 0; i < 600; ++i)
                f.write(chunk);
        }
        MainWindow w(QString(), false, false, false, nullptr, &m_prompts);
        WebWindowProbe p(&w);
        dialogGives(p, {u"10.0.0.1"_s});
        p.openFiles({path}, false);
        QTRY_VERIFY_WITH_TIMEOUT(p.viewers()->hasFileViewers(), 20000);
        // Guards the test itself: had the file finished loading by now, the refusal below would
        // not be exercised.
        QVERIFY(p.reading());
        QVERIFY(!p.web()->connectToDevice());
        // The opener has a connection ready but is not asked, so the refusal comes before the
        // dialog.
        QVERIFY(m_proposals.isEmpty());
        QCOMPARE(m_prompts.boxes.size(), 1);
        QCOMPARE(m_prompts.lastBox().title, u"Information"_s);
        QCOMPARE(m_prompts.lastBox().text, u"Wait until the file is fully loaded."_s);
        QCOMPARE(p.web()->count(), 0);
        w.close();
    }

    // The status bar names the first connection and counts the others; the menu has an entry for
    // each, and one for all of them while there are two or more. The dialog proposes the current
    // web tab's device.
    void statusMenuAndProposalFollowTheConnections()
    {
        MainWindow w(QString(), false, false, false, nullptr, &m_prompts);
        WebWindowProbe p(&w);
        dialogGives(p, {u"10.0.0.1"_s, u"10.0.0.2"_s});
        QVERIFY(p.web()->connectToDevice());
        p.web()->poll(); // its first line brings its tab to the front
        QVERIFY(p.web()->connectToDevice());
        // The first dialog opens with no web tab in front and proposes nothing; the second
        // proposes the tab that poll() brought forward.
        QCOMPARE(m_proposals, (QStringList{QString(), u"10.0.0.1"_s}));
        QCOMPARE(m_existing, (QStringList{QString(), u"10.0.0.1"_s}));
        QCOMPARE(p.webStatus(), u"10.0.0.1 (+1)"_s);
        QCOMPARE(p.webMenuEntries(), (QStringList{u"Connect &To..."_s, u"Disconnect From 10.0.0.1"_s,
                                                  u"Disconnect From 10.0.0.2"_s, u"Disconnect From All"_s}));

        QVERIFY(p.triggerWebMenu(u"Disconnect From 10.0.0.1"_s));
        // With the first connection gone, the remaining one moves up to be the name shown.
        QCOMPARE(p.webStatus(), u"10.0.0.2"_s);
        QCOMPARE(p.webMenuEntries(), (QStringList{u"Connect &To..."_s, u"Disconnect From 10.0.0.2"_s}));
        p.web()->disconnectFrom(u"10.0.0.20"_s);
        QCOMPARE(p.web()->names(), QStringList{u"10.0.0.2"_s});
        p.web()->disconnectFrom(u"All"_s);
        QCOMPARE(p.webStatus(), u"OFF"_s);
        QCOMPARE(p.webMenuEntries(), QStringList{u"Connect &To..."_s});
    }

    void routing_data()
    {
        QTest::addColumn<bool>("multiTab");
        QTest::addColumn<bool>("logPerDevice");
        QTest::addColumn<bool>("frozen");
        QTest::addColumn<QString>("tabKey"); // empty: not shown
        QTest::newRow("tab and file per device") << true << true << false << webKey(u"10.0.0.1"_s);
        QTest::newRow("one tab, one file") << false << false << false << u"SYSLOG"_s;
        QTest::newRow("frozen: written only") << true << false << true << QString();
    }

    // Sends one queued line through add() and poll() and follows it to the tab, the line total and
    // the log file.
    void routing()
    {
        QFETCH(bool, multiTab);
        QFETCH(bool, logPerDevice);
        QFETCH(bool, frozen);
        QFETCH(QString, tabKey);
        MainWindow w(QString(), false, false, false, nullptr, &m_prompts);
        WebWindowProbe p(&w);
        p.setMultiTab(multiTab);
        p.setLogPerDevice(logPerDevice);
        p.setWritePath(m_logPath);
        p.startWriting();
        p.setFreeze(frozen);
        p.web()->add(connector(u"10.0.0.1"_s, {u"routed line"_s}));
        p.web()->poll();

        const QString key = webKey(u"10.0.0.1"_s);
        if (tabKey.isEmpty()) {
            // While frozen no tab is even created and the total stays at 0, but the file checked
            // below still receives the line.
            QVERIFY(!p.viewers()->findViewer(key, DeviceKeys::WebSource));
            QCOMPARE(p.totals().lines, 0);
        } else {
            QVERIFY(p.tabText(tabKey, DeviceKeys::WebSource).contains(u"routed line"_s));
            // The shared "SYSLOG" tab is told apart by its source: the web line must not create or
            // land in the one for syslog.
            QVERIFY(!p.viewers()->findViewer(tabKey, DeviceKeys::SyslogSource));
            QCOMPARE(p.totals().lines, 1);
        }
        // The empty key names the shared file, a device's key the file of its own.
        const QString file = p.fileOf(logPerDevice ? key : QString());
        QCOMPARE(QFileInfo(file).fileName().contains(u"10.0.0.1"_s), logPerDevice);
        // Stopping comes before reading, so that lines still on their way to the file are written
        // out.
        p.stopWriting();
        QVERIFY(readFile(file).contains(u"routed line"_s));
    }

    void pollTakesOneBatchPerConnectionPerTick()
    {
        MainWindow w(QString(), false, false, false, nullptr, &m_prompts);
        WebWindowProbe p(&w);
        p.web()->add(connector(u"10.0.0.1"_s, {u"a1"_s, u"a2"_s}));
        p.web()->add(connector(u"10.0.0.2"_s, {u"b1"_s}));
        // Counts the displayed lines that end in a test text such as "a1"; the multiline option
        // lets $ match at each line end, whatever precedes the text.
        const auto shown = [&p](const QString& label) {
            return p.tabText(webKey(label), DeviceKeys::WebSource)
                .count(QRegularExpression(u"\\b[ab]\\d$"_s, QRegularExpression::MultilineOption));
        };
        p.web()->poll();
        QCOMPARE(shown(u"10.0.0.1"_s), 1);
        QCOMPARE(shown(u"10.0.0.2"_s), 1);
        // The tick took a1 and b1. Because it delivered something, the next is due at once,
        // interval 0, instead of after 10,000.
        QCOMPARE(p.web()->pollTimer()->interval(), 0);
        p.web()->poll();
        QCOMPARE(shown(u"10.0.0.1"_s), 2);
        // The second tick takes a2 and empties the queues, yet the interval stays 0: only a tick
        // that finds nothing, the third, restores it.
        QCOMPARE(p.web()->pollTimer()->interval(), 0);
        p.web()->poll();
        QCOMPARE(p.web()->pollTimer()->interval(), 10000);
        QVERIFY(p.web()->pollTimer()->isActive());
        QCOMPARE(p.totals().lines, 3);

        // Each total starts again at 0 when it reaches 10,000,000.
        p.totals().lines = 9999999;
        p.web()->connections().first()->addStatusLine(u"a3"_s);
        p.web()->poll();
        QCOMPARE(p.totals().lines, 0);
    }

    // "Disconnect From All": every connection's last lines are shown and written before it goes,
    // uncounted; each logs off and ends itself.
    void disconnectShowsAndWritesTheLastLines()
    {
        MainWindow w(QString(), false, false, false, nullptr, &m_prompts);
        WebWindowProbe p(&w);
        p.setWritePath(m_logPath);
        p.startWriting();
        // Connectors delete themselves after logging off; the guarded pointers turn null then,
        // which the last checks rely on.
        QPointer<DeviceConnector> a = connector(u"10.0.0.1"_s, {u"queued"_s});
        QPointer<DeviceConnector> b = connector(u"10.0.0.2"_s);
        p.web()->add(a);
        p.web()->add(b);
        QVERIFY(p.triggerWebMenu(u"Disconnect From All"_s));
        QCOMPARE(p.web()->count(), 0);
        const QString tabA = p.tabText(webKey(u"10.0.0.1"_s), DeviceKeys::WebSource);
        QVERIFY(tabA.indexOf(u"queued"_s) >= 0 && tabA.indexOf(u"queued"_s) < tabA.indexOf(u"disconnected by user"_s));
        // The second connection had nothing queued, so its tab is opened by the closing line
        // alone.
        QVERIFY(p.tabText(webKey(u"10.0.0.2"_s), DeviceKeys::WebSource).contains(u"disconnected by user"_s));
        QCOMPARE(p.totals().lines, 0);
        p.stopWriting();
        QCOMPARE(readFile(m_logPath).count(u"disconnected by user"_s), 2);
        // The connections have left the list already, while their log-off requests are still to be
        // served by the event loop.
        QTRY_COMPARE(m_device->count("/PressLogOff"), 2);
        QTRY_VERIFY(a.isNull() && b.isNull());
        QCOMPARE(p.webStatus(), u"OFF"_s);
    }

    // A connection whose stream is refused ends by itself: its entry and its status go, its last
    // lines are shown; a connection of the same name beside it stays.
    void connectionEndingByItselfIsRemoved()
    {
        // Set before the connector starts, so that its very first stream request is refused.
        m_device->setHandler("/UE/SYSLOG", [](const auto&) { return FakeDevice::Response::text(404, "no"); });
        MainWindow w(QString(), false, false, false, nullptr, &m_prompts);
        WebWindowProbe p(&w);
        const QString name = m_device->address();
        // Same name as the failing one but without a stream, so it stays: removal has to go by
        // object, not by name.
        p.web()->add(connector(name));
        WebConnectionParams params;
        params.urlPrefix = u"http://"_s;
        params.address = name;
        QPointer<DeviceConnector> failing =
            startDeviceConnector(new QNetworkAccessManager, params, DeviceVersion(), nullptr);
        p.web()->add(failing);
        QCOMPARE(p.webStatus(), name + u" (+1)"_s);
        QTRY_COMPARE_WITH_TIMEOUT(p.web()->count(), 1, 10000);
        QVERIFY(!p.web()->connections().contains(failing.data()));
        QCOMPARE(p.webStatus(), name);
        QCOMPARE(p.webMenuEntries(), (QStringList{u"Connect &To..."_s, u"Disconnect From "_s + name}));
        const QString tab = p.tabText(webKey(name), DeviceKeys::WebSource);
        QVERIFY2(tab.contains(u"connected to http://"_s + name), qPrintable(tab));
        // The text ends in plain "disconnected"; an end asked for by the user would read
        // "disconnected by user".
        QVERIFY2(tab.trimmed().endsWith(u"disconnected"_s), qPrintable(tab));
    }

    // Closing the window logs every connection off at once: ten devices that never answer cost one
    // time-out, not ten.
    void closingLogsOffEveryConnectionTogether()
    {
        m_device->setHandler("/PressLogOff",
                             [](const auto&) { return FakeDevice::Response::of(FakeDevice::Response::Hang); });
        MainWindow w(QString(), false, false, false, nullptr, &m_prompts);
        WebWindowProbe p(&w);
        for (int i = 1; i <= 10; ++i)
            p.web()->add(connector(u"10.0.0.%1"_s.arg(i), {u"never shown"_s}));
        w.close();
        QCOMPARE(p.web()->count(), 0);
        // Compared without waiting: close() itself must not return before the requests have
        // reached the device.
        QCOMPARE(m_device->count("/PressLogOff"), 10);
        // Ten requests hanging at the same moment prove that they overlap; one after the other
        // would peak at 1.
        QCOMPARE(m_device->peakHangingRequests(), 10);
        QVERIFY(!p.web()->pollTimer()->isActive());
        QTRY_COMPARE(m_device->hangingRequests(), 0);
        // Unlike a disconnect, closing the window does not bring queued lines to a tab.
        QVERIFY(!p.viewers()->findViewer(webKey(u"10.0.0.1"_s), DeviceKeys::WebSource));
    }

    void defaultAddress_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<QString>("address");
        QTest::newRow("web tab") << "10.1.2.3-web"
                                 << "10.1.2.3";
        QTest::newRow("every -web goes") << "a-web-web"
                                         << "a";
        QTest::newRow("case-sensitive") << "host-WEB"
                                        << "host-WEB";
        QTest::newRow("plain") << "10.1.2.3"
                               << "10.1.2.3";
    }

    void defaultAddress()
    {
        QFETCH(QString, device);
        QFETCH(QString, address);
        // A static function on plain text, so no window is needed; only the exact, lower-case
        // suffix is removed, however often it is repeated.
        QCOMPARE(WebConnections::defaultAddress(device), address);
    }
};

QUILLON_TEST_MAIN(TestWebConnections)
#include "tst_webconnections.moc"
