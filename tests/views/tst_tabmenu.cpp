/*
 * Exercises the context menu of the viewer tabs and what its entries do to the tabs, the registry
 * and the stored settings. A test builds a MenuEnv, feeds text to the manager to create tabs,
 * picks menu entries with simulated right-clicks, and compares titles, viewers and settings.
 * Settings is a single shared object, so init() empties the parts used here before each test and
 * data row. Stored tabs, labels and SIP flow entries are read when a MenuEnv starts, so a test
 * that needs them sets them first. Building a second MenuEnv on the same settings plays the part
 * of a restart.
 */
#include "PopupAnswerer.h"
#include "ViewTestSupport.h"

#include <QAction>
#include <QInputDialog>
#include <QProxyStyle>
#include <QTabBar>

namespace {

const QString Syslog = QStringLiteral("syslog");
const QString Web = QStringLiteral("web connection");

// One complete log line with its newline. The address inside is fixed even when the line goes to
// another tab: the key handed over with the text decides the tab, as cleanTab() does with
// 10.1.1.2.
QString line(const QString& time, const QString& text)
{
    return time + QStringLiteral("  10.1.1.1        local0.info    ") + text + u'\n';
}

// The tab widget shown, so that right-clicks land where a user's would.
struct MenuEnv : ViewEnv
{
    MenuEnv()
    {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    // addData() takes a pointer to a modifiable string, so the constant argument is copied into a
    // local one first.
    void web(const QString& key, const QString& text = QStringLiteral("10:00:00.000  web  local0.info    m\n"))
    {
        QString t = text;
        manager->addData(&t, key, Web);
    }
    // Index of the first tab with exactly this title, or -1 if there is none.
    int indexOf(const QString& title) const { return titles().indexOf(title); }
    // Picks an entry of the tab menu of the tab with that title.
    void pick(const QString& title, const QString& entry)
    {
        // The answerer has to exist and know its entry before the click, because the menu is
        // opened and answered while the click is handled. A count of 1 then proves that one menu
        // appeared. The index is looked up anew on each call, as new tabs can shift the others.
        PopupAnswerer answerer;
        answerer.choose(entry);
        rightClickTab(tabs, indexOf(title));
        QCOMPARE(answerer.count(), 1);
    }
    bool closeButtonShown(int index) const
    {
        // isHidden() tells whether the button itself was hidden, whatever the state of the windows
        // around it. A tab without any button counts as not shown.
        const QWidget* button = tabs->closeButton(index);
        return button && !button->isHidden();
    }
};

// The stored tabs as "title|tooltip" in stored order, which lets one comparison cover both lists.
// value() yields an empty tooltip if that list is the shorter one.
QStringList storedTabs()
{
    QStringList names;
    QStringList toolTips;
    Settings::instance()->loadTabs(names, toolTips);
    QStringList stored;
    for (qsizetype i = 0; i < names.size(); ++i)
        stored.append(names.at(i) + u'|' + toolTips.value(i));
    return stored;
}

void storeTabs(const QStringList& nameAndToolTip)
{
    QStringList names;
    QStringList toolTips;
    for (const QString& s : nameAndToolTip) {
        names.append(s.section(u'|', 0, 0));
        toolTips.append(s.section(u'|', 1));
    }
    Settings::instance()->saveTabs(names, toolTips);
}

// Sorted so that comparisons do not depend on the order in which the registry lists its keys.
// Expected lists must follow character codes: capitals come before small letters, and digits
// before the colon.
QStringList sortedKeys(const LogViewerManager* manager)
{
    QStringList keys = manager->registry().keys();
    keys.sort();
    return keys;
}

// Close buttons on the left, where some platforms' styles put them.
class LeftCloseButtons final : public QProxyStyle
{
public:
    // Only the close button position is overridden; every other hint goes on to the base style.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override
    {
        if (hint == SH_TabBar_CloseButtonPosition)
            return QTabBar::LeftSide;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

} // namespace

class TestTabMenu final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void menuEntries_data();
    void menuEntries();
    void cleanTab();
    void protectedTabsAcrossRestart();
    void cleanRestoresProtectedTabs();
    void storedTabsOfOneDevice();
    void closeButtonOnTheLeft();
    void renameFilterTab_data();
    void renameFilterTab();
    void renameWhileTabsChange();
    void sipFlowInclusion();
    void restoredInclusion_data();
    void restoredInclusion();
};

// Runs before every test function and every data row. Without it, tabs protected or included by
// one test would come back in the next one's MenuEnv.
void TestTabMenu::init()
{
    Settings* s = Settings::instance();
    s->setAlwaysShowTab(false);
    s->setDeviceLabels(QByteArray());
    s->saveTabs({}, {});
    s->setSipFlowTabs({});
}

// The entries are listed in menu order, with "-" for a separator. Protection and inclusion each
// have one entry whose wording depends on the current state, and a filter tab offers neither.
void TestTabMenu::menuEntries_data()
{
    QTest::addColumn<int>("target"); // 0 a device tab, 1 a protected and included one, 2 a filter tab, 3 no tab
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("device tab") << 0
                                << QStringList{
                                       QStringLiteral("Clean Tab"), QStringLiteral("Rename Tab"),
                                       QStringLiteral("-"),         QStringLiteral("Protect Tab"),
                                       QStringLiteral("-"),         QStringLiteral("Always Include in SIP Flow")};
    QTest::newRow("protected, included") << 1 << QStringList{QStringLiteral("Clean Tab"),
                                                             QStringLiteral("Rename Tab"),
                                                             QStringLiteral("-"),
                                                             QStringLiteral("Unprotect Tab"),
                                                             QStringLiteral("-"),
                                                             QStringLiteral("Do Not Always Include in SIP Flow")};
    QTest::newRow("filter tab") << 2 << QStringList{QStringLiteral("Rename Tab")};
    QTest::newRow("free part of the bar") << 3 << QStringList();
}

void TestTabMenu::menuEntries()
{
    QFETCH(int, target);
    QFETCH(QStringList, entries);
    MenuEnv env;
    // Two device tabs and then one filter tab give the fixed indexes 0, 1 and 2 that target relies
    // on.
    env.live(QStringLiteral("10.1.1.1"));
    env.live(QStringLiteral("10.1.1.2"));
    env.manager->showFilterOutput(QStringLiteral("10:00:00.000  x  local0.info    m\n"));
    if (target == 1) {
        env.viewer(0)->setProtectedTab(true);
        env.viewer(0)->setIncludeInSipFlow(true);
    }

    PopupAnswerer answerer;
    QTabBar* bar = env.tabs->tabBar();
    // 20 pixels beyond the right edge of the last tab lies on the bar but on no tab, so no menu
    // may open.
    if (target == 3)
        rightClickTabBar(env.tabs, QPoint(bar->tabRect(bar->count() - 1).right() + 20, bar->height() / 2));
    else
        rightClickTab(env.tabs, target == 2 ? 2 : 0);

    if (entries.isEmpty()) {
        QCOMPARE(answerer.count(), 0);
        return;
    }
    QCOMPARE(answerer.count(), 1);
    QCOMPARE(answerer.lastTexts(), entries);
    const QList<PopupAnswerer::Entry> shown = answerer.lastEntries();
    // The filter tab's menu has only the rename entry, so neither the shortcut of Clean Tab nor
    // the icon of the inclusion entry can be checked there. The icon belongs to an included tab
    // only.
    if (target != 2) {
        QCOMPARE(shown.first().shortcut, QKeySequence(Qt::CTRL | Qt::Key_Z));
        QCOMPARE(shown.last().hasIcon, target == 1);
    }
}

void TestTabMenu::cleanTab()
{
    MenuEnv env;
    env.live(QStringLiteral("10.1.1.1"), line(QStringLiteral("10:00:00.000"), QStringLiteral("one")));
    env.live(QStringLiteral("10.1.1.2"), line(QStringLiteral("10:00:00.000"), QStringLiteral("two")));
    // The viewer is kept by pointer because cleaning must empty it, not replace it. Later text for
    // the device has to arrive in this same object, and the other tab must keep its own text.
    LogViewer* cleaned = env.viewer(1);
    env.pick(QStringLiteral("10.1.1.2"), QStringLiteral("Clean Tab"));
    QCOMPARE(cleaned->toPlainText(), QString());
    QVERIFY(env.viewer(0)->toPlainText().contains(QLatin1String("one")));

    env.live(QStringLiteral("10.1.1.2"), line(QStringLiteral("10:00:01.000"), QStringLiteral("after")));
    QCOMPARE(env.viewer(1), cleaned);
    QVERIFY(cleaned->toPlainText().contains(QLatin1String("after")));
}

// A second manager on the same store is the next start of the program.
void TestTabMenu::protectedTabsAcrossRestart()
{
    Settings::instance()->setDeviceLabels(QByteArray(R"([{"ip":"10.1.1.1","label":"SBC-A"}])"));
    {
        // The inner scope destroys the first window and manager before the second is built, so
        // only the settings carry anything over.
        MenuEnv env;
        env.live(QStringLiteral("10.1.1.1"));
        env.web(QStringLiteral("10.1.1.2-web"));
        env.live(QStringLiteral("10.1.1.3"));
        QCOMPARE(env.titles(),
                 QStringList({QStringLiteral("10.1.1.2-web"), QStringLiteral("10.1.1.3"), QStringLiteral("SBC-A")}));
        env.pick(QStringLiteral("SBC-A"), QStringLiteral("Protect Tab"));
        env.pick(QStringLiteral("10.1.1.2-web"), QStringLiteral("Protect Tab"));
        QVERIFY(!env.closeButtonShown(0));
        QVERIFY(env.closeButtonShown(1));
        QVERIFY(!env.closeButtonShown(2));
        QCOMPARE(storedTabs(),
                 QStringList({QStringLiteral("10.1.1.2-web|10.1.1.2-web"), QStringLiteral("SBC-A|10.1.1.1")}));
    }

    MenuEnv env;
    QCOMPARE(env.titles(), QStringList({QStringLiteral("10.1.1.2-web"), QStringLiteral("SBC-A")}));
    QCOMPARE(env.tabs->currentIndex(), 1);
    QVERIFY(env.tabs->isTabBarVisible());
    for (int i = 0; i < 2; ++i) {
        QVERIFY(env.viewer(i)->isProtectedTab());
        QVERIFY(!env.closeButtonShown(i));
        QCOMPARE(env.viewer(i)->toPlainText(), QString());
    }

    // Restored tabs belong to syslog: the device's syslog lands in its tab, its web text does not.
    env.live(QStringLiteral("10.1.1.1"), line(QStringLiteral("10:00:01.000"), QStringLiteral("back")));
    QCOMPARE(env.tabs->count(), 2);
    QVERIFY(env.viewer(1)->toPlainText().contains(QLatin1String("back")));
    // The restored tab of this name is registered for syslog, so the web text opens a second tab,
    // and the suffix (1) keeps the titles distinct. That tab sorts in before SBC-A, which moves
    // from index 1 to 2.
    env.web(QStringLiteral("10.1.1.2-web"));
    QCOMPARE(env.titles(), QStringList({QStringLiteral("10.1.1.2-web"), QStringLiteral("10.1.1.2-web (1)"),
                                        QStringLiteral("SBC-A")}));

    // Unprotecting takes effect at once: the close button returns and the entry leaves the store
    // without waiting for the program to end.
    env.pick(QStringLiteral("SBC-A"), QStringLiteral("Unprotect Tab"));
    QVERIFY(!env.viewer(2)->isProtectedTab());
    QVERIFY(env.closeButtonShown(2));
    QCOMPARE(storedTabs(), QStringList({QStringLiteral("10.1.1.2-web|10.1.1.2-web")}));
}

void TestTabMenu::cleanRestoresProtectedTabs()
{
    storeTabs({QStringLiteral("Core|10.1.1.1")});
    Settings::instance()->setSipFlowTabs({QStringLiteral("Core")}); // as earlier versions stored it
    MenuEnv env;
    QCOMPARE(env.titles(), QStringList({QStringLiteral("Core")}));
    QVERIFY(env.viewer(0)->isIncludedInSipFlow());
    // This text goes to the restored tab Core, whose tooltip is the device's address. That is why
    // three devices make three tabs and not four.
    env.live(QStringLiteral("10.1.1.1"));
    env.web(QStringLiteral("10.1.1.2-web"));
    env.live(QStringLiteral("10.1.1.3"));
    QCOMPARE(env.tabs->count(), 3);

    // File > Clean.
    env.manager->clear(1);
    // Clearing comes first, and the protected tabs are then built again from the store, empty and
    // still without a close button.
    env.manager->restoreProtectedTabs();
    QCOMPARE(env.titles(), QStringList({QStringLiteral("Core")}));
    QCOMPARE(env.viewer(0)->toPlainText(), QString());
    QVERIFY(!env.closeButtonShown(0));
    // The web tab gets its plain title again. A suffix here would mean that something of the tab
    // removed by the clean had stayed behind.
    env.web(QStringLiteral("10.1.1.2-web"));
    QCOMPARE(env.titles(), QStringList({QStringLiteral("10.1.1.2-web"), QStringLiteral("Core")}));
}

// Two stored tabs of one device: the second would take the first one's registry entry and leave
// a tab that never gets text and outlives File > Clean.
void TestTabMenu::storedTabsOfOneDevice()
{
    storeTabs({QStringLiteral("10.1.1.1|10.1.1.1"), QStringLiteral("10.1.1.1 (1)|10.1.1.1"),
               QStringLiteral("10.1.1.2|10.1.1.2")});
    MenuEnv env;
    QCOMPARE(env.titles(), QStringList({QStringLiteral("10.1.1.1"), QStringLiteral("10.1.1.2")}));
    for (int i = 0; i < env.tabs->count(); ++i)
        QVERIFY(env.manager->tabOf(env.viewer(i)));
    env.live(QStringLiteral("10.1.1.1"), line(QStringLiteral("10:00:01.000"), QStringLiteral("here")));
    QVERIFY(env.viewer(0)->toPlainText().contains(QLatin1String("here")));
}

// Protection is the view's own flag; the button is hidden wherever the style puts it.
void TestTabMenu::closeButtonOnTheLeft()
{
    MenuEnv env;
    auto* style = new LeftCloseButtons;
    // QWidget::setStyle() does not take ownership, so the window is made the parent and deletes
    // the style. It is set before the first tab arrives so that the close buttons are created on
    // the left.
    style->setParent(&env.window);
    env.tabs->tabBar()->setStyle(style);
    env.live(QStringLiteral("10.1.1.1"));
    env.live(QStringLiteral("10.1.1.2"));
    // A null result would mean that the style had no effect. The pointer is taken before
    // protecting, so the later check looks at this very button.
    QWidget* left = env.tabs->tabBar()->tabButton(1, QTabBar::LeftSide);
    QVERIFY(left);
    QVERIFY(!left->isHidden());
    env.pick(QStringLiteral("10.1.1.2"), QStringLiteral("Protect Tab"));
    QVERIFY(left->isHidden());
    QCOMPARE(storedTabs(), QStringList({QStringLiteral("10.1.1.2|10.1.1.2")}));
}

// The tab under test is FILTER#2, and the dialog deals only with the part after "FILTER#":
// answering errors gives FILTER#errors. An accepted name changes the title and the registry key
// together, while a refused or cancelled one leaves both.
void TestTabMenu::renameFilterTab_data()
{
    QTest::addColumn<QString>("answer"); // null: the dialog is cancelled
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("refusal");

    const QString f1 = QStringLiteral("FILTER#1:FILTER#1");
    const QString device = QStringLiteral("syslog:10.1.1.1");
    QTest::newRow("new name") << QStringLiteral("errors") << QStringLiteral("FILTER#errors")
                              << QStringList{f1, QStringLiteral("FILTER#errors:FILTER#errors"), device} << QString();
    QTest::newRow("unchanged name") << QStringLiteral("2") << QStringLiteral("FILTER#2")
                                    << QStringList{f1, QStringLiteral("FILTER#2:FILTER#2"), device} << QString();
    // An empty answer is accepted and leaves the bare prefix as title. Its key sorts after that of
    // FILTER#1, because the colon follows the digits.
    QTest::newRow("empty name") << QStringLiteral("") << QStringLiteral("FILTER#")
                                << QStringList{f1, QStringLiteral("FILTER#:FILTER#"), device} << QString();
    QTest::newRow("cancelled") << QString() << QStringLiteral("FILTER#2")
                               << QStringList{f1, QStringLiteral("FILTER#2:FILTER#2"), device} << QString();
    QTest::newRow("another filter tab's name") << QStringLiteral("1") << QStringLiteral("FILTER#2")
                                               << QStringList{f1, QStringLiteral("FILTER#2:FILTER#2"), device}
                                               << QStringLiteral("A tab named FILTER#1 already exists.");
}

void TestTabMenu::renameFilterTab()
{
    QFETCH(QString, answer);
    QFETCH(QString, title);
    QFETCH(QStringList, keys);
    QFETCH(QString, refusal);
    MenuEnv env;
    env.live(QStringLiteral("10.1.1.1"));
    env.manager->showFilterOutput(line(QStringLiteral("10:00:01.000"), QStringLiteral("first")));
    env.manager->showFilterOutput(line(QStringLiteral("10:00:01.000"), QStringLiteral("second")));
    LogViewer* renamed = env.viewer(2);
    // A marker written after the manager has started, so it never becomes a tab. A rename that
    // goes through saves the protected tabs, of which there are none, and so wipes the marker; a
    // refused or cancelled one leaves it in place.
    storeTabs({QStringLiteral("untouched|x")});

    QString offered;
    // Set up before the menu entry is picked, since the dialog opens and is answered inside
    // pick(). isNull() keeps the cancelled case apart from the accepted empty name.
    ModalAnswerer modal;
    modal.onDialog([&](QDialog& dialog) {
        auto* input = qobject_cast<QInputDialog*>(&dialog);
        QVERIFY(input);
        QCOMPARE(input->windowTitle(), QStringLiteral("Rename Tab"));
        QCOMPARE(input->labelText(), QStringLiteral("Enter tab name:"));
        offered = input->textValue();
        if (answer.isNull()) {
            input->reject();
        } else {
            input->setTextValue(answer);
            input->accept();
        }
    });
    env.pick(QStringLiteral("FILTER#2"), QStringLiteral("Rename Tab"));
    QCOMPARE(offered, QStringLiteral("2"));

    QCOMPARE(env.tabs->tabText(2), title);
    // The tooltip keeps the name the tab was created with, whatever its title becomes.
    QCOMPARE(env.tabs->tabToolTip(2), QStringLiteral("FILTER#2"));
    QCOMPARE(sortedKeys(env.manager), keys);
    QCOMPARE(modal.last().text, refusal);
    // Accepting the unchanged name 2 counts as a change too: the store is written even though the
    // title stays the same.
    const bool changed = !answer.isNull() && refusal.isEmpty();
    QCOMPARE(storedTabs(), changed ? QStringList() : QStringList({QStringLiteral("untouched|x")}));

    // "Add To" the tab's name still reaches it.
    QAction addTo(QStringLiteral("Add To ") + title);
    env.manager->addFilterOutput(&addTo, line(QStringLiteral("10:00:02.000"), QStringLiteral("added")));
    QCOMPARE(env.tabs->count(), 3);
    QVERIFY(renamed->toPlainText().contains(QLatin1String("added")));
    // A number given up by a rename is free for the next filter tab.
    QStringList names;
    env.manager->filterTabNames(names);
    // After a rename to errors, for example, FILTER#2 is no longer in use, and the next filter tab
    // takes it and not FILTER#3.
    if (!names.contains(QStringLiteral("FILTER#2"))) {
        env.manager->addFilterViewer();
        QCOMPARE(env.tabs->tabText(3), QStringLiteral("FILTER#2"));
    }
}

// Live text makes tabs while the rename dialog is open: the rename still names the tab it was
// asked for, and the protected tab is stored under its new name.
void TestTabMenu::renameWhileTabsChange()
{
    MenuEnv env;
    env.live(QStringLiteral("10.1.1.5"));
    env.live(QStringLiteral("10.1.1.6"));
    LogViewer* target = env.viewer(0);
    env.pick(QStringLiteral("10.1.1.5"), QStringLiteral("Protect Tab"));

    ModalAnswerer modal;
    modal.onDialog([&](QDialog& dialog) {
        // The new tab pushes the one being renamed from index 0 to 1 while the dialog is open. An
        // index remembered from before the dialog would give the name Core to 10.1.1.1.
        env.live(QStringLiteral("10.1.1.1")); // sorts in before the tab being renamed
        auto* input = qobject_cast<QInputDialog*>(&dialog);
        input->setTextValue(QStringLiteral("Core"));
        input->accept();
    });
    env.pick(QStringLiteral("10.1.1.5"), QStringLiteral("Rename Tab"));
    QCOMPARE(env.titles(),
             QStringList({QStringLiteral("10.1.1.1"), QStringLiteral("Core"), QStringLiteral("10.1.1.6")}));
    QCOMPARE(env.viewer(1), target);
    QCOMPARE(storedTabs(), QStringList({QStringLiteral("Core|10.1.1.5")}));
}

void TestTabMenu::sipFlowInclusion()
{
    Settings::instance()->setDeviceLabels(QByteArray(R"([{"ip":"10.1.1.2","label":"SBC-B"}])"));
    {
        MenuEnv env;
        env.live(QStringLiteral("10.1.1.1"));
        env.live(QStringLiteral("10.1.1.2"));
        env.pick(QStringLiteral("10.1.1.1"), QStringLiteral("Always Include in SIP Flow"));
        env.pick(QStringLiteral("SBC-B"), QStringLiteral("Always Include in SIP Flow"));
        QCOMPARE(env.tabs->tabBar()->tabTextColor(0), QColor(0, 94, 167));
        QCOMPARE(env.tabs->tabBar()->tabTextColor(1), QColor(0, 94, 167));
        QCOMPARE(Settings::instance()->sipFlowTabs(),
                 QStringList({QStringLiteral("10.1.1.1"), QStringLiteral("10.1.1.2")}));

        env.pick(QStringLiteral("10.1.1.1"), QStringLiteral("Do Not Always Include in SIP Flow"));
        QVERIFY(!env.viewer(0)->isIncludedInSipFlow());
        // An invalid colour means that the tab has none of its own and is drawn in the default
        // one.
        QVERIFY(!env.tabs->tabBar()->tabTextColor(0).isValid());
        QCOMPARE(Settings::instance()->sipFlowTabs(), QStringList({QStringLiteral("10.1.1.2")}));
        // The viewer asked about comes first even though it is no longer included itself; the
        // included viewer follows.
        QCOMPARE(env.manager->sipFlowViewers(env.viewer(0)), QList<LogViewer*>({env.viewer(0), env.viewer(1)}));
    }

    // The next start: the device's first text takes over the placeholder and is included again.
    MenuEnv env;
    env.live(QStringLiteral("10.1.1.2"));
    QVERIFY(env.viewer(0)->isIncludedInSipFlow());
    QCOMPARE(env.tabs->tabBar()->tabTextColor(0), QColor(0, 94, 167));
    // This tab sorts in at index 0, so viewer(0) below is no longer the viewer checked above.
    env.live(QStringLiteral("10.1.1.1"));
    QVERIFY(!env.viewer(0)->isIncludedInSipFlow());
}

void TestTabMenu::restoredInclusion_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QByteArray>("labels");
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("included");

    const QByteArray label(R"([{"ip":"10.1.1.2","label":"SBC-B"}])");
    QTest::newRow("device key") << QStringList{QStringLiteral("10.1.1.2")} << QByteArray() << Syslog << true;
    QTest::newRow("labelled device") << QStringList{QStringLiteral("10.1.1.2")} << label << Syslog << true;
    QTest::newRow("title stored earlier") << QStringList{QStringLiteral("SBC-B")} << label << Syslog << true;
    QTest::newRow("the device in a file")
        << QStringList{QStringLiteral("10.1.1.2")} << QByteArray() << QStringLiteral("/tmp/a.log") << true;
    QTest::newRow("another device") << QStringList{QStringLiteral("10.1.1.20")} << QByteArray() << Syslog << false;
    QTest::newRow("case differs") << QStringList{QStringLiteral("sbc-b")} << label << Syslog << false;
}

void TestTabMenu::restoredInclusion()
{
    QFETCH(QStringList, stored);
    QFETCH(QByteArray, labels);
    QFETCH(QString, source);
    QFETCH(bool, included);
    Settings::instance()->setDeviceLabels(labels);
    Settings::instance()->setSipFlowTabs(stored);
    MenuEnv env;
    // The first text takes over the placeholder tab. Sending another device's text first makes the
    // tab under test a newly added one, a case that sipFlowInclusion() does not cover for an
    // included device.
    env.live(QStringLiteral("10.9.9.9"));
    if (source == Syslog)
        env.live(QStringLiteral("10.1.1.2"));
    else
        env.file(QStringLiteral("10.1.1.2"), source);
    LogViewer* viewer = env.manager->findViewer(QStringLiteral("10.1.1.2"), source);
    QVERIFY(viewer);
    QCOMPARE(viewer->isIncludedInSipFlow(), included);
    // The index is looked up from the viewer, so the check does not depend on where the tab was
    // sorted in.
    const QColor colour = env.tabs->tabBar()->tabTextColor(env.tabs->indexOf(viewer));
    QCOMPARE(colour, included ? QColor(0, 94, 167) : QColor());
}

QUILLON_TEST_MAIN(TestTabMenu)
#include "tst_tabmenu.moc"
