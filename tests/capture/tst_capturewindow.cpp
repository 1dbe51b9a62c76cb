#include "ChooseInterface.h"
#include "FreePort.h"
#include "OwnNetwork.h"
#include "PcapFiles.h"
#include "ReadFile.h"
#include "ScriptedPrompter.h"
#include "StandIn.h"
#include "TestMain.h"

#include "app/MainWindow.h"
#include "app/MenuBar.h"
#include "app/StatusBar.h"
#include "reception/capture/Tshark.h"
#include "settings/Settings.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTest>
#include <QTextDocumentFragment>

// The program's own window, driven through its menus: capture files opened with File > Open, a
// live capture started and stopped from the File menu.

namespace {

// Set by main: this process runs in a network namespace of its own.
bool g_ownNetwork = false;

// The default priority 131 is 16 * 8 + 3, local0.err. The number stands in the text twice:
// syslog(2) ends in "[S=2] captured message 2".
QByteArray syslog(int n, const char* severity = "<131>")
{
    return severity + QByteArray("Jan  1 00:00:00 host [S=") + QByteArray::number(n) + "] captured message "
           + QByteArray::number(n);
}

QList<PcapFiles::Packet> packets(int count, quint16 port)
{
    QList<PcapFiles::Packet> list;
    for (int i = 0; i < count; ++i) {
        PcapFiles::Packet p;
        p.seconds += quint32(i);
        p.source = QByteArray("\x0a\x01\x02", 3) + char(3 + i % 2);
        p.port = port;
        p.payload = syslog(i);
        list.append(p);
    }
    return list;
}

using TestSupport::readFile;

// Returns the path so that a caller can write and name a file in one expression, or an empty
// string if it can't be opened. The file is closed, and so flushed, when f goes out of scope,
// before the caller uses the path.
QString writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(data);
    return path;
}

// The text of the tabs of one source, by device key.
QMap<QString, QString> tabsOf(MainWindow& w, const QString& source)
{
    // The device key is the map key, so a second tab with the same key and source would replace
    // the text of the first.
    QMap<QString, QString> texts;
    const auto* viewers = w.findChild<LogViewerManager*>();
    for (const TabInfo& t : viewers->registry()) {
        if (t.source == source && t.viewer)
            texts.insert(t.deviceKey, t.viewer->toPlainText());
    }
    return texts;
}

// The menu entry whose text holds `text`.
QAction* entry(MainWindow& w, QLatin1StringView text)
{
    // Looks only at the direct entries of the top menus, not into submenus, and takes the first
    // match. Mnemonic ampersands are part of the text, so the search text must contain them where
    // they fall inside it.
    const QList<QMenu*> menus = w.findChild<MenuBar*>()->topMenus();
    for (QMenu* m : menus) {
        const QList<QAction*> actions = m->actions();
        for (QAction* a : actions) {
            if (a->text().contains(text))
                return a;
        }
    }
    return nullptr;
}

// As the status bar shows them, in plain text.
QString totals(MainWindow& w)
{
    // The label holds HTML. Converting it and collapsing white space gives one comparable line,
    // such as "Total: 2 Error: 1 Warning: 1".
    return QTextDocumentFragment::fromHtml(w.findChild<StatusBar*>()->totalsWidget()->text())
        .toPlainText()
        .simplified();
}

QString listenerState(MainWindow& w)
{
    return w.findChild<StatusBar*>()->listenerWidget()->text();
}

// One "title|text" line per recorded box, meant as the failure message of a check, so that an
// unexpected box shows its wording in the test log.
QString boxes(const ScriptedPrompter& p)
{
    QStringList all;
    for (const ScriptedPrompter::Box& b : p.boxes)
        all << b.title + u'|' + b.text;
    return all.join(u'\n');
}

} // namespace

class TestCaptureWindow final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void openedCaptureFiles_data();
    void openedCaptureFiles();
    void refusedFiles_data();
    void refusedFiles();
    void failedFileEndsTheRequest();
    void frozenCaptureIsWrittenAndGivesWayToListening();
    void liveCaptureFromTheMenu();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void openThroughTheMenu(MainWindow& w, const QStringList& files);

    // Shared by all tests of the class, so a file written by one is still there for the next
    // unless it is removed or overwritten.
    QTemporaryDir m_dir;
    // The windows hold a pointer to it. They are locals of the test functions, so this member
    // outlives them.
    ScriptedPrompter m_prompts;
};

void TestCaptureWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // tshark reads the user's profile: the test's own home has none.
    qputenv("HOME", QFile::encodeName(path(QStringLiteral("home"))));
}

void TestCaptureWindow::init()
{
    // refusedFiles counts exactly one box and other tests expect none, so boxes from an earlier
    // row must be gone.
    m_prompts.clear();
    Tshark::setStandInForTests(QString());
    Settings* s = Settings::instance();
    // The same port as in most of the generated captures; tshark decodes their packets as syslog
    // because of this setting. The live test replaces it with a free port.
    s->setSyslogPort(1514);
    s->setSyslogTcpPort(0);
    s->setAutoStartSyslog(false);
    s->setWriteLog(false);
    s->setLogPerDevice(false);
    s->setMultiTab(true);
    s->setOpenClearsTabs(true);
    s->setValue(QStringLiteral("Upgrade/CheckNewVersion"), false);
    s->setValue(QStringLiteral("WebConnect/AutoConnect"), false);
}

void TestCaptureWindow::openThroughTheMenu(MainWindow& w, const QStringList& files)
{
    m_prompts.answerFiles(files);
    // The search text keeps the ampersand and the dots, since entry() stops at the first entry
    // that contains it and a bare "Open" could match another one.
    entry(w, QLatin1StringView("&Open..."))->trigger();
}

void TestCaptureWindow::openedCaptureFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    // Per line: the device key whose tab holds it (empty: any tab of the file), then its text.
    QTest::addColumn<QStringList>("expected");

    const QStringList captured{QStringLiteral("|[S=0] captured message 0"), QStringLiteral("|[S=1] captured message 1"),
                               QStringLiteral("|[S=2] captured message 2")};
    QTest::newRow("pcap") << "three.pcap" << PcapFiles::pcap(packets(3, 1514)) << captured;
    QTest::newRow("pcapng") << "three.pcapng" << PcapFiles::pcapng(packets(3, 1514)) << captured;
    // Captures are known by their content, not their name.
    QTest::newRow("pcap, big-endian, named .log")
        << "capture.log" << PcapFiles::pcap(packets(3, 1514), true, true) << captured;

    // Two hosts, and the second row names the severity first: "notice.local3" has to appear as
    // "local3.notice" in the tab of 10.5.6.8.
    const QByteArray json = R"([{"TableName":"PrimaryResult","Columns":[{"ColumnName":"TimeStamp"},)"
                            R"({"ColumnName":"IP"},{"ColumnName":"Priority"},{"ColumnName":"Msg"}],"Rows":[)"
                            R"(["Jan 21 10:00:00","10.5.6.7","local3.notice","from the export"],)"
                            R"(["Jan 21 10:00:01","10.5.6.8","notice.local3","severity first"]]}])";
    QTest::newRow("json export") << "export.json" << json
                                 << QStringList{QStringLiteral("10.5.6.7|from the export"),
                                                QStringLiteral("10.5.6.8|local3.notice  severity first")};
}

void TestCaptureWindow::openedCaptureFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, expected);
    // Only the JSON row can do without tshark, so it still runs where tshark is not installed.
    const bool capture = !name.endsWith(QLatin1StringView(".json"));
    if (capture && realTshark().isEmpty())
        QSKIP("tshark is not installed");
    const QString file = writeFile(path(name), content);

    MainWindow w(QString(), false, false, false, nullptr, &m_prompts);
    openThroughTheMenu(w, {file});
    const auto shown = [&] {
        const QMap<QString, QString> tabs = tabsOf(w, file);
        const QString all = QStringList(tabs.values()).join(u'\n');
        for (const QString& e : expected) {
            const QString key = e.section(u'|', 0, 0);
            // A device without a tab gives an empty string here, which counts as not shown yet.
            if (!(key.isEmpty() ? all : tabs.value(key)).contains(e.section(u'|', 1)))
                return false;
        }
        return true;
    };
    // The macro processes events while it waits, so loading that goes on after the menu call can
    // finish; it returns as soon as all lines are there.
    QTRY_VERIFY_WITH_TIMEOUT(shown(), 20000);
    QVERIFY2(m_prompts.boxes.isEmpty(), qPrintable(boxes(m_prompts)));
    // Read once, not followed.
    QVERIFY(!w.windowTitle().endsWith(QLatin1StringView(" - monitor")));
}

void TestCaptureWindow::refusedFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content"); // "sparse" for a file over the size limit
    QTest::addColumn<bool>("withTshark");
    QTest::addColumn<QString>("message");

    // A capture by its first bytes, then 64 bytes of filler that tshark can't read. The length 12
    // has to be given because the header contains zero bytes, at which a plain C string would end.
    const QByteArray damaged =
        QByteArray("\x0a\x0d\x0d\x0a\x1c\x00\x00\x00\x4d\x3c\x2b\x1a", 12) + QByteArray(64, '\x7f');
    QTest::newRow("damaged capture") << "damaged.pcapng" << damaged << true
                                     << "Failed to parse Wireshark capture file.\n\ntshark: ";
    // Port 4000 is not the syslog port set in init, so the file is readable but yields no
    // messages.
    QTest::newRow("capture without syslog") << "other.pcap" << PcapFiles::pcap(packets(2, 4000)) << true
                                            << "Failed to parse Wireshark capture file.\n\nThe file holds no syslog";
    // The capture itself is good, which leaves the missing program as the only cause of the error.
    QTest::newRow("no tshark") << "three.pcap" << PcapFiles::pcap(packets(3, 1514)) << false
                               << "Can't find Wireshark executable.";
    QTest::newRow("json, not an export") << "plain.json" << QByteArray(R"({"TableName":"PrimaryResult"})") << true
                                         << "Failed to parse JSON file.\n\nThe file holds no array of result tables.";
    // The expected message shows that .zrjson is handled as JSON, just like .json.
    QTest::newRow("json, not json") << "text.zrjson" << QByteArray("Jan 21 10:00:00 10.5.6.7 local0.info text\n")
                                    << true << "Failed to parse JSON file.\n\nNot JSON: ";
    QTest::newRow("json over the size limit")
        << "huge.json" << QByteArray("sparse") << true << "File is too big. Maximum supported size is 300 MB.";
}

void TestCaptureWindow::refusedFiles()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, withTshark);
    QFETCH(QString, message);
    // JSON rows have withTshark set but don't use the program. Looking for "json" in the name
    // covers both "plain.json" and "text.zrjson", so they run without tshark too.
    if (withTshark && realTshark().isEmpty() && !name.contains(QLatin1StringView("json")))
        QSKIP("tshark is not installed");
    QString file = path(name);
    if (content == "sparse") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // 314,572,801 bytes, one more than 300 MB.
        QVERIFY(f.resize(300 * 1024 * 1024 + 1)); // takes no disk space
    } else {
        file = writeFile(file, content);
    }
    // The folder "nowhere" is not created, so no program can be found there; init takes the path
    // back before the next row.
    if (!withTshark)
        Tshark::setStandInForTests(path(QStringLiteral("nowhere/tshark")));

    MainWindow w(QString(), false, false, false, nullptr, &m_prompts);
    openThroughTheMenu(w, {file});
    // Checked without waiting: the refusal has to be reported before the menu entry returns.
    QCOMPARE(m_prompts.boxes.size(), 1);
    QCOMPARE(m_prompts.lastBox().kind, ScriptedPrompter::Kind::Warning);
    QCOMPARE(m_prompts.lastBox().title, QStringLiteral("Error"));
    // Only the beginning is compared, because tshark and the JSON parser add wording of their own
    // after it.
    QVERIFY2(m_prompts.lastBox().text.startsWith(message), qPrintable(m_prompts.lastBox().text));
    // Keeps events running for a moment; without it, a tab opened late by queued work would go
    // unnoticed by the next check.
    QTest::qWait(100);
    QVERIFY(tabsOf(w, file).isEmpty());
    if (content == "sparse")
        QFile::remove(file);
}

// A capture that fails after a good one: its request ends there, and what the good one left
// behind is not shown under the failed file's name.
void TestCaptureWindow::failedFileEndsTheRequest()
{
    if (realTshark().isEmpty())
        QSKIP("tshark is not installed");
    const QString good = writeFile(path(QStringLiteral("good.pcap")), PcapFiles::pcap(packets(2, 1514)));
    QByteArray cut = PcapFiles::pcap(packets(1, 1514));
    // The first 24 bytes are the complete pcap file header, so the file is still recognised as a
    // capture. The 0xff bytes then stand where the first packet record belongs, and tshark fails
    // on them.
    const QString damaged = writeFile(path(QStringLiteral("damaged.pcap")), cut.left(24) + QByteArray(40, '\xff'));
    const QString after = writeFile(path(QStringLiteral("after.log")), "Jan 21 10:00:00 10.9.9.9 local0.info after\n");

    MainWindow w(QString(), false, false, false, nullptr, &m_prompts);
    // The order matters: a good file, the one that fails, and one that must no longer be opened.
    openThroughTheMenu(w, {good, damaged, after});
    QTRY_VERIFY_WITH_TIMEOUT(!m_prompts.boxes.isEmpty(), 20000);
    QVERIFY2(m_prompts.lastBox().text.startsWith(QLatin1StringView("Failed to parse Wireshark capture file.")),
             qPrintable(boxes(m_prompts)));
    QVERIFY(QStringList(tabsOf(w, good).values()).join(u'\n').contains(QLatin1StringView("captured message 1")));
    QVERIFY(tabsOf(w, damaged).isEmpty());
    // Gives the third file time to open its tab if it were still waiting to be read.
    QTest::qWait(200);
    QVERIFY(tabsOf(w, after).isEmpty());
}

// A capture while the display is frozen: written and counted, not shown. Resume (which starts
// listening while nothing listens) then ends it.
void TestCaptureWindow::frozenCaptureIsWrittenAndGivesWayToListening()
{
    if (offeredInterface().isEmpty())
        QSKIP("no interface with a usable address");
    const QString folder = path(QStringLiteral("frozen"));
    // Prints two messages and then stays alive, so the capture is still running during the checks.
    // The numbers after the address are facility and severity: 16 and 3 make local0.err, 19 and 4
    // make local3.warning, hence one error and one warning in the totals. With exec the shell is
    // replaced by sleep, so ending the process leaves no child behind.
    installCaptureStandIn(folder, "printf '%s\\n' '1700000000.123456789 10.1.2.3 16 3 [S=1] frozen one'"
                                  " '1700000000.223456789 10.1.2.4 19 4 [S=2] frozen two'\nexec sleep 60");
    const QString logPath = path(QStringLiteral("frozen/written.log"));
    MainWindow w(QString(), false, false, false, nullptr, &m_prompts);
    m_prompts.answerFile(logPath);
    entry(w, QLatin1StringView("&Write Log"))->trigger();
    // Frozen before the capture starts, so that no message can reach a tab first.
    entry(w, QLatin1StringView("&Freeze Display"))->setChecked(true);
    m_prompts.onDialog = [](QDialog& dialog) { return chooseInterface(dialog, 0); };
    QAction* captureEntry = entry(w, QLatin1StringView("Network Capture"));
    captureEntry->trigger();
    QVERIFY(w.isCapturing());
    QTRY_COMPARE(totals(w), QStringLiteral("Total: 2 Error: 1 Warning: 1"));
    QVERIFY(tabsOf(w, QStringLiteral("wireshark")).isEmpty());
    QVERIFY(readFile(folder + QStringLiteral("/arguments")).startsWith(QLatin1StringView("-l\n-p\n-n\n-i\n2\n")));

    entry(w, QLatin1StringView("&Resume"))->trigger();
    QVERIFY(w.isListening());
    QVERIFY(!w.isCapturing());
    QCOMPARE(captureEntry->text(), QStringLiteral("&Network Capture (via Wireshark)..."));
    // The menu says "Writing Log" while a log is written; triggering that entry ends the writing
    // before the file is read.
    entry(w, QLatin1StringView("Writing Log"))->trigger();
    const QString written = readFile(logPath);
    // The spaces are part of the check. The priority fills a column of 15 characters: "local0.err"
    // takes five spaces after it, "local0.warning" in the live test takes one.
    QVERIFY2(written.contains(QLatin1StringView("10.1.2.3  local0.err     [S=1] frozen one"))
                 && written.contains(QLatin1StringView("[S=2] frozen two")),
             qPrintable(written));
    QVERIFY2(m_prompts.boxes.isEmpty(), qPrintable(boxes(m_prompts)));
}

// From the menu: the capture dialog offers lo, captured syslog shows per device and reaches the
// log file, the listeners stop for it, and the menu and status bar follow.
void TestCaptureWindow::liveCaptureFromTheMenu()
{
    if (!g_ownNetwork)
        QSKIP("needs root and a network namespace of its own");
    if (realTshark().isEmpty())
        QSKIP("tshark is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("logger")).isEmpty())
        QSKIP("logger is not installed");

    const quint16 port = TestSupport::freeUdpPort();
    QVERIFY(port != 0);
    Settings* s = Settings::instance();
    // Must be set before the window is built, because that window listens from the start.
    s->setSyslogPort(port);
    const QString logPath = path(QStringLiteral("live/capture.log"));
    QDir().mkpath(QFileInfo(logPath).path());
    s->setRecentWriteFile(logPath);

    // The fourth argument is true here and false in the other tests; the window has to be
    // listening as soon as it exists.
    MainWindow w(QString(), false, false, true, nullptr, &m_prompts);
    QVERIFY(w.isListening());
    m_prompts.answerFile(logPath);
    entry(w, QLatin1StringView("&Write Log"))->trigger();
    QVERIFY(w.windowTitle().contains(logPath));

    QStringList offered;
    m_prompts.onDialog = [&offered](QDialog& dialog) { return chooseInterface(dialog, 0, &offered); };
    // One action both starts and stops the capture. Its text changes in between, so the pointer is
    // kept for the later checks.
    QAction* captureEntry = entry(w, QLatin1StringView("Network Capture"));
    captureEntry->trigger();
    QCOMPARE(m_prompts.dialogsRun, QStringList{QStringLiteral("CaptureDialog")});
    QCOMPARE(offered, QStringList{QStringLiteral("lo (127.0.0.2)")});
    QVERIFY(w.isCapturing());
    QVERIFY(!w.isListening());
    QCOMPARE(captureEntry->text(), QStringLiteral("Stop &Network Capture"));
    QTRY_VERIFY(listenerState(w).contains(QLatin1StringView("Wireshark")));

    // Looked up anew on each call, since the tab doesn't exist before the first message; until
    // then the result is an empty string.
    const auto tab = [&w] { return tabsOf(w, QStringLiteral("wireshark")).value(QStringLiteral("127.0.0.1")); };
    const QString priority = QStringLiteral("local0.warning");
    // Whatever is sent before tshark really captures is lost. The counted lines below must all
    // arrive, so they are sent only after a first message has shown up in the tab.
    QVERIFY2(knockUntilCaptured(port, priority, tab), qPrintable(boxes(m_prompts)));

    QVERIFY(sendWithLogger(port, priority, numberedLines("live message", 300)));
    // Serves twice: for the tab while messages come in, and for the log file at the end.
    const auto allIn = [](const QString& text) {
        return holdsNumberedLines(text, QStringLiteral("live message"), 300);
    };
    QTRY_VERIFY_WITH_TIMEOUT(allIn(tab()), 20000);
    QVERIFY(tab().contains(QLatin1StringView("127.0.0.1  local0.warning ")));
    QVERIFY(w.windowTitle().contains(QLatin1StringView("[wireshark]")));

    captureEntry->trigger();
    QVERIFY(!w.isCapturing());
    QCOMPARE(captureEntry->text(), QStringLiteral("&Network Capture (via Wireshark)..."));
    // The listeners that stopped for the capture don't start again by themselves when it ends.
    QVERIFY(listenerState(w).contains(QLatin1StringView("OFF")));
    entry(w, QLatin1StringView("Writing Log"))->trigger();
    QVERIFY(allIn(readFile(logPath)));
    QVERIFY2(m_prompts.boxes.isEmpty(), qPrintable(boxes(m_prompts)));
}

int main(int argc, char** argv)
{
    // Comes before QApplication so that threads and sockets created from here on belong to the new
    // namespace. The liveCaptureFromTheMenu test reads the result to decide whether it can run.
    g_ownNetwork = enterOwnNetwork();
    TestSupport::TemporaryConfiguration configuration;
    QApplication app(argc, argv);
    configuration.installSettings();
    // Declared last and therefore destroyed first, while the application and the temporary
    // configuration still exist.
    TestCaptureWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_capturewindow.moc"
