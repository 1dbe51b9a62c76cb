/*
 * Tests the MenuBar through its public surface: the menus, the tool bar it fills, the web
 * connection button, the search box and the signals it emits. Settings is a shared singleton that
 * the bar reads and writes, so init() puts it into a known state first, and a test that needs
 * other values sets them before it builds its own bar. The free helpers look up menus and entries
 * by their exact text. AllSignals records the signals the bar declares, which lets a test prove
 * that one signal fired and that the others stayed silent. The table-driven tests take their rows
 * from the matching _data slot.
 */
#include "app/MenuBar.h"
#include "settings/Settings.h"
#include "views/SearchLineEdit.h"

#include "TestMain.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <memory>

namespace {

// Compares the whole text, mnemonic ampersand included: "&Open..." finds the entry, "Open..."
// gives nullptr. The first match wins. The text must be the current one, since entries such as
// "&Pause" are renamed when the bar's state changes.
QAction* findEntry(QMenu* menu, const QString& text)
{
    const QList<QAction*> entries = menu->actions();
    for (QAction* entry : entries) {
        if (entry->text() == text)
            return entry;
    }
    return nullptr;
}

// Matches the title with its ampersand, so "&File" works and "File" returns nullptr. The menu
// still belongs to the bar, so the pointer must not be used after the bar goes out of scope.
QMenu* topMenu(const MenuBar& bar, const QString& title)
{
    const QList<QMenu*> menus = bar.topMenus();
    for (QMenu* menu : menus) {
        if (menu->title() == title)
            return menu;
    }
    return nullptr;
}

// Gives the texts in menu order and leaves nothing out. A separator shows up as an empty string,
// which is why the expected lists contain QString() at those places. Entries that are hidden are
// listed too.
QStringList entryTexts(QMenu* menu)
{
    QStringList texts;
    const QList<QAction*> entries = menu->actions();
    for (QAction* entry : entries)
        texts << entry->text();
    return texts;
}

// One spy per signal the menu bar declares, so a test sees every emission.
class AllSignals
{
public:
    // Walks the meta object instead of naming signals, so a signal added to MenuBar later is
    // watched without a change here. Emissions before construction are not seen; tests build this
    // object after any setup whose signals should not count.
    explicit AllSignals(MenuBar* bar)
    {
        const QMetaObject* meta = bar->metaObject();
        // Starting at methodOffset() skips what the base classes declare. Otherwise inherited
        // signals would get spies as well, and the exact lists compared with fired() could contain
        // names that are not the bar's own.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                spies.emplace_back(QString::fromLatin1(method.name()), std::make_unique<QSignalSpy>(bar, method));
        }
    }

    // Names of the signals that fired, with their counts.
    QStringList fired() const
    {
        // Signals that did not fire are left out, and the rest come in declaration order, not in
        // the order of emission. One emission of openTriggered gives "openTriggeredx1"; an empty
        // list means complete silence.
        QStringList names;
        for (const auto& [name, spy] : spies) {
            if (!spy->isEmpty())
                names << QStringLiteral("%1x%2").arg(name).arg(spy->count());
        }
        return names;
    }

    // Returns the arguments of the latest emission only. The result is an empty list both for a
    // signal that has not fired since the last clear() and for a name the bar does not declare, so
    // compare it with a non-empty list to prove an emission.
    QList<QVariant> lastArguments(const QString& name) const
    {
        for (const auto& [n, spy] : spies) {
            if (n == name && !spy->isEmpty())
                return spy->last();
        }
        return {};
    }

    // Drops the recorded emissions but keeps the spies connected, so the same object can check a
    // second step from zero.
    void clear()
    {
        for (auto& entry : spies)
            entry.second->clear();
    }

private:
    // QSignalSpy is a QObject and can be neither copied nor moved, so each one is held through a
    // unique_ptr that the vector can shift around as it grows.
    std::vector<std::pair<QString, std::unique_ptr<QSignalSpy>>> spies;
};

} // namespace

// Qt Test runs the private slots as tests by name. A slot ending in _data is not a test itself but
// fills the table for the slot with the same stem, and init() is the reserved name for per-test
// setup, so renaming any of these changes what runs.
class TestMenuBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void menuTitles();
    void entries_data();
    void entries();
    void toolBarOrder();
    void withoutToolBar();
    void toggles_data();
    void toggles();
    void uncheckEditIsSilent();
    void lineWrapCheck();
    void recentFiles_data();
    void recentFiles();
    void recentEntryOpensFullPath();
    void recentEntryShowsAmpersand();
    void webConnections();
    void disconnectAll();
    void selectDisconnect();
    void findErrorsAndWarnings_data();
    void findErrorsAndWarnings();
    void searchOptionsAreStored();
    void darkIcons();
};

// Qt Test calls this before every test function and again before every data row. Without it,
// values stored by one test would leak into the next, because they all share the one Settings
// instance.
void TestMenuBar::init()
{
    Settings* s = Settings::instance();
    s->setRecentFiles({});
    // With auto scroll on, "Disable Auto &Scroll" starts unchecked. entries() relies on this when
    // it requires each entry to be unchecked before the first trigger.
    s->setAutoScroll(true);
    s->setDarkTheme(false);
    s->setCaseSensitive(false);
    s->setWholeWords(false);
    s->setRegularExpressions(true);
    s->setUnfilteredCompletion(false);
}

void TestMenuBar::menuTitles()
{
    MenuBar bar(nullptr);
    QStringList titles;
    const QList<QMenu*> menus = bar.topMenus();
    for (QMenu* menu : menus)
        titles << menu->title();
    // The order matters as well as the titles, since the whole list is compared at once.
    QCOMPARE(titles, (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("&View"),
                                  QStringLiteral("&Tools"), QStringLiteral("&Help")}));
    QMenu* file = topMenu(bar, QStringLiteral("&File"));
    QStringList expected{QStringLiteral("&Clean"),
                         QStringLiteral("&Open..."),
                         QStringLiteral("Open &Recent"),
                         QStringLiteral("&Save As..."),
                         QStringLiteral("Paste &Clipboard"),
                         QString(),
                         QStringLiteral("&Write Log"),
                         QStringLiteral("Write Log &As..."),
                         QString(),
                         QStringLiteral("&Pause"),
                         QStringLiteral("&Web Connection"),
                         QStringLiteral("File &Monitor (tail -f)..."),
                         QStringLiteral("&Network Capture (via Wireshark)..."),
                         QString(),
                         QStringLiteral("E&xit")};
    // Pins the texts, the order and the separators together, so adding, moving or renaming an
    // entry in the File menu means changing this list too.
    QCOMPARE(entryTexts(file), expected);
    QCOMPARE(
        entryTexts(topMenu(bar, QStringLiteral("&Tools"))),
        (QStringList{QStringLiteral("&External Viewer"), QStringLiteral("Disable Auto &Scroll"),
                     QStringLiteral("&Freeze Display"), QStringLiteral("&SIP Flow Diagram"),
                     QStringLiteral("&SIP Flow Diagram for All Tabs"), QString(), QStringLiteral("&Highlight Keywords"),
                     QStringLiteral("&Device Labels"), QStringLiteral("&Options")}));
    QCOMPARE(entryTexts(bar.webConnectionMenu()), QStringList{QStringLiteral("Connect &To...")});
    // The recent files list is empty here, yet the submenu holds ten actions. They are fixed slots
    // that are shown or hidden as needed, as recentFiles() checks, so the count says nothing about
    // how many files are remembered.
    QCOMPARE(bar.recentFilesMenu()->actions().size(), 10);
}

// Each row names a menu, an entry, its shortcut, whether it can be checked, and the one signal it
// must emit. The column names and types have to agree with the QFETCH lines in entries().
void TestMenuBar::entries_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<QString>("signal");

    // Takes plain character strings to keep the table short. The row name is built from menu and
    // text, for example "&File &Open...", so a failure points at the entry concerned.
    auto row = [](const char* menu, const char* text, QKeySequence key, bool checkable, const char* signal) {
        QTest::addRow("%s %s", menu, text) << QString::fromLatin1(menu) << QString::fromLatin1(text) << key << checkable
                                           << QString::fromLatin1(signal);
    };
    using K = QKeySequence;
    // Standard keys depend on the platform, so the expected value is built from the same
    // QKeySequence constant instead of a fixed key combination. An empty K() means that the entry
    // must have no shortcut.
    row("&File", "&Clean", K(K::New), false, "newTriggered");
    row("&File", "&Open...", K(K::Open), false, "openTriggered");
    row("&File", "&Save As...", K(K::Save), false, "saveTriggered");
    row("&File", "Paste &Clipboard", K(K::Paste), false, "pasteTriggered");
    row("&File", "&Write Log", K(), false, "writeTriggered");
    row("&File", "Write Log &As...", K(), false, "writeAsTriggered");
    row("&File", "&Pause", K(), false, "pauseTriggered");
    row("&File", "File &Monitor (tail -f)...", K(), false, "monitorTriggered");
    row("&File", "&Network Capture (via Wireshark)...", K(), false, "captureTriggered");
    row("&File", "E&xit", K(K::Quit), false, "exitTriggered");
    row("&Edit", "&Find in Text", K(K::Find), false, "findTriggered");
    row("&Edit", "Find &Next", K(K::FindNext), false, "findNextTriggered");
    row("&Edit", "Find &Previous", K(K::FindPrevious), false, "findPreviousTriggered");
    row("&Edit", "&Go To Line", K(Qt::CTRL | Qt::Key_L), false, "gotoLineTriggered");
    row("&Edit", "Enable &Editing", K(), true, "editToggled");
    row("&View", "Zoom &In", K(K::ZoomIn), false, "zoomInTriggered");
    row("&View", "Zoom &Out", K(K::ZoomOut), false, "zoomOutTriggered");
    row("&View", "Normal &Size", K(), false, "zoomNormalTriggered");
    // This entry can be checked, but its signal does not end in "Toggled", so entries() checks
    // only that it fires and does not look at an argument.
    row("&View", "Line &Wrap", K(), true, "lineWrapTriggered");
    row("&View", "Switch &Tab", K(Qt::CTRL | Qt::SHIFT | Qt::Key_A), false, "searchTabTriggered");
    row("&Tools", "&External Viewer", K(), false, "shareTriggered");
    row("&Tools", "Disable Auto &Scroll", K(), true, "autoScrollToggled");
    row("&Tools", "&Freeze Display", K(), true, "freezeToggled");
    row("&Tools", "&SIP Flow Diagram", K(), false, "sipFlowTriggered");
    row("&Tools", "&SIP Flow Diagram for All Tabs", K(), false, "sipFlowAllTriggered");
    row("&Tools", "&Highlight Keywords", K(), false, "highlightTriggered");
    row("&Tools", "&Device Labels", K(), false, "labelsTriggered");
    row("&Tools", "&Options", K(K::Preferences), false, "optionTriggered");
    row("&Help", "&Overview", K(), false, "helpTriggered");
    row("&Help", "Supported &Formats", K(), false, "formatsTriggered");
    row("&Help", "&Version History", K(), false, "historyTriggered");
    row("&Help", "&About", K(), false, "aboutTriggered");
}

// Triggers one entry twice on a fresh bar. The second round shows that a checkable entry signals
// when it is switched off as well, and that a plain entry works repeatedly.
void TestMenuBar::entries()
{
    QFETCH(QString, menu);
    QFETCH(QString, text);
    QFETCH(QKeySequence, shortcut);
    QFETCH(bool, checkable);
    QFETCH(QString, signal);

    MenuBar bar(nullptr);
    QMenu* m = topMenu(bar, menu);
    QVERIFY(m);
    QAction* entry = findEntry(m, text);
    QVERIFY2(entry, qPrintable(text));
    QCOMPARE(entry->shortcut(), shortcut);
    QCOMPARE(entry->isCheckable(), checkable);
    QVERIFY(!entry->isChecked());

    // Exactly the entry's own signal fires, once, and nothing else (filterTriggered never).
    AllSignals spies(&bar);
    entry->trigger();
    QCOMPARE(spies.fired(), QStringList{signal + QStringLiteral("x1")});
    // The suffix of the signal name decides whether the check state is expected as the only
    // argument. For editToggled the first trigger must carry true and the second false, because
    // every entry starts unchecked.
    const bool carriesCheck = signal.endsWith(QLatin1String("Toggled"));
    if (carriesCheck)
        QCOMPARE(spies.lastArguments(signal), QList<QVariant>{true});
    spies.clear();
    entry->trigger();
    QCOMPARE(spies.fired(), QStringList{signal + QStringLiteral("x1")});
    if (carriesCheck)
        QCOMPARE(spies.lastArguments(signal), QList<QVariant>{false});
}

// Needs a real tool bar, so unlike the other tests it builds a main window. The actions are turned
// into a list of words, with marks such as "|" and "<search>" for items without a useful text, and
// compared in one go.
void TestMenuBar::toolBarOrder()
{
    QMainWindow window;
    QToolBar* toolBar = window.addToolBar(QString());
    auto* bar = new MenuBar(toolBar, &window);
    window.setMenuBar(bar);

    QStringList order;
    const QList<QAction*> items = toolBar->actions();
    for (QAction* item : items) {
        QWidget* widget = toolBar->widgetForAction(item);
        // The order of these checks matters. The connect button and the search box sit in the tool
        // bar as widget actions, so they must be recognised by identity before the QWidgetAction
        // branch, which would call them spacers.
        if (item->isSeparator())
            order << QStringLiteral("|");
        else if (widget == bar->webConnectionButton())
            order << QStringLiteral("<connect>");
        else if (widget == bar->searchLineEdit())
            order << QStringLiteral("<search>");
        else if (qobject_cast<QWidgetAction*>(item))
            order << QStringLiteral("<spacer>");
        else
            order << item->text();
    }
    const QStringList expected{QStringLiteral("&Clean"),
                               QStringLiteral("&Open..."),
                               QStringLiteral("|"),
                               QStringLiteral("&Write Log"),
                               QStringLiteral("&Pause"),
                               QStringLiteral("<connect>"),
                               QStringLiteral("File &Monitor (tail -f)..."),
                               QStringLiteral("&Network Capture (via Wireshark)..."),
                               QStringLiteral("|"),
                               QStringLiteral("Zoom &In"),
                               QStringLiteral("Zoom &Out"),
                               QStringLiteral("|"),
                               QStringLiteral("&External Viewer"),
                               QStringLiteral("Disable Auto &Scroll"),
                               QStringLiteral("&Freeze Display"),
                               QStringLiteral("&SIP Flow Diagram"),
                               QStringLiteral("&SIP Flow Diagram for All Tabs"),
                               QStringLiteral("|"),
                               QStringLiteral("&Options"),
                               QStringLiteral("|"),
                               QStringLiteral("<search>"),
                               QStringLiteral("Find &Next"),
                               QStringLiteral("|"),
                               QStringLiteral("<spacer>"),
                               QStringLiteral("Switch &Tab")};
    QCOMPARE(order, expected);

    // The spacer is the last item but one: of the 25 items it has index 23, just before "Switch
    // &Tab". The comparison above has already ended the test if the order differs, so the index is
    // valid here. The expanding horizontal policy is what pushes the last item to the far end.
    QWidget* spacer = toolBar->widgetForAction(items.at(items.size() - 2));
    QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);

    QToolButton* button = bar->webConnectionButton();
    // In this mode the button has two parts: the face triggers the default action and the arrow
    // opens the menu. Both parts are checked, and the face starts out as the connect entry.
    QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
    QCOMPARE(button->menu(), bar->webConnectionMenu());
    QCOMPARE(button->defaultAction()->text(), QStringLiteral("Connect &To..."));

    SearchLineEdit* search = bar->searchLineEdit();
    // Equal minimum and maximum make the width fixed, so the search box neither grows nor shrinks
    // with the window.
    QCOMPARE(search->minimumWidth(), 160);
    QCOMPARE(search->maximumWidth(), 160);
    QCOMPARE(search->hintText(), QStringLiteral("<type text>"));

    // The button's face emits connectTriggered.
    QSignalSpy connectSpy(bar, &MenuBar::connectTriggered);
    button->defaultAction()->trigger();
    QCOMPARE(connectSpy.count(), 1);
}

// The search box and the connect button must exist even with a null tool bar. The other tests
// depend on this, since apart from toolBarOrder() they pass nullptr and still use both widgets.
void TestMenuBar::withoutToolBar()
{
    MenuBar bar(nullptr);
    QVERIFY(bar.searchLineEdit());
    QVERIFY(bar.webConnectionButton());
    QCOMPARE(bar.webConnectionButton()->defaultAction()->text(), QStringLiteral("Connect &To..."));
}

// Each state has a row for on and one for off. The text changes with the state while the signal
// stays the same: pausing and resuming both emit pauseTriggered, so a receiver has to know the
// current state itself.
void TestMenuBar::toggles_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("signal");
    QTest::newRow("listening") << QStringLiteral("listening") << true << QStringLiteral("&File")
                               << QStringLiteral("&Pause") << QStringLiteral("pauseTriggered");
    QTest::newRow("paused") << QStringLiteral("listening") << false << QStringLiteral("&File")
                            << QStringLiteral("&Resume") << QStringLiteral("pauseTriggered");
    QTest::newRow("writing") << QStringLiteral("writing") << true << QStringLiteral("&File")
                             << QStringLiteral("Stop &Writing Log") << QStringLiteral("writeTriggered");
    QTest::newRow("not writing") << QStringLiteral("writing") << false << QStringLiteral("&File")
                                 << QStringLiteral("&Write Log") << QStringLiteral("writeTriggered");
    QTest::newRow("monitoring") << QStringLiteral("monitoring") << true << QStringLiteral("&File")
                                << QStringLiteral("Stop File &Monitor") << QStringLiteral("monitorTriggered");
    QTest::newRow("not monitoring") << QStringLiteral("monitoring") << false << QStringLiteral("&File")
                                    << QStringLiteral("File &Monitor (tail -f)...")
                                    << QStringLiteral("monitorTriggered");
    QTest::newRow("capturing") << QStringLiteral("capturing") << true << QStringLiteral("&File")
                               << QStringLiteral("Stop &Network Capture") << QStringLiteral("captureTriggered");
    QTest::newRow("not capturing") << QStringLiteral("capturing") << false << QStringLiteral("&File")
                                   << QStringLiteral("&Network Capture (via Wireshark)...")
                                   << QStringLiteral("captureTriggered");
}

void TestMenuBar::toggles()
{
    QFETCH(QString, what);
    QFETCH(bool, on);
    QFETCH(QString, menu);
    QFETCH(QString, text);
    QFETCH(QString, signal);

    MenuBar bar(nullptr);
    // Both directions, so the second call shows the row's form after a change.
    auto apply = [&](bool state) {
        if (what == QLatin1String("listening"))
            bar.setListening(state);
        else if (what == QLatin1String("writing"))
            bar.setWriting(state);
        else if (what == QLatin1String("monitoring"))
            bar.setMonitoring(state);
        else
            bar.setCapturing(state);
    };
    // Sets the opposite state first, so that the wanted one is a real change. The "paused" row
    // calls setListening(true) and then setListening(false), and must end with "&Resume". Calling
    // only the second could pass just because a new bar already looks that way.
    apply(!on);
    apply(on);
    QMenu* file = topMenu(bar, menu);
    QAction* entry = findEntry(file, text);
    QVERIFY2(entry, qPrintable(text));
    // While a log is being written, choosing another file for it is disabled; once writing stops
    // the entry is available again. Only the writing rows look at this second entry.
    if (what == QLatin1String("writing"))
        QCOMPARE(findEntry(file, QStringLiteral("Write Log &As..."))->isEnabled(), !on);

    AllSignals spies(&bar);
    entry->trigger();
    QCOMPARE(spies.fired(), QStringList{signal + QStringLiteral("x1")});
}

// Unchecking from code must not look like a click by the user. The entry is checked by a trigger
// first, and the spies are created after that, so the emission from the trigger does not count.
void TestMenuBar::uncheckEditIsSilent()
{
    MenuBar bar(nullptr);
    QAction* edit = findEntry(topMenu(bar, QStringLiteral("&Edit")), QStringLiteral("Enable &Editing"));
    edit->trigger();
    QVERIFY(edit->isChecked());
    AllSignals spies(&bar);
    bar.uncheckEdit();
    QVERIFY(!edit->isChecked());
    QCOMPARE(spies.fired(), QStringList());
}

// As with uncheckEdit(), setting the check from code changes the entry without any signal. Both
// directions are covered by one set of spies, which is created before the first call.
void TestMenuBar::lineWrapCheck()
{
    MenuBar bar(nullptr);
    QAction* wrap = findEntry(topMenu(bar, QStringLiteral("&View")), QStringLiteral("Line &Wrap"));
    AllSignals spies(&bar);
    bar.setLineWrapChecked(true);
    QVERIFY(wrap->isChecked());
    bar.setLineWrapChecked(false);
    QVERIFY(!wrap->isChecked());
    QCOMPARE(spies.fired(), QStringList());
}

// A row holds the stored list, the file opened next and the list expected afterwards, newest
// first. The rules they fix: a new path goes to the front, a known path stays where it is, and
// paths are compared in full and with case.
void TestMenuBar::recentFiles_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QStringList>("expected");

    QStringList ten;
    for (int i = 0; i < 10; ++i)
        ten << QStringLiteral("/logs/f%1.log").arg(i);
    QStringList twelve = ten;
    twelve << QStringLiteral("/logs/f10.log") << QStringLiteral("/logs/f11.log");

    QTest::newRow("first") << QStringList() << QStringLiteral("/logs/a.log")
                           << QStringList{QStringLiteral("/logs/a.log")};
    QTest::newRow("newest first") << QStringList{QStringLiteral("/logs/a.log")} << QStringLiteral("/logs/b.log")
                                  << QStringList{QStringLiteral("/logs/b.log"), QStringLiteral("/logs/a.log")};
    QTest::newRow("reopened keeps its place")
        << QStringList{QStringLiteral("/logs/a.log"), QStringLiteral("/logs/b.log"), QStringLiteral("/logs/c.log")}
        << QStringLiteral("/logs/b.log")
        << QStringList{QStringLiteral("/logs/a.log"), QStringLiteral("/logs/b.log"), QStringLiteral("/logs/c.log")};
    QTest::newRow("case differs") << QStringList{QStringLiteral("/logs/a.log")} << QStringLiteral("/logs/A.log")
                                  << QStringList{QStringLiteral("/logs/A.log"), QStringLiteral("/logs/a.log")};
    // The full list has f0 to f9. Adding new.log puts it in front and keeps the first nine, f0 to
    // f8, so the last one, f9, is dropped and the length stays ten.
    QTest::newRow("eleventh pushes oldest off")
        << ten << QStringLiteral("/logs/new.log") << (QStringList{QStringLiteral("/logs/new.log")} + ten.mid(0, 9));
    // A stored list of twelve is not cut down to ten. The new path goes in front, f11 falls off
    // the end and twelve remain, so each addition drops at most one entry. The menu still shows
    // only the first ten.
    QTest::newRow("longer list drops one only") << twelve << QStringLiteral("/logs/new.log")
                                                << (QStringList{QStringLiteral("/logs/new.log")} + twelve.mid(0, 11));
    QTest::newRow("same name, two directories")
        << QStringList{QStringLiteral("/a/syslog.txt")} << QStringLiteral("/b/syslog.txt")
        << QStringList{QStringLiteral("/b/syslog.txt"), QStringLiteral("/a/syslog.txt")};
}

void TestMenuBar::recentFiles()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, opened);
    QFETCH(QStringList, expected);

    // The list has to be stored before the bar exists, so that the bar starts out with it.
    Settings::instance()->setRecentFiles(stored);
    MenuBar bar(nullptr);
    bar.addRecentFile(opened);
    // Checks the stored list first, then the menu. addRecentFile() must update both, and the loop
    // below compares them slot by slot.
    QCOMPARE(Settings::instance()->recentFiles(), expected);

    const QList<QAction*> entries = bar.recentFilesMenu()->actions();
    QCOMPARE(entries.size(), 10);
    // All ten slots are visited. With two expected files, slots 0 and 1 are visible and carry the
    // file name as text and the full path as data, while 2 to 9 stay hidden. The comparison with
    // the bare file name works because no name in the table contains an ampersand.
    for (int i = 0; i < 10; ++i) {
        QAction* entry = entries.at(i);
        if (i < expected.size()) {
            QVERIFY(entry->isVisible());
            QCOMPARE(entry->text(), QFileInfo(expected.at(i)).fileName());
            QCOMPARE(entry->data().toString(), expected.at(i));
        } else {
            QVERIFY(!entry->isVisible());
        }
    }
}

// Two files with the same name look alike in the menu, so the signal has to carry the path kept in
// the entry's data and not its text. The older entry, at index 1, is triggered first, so the
// recorded paths come as /a and then /b.
void TestMenuBar::recentEntryOpensFullPath()
{
    Settings::instance()->setRecentFiles({QStringLiteral("/a/syslog.txt")});
    MenuBar bar(nullptr);
    bar.addRecentFile(QStringLiteral("/b/syslog.txt"));
    QSignalSpy spy(&bar, &MenuBar::openRecentTriggered);
    const QList<QAction*> entries = bar.recentFilesMenu()->actions();
    QCOMPARE(entries.at(0)->text(), entries.at(1)->text());
    entries.at(1)->trigger();
    entries.at(0)->trigger();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("/a/syslog.txt"));
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("/b/syslog.txt"));
}

void TestMenuBar::recentEntryShowsAmpersand()
{
    // No file is added after construction, so this also shows that the bar fills the submenu from
    // the stored list by itself. The data keeps the single ampersand, because it is a path and not
    // a label.
    Settings::instance()->setRecentFiles({QStringLiteral("/logs/R&D.log")});
    MenuBar bar(nullptr);
    QAction* entry = bar.recentFilesMenu()->actions().at(0);
    // Escaped, so the menu shows "R&D.log" rather than "RD.log" with "D" underlined.
    QCOMPARE(entry->text(), QStringLiteral("R&&D.log"));
    QCOMPARE(entry->data().toString(), QStringLiteral("/logs/R&D.log"));
}

// Follows the connection menu and the face of the button through adding, selecting and removing.
// The steps build on each other, so the state left by one block is the starting point of the next.
void TestMenuBar::webConnections()
{
    MenuBar bar(nullptr);
    QMenu* web = bar.webConnectionMenu();
    QToolButton* button = bar.webConnectionButton();
    const QString connectText = QStringLiteral("Connect &To...");
    const QString fromA = QStringLiteral("Disconnect From 10.0.0.1-web");
    const QString fromB = QStringLiteral("Disconnect From 10.0.0.2:8080-web");
    const QString fromAll = QStringLiteral("Disconnect From All");

    // Adding a connection makes its disconnect entry the face of the button. With a single
    // connection there is no "All" entry; it appears with the second one.
    bar.addDisconnect(QStringLiteral("10.0.0.1-web"));
    QCOMPARE(entryTexts(web), (QStringList{connectText, fromA}));
    QCOMPARE(button->defaultAction()->text(), fromA);

    bar.addDisconnect(QStringLiteral("10.0.0.2:8080-web"));
    QCOMPARE(entryTexts(web), (QStringList{connectText, fromA, fromB, fromAll}));
    QCOMPARE(button->defaultAction()->text(), fromB);

    // A third keeps one "All" entry at the end.
    bar.addDisconnect(QStringLiteral("c-web"));
    QCOMPARE(entryTexts(web),
             (QStringList{connectText, fromA, fromB, QStringLiteral("Disconnect From c-web"), fromAll}));
    // The removed connection was on the face, so the face falls back to the connect entry and not
    // to another connection. Two connections remain, so "All" stays.
    bar.removeDisconnect(QStringLiteral("c-web"));
    QCOMPARE(entryTexts(web), (QStringList{connectText, fromA, fromB, fromAll}));
    QCOMPARE(button->defaultAction()->text(), connectText);

    // Only one connection is left after this, so the "All" entry goes away as well.
    bar.removeDisconnect(QStringLiteral("10.0.0.1-web"));
    QCOMPARE(entryTexts(web), (QStringList{connectText, fromB}));
    QCOMPARE(button->defaultAction()->text(), connectText);

    // An unknown name changes nothing, not even the face.
    bar.selectDisconnect(QStringLiteral("10.0.0.2:8080-web"));
    bar.removeDisconnect(QStringLiteral("nothing-web"));
    QCOMPARE(entryTexts(web), (QStringList{connectText, fromB}));
    QCOMPARE(button->defaultAction()->text(), fromB);

    QSignalSpy spy(&bar, &MenuBar::disconnectTriggered);
    findEntry(web, fromB)->trigger();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("10.0.0.2:8080-web"));

    bar.removeDisconnect(QStringLiteral("10.0.0.2:8080-web"));
    QCOMPARE(entryTexts(web), QStringList{connectText});
    QCOMPARE(button->defaultAction()->text(), connectText);
    // Removed entries go once control returns to the event loop; the face must stay valid.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(button->defaultAction()->text(), connectText);
}

// With two connections, removing the first already takes the "All" entry out of the menu while
// that entry's own trigger is still running. The action must therefore survive until the trigger
// returns, which is why the deferred deletes are flushed only afterwards.
void TestMenuBar::disconnectAll()
{
    MenuBar bar(nullptr);
    bar.addDisconnect(QStringLiteral("a-web"));
    bar.addDisconnect(QStringLiteral("b-web"));
    QSignalSpy spy(&bar, &MenuBar::disconnectTriggered);
    // The window disconnects everything from inside the entry's own trigger.
    connect(&bar, &MenuBar::disconnectTriggered, this, [&bar](const QString& name) {
        if (name == QLatin1String("All")) {
            bar.removeDisconnect(QStringLiteral("a-web"));
            bar.removeDisconnect(QStringLiteral("b-web"));
        }
    });
    findEntry(bar.webConnectionMenu(), QStringLiteral("Disconnect From All"))->trigger();
    QCOMPARE(spy.count(), 1);
    // The receiver gets the single name "All" and has to remove the connections one by one; the
    // bar does not emit a signal for each.
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("All"));
    QCOMPARE(entryTexts(bar.webConnectionMenu()), QStringList{QStringLiteral("Connect &To...")});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(bar.webConnectionButton()->defaultAction()->text(), QStringLiteral("Connect &To..."));
}

void TestMenuBar::selectDisconnect()
{
    MenuBar bar(nullptr);
    bar.addDisconnect(QStringLiteral("a-web"));
    bar.addDisconnect(QStringLiteral("b-web"));
    QToolButton* button = bar.webConnectionButton();
    bar.selectDisconnect(QStringLiteral("a-web"));
    QCOMPARE(button->defaultAction()->text(), QStringLiteral("Disconnect From a-web"));
    // Names are compared with case, so "A-web" is unknown here. Selecting an unknown name puts the
    // connect entry back on the face, whereas removing one leaves the face alone.
    bar.selectDisconnect(QStringLiteral("A-web"));
    QCOMPARE(button->defaultAction()->text(), QStringLiteral("Connect &To..."));

    QSignalSpy connectSpy(&bar, &MenuBar::connectTriggered);
    QSignalSpy disconnectSpy(&bar, &MenuBar::disconnectTriggered);
    bar.selectDisconnect(QStringLiteral("b-web"));
    // A click on the button runs whatever action is on its face, so after the selection it must
    // disconnect b-web and not open a new connection.
    button->click();
    QCOMPARE(connectSpy.count(), 0);
    QCOMPARE(disconnectSpy.count(), 1);
    QCOMPARE(disconnectSpy.at(0).at(0).toString(), QStringLiteral("b-web"));
}

void TestMenuBar::findErrorsAndWarnings_data()
{
    QTest::addColumn<bool>("errors");
    QTest::addColumn<QString>("text");
    QTest::newRow("errors") << true << QStringLiteral(".err");
    QTest::newRow("warnings") << false << QStringLiteral(".warning");
}

// Starts with all three search options on. The call must put a fixed text into the search box,
// turn off whole words and regular expressions, leave case sensitivity as it was, and ask for the
// next match once. The options are checked both in Settings and in the search box's menu, since
// the two must agree.
void TestMenuBar::findErrorsAndWarnings()
{
    QFETCH(bool, errors);
    QFETCH(QString, text);

    Settings* s = Settings::instance();
    s->setCaseSensitive(true);
    s->setWholeWords(true);
    s->setRegularExpressions(true);
    MenuBar bar(nullptr);
    SearchLineEdit* search = bar.searchLineEdit();
    search->setText(QStringLiteral("previous"));

    AllSignals spies(&bar);
    if (errors)
        bar.findErrors();
    else
        bar.findWarnings();
    QCOMPARE(spies.fired(), QStringList{QStringLiteral("findNextTriggeredx1")});
    QCOMPARE(search->text(), text);
    QCOMPARE(s->regularExpressions(), false);
    QCOMPARE(s->wholeWords(), false);
    QCOMPARE(s->caseSensitive(), true);
    const QList<QAction*> options = search->optionsMenuWidget()->actions();
    QVERIFY(options.at(0)->isChecked());
    QVERIFY(!options.at(1)->isChecked());
    QVERIFY(!options.at(2)->isChecked());
}

// Covers both directions: the stored values set the initial checks, and triggering an option
// writes it back. The checks start as false, true, false, false, so one trigger each must leave
// the opposite values in Settings.
void TestMenuBar::searchOptionsAreStored()
{
    Settings* s = Settings::instance();
    s->setWholeWords(true);
    s->setRegularExpressions(false);
    MenuBar bar(nullptr);
    const QList<QAction*> options = bar.searchLineEdit()->optionsMenuWidget()->actions();
    QCOMPARE(options.at(0)->isChecked(), false);
    QCOMPARE(options.at(1)->isChecked(), true);
    QCOMPARE(options.at(2)->isChecked(), false);
    QCOMPARE(options.at(3)->isChecked(), false);

    for (QAction* option : options)
        option->trigger();
    QCOMPARE(s->caseSensitive(), true);
    QCOMPARE(s->wholeWords(), false);
    QCOMPARE(s->regularExpressions(), true);
    QCOMPARE(s->unfilteredCompletion(), true);
}

void TestMenuBar::darkIcons()
{
    // Icons cannot be compared directly, so both sides are rendered to images of the same size
    // first.
    const auto image = [](const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); };
    const auto fileImage = [&](const char* name) {
        return image(QIcon(QStringLiteral(":/images/") + QString::fromLatin1(name)));
    };

    // Initial check of the auto-scroll entry follows the stored setting.
    Settings::instance()->setAutoScroll(false);
    // Set before the bar is built; for the light icons further down a second bar is created after
    // the setting has changed, instead of switching the first one.
    Settings::instance()->setDarkTheme(true);
    MenuBar dark(nullptr);
    QAction* noScroll = findEntry(topMenu(dark, QStringLiteral("&Tools")), QStringLiteral("Disable Auto &Scroll"));
    QVERIFY(noScroll->isChecked());

    if (!QFile::exists(QStringLiteral(":/images/Snow-dark.png")))
        QSKIP("icon resources not built in");
    QCOMPARE(image(noScroll->icon()), fileImage("NoAutoScroll-dark.png"));
    QCOMPARE(image(findEntry(topMenu(dark, QStringLiteral("&Tools")), QStringLiteral("&Freeze Display"))->icon()),
             fileImage("Snow-dark.png"));
    QCOMPARE(image(findEntry(topMenu(dark, QStringLiteral("&View")), QStringLiteral("Switch &Tab"))->icon()),
             fileImage("SwitchTab-dark.png"));
    // The dark theme uses the ordinary ZoomIn.png, so not every icon is expected to have a "-dark"
    // form.
    QCOMPARE(image(findEntry(topMenu(dark, QStringLiteral("&View")), QStringLiteral("Zoom &In"))->icon()),
             fileImage("ZoomIn.png"));

    Settings::instance()->setDarkTheme(false);
    MenuBar light(nullptr);
    QCOMPARE(image(findEntry(topMenu(light, QStringLiteral("&Tools")), QStringLiteral("&Freeze Display"))->icon()),
             fileImage("Snow.png"));
}

// The test class has Q_OBJECT inside a .cpp file, so the generated .moc file must be included at
// the end, after the class is complete. Without it the meta object code is missing and the program
// does not link.
QUILLON_TEST_MAIN(TestMenuBar)
#include "tst_menubar.moc"
