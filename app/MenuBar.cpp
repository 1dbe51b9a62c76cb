/*
 * Builds the menus and tool bar from QAction objects and forwards their signals as the class's
 * own, so a command leaves here as a signal and its result comes back through the setters. The
 * constructor runs createMenus once; later calls only relabel, check, show or hide what it made,
 * except in the web menu, whose disconnect entries come and go. Settings holds the recent files
 * and the search options, which are read while building and written back on change. The label of a
 * disconnect entry doubles as its key: it is built from the host name, searched for by text and
 * parsed again when the entry is triggered.
 */
#include "app/MenuBar.h"

#include "settings/Settings.h"
#include "views/SearchLineEdit.h"

#include <QAction>
#include <QFileInfo>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>

namespace {

// Both the number of entries made for the recent menu and the length at which addRecentFile trims
// the stored list, so a newly added path has an entry to appear in.
constexpr int recentCount = 10;

QIcon imageIcon(const QString& name)
{
    return QIcon(QStringLiteral(":/images/") % name);
}

// Adding, removing and selecting an entry all go through this text, and onDisconnectTriggered
// parses it, so the wording must stay in step with the pattern there.
QString disconnectText(const QString& host)
{
    return QStringLiteral("Disconnect From ") % host;
}

// Shares the prefix of the host entries on purpose of parsing: onDisconnectTriggered captures
// "All" from it and emits that as the name.
QString disconnectAllText()
{
    return QStringLiteral("Disconnect From All");
}

} // namespace

// The tool bar may be null. It has to be stored before createMenus runs, because the helpers
// called there test it.
MenuBar::MenuBar(QToolBar* bar, QWidget* parent)
    : QMenuBar(parent)
    , toolBar(bar)
{
    createMenus();
}

// Actions and menus are QObject children, so Qt deletes them along with their parents and nothing
// is released by hand.
MenuBar::~MenuBar() = default;

// The new menu becomes the last in the list, which is where addEntry puts its actions until the
// next call.
QMenu* MenuBar::addTopMenu(const QString& title)
{
    QMenu* menu = addMenu(title);
    menus.append(menu);
    return menu;
}

// Appends to the menu most recently opened with addTopMenu, so at least one must exist. An empty
// icon name leaves the action without an icon.
QAction* MenuBar::addEntry(const QString& text, const QString& icon)
{
    auto* action = new QAction(text, this);
    if (!icon.isEmpty())
        action->setIcon(imageIcon(icon));
    menus.last()->addAction(action);
    return action;
}

void MenuBar::addToolBarAction(QAction* action)
{
    if (toolBar)
        toolBar->addAction(action);
}

void MenuBar::addToolBarSeparator()
{
    if (toolBar)
        toolBar->addSeparator();
}

// Order matters throughout: entries land in the last top menu, and the tool bar fills in the same
// sequence as the calls. An action placed in both is one object, so a later change of text, icon
// or check state shows in both places.
void MenuBar::createMenus()
{
    // Read once, so the icons picked from it keep their variant for the life of this menu bar.
    const bool dark = Settings::instance()->darkTheme();

    // File
    addTopMenu(QStringLiteral("&File"));
    newAction = addEntry(QStringLiteral("&Clean"), QStringLiteral("New.png"));
    newAction->setShortcut(QKeySequence::New);
    connect(newAction, &QAction::triggered, this, &MenuBar::newTriggered);
    addToolBarAction(newAction);

    openAction = addEntry(QStringLiteral("&Open..."), QStringLiteral("Folder.png"));
    openAction->setShortcut(QKeySequence::Open);
    connect(openAction, &QAction::triggered, this, &MenuBar::openTriggered);
    addToolBarAction(openAction);
    addToolBarSeparator();

    recentMenu = menus.last()->addMenu(QStringLiteral("Open &Recent"));
    // A fixed pool of hidden entries is made up front. Updating the list then only changes text,
    // data and visibility, and the connections made here stay valid.
    for (int i = 0; i < recentCount; ++i) {
        auto* entry = new QAction(this);
        entry->setVisible(false);
        connect(entry, &QAction::triggered, this, &MenuBar::onRecentTriggered);
        recentMenu->addAction(entry);
    }
    updateRecentFiles();

    saveAction = addEntry(QStringLiteral("&Save As..."));
    saveAction->setShortcut(QKeySequence::Save);
    connect(saveAction, &QAction::triggered, this, &MenuBar::saveTriggered);

    pasteAction = addEntry(QStringLiteral("Paste &Clipboard"));
    pasteAction->setShortcut(QKeySequence::Paste);
    connect(pasteAction, &QAction::triggered, this, &MenuBar::pasteTriggered);

    menus.last()->addSeparator();

    writeAction = addEntry(QStringLiteral("&Write Log"), QStringLiteral("Save.png"));
    connect(writeAction, &QAction::triggered, this, &MenuBar::writeTriggered);
    addToolBarAction(writeAction);

    writeAsAction = addEntry(QStringLiteral("Write Log &As..."));
    connect(writeAsAction, &QAction::triggered, this, &MenuBar::writeAsTriggered);

    menus.last()->addSeparator();

    pauseAction = addEntry(QStringLiteral("&Pause"), QStringLiteral("media-playback-pause.png"));
    connect(pauseAction, &QAction::triggered, this, &MenuBar::pauseTriggered);
    addToolBarAction(pauseAction);

    // One menu serves two places, the button on the tool bar and the File menu. Neither setMenu
    // nor addMenu takes ownership, so it is parented to the menu bar.
    webMenu = new QMenu(QStringLiteral("&Web Connection"), this);
    // This stays the first action of the web menu. Other methods fall back to the first action as
    // the button's default and count on the menu never being empty.
    QAction* connectAction =
        webMenu->addAction(imageIcon(QStringLiteral("connect.png")), QStringLiteral("Connect &To..."));
    connect(connectAction, &QAction::triggered, this, &MenuBar::connectTriggered);
    connectButton = new QToolButton(this);
    connectButton->setMenu(webMenu);
    // Clicking the main part of the button triggers its default action, while the arrow opens the
    // menu. Changing the default action therefore changes what a plain click does.
    connectButton->setPopupMode(QToolButton::MenuButtonPopup);
    connectButton->setDefaultAction(connectAction);
    if (toolBar)
        toolBar->addWidget(connectButton);
    menus.last()->addMenu(webMenu);

    monitorAction = addEntry(QStringLiteral("File &Monitor (tail -f)..."), QStringLiteral("monitor-start.png"));
    connect(monitorAction, &QAction::triggered, this, &MenuBar::monitorTriggered);
    addToolBarAction(monitorAction);

    captureAction =
        addEntry(QStringLiteral("&Network Capture (via Wireshark)..."), QStringLiteral("wireshark-start.png"));
    connect(captureAction, &QAction::triggered, this, &MenuBar::captureTriggered);
    addToolBarAction(captureAction);
    addToolBarSeparator();

    menus.last()->addSeparator();

    exitAction = addEntry(QStringLiteral("E&xit"));
    exitAction->setShortcut(QKeySequence::Quit);
    connect(exitAction, &QAction::triggered, this, &MenuBar::exitTriggered);

    // Edit
    addTopMenu(QStringLiteral("&Edit"));
    findAction = addEntry(QStringLiteral("&Find in Text"), QStringLiteral("Find.png"));
    findAction->setShortcut(QKeySequence::Find);
    connect(findAction, &QAction::triggered, this, &MenuBar::findTriggered);

    findNextAction = addEntry(QStringLiteral("Find &Next"), QStringLiteral("FindNext.png"));
    findNextAction->setShortcut(QKeySequence::FindNext);
    connect(findNextAction, &QAction::triggered, this, &MenuBar::findNextTriggered);

    findPreviousAction = addEntry(QStringLiteral("Find &Previous"));
    findPreviousAction->setShortcut(QKeySequence::FindPrevious);
    connect(findPreviousAction, &QAction::triggered, this, &MenuBar::findPreviousTriggered);

    menus.last()->addSeparator();

    gotoLineAction = addEntry(QStringLiteral("&Go To Line"));
    gotoLineAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(gotoLineAction, &QAction::triggered, this, &MenuBar::gotoLineTriggered);

    editAction = addEntry(QStringLiteral("Enable &Editing"));
    editAction->setCheckable(true);
    // Connected to triggered, which fires on a user's activation and passes the new check state,
    // so uncheckEdit can reset the mark silently.
    connect(editAction, &QAction::triggered, this, &MenuBar::editToggled);

    // View
    addTopMenu(QStringLiteral("&View"));
    zoomInAction = addEntry(QStringLiteral("Zoom &In"), QStringLiteral("ZoomIn.png"));
    zoomInAction->setShortcut(QKeySequence::ZoomIn);
    connect(zoomInAction, &QAction::triggered, this, &MenuBar::zoomInTriggered);
    addToolBarAction(zoomInAction);

    zoomOutAction = addEntry(QStringLiteral("Zoom &Out"), QStringLiteral("ZoomOut.png"));
    zoomOutAction->setShortcut(QKeySequence::ZoomOut);
    connect(zoomOutAction, &QAction::triggered, this, &MenuBar::zoomOutTriggered);
    addToolBarAction(zoomOutAction);
    addToolBarSeparator();

    zoomNormalAction = addEntry(QStringLiteral("Normal &Size"));
    connect(zoomNormalAction, &QAction::triggered, this, &MenuBar::zoomNormalTriggered);

    menus.last()->addSeparator();

    lineWrapAction = addEntry(QStringLiteral("Line &Wrap"));
    lineWrapAction->setCheckable(true);
    // The signal carries no state, and since it follows triggered, setLineWrapChecked can set the
    // mark without sending the command again.
    connect(lineWrapAction, &QAction::triggered, this, &MenuBar::lineWrapTriggered);

    menus.last()->addSeparator();

    searchTabAction = addEntry(QStringLiteral("Switch &Tab"),
                               dark ? QStringLiteral("SwitchTab-dark.png") : QStringLiteral("SwitchTab.png"));
    searchTabAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    connect(searchTabAction, &QAction::triggered, this, &MenuBar::searchTabTriggered);

    // Tools
    addTopMenu(QStringLiteral("&Tools"));
    shareAction = addEntry(QStringLiteral("&External Viewer"), QStringLiteral("Brush.png"));
    connect(shareAction, &QAction::triggered, this, &MenuBar::shareTriggered);
    addToolBarAction(shareAction);

    autoScrollAction = addEntry(QStringLiteral("Disable Auto &Scroll"),
                                dark ? QStringLiteral("NoAutoScroll-dark.png") : QStringLiteral("NoAutoScroll.png"));
    autoScrollAction->setCheckable(true);
    // The entry is worded as "disable", so the setting is inverted: auto scroll on gives an
    // unchecked entry. Setting it before the connection below keeps the initial state from being
    // announced as a change.
    autoScrollAction->setChecked(!Settings::instance()->autoScroll());
    connect(autoScrollAction, &QAction::toggled, this, &MenuBar::autoScrollToggled);
    addToolBarAction(autoScrollAction);

    freezeAction = addEntry(QStringLiteral("&Freeze Display"),
                            dark ? QStringLiteral("Snow-dark.png") : QStringLiteral("Snow.png"));
    freezeAction->setCheckable(true);
    // Follows toggled, so a check state set from code would be announced as well, unlike the edit
    // and line wrap entries.
    connect(freezeAction, &QAction::toggled, this, &MenuBar::freezeToggled);
    addToolBarAction(freezeAction);

    sipFlowAction = addEntry(QStringLiteral("&SIP Flow Diagram"), QStringLiteral("Info.png"));
    connect(sipFlowAction, &QAction::triggered, this, &MenuBar::sipFlowTriggered);
    addToolBarAction(sipFlowAction);

    sipFlowAllAction = addEntry(QStringLiteral("&SIP Flow Diagram for All Tabs"), QStringLiteral("InfoAll.png"));
    connect(sipFlowAllAction, &QAction::triggered, this, &MenuBar::sipFlowAllTriggered);
    addToolBarAction(sipFlowAllAction);
    addToolBarSeparator();

    menus.last()->addSeparator();

    highlightAction = addEntry(QStringLiteral("&Highlight Keywords"));
    connect(highlightAction, &QAction::triggered, this, &MenuBar::highlightTriggered);

    labelsAction = addEntry(QStringLiteral("&Device Labels"));
    connect(labelsAction, &QAction::triggered, this, &MenuBar::labelsTriggered);

    optionAction = addEntry(QStringLiteral("&Options"), QStringLiteral("Tool.png"));
    optionAction->setShortcut(QKeySequence::Preferences);
    connect(optionAction, &QAction::triggered, this, &MenuBar::optionTriggered);
    addToolBarAction(optionAction);
    addToolBarSeparator();

    // Help
    addTopMenu(QStringLiteral("&Help"));
    helpAction = addEntry(QStringLiteral("&Overview"));
    connect(helpAction, &QAction::triggered, this, &MenuBar::helpTriggered);
    formatsAction = addEntry(QStringLiteral("Supported &Formats"));
    connect(formatsAction, &QAction::triggered, this, &MenuBar::formatsTriggered);
    historyAction = addEntry(QStringLiteral("&Version History"));
    connect(historyAction, &QAction::triggered, this, &MenuBar::historyTriggered);
    aboutAction = addEntry(QStringLiteral("&About"));
    connect(aboutAction, &QAction::triggered, this, &MenuBar::aboutTriggered);

    // Search box, then the entries that sit to its right on the tool bar.
    Settings* settings = Settings::instance();
    // The box starts with the stored options, and the connections below write each later change
    // straight back to Settings.
    searchEdit = new SearchLineEdit(settings->caseSensitive(), settings->wholeWords(), settings->regularExpressions(),
                                    settings->unfilteredCompletion(), this);
    searchEdit->setMinimumWidth(160);
    searchEdit->setMaximumWidth(160);
    searchEdit->setHint(QStringLiteral("<type text>"));
    connect(searchEdit, &SearchLineEdit::caseSensitiveToggled, this, &MenuBar::saveCaseSensitive);
    connect(searchEdit, &SearchLineEdit::wholeWordsToggled, this, &MenuBar::saveWholeWords);
    connect(searchEdit, &SearchLineEdit::regularExpressionsToggled, this, &MenuBar::saveRegularExpressions);
    connect(searchEdit, &SearchLineEdit::unfilteredCompletionToggled, this, &MenuBar::saveUnfilteredCompletion);

    if (toolBar) {
        toolBar->addWidget(searchEdit);
        toolBar->addAction(findNextAction);
        toolBar->addSeparator();
        // An empty expanding widget takes up the free width and so pushes the tab switch action to
        // the far end of the tool bar.
        auto* spacer = new QWidget(toolBar);
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        toolBar->addWidget(spacer);
        toolBar->addAction(searchTabAction);
    } else {
        // Without a tool bar they would sit over the menus.
        connectButton->hide();
        searchEdit->hide();
    }
}

// Only the text and icon change. The action emits pauseTriggered in either state, so the receiver
// has to know whether it means pause or resume.
void MenuBar::setListening(bool listening)
{
    if (listening) {
        pauseAction->setText(QStringLiteral("&Pause"));
        pauseAction->setIcon(imageIcon(QStringLiteral("media-playback-pause.png")));
    } else {
        pauseAction->setText(QStringLiteral("&Resume"));
        pauseAction->setIcon(imageIcon(QStringLiteral("media-playback-start.png")));
    }
}

void MenuBar::setWriting(bool writing)
{
    if (writing) {
        writeAction->setText(QStringLiteral("Stop &Writing Log"));
        writeAction->setIcon(imageIcon(QStringLiteral("SaveRed.png")));
    } else {
        writeAction->setText(QStringLiteral("&Write Log"));
        writeAction->setIcon(imageIcon(QStringLiteral("Save.png")));
    }
    // A new target can't be chosen while writing is on; the entry comes back once writing stops.
    writeAsAction->setEnabled(!writing);
}

void MenuBar::setMonitoring(bool monitoring)
{
    if (monitoring) {
        monitorAction->setText(QStringLiteral("Stop File &Monitor"));
        monitorAction->setIcon(imageIcon(QStringLiteral("monitor-stop.png")));
    } else {
        monitorAction->setText(QStringLiteral("File &Monitor (tail -f)..."));
        monitorAction->setIcon(imageIcon(QStringLiteral("monitor-start.png")));
    }
}

// As with monitoring, one action both starts and stops, and its label names what the next click
// will do.
void MenuBar::setCapturing(bool capturing)
{
    if (capturing) {
        captureAction->setText(QStringLiteral("Stop &Network Capture"));
        captureAction->setIcon(imageIcon(QStringLiteral("wireshark-stop.png")));
    } else {
        captureAction->setText(QStringLiteral("&Network Capture (via Wireshark)..."));
        captureAction->setIcon(imageIcon(QStringLiteral("wireshark-start.png")));
    }
}

void MenuBar::uncheckEdit()
{
    // setChecked emits toggled only; editToggled follows triggered, so nothing is announced.
    editAction->setChecked(false);
}

void MenuBar::setLineWrapChecked(bool checked)
{
    lineWrapAction->setChecked(checked);
}

// The box remains owned by its Qt parent; callers only borrow the pointer.
SearchLineEdit* MenuBar::searchLineEdit() const
{
    return searchEdit;
}

// Starts a search as if the user had typed the text and asked for the next match. The options and
// text are set before the signal, so a receiver that reads the box finds them in place. With
// regular expressions off, the dot in ".err" is a plain dot and not a wildcard.
void MenuBar::findText(const QString& text)
{
    searchEdit->setRegularExpressions(false);
    searchEdit->setWholeWords(false);
    searchEdit->setText(text);
    Q_EMIT findNextTriggered();
}

void MenuBar::findErrors()
{
    findText(QStringLiteral(".err"));
}

void MenuBar::findWarnings()
{
    findText(QStringLiteral(".warning"));
}

void MenuBar::addRecentFile(const QString& path)
{
    QStringList files = Settings::instance()->recentFiles();
    // A path already in the list keeps its position. With "b, a" stored, adding "a" again changes
    // nothing and saves nothing.
    if (files.contains(path))
        return;
    files.prepend(path);
    // The newest path is at the front, so the oldest drops off the end: ten stored paths plus one
    // make eleven, and the last is removed.
    if (files.size() > recentCount)
        files.removeLast();
    Settings::instance()->setRecentFiles(files);
    updateRecentFiles();
}

// Maps the stored list onto the fixed pool by index. With three stored files, entries 0 to 2 are
// filled and shown and entries 3 to 9 are hidden. Paths beyond the pool are not shown.
void MenuBar::updateRecentFiles()
{
    const QStringList files = Settings::instance()->recentFiles();
    const QList<QAction*> entries = recentMenu->actions();
    for (int i = 0; i < entries.size(); ++i) {
        QAction* entry = entries.at(i);
        if (i < files.size()) {
            // A "&" in a file name is text, not a mnemonic.
            entry->setText(QFileInfo(files.at(i)).fileName().replace(QLatin1Char('&'), QLatin1String("&&")));
            // The label holds just the file name with its escapes, so the full path travels in the
            // data, where onRecentTriggered picks it up.
            entry->setData(files.at(i));
            entry->setVisible(true);
        } else {
            entry->setVisible(false);
        }
    }
}

void MenuBar::onRecentTriggered()
{
    // The entries share this slot and are told apart by sender(), so it does something only when
    // reached through a signal from an action.
    if (auto* entry = qobject_cast<QAction*>(sender()))
        Q_EMIT openRecentTriggered(entry->data().toString());
}

// Keeps the menu in the order connect, hosts, then "All", the last present only with two or more
// hosts. The new host also becomes the button's default action, so a plain click then disconnects
// it.
void MenuBar::addDisconnect(const QString& host)
{
    QList<QAction*> entries = webMenu->actions();
    // The "All" entry is taken out first so that the new host isn't appended after it; it is made
    // afresh below if needed.
    if (!entries.isEmpty() && entries.last()->text() == disconnectAllText()) {
        QAction* all = entries.last();
        webMenu->removeAction(all);
        // Removing an action from a menu doesn't delete it, so it is released separately, once
        // control is back in the event loop.
        all->deleteLater();
    }
    QAction* entry = webMenu->addAction(imageIcon(QStringLiteral("disconnect.png")), disconnectText(host));
    connectButton->setDefaultAction(entry);
    connect(entry, &QAction::triggered, this, &MenuBar::onDisconnectTriggered);
    // The count includes the connect action. One host gives 2 actions and no "All" entry; a second
    // host gives 3, and "All" becomes the fourth.
    if (webMenu->actions().size() > 2) {
        QAction* all = webMenu->addAction(imageIcon(QStringLiteral("disconnect.png")), disconnectAllText());
        connect(all, &QAction::triggered, this, &MenuBar::onDisconnectTriggered);
    }
}

void MenuBar::removeDisconnect(const QString& host)
{
    const QString text = disconnectText(host);
    const QList<QAction*> entries = webMenu->actions();
    QAction* match = nullptr;
    for (QAction* entry : entries) {
        if (entry->text() == text) {
            match = entry;
            break;
        }
    }
    // An unknown host leaves the menu and the button's default action as they were.
    if (!match)
        return;

    // The entry may be the one whose trigger led here, so it goes only once control returns.
    webMenu->removeAction(match);
    match->deleteLater();
    const QList<QAction*> remaining = webMenu->actions();
    // With one host left "All" has no use. From connect, A, B and "All", removing A leaves 3
    // actions, so "All" goes too; with three hosts, 4 actions remain and it stays.
    if (remaining.size() <= 3 && !remaining.isEmpty() && remaining.last()->text() == disconnectAllText()) {
        webMenu->removeAction(remaining.last());
        remaining.last()->deleteLater();
    }
    // The button returns to the connect action even if other hosts remain; selectDisconnect can
    // then point it at one of them.
    connectButton->setDefaultAction(webMenu->actions().constFirst());
}

// Makes a plain click on the button disconnect the given host. A name without an entry selects the
// connect action instead.
void MenuBar::selectDisconnect(const QString& host)
{
    const QString text = disconnectText(host);
    const QList<QAction*> entries = webMenu->actions();
    for (QAction* entry : entries) {
        if (entry->text() == text) {
            connectButton->setDefaultAction(entry);
            return;
        }
    }
    connectButton->setDefaultAction(entries.constFirst());
}

void MenuBar::onDisconnectTriggered()
{
    // Static, so the pattern is built on first use only. The label "Disconnect From alpha" yields
    // "alpha", and the entry for all connections yields "All".
    static const QRegularExpression pattern(QStringLiteral("Disconnect From (.+)"));
    auto* entry = qobject_cast<QAction*>(sender());
    if (!entry)
        return;
    const QRegularExpressionMatch match = pattern.match(entry->text());
    if (match.hasMatch())
        Q_EMIT disconnectTriggered(match.captured(1));
}

// This and the three slots after it store a search option as soon as the box reports it, so the
// next menu bar built starts with the same choice.
void MenuBar::saveCaseSensitive(bool on)
{
    Settings::instance()->setCaseSensitive(on);
}

void MenuBar::saveWholeWords(bool on)
{
    Settings::instance()->setWholeWords(on);
}

void MenuBar::saveRegularExpressions(bool on)
{
    Settings::instance()->setRegularExpressions(on);
}

void MenuBar::saveUnfilteredCompletion(bool on)
{
    Settings::instance()->setUnfilteredCompletion(on);
}
