/*
 * Feeds small text batches into a LogViewerManager through a ViewEnv and checks which tab each
 * batch lands in, how tabs are titled, ordered, filtered, merged and closed, and which viewer is
 * current afterwards. Batches arrive as live data or under a file name; device key and source
 * together pick the tab. Settings is a singleton that outlives each ViewEnv, so init() resets the
 * values that decide tab titles, filtering and font size before every test, and a test that needs
 * others sets them before the action that depends on them. An environment without data holds one
 * placeholder tab titled "Unknown".
 */
#include "ViewTestSupport.h"
#include "views/Theme.h"

#include <QAction>
#include <QPalette>
#include <QPointer>
#include <QSignalSpy>
#include <QTabBar>

namespace {

// One batch for the placement table: the device key the tab is titled from, and the source that
// tells two tabs of the same device apart.
struct Step
{
    QString key;
    QString source; // "syslog" = live, anything else = a file
};

// Turns a step into one log line that ends in a newline. placement() relies on that newline: a
// viewer that received the batch has at least two text blocks, the line and what follows it.
void feed(ViewEnv& env, const Step& s)
{
    // Both live source names take the live path, which is handed the key and the text but not the
    // source. Any other source is passed on as a file name.
    if (s.source == QLatin1String("syslog") || s.source == QLatin1String("web connection"))
        env.live(s.key, QStringLiteral("10:00:00.000  ") + s.key + QStringLiteral("  local0.info    m\n"));
    else
        env.file(s.key, s.source, QStringLiteral("10:00:00.000  ") + s.key + QStringLiteral("  local0.info    m\n"));
}

// Used as a source name: neither of the live names matches it, so feed() takes the file path, and
// findViewer() and closeSourceTabs() look tabs up by it.
const QString file1 = QStringLiteral("/tmp/one.log");

} // namespace

// Lets addColumn and QFETCH carry a list of steps. The macro has to stand outside any namespace
// and after Step is complete.
Q_DECLARE_METATYPE(QList<Step>)

class TestLogViewerManager final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this slot before each test function and again before each data row, so it is
    // not a test itself. The slots ending in _data fill the table for the test of the same name.
    void init();
    void placement_data();
    void placement();
    void threeHostFile();
    void tabBarAlwaysShown();
    void displayFilter_data();
    void displayFilter();
    void filteredBatchMakesNoTab();
    void closingLastTab();
    void clearKeepsWebTabs();
    void closeSourceTabs();
    void removedPagesAreDeleted();
    void labelsAndSuffixes();
    void deviceNameAndTabNames();
    void switchToTabAndNextDataTab();
    void zoomLimits();
    void fileViewers();
    void filterTabsNumbering();
    void filterTabsMerge();
    void filterTabsLimit();
    void viewWideCommands();
    void sipFlowViewers();
    void darkTheme();
};

// Puts back the defaults the expectations below are built on: tab bar hidden for a single tab, no
// display filter, no device labels, font size 9. zoomLimits() compares against that 9 directly.
void TestLogViewerManager::init()
{
    Settings* s = Settings::instance();
    s->setAlwaysShowTab(false);
    s->setContentFilter(false);
    s->setBlockedContentPattern(QString());
    s->setContentFilterMode(0);
    s->setDeviceLabels(QByteArray());
    s->setFontSize(9);
}

// Each row gives the batches in arrival order, then the expected titles from left to right, the
// title of the current tab, whether the tab bar shows, and the device labels in force.
void TestLogViewerManager::placement_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("barVisible");
    QTest::addColumn<QByteArray>("labels");

    const QString live = QStringLiteral("syslog");
    // With one tab the bar stays hidden, and the title list has no "Unknown" left because the
    // batch reuses the placeholder's place.
    QTest::newRow("first batch takes the placeholder")
        << QList<Step>{{QStringLiteral("10.1.1.1"), live}} << QStringList{QStringLiteral("10.1.1.1")}
        << QStringLiteral("10.1.1.1") << false << QByteArray();
    QTest::newRow("sorted between, made current")
        << QList<Step>{{QStringLiteral("10.1.1.3"), live},
                       {QStringLiteral("10.1.1.100"), live},
                       {QStringLiteral("10.1.1.20"), live}}
        << QStringList{QStringLiteral("10.1.1.3"), QStringLiteral("10.1.1.20"), QStringLiteral("10.1.1.100")}
        << QStringLiteral("10.1.1.20") << true << QByteArray();
    QTest::newRow("web tab after its device")
        << QList<Step>{{QStringLiteral("10.1.1.3"), live},
                       {QStringLiteral("10.1.1.4"), live},
                       {QStringLiteral("10.1.1.3-web"), QStringLiteral("web connection")}}
        << QStringList{QStringLiteral("10.1.1.3"), QStringLiteral("10.1.1.3-web"), QStringLiteral("10.1.1.4")}
        << QStringLiteral("10.1.1.3-web") << true << QByteArray();
    // SYSLOG comes first and takes the placeholder, so the later address has to be inserted in
    // front of it rather than appended.
    QTest::newRow("SYSLOG after addresses")
        << QList<Step>{{QStringLiteral("SYSLOG"), live}, {QStringLiteral("10.9.9.9"), live}}
        << QStringList{QStringLiteral("10.9.9.9"), QStringLiteral("SYSLOG")} << QStringLiteral("10.9.9.9") << true
        << QByteArray();
    // The second source of a device gets its own tab with the suffix " (1)". Unlike a new live
    // tab, the file tab does not take the selection, so the live one stays current.
    QTest::newRow("same device from file and syslog")
        << QList<Step>{{QStringLiteral("10.1.1.1"), live}, {QStringLiteral("10.1.1.1"), file1}}
        << QStringList{QStringLiteral("10.1.1.1"), QStringLiteral("10.1.1.1 (1)")} << QStringLiteral("10.1.1.1") << true
        << QByteArray();
    // Four batches make two tabs, since key and source together identify a tab. Repeats of either
    // pair must neither add a tab nor raise the suffix.
    QTest::newRow("more text of a source stays in its tab")
        << QList<Step>{{QStringLiteral("10.1.1.1"), live},
                       {QStringLiteral("10.1.1.1"), file1},
                       {QStringLiteral("10.1.1.1"), file1},
                       {QStringLiteral("10.1.1.1"), live}}
        << QStringList{QStringLiteral("10.1.1.1"), QStringLiteral("10.1.1.1 (1)")} << QStringLiteral("10.1.1.1") << true
        << QByteArray();
    QTest::newRow("a label sorts by its own title")
        << QList<Step>{{QStringLiteral("10.1.1.9"), live},
                       {QStringLiteral("10.1.1.5"), live},
                       {QStringLiteral("10.1.1.1"), live}}
        << QStringList{QStringLiteral("10.1.1.5"), QStringLiteral("10.1.1.9"), QStringLiteral("Core SBC")}
        << QStringLiteral("Core SBC") << true << QByteArray(R"([{"ip":"10.1.1.1","label":"Core SBC"}])");
}

// Runs one row: labels go into Settings before the first batch, so tabs are titled from them on
// creation, then the steps are fed in order and the final tab state is compared.
void TestLogViewerManager::placement()
{
    QFETCH(QList<Step>, steps);
    QFETCH(QStringList, titles);
    QFETCH(QString, current);
    QFETCH(bool, barVisible);
    QFETCH(QByteArray, labels);
    Settings::instance()->setDeviceLabels(labels);
    ViewEnv env;
    for (const Step& s : steps)
        feed(env, s);
    QCOMPARE(env.titles(), titles);
    QCOMPARE(env.tabs->tabText(env.tabs->currentIndex()), current);
    QCOMPARE(env.tabs->isTabBarVisible(), barVisible);
    // Guards against a tab that has the right title but no text: each fed line ends in a newline,
    // which makes two blocks, while an empty viewer has one.
    for (int i = 0; i < env.tabs->count(); ++i)
        QVERIFY(env.viewer(i)->blockCount() >= 2);
}

// One file holding three devices gives three tabs from the same source, with no suffixes because
// the keys differ.
void TestLogViewerManager::threeHostFile()
{
    ViewEnv env;
    env.file(QStringLiteral("10.1.1.50"), file1);
    env.file(QStringLiteral("10.1.1.7"), file1);
    env.file(QStringLiteral("10.1.1.200"), file1);
    QCOMPARE(env.titles(),
             QStringList({QStringLiteral("10.1.1.7"), QStringLiteral("10.1.1.50"), QStringLiteral("10.1.1.200")}));
    QCOMPARE(env.tabs->currentIndex(), 0);
    QCOMPARE(env.manager->currentFileName(), file1);
    QCOMPARE(env.manager->registry().size(), 3);
}

// The setting shows the bar for a single device tab. A lone SYSLOG tab or a lone tab without a
// device key keeps it hidden even so. Each block builds its own environment so that there is
// exactly one tab.
void TestLogViewerManager::tabBarAlwaysShown()
{
    Settings::instance()->setAlwaysShowTab(true);
    {
        ViewEnv env;
        env.live(QStringLiteral("10.1.1.1"));
        QVERIFY(env.tabs->isTabBarVisible());
    }
    {
        ViewEnv env;
        env.live(QStringLiteral("SYSLOG"));
        QVERIFY(!env.tabs->isTabBarVisible());
    }
    {
        ViewEnv env;
        env.file(QString(), file1);
        QVERIFY(!env.tabs->isTabBarVisible());
    }
}

// Mode 1 keeps the lines that match the pattern and mode 0 drops them. For "error", the three
// input lines give lines one and three in mode 1 and line two in mode 0. The pattern "(" is not a
// valid regular expression, and the row expects the full text rather than an empty view.
void TestLogViewerManager::displayFilter_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("shown");
    const QString in = QStringLiteral("an error here\nall fine\nerror again\n");
    QTest::newRow("off") << false << 1 << "error" << in;
    QTest::newRow("allow") << true << 1 << "error" << QStringLiteral("an error here\nerror again\n");
    QTest::newRow("block") << true << 0 << "error" << QStringLiteral("all fine\n");
    QTest::newRow("invalid pattern turns it off") << true << 1 << "(" << in;
    QTest::newRow("empty pattern turns it off") << true << 1 << "" << in;
}

// Sends the same text down the live path and the file path, since the filter has to give the same
// result on both. The file tab is fetched with findViewer() because it does not become current.
void TestLogViewerManager::displayFilter()
{
    QFETCH(bool, enabled);
    QFETCH(int, mode);
    QFETCH(QString, pattern);
    QFETCH(QString, shown);
    Settings* s = Settings::instance();
    s->setContentFilter(enabled);
    s->setContentFilterMode(mode);
    s->setBlockedContentPattern(pattern);
    ViewEnv env;
    env.live(QStringLiteral("10.1.1.1"), QStringLiteral("an error here\nall fine\nerror again\n"));
    QCOMPARE(env.manager->currentViewer()->toPlainText(), shown);
    env.file(QStringLiteral("10.1.1.1"), file1, QStringLiteral("an error here\nall fine\nerror again\n"));
    QCOMPARE(env.manager->findViewer(QStringLiteral("10.1.1.1"), file1)->toPlainText(), shown);
}

// A batch whose lines are all blocked must leave no trace: no new tab for an unknown device, no
// change of selection, and no use of the pending request from selectNextDataTab().
void TestLogViewerManager::filteredBatchMakesNoTab()
{
    Settings* s = Settings::instance();
    s->setContentFilter(true);
    s->setContentFilterMode(0);
    s->setBlockedContentPattern(QStringLiteral("noise"));
    ViewEnv env;
    env.live(QStringLiteral("10.1.1.1"));
    env.live(QStringLiteral("10.1.1.2"));
    env.tabs->setCurrentIndex(0);
    env.manager->selectNextDataTab();
    env.live(QStringLiteral("10.1.1.2"), QStringLiteral("noise\nmore noise\n"));
    env.live(QStringLiteral("10.1.1.3"), QStringLiteral("noise\n"));
    env.file(QStringLiteral("10.1.1.4"), file1, QStringLiteral("noise\n")); // deleted all the same (ASan)
    QCOMPARE(env.titles(), QStringList({QStringLiteral("10.1.1.1"), QStringLiteral("10.1.1.2")}));
    QCOMPARE(env.tabs->currentIndex(), 0);
    // the pending request survives the empty batches
    env.live(QStringLiteral("10.1.1.2"));
    QCOMPARE(env.tabs->currentIndex(), 1);
}

// Closes two tabs one by one. allTabsClosed must come once, with the last tab, and a new
// placeholder must take its place so that the tab widget does not stay empty.
void TestLogViewerManager::closingLastTab()
{
    ViewEnv env;
    QSignalSpy closed(env.manager, &LogViewerManager::allTabsClosed);
    env.live(QStringLiteral("10.1.1.1"));
    env.live(QStringLiteral("10.1.1.2"));
    QVERIFY(env.tabs->isTabBarVisible());
    // QTabWidget only announces a close request and removes nothing by itself, so emitting the
    // signal by hand runs the same handling as a click on the close button.
    Q_EMIT env.tabs->tabCloseRequested(1);
    QVERIFY(!env.tabs->isTabBarVisible()); // one tab left
    QCOMPARE(closed.count(), 0);
    Q_EMIT env.tabs->tabCloseRequested(0);
    QCOMPARE(closed.count(), 1);
    QCOMPARE(env.titles(), QStringList({QStringLiteral("Unknown")}));
    QCOMPARE(env.tabs->tabToolTip(0), QStringLiteral("Unknown"));
    QVERIFY(!env.tabs->isTabBarVisible());
    QVERIFY(env.manager->registry().isEmpty());
    QVERIFY(env.manager->isEmpty());
    // the fresh placeholder is taken over again
    env.live(QStringLiteral("10.1.1.5"));
    QCOMPARE(env.titles(), QStringList({QStringLiteral("10.1.1.5")}));
}

// Checks the three clear modes from mildest to strongest on the same web tab: 2 removes the live
// and file tabs but leaves the web text, 1 keeps the web tab and empties it, 0 removes it too and
// brings back the placeholder.
void TestLogViewerManager::clearKeepsWebTabs()
{
    ViewEnv env;
    env.live(QStringLiteral("10.1.1.1"));
    QString web = QStringLiteral("web text\n");
    // The string is a local variable here, so addData() must not delete it for this source. That
    // differs from file batches, whose text is deleted even when it is filtered out.
    env.manager->addData(&web, QStringLiteral("10.2.2.2-web"), QStringLiteral("web connection"));
    env.file(QStringLiteral("10.1.1.3"), file1);
    env.manager->clear(2);
    QCOMPARE(env.titles(), QStringList({QStringLiteral("10.2.2.2-web")}));
    QCOMPARE(env.viewer(0)->toPlainText(), web);
    env.manager->clear(1);
    QCOMPARE(env.titles(), QStringList({QStringLiteral("10.2.2.2-web")}));
    QCOMPARE(env.viewer(0)->toPlainText(), QString());
    env.manager->clear(0);
    QCOMPARE(env.titles(), QStringList({QStringLiteral("Unknown")}));
    QVERIFY(!env.tabs->isTabBarVisible());
}

// Closing goes by source alone: both devices of the file disappear in one call while the live tab
// stays. The source name "syslog" then closes the live tab in the same way.
void TestLogViewerManager::closeSourceTabs()
{
    ViewEnv env;
    env.manager->closeSourceTabs(file1); // nothing registered yet: still one placeholder
    QCOMPARE(env.titles(), QStringList({QStringLiteral("Unknown")}));
    env.file(QStringLiteral("10.1.1.1"), file1);
    env.file(QStringLiteral("10.1.1.2"), file1);
    env.live(QStringLiteral("10.1.1.9"));
    env.manager->closeSourceTabs(file1);
    QCOMPARE(env.titles(), QStringList({QStringLiteral("10.1.1.9")}));
    env.manager->closeSourceTabs(QStringLiteral("syslog"));
    QCOMPARE(env.titles(), QStringList({QStringLiteral("Unknown")}));
}

// QTabWidget::removeTab() does not delete the page, so the manager has to do it. A QPointer turns
// null once its widget is destroyed, which makes a leaked page visible.
void TestLogViewerManager::removedPagesAreDeleted()
{
    ViewEnv env;
    QPointer<QWidget> placeholder = env.tabs->widget(0);
    env.manager->removeTabs(0);
    // No event loop runs inside the test, so pages handed to deleteLater() would still exist. This
    // delivers the pending deletions at once; without it the null checks would fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(placeholder.isNull());

    env.manager->clear(0);
    env.live(QStringLiteral("10.1.1.1"));
    env.live(QStringLiteral("10.1.1.2"));
    QPointer<QWidget> first = env.tabs->widget(0);
    QPointer<QWidget> second = env.tabs->widget(1);
    // The first page goes through a close request and the second through clear(), so both ways of
    // removal are covered by one delivery of deletions.
    Q_EMIT env.tabs->tabCloseRequested(0);
    env.manager->clear(1);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(first.isNull());
    QVERIFY(second.isNull());
}

// Follows one device through three sources: live has the bare title, the file gets (1), the
// capture gets (2). The repeated live batch in between must not use up a number.
void TestLogViewerManager::labelsAndSuffixes()
{
    ViewEnv env;
    env.live(QStringLiteral("10.1.1.1"));
    env.file(QStringLiteral("10.1.1.1"), file1);
    env.live(QStringLiteral("10.1.1.1"), QStringLiteral("x\n"));
    QString capture = QStringLiteral("c\n");
    env.manager->addData(&capture, QStringLiteral("10.1.1.1"), QStringLiteral("wireshark"));
    QCOMPARE(env.titles(),
             QStringList({QStringLiteral("10.1.1.1"), QStringLiteral("10.1.1.1 (1)"), QStringLiteral("10.1.1.1 (2)")}));
    // a freed number is used again
    Q_EMIT env.tabs->tabCloseRequested(1);
    // Closing index 1 removed the file tab and freed number 1, so a new source gets the lowest
    // free number although (2) is still in use.
    QCOMPARE(env.manager->tabSuffix(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/two.log")),
             QStringLiteral(" (1)"));
    QCOMPARE(env.manager->tabSuffix(QStringLiteral("10.1.1.1"), QStringLiteral("wireshark")), QString());

    // relabel: both tabs of the device show the label alone
    Settings::instance()->setDeviceLabels(R"([{"ip":"10.1.1.1","label":"SBC-A"}])");
    env.manager->updateTabLabels();
    QCOMPARE(env.titles(), QStringList({QStringLiteral("SBC-A"), QStringLiteral("SBC-A")}));
    // The tooltip keeps the plain device key after relabelling, which is what still identifies the
    // device when titles are labels.
    QCOMPARE(env.tabs->tabToolTip(1), QStringLiteral("10.1.1.1"));
    // new tabs are titled from the label at once
    env.live(QStringLiteral("10.1.1.1-web"));
    QVERIFY(env.titles().contains(QStringLiteral("SBC-A-web")));
}

// With true, deviceName() includes the suffix of the tab title; with false it gives the bare key.
// The placeholder has no device, so both forms are empty.
void TestLogViewerManager::deviceNameAndTabNames()
{
    ViewEnv env;
    QCOMPARE(env.manager->deviceName(env.manager->currentViewer(), true), QString());
    QCOMPARE(env.manager->deviceName(env.manager->currentViewer(), false), QString());
    env.live(QStringLiteral("10.1.1.1"));
    env.file(QStringLiteral("10.1.1.1"), file1);
    env.live(QStringLiteral("10.1.1.5"));
    LogViewer* fileTab = env.manager->findViewer(QStringLiteral("10.1.1.1"), file1);
    QCOMPARE(env.manager->deviceName(fileTab, true), QStringLiteral("10.1.1.1 (1)"));
    QCOMPARE(env.manager->deviceName(fileTab, false), QStringLiteral("10.1.1.1"));

    env.tabs->setCurrentIndex(1);
    QStringList names, tips;
    QString current;
    env.manager->tabNames(names, tips, current);
    QCOMPARE(names,
             QStringList({QStringLiteral("10.1.1.1"), QStringLiteral("10.1.1.1 (1)"), QStringLiteral("10.1.1.5")}));
    QCOMPARE(tips, QStringList({QStringLiteral("10.1.1.1"), QStringLiteral("10.1.1.1"), QStringLiteral("10.1.1.5")}));
    QCOMPARE(current, QStringLiteral("10.1.1.1 (1)"));
}

// Covers selection by title, where labels can make titles ambiguous, and the one-time selection of
// the next tab that receives data.
void TestLogViewerManager::switchToTabAndNextDataTab()
{
    ViewEnv env;
    env.live(QStringLiteral("10.1.1.1"));
    env.file(QStringLiteral("10.1.1.1"), file1);
    Settings::instance()->setDeviceLabels(R"([{"ip":"10.1.1.1","label":"A"}])");
    env.manager->updateTabLabels();
    env.live(QStringLiteral("10.1.1.9"));
    QCOMPARE(env.titles(), QStringList({QStringLiteral("10.1.1.9"), QStringLiteral("A"), QStringLiteral("A")}));
    env.tabs->setCurrentIndex(0);
    env.manager->switchToTab(QStringLiteral("A"));
    QCOMPARE(env.tabs->currentIndex(), 1); // leftmost of the two
    // An unknown title is ignored and leaves the selection where it was.
    env.manager->switchToTab(QStringLiteral("nothing"));
    QCOMPARE(env.tabs->currentIndex(), 1);

    QString web = QStringLiteral("w\n");
    env.manager->addData(&web, QStringLiteral("10.3.3.3-web"), QStringLiteral("web connection"));
    env.tabs->setCurrentIndex(0);
    // The request works for a tab that already exists, not just for a new one. It is used up by
    // the next batch: after going back to tab 0, the same batch again leaves the selection alone.
    env.manager->selectNextDataTab();
    env.manager->addData(&web, QStringLiteral("10.3.3.3-web"), QStringLiteral("web connection"));
    QCOMPARE(env.tabs->tabToolTip(env.tabs->currentIndex()), QStringLiteral("10.3.3.3-web"));
    env.tabs->setCurrentIndex(0);
    env.manager->addData(&web, QStringLiteral("10.3.3.3-web"), QStringLiteral("web connection"));
    QCOMPARE(env.tabs->currentIndex(), 0);
}

// Font size is held between 6 and 72 points, and one size is applied to all viewers, starting from
// the current one.
void TestLogViewerManager::zoomLimits()
{
    ViewEnv env;
    env.live(QStringLiteral("10.1.1.1"));
    env.live(QStringLiteral("10.1.1.2"));
    LogViewer* v = env.manager->currentViewer();
    QFont f = v->font();
    f.setPointSize(72);
    v->setFont(f);
    env.manager->zoom(1);
    QCOMPARE(v->font().pointSize(), 72);
    env.manager->zoom(-2);
    // Viewer 0 began at 9 points and was never set to 72. It reads 70 because it takes over the
    // size of the current viewer, 72 - 2. Steps counted from its own size would give 10 and then
    // 8.
    QCOMPARE(env.viewer(0)->font().pointSize(), 70);
    QCOMPARE(env.viewer(1)->font().pointSize(), 70);
    // 70 - 64 lands exactly on the lower limit of 6, so the following step of -1 shows that the
    // limit holds.
    env.manager->zoom(-64);
    QCOMPARE(v->font().pointSize(), 6);
    env.manager->zoom(-1);
    QCOMPARE(v->font().pointSize(), 6);
    // a new tab starts at the settings' size; zoomNormal returns every view to it
    env.live(QStringLiteral("10.1.1.3"));
    QCOMPARE(env.manager->currentViewer()->font().pointSize(), 9);
    env.manager->zoomNormal();
    QCOMPARE(env.viewer(0)->font().pointSize(), 9);
    env.manager->zoom(3);
    // Applying the settings discards the zoom: 9 + 3 goes back to 9.
    env.manager->applySettings();
    QCOMPARE(env.viewer(1)->font().pointSize(), 9);
}

// The two queries treat filter tabs differently: isFileViewer() accepts one, while
// hasFileViewers() does not count it and needs a tab from a real file source.
void TestLogViewerManager::fileViewers()
{
    ViewEnv env;
    QVERIFY(!env.manager->isFileViewer(env.manager->currentViewer()));
    env.live(QStringLiteral("10.1.1.1"));
    QVERIFY(!env.manager->hasFileViewers());
    env.manager->showFilterOutput(QStringLiteral("a\n"));
    QVERIFY(env.manager->isFileViewer(env.manager->currentViewer()));
    QVERIFY(!env.manager->hasFileViewers());
    env.file(QStringLiteral("10.1.1.1"), file1);
    QVERIFY(env.manager->hasFileViewers());
    QVERIFY(!env.manager->isFileViewer(env.viewer(0)));
}

// Filter tabs are numbered with the lowest free number but appended at the right end. After #2 is
// closed, the next one is called FILTER#2 again and stands behind FILTER#3, so number and position
// need not agree.
void TestLogViewerManager::filterTabsNumbering()
{
    ViewEnv env;
    env.live(QStringLiteral("10.1.1.1"));
    env.manager->showFilterOutput(QStringLiteral("one\ntwo\nthree\n"));
    QCOMPARE(env.titles(), QStringList({QStringLiteral("10.1.1.1"), QStringLiteral("FILTER#1")}));
    QCOMPARE(env.tabs->currentIndex(), 1);
    QCOMPARE(env.manager->currentViewer()->toPlainText(), QStringLiteral("one\ntwo\nthree\n"));
    env.manager->showFilterOutput(QStringLiteral("x\n"));
    env.manager->showFilterOutput(QStringLiteral("y\n"));
    Q_EMIT env.tabs->tabCloseRequested(2); // FILTER#2
    env.manager->showFilterOutput(QStringLiteral("z\n"));
    QCOMPARE(env.titles(), QStringList({QStringLiteral("10.1.1.1"), QStringLiteral("FILTER#1"),
                                        QStringLiteral("FILTER#3"), QStringLiteral("FILTER#2")}));
    QCOMPARE(env.tabs->tabText(env.tabs->currentIndex()), QStringLiteral("FILTER#2"));

    // new live tabs still sort among the device tabs only
    env.live(QStringLiteral("10.1.1.0"));
    QCOMPARE(env.titles().first(), QStringLiteral("10.1.1.0"));
}

// Output added to a filter tab is merged by time stamp into the text already there. The action's
// text decides the target: "Add To" plus a tab title, or a new tab.
void TestLogViewerManager::filterTabsMerge()
{
    ViewEnv env;
    env.live(QStringLiteral("10.1.1.1"));
    env.manager->showFilterOutput(QStringLiteral("10:00:01 a\n10:00:03 c\n   cont\n\n"));
    env.manager->showFilterOutput(QStringLiteral("other\n"));
    QAction addTo(QStringLiteral("Add To FILTER#1"));
    env.manager->addFilterOutput(&addTo, QStringLiteral("10:00:02 b\n\n10:00:03 c\n"));
    LogViewer* first = env.manager->findViewer(QStringLiteral("FILTER#1"), QStringLiteral("FILTER#1"));
    // The line at 10:00:02 moves between the existing ones. At equal times the existing line comes
    // first, and its continuation line stays attached to it, so the added 10:00:03 line follows
    // "cont". Equal lines are not removed, blank lines are.
    QCOMPARE(first->toPlainText(), QStringLiteral("10:00:01 a\n10:00:02 b\n10:00:03 c\n   cont\n10:00:03 c"));
    QCOMPARE(env.manager->currentViewer(), first);

    // "Add To" a tab that was closed meanwhile opens a new one
    Q_EMIT env.tabs->tabCloseRequested(env.tabs->indexOf(first));
    env.manager->addFilterOutput(&addTo, QStringLiteral("late\n"));
    QCOMPARE(env.tabs->tabText(env.tabs->currentIndex()), QStringLiteral("FILTER#1"));
    QCOMPARE(env.manager->currentViewer()->toPlainText(), QStringLiteral("late\n"));
    QAction create(QStringLiteral("Create New Tab"));
    env.manager->addFilterOutput(&create, QStringLiteral("new\n"));
    // Numbers 1 and 2 are in use at this point, FILTER#1 having just been reopened, so the new tab
    // becomes 3.
    QCOMPARE(env.tabs->tabText(env.tabs->currentIndex()), QStringLiteral("FILTER#3"));

    ModalAnswerer seen;
    const int count = env.tabs->count();
    // The answer is set up before the call, because a modal message box would otherwise block the
    // test until somebody closes it.
    seen.press(QMessageBox::Ok);
    env.manager->addFilterOutput(&addTo, QString());
    QCOMPARE(seen.last().text, QStringLiteral("Filter output is empty."));
    QCOMPARE(env.tabs->count(), count);
}

// filterTabNames() fills the list with the open filter tabs and returns whether another may be
// added: true with none open, false with five.
void TestLogViewerManager::filterTabsLimit()
{
    ViewEnv env;
    env.file(QString(), file1); // text without a device key: tab 0 gets an empty title
    QCOMPARE(env.tabs->tabText(0), QString());
    QStringList names;
    QVERIFY(env.manager->filterTabNames(names));
    QVERIFY(names.isEmpty());
    for (int i = 0; i < 5; ++i)
        env.manager->showFilterOutput(QStringLiteral("x\n"));
    // The tab without a title is named SYSLOG once filter tabs stand beside it.
    QCOMPARE(env.tabs->tabText(0), QStringLiteral("SYSLOG"));
    QVERIFY(!env.manager->filterTabNames(names));
    QCOMPARE(names, QStringList({QStringLiteral("FILTER#1"), QStringLiteral("FILTER#2"), QStringLiteral("FILTER#3"),
                                 QStringLiteral("FILTER#4"), QStringLiteral("FILTER#5")}));
    // clear removes filter tabs with every other registered tab
    env.manager->clear(1);
    QCOMPARE(env.titles(), QStringList({QStringLiteral("Unknown")}));
}

// Each command is checked on viewer 0 as well as, or instead of, the current viewer 1, to show
// that it reaches all tabs.
void TestLogViewerManager::viewWideCommands()
{
    ViewEnv env;
    env.live(QStringLiteral("10.1.1.1"));
    env.live(QStringLiteral("10.1.1.2"));
    env.manager->setLineWrap(true);
    QCOMPARE(env.viewer(0)->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    env.manager->setLineWrap(false);
    QCOMPARE(env.viewer(1)->lineWrapMode(), QPlainTextEdit::NoWrap);
    env.manager->setEditable(true);
    QVERIFY(!env.viewer(0)->isReadOnly());
    QVERIFY(env.viewer(1)->document()->isUndoRedoEnabled());
    env.manager->setEditable(false);
    QVERIFY(env.viewer(0)->isReadOnly());
    env.manager->setAutoScrollDisabled(true);
    QVERIFY(env.viewer(0)->noAutoScroll());
    // The setting is the inverse of the argument, and init() does not reset it. The second call
    // therefore also puts it back to true for later tests.
    QCOMPARE(Settings::instance()->autoScroll(), false);
    env.manager->setAutoScrollDisabled(false);
    QCOMPARE(Settings::instance()->autoScroll(), true);

    QSignalSpy moved(env.manager, &LogViewerManager::cursorPositionChanged);
    env.manager->currentViewer()->moveCursor(QTextCursor::Start);
    QVERIFY(moved.count() >= 1);
    // One cursor move may emit more than once, so the count is remembered and compared instead of
    // expecting a fixed number. Moves in a tab that is not current must not be passed on.
    const int before = moved.count();
    env.viewer(0)->moveCursor(QTextCursor::Start); // not the current tab
    QCOMPARE(moved.count(), before);
}

// A null viewer asks for all tabs with data. A given viewer asks for itself plus those marked for
// inclusion: only b is marked, so a yields two viewers and b yields just itself.
void TestLogViewerManager::sipFlowViewers()
{
    ViewEnv env;
    QVERIFY(env.manager->sipFlowViewers(nullptr).isEmpty()); // the placeholder is never listed
    env.live(QStringLiteral("10.1.1.1"));
    env.live(QStringLiteral("10.1.1.2"));
    LogViewer* a = env.viewer(0);
    LogViewer* b = env.viewer(1);
    b->setIncludeInSipFlow(true);
    QCOMPARE(env.manager->sipFlowViewers(nullptr).size(), 2);
    QCOMPARE(env.manager->sipFlowViewers(a).size(), 2);
    QCOMPARE(env.manager->sipFlowViewers(b), QList<LogViewer*>({b}));
}

// The setting has to be in place before applyApplicationTheme() builds the palette. The viewer has
// colours of its own, with a base of 35 against 45 in the application palette, so both are
// checked.
void TestLogViewerManager::darkTheme()
{
    Settings::instance()->setDarkTheme(true);
    applyApplicationTheme();
    ViewEnv env;
    const QPalette p = QApplication::palette();
    QCOMPARE(p.color(QPalette::Active, QPalette::Window), QColor(30, 30, 30));
    QCOMPARE(p.color(QPalette::Active, QPalette::Base), QColor(45, 45, 45));
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Base), QColor(30, 30, 30));
    QCOMPARE(p.color(QPalette::Disabled, QPalette::Text), QColor(157, 157, 157));
    QCOMPARE(p.color(QPalette::Inactive, QPalette::ToolTipText), QColor(212, 212, 212));
    env.live(QStringLiteral("10.1.1.1"));
    QCOMPARE(env.manager->currentViewer()->baseColor(), QColor(35, 35, 35));
    QCOMPARE(env.manager->currentViewer()->textColor(), QColor(200, 200, 200));
    // init() does not touch the theme, so the setting is put back here.
    Settings::instance()->setDarkTheme(false);
}

// The class is declared with Q_OBJECT in a .cpp file, so the moc output is included below, where
// the class definition is already known.
QUILLON_TEST_MAIN(TestLogViewerManager)
#include "tst_logviewermanager.moc"
