/*
 * Builds the main window and connects its menu, tabs and status bar to the controllers that bring
 * in and write text. The controllers share one WindowContext, and menu signals go either straight
 * to them or to slots here that involve several of them. The window also settles what excludes
 * what: opening a file can stop the live sources, and listening stops a capture. Controllers hold
 * references to each other, so the order in which initialize() creates them and the destructor
 * removes them matters. The title is rebuilt from the current tab and the writing state whenever
 * one of them reports a change.
 */
#include "app/MainWindow.h"

#include "app/CaptureControl.h"
#include "app/FileOpening.h"
#include "app/LiveSources.h"
#include "app/LogWriting.h"
#include "app/MenuBar.h"
#include "app/Prompter.h"
#include "app/StatusBar.h"
#include "app/WebConnections.h"
#include "app/WindowContext.h"
#include "dialogs/HelpDialog.h"
#include "dialogs/HighlightDialog.h"
#include "dialogs/LabelsDialog.h"
#include "dialogs/OptionDialog.h"
#include "dialogs/UpdateNotice.h"
#include "dialogs/UpgradeCheck.h"
#include "import/TempFiles.h"
#include "reception/DeviceKeys.h"
#include "settings/Settings.h"
#include "sipflow/ui/SipFlowLauncher.h"
#include "views/GotoLineDialog.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"
#include "views/SearchLineEdit.h"
#include "views/SearchTabDialog.h"
#include "views/TabWidget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>

MainWindow::MainWindow(const QString& fileName, bool writeLog, bool monitor, bool start, QWidget* parent,
                       Prompter* prompter_)
    : QMainWindow(parent)
    , prompter(prompter_)
{
    // A prompter passed in stays the caller's and must outlive the window; only the default one is
    // owned here.
    if (!prompter) {
        ownPrompter = std::make_unique<DialogPrompter>();
        prompter = ownPrompter.get();
    }
    setObjectName(QStringLiteral("MainWindow"));
    setWindowIcon(QIcon(QStringLiteral(":/images/face-monkey.ico")));
    setContextMenuPolicy(Qt::NoContextMenu);

    // Has to come first: everything below uses the controllers created there.
    initialize(fileName, writeLog);

    Settings* s = Settings::instance();
    // With auto-connect, the connection itself is made by the timer set in initialize(). Only the
    // pending log writing is resumed here; neither listening nor a start-up file is tried.
    if (s->autoConnect()) {
        if (writing->resumePending())
            writing->resume();
    } else if (writeLog || fileName.isEmpty()) {
        // Reached with no file to open, or with writeLog set, where fileName is the log to write
        // and must not be opened as input.
        if (s->autoStartSyslog() || start)
            live->startListening();
    } else if (!files->openStartupFile(fileName, monitor)) {
        // A start-up file that was not opened leaves the window free to listen, under the same
        // condition as without a file.
        if (s->autoStartSyslog() || start)
            live->startListening();
    }

    updateWindowTitle();
    updateListenerState();
    restoreGeometryFromSettings();
}

void MainWindow::initialize(const QString& fileName, bool writeLog)
{
    Settings* s = Settings::instance();

    auto* toolBar = new QToolBar(QString(), this);
    addToolBar(toolBar);
    menu = new MenuBar(toolBar, this);
    setMenuBar(menu);

    status = new StatusBar(this);
    setStatusBar(status);
    connect(status, &StatusBar::findErrTriggered, menu, &MenuBar::findErrors);
    connect(status, &StatusBar::findWarnTriggered, menu, &MenuBar::findWarnings);

    tabs = new TabWidget(this);
    viewers = new LogViewerManager(tabs, this);
    setCentralWidget(tabs);

    // The controllers of the sources of text, and what they share.
    context = std::make_unique<WindowContext>(WindowContext::Parts{this, prompter, menu, status, tabs, viewers});
    context->setMultiTab(s->multiTab());
    connect(context.get(), &WindowContext::titleChanged, this, &MainWindow::updateWindowTitle);
    connect(context.get(), &WindowContext::listenerStateChanged, this, &MainWindow::updateListenerState);
    // The writer and the file opener come before the live sources and web connections, which are
    // given references to both.
    writing = std::make_unique<LogWriting>(*context);
    writing->askAtStartup(writeLog, fileName);
    files = std::make_unique<FileOpening>(*context);
    connect(files.get(), &FileOpening::liveSourcesMustStop, this, &MainWindow::stopLiveSources);
    live = std::make_unique<LiveSources>(*context, *writing, *files);
    connect(live.get(), &LiveSources::listeningAboutToStart, this, &MainWindow::stopCapture);
    web = std::make_unique<WebConnections>(*context, *writing, *files);

    // The hooks look up the members when they are called, not now, so the capture sees the state
    // of that moment and needs no knowledge of the other controllers.
    CaptureControl::Hooks captureHooks;
    captureHooks.fileState = [this] {
        // Loading is tested first and wins if a file is both loading and being followed.
        return files->isLoading()     ? CaptureControl::FileState::Loading
               : files->isFollowing() ? CaptureControl::FileState::Following
                                      : CaptureControl::FileState::None;
    };
    captureHooks.stopFileMonitor = [this] { files->stopFollowing(); };
    captureHooks.clear = [this] { context->clean(); };
    captureHooks.stopListening = [this] { live->stopListening(); };
    captureHooks.updateListenerState = [this] { updateListenerState(); };
    captureHooks.routing = [this] {
        // Put together anew on each call: a restart of the log replaces the writer, so a pointer
        // kept from an earlier call could be stale.
        return CaptureControl::Routing{writing->writer(), context->frozen(), context->multiTab(),
                                       writing->logPerDevice()};
    };
    captureHooks.textShown = [this] { context->renewTitleIfSourceChanged(); };
    capture = std::make_unique<CaptureControl>(this, *prompter, viewers, menu, std::move(captureHooks));
    connect(capture.get(), &CaptureControl::linesCounted, this, [this](int lines, int errors, int warnings) {
        LineTotals& t = context->totals();
        // Must be worked out before add() changes the total. A report with zero lines does not
        // count as the first, so the title waits for real text.
        const bool first = t.lines == 0 && lines > 0;
        t.add(lines, errors, warnings);
        context->showTotals();
        // The title names the current device's log file once lines were counted.
        if (first)
            updateWindowTitle();
    });

    // Qt drops a connection when its receiver is destroyed, so these plain pointers are not used
    // by the menu after the controllers are gone.
    FileOpening* f = files.get();
    LiveSources* l = live.get();
    LogWriting* w = writing.get();
    connect(menu, &MenuBar::aboutTriggered, this, &MainWindow::showAbout);
    connect(menu, &MenuBar::openTriggered, f, &FileOpening::open);
    connect(menu, &MenuBar::openRecentTriggered, f, &FileOpening::openRecent);
    connect(menu, &MenuBar::monitorTriggered, f, &FileOpening::toggleMonitor);
    connect(menu, &MenuBar::captureTriggered, this, &MainWindow::toggleCapture);
    connect(menu, &MenuBar::newTriggered, this, &MainWindow::clear);
    connect(menu, &MenuBar::pasteTriggered, f, &FileOpening::paste);
    connect(menu, &MenuBar::pauseTriggered, l, &LiveSources::togglePause);
    connect(menu, &MenuBar::connectTriggered, this, &MainWindow::onConnectTriggered);
    connect(menu, &MenuBar::disconnectTriggered, this, &MainWindow::onDisconnectRequested);
    connect(menu, &MenuBar::writeTriggered, w, &LogWriting::toggle);
    connect(menu, &MenuBar::saveTriggered, this, &MainWindow::saveAs);
    connect(menu, &MenuBar::writeAsTriggered, w, &LogWriting::writeAs);
    connect(menu, &MenuBar::findTriggered, this, &MainWindow::find);
    connect(menu, &MenuBar::findNextTriggered, this, &MainWindow::findNext);
    connect(menu, &MenuBar::findPreviousTriggered, this, &MainWindow::findPrevious);
    connect(menu, &MenuBar::gotoLineTriggered, this, &MainWindow::gotoLine);
    // Return in the search field does the same as the Find Next command.
    connect(menu->searchLineEdit(), &QLineEdit::returnPressed, this, &MainWindow::findNext);
    connect(menu, &MenuBar::zoomInTriggered, this, &MainWindow::zoomIn);
    connect(menu, &MenuBar::zoomOutTriggered, this, &MainWindow::zoomOut);
    connect(menu, &MenuBar::zoomNormalTriggered, this, &MainWindow::zoomNormal);
    connect(menu, &MenuBar::lineWrapTriggered, this, &MainWindow::toggleLineWrap);
    connect(menu, &MenuBar::searchTabTriggered, this, &MainWindow::showSearchTab);
    connect(menu, &MenuBar::optionTriggered, this, &MainWindow::showOptions);
    connect(menu, &MenuBar::shareTriggered, this, &MainWindow::openInExternalViewer);
    connect(menu, &MenuBar::historyTriggered, this, &MainWindow::showHistory);
    connect(menu, &MenuBar::helpTriggered, this, &MainWindow::showHelp);
    connect(menu, &MenuBar::formatsTriggered, this, &MainWindow::showFormats);
    connect(menu, &MenuBar::highlightTriggered, this, &MainWindow::showHighlightDialog);
    connect(menu, &MenuBar::labelsTriggered, this, &MainWindow::showLabels);
    connect(menu, &MenuBar::editToggled, this, &MainWindow::setEditable);
    connect(menu, &MenuBar::exitTriggered, qApp, &QCoreApplication::quit);

    connect(viewers, &LogViewerManager::cursorPositionChanged, this, &MainWindow::updateCursorPosition);
    connect(viewers, &LogViewerManager::fileDropped, f, &FileOpening::openDropped);
    connect(tabs, &QTabWidget::currentChanged, this, &MainWindow::onCurrentTabChanged);
    connect(viewers, &LogViewerManager::allTabsClosed, this, &MainWindow::onCurrentTabChanged);
    connect(menu, &MenuBar::sipFlowTriggered, viewers, &LogViewerManager::showSipFlow);
    connect(menu, &MenuBar::sipFlowAllTriggered, viewers, &LogViewerManager::showSipFlowAll);
    new SipFlowLauncher(viewers, this);
    connect(menu, &MenuBar::autoScrollToggled, viewers, &LogViewerManager::setAutoScrollDisabled);
    connect(menu, &MenuBar::freezeToggled, this, &MainWindow::setFreeze);

    // The delay of 100 ms lets the constructor finish and the event loop start before the
    // connection is attempted.
    if (s->autoConnect())
        QTimer::singleShot(100, this, &MainWindow::onConnectTriggered);

    if (s->checkNewVersion()) {
        upgradeCheck = new UpgradeCheck(this);
        connect(upgradeCheck, &UpgradeCheck::upgradeAvailable, this, &MainWindow::onUpgradeAvailable);
    }
}

QSize MainWindow::defaultWindowSize(const QSize& available, int zeroAdvance, int lineHeight)
{
    return QSize(qMin(available.width() - 20, 140 * zeroAdvance), qMin(available.height() - 20, 44 * lineHeight));
}

void MainWindow::restoreGeometryFromSettings()
{
    Settings* s = Settings::instance();
    if (s->savePosition()) {
        const QPoint pos = s->windowPosition();
        // The position (0, 0) is taken as "none saved", and a size counts only when both sides are
        // positive. Whatever is missing is left to Qt; the default size below is not used in this
        // branch.
        if (pos != QPoint(0, 0))
            move(pos);
        const QSize size = s->windowSize();
        if (size.width() > 0 && size.height() > 0)
            resize(size);
        // Maximizing comes after move and resize, so that the normal geometry is already set when
        // the user restores the window.
        if (s->windowMaximized())
            setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    const QFontMetrics metrics(s->font());
    // Used only when there is no primary screen to ask.
    QSize available(1024, 768);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry().size();
    resize(defaultWindowSize(available, metrics.horizontalAdvance(QLatin1Char('0')), metrics.height()));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    Settings* s = Settings::instance();
    const bool maximized = isMaximized();
    s->setWindowMaximized(maximized);
    // A maximized window fills the screen, so its size is not saved; the last normal position and
    // size stay in the settings.
    if (!maximized) {
        s->setWindowPosition(pos());
        s->setWindowSize(size());
    }
    // Each web connection logs off from its device; the wait is bounded.
    web->closeAll();
    viewers->closeSipFlowDialogs();
    QMainWindow::closeEvent(event);
}

MainWindow::~MainWindow()
{
    // Tearing down tabs and views emits signals that must not reach a half-destroyed window.
    disconnect(tabs, nullptr, this, nullptr);
    disconnect(viewers, nullptr, this, nullptr);
    disconnect(menu, nullptr, this, nullptr);
    // In order: the listeners (what they hold reaches the log file), the capture, the file reader,
    // the writer, then the views.
    live.reset();
    // The capture is stopped while files, writing and context still exist, because its hooks reach
    // into them. The live sources are already gone by now, which is why updateListenerState()
    // tests for null.
    stopCapture();
    capture.reset();
    web.reset();
    files.reset();
    writing.reset();
    menu->setWriting(false);
    // With files and writing reset, the title falls back to the program name and the current
    // source.
    updateWindowTitle();
    // Deleted by hand, not left to the parent, so that the views go while the context still
    // exists. The context goes last because the controllers were built on a reference to it.
    delete viewers;
    viewers = nullptr;
    context.reset();
}

bool MainWindow::isListening() const
{
    return live->isListening();
}

bool MainWindow::isCapturing() const
{
    // The null test matters while the window is being built and torn down, when the listener state
    // may be refreshed without a capture object.
    return capture && capture->isCapturing();
}

void MainWindow::showError(const QString& text)
{
    prompter->warning(this, QStringLiteral("Error"), text);
}

void MainWindow::updateListenerState()
{
    // Can run before the live sources exist and after they are gone; both then count as not
    // listening.
    const bool udp = live && live->udpListener();
    const bool tcp = live && live->tcpListener();
    menu->setListening(udp || tcp);
    status->setListenerState(udp, tcp, isCapturing());
}

// The sources stop before the writer, so text they deliver while stopping still finds a writer.
// The saved WriteLog setting is not changed.
void MainWindow::stopLiveSources()
{
    if (live->isListening())
        live->stopListening();
    stopCapture();
    writing->stopShown();
}

void MainWindow::onCurrentTabChanged()
{
    LogViewer* viewer = viewers->currentViewer();
    if (!viewer)
        return;
    // Only a tab of a web connection has something to disconnect. Its name without the suffix
    // selects the menu entry; for other tabs an empty name is passed.
    QString device = viewers->deviceName(viewer, false);
    if (device.endsWith(DeviceKeys::WebSuffix))
        device.chop(4);
    else
        device.clear();
    menu->selectDisconnect(device);
    updateCursorPosition();
    updateWindowTitle();
}

void MainWindow::setFreeze(bool on)
{
    context->setFrozen(on);
}

void MainWindow::setEditable(bool on)
{
    // Text being edited must not have lines arriving in it. Leaving edit mode does not start
    // listening again.
    if (on)
        live->stopListening();
    viewers->setEditable(on);
}

void MainWindow::clear()
{
    context->clean();
}

void MainWindow::updateCursorPosition()
{
    if (LogViewer* viewer = viewers->currentViewer()) {
        // Both numbers count from zero. The block number is the line of the text, so wrapping a
        // long line does not shift it.
        const QTextCursor cursor = viewer->textCursor();
        status->setLineColumn(cursor.blockNumber(), cursor.columnNumber());
    }
}

// Gives "Quillon - [trace.txt] - monitor" for a followed file, or "Quillon - [source] - writing
// log to [path]" for a live source while writing. Also runs during construction and destruction,
// hence the null tests on the members.
void MainWindow::updateWindowTitle()
{
    QString title = QStringLiteral("Quillon");
    const QString source = viewers ? viewers->currentFileName() : QString();
    if (context)
        context->setTitleSource(source);
    if (!source.isEmpty())
        title += QStringLiteral(" - [%1]").arg(source);
    // A file tab never shows the log path, even while writing is on. With no source at all, the
    // log part is still added.
    if (!source.isEmpty() && !DeviceKeys::isLiveSource(source)) {
        if (files && files->isFollowing())
            title += QLatin1String(" - monitor");
    } else if (writing) {
        const int current = tabs->currentIndex();
        // The current index is -1 without tabs, so counted also guarantees that there is a tab to
        // ask. The tab's tooltip serves as the device key for the writer.
        const bool counted = context->totals().lines > 0 && current >= 0;
        title += writing->titlePart(counted ? tabs->tabToolTip(current) : QString(), counted);
    }
    setWindowTitle(title);
}

namespace {

// Copies of the settings that matter after the options dialog, taken before and after it, since
// the settings object itself shows only the present values. A new setting that listeners read at
// start needs a field, a value in take() and a test in listenerDiffers().
struct OptionsSnapshot
{
    int syslogPort;
    int syslogTcpPort;
    bool syslogTcpSecure;
    QString tlsKey;
    QString tlsCertificate;
    QString tlsCACertificate;
    QString syslogInterface;
    bool ipFilter;
    QString allowedIPs;
    QString blockedIPs;
    bool receiveFilter;
    QString blockedReceivePattern;
    int receiveFilterMode;
    int receiveSeverities;
    bool reorderPackets;
    bool useDate;
    bool darkTheme;

    static OptionsSnapshot take()
    {
        Settings* s = Settings::instance();
        // Values are matched to fields by position alone. Swapping two neighbours of the same
        // type, such as the two ports, would still compile.
        return {s->syslogPort(),        s->syslogTcpPort(),     s->syslogTcpSecure(), s->tlsKey(),
                s->tlsCertificate(),    s->tlsCACertificate(),  s->syslogInterface(), s->ipFilter(),
                s->allowedIPs(),        s->blockedIPs(),        s->receiveFilter(),   s->blockedReceivePattern(),
                s->receiveFilterMode(), s->receiveSeverities(), s->reorderPackets(),  s->useDate(),
                s->darkTheme()};
    }

    bool receiveFilterDiffers(const OptionsSnapshot& o) const
    {
        return receiveFilter != o.receiveFilter || blockedReceivePattern != o.blockedReceivePattern
               || receiveFilterMode != o.receiveFilterMode || receiveSeverities != o.receiveSeverities;
    }

    // True when a running listener has to be restarted to pick up the change. The theme is left
    // out, as showOptions() handles it separately.
    bool listenerDiffers(const OptionsSnapshot& o) const
    {
        return syslogPort != o.syslogPort || syslogTcpPort != o.syslogTcpPort || syslogTcpSecure != o.syslogTcpSecure
               || tlsKey != o.tlsKey || tlsCertificate != o.tlsCertificate || tlsCACertificate != o.tlsCACertificate
               || syslogInterface != o.syslogInterface || ipFilter != o.ipFilter || allowedIPs != o.allowedIPs
               || blockedIPs != o.blockedIPs || receiveFilterDiffers(o) || reorderPackets != o.reorderPackets
               || useDate != o.useDate;
    }
};

} // namespace

void MainWindow::showOptions()
{
    OptionDialog dialog(this);
    // The signal is emitted as the dialog is accepted, so the views take the new settings before
    // the code after run() continues.
    connect(&dialog, &QDialog::accepted, viewers, &LogViewerManager::applySettings);
    // Must be taken before the dialog runs, as it may change the settings.
    const OptionsSnapshot before = OptionsSnapshot::take();
    if (prompter->run(dialog) == QDialog::Accepted) {
        Settings* s = Settings::instance();
        const OptionsSnapshot after = OptionsSnapshot::take();
        // A restart interrupts reception, so it happens only when listening is on and one of its
        // own settings changed. A change of theme alone leaves the listeners running.
        if (live->isListening() && before.listenerDiffers(after)) {
            live->stopListening();
            live->startListening();
        }
        web->reloadFilters();
        context->setMultiTab(s->multiTab());
        // New copies are always stored, but open log files are replaced only if one of the three
        // options differs. restart() does nothing while no log is written, and the next start()
        // uses the new values.
        if (writing->setFileOptions(s->logPerDevice(), s->dirPerDevice(), s->filesUseDeviceLabels()))
            writing->restart();
        updateWindowTitle();
    }
    // Compared outside the accepted branch and with the settings as they are now, so a theme
    // change is noticed however the dialog was closed.
    if (Settings::instance()->darkTheme() != before.darkTheme) {
        prompter->information(this, QStringLiteral("Theme changed"),
                              QStringLiteral("Application must be restarted to apply new theme"));
        // Ends the loop without the close handling.
        QCoreApplication::exit(0);
    }
}

void MainWindow::showHighlightDialog()
{
    HighlightDialog dialog(this);
    if (prompter->run(dialog) == QDialog::Accepted)
        viewers->rehighlight();
}

void MainWindow::showLabels()
{
    LabelsDialog dialog(this);
    prompter->run(dialog);
    // The dialog's result is not looked at, so tabs and log files are brought up to date even
    // after a cancel.
    viewers->updateTabLabels();
    // File names contain the labels only with both options on; the restart then creates a writer
    // that names its files afresh.
    if (writing->logPerDevice() && writing->filesUseDeviceLabels())
        writing->restart();
}

void MainWindow::showSearchTab()
{
    QStringList names;
    QStringList toolTips;
    QString current;
    viewers->tabNames(names, toolTips, current);
    SearchTabDialog dialog(names, toolTips, current, this);
    if (prompter->run(dialog) != QDialog::Accepted)
        return;
    const QString name = dialog.selectedName();
    if (!name.isEmpty())
        viewers->switchToTab(name);
}

void MainWindow::showAbout()
{
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("About"));
    box.setTextFormat(Qt::RichText);
    // The date is when this source file was last compiled, not necessarily the rest of the
    // program. Passing all values to one arg() call fills the placeholders in a single pass, so a
    // percent sign in a value is not mistaken for one.
    const QString version = QStringLiteral("version: %1.%2 %3(%4)")
                                .arg(QString::number(QUILLON_VERSION_MAJOR), QString::number(QUILLON_VERSION_MINOR),
                                     QString(), QLatin1String(__DATE__));
    // qVersion() reports the Qt library in use at run time, which can differ from the one compiled
    // against.
    box.setText(
        QStringLiteral(
            "<p><b>Quillon</b></p>"
            "<p>A tool that captures, records and analyses the syslog of session border controllers, "
            "media gateways and IP phones.</p>"
            "<p><i>%1</i><br><i>Support: <a href=\"mailto:support@quillon.invalid\">support@quillon.invalid</a></i></p>"
            "<hr>"
            "<p><i>This software is provided as is, without warranty of any kind. Use it at your own risk.</i></p>"
            "<p><i>Quillon is the property of its authors. All rights reserved.</i></p>"
            "<p><i>Built with the <a href=\"https://www.qt.io/\">Qt framework</a> %2 under the "
            "<a href=\"https://www.gnu.org/licenses/lgpl-3.0.html\">LGPL 3</a> licence.</i></p>")
            .arg(version, QString::fromLatin1(qVersion())));
    prompter->run(box);
}

void MainWindow::showHelp()
{
    auto* dialog = new HelpDialog(this);
    prompter->run(*dialog);
    delete dialog;
}

void MainWindow::showFormats()
{
    auto* dialog = new FormatsDialog(this);
    prompter->run(*dialog);
    delete dialog;
}

void MainWindow::showHistory()
{
    auto* dialog = new HistoryDialog(this);
    prompter->run(*dialog);
    delete dialog;
}

void MainWindow::onUpgradeAvailable(int major, int minor)
{
    showUpdateNotice(major, minor, this);
}

void MainWindow::find()
{
    QString selected;
    if (LogViewer* viewer = viewers->currentViewer())
        selected = viewer->textCursor().selectedText();
    QLineEdit* edit = menu->searchLineEdit();
    // A selection of 1 to 39 characters becomes the search text. With none, or with 40 or more,
    // the previous search text stays.
    if (!selected.isEmpty() && selected.size() < 40)
        edit->setText(selected);
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

void MainWindow::findNext()
{
    const QString text = menu->searchLineEdit()->text();
    if (!text.isEmpty())
        viewers->findNext(text);
}

void MainWindow::findPrevious()
{
    const QString text = menu->searchLineEdit()->text();
    if (!text.isEmpty())
        viewers->findPrevious(text);
}

void MainWindow::gotoLine()
{
    GotoLineDialog dialog(this);
    // Without a current tab the dialog still opens, but the line entered goes nowhere.
    if (LogViewer* viewer = viewers->currentViewer())
        connect(&dialog, &GotoLineDialog::gotoLine, viewer, &LogViewer::gotoLine);
    prompter->run(dialog);
}

void MainWindow::zoomIn()
{
    viewers->zoom(1);
}

void MainWindow::zoomOut()
{
    viewers->zoom(-1);
}

void MainWindow::zoomNormal()
{
    viewers->zoomNormal();
}

void MainWindow::toggleLineWrap()
{
    // The window keeps the wrap state itself and passes it to both the views and the menu, so the
    // check mark and the text agree.
    lineWrap = !lineWrap;
    viewers->setLineWrap(lineWrap);
    menu->setLineWrapChecked(lineWrap);
}

void MainWindow::saveAs()
{
    Settings* s = Settings::instance();
    const QString path = prompter->saveFileName(
        this, QStringLiteral("Save As"), s->recentDirectory() + QStringLiteral("/syslog.txt"),
        QStringLiteral("Text File (*.txt);;") + Prompter::allFilesFilter(), Prompter::Overwrite::Confirm);
    if (path.isEmpty())
        return;
    // Remembered before the file is opened, so the folder is suggested next time even if the write
    // fails.
    s->setRecentDirectory(QFileInfo(path).absolutePath());
    QFile file(path);
    // Text mode turns each line feed into the platform's line ending, so the loop below writes a
    // plain one everywhere. An existing file is emptied on opening, and without a current tab it
    // stays empty.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        showError(QStringLiteral("Can't write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    if (LogViewer* viewer = viewers->currentViewer()) {
        // Every line ends with a line feed; the empty block after the last one is no line.
        const QTextDocument* doc = viewer->document();
        for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
            // Text "a", line feed, "b", line feed has three blocks, the last one empty: two lines
            // are written. Without the final line feed there are two blocks and the file comes out
            // the same. An empty document gives an empty file.
            if (b == doc->lastBlock() && b.text().isEmpty())
                break;
            file.write(b.text().toUtf8());
            file.write("\n", 1);
        }
    }
    // Single writes are not checked. flush() pushes out what is still buffered, and error() also
    // keeps a failure from an earlier write, so one test covers the whole loop.
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        showError(QStringLiteral("Can't write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    file.close();
}

// While writing one file per device, the file the current tab's device really goes to; while
// writing one file, that file. Empty when the current tab's text is written nowhere.
QString MainWindow::writtenFileOfCurrentTab() const
{
    if (!writing->isWriting())
        return QString();
    // With a single log, every tab gets that file, whatever source the tab shows.
    if (!writing->logPerDevice())
        return writing->path();
    const TabInfo* tab = viewers->tabOf(viewers->currentViewer());
    // Tabs showing a file and the tab with the shared key have no device file of their own, so the
    // caller falls back to a copy of the text.
    if (!tab || !DeviceKeys::isLiveSource(tab->source) || tab->deviceKey == DeviceKeys::SharedKey)
        return QString();
    const QString path = writing->fileOf(tab->deviceKey);
    // The writer can name a file that is not on disk; a viewer should not be started on it.
    return QFileInfo::exists(path) ? path : QString();
}

void MainWindow::openInExternalViewer()
{
    const QString program = Settings::instance()->externalViewer();
    QString argument = writtenFileOfCurrentTab();
    // The fallback is a snapshot of the current tab: lines that arrive later do not reach the
    // copy, whereas a log file goes on growing.
    if (argument.isEmpty()) {
        const QString path = privateTempPath(QStringLiteral("syslog.txt"));
        if (path.isEmpty())
            return;
        // Removing a copy left by an earlier call lets the open below create a new file.
        QFile::remove(path);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return;
        if (LogViewer* viewer = viewers->currentViewer())
            file.write(viewer->toPlainText().toUtf8());
        // Closing writes out the buffer, so the viewer finds the complete text when it starts.
        file.close();
        argument = QFileInfo(path).absoluteFilePath();
    }
    // The path is passed as a list element, so spaces in it need no quoting. The viewer runs on
    // its own and stays open after this program ends; only a failure to start is reported.
    if (!QProcess::startDetached(program, QStringList{argument}))
        showError(QStringLiteral("Can't start the external viewer %1.").arg(QDir::toNativeSeparators(program)));
}

// Serves both the menu command and the auto-connect timer.
void MainWindow::onConnectTriggered()
{
    web->connectToDevice();
}

void MainWindow::onDisconnectRequested(const QString& name)
{
    web->disconnectFrom(name);
}

void MainWindow::toggleCapture()
{
    capture->toggle();
}

// Listening may be announced before initialize() has created the capture, hence the null test.
// Callers do not check first whether a capture is running.
void MainWindow::stopCapture()
{
    // Capture and listening exclude each other; a running capture stops here.
    if (capture)
        capture->stop();
}
