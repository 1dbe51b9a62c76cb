/*
 * Drives the SIP flow windows from the outside: a WindowEnv supplies tabs with log text, the tab
 * manager opens windows for one tab or for all, and the tests read table, diagram and message
 * pane. Settings is a shared singleton, so init() sets it to known values before each run, and
 * cleanup() closes windows that a failed test left behind. A window goes away only after events
 * are processed, which is why settle() comes between closing one and checking that it is gone.
 * Tests that expect a message box create a ModalAnswerer first.
 */
#include "ReadFile.h"
#include "SipFlowWindowFixture.h"
#include "ViewTestSupport.h"
#include "app/FontInstaller.h"
#include "sipflow/SessionTableModel.h"
#include "sipflow/ui/SipFlowDialog.h"
#include "sipflow/ui/SipFlowLauncher.h"
#include "sipflow/ui/SipFlowWidget.h"

#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>

using SbcFixture::Log;
using namespace SipFlowWindowFixture;
using TestSupport::readFile;

namespace {

// Gives the labels of the messages now drawn, top to bottom, which is how the tests tell which
// sessions the diagram shows.
QStringList labels(const SipFlowWidget* flow)
{
    QStringList out;
    for (int i = 0; i < flow->diagram().shownMessageCount(); ++i)
        out.append(flow->diagram().shownMessage(i).label);
    return out;
}

using Env = SipFlowWindowFixture::WindowEnv;

} // namespace

class TestSipFlowDialog final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void sessionsDiagramAndMessage();
    void secondRequestRaisesTheWindow();
    void windowsCloseWithTheirTabs();
    void mainWindowClosesThemAll();
    void nothingFound();
    void clickAfterTheTabWentAway();
    void viewersInTabOrder();
    void navigationTakesTheNearestMessage();
    void storedShowFilter();
    void termReasonColumn_data();
    void termReasonColumn();
    void layoutRestored_data();
    void layoutRestored();
    void layoutStoredHoweverClosed_data();
    void layoutStoredHoweverClosed();
    void exportSessions();
    void refresh();
};

// Runs once, before any window exists. The fonts go in first because expected widths are measured
// from them, and the pointer type is registered so that a QSignalSpy can hold the viewer argument
// of messageClicked.
void TestSipFlowDialog::initTestCase()
{
    FontInstaller().install();
    qRegisterMetaType<LogViewer*>();
}

// Runs before each test and each data row, so a width or filter stored by one window can't reach
// the next.
void TestSipFlowDialog::init()
{
    Settings* s = Settings::instance();
    s->setShowCalls(QString());
    s->setSavePosition(true);
    s->setShowCDRs(true);
    s->setGroupBy(2);
    // The setters share one signature, so a list of member pointers can reset them in a loop. Zero
    // means that nothing is stored, and the window then computes its own sizes.
    for (const auto& set : {&Settings::setSipFlowWindowSizeH1, &Settings::setSipFlowWindowSizeH2,
                            &Settings::setSipFlowWindowSizeV1, &Settings::setSipFlowWindowSizeV2})
        (s->*set)(0);
    s->setSipFlowWindowPosition(QPoint(0, 0));
    s->setSipFlowWindowMaximized(false);
    for (const auto& set :
         {&Settings::setSipFlowWindowColumn1, &Settings::setSipFlowWindowColumn2, &Settings::setSipFlowWindowColumn3,
          &Settings::setSipFlowWindowColumn4, &Settings::setSipFlowWindowColumn5, &Settings::setSipFlowWindowColumn6,
          &Settings::setSipFlowWindowColumn7})
        (s->*set)(0);
}

// Runs also after a failed check, when the test has returned early and its windows may still be
// open.
void TestSipFlowDialog::cleanup()
{
    for (SipFlowDialog* d : openWindows())
        d->close();
    settle();
    // The function set by exportSessions captures that test's local variables by reference. It has
    // to be dropped here, before another export could call it.
    SipFlowDialog::setSaveFileNameForTests({});
}

// Follows one window from opening to a click: the table, the diagram of the session under the
// cursor, two sessions together, and then the jump back to the line in the tab.
void TestSipFlowDialog::sessionsDiagramAndMessage()
{
    Env env;
    SipFlowDialog* w = env.openOnSipp();
    QVERIFY(w);
    LogViewer* viewer = env.viewer(0);
    QVERIFY(w->isVisible());

    // the sessions with their counters; the one under the cursor (the first) is drawn
    QCOMPARE(w->table()->model()->rowCount(), 4);
    QCOMPARE(w->counter()->text(), QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;Calls: <b style=\"color:#e75d13;\">2</b> "
                                                  "&nbsp; Other: <b style=\"color:#e75d13;\">2</b>"));
    // Only the first call's six messages are drawn, although the table lists four sessions.
    QCOMPARE(labels(w->flow()),
             QStringList({QStringLiteral("INVITE (SDP)"), QStringLiteral("180 Ringing"), QStringLiteral("200 OK (SDP)"),
                          QStringLiteral("ACK"), QStringLiteral("BYE"), QStringLiteral("200 OK")}));
    QCOMPARE(w->windowTitle(), QStringLiteral("10.1.1.1 - ab:1 - SIP Flow Diagram"));
    QVERIFY(w->messageView()->toPlainText().contains(QLatin1String("INVITE sip:service@127.0.0.1:15070 SIP/2.0")));

    // both calls: their messages by time, the second call's arrows dashed
    selectRows(w, {0, 1});
    // Six messages of each call make twelve in one diagram.
    QCOMPARE(w->flow()->diagram().shownMessageCount(), 12);
    QCOMPARE(w->windowTitle(), QStringLiteral("10.1.1.1 - ab:1, ab:2 - SIP Flow Diagram"));
    // sessionIndex is 0 for the first selected call and 1 for the second, so the sum counts the
    // second call's messages.
    int second = 0;
    for (int i = 0; i < 12; ++i)
        second += w->flow()->diagram().shownMessage(i).sessionIndex;
    QCOMPARE(second, 6);

    // a click on a row: its whole message in the pane, and the tab on its line
    const int row = 4;
    // Copied before the click, so the expected stamp and sequence number don't depend on what the
    // click does to the diagram.
    const FlowMessage m = w->flow()->diagram().shownMessage(row);
    QSignalSpy jumped(w, &SipFlowDialog::messageClicked);
    int x1 = 0, x2 = 0, y = 0;
    // Fills in the position of the row's arrow. The click goes 2 pixels right of the label's left
    // edge and 3 above the arrow's line, which hits the label.
    w->flow()->messageGeometry(row, x1, x2, y);
    QTest::mouseClick(w->flow(), Qt::LeftButton, {}, QPoint(int(w->flow()->diagram().labelLeft(row)) + 2, y - 3));
    QCOMPARE(jumped.size(), 1);
    QCOMPARE(jumped.first().at(1).value<LogViewer*>(), viewer);
    const QString pane = w->messageView()->toPlainText();
    // The pane starts with the header line of the message and leaves out the sequence mark.
    QVERIFY(pane.startsWith(m.timeStamp + QStringLiteral("  ---- ")));
    QCOMPARE(w->messageView()->textCursor().position(), 0);
    const QString tabLine = viewer->textCursor().block().text();
    // The tab's cursor must be on the line that carries the message's own sequence tag, as the
    // time alone could fit several lines.
    QVERIFY2(tabLine.contains(QStringLiteral("[S=%1]").arg(m.seqNum)), qPrintable(tabLine));
    QVERIFY(tabLine.startsWith(m.timeStamp));
    QCOMPARE(env.manager->currentViewer(), viewer);
}

// The window of one tab and the window for all tabs are kept apart. Asking twice for either brings
// back the existing one, so four requests leave two windows.
void TestSipFlowDialog::secondRequestRaisesTheWindow()
{
    Env env;
    SipFlowDialog* w = env.openOnSipp();
    QVERIFY(w);
    LogViewer* viewer = env.viewer(0);
    env.manager->showSipFlow();
    QCOMPARE(windowOf(viewer), w);
    env.manager->showSipFlowAll();
    auto* all = qobject_cast<SipFlowDialog*>(env.manager->currentSipFlowDialog());
    QVERIFY(all && all != w);
    env.manager->showSipFlowAll();
    QCOMPARE(env.manager->currentSipFlowDialog(), all);
    QCOMPARE(openWindows().size(), 2);
}

void TestSipFlowDialog::windowsCloseWithTheirTabs()
{
    Env env;
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/sipp.log"), sippLog());
    env.file(QStringLiteral("10.1.1.2"), QStringLiteral("/tmp/sipp.log"), sippLog());
    // QPointer turns null when the window is deleted, so the checks after closeTab never touch a
    // dead pointer.
    QPointer<SipFlowDialog> first = env.open(env.viewer(0));
    QPointer<SipFlowDialog> second = env.open(env.viewer(1));
    QVERIFY(first && second);
    // Table columns count from 0 and the settings from 1, so the width of column 1 is found in
    // sipFlowWindowColumn2.
    first->table()->setColumnWidth(1, 123);
    env.manager->closeTab(0);
    settle();
    QVERIFY(!first);
    QVERIFY(second && second->isVisible());
    QCOMPARE(Settings::instance()->sipFlowWindowColumn2(), 123); // closed as a close does: stored
}

// Two tab windows and the one for all tabs make three. After closing, the manager and the viewer
// must both have forgotten theirs, or a later request would try to raise a deleted window.
void TestSipFlowDialog::mainWindowClosesThemAll()
{
    Env env;
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/sipp.log"), sippLog());
    env.file(QStringLiteral("10.1.1.2"), QStringLiteral("/tmp/sipp.log"), sippLog());
    QVERIFY(env.open(env.viewer(0)));
    QVERIFY(env.open(env.viewer(1)));
    env.manager->showSipFlowAll();
    QCOMPARE(openWindows().size(), 3);
    env.manager->closeSipFlowDialogs();
    settle();
    QCOMPARE(openWindows().size(), 0);
    QVERIFY(!env.manager->currentSipFlowDialog());
    QVERIFY(!env.viewer(0)->currentSipFlowDialog());
}

void TestSipFlowDialog::nothingFound()
{
    Env env;
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/plain.log"), numberedLines(0, 20));
    env.manager->setCurrentViewer(env.viewer(0));
    // Has to exist before showSipFlow: the warning is modal and would otherwise wait for a user
    // and hold up the test.
    ModalAnswerer boxes(QMessageBox::Ok);
    // The second round shows that an empty result isn't remembered: the tab is searched again and
    // the warning comes again.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        env.manager->showSipFlow();
        QCOMPARE(boxes.count(), attempt); // searched again, warned again
        QCOMPARE(boxes.last().title, QStringLiteral("Warning"));
        QCOMPARE(boxes.last().text, QStringLiteral("Can't find session with SIP messages."));
        QVERIFY(!env.viewer(0)->currentSipFlowDialog());
    }
    env.manager->showSipFlowAll();
    QCOMPARE(boxes.count(), 3);
    QVERIFY(!env.manager->currentSipFlowDialog());
    settle();
    QCOMPARE(openWindows().size(), 0);
}

// The window for all tabs outlives a tab it drew messages from. A click must still fill the pane
// and emit its signal, but with a null viewer and without changing the current tab.
void TestSipFlowDialog::clickAfterTheTabWentAway()
{
    Env env;
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/sipp.log"), sippLog());
    env.file(QStringLiteral("10.1.1.9"), QStringLiteral("/tmp/other.log"), numberedLines(0, 5));
    env.manager->showSipFlowAll();
    auto* all = qobject_cast<SipFlowDialog*>(env.manager->currentSipFlowDialog());
    QVERIFY(all);
    // Taken before closeTab(0), since closing the first tab moves the index of this one.
    LogViewer* other = env.viewer(1);
    env.manager->setCurrentViewer(other);
    env.manager->closeTab(0);
    settle();
    QSignalSpy jumped(all, &SipFlowDialog::messageClicked);
    // Calls the slot directly with the values a click would pass; row 1 comes from the tab that
    // was closed.
    all->onMessageClicked(all->flow()->diagram().shownMessage(1).timeStamp,
                          all->flow()->diagram().shownMessage(1).seqNum,
                          all->flow()->diagram().shownMessage(1).lineNum);
    QCOMPARE(jumped.size(), 1);
    QCOMPARE(jumped.first().at(1).value<LogViewer*>(), nullptr);
    QVERIFY(!all->messageView()->toPlainText().isEmpty()); // the text was read before the tab went
    QCOMPARE(env.manager->currentViewer(), other);
}

void TestSipFlowDialog::viewersInTabOrder()
{
    Env env;
    QVERIFY(env.manager->sipFlowViewers(nullptr).isEmpty()); // only the placeholder
    // The addresses are added out of order on purpose, so the result is compared with the tabs as
    // they stand and not with a sorted list.
    env.file(QStringLiteral("10.1.1.3"), QStringLiteral("/tmp/a.log"));
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/a.log"));
    env.file(QStringLiteral("10.1.1.2"), QStringLiteral("/tmp/a.log"));
    QList<LogViewer*> inTabs;
    for (int i = 0; i < env.tabs->count(); ++i)
        inTabs.append(env.viewer(i));
    QCOMPARE(env.manager->sipFlowViewers(nullptr), inTabs);
    inTabs.at(2)->setIncludeInSipFlow(true);
    // The tab asked for comes first, followed by the tabs marked for inclusion. Asked for itself,
    // the marked tab must appear once and not twice.
    QCOMPARE(env.manager->sipFlowViewers(inTabs.at(0)), QList<LogViewer*>({inTabs.at(0), inTabs.at(2)}));
    QCOMPARE(env.manager->sipFlowViewers(inTabs.at(2)), QList<LogViewer*>({inTabs.at(2)}));
}

void TestSipFlowDialog::navigationTakesTheNearestMessage()
{
    Env env;
    QStringList lines;
    // Blocks 2 and 40 carry [S=5] and block i otherwise [S=100+i], so block 47 has 147. The time
    // ends in 05.000 on each line and would match a plain search for "5".
    for (int i = 0; i < 50; ++i)
        lines.append(
            QStringLiteral("10:00:05.000  10.1.1.1  local0.notice  [S=%1] x").arg(i == 2 || i == 40 ? 5 : 100 + i));
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/a.log"), lines.join(u'\n') + u'\n');
    LogViewer* viewer = env.viewer(0);
    const auto cursorAt = [viewer](int block) {
        viewer->setTextCursor(QTextCursor(viewer->document()->findBlockByNumber(block)));
    };
    // From block 35 the tag at 40 is 5 blocks away and the one at 2 is 33 away, so the search goes
    // down.
    cursorAt(35);
    env.manager->gotoSipMessage(QStringLiteral("5"), viewer); // the tag, not the "5" of the time
    QCOMPARE(viewer->textCursor().blockNumber(), 40);
    // From block 10 the distances are 8 up and 30 down, so this time it goes up.
    cursorAt(10);
    env.manager->gotoSipMessage(QStringLiteral("5"), viewer);
    QCOMPARE(viewer->textCursor().blockNumber(), 2);
    env.manager->gotoSipMessage(QStringLiteral("[S=147] x"), viewer); // other references as written
    QCOMPARE(viewer->textCursor().blockNumber(), 47);
    // A reference that can't be found leaves the cursor where the last jump put it.
    env.manager->gotoSipMessage(QStringLiteral("999"), viewer); // gone from the tab
    QCOMPARE(viewer->textCursor().blockNumber(), 47);
    LogViewer stray(env.manager);
    stray.setPlainText(QStringLiteral("[S=5]"));
    env.manager->gotoSipMessage(QStringLiteral("5"), &stray); // no tab of the manager's
    QCOMPARE(stray.textCursor().position(), 0);
}

// The filter is stored before the window opens, so the window starts with it. Rows 0 and 1 are
// calls, row 2 the REGISTER and row 3 the OPTIONS session.
void TestSipFlowDialog::storedShowFilter()
{
    Settings::instance()->setShowCalls(QStringLiteral("Registers"));
    Env env;
    SipFlowDialog* w = env.openOnSipp();
    QVERIFY(w);
    QCOMPARE(w->showFilter()->currentText(), QStringLiteral("Registers"));
    QCOMPARE(w->showFilter()->count(), 7);
    QVERIFY(w->table()->isRowHidden(0));
    QVERIFY(!w->table()->isRowHidden(2));
    QCOMPARE(w->selectedRows(1).size(), 1);
    // Row 0 is hidden by the filter, so the selection falls on the first visible row instead of
    // the session under the cursor.
    QCOMPARE(w->selectedRows(1).first().row(), 2); // the first shown row
    QCOMPARE(labels(w->flow()), QStringList({QStringLiteral("REGISTER"), QStringLiteral("200 OK")}));

    // an entry that hides the drawn row moves the selection down to a shown one ...
    w->showFilter()->setCurrentText(QStringLiteral("Options"));
    // Row 2 is hidden now and row 3, below it, is shown, so the selection moves there.
    QCOMPARE(labels(w->flow()), QStringList({QStringLiteral("OPTIONS"), QStringLiteral("200 OK")}));
    // ... and when none is below, the diagram stays
    w->showFilter()->setCurrentText(QStringLiteral("Calls"));
    // The calls are in rows 0 and 1, above the hidden row 3. The search for a new row only goes
    // down, so nothing is selected.
    QVERIFY(w->selectedRows(1).isEmpty());
    QCOMPARE(labels(w->flow()), QStringList({QStringLiteral("OPTIONS"), QStringLiteral("200 OK")}));
    // the pane still reads the drawn sessions
    w->onMessageClicked(w->flow()->diagram().shownMessage(0).timeStamp, {},
                        w->flow()->diagram().shownMessage(0).lineNum);
    QVERIFY(w->messageView()->toPlainText().contains(QLatin1String("OPTIONS sip:")));
    // The choice is stored when the entry changes, while the window is still open.
    QCOMPARE(Settings::instance()->showCalls(), QStringLiteral("Calls"));
}

void TestSipFlowDialog::termReasonColumn_data()
{
    QTest::addColumn<bool>("showCdrs");
    QTest::addColumn<bool>("reasons");
    QTest::addColumn<int>("columns");
    QTest::newRow("reasons shown") << true << true << 7;
    QTest::newRow("CDRs not shown") << false << true << 6;
    QTest::newRow("no session has a reason") << true << false << 6;
}

void TestSipFlowDialog::termReasonColumn()
{
    QFETCH(bool, showCdrs);
    QFETCH(bool, reasons);
    QFETCH(int, columns);
    Settings::instance()->setShowCDRs(showCdrs);
    Env env;
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/a.log"),
             reasons ? readFile(dataFile(QStringLiteral("sbc_calls.log"))) : sippLog());
    SipFlowDialog* w = env.open(env.viewer(0));
    QVERIFY(w);
    QCOMPARE(w->table()->model()->columnCount(), columns);
    auto* tabs = w->findChild<QTabWidget*>();
    // The tab widget has a second page only together with the seventh column; with one page its
    // tab bar is hidden.
    QCOMPARE(tabs->count(), columns == 7 ? 2 : 1);
    QCOMPARE(tabs->tabBar()->isVisibleTo(w), columns == 7);
    const QFontMetrics fm(w->table()->font());
    // The header doesn't let a section get narrower than its minimum, so the larger of that and
    // the text width is expected.
    QCOMPARE(w->table()->columnWidth(0), std::max(fm.horizontalAdvance(QStringLiteral("99__")),
                                                  w->table()->horizontalHeader()->minimumSectionSize()));
    // The limit for the From column is measured on a shorter sample when the seventh column needs
    // room too.
    const int cap = fm.horizontalAdvance(columns == 7 ? QStringLiteral("+999888777777@00.0")
                                                      : QStringLiteral("+999888777777@00.00.00.00"));
    QVERIFY(w->table()->columnWidth(4) <= cap);
}

void TestSipFlowDialog::layoutRestored_data()
{
    QTest::addColumn<bool>("savePosition");
    QTest::addColumn<int>("stored"); // sizes and column widths stored before the window opens
    QTest::addColumn<bool>("applied");
    QTest::newRow("stored sizes") << true << 222 << true;
    QTest::newRow("not kept") << false << 222 << false;
    QTest::newRow("nothing stored") << true << 0 << false;
    QTest::newRow("negative") << true << -5 << false;
}

// One value is stored for a splitter and a column, and the window must either use both or compute
// both itself. Zero and -5 count as not stored.
void TestSipFlowDialog::layoutRestored()
{
    QFETCH(bool, savePosition);
    QFETCH(int, stored);
    QFETCH(bool, applied);
    Settings* s = Settings::instance();
    s->setSavePosition(savePosition);
    s->setSipFlowWindowSizeV1(stored);
    s->setSipFlowWindowColumn2(stored);
    s->setSipFlowWindowColumn7(stored); // the table has six columns: not used
    Env env;
    SipFlowDialog* w = env.openOnSipp();
    QVERIFY(w);
    // Only direct children are searched, which yields the outer splitter; the right one is nested
    // inside it and is looked up from there.
    auto* mainSplitter = w->findChild<QSplitter*>(QString(), Qt::FindDirectChildrenOnly);
    auto* rightSplitter = mainSplitter->findChild<QSplitter*>();
    const QFontMetrics fm(w->table()->font());
    if (applied) {
        QCOMPARE(w->table()->columnWidth(1), stored);
        // Retried for a while, because a splitter gets its final sizes only after the layout has
        // been processed.
        QTRY_COMPARE(rightSplitter->sizes().value(0), stored);
    } else {
        QCOMPARE(w->table()->columnWidth(1), fm.horizontalAdvance(QStringLiteral("999999:0:9999__")));
        QTRY_COMPARE(rightSplitter->sizes().value(0), 20 * fm.height()); // the computed height
    }
}

void TestSipFlowDialog::layoutStoredHoweverClosed_data()
{
    QTest::addColumn<int>("how"); // 0 close, 1 Escape, 2 close when maximized
    QTest::newRow("close") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("maximized") << 2;
}

void TestSipFlowDialog::layoutStoredHoweverClosed()
{
    QFETCH(int, how);
    Settings* s = Settings::instance();
    s->setSavePosition(false); // stored all the same
    // A marker value: after a normal close it must have been replaced by a real size, while
    // closing a maximized window must leave it alone.
    s->setSipFlowWindowSizeH1(4321);
    Env env;
    QPointer<SipFlowDialog> w = env.openOnSipp();
    QVERIFY(w);
    // The window has to be on screen before it is maximized or sent a key.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->table()->setColumnWidth(2, 77);
    if (how == 2) {
        w->showMaximized();
        QTRY_VERIFY(w->isMaximized());
    }
    if (how == 1)
        QTest::keyClick(w, Qt::Key_Escape);
    else
        w->close();
    settle();
    QVERIFY(!w);
    // Column widths are stored in all three cases, also when maximized; only the splitter sizes
    // are held back then.
    QCOMPARE(s->sipFlowWindowColumn3(), 77);
    QCOMPARE(s->sipFlowWindowMaximized(), how == 2);
    if (how == 2)
        QCOMPARE(s->sipFlowWindowSizeH1(), 4321); // the sizes before stay
    else
        QVERIFY(s->sipFlowWindowSizeH1() > 0 && s->sipFlowWindowSizeH1() != 4321);
}

// Exports three times with different answers from the file dialog: a good path, a cancel and a
// path that can't be written.
void TestSipFlowDialog::exportSessions()
{
    QTemporaryDir dir;
    Settings::instance()->setExportDirectory(dir.path());
    Env env;
    Log log;
    log.message(QStringLiteral("10:00:00.000"), QStringLiteral("q1"), true, QStringLiteral("10.0.0.5:5060"), 0,
                {QStringLiteral("INVITE sip:b@y SIP/2.0"), QStringLiteral("From: \"Smith, John\" <sip:js@x>;tag=1"),
                 QStringLiteral("To: <sip:b@y>"), QStringLiteral("Call-ID: c1")});
    log.message(QStringLiteral("10:00:01.000"), QStringLiteral("q2"), true, QStringLiteral("10.0.0.5:5060"), 0,
                {QStringLiteral("REGISTER sip:r SIP/2.0"), QStringLiteral("From: <sip:r@x>;tag=2"),
                 QStringLiteral("To: <sip:r@x>"), QStringLiteral("Call-ID: c2")});
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/a.log"), log.text());
    SipFlowDialog* w = env.open(env.viewer(0));
    QVERIFY(w);
    // Hides the REGISTER session, so the file must contain q1 alone.
    w->showFilter()->setCurrentText(QStringLiteral("Calls"));

    QString proposed;
    QString asked;
    QString answer = dir.filePath(QStringLiteral("out/list.csv"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    // Replaces the file dialog, records what it was asked and returns answer. The variable is
    // captured by reference, so the test changes the next reply by assigning to it.
    SipFlowDialog::setSaveFileNameForTests(
        [&](QWidget*, const QString& caption, const QString& path, const QString& filters) {
            proposed = path;
            asked = caption + u'|' + filters;
            return answer;
        });
    w->exportSessions();
    QCOMPARE(asked, QStringLiteral("Export sessions|CSV File (*.csv);;All Files (*.*)"));
    QCOMPARE(proposed, dir.path() + QStringLiteral("/sessions.csv"));
    // The From cell holds only js@x: display name and tag are not part of it, so the comma in the
    // name needs no quotes here.
    QCOMPARE(readFile(answer), QStringLiteral("#,SID,Type,Time,From,To\n1,q1,INVITE,10:00:00,js@x,b@y\n"));
    // The folder of the chosen file becomes the export folder for the next time.
    QCOMPARE(Settings::instance()->exportDirectory(), dir.filePath(QStringLiteral("out")));

    // an export folder that cannot be written: the documents folder is proposed
    Settings::instance()->setExportDirectory(dir.filePath(QStringLiteral("missing")));
    // An empty name means that the user cancelled, and the stored folder must then stay unchanged.
    answer.clear(); // cancelled
    w->exportSessions();
    QCOMPARE(proposed,
             QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/sessions.csv"));
    QCOMPARE(Settings::instance()->exportDirectory(), dir.filePath(QStringLiteral("missing")));

    // a file that cannot be written: an Error box
    answer = dir.filePath(QStringLiteral("out/list.csv/inside.csv"));
    ModalAnswerer boxes(QMessageBox::Ok);
    w->exportSessions();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().title, QStringLiteral("Error"));
    QVERIFY(boxes.last().text.contains(QLatin1String("inside.csv")));
}

// Refreshes an open window after its tab's text has changed, first to a single session and then to
// none. The window must stay usable and keep a column width the user has set.
void TestSipFlowDialog::refresh()
{
    Env env;
    SipFlowDialog* w = env.openOnSipp();
    QVERIFY(w);
    LogViewer* viewer = env.viewer(0);
    // Row 3 is selected so that the remembered row no longer exists once a single session is left.
    selectRows(w, {3});
    QCOMPARE(labels(w->flow()).first(), QStringLiteral("OPTIONS"));
    w->table()->setColumnWidth(4, 91);

    // fewer sessions now: the remembered row is gone, the first is selected and drawn anew
    viewer->clear();
    Log log;
    FlowFixture::uacLeg(log, QStringLiteral("sipp/register_uac.log"), QStringLiteral("127.0.0.1:15071"),
                        QStringLiteral("rg"));
    // Uses the name and path of the first log again, so the new text lands in the tab that the
    // window reads.
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/sipp.log"), log.text());
    w->refresh();
    QCOMPARE(w->table()->model()->rowCount(), 1);
    QCOMPARE(w->selectedRows(1).first().row(), 0);
    QCOMPARE(labels(w->flow()).first(), QStringLiteral("REGISTER"));
    QCOMPARE(w->table()->columnWidth(4), 91);

    // With an empty tab the window stays open, but without rows, selection or drawn messages, so
    // the old diagram must not linger.
    viewer->clear();
    w->refresh();
    QCOMPARE(w->table()->model()->rowCount(), 0);
    QVERIFY(w->selectedRows(1).isEmpty());
    QCOMPARE(w->flow()->diagram().shownMessageCount(), 0);
}

// These tests create widgets, so they need a full GUI application, unlike the two model and search
// tests. The .moc below is included because the Q_OBJECT class lives in this .cpp.
QUILLON_TEST_MAIN(TestSipFlowDialog)
#include "tst_sipflowdialog.moc"
