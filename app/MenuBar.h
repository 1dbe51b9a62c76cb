/*
 * Declares a menu bar that also fills a tool bar handed to it and owns the search box. The window
 * connects to the signals to receive commands, then calls the setters to show what became of them.
 * The actions exist from construction on, so the setters may be called at once and in no
 * particular order. Disconnect entries are addressed by host name, and callers must use the same
 * name to add, select and remove one.
 */
#pragma once

#include <QList>
#include <QMenuBar>

class QAction;
class QMenu;
class QToolBar;
class QToolButton;
class SearchLineEdit;

// The main window's menus and tool bar. It turns every command into a signal and shows the
// state the window gives it; it decides nothing itself.
class MenuBar final : public QMenuBar
{
    Q_OBJECT
public:
    // The tool bar is optional. With a null one the menus work the same, and the connection button
    // and search box are hidden.
    MenuBar(QToolBar* toolBar, QWidget* parent = nullptr);
    ~MenuBar() override;

    void setListening(bool listening);
    void setWriting(bool writing);
    void setMonitoring(bool monitoring);
    void setCapturing(bool capturing);
    // Clears the check mark without emitting editToggled, so a caller must switch off editing
    // itself.
    void uncheckEdit();
    void setLineWrapChecked(bool checked);
    SearchLineEdit* searchLineEdit() const;

    // Puts a path at the front of the stored list unless it is already there, then refreshes the
    // menu.
    void addRecentFile(const QString& path);
    // Call this after the stored list has been changed by other means than addRecentFile, as the
    // menu doesn't watch Settings.
    void updateRecentFiles();
    void addDisconnect(const QString& host);
    void removeDisconnect(const QString& host);
    void selectDisconnect(const QString& host);

    // The list is a copy, but the menus in it still belong to the menu bar.
    QList<QMenu*> topMenus() const { return menus; }
    QMenu* recentFilesMenu() const { return recentMenu; }
    QMenu* webConnectionMenu() const { return webMenu; }
    QToolButton* webConnectionButton() const { return connectButton; }

public Q_SLOTS:
    void findErrors();
    void findWarnings();

Q_SIGNALS:
    void newTriggered();
    void openTriggered();
    void openRecentTriggered(const QString& path);
    void monitorTriggered();
    void captureTriggered();
    void saveTriggered();
    void pasteTriggered();
    void writeTriggered();
    void writeAsTriggered();
    void pauseTriggered();
    void connectTriggered();
    // Carries the host name given to addDisconnect, or "All" when the entry for every connection
    // was chosen.
    void disconnectTriggered(const QString& name);
    // True means auto scroll is now off, the reverse of the stored autoScroll setting.
    void autoScrollToggled(bool disabled);
    void freezeToggled(bool frozen);
    void exitTriggered();
    // Emitted by the menu action and also by findErrors and findWarnings, after they have filled
    // the search box.
    void findNextTriggered();
    void findPreviousTriggered();
    void gotoLineTriggered();
    void zoomInTriggered();
    void zoomOutTriggered();
    void zoomNormalTriggered();
    void lineWrapTriggered();
    void searchTabTriggered();
    void optionTriggered();
    void highlightTriggered();
    void labelsTriggered();
    void aboutTriggered();
    void shareTriggered();
    void sipFlowTriggered();
    void sipFlowAllTriggered();
    void historyTriggered();
    void helpTriggered();
    void formatsTriggered();
    // Sent only when the user activates the entry, with its new check state.
    void editToggled(bool enabled);
    void filterTriggered();
    void findTriggered();

private Q_SLOTS:
    void onRecentTriggered();
    void onDisconnectTriggered();
    void saveCaseSensitive(bool on);
    void saveWholeWords(bool on);
    void saveRegularExpressions(bool on);
    void saveUnfilteredCompletion(bool on);

private:
    void createMenus();
    QMenu* addTopMenu(const QString& title);
    QAction* addEntry(const QString& text, const QString& icon = QString());
    void addToolBarAction(QAction* action);
    void addToolBarSeparator();
    void findText(const QString& text);

    // Top-level menus in the order they were added; the last one receives new entries while the
    // menus are being built.
    QList<QMenu*> menus;
    // Not owned and possibly null, so it is tested before each use.
    QToolBar* toolBar = nullptr;
    SearchLineEdit* searchEdit = nullptr;
    QMenu* recentMenu = nullptr;
    QAction* newAction = nullptr;
    QAction* openAction = nullptr;
    QAction* monitorAction = nullptr;
    QAction* captureAction = nullptr;
    QAction* saveAction = nullptr;
    QAction* writeAction = nullptr;
    QAction* writeAsAction = nullptr;
    QAction* pauseAction = nullptr;
    // Holds the connect action first, then one entry per addDisconnect call, then possibly the
    // entry for all.
    QMenu* webMenu = nullptr;
    // Its default action moves between connecting and disconnecting a host as connections come, go
    // or are selected.
    QToolButton* connectButton = nullptr;
    QAction* autoScrollAction = nullptr;
    QAction* freezeAction = nullptr;
    QAction* exitAction = nullptr;
    QAction* findAction = nullptr;
    QAction* findNextAction = nullptr;
    QAction* findPreviousAction = nullptr;
    QAction* gotoLineAction = nullptr;
    QAction* zoomInAction = nullptr;
    QAction* zoomOutAction = nullptr;
    QAction* zoomNormalAction = nullptr;
    QAction* lineWrapAction = nullptr;
    QAction* searchTabAction = nullptr;
    QAction* optionAction = nullptr;
    QAction* highlightAction = nullptr;
    QAction* labelsAction = nullptr;
    QAction* aboutAction = nullptr;
    QAction* shareAction = nullptr;
    QAction* sipFlowAction = nullptr;
    QAction* sipFlowAllAction = nullptr;
    QAction* historyAction = nullptr;
    QAction* helpAction = nullptr;
    QAction* formatsAction = nullptr;
    QAction* editAction = nullptr;
    QAction* pasteAction = nullptr;
};
