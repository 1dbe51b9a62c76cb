/*
 * Drives the main window through File > Open with logs in many layouts and checks which device
 * tabs appear, how each one starts and how many lines it holds. initTestCase must come first: it
 * fills one temporary directory with the settings and the generated workbooks that later tests
 * open. Each test then builds its own window around a scripted prompter, which supplies the file
 * name and records the message boxes, and reads the result back from the tab widgets. Two further
 * tests expect a single error box and no text at all.
 */
#include "MainWindowProbe.h"
#include "ScriptedPrompter.h"

#include "app/FileOpening.h"
#include "app/MainWindow.h"
#include "settings/Settings.h"
#include "views/TabWidget.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

namespace {

// Every tab that shows text: its device key (the tab's tool tip) and its lines.
QMap<QString, QStringList> shownTabs(TabWidget* tabs)
{
    // A map keeps its keys sorted, so callers see devices in string order, not in tab order; two
    // tabs with the same tool tip would fall together into one entry.
    QMap<QString, QStringList> shown;
    for (int i = 0; i < tabs->count(); ++i) {
        const auto* view = qobject_cast<QPlainTextEdit*>(tabs->widget(i));
        // Other widgets and empty views don't count, so an idle window with a blank text tab
        // yields an empty map.
        if (!view || view->toPlainText().isEmpty())
            continue;
        QStringList lines = view->toPlainText().split(u'\n');
        // Splitting returns at least one element, so constLast() is valid here: "a\nb\n" gives
        // "a", "b" and "", and is counted as two lines.
        if (lines.constLast().isEmpty())
            lines.removeLast(); // the line feed that ends the last line
        shown.insert(tabs->tabToolTip(i), lines);
    }
    return shown;
}

// Per-device tabs: the host is followed by two blanks, the facility filled to 15.
QString line(const QString& time, const QString& host, const QString& facility, const QString& message)
{
    // "local3.notice" has 13 characters and gets two blanks, an absent facility gets 15; one
    // longer than 15 would run straight into the message.
    return time + u"  " + host + u"  " + facility + QString(std::max<int>(0, 15 - int(facility.size())), u' ')
           + message;
}

} // namespace

// Qt Test runs the private slots as tests, calls initTestCase before them and pairs openFromMenu
// with the rows of openFromMenu_data. openThroughMenu is a plain private method, so it isn't taken
// for a test.
class TestFormatWindow final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void openFromMenu_data();
    void openFromMenu();
    void workbookTooBig();
    void damagedWorkbook();

private:
    // File > Open, the file chosen in the dialog; returns once the load has ended.
    void openThroughMenu(MainWindow& window, ScriptedPrompter& prompts, const QString& name);
    // Shared by all tests and removed with the test object, so file names must not clash between
    // rows and tests.
    QTemporaryDir m_dir;
};

void TestFormatWindow::initTestCase()
{
    // The expected times are UTC. The epoch value 1679059558.962 in the tshark row shows as 03/17
    // 13:25:58.962 only in that zone; tzset() makes the C library take up the changed variable.
    qputenv("TZ", "UTC");
    tzset();
    QVERIFY(m_dir.isValid());
    Settings::initWithFile(m_dir.filePath(u"settings.ini"_qs));
    Settings* s = Settings::instance();
    // Set before a test builds its window, so all windows here start from the same values. The
    // expectations lean on them: one tab per device, and lines sorted by time after opening.
    s->setValue(u"Syslog/AutoStartSyslog"_qs, false);
    s->setValue(u"Syslog/SyslogPort"_qs, 0);
    s->setValue(u"Syslog/SyslogTcpPort"_qs, 0);
    s->setValue(u"Upgrade/CheckNewVersion"_qs, false);
    s->setValue(u"WebConnect/AutoConnect"_qs, false);
    s->setValue(u"Window/MultiTab"_qs, true);
    s->setValue(u"File/OpenClearsTabs"_qs, true);
    s->setValue(u"File/SortOnOpen"_qs, true);
    s->setValue(u"File/RecentDirectory"_qs, m_dir.path());
    QProcess python;
    // basic.xlsx, c3.xlsx and bomb.xlsx are not written by the tests themselves; the script gets
    // the shared directory as its argument and has to put them there.
    python.start(u"/usr/bin/python3"_qs, {QFINDTESTDATA("../import/data/make_workbooks.py"), m_dir.path()});
    // False when Python can't be started as well as after two minutes, so either case stops the
    // run before a test looks for a workbook.
    QVERIFY(python.waitForFinished(120000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
}

void TestFormatWindow::openThroughMenu(MainWindow& window, ScriptedPrompter& prompts, const QString& name)
{
    QAction* open = nullptr;
    // The action is found by its visible text, mnemonic ampersand included; renaming the menu
    // entry breaks the lookup and leaves the pointer null.
    for (QAction* action : window.findChildren<QAction*>())
        if (action->text() == u"&Open...")
            open = action;
    QVERIFY(open);
    // The answer has to be in place before the trigger, because the dialog question is asked while
    // trigger() runs, as the count checked right after it shows.
    prompts.answerFile(m_dir.filePath(name));
    open->trigger();
    QCOMPARE(prompts.fileQuestions.size(), 1);
    MainWindowProbe probe(&window);
    // Runs the event loop while polling, which lets the load hand its results to the window;
    // passes at once if nothing is being read.
    QTRY_VERIFY_WITH_TIMEOUT(!probe.reading(), 30000);
}

void TestFormatWindow::openFromMenu_data()
{
    // Empty content means the file already lies in the directory. The last three columns are
    // parallel lists with one entry per device, and the devices must be in string order to match
    // the sorted keys of shownTabs().
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QStringList>("firstLines");
    QTest::addColumn<QList<int>>("lineCounts");

    const QString notice = u"local3.notice"_qs;
    // Facility and severity come from separate columns and are joined with a dot; the quotes keep
    // the comma of the second message inside its field.
    QTest::newRow("CSV") << u"export.csv"_qs
                         << QByteArray(
                                "Time,Host,Facility,Severity,Message\n"
                                "2023-03-17 13:25:58.962,10.1.2.3,local3,notice,\"[S=1] [SID=7:1:2] Incoming\"\n"
                                "2023-03-17 13:25:59.015,10.1.2.4,local3,warning,\"[S=2] Call rejected, no route\"\n")
                         << QStringList{u"10.1.2.3"_qs, u"10.1.2.4"_qs}
                         << QStringList{line(u"03/17 13:25:58.962"_qs, u"10.1.2.3"_qs, notice,
                                             u"[S=1] [SID=7:1:2] Incoming"_qs),
                                        line(u"03/17 13:25:59.015"_qs, u"10.1.2.4"_qs, u"local3.warning"_qs,
                                             u"[S=2] Call rejected, no route"_qs)}
                         << QList<int>{1, 1};
    // Without a facility column the line keeps its 15 blanks, so messages still line up.
    QTest::newRow("TSV") << u"export.tsv"_qs
                         << QByteArray("Time\tHost\tMessage\n2023-03-17 13:25:58.962\t10.1.2.3\t[S=1] Incoming\n")
                         << QStringList{u"10.1.2.3"_qs}
                         << QStringList{line(u"03/17 13:25:58.962"_qs, u"10.1.2.3"_qs, QString(), u"[S=1] Incoming"_qs)}
                         << QList<int>{1};
    QTest::newRow("XLSX") << u"basic.xlsx"_qs << QByteArray() << QStringList{u"10.1.2.3"_qs, u"127.0.0.1"_qs}
                          << QStringList{line(u"03/17 13:25:58.962"_qs, u"10.1.2.3"_qs, QString(), u"[S=1] a"_qs),
                                         line(u"13:26:00.000"_qs, u"127.0.0.1"_qs, QString(), u"line1"_qs)}
                          << QList<int>{2, 3};
    QTest::newRow("XLSX from C3") << u"c3.xlsx"_qs << QByteArray() << QStringList{u"10.1.2.3"_qs, u"127.0.0.1"_qs}
                                  << QStringList{line(u"03/17 13:25:58.962"_qs, u"10.1.2.3"_qs, QString(),
                                                      u"[S=1] a"_qs),
                                                 line(u"13:26:00.000"_qs, u"127.0.0.1"_qs, QString(), u"line1"_qs)}
                                  << QList<int>{2, 3};
    // The second line names a level but no facility and is expected under local0; its six fraction
    // digits stay as they are.
    QTest::newRow("Hadrix") << u"hadrix.log"_qs
                            << QByteArray("15:55:27.844 : 10.0.0.7 : Local 0   :NOTICE  : [S=1] [SID=7:1:2] Incoming\n"
                                          "03/17 15:55:28.120345 : 10.0.0.8 : WARNING : [S=3] Retransmission\n")
                            << QStringList{u"10.0.0.7"_qs, u"10.0.0.8"_qs}
                            << QStringList{line(u"15:55:27.844"_qs, u"10.0.0.7"_qs, u"local0.notice"_qs,
                                                u"[S=1] [SID=7:1:2] Incoming"_qs),
                                           line(u"03/17 15:55:28.120345"_qs, u"10.0.0.8"_qs, u"local0.warning"_qs,
                                                u"[S=3] Retransmission"_qs)}
                            << QList<int>{1, 1};
    // The numbers 19 and 5 must come out as local3.notice.
    QTest::newRow("tshark lines") << u"capture.txt"_qs
                                  << QByteArray("1679059558.962000000 10.1.2.3 19 5 [S=1] Incoming SIP message\n")
                                  << QStringList{u"10.1.2.3"_qs}
                                  << QStringList{line(u"03/17 13:25:58.962"_qs, u"10.1.2.3"_qs, notice,
                                                      u"[S=1] Incoming SIP message"_qs)}
                                  << QList<int>{1};
    // Lines with neither time nor host get a zero time and the local address; "Via: x" has no tag
    // and still counts as the second line of that tab.
    QTest::newRow("tag lines") << u"device.txt"_qs << QByteArray("[S=1] [SID=7:1:2] Incoming\nVia: x\n")
                               << QStringList{u"127.0.0.1"_qs}
                               << QStringList{line(u"00:00:00.000"_qs, u"127.0.0.1"_qs, u"local0.notice"_qs,
                                                   u"[S=1] [SID=7:1:2] Incoming"_qs)}
                               << QList<int>{2};
    // The first line is shown as it stands, without time or host columns, hence the bare string
    // instead of line().
    QTest::newRow("legacy web") << u"web.txt"_qs << QByteArray("Log is Activated\n1d:02h:15m:33s  [S=1] Incoming\n")
                                << QStringList{u"192.168.0.1"_qs} << QStringList{u"Log is Activated"_qs}
                                << QList<int>{2};
    QTest::newRow("time-only") << u"app.log"_qs
                               << QByteArray("2023-03-17 13:25:58.962 [1234] warning: Registration refused\n")
                               << QStringList{u"192.168.0.1"_qs}
                               << QStringList{line(u"03/17 13:25:58.962"_qs, u"192.168.0.1"_qs, u"local0.warning"_qs,
                                                   u"Registration refused"_qs)}
                               << QList<int>{1};
    // The 12-hour time becomes 13:25:58, and the tab goes by the address, not by the host name
    // next to it.
    QTest::newRow("SL4NT") << u"sl4nt.txt"_qs
                           << QByteArray("3/17/2023,1:25:58 PM,10.1.2.3,gw-host1,LOCAL3,NOTICE,[S=1] Incoming\n")
                           << QStringList{u"10.1.2.3"_qs}
                           << QStringList{line(u"13:25:58.000"_qs, u"10.1.2.3"_qs, notice, u"[S=1] Incoming"_qs)}
                           << QList<int>{1};
    // Priority 157 is 19 * 8 + 5, thus local3.notice. The later message stands first in the file,
    // so the row passes only if the load sorts by time.
    QTest::newRow("out of order") << u"unsorted.log"_qs
                                  << QByteArray("<157>Mar 17 13:25:59 10.1.2.3 [S=2] [SID=7:1:2] second\n"
                                                "<157>Mar 17 13:25:58 10.1.2.3 [S=1] [SID=7:1:2] first\n")
                                  << QStringList{u"10.1.2.3"_qs}
                                  << QStringList{line(u"03/17 13:25:58.000"_qs, u"10.1.2.3"_qs, notice,
                                                      u"[S=1] [SID=7:1:2] first"_qs)}
                                  << QList<int>{2};
}

void TestFormatWindow::openFromMenu()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QStringList, devices);
    QFETCH(QStringList, firstLines);
    QFETCH(QList<int>, lineCounts);
    if (!content.isEmpty()) {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The file is closed at the end of this block, so its bytes are on disk before the window
        // opens it.
        file.write(content);
    }
    // Declared before the window, which holds a pointer to it, and therefore destroyed after it.
    ScriptedPrompter prompts;
    MainWindow window(QString(), false, false, false, nullptr, &prompts);
    openThroughMenu(window, prompts, name);
    // A failed check inside openThroughMenu only leaves that helper; without this test the code
    // would go on with a load that never ran or never ended.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(prompts.boxes.size(), 0);
    const QMap<QString, QStringList> shown = shownTabs(MainWindowProbe(&window).tabs());
    // Once the keys match, each device has a list with at least one line, so constFirst() below
    // can't hit an empty one.
    QCOMPARE(shown.keys(), devices);
    for (qsizetype i = 0; i < devices.size(); ++i) {
        QCOMPARE(shown.value(devices[i]).constFirst(), firstLines[i]);
        QCOMPARE(shown.value(devices[i]).size(), lineCounts[i]);
    }
}

void TestFormatWindow::workbookTooBig()
{
    ScriptedPrompter prompts;
    MainWindow window(QString(), false, false, false, nullptr, &prompts);
    openThroughMenu(window, prompts, u"bomb.xlsx"_qs);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(prompts.boxes.size(), 1);
    QCOMPARE(prompts.lastBox().title, u"Error"_qs);
    QCOMPARE(prompts.lastBox().text, u"File is too big. Maximum supported size is 300 MB."_qs);
    QVERIFY(shownTabs(MainWindowProbe(&window).tabs()).isEmpty());
}

// A file named like a workbook that is no archive: refused with the reader's reason, no tab.
void TestFormatWindow::damagedWorkbook()
{
    QFile damaged(m_dir.filePath(u"damaged.xlsx"_qs));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    // The bytes begin like a zip archive, but no archive follows. The blank after \x04 also ends
    // the hex escape.
    damaged.write("PK\x03\x04 this is not a workbook");
    // Closed by hand because the object is still in scope when the window reads the file.
    damaged.close();
    ScriptedPrompter prompts;
    MainWindow window(QString(), false, false, false, nullptr, &prompts);
    openThroughMenu(window, prompts, u"damaged.xlsx"_qs);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(prompts.boxes.size(), 1);
    QCOMPARE(prompts.lastBox().title, u"Error"_qs);
    // Only the start is fixed, as the reason that follows may vary; a mismatch prints the whole
    // text.
    QVERIFY2(prompts.lastBox().text.startsWith(u"Can't read the workbook "_qs), qPrintable(prompts.lastBox().text));
    QVERIFY(shownTabs(MainWindowProbe(&window).tabs()).isEmpty());
}

// Creates a QApplication, which the widgets need.
QTEST_MAIN(TestFormatWindow)
#include "tst_formatwindow.moc"
