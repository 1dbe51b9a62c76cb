/*
 * Drives a CaptureControl against real viewers, a real menu and a real file writer, mostly with a
 * shell script in tshark's place, and checks what is stopped, shown, counted and written. Window
 * gathers the evidence: hooks and the dialog append to one list of calls, the control's signal
 * adds to counters, and the prompter keeps the message boxes. A test prepares the script and the
 * Window, toggles the control and compares these records. One test runs a real tshark, for which
 * main must enter a private network namespace before the application object exists.
 */
#include "ChooseInterface.h"
#include "FreePort.h"
#include "OwnNetwork.h"
#include "ReadFile.h"
#include "ScriptedPrompter.h"
#include "StandIn.h"

#include "app/CaptureControl.h"
#include "app/MenuBar.h"
#include "reception/FileWriter.h"
#include "settings/Settings.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"
#include "views/TabWidget.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <memory>

namespace {

// Set by main: this process runs in a network namespace of its own.
bool g_ownNetwork = false;

using TestSupport::freeUdpPort;
using TestSupport::readFile;

// The window around a CaptureControl: real views, menu and writer; hooks that record.
struct Window
{
    // Parent of the views below, which are not deleted here. Members are destroyed in reverse
    // order, so being declared first it outlives the control and the writer.
    QWidget widget;
    TabWidget* tabs = new TabWidget(&widget);
    LogViewerManager* viewers = new LogViewerManager(tabs, &widget);
    MenuBar* menu = new MenuBar(new QToolBar(&widget), &widget);
    std::unique_ptr<FileWriter> writer;
    CaptureControl::FileState fileState = CaptureControl::FileState::None;
    CaptureControl::Routing routing;
    int choice = -1;
    QStringList offered; // the capture dialog's buttons
    QStringList calls;
    ScriptedPrompter prompter;
    int lines = 0, errors = 0, warnings = 0;
    std::unique_ptr<CaptureControl> control;

    // The hooks hold this pointer, so the Window must outlive the control that keeps them.
    Window()
    {
        CaptureControl::Hooks h;
        h.fileState = [this] { return fileState; };
        h.stopFileMonitor = [this] { calls << QStringLiteral("stopFileMonitor"); };
        h.clear = [this] {
            calls << QStringLiteral("clear");
            viewers->clear(1);
        };
        h.stopListening = [this] { calls << QStringLiteral("stopListening"); };
        // Repeats in a row are recorded once, so the tests compare the order of different calls
        // and not how often the state was refreshed.
        h.updateListenerState = [this] {
            if (calls.isEmpty() || calls.last() != QLatin1StringView("state"))
                calls << QStringLiteral("state");
        };
        // The writer is filled in at the time of the call, so one started after the Window was
        // built is seen, and a test can leave that field null in routing.
        h.routing = [this] {
            CaptureControl::Routing r = routing;
            r.writer = writer.get();
            return r;
        };
        // The capture dialog: `choice` is the radio button to take (-1 cancels).
        prompter.onDialog = [this](QDialog& dialog) {
            // Recorded before the answer is given, so a cancelled dialog leaves its trace as well.
            calls << QStringLiteral("choose");
            return chooseInterface(dialog, choice, &offered);
        };
        control = std::make_unique<CaptureControl>(&widget, prompter, viewers, menu, std::move(h));
        control->setProgramTimeout(5000);
        QObject::connect(control.get(), &CaptureControl::linesCounted, &widget, [this](int l, int e, int w) {
            lines += l;
            errors += e;
            warnings += w;
        });
    }
    // Gives each box as "title|text", in the order shown, which is the form the tests spell their
    // expectations in.
    QStringList messages() const
    {
        QStringList m;
        for (const ScriptedPrompter::Box& b : prompter.boxes)
            m << b.title + u'|' + b.text;
        return m;
    }
    // The control goes first because its routing hook hands out a raw pointer to the writer. The
    // writer is then stopped before the member is destroyed.
    ~Window()
    {
        control.reset();
        if (writer)
            writer->stop();
    }
    // Searches for words that both the start and the stop entry contain, so it finds the entry in
    // either state; empty when there is none.
    QString captureEntry() const
    {
        for (QAction* a : menu->topMenus().first()->actions()) {
            if (a->text().contains(QLatin1StringView("Network Capture")))
                return a->text();
        }
        return {};
    }
    // The second key sets a capture's tabs apart from those of a loaded file. A missing tab gives
    // an empty text, just as an empty tab does.
    QString tabText(const QString& key) const
    {
        LogViewer* v = viewers->findViewer(key, QStringLiteral("wireshark"));
        return v ? v->toPlainText() : QString();
    }
    void startWriter(const QString& path, bool perDevice)
    {
        writer = std::make_unique<FileWriter>(path, perDevice, false, false);
        writer->start();
    }
};

const QString NotCapturing = QStringLiteral("&Network Capture (via Wireshark)...");
const QString Capturing = QStringLiteral("Stop &Network Capture");

} // namespace

class TestCaptureControl final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void refusalsChangeNothing_data();
    void refusalsChangeNothing();
    void acceptedCaptureRoutesText_data();
    void acceptedCaptureRoutesText();
    void tsharkEndingShowsItsError();
    void liveCaptureEndToEnd();

private:
    QString standIn(const QByteArray& captureScript);
    QTemporaryDir m_dir;
    // Numbers the folders standin1, standin2 and so on, so an arguments file left by one test row
    // is not taken for another's.
    int m_standIns = 0;
};

void TestCaptureControl::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Settings::initWithFile(m_dir.filePath(QStringLiteral("t.ini")));
    // Child processes inherit this, so what they look up or store under HOME stays in the
    // temporary directory.
    qputenv("HOME", m_dir.filePath(QStringLiteral("home")).toUtf8());
}

void TestCaptureControl::init()
{
    Settings* s = Settings::instance();
    s->clear();
    s->setMultiTab(true);
    Tshark::setStandInForTests(QString());
}

// A tshark in a folder of its own, found in tshark's place.
QString TestCaptureControl::standIn(const QByteArray& captureScript)
{
    const QString folder = m_dir.filePath(QStringLiteral("standin%1").arg(++m_standIns));
    installCaptureStandIn(folder, captureScript);
    return folder;
}

// setup names the obstacle that the test body puts in place, message is the expected box as
// "title|text" or empty for none, and dialogShown tells whether the attempt gets as far as the
// dialog.
void TestCaptureControl::refusalsChangeNothing_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("dialogShown");

    QTest::newRow("no tshark") << "missing"
                               << "Error|Can't find Wireshark executable." << false;
    QTest::newRow("interface list hangs") << "hang"
                                          << "Error|Can't get list of network devices." << false;
    QTest::newRow("no usable interface") << "pseudo"
                                         << "Error|Can't parse list of network devices." << false;
    QTest::newRow("file still loading") << "loading"
                                        << "Information|Wait until the file is fully loaded." << false;
    QTest::newRow("dialog cancelled") << "cancel"
                                      << "" << true;
}

// Puts one obstacle in the way per row and checks that the attempt leaves no trace: no hook for
// stopping or clearing ran, the file's tab is still there and the menu still offers to start.
void TestCaptureControl::refusalsChangeNothing()
{
    QFETCH(QString, setup);
    QFETCH(QString, message);
    QFETCH(bool, dialogShown);
    if (offeredInterface().isEmpty())
        QSKIP("no interface with a usable address");

    Window w;
    // Far below the 30 seconds that the hanging script sleeps, so that row gives up soon.
    w.control->setProgramTimeout(300);
    const QString folder = standIn("exit 0");
    // The path is already registered, so removing or overwriting the script there is enough. In
    // the hanging script, exec puts sleep in the shell's place, so ending the process leaves no
    // sleeping child behind.
    if (setup == QLatin1StringView("missing"))
        QFile::remove(folder + QStringLiteral("/tshark"));
    else if (setup == QLatin1StringView("hang"))
        writeStandIn(folder, "exec sleep 30");
    else if (setup == QLatin1StringView("pseudo"))
        writeStandIn(folder, "echo '1. any'; echo '2. nflog'");
    else if (setup == QLatin1StringView("loading"))
        w.fileState = CaptureControl::FileState::Loading;
    // A file's tabs, which a started capture would clear.
    Settings::instance()->setOpenClearsTabs(true);
    w.viewers->loadData(new QString(QStringLiteral("a line\n")), QStringLiteral("10.0.0.9"), QStringLiteral("/x.log"));
    // Makes sure the tab exists beforehand; otherwise finding it after the toggle would prove
    // nothing.
    QVERIFY(w.viewers->hasFileViewers());

    w.control->toggle();
    QCOMPARE(w.messages(), message.isEmpty() ? QStringList() : QStringList{message});
    QCOMPARE(w.calls, dialogShown ? QStringList{QStringLiteral("choose")} : QStringList());
    QVERIFY(!w.control->isCapturing());
    QCOMPARE(w.captureEntry(), NotCapturing);
    QVERIFY(w.viewers->findViewer(QStringLiteral("10.0.0.9"), QStringLiteral("/x.log")));
    QVERIFY(!QFile::exists(folder + QStringLiteral("/arguments")));
}

void TestCaptureControl::acceptedCaptureRoutesText_data()
{
    QTest::addColumn<bool>("multiTab");
    QTest::addColumn<bool>("logPerDevice");
    QTest::addColumn<bool>("frozen");

    QTest::newRow("tab and file per device") << true << true << false;
    QTest::newRow("one tab, one file") << false << false << false;
    QTest::newRow("frozen") << true << false << true;
}

// Starts a capture while a file is being followed and traces two messages through tabs, counters
// and log files, then stops it with a second toggle.
void TestCaptureControl::acceptedCaptureRoutesText()
{
    QFETCH(bool, multiTab);
    QFETCH(bool, logPerDevice);
    QFETCH(bool, frozen);
    if (offeredInterface().isEmpty())
        QSKIP("no interface with a usable address");

    Settings* s = Settings::instance();
    s->setMultiTab(multiTab);
    s->setOpenClearsTabs(true);
    s->setSyslogPort(1514);
    s->setSyslogTcpPort(6514);
    // Each line holds time, sender, facility, severity and text: 16 and 3 are local0.err, 19 and 4
    // are local3.warning. The sleep keeps the program alive, so the capture ends by the toggle and
    // not by itself.
    const QString folder = standIn("printf '%s\\n' '1700000000.123456789 10.1.2.3 16 3 [S=1] one'"
                                   " '1700000000.223456789 10.1.2.4 19 4 [S=2] two'\nexec sleep 60");
    Window w;
    w.fileState = CaptureControl::FileState::Following;
    w.routing = {nullptr, frozen, multiTab, logPerDevice};
    w.choice = 0;
    w.viewers->loadData(new QString(QStringLiteral("a line\n")), QStringLiteral("10.0.0.9"), QStringLiteral("/x.log"));
    // The row's name is part of the folder, so the files collected at the end come from this row
    // alone.
    const QString logPath =
        m_dir.filePath(QStringLiteral("routes %1/capture.log").arg(QString::fromLatin1(QTest::currentDataTag())));
    QDir().mkpath(QFileInfo(logPath).path());
    w.startWriter(logPath, logPerDevice);

    w.control->toggle();
    QVERIFY(w.control->isCapturing());
    QCOMPARE(w.captureEntry(), Capturing);
    // Everything else stops only once the dialog was accepted, and in this order.
    QCOMPARE(w.calls.mid(0, 4), QStringList({QStringLiteral("choose"), QStringLiteral("stopFileMonitor"),
                                             QStringLiteral("clear"), QStringLiteral("stopListening")}));
    QCOMPARE(w.offered.size(), 1);
    QVERIFY(w.offered.first().startsWith(offeredInterface() + QStringLiteral(" (")));
    QVERIFY(!w.viewers->findViewer(QStringLiteral("10.0.0.9"), QStringLiteral("/x.log")));

    // The script's output arrives through the event loop, so the count is polled. Everything
    // checked below relies on both lines having been handled.
    QTRY_COMPARE(w.lines, 2);
    QCOMPARE(w.errors, 1);
    QCOMPARE(w.warnings, 1);
    const QStringList arguments = readFile(folder + QStringLiteral("/arguments")).split(u'\n', Qt::SkipEmptyParts);
    // The script writes one argument per line. The 2 is the number its "-D" list gives to the
    // offered interface; "1. any" is not offered, so the dialog's button 0 stands for number 2.
    QCOMPARE(arguments.mid(0, 5), QStringList({QStringLiteral("-l"), QStringLiteral("-p"), QStringLiteral("-n"),
                                               QStringLiteral("-i"), QStringLiteral("2")}));
    QVERIFY(arguments.contains(QStringLiteral("udp port 925 or udp port 1514 or tcp port 6514")));
    QVERIFY(arguments.contains(QStringLiteral("syslog.msg")));

    // Frozen keeps the text out of the tab, yet the lines were counted above and must still reach
    // the log file below.
    if (frozen) {
        QVERIFY(w.tabText(QStringLiteral("10.1.2.3")).isEmpty());
    } else if (multiTab) {
        QVERIFY(
            w.tabText(QStringLiteral("10.1.2.3")).contains(QLatin1StringView("10.1.2.3  local0.err     [S=1] one")));
        QVERIFY(w.tabText(QStringLiteral("10.1.2.4")).contains(QLatin1StringView("[S=2] two")));
    } else {
        // The shared tab pads the address to 16 characters to align several senders, where a tab
        // of its own has two spaces after it. The priority takes 15 in both.
        const QString shared = w.tabText(QStringLiteral("SYSLOG"));
        QVERIFY(shared.contains(QLatin1StringView("10.1.2.3        local0.err     [S=1] one")));
        QVERIFY(shared.contains(QLatin1StringView("10.1.2.4        local3.warning [S=2] two")));
    }

    w.control->toggle();
    QVERIFY(!w.control->isCapturing());
    QCOMPARE(w.captureEntry(), NotCapturing);
    QCOMPARE(w.calls.last(), QStringLiteral("state"));
    // Stopped before reading, so that the files are complete.
    w.writer->stop();
    QString written;
    // Reads every file in the folder, as the names depend on the routing, and puts each name
    // before its contents so that the address check covers both.
    for (const QFileInfo& f : QDir(QFileInfo(logPath).path()).entryInfoList(QDir::Files, QDir::Name))
        written += f.fileName() + u'\n' + readFile(f.filePath());
    QVERIFY2(written.contains(QLatin1StringView("[S=1] one")) && written.contains(QLatin1StringView("[S=2] two")),
             qPrintable(written));
    if (logPerDevice)
        QVERIFY(written.contains(QLatin1StringView("10.1.2.4")));
    // Runs the event loop a little longer, so that a message box caused late by the stopped
    // program would still be noticed.
    QTest::qWait(50);
    QVERIFY(w.messages().isEmpty());
}

void TestCaptureControl::tsharkEndingShowsItsError()
{
    if (offeredInterface().isEmpty())
        QSKIP("no interface with a usable address");
    // Prints one message, then an error on stderr, and ends with code 2 while the capture is still
    // on.
    standIn("echo '1700000000.123456789 10.1.2.3 16 6 before the end'\n"
            "echo \"tshark: The network adapter on which the capture was being done is no longer running.\" >&2\n"
            "exit 2");
    Window w;
    w.choice = 0;
    w.control->toggle();
    QTRY_COMPARE(w.messages().size(), 1);
    // The box joins the notice, the program's stderr and its exit code.
    QCOMPARE(w.messages().first(), QStringLiteral("Error|Wireshark capture stopped.\n\ntshark: The network adapter on "
                                                  "which the capture was being done is no longer running.\n"
                                                  "tshark ended with exit code 2."));
    // The control left the capturing state on its own; the test toggled it only once.
    QVERIFY(!w.control->isCapturing());
    QCOMPARE(w.captureEntry(), NotCapturing);
    QCOMPARE(w.calls.last(), QStringLiteral("state"));
    // A line printed just before the program ended is still shown and counted.
    QVERIFY(w.tabText(QStringLiteral("10.1.2.3")).contains(QLatin1StringView("before the end")));
    QCOMPARE(w.lines, 1);
}

void TestCaptureControl::liveCaptureEndToEnd()
{
    if (!g_ownNetwork)
        QSKIP("needs root and a network namespace of its own");
    if (realTshark().isEmpty())
        QSKIP("tshark is not installed");

    const quint16 port = freeUdpPort();
    Settings::instance()->setSyslogPort(port);
    const QString logPath = m_dir.filePath(QStringLiteral("live/capture.log"));
    QDir().mkpath(QFileInfo(logPath).path());
    Window w;
    w.startWriter(logPath, false);
    w.choice = 0;
    w.control->setProgramTimeout(30000);
    w.control->toggle();
    QVERIFY(w.control->isCapturing());
    // The address in the button is the one that enterOwnNetwork added to the loopback interface.
    QCOMPARE(w.offered, QStringList{QStringLiteral("lo (127.0.0.2)")});

    const QString device = QStringLiteral("127.0.0.1");
    const QString priority = QStringLiteral("local0.err");
    QVERIFY2(knockUntilCaptured(port, priority, [&] { return w.tabText(device); }),
             qPrintable(w.messages().join(u'\n')));

    // Sent only after a knock has come through; lines sent before tshark was capturing would be
    // missing for good.
    QVERIFY(sendWithLogger(port, priority, numberedLines("message", 200)));
    const auto allIn = [](const QString& text) { return holdsNumberedLines(text, QStringLiteral("message"), 200); };
    QTRY_VERIFY_WITH_TIMEOUT(allIn(w.tabText(device)), 20000);
    QVERIFY(w.tabText(device).contains(QLatin1StringView("127.0.0.1  local0.err     ")));

    w.control->toggle();
    QVERIFY(!w.control->isCapturing());
    w.writer->stop();
    QVERIFY(allIn(readFile(logPath)));
    QVERIFY(w.messages().isEmpty());
    // The 200 numbered lines and at least one knock. More knocks may have been sent before the
    // first was seen, so the exact number is open.
    QVERIFY(w.lines >= 201);
    // Knocks and numbered lines all went out as local0.err, so each counted line is also an error.
    QCOMPARE(w.errors, w.lines);
}

int main(int argc, char** argv)
{
    // unshare moves just the calling thread, and threads started later inherit its namespace, so
    // this comes before QApplication can start any. A false result only makes the live test skip.
    g_ownNetwork = enterOwnNetwork();
    QApplication app(argc, argv);
    TestCaptureControl test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_capturecontrol.moc"
