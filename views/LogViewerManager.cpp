/*
 * Routes log text to one tab per source and device, and keeps the tab widget, the tabs registry
 * and the saved settings in step. Text passes the content filter first; route then finds or
 * creates the tab and appends to it. Registry keys are source, colon, device key, and filter tabs
 * use their name for both halves. The placeholder page shown while there is no data is not
 * registered, and the first text to arrive takes it over. Code that removes a page must drop its
 * entry too, because lookups compare viewer pointers. SIP flow windows are asked for by signal and
 * handed back through setSipFlowDialog.
 */
#include "views/LogViewerManager.h"

#include "reception/DeviceKeys.h"
#include "settings/DeviceLabels.h"
#include "settings/Settings.h"
#include "views/LineFilter.h"
#include "views/LogViewer.h"
#include "views/TabMenu.h"
#include "views/TabWidget.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QInputDialog>
#include <QMessageBox>
#include <QStyle>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <memory>

namespace {

// Compared with device keys, not only shown: addViewer leaves a tab with exactly this key out of
// the registry.
const QString Placeholder = QStringLiteral("Unknown");
using DeviceKeys::FilterPrefix;
using DeviceKeys::isLiveSource;

} // namespace

// The order matters. Settings come first because routing and the tab bar depend on them, and the
// placeholder comes before the stored tabs because restoreProtectedTabs returns without adding
// anything when none are stored, which would leave the widget without a page.
LogViewerManager::LogViewerManager(TabWidget* tabWidget_, QObject* parent)
    : QObject(parent)
    , tabWidget(tabWidget_)
{
    applySettings();
    tabWidget->setTabBarVisible(false);
    connect(tabWidget, &QTabWidget::tabCloseRequested, this, &LogViewerManager::closeTab);
    makePlaceholder();
    restoreProtectedTabs();
    tabWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabWidget, &QWidget::customContextMenuRequested, this, &LogViewerManager::showTabContextMenu);
}

// If the tab widget has gone first, its pages went with it and only the registry entries are left
// to drop.
LogViewerManager::~LogViewerManager()
{
    if (tabWidget)
        removeTabs(0);
    tabs.clear();
}

// ---- routing

QString LogViewerManager::filterContent(const QString& text) const
{
    if (!contentFilterEnabled)
        return text;
    return LineFilter::content(text, contentFilter, contentFilterMode);
}

// The string stays with the caller, unlike in loadData, which deletes it.
void LogViewerManager::addData(QString* text, const QString& deviceKey, const QString& source)
{
    if (text)
        route(text, deviceKey, source, true);
}

// Takes ownership of the string. The delete can follow at once because route works on a filtered
// QString of its own and does not keep the pointer.
void LogViewerManager::loadData(QString* text, const QString& deviceKey, const QString& source)
{
    if (!text)
        return;
    route(text, deviceKey, source, false);
    delete text;
}

void LogViewerManager::route(QString* text, const QString& deviceKey, const QString& source, bool live)
{
    const QString filtered = filterContent(*text);
    // Text that is filtered away completely must not open a tab or use up the nextDataTabCurrent
    // request, so this comes before both.
    if (filtered.isEmpty())
        return;
    // The suffix is empty once the source and device pair is registered, so the key then matches
    // the entry made by addViewer. For a new pair that needs " (1)", the key carries the suffix,
    // is not found, and addViewer registers the pair without it.
    const QString suffix = tabSuffix(deviceKey, source);
    const QString key = source + u':' + deviceKey + suffix;

    LogViewer* viewer = nullptr;
    bool existed = false;
    LogViewer* current = currentViewer();
    // An empty registry with a page present means that page is the placeholder. It is renamed and
    // registered rather than replaced, so the first device adds no second tab.
    if (tabs.isEmpty() && current) {
        tabWidget->setTabTextAndToolTip(0, deviceLabel(deviceKey) + suffix, deviceKey);
        viewer = current;
        tabs.insert(key, TabInfo{viewer, deviceKey, suffix, source});
        if (alwaysShowTab && deviceKey != DeviceKeys::SharedKey && (live || !deviceKey.isEmpty()))
            tabWidget->setTabBarVisible(true);
        // The first device after a start or a clean gets its tab here, not from addViewer.
        restoreSipFlowInclusion(viewer, deviceKey);
        existed = true;
    } else {
        const auto it = tabs.constFind(key);
        if (it != tabs.constEnd()) {
            viewer = it->viewer;
            existed = true;
        } else {
            viewer = addViewer(deviceKey, source, suffix, true, live);
        }
    }

    if (live) {
        // A new tab was already made current by addViewer, since live is passed as makeCurrent;
        // only a tab that existed before has to be selected here.
        if (nextDataTabCurrent && existed)
            tabWidget->setCurrentWidget(viewer);
        viewer->appendLiveText(filtered);
        // The request made by selectNextDataTab is used up by the first live text, whether its tab
        // is old or new. File text leaves it pending.
        nextDataTabCurrent = false;
    } else {
        viewer->appendFileText(filtered);
    }
}

// Creates a view, puts it into the tab widget and registers it. Registering replaces an entry with
// the same source and device key, so callers look for an existing one first. With sorted set, the
// tab is placed by title, otherwise at the end.
LogViewer* LogViewerManager::addViewer(const QString& deviceKey, const QString& source, const QString& suffix,
                                       bool sorted, bool makeCurrent)
{
    auto* viewer = new LogViewer(this);
    connect(viewer, &LogViewer::cursorPosChanged, this, &LogViewerManager::onViewerCursorPosChanged);
    connect(viewer, &LogViewer::fileDropped, this, &LogViewerManager::fileDropped);
    connect(viewer, &LogViewer::sipFlowRequested, this, &LogViewerManager::sipFlowRequested);

    const int remembered = tabWidget->currentIndex();
    const QString title = deviceLabel(deviceKey) + suffix;
    int index = -1;
    if (sorted) {
        const QString key = LineFilter::sortKey(title);
        // Starts at the end and moves to the first tab whose sort key is greater. With keys a and
        // c present, b gets position 1 and d gets position 2; a second c goes after the first one.
        int position = tabWidget->count();
        for (int i = 0; i < tabWidget->count(); ++i) {
            if (LineFilter::sortKey(tabWidget->tabText(i)) > key) {
                position = i;
                break;
            }
        }
        index = tabWidget->insertTab(position, viewer, title);
    } else {
        index = tabWidget->addTab(viewer, title);
    }
    if (tabWidget->count() > 1 && !tabWidget->isTabBarVisible())
        tabWidget->setTabBarVisible(true);
    // The tool tip holds the raw device key, which stays available after the title is renamed.
    // updateTabLabels and saveProtectedTabs read it back from there.
    tabWidget->setTabToolTip(index, deviceKey);

    // Leaving before the insert below is what makes this page the placeholder: keyOf returns a
    // null string for it and an otherwise empty registry stays empty.
    if (deviceKey == Placeholder) {
        viewer->setFocus(Qt::OtherFocusReason);
        return viewer;
    }

    // The suffix is kept in the entry but left out of the key, so later text from the same source
    // finds this tab whatever its title says.
    tabs.insert(source + u':' + deviceKey, TabInfo{viewer, deviceKey, suffix, source});
    tabWidget->setTabBarVisible(true);
    tabWidget->setCurrentIndex(makeCurrent || remembered == -1 ? index : remembered);

    restoreSipFlowInclusion(viewer, deviceKey);
    return viewer;
}

void LogViewerManager::restoreSipFlowInclusion(LogViewer* viewer, const QString& deviceKey)
{
    const int index = tabWidget->indexOf(viewer);
    // The list holds device keys; lists written by earlier versions hold tab titles.
    const QStringList included = Settings::instance()->sipFlowTabs();
    if (included.contains(deviceKey) || included.contains(tabWidget->tabText(index))) {
        viewer->setIncludeInSipFlow(true);
        tabWidget->setTabIncluded(index, true);
    }
}

void LogViewerManager::makePlaceholder()
{
    addViewer(Placeholder, QString(), QString(), false, true);
}

// Gives a null viewer for an unregistered pair; addFilterOutput relies on that to open a new tab.
LogViewer* LogViewerManager::findViewer(const QString& deviceKey, const QString& source) const
{
    return tabs.value(source + u':' + deviceKey).viewer;
}

LogViewer* LogViewerManager::currentViewer() const
{
    return tabWidget ? qobject_cast<LogViewer*>(tabWidget->currentWidget()) : nullptr;
}

void LogViewerManager::setCurrentViewer(LogViewer* viewer)
{
    if (!viewer || tabWidget->indexOf(viewer) < 0)
        return;
    tabWidget->setCurrentWidget(viewer);
    viewer->setFocus(Qt::OtherFocusReason);
}

void LogViewerManager::switchToTab(const QString& name)
{
    for (int i = 0; i < tabWidget->count(); ++i) {
        if (tabWidget->tabText(i) == name) {
            tabWidget->setCurrentIndex(i);
            if (QWidget* page = tabWidget->widget(i))
                page->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// A one-time request: the next live text that passes the content filter brings its tab to the
// front.
void LogViewerManager::selectNextDataTab()
{
    nextDataTabCurrent = true;
}

// A document has at least one block, so fewer than two means no line break yet. A single line
// without a line break therefore still counts as empty.
bool LogViewerManager::isEmpty() const
{
    const LogViewer* viewer = currentViewer();
    return tabWidget->count() == 1 && viewer && viewer->blockCount() < 2;
}

// Searches by pointer because a view does not know its own key. The result for an unregistered
// view is null, and callers test isNull; a real key holds at least the colon.
QString LogViewerManager::keyOf(LogViewer* viewer) const
{
    for (auto it = tabs.cbegin(); it != tabs.cend(); ++it) {
        if (it->viewer == viewer)
            return it.key();
    }
    return QString();
}

// The pointer leads into the registry, so use it before anything inserts or removes a tab.
const TabInfo* LogViewerManager::tabOf(LogViewer* viewer) const
{
    if (!viewer)
        return nullptr;
    for (const TabInfo& info : tabs) {
        if (info.viewer == viewer)
            return &info;
    }
    return nullptr;
}

bool LogViewerManager::isFileViewer(LogViewer* viewer) const
{
    const QString key = keyOf(viewer);
    return !key.isNull() && !isLiveSource(tabs.value(key).source);
}

// Filter tabs are left out by their prefix, since their source is a tab name and not a file.
bool LogViewerManager::hasFileViewers() const
{
    for (const TabInfo& info : tabs) {
        if (!isLiveSource(info.source) && !info.source.startsWith(FilterPrefix))
            return true;
    }
    return false;
}

QString LogViewerManager::currentFileName() const
{
    const QString key = keyOf(currentViewer());
    if (key.isNull())
        return QString();
    return QDir::toNativeSeparators(tabs.value(key).source);
}

// ---- removing tabs

void LogViewerManager::removePage(LogViewer* viewer)
{
    const int index = tabWidget->indexOf(viewer);
    if (index >= 0)
        tabWidget->removeTab(index);
    viewer->deleteLater();
}

// Mode 0 removes every tab. Other modes keep the tabs whose device key ends in WebSuffix, and mode
// 1 also empties those. The placeholder is made only if no page is left, so a kept tab or an old
// placeholder gets no companion.
void LogViewerManager::clear(int mode)
{
    removeTabs(mode);
    if (tabWidget->count() == 0) {
        tabWidget->setTabBarVisible(false);
        makePlaceholder();
    }
    if (sipFlowDialog)
        sipFlowDialog->close();
}

void LogViewerManager::removeTabs(int mode)
{
    if (mode == 0) {
        // Pages taken out of a tab widget are not deleted by it: every one goes, placeholder included.
        while (tabWidget->count() > 0) {
            QWidget* page = tabWidget->widget(0);
            tabWidget->removeTab(0);
            page->deleteLater();
        }
        tabs.clear();
        return;
    }
    // Walks the registry, so a placeholder page is not touched. The iterator advances either by ++
    // for a kept tab or through the return value of erase for a removed one, never both.
    for (auto it = tabs.begin(); it != tabs.end();) {
        if (it->deviceKey.endsWith(DeviceKeys::WebSuffix)) {
            if (mode == 1)
                it->viewer->clear();
            ++it;
            continue;
        }
        removePage(it->viewer);
        it = tabs.erase(it);
    }
}

void LogViewerManager::closeTab(int index)
{
    QWidget* page = tabWidget->widget(index);
    if (!page)
        return;
    if (auto* viewer = qobject_cast<LogViewer*>(page)) {
        // The entry goes before the page, so the registry does not point to a view that is about
        // to be deleted.
        const QString key = keyOf(viewer);
        if (!key.isNull())
            tabs.remove(key);
    }
    tabWidget->removeTab(index);
    page->deleteLater();

    if (!alwaysShowTab && tabWidget->count() == 1)
        tabWidget->setTabBarVisible(false);
    if (tabWidget->count() == 0) {
        tabWidget->setTabBarVisible(false);
        // The new placeholder is in place before the signal goes out, so a slot that asks for the
        // current viewer gets one.
        makePlaceholder();
        Q_EMIT allTabsClosed();
    }
}

// One source can own several tabs, one per device, so the loop runs through the whole registry
// instead of stopping at the first match.
void LogViewerManager::closeSourceTabs(const QString& source)
{
    for (auto it = tabs.begin(); it != tabs.end();) {
        if (it->source == source) {
            removePage(it->viewer);
            it = tabs.erase(it);
        } else {
            ++it;
        }
    }
    // Only when nothing is left: an existing placeholder must not get a twin.
    if (tabs.isEmpty() && tabWidget->count() == 0)
        makePlaceholder();
}

// ---- titles

QString LogViewerManager::deviceLabel(const QString& key) const
{
    return DeviceLabels::fromSettings().label(key);
}

// Tells tabs of one device from different sources apart. If the device gw has a live tab with no
// suffix, a first file gets " (1)" and a second one " (2)". A suffix freed by a closed tab is
// given out again.
QString LogViewerManager::tabSuffix(const QString& deviceKey, const QString& source) const
{
    if (tabs.contains(source + u':' + deviceKey))
        return QString();
    QString candidate;
    int n = 1;
    bool taken = true;
    // Each clash produces the next candidate and restarts the scan, because the new candidate may
    // belong to an entry that was already passed.
    while (taken) {
        taken = false;
        for (const TabInfo& info : tabs) {
            if (info.deviceKey == deviceKey && info.suffix == candidate) {
                candidate = QStringLiteral(" (%1)").arg(n++);
                taken = true;
                break;
            }
        }
    }
    return candidate;
}

void LogViewerManager::updateTabLabels()
{
    // Read once for the whole loop, while deviceLabel builds the labels from the settings on every
    // call.
    const DeviceLabels labels = DeviceLabels::fromSettings();
    for (int i = 0; i < tabWidget->count(); ++i)
        tabWidget->setTabText(i, labels.label(tabWidget->tabToolTip(i)));
}

QString LogViewerManager::deviceName(LogViewer* viewer, bool withSuffix) const
{
    const QString key = keyOf(viewer);
    if (key.isNull())
        return QString();
    const TabInfo& info = tabs[key];
    return withSuffix ? info.deviceKey + info.suffix : info.deviceKey;
}

// Appends to both lists in tab order, so equal indexes describe the same tab as long as the caller
// passes lists of equal length.
void LogViewerManager::tabNames(QStringList& names, QStringList& toolTips, QString& currentName) const
{
    for (int i = 0; i < tabWidget->count(); ++i) {
        names.append(tabWidget->tabText(i));
        toolTips.append(tabWidget->tabToolTip(i));
    }
    currentName = tabWidget->tabText(tabWidget->currentIndex());
}

// ---- filter tabs

LogViewer* LogViewerManager::addFilterViewer()
{
    QString name;
    // Takes the lowest number whose name is not registered: with 1 and 3 in use, the new tab gets
    // 2.
    for (int n = 1; n <= 5; ++n) {
        name = DeviceKeys::filterKey(n);
        if (!tabs.contains(name + u':' + name))
            break;
    }
    // An untitled first tab gets a title now, because adding the filter tab makes the tab bar
    // visible.
    if (tabWidget->count() > 0 && tabWidget->tabText(0).isEmpty())
        tabWidget->setTabTextAndToolTip(0, DeviceKeys::SharedKey, DeviceKeys::SharedKey);
    return addViewer(name, name, QString(), false, true);
}

void LogViewerManager::showFilterOutput(const QString& text)
{
    if (text.isEmpty()) {
        QMessageBox::warning(currentViewer(), tr("Warning"), tr("Filter output is empty."), QMessageBox::Ok);
        return;
    }
    LogViewer* viewer = addFilterViewer();
    viewer->setPlainText(text);
    setCurrentViewer(viewer);
}

void LogViewerManager::addFilterOutput(QAction* action, const QString& text)
{
    if (text.isEmpty()) {
        QMessageBox::warning(currentViewer(), tr("Warning"), tr("Filter output is empty."), QMessageBox::Ok);
        return;
    }
    // For the text "Add To X" the captured name is X, and the lookup key becomes X:X. A null
    // action or any other text leads to a new filter tab.
    static const QRegularExpression addTo(QStringLiteral("^Add To (.+)"));
    LogViewer* viewer = nullptr;
    if (action) {
        const QRegularExpressionMatch m = addTo.match(action->text());
        if (m.hasMatch()) {
            const QString name = m.captured(1);
            viewer = findViewer(name, name);
        }
    }
    if (viewer) {
        // Blank lines are dropped from both sides before merging, and the view then gets the
        // merged text as a whole.
        const QStringList existing = viewer->toPlainText().split(u'\n', Qt::SkipEmptyParts);
        const QStringList added = text.split(u'\n', Qt::SkipEmptyParts);
        QStringList merged;
        LineFilter::mergeLines(existing, added, merged);
        viewer->setPlainText(merged.join(u'\n'));
    } else {
        viewer = addFilterViewer();
        viewer->setPlainText(text);
    }
    setCurrentViewer(viewer);
}

// The result says whether a further filter tab may be opened, matching the five names tried by
// addFilterViewer. The count covers the whole list, so pass an empty one.
bool LogViewerManager::filterTabNames(QStringList& names) const
{
    for (const TabInfo& info : tabs) {
        if (info.deviceKey.startsWith(FilterPrefix))
            names.append(info.deviceKey);
    }
    names.sort(Qt::CaseSensitive);
    return names.size() < 5;
}

// ---- commands for every view

void LogViewerManager::onViewerCursorPosChanged(QWidget* view)
{
    // Views in the background also report cursor moves; forwarding those would announce a position
    // that is not the visible one.
    if (tabWidget && view == tabWidget->currentWidget())
        Q_EMIT cursorPositionChanged();
}

void LogViewerManager::findNext(const QString& text)
{
    if (LogViewer* viewer = currentViewer())
        viewer->findNext(text);
}

void LogViewerManager::findPrevious(const QString& text)
{
    if (LogViewer* viewer = currentViewer())
        viewer->findPrevious(text);
}

// The size comes from the current tab and is applied to all, so the tabs end up equal even if they
// differed before.
void LogViewerManager::zoom(int delta)
{
    LogViewer* current = currentViewer();
    if (!current)
        return;
    QFont font = current->font();
    const int size = font.pointSize() + delta;
    // Outside 6 to 72 points nothing changes, rather than stopping at the limit: 72 plus 1 gives
    // 73 and is ignored. A font set in pixels reports -1 points, so a small step is ignored too.
    if (size < 6 || size > 72)
        return;
    font.setPointSize(size);
    for (int i = 0; i < tabWidget->count(); ++i) {
        if (auto* viewer = qobject_cast<LogViewer*>(tabWidget->widget(i)))
            viewer->setFont(font);
    }
}

void LogViewerManager::zoomNormal()
{
    LogViewer* current = currentViewer();
    if (!current)
        return;
    QFont font = current->font();
    font.setPointSize(Settings::instance()->fontSize());
    for (int i = 0; i < tabWidget->count(); ++i) {
        if (auto* viewer = qobject_cast<LogViewer*>(tabWidget->widget(i)))
            viewer->setFont(font);
    }
}

void LogViewerManager::setLineWrap(bool on)
{
    for (int i = 0; i < tabWidget->count(); ++i) {
        if (auto* viewer = qobject_cast<LogViewer*>(tabWidget->widget(i)))
            viewer->setLineWrap(on);
    }
}

void LogViewerManager::rehighlight()
{
    for (int i = 0; i < tabWidget->count(); ++i) {
        if (auto* viewer = qobject_cast<LogViewer*>(tabWidget->widget(i)))
            viewer->reloadHighlightRules();
    }
}

void LogViewerManager::setEditable(bool on)
{
    for (int i = 0; i < tabWidget->count(); ++i) {
        auto* viewer = qobject_cast<LogViewer*>(tabWidget->widget(i));
        if (!viewer)
            continue;
        viewer->setReadOnly(!on);
        // Must follow setReadOnly, which resets the interaction flags to mouse selection; this
        // adds selection by keyboard again.
        if (!on)
            viewer->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // With undo off, appended log text is not recorded in a growing history. Clearing the
        // stacks means that editing starts with nothing to undo, so log text that arrived earlier
        // cannot be undone away.
        viewer->document()->setUndoRedoEnabled(on);
        viewer->document()->clearUndoRedoStacks();
        viewer->viewport()->update();
    }
}

void LogViewerManager::setAutoScrollDisabled(bool disabled)
{
    for (int i = 0; i < tabWidget->count(); ++i) {
        if (auto* viewer = qobject_cast<LogViewer*>(tabWidget->widget(i)))
            viewer->setNoAutoScroll(disabled);
    }
    Settings::instance()->setAutoScroll(!disabled);
}

void LogViewerManager::applySettings()
{
    Settings* settings = Settings::instance();
    // The filter stays off unless the pattern is non-empty, compiles, and the setting is on. An
    // invalid pattern thus lets all text through instead of reaching LineFilter.
    contentFilterEnabled = false;
    const QString pattern = settings->blockedContentPattern();
    if (!pattern.isEmpty()) {
        contentFilter.setPattern(pattern);
        if (contentFilter.isValid())
            contentFilterEnabled = settings->contentFilter();
    }
    contentFilterMode = settings->contentFilterMode();
    if (tabWidget) {
        for (int i = 0; i < tabWidget->count(); ++i) {
            if (auto* viewer = qobject_cast<LogViewer*>(tabWidget->widget(i)))
                viewer->applySettings();
        }
    }
    alwaysShowTab = settings->alwaysShowTab();
}

// ---- tab menu and SIP flow entry points

void LogViewerManager::showTabContextMenu(const QPoint& pos)
{
    QTabBar* bar = tabWidget->tabBar();
    if (bar->isHidden())
        return;
    // The position arrives in tab widget coordinates, while tabAt expects those of the bar.
    const int index = bar->tabAt(bar->mapFrom(tabWidget, pos));
    if (index < 0)
        return;
    // The menu has the tab widget as parent, yet it is deleted here after use; otherwise each
    // right click would leave one more menu behind until the widget goes.
    const std::unique_ptr<QMenu> menu(createTabMenu(index));
    menu->exec(tabWidget->mapToGlobal(pos));
}

QMenu* LogViewerManager::createTabMenu(int index)
{
    QWidget* page = tabWidget->widget(index);
    if (!page)
        return nullptr;
    // Remembers the page instead of its index: text arriving while the menu or the rename dialog
    // is open can insert or close tabs and shift the numbers.
    menuPage = page;
    const auto* viewer = qobject_cast<LogViewer*>(page);
    auto* menu = new TabMenu(tabWidget->tabText(index), viewer && viewer->isProtectedTab(),
                             viewer && viewer->isIncludedInSipFlow(), tabWidget);
    connect(menu->renameAction(), &QAction::triggered, this, &LogViewerManager::renameTab);
    // One test covers three actions, so TabMenu has to supply clean, protect and SIP flow together
    // or not at all.
    if (menu->cleanAction()) {
        connect(menu->cleanAction(), &QAction::triggered, this, &LogViewerManager::cleanTab);
        connect(menu->protectAction(), &QAction::triggered, this, &LogViewerManager::toggleTabProtection);
        connect(menu->sipFlowAction(), &QAction::triggered, this, &LogViewerManager::toggleSipFlowInclusion);
    }
    return menu;
}

int LogViewerManager::menuTab() const
{
    return menuPage ? tabWidget->indexOf(menuPage) : -1;
}

// When the page has gone, the index is -1, for which QTabWidget returns no widget, and the result
// is null. Callers check that before they use the index.
LogViewer* LogViewerManager::menuViewer(int* index) const
{
    const int i = menuTab();
    if (index)
        *index = i;
    return qobject_cast<LogViewer*>(tabWidget->widget(i));
}

void LogViewerManager::cleanTab()
{
    if (LogViewer* viewer = menuViewer(nullptr))
        viewer->setPlainText(QString());
}

bool LogViewerManager::clashesWithFilterTab(const QString& name, LogViewer* viewer) const
{
    for (const TabInfo& info : tabs) {
        // The tab being renamed is skipped, so confirming its present name is no clash. Both key
        // and title are compared because a filter tab can be reached by key while the user sees
        // the title.
        if (info.viewer == viewer || !info.source.startsWith(FilterPrefix))
            continue;
        if (info.deviceKey == name || tabWidget->tabText(tabWidget->indexOf(info.viewer)) == name)
            return true;
    }
    return false;
}

void LogViewerManager::renameTab()
{
    int index = menuTab();
    if (index < 0)
        return;
    QString old = tabWidget->tabText(index);
    QString prefix;
    // The prefix is not offered for editing and is put back afterwards, since it is what marks a
    // filter tab. A title of prefix plus 2, edited to errors, becomes prefix plus errors.
    if (old.startsWith(FilterPrefix)) {
        prefix = FilterPrefix;
        old.remove(0, FilterPrefix.size());
    }

    QInputDialog dialog(tabWidget);
    dialog.setWindowTitle(tr("Rename Tab"));
    dialog.setLabelText(tr("Enter tab name:"));
    dialog.setTextEchoMode(QLineEdit::Normal);
    dialog.setTextValue(old);
    if (dialog.exec() != QDialog::Accepted)
        return;
    index = menuTab(); // the tab may have gone while the dialog was open
    if (index < 0)
        return;

    auto* viewer = qobject_cast<LogViewer*>(tabWidget->widget(index));
    const QString name = prefix + dialog.textValue();
    // Two filter tabs of one name would share one registry entry, and "Add To" one of them
    // would reach the other.
    if (clashesWithFilterTab(name, viewer)) {
        QMessageBox::warning(tabWidget, tr("Rename Tab"), tr("A tab named %1 already exists.").arg(name),
                             QMessageBox::Ok);
        return;
    }
    tabWidget->setTabText(index, name);

    // A filter tab is found by its name: its entry moves with it. Only the tab's own entry,
    // and only a filter tab's, so a device tab given a FILTER# title never takes over another's.
    const QString key = keyOf(viewer);
    if (!prefix.isEmpty() && !key.isNull() && tabs.value(key).source.startsWith(FilterPrefix)) {
        // The entry is taken out before it is inserted under the new key; inserting alone would
        // leave two entries for one view.
        TabInfo info = tabs.take(key);
        info.source = name;
        info.deviceKey = name;
        tabs.insert(name + u':' + name, info);
    }
    // Needed for device tabs as well, because the stored list holds the titles of protected tabs.
    saveProtectedTabs();
}

void LogViewerManager::toggleTabProtection()
{
    int index = -1;
    LogViewer* viewer = menuViewer(&index);
    if (!viewer)
        return;
    viewer->setProtectedTab(!viewer->isProtectedTab());
    // The same flag controls the close button, so a protected tab offers none to click.
    tabWidget->setCloseButtonVisible(index, !viewer->isProtectedTab());
    saveProtectedTabs();
}

void LogViewerManager::toggleSipFlowInclusion()
{
    int index = -1;
    LogViewer* viewer = menuViewer(&index);
    if (!viewer)
        return;
    viewer->setIncludeInSipFlow(!viewer->isIncludedInSipFlow());
    tabWidget->setTabIncluded(index, viewer->isIncludedInSipFlow());
    saveSipFlowTabs();
}

// Writes two parallel lists, titles and device keys, which restoreProtectedTabs matches by index.
void LogViewerManager::saveProtectedTabs()
{
    QStringList names;
    QStringList toolTips;
    for (int i = 0; i < tabWidget->count(); ++i) {
        const auto* viewer = qobject_cast<LogViewer*>(tabWidget->widget(i));
        if (viewer && viewer->isProtectedTab()) {
            names.append(tabWidget->tabText(i));
            toolTips.append(tabWidget->tabToolTip(i));
        }
    }
    Settings::instance()->saveTabs(names, toolTips);
}

void LogViewerManager::restoreProtectedTabs()
{
    QStringList names;
    QStringList toolTips;
    Settings::instance()->loadTabs(names, toolTips);
    if (names.isEmpty())
        return;
    // Drops the placeholder. The registry is then empty, so the first stored tab cannot be skipped
    // as a duplicate and the widget does get a page again.
    removeTabs(0);
    for (qsizetype i = 0; i < names.size(); ++i) {
        // Gives an empty key if the second list is shorter, instead of reading past its end.
        const QString deviceKey = toolTips.value(i);
        // A second stored tab of one device would take over the first one's entry and leave
        // that tab without text for good.
        if (deviceKey != Placeholder && tabs.contains(DeviceKeys::SyslogSource + u':' + deviceKey))
            continue;
        // Stored tabs are registered under the syslog source whatever their source was before, so
        // syslog text of that device continues in them.
        LogViewer* viewer = addViewer(deviceKey, DeviceKeys::SyslogSource, QString(), false, true);
        const int index = tabWidget->indexOf(viewer);
        // addViewer has set the device label; the stored title replaces it, which keeps a name the
        // user had given.
        tabWidget->setTabText(index, names.at(i));
        viewer->setProtectedTab(true);
        tabWidget->setCloseButtonVisible(index, false);
        if (!viewer->isIncludedInSipFlow())
            restoreSipFlowInclusion(viewer, deviceKey); // an earlier version's list may name the stored title
    }
}

// Saves device keys rather than titles, so renaming a tab does not lose its inclusion. The
// placeholder has no entry and is left out.
void LogViewerManager::saveSipFlowTabs()
{
    QStringList included;
    for (int i = 0; i < tabWidget->count(); ++i) {
        auto* viewer = qobject_cast<LogViewer*>(tabWidget->widget(i));
        if (!viewer || !viewer->isIncludedInSipFlow())
            continue;
        if (const TabInfo* info = tabOf(viewer))
            included.append(info->deviceKey);
    }
    Settings::instance()->setSipFlowTabs(included);
}

void LogViewerManager::showSipFlow()
{
    if (LogViewer* viewer = currentViewer())
        viewer->showSipFlow();
}

// One such window at a time: an open one is raised, and only otherwise is a new one requested.
void LogViewerManager::showSipFlowAll()
{
    if (sipFlowDialog) {
        sipFlowDialog->raise();
        return;
    }
    Q_EMIT sipFlowAllRequested();
}

// Both ways of ending a dialog are connected. Closing a visible QDialog counts as rejecting it, so
// the close calls in clear and closeSipFlowDialogs end in the same cleanup.
void LogViewerManager::setSipFlowDialog(QDialog* dialog)
{
    sipFlowDialog = dialog;
    if (dialog) {
        connect(dialog, &QDialog::accepted, this, &LogViewerManager::sipFlowDialogFinished);
        connect(dialog, &QDialog::rejected, this, &LogViewerManager::sipFlowDialogFinished);
    }
}

QDialog* LogViewerManager::currentSipFlowDialog() const
{
    return sipFlowDialog;
}

void LogViewerManager::sipFlowDialogFinished()
{
    if (sipFlowDialog)
        sipFlowDialog->deleteLater();
    sipFlowDialog = nullptr;
}

// With no current viewer, all registered tabs are returned; otherwise the current one plus those
// marked for inclusion. The order is that of the tabs.
QList<LogViewer*> LogViewerManager::sipFlowViewers(LogViewer* current) const
{
    QList<LogViewer*> viewers;
    if (!tabWidget)
        return viewers;
    for (int i = 0; i < tabWidget->count(); ++i) {
        auto* viewer = qobject_cast<LogViewer*>(tabWidget->widget(i));
        if (!viewer || keyOf(viewer).isNull())
            continue; // the placeholder
        if (!current || viewer == current || viewer->isIncludedInSipFlow())
            viewers.append(viewer);
    }
    return viewers;
}

void LogViewerManager::gotoSipMessage(const QString& seqNum, LogViewer* viewer)
{
    if (!viewer || keyOf(viewer).isNull())
        return;
    // A bare sequence number would also be found in times, addresses and ids: look for its tag.
    static const QRegularExpression number(QStringLiteral("^-?\\d+$"));
    // For example 4711 becomes [S=4711] and -5 becomes [S=-5], while text that is not a plain
    // number is searched as given.
    const QString text = number.match(seqNum).hasMatch() ? QStringLiteral("[S=") + seqNum + u']' : seqNum;
    if (text.isEmpty())
        return;
    // The message is mostly near the line shown last (rows of the same session): take the
    // occurrence nearest to it, above or below, rather than wrapping round the whole tab.
    QTextBlock down = viewer->textCursor().block();
    QTextBlock up = down.previous();
    QTextBlock hit;
    while (!hit.isValid() && (down.isValid() || up.isValid())) {
        if (down.isValid()) {
            if (down.text().contains(text))
                hit = down;
            down = down.next();
        }
        if (!hit.isValid() && up.isValid()) {
            if (up.text().contains(text))
                hit = up;
            up = up.previous();
        }
    }
    if (!hit.isValid())
        return; // no longer in the tab
    // Puts the cursor at the start of the found line before locateText gets the same text.
    viewer->setTextCursor(QTextCursor(hit));
    viewer->locateText(text);
}

void LogViewerManager::closeSipFlowDialogs()
{
    if (sipFlowDialog)
        sipFlowDialog->close();
    for (int i = 0; i < tabWidget->count(); ++i) {
        if (auto* viewer = qobject_cast<LogViewer*>(tabWidget->widget(i)))
            viewer->closeSipFlow();
    }
}
