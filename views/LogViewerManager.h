#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

class LogViewer;
class QAction;
class QDialog;
class QMenu;
class QPoint;
class TabWidget;

struct TabInfo
{
    LogViewer* viewer = nullptr;
    QString deviceKey;
    QString suffix;
    QString source;
};

class LogViewerManager final : public QObject
{
    Q_OBJECT
public:
    LogViewerManager(TabWidget* tabWidget, QObject* parent);
    ~LogViewerManager() override;

    // Text roads. addData reads the text and leaves it to the caller; loadData takes it and deletes it.
    void addData(QString* text, const QString& deviceKey, const QString& source);
    void loadData(QString* text, const QString& deviceKey, const QString& source);

    LogViewer* addViewer(const QString& deviceKey, const QString& source, const QString& suffix, bool sorted,
                         bool makeCurrent);
    LogViewer* findViewer(const QString& deviceKey, const QString& source) const;
    LogViewer* currentViewer() const;
    void setCurrentViewer(LogViewer* viewer);
    void switchToTab(const QString& name);
    void selectNextDataTab();
    bool isEmpty() const;
    // The registry entry of a view; null for the placeholder and for views of no tab.
    const TabInfo* tabOf(LogViewer* viewer) const;
    bool isFileViewer(LogViewer* viewer) const;
    bool hasFileViewers() const;
    QString currentFileName() const;
    void clear(int mode);
    void removeTabs(int mode);
    void closeSourceTabs(const QString& source);
    QString filterContent(const QString& text) const;

    // Titles and device labels.
    QString deviceLabel(const QString& key) const;
    QString tabSuffix(const QString& deviceKey, const QString& source) const;
    void updateTabLabels();
    QString deviceName(LogViewer* viewer, bool withSuffix) const;
    void tabNames(QStringList& names, QStringList& toolTips, QString& currentName) const;

    // FILTER tabs.
    LogViewer* addFilterViewer();
    void showFilterOutput(const QString& text);
    void addFilterOutput(QAction* action, const QString& text);
    bool filterTabNames(QStringList& names) const;

    // SIP flow: the views a window searches (every registered view for null, else the
    // view and the views marked for inclusion), in tab order.
    QList<LogViewer*> sipFlowViewers(LogViewer* current) const;

    const QHash<QString, TabInfo>& registry() const { return tabs; }

    // The tab menu of the tab at index as showTabContextMenu shows it, its entries acting on that
    // tab; null for no tab. The caller owns it.
    QMenu* createTabMenu(int index);

public Q_SLOTS:
    void closeTab(int index);

    void findNext(const QString& text);
    void findPrevious(const QString& text);
    void zoom(int delta);
    void zoomNormal();
    void setLineWrap(bool on);
    void rehighlight();
    void setEditable(bool on);
    void setAutoScrollDisabled(bool disabled);
    void applySettings();

    // The tab menu (entries act on the tab it was opened on), protected tabs and SIP flow inclusion.
    void showTabContextMenu(const QPoint& pos);
    void cleanTab();
    void renameTab();
    void toggleTabProtection();
    void toggleSipFlowInclusion();
    void saveProtectedTabs();
    void restoreProtectedTabs();
    void saveSipFlowTabs();

    // SIP flow windows: the window over all tabs is built by its own feature, which
    // connects to sipFlowAllRequested and hands the window back with setSipFlowDialog.
    void showSipFlow();
    void showSipFlowAll();
    void gotoSipMessage(const QString& seqNum, LogViewer* viewer);
    void closeSipFlowDialogs();
    void sipFlowDialogFinished();

public:
    void setSipFlowDialog(QDialog* dialog);
    QDialog* currentSipFlowDialog() const;

Q_SIGNALS:
    void cursorPositionChanged();
    void fileDropped(QStringList files);
    void allTabsClosed();
    void sipFlowAllRequested();
    // A view asked for its own SIP flow window (it has none open).
    void sipFlowRequested(LogViewer* viewer);

private:
    void route(QString* text, const QString& deviceKey, const QString& source, bool live);
    void onViewerCursorPosChanged(QWidget* view);
    void makePlaceholder();
    void removePage(LogViewer* viewer);
    QString keyOf(LogViewer* viewer) const;
    // The tab the tab menu was opened on, while it exists: its index (-1 when gone) and view.
    int menuTab() const;
    LogViewer* menuViewer(int* index) const;
    bool clashesWithFilterTab(const QString& name, LogViewer* viewer) const;
    void restoreSipFlowInclusion(LogViewer* viewer, const QString& deviceKey);

    QPointer<TabWidget> tabWidget; // the main window may destroy it before the manager
    QHash<QString, TabInfo> tabs;
    bool contentFilterEnabled = false;
    int contentFilterMode = 0;
    QRegularExpression contentFilter;
    bool alwaysShowTab = false;
    // The page the tab menu was opened on: tabs come and go while the menu or the rename
    // dialog is open, so the index alone could name another tab by then.
    QPointer<QWidget> menuPage;
    bool nextDataTabCurrent = false;
    QPointer<QDialog> sipFlowDialog;
};
