#include "app/MainWindow.h"

#include "app/MenuBar.h"
#include "app/StatusBar.h"
#include "views/TabWidget.h"
#include "dialogs/HelpDialog.h"
#include "dialogs/HighlightDialog.h"
#include "dialogs/LabelsDialog.h"
#include "dialogs/OptionDialog.h"
#include "dialogs/UpdateNotice.h"
#include "dialogs/UpgradeCheck.h"
#include "import/FileReader.h"
#include "import/TempFiles.h"
#include "reception/FileWriter.h"
#include "reception/SyslogBatch.h"
#include "reception/SyslogListener.h"
#include "reception/SyslogListenerTcp.h"
#include "settings/Settings.h"
#include "sipflow/ui/SipFlowLauncher.h"
#include "views/GotoLineDialog.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"
#include "views/SearchLineEdit.h"
#include "reception/DeviceKeys.h"
#include "reception/DisplayLine.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>

#include <climits>

namespace {

const QString& kSyslogSource = DeviceKeys::SyslogSource;
const QString kWaitForLoad = QStringLiteral("Wait until the file is fully loaded.");
constexpr int kTotalLimit = 10000000;

int addWrapped(int total, int n)
{
    const qint64 sum = qint64(total) + n;
    return sum >= kTotalLimit ? 0 : int(sum);
}

} // namespace

MainWindow::MainWindow(const QString& fileName, bool writeLog, bool monitor, bool start, QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowIcon(QIcon(QStringLiteral(":/images/face-monkey.ico")));
    setContextMenuPolicy(Qt::NoContextMenu);

    initialize(fileName, writeLog);

    Settings* s = Settings::instance();
    if (s->autoConnect()) {
        if (writeLogEnabled)
            resumeWriting();
    } else if (writeLog || fileName.isEmpty()) {
        if (s->autoStartSyslog() || start)
            startListening();
    } else if (QFileInfo(fileName).isFile() && QFileInfo(fileName).isReadable()) {
        menu->addRecentFile(fileName);
        openFiles(QStringList{fileName}, monitor);
    } else if (s->autoStartSyslog() || start) {
        startListening();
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

    connect(menu, &MenuBar::aboutTriggered, this, &MainWindow::showAbout);
    connect(menu, &MenuBar::openTriggered, this, &MainWindow::open);
    connect(menu, &MenuBar::openRecentTriggered, this, &MainWindow::openRecent);
    connect(menu, &MenuBar::monitorTriggered, this, &MainWindow::toggleMonitor);
    connect(menu, &MenuBar::captureTriggered, this, &MainWindow::toggleCapture);
    connect(menu, &MenuBar::newTriggered, this, &MainWindow::clear);
    connect(menu, &MenuBar::pasteTriggered, this, &MainWindow::paste);
    connect(menu, &MenuBar::pauseTriggered, this, &MainWindow::togglePause);
    connect(menu, &MenuBar::connectTriggered, this, &MainWindow::onConnectTriggered);
    connect(menu, &MenuBar::disconnectTriggered, this, &MainWindow::onDisconnectRequested);
    connect(menu, &MenuBar::writeTriggered, this, &MainWindow::toggleWriteLog);
    connect(menu, &MenuBar::saveTriggered, this, &MainWindow::saveAs);
    connect(menu, &MenuBar::writeAsTriggered, this, &MainWindow::writeLogAs);
    connect(menu, &MenuBar::findTriggered, this, &MainWindow::find);
    connect(menu, &MenuBar::findNextTriggered, this, &MainWindow::findNext);
    connect(menu, &MenuBar::findPreviousTriggered, this, &MainWindow::findPrevious);
    connect(menu, &MenuBar::gotoLineTriggered, this, &MainWindow::gotoLine);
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

    status = new StatusBar(this);
    setStatusBar(status);
    connect(status, &StatusBar::findErrTriggered, menu, &MenuBar::findErrors);
    connect(status, &StatusBar::findWarnTriggered, menu, &MenuBar::findWarnings);

    tabs = new TabWidget(this);
    viewers = new LogViewerManager(tabs, this);
    connect(viewers, &LogViewerManager::cursorPositionChanged, this, &MainWindow::updateCursorPosition);
    connect(viewers, &LogViewerManager::fileDropped, this, &MainWindow::onFilesDropped);
    connect(tabs, &QTabWidget::currentChanged, this, &MainWindow::onCurrentTabChanged);
    connect(viewers, &LogViewerManager::allTabsClosed, this, &MainWindow::onCurrentTabChanged);
    connect(menu, &MenuBar::sipFlowTriggered, viewers, &LogViewerManager::showSipFlow);
    connect(menu, &MenuBar::sipFlowAllTriggered, viewers, &LogViewerManager::showSipFlowAll);
    new SipFlowLauncher(viewers, this);
    connect(menu, &MenuBar::autoScrollToggled, viewers, &LogViewerManager::setAutoScrollDisabled);
    connect(menu, &MenuBar::freezeToggled, this, &MainWindow::setFreeze);
    setCentralWidget(tabs);

    fileReader = nullptr;
    loadProgress = nullptr;
    updateInterval = s->syslogUpdateInterval();
    overloadThreshold = s->overloadThreshold();
    overloadDebug = s->overloadDebug();

    pollTimer = new QTimer(this);
    connect(pollTimer, &QTimer::timeout, this, &MainWindow::pollSyslog);
    pollTimer->start(updateInterval);
    webTimer = new QTimer(this);
    connect(webTimer, &QTimer::timeout, this, &MainWindow::pollWebConnections);
    webTimer->start(updateInterval);

    if (writeLog) {
        writeLogEnabled = true;
        if (!fileName.isEmpty())
            writePath = fileName;
    } else {
        writeLogEnabled = s->writeLog();
    }

    multiTab = s->multiTab();
    logPerDevice = s->logPerDevice();
    dirPerDevice = s->dirPerDevice();
    filesUseDeviceLabels = s->filesUseDeviceLabels();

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
        if (pos != QPoint(0, 0))
            move(pos);
        const QSize size = s->windowSize();
        if (size.width() > 0 && size.height() > 0)
            resize(size);
        if (s->windowMaximized())
            setWindowState(windowState() | Qt::WindowMaximized);
        return;
    }
    const QFontMetrics metrics(s->font());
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
    if (!maximized) {
        s->setWindowPosition(pos());
        s->setWindowSize(size());
    }
    // Web connections come with their control; nothing runs on them yet.
    webConnections.clear();
    viewers->closeSipFlowDialogs();
    QMainWindow::closeEvent(event);
}

MainWindow::~MainWindow()
{
    pollTimer->stop();
    webTimer->stop();
    // Tearing down tabs and views emits signals that must not reach a half-destroyed window.
    disconnect(tabs, nullptr, this, nullptr);
    disconnect(viewers, nullptr, this, nullptr);
    disconnect(menu, nullptr, this, nullptr);
    SyslogListener* udp = udpListener;
    SyslogListenerTcp* tcp = tcpListener;
    udpListener = nullptr;
    tcpListener = nullptr;
    if (udp)
        udp->stop();
    if (tcp)
        tcp->stop();
    // What the listeners still hold reaches the log file; nothing is shown any more.
    frozen = true;
    drainListeners(udp, tcp);
    updateListenerState();
    capture = nullptr;
    menu->setCapturing(false);
    if (fileReader) {
        fileReader->stop();
        fileReader = nullptr;
    }
    delete loadProgress;
    loadProgress = nullptr;
    if (writer) {
        writer->stop();
        writer = nullptr;
    }
    menu->setWriting(false);
    updateWindowTitle();
    delete viewers;
    viewers = nullptr;
}

bool MainWindow::isListening() const
{
    return udpListener || tcpListener;
}

bool MainWindow::isCapturing() const
{
    return capture != nullptr;
}

void MainWindow::showError(const QString& text)
{
    QMessageBox::warning(this, QStringLiteral("Error"), text);
}

void MainWindow::startListening()
{
    if (udpListener || tcpListener)
        return;

    // Capture and listening exclude each other: a capture would be stopped here.
    capture = nullptr;
    updateListenerState();
    menu->setCapturing(false);

    if (viewers->hasFileViewers()) {
        if (fileReader) {
            if (fileReader->isMonitoring()) {
                stopFileMonitor();
            } else {
                QMessageBox::information(this, QStringLiteral("Information"), kWaitForLoad);
                return;
            }
        }
        if (Settings::instance()->openClearsTabs())
            clear();
    }

    if (LogViewer* viewer = viewers->currentViewer(); viewer && !viewer->isReadOnly()) {
        viewers->setEditable(false);
        menu->uncheckEdit();
    }

    overloaded = false;
    Settings* s = Settings::instance();
    if (s->syslogPort() > 0) {
        udpListener = new SyslogListener(this);
        SyslogListener* l = udpListener;
        connect(l, &SyslogListener::error, this, [this, l] {
            if (l == udpListener)
                onUdpListenerError();
        });
        connect(l, &SyslogListener::running, this, [this, l] {
            if (l == udpListener)
                onListenerRunning();
        });
        connect(l, &QThread::finished, l, &QObject::deleteLater);
        l->start(QThread::InheritPriority);
    }
    if (s->syslogTcpPort() > 0) {
        tcpListener = new SyslogListenerTcp(this, s->syslogTcpSecure());
        SyslogListenerTcp* l = tcpListener;
        // Queued: the handler stops the listener, which must not happen inside its own emit.
        connect(
            l, &SyslogListenerTcp::error, this,
            [this, l](const QString& reason) {
                if (l == tcpListener)
                    onTcpListenerError(reason);
            },
            Qt::QueuedConnection);
        if (s->syslogPort() <= 0 && writeLogEnabled)
            resumeWriting();
    }
    updateListenerState();
}

void MainWindow::stopListening()
{
    SyslogListener* udp = udpListener;
    SyslogListenerTcp* tcp = tcpListener;
    udpListener = nullptr;
    tcpListener = nullptr;
    if (udp)
        udp->stop();
    if (tcp)
        tcp->stop();
    drainListeners(udp, tcp);
    if (tcp)
        tcp->deleteLater();
    updateListenerState();
}

// What a stopped listener still holds is written (and shown) before it is dropped.
void MainWindow::drainListeners(SyslogListener* udp, SyslogListenerTcp* tcp)
{
    SyslogBatch batch;
    while (udp && udp->takeBatch(batch) >= 0) {
        routeBatch(batch);
        batch = SyslogBatch();
    }
    while (tcp && tcp->takeBatch(batch) >= 0) {
        routeBatch(batch);
        batch = SyslogBatch();
    }
    status->setTotals(totalCount, errorCount, warningCount);
}

void MainWindow::togglePause()
{
    if (udpListener || tcpListener)
        stopListening();
    else
        startListening();
}

void MainWindow::updateListenerState()
{
    menu->setListening(udpListener || tcpListener);
    status->setListenerState(udpListener != nullptr, tcpListener != nullptr, capture != nullptr);
}

void MainWindow::onUdpListenerError()
{
    udpListener = nullptr;
    updateListenerState();
    showError(QStringLiteral("Can't start listening on UDP port %1.\nClose other syslog servers.")
                  .arg(Settings::instance()->syslogPort()));
}

void MainWindow::onTcpListenerError(const QString& reason)
{
    SyslogListenerTcp* tcp = tcpListener;
    tcpListener = nullptr;
    if (tcp) {
        tcp->stop();
        drainListeners(nullptr, tcp);
        tcp->deleteLater();
    }
    updateListenerState();
    showError(reason);
}

void MainWindow::pollSyslog()
{
    SyslogBatch batch;
    int backlog = -1;
    if (udpListener)
        backlog = udpListener->takeBatch(batch);
    if (backlog < 0 && tcpListener)
        backlog = tcpListener->takeBatch(batch);
    if (backlog < 0) {
        if (pollTimer->interval() == 0)
            pollTimer->start(updateInterval);
        return;
    }

    routeBatch(batch);
    status->setTotals(totalCount, overloadDebug ? backlog : errorCount, warningCount);

    if (overloaded) {
        if (backlog == 0)
            setOverload(false);
    } else if (backlog > overloadThreshold) {
        setOverload(true);
    }
    if (pollTimer->interval() != 0)
        pollTimer->start(0);
}

void MainWindow::routeBatch(SyslogBatch& batch)
{
    QString* text = batch.text;
    batch.text = nullptr;
    if (!text)
        return;
    if (!batch.deviceKey.isEmpty()) {
        if (writer && logPerDevice)
            writer->write(batch.deviceKey, *text);
        if (!overloaded && !frozen) {
            if (multiTab)
                viewers->addData(text, batch.deviceKey, kSyslogSource);
            lastSource = batch.deviceKey;
        }
    } else {
        if (writer && !logPerDevice)
            writer->write(QString(), *text);
        if (!multiTab && !overloaded && !frozen)
            viewers->addData(text, DeviceKeys::SharedKey, kSyslogSource);
        if (totalCount == 0 && writer && logPerDevice)
            QTimer::singleShot(1000, this, &MainWindow::updateWindowTitle);
        totalCount = addWrapped(totalCount, batch.lines);
        errorCount = addWrapped(errorCount, batch.errors);
        warningCount = addWrapped(warningCount, batch.warnings);
    }
    delete text;
    if (viewers->currentFileName() != titleSource)
        updateWindowTitle();
}

void MainWindow::setOverload(bool on)
{
    if (!on) {
        overloaded = false;
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    QString line;
    DisplayLine::appendTime(line, Settings::instance()->useDate() ? d.month() : 0, d.day(), t.hour(), t.minute(),
                            t.second(), t.msec());
    QString address = lastSource;
    if (address.endsWith(DeviceKeys::TcpSuffix) || address.endsWith(DeviceKeys::TlsSuffix))
        address.chop(4);
    DisplayLine::appendSource(line, address, !multiTab, DisplayLine::SourceWidth::SixteenOnDot);
    DisplayLine::appendFacilitySeverity(line, QLatin1StringView("syslog.warning"));
    line += QLatin1String("Too much traffic - some messages are not displayed\n");
    viewers->addData(&line, multiTab ? lastSource : DeviceKeys::SharedKey, kSyslogSource);
    overloaded = true;
}

void MainWindow::onCurrentTabChanged()
{
    LogViewer* viewer = viewers->currentViewer();
    if (!viewer)
        return;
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
    frozen = on;
}

void MainWindow::setEditable(bool on)
{
    if (on)
        stopListening();
    viewers->setEditable(on);
}

void MainWindow::clear()
{
    viewers->clear(1);
    viewers->restoreProtectedTabs();
    totalCount = errorCount = warningCount = 0;
    updateWindowTitle();
    status->setTotals(0, 0, 0);
}

void MainWindow::updateCursorPosition()
{
    if (LogViewer* viewer = viewers->currentViewer()) {
        const QTextCursor cursor = viewer->textCursor();
        status->setLineColumn(cursor.blockNumber(), cursor.columnNumber());
    }
}

void MainWindow::startWriting()
{
    writer = new FileWriter(writePath, logPerDevice, dirPerDevice, filesUseDeviceLabels, this);
    FileWriter* w = writer;
    connect(w, &FileWriter::openFailed, this, [this, w](const QString& path, const QString& reason) {
        if (w == writer)
            onWriterError(QStringLiteral("Can't open log file %1.\n%2").arg(QDir::toNativeSeparators(path), reason));
    });
    connect(w, &FileWriter::writeFailed, this, [this, w](const QString& path, const QString& reason) {
        if (w == writer)
            onWriterError(QStringLiteral("Can't write log file %1.\n%2").arg(QDir::toNativeSeparators(path), reason));
    });
    connect(w, &QThread::finished, w, &QObject::deleteLater);
    w->start(QThread::InheritPriority);
    menu->setWriting(true);
    updateWindowTitle();
}

void MainWindow::stopWriting()
{
    if (writer)
        writer->stop();
    writer = nullptr;
    menu->setWriting(false);
    updateWindowTitle();
}

void MainWindow::onWriterError(const QString& reason)
{
    stopWriting();
    status->setWriteLog(false);
    showError(reason);
}

void MainWindow::toggleWriteLog()
{
    if (writer) {
        stopWriting();
        Settings::instance()->setWriteLog(false);
        status->setWriteLog(false);
    } else if (!writePath.isEmpty()) {
        startWriting();
        Settings::instance()->setWriteLog(true);
        status->setWriteLog(writer != nullptr);
    } else {
        writeLogAs();
    }
}

void MainWindow::writeLogAs()
{
    if (writer)
        return;
    Settings* s = Settings::instance();
    writePath = QFileDialog::getSaveFileName(this, QStringLiteral("Write Log As"),
                                             writePath.isEmpty() ? s->recentWriteFile() : writePath,
                                             QStringLiteral("Text File (*.txt);;All Files (*.*)"), nullptr,
                                             QFileDialog::DontConfirmOverwrite);
    if (writePath.isEmpty())
        return;
    s->setRecentWriteFile(writePath);
    s->setWriteLog(true);
    startWriting();
    status->setWriteLog(writer != nullptr);
}

void MainWindow::resumeWriting()
{
    if (writePath.isEmpty())
        writePath = Settings::instance()->recentWriteFile();
    if (writePath.isEmpty()) {
        writeLogEnabled = false;
        return;
    }
    if (!writer) {
        startWriting();
        status->setWriteLog(writer != nullptr);
    }
    writeLogEnabled = false;
}

void MainWindow::onListenerRunning()
{
    if (writeLogEnabled)
        resumeWriting();
}

void MainWindow::updateWindowTitle()
{
    QString title = QStringLiteral("Quillon");
    const QString source = viewers->currentFileName();
    titleSource = source;
    if (!source.isEmpty())
        title += QStringLiteral(" - [%1]").arg(source);
    if (!source.isEmpty() && !DeviceKeys::isLiveSource(source)) {
        if (fileReader && fileReader->isMonitoring())
            title += QLatin1String(" - monitor");
    } else if (writer) {
        QString path;
        if (!logPerDevice) {
            path = writePath;
        } else {
            const QFileInfo info(writePath);
            QString device = QStringLiteral("<ip>");
            if (totalCount > 0 && tabs->currentIndex() >= 0)
                device = writer->deviceLabel(tabs->tabToolTip(tabs->currentIndex())).replace(QLatin1Char(':'), QLatin1Char('_'));
            const QString dir = info.absolutePath();
            if (!dir.isEmpty())
                path = dir + QLatin1Char('/');
            if (dirPerDevice)
                path += device + QLatin1Char('/');
            path += info.completeBaseName() + QLatin1Char('_') + device;
            if (!info.suffix().isEmpty())
                path += QLatin1Char('.') + info.suffix();
        }
        title += QStringLiteral(" - writing log to [%1]").arg(QDir::toNativeSeparators(path));
    }
    setWindowTitle(title);
}

namespace {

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
        return {s->syslogPort(),       s->syslogTcpPort(),     s->syslogTcpSecure(),
                s->tlsKey(),           s->tlsCertificate(),    s->tlsCACertificate(),
                s->syslogInterface(),  s->ipFilter(),          s->allowedIPs(),
                s->blockedIPs(),       s->receiveFilter(),     s->blockedReceivePattern(),
                s->receiveFilterMode(), s->receiveSeverities(), s->reorderPackets(),
                s->useDate(),          s->darkTheme()};
    }

    bool receiveFilterDiffers(const OptionsSnapshot& o) const
    {
        return receiveFilter != o.receiveFilter || blockedReceivePattern != o.blockedReceivePattern
            || receiveFilterMode != o.receiveFilterMode || receiveSeverities != o.receiveSeverities;
    }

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
    connect(&dialog, &QDialog::accepted, viewers, &LogViewerManager::applySettings);
    const OptionsSnapshot before = OptionsSnapshot::take();
    if (dialog.exec() == QDialog::Accepted) {
        Settings* s = Settings::instance();
        const OptionsSnapshot after = OptionsSnapshot::take();
        if ((udpListener || tcpListener) && before.listenerDiffers(after)) {
            stopListening();
            startListening();
        }
        // Open web connections would reload their receive filter here.
        multiTab = s->multiTab();
        if (s->logPerDevice() != logPerDevice || s->dirPerDevice() != dirPerDevice
            || s->filesUseDeviceLabels() != filesUseDeviceLabels) {
            logPerDevice = s->logPerDevice();
            dirPerDevice = s->dirPerDevice();
            filesUseDeviceLabels = s->filesUseDeviceLabels();
            if (writer) {
                stopWriting();
                startWriting();
            }
        }
        updateWindowTitle();
    }
    if (Settings::instance()->darkTheme() != before.darkTheme) {
        QMessageBox::information(this, QStringLiteral("Theme changed"),
                                 QStringLiteral("Application must be restarted to apply new theme"), QMessageBox::Ok);
        // Ends the loop without the close handling.
        QCoreApplication::exit(0);
    }
}

void MainWindow::showHighlightDialog()
{
    HighlightDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        viewers->rehighlight();
}

void MainWindow::showLabels()
{
    LabelsDialog dialog(this);
    dialog.exec();
    viewers->updateTabLabels();
    if (writer && logPerDevice && filesUseDeviceLabels) {
        stopWriting();
        startWriting();
    }
}

void MainWindow::showSearchTab()
{
    // The Switch Tab dialog comes with the tab menu.
}

void MainWindow::showAbout()
{
    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("About"));
    box.setTextFormat(Qt::RichText);
    const QString version = QStringLiteral("version: %1.%2 %3(%4)")
                                .arg(QString::number(QUILLON_VERSION_MAJOR), QString::number(QUILLON_VERSION_MINOR),
                                     QString(), QLatin1String(__DATE__));
    box.setText(QStringLiteral(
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
    box.exec();
}

void MainWindow::showHelp()
{
    auto* dialog = new HelpDialog(this);
    dialog->exec();
    delete dialog;
}

void MainWindow::showFormats()
{
    auto* dialog = new FormatsDialog(this);
    dialog->exec();
    delete dialog;
}

void MainWindow::showHistory()
{
    auto* dialog = new HistoryDialog(this);
    dialog->exec();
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
    if (LogViewer* viewer = viewers->currentViewer())
        connect(&dialog, &GotoLineDialog::gotoLine, viewer, &LogViewer::gotoLine);
    dialog.exec();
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
    lineWrap = !lineWrap;
    viewers->setLineWrap(lineWrap);
    menu->setLineWrapChecked(lineWrap);
}

void MainWindow::saveAs()
{
    Settings* s = Settings::instance();
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Save As"),
                                                      s->recentDirectory() + QStringLiteral("/syslog.txt"),
                                                      QStringLiteral("Text File (*.txt);;All Files (*.*)"));
    if (path.isEmpty())
        return;
    s->setRecentDirectory(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        showError(QStringLiteral("Can't write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    if (LogViewer* viewer = viewers->currentViewer()) {
        for (QTextBlock b = viewer->document()->begin(); b.isValid(); b = b.next()) {
            file.write(b.text().toUtf8());
            file.write("\n", 1);
        }
    }
    if (!file.flush() || file.error() != QFileDevice::NoError) {
        showError(QStringLiteral("Can't write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
        return;
    }
    file.close();
}

void MainWindow::openInExternalViewer()
{
    const QString program = Settings::instance()->externalViewer();
    QString argument;
    if (writer) {
        argument = writePath;
    } else {
        const QString path = privateTempPath(QStringLiteral("syslog.txt"));
        if (path.isEmpty())
            return;
        QFile::remove(path);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
            return;
        if (LogViewer* viewer = viewers->currentViewer())
            file.write(viewer->toPlainText().toUtf8());
        file.close();
        argument = QFileInfo(path).absoluteFilePath();
    }
    QProcess::startDetached(program, QStringList{argument});
}

void MainWindow::open()
{
    Settings* s = Settings::instance();
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QString(), s->recentDirectory(),
        QStringLiteral("Log Files (*.txt *.log *.cap *.pcap *.pcapng *.csv *.xlsx *.json *.zrlog *.zrpcap *.zrcsv "
                       "*.zrxlsx *.zrjson);;All Files (*.*)"));
    if (files.isEmpty())
        return;
    s->setRecentDirectory(QFileInfo(files.first()).absolutePath());
    for (const QString& f : files)
        menu->addRecentFile(f);
    openFiles(files, false);
}

void MainWindow::openRecent(const QString& path)
{
    const QFileInfo info(path);
    if (info.isFile() && info.isReadable())
        openFiles(QStringList{path}, false);
    else
        showError(QStringLiteral("Can't open ") + path);
}

void MainWindow::toggleMonitor()
{
    if (fileReader) {
        if (fileReader->isMonitoring())
            stopFileMonitor();
        else
            QMessageBox::information(this, QStringLiteral("Information"), kWaitForLoad);
        return;
    }
    Settings* s = Settings::instance();
    const QString file = QFileDialog::getOpenFileName(this, QString(), s->recentDirectory(),
                                                      QStringLiteral("Log Files (*.txt *.log *.csv);;All Files (*.*)"));
    if (file.isEmpty())
        return;
    s->setRecentDirectory(QFileInfo(file).absolutePath());
    openFiles(QStringList{file}, true);
}

void MainWindow::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    if (text.size() <= 255 || !viewers->isEmpty())
        return;
    const QString path = privateTempPath(QStringLiteral("clipboard.txt"));
    bool written = false;
    if (!path.isEmpty()) {
        QFile::remove(path);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            written = file.write(text.toUtf8()) >= 0 && file.flush();
            file.close();
        }
        if (!written)
            QFile::remove(path);
    }
    if (!written) {
        showError(QStringLiteral("Can't write the pasted text to %1.")
                      .arg(path.isEmpty() ? QStringLiteral("a temporary file") : QDir::toNativeSeparators(path)));
        return;
    }
    openFiles(QStringList{path}, false);
}

void MainWindow::onFilesDropped(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    for (const QString& p : paths)
        menu->addRecentFile(p);
    openFiles(paths, false);
}

void MainWindow::openFiles(const QStringList& files, bool monitor)
{
    const bool clearing = Settings::instance()->openClearsTabs();
    if (clearing || monitor) {
        const bool hadListener = udpListener || tcpListener;
        if (hadListener) {
            stopListening();
        }
        capture = nullptr;
        updateListenerState();
        menu->setCapturing(false);
        if (writer) {
            writer->stop();
            writer = nullptr;
            menu->setWriting(false);
            updateWindowTitle();
            status->setWriteLog(false);
        }
    }
    if (fileReader) {
        if (fileReader->isMonitoring()) {
            fileReader->stop();
            fileReader = nullptr;
            updateWindowTitle();
            updateListenerState();
            menu->setMonitoring(false);
        } else {
            QMessageBox::information(this, QStringLiteral("Information"), kWaitForLoad);
            return;
        }
    }
    pendingFiles = files;
    appendToTabs = monitor ? false : !clearing;
    menu->uncheckEdit();
    loadNextFile(monitor);
}

void MainWindow::loadNextFile(bool monitor)
{
    if (pendingFiles.isEmpty())
        return;
    const QString path = pendingFiles.first();
    const auto hasSuffix = [&path](const char* plain, const char* twin) {
        return path.endsWith(QLatin1String(plain)) || path.endsWith(QLatin1String(twin));
    };
    // Converted and workbook files are read once; they cannot be followed.
    const QString kind = isPcapFile(path)                  ? QStringLiteral("pcap")
                         : hasSuffix(".json", ".zrjson") ? QStringLiteral("json")
                         : hasSuffix(".xlsx", ".zrxlsx") ? QStringLiteral("xlsx")
                                                           : QString();
    if (!kind.isEmpty() && monitor) {
        showError(QStringLiteral("Can't monitor %1 file.").arg(kind));
        return;
    }
    QString converted;
    if (kind == QLatin1String("pcap") && !convertPcapFile(path, converted))
        return;
    if (kind == QLatin1String("json") && !convertJsonFile(path, converted))
        return;

    loadProgress = new QProgressDialog(QStringLiteral("Loading file..."), QStringLiteral("Abort"), 0, 100, this,
                                       Qt::FramelessWindowHint);
    loadProgress->setCancelButton(nullptr);
    loadProgress->setWindowModality(Qt::WindowModal);
    // QProgressDialog shows itself after a delay by default; here it shows only on progress.
    loadProgress->setMinimumDuration(INT_MAX);
    loadProgress->setValue(0);
    loadProgress->hide();

    fileReader = new FileReader(this, monitor);
    titleDirty = true;
    FileReader* r = fileReader;
    connect(r, &FileReader::fileTooBig, this, &MainWindow::onFileTooBig, Qt::BlockingQueuedConnection);
    connect(r, &FileReader::readStarted, this, &MainWindow::onFileReadStarted, Qt::BlockingQueuedConnection);
    connect(r, &FileReader::readData, this, &MainWindow::onFileData, Qt::BlockingQueuedConnection);
    connect(r, &FileReader::readLines, this, &MainWindow::onFileReadLines, Qt::BlockingQueuedConnection);
    connect(r, &FileReader::readFinished, this, &MainWindow::onFileReadFinished);
    connect(r, &QThread::finished, this, [this, r] {
        if (r == fileReader)
            onFileReaderFinished();
    });
    connect(r, &FileReader::progress, this, &MainWindow::onFileProgress);

    viewers->closeSourceTabs(path);
    r->readFile(converted.isEmpty() ? path : converted);
}

void MainWindow::stopFileMonitor()
{
    if (fileReader)
        fileReader->stop();
    fileReader = nullptr;
    updateWindowTitle();
    updateListenerState();
    menu->setMonitoring(false);
}

void MainWindow::onFileTooBig(int megabytes)
{
    showError(QStringLiteral("File is too big. Maximum supported size is %1 MB.").arg(megabytes));
    delete loadProgress;
    loadProgress = nullptr;
}

void MainWindow::onFileReadStarted()
{
    totalCount = errorCount = warningCount = 0;
    if (!appendToTabs)
        viewers->clear(2);
    updateWindowTitle();
    status->setTotals(0, 0, 0);
    if (fileReader && fileReader->isMonitoring()) {
        updateListenerState();
        menu->setMonitoring(true);
    }
}

void MainWindow::onFileData(QString* text, const QString& host)
{
    const QString key = multiTab ? host : DeviceKeys::SharedKey;
    const QString source = pendingFiles.isEmpty() ? QString() : pendingFiles.first();
    if (fileReader && fileReader->isMonitoring()) {
        if (!frozen)
            viewers->addData(text, key, source);
        delete text;
    } else {
        viewers->loadData(text, key, source);
    }
    if (titleDirty) {
        updateWindowTitle();
        titleDirty = false;
    }
}

void MainWindow::onFileReadLines(int lines, int errors, int warnings)
{
    totalCount = addWrapped(totalCount, lines);
    errorCount += errors;
    warningCount += warnings;
    status->setTotals(totalCount, errorCount, warningCount);
}

void MainWindow::onFileProgress(int percent)
{
    if (!loadProgress)
        return;
    loadProgress->setValue(percent);
    if (percent < 100 && !loadProgress->isVisible())
        loadProgress->show();
}

void MainWindow::onFileReadFinished()
{
    if (loadProgress) {
        loadProgress->deleteLater();
        loadProgress = nullptr;
    }
}

void MainWindow::onFileReaderFinished()
{
    // A file that could not be opened ends without readFinished.
    if (loadProgress) {
        loadProgress->deleteLater();
        loadProgress = nullptr;
    }
    if (fileReader) {
        fileReader->deleteLater();
        fileReader = nullptr;
    }
    if (!pendingFiles.isEmpty())
        pendingFiles.removeFirst();
    if (!pendingFiles.isEmpty()) {
        appendToTabs = true;
        loadNextFile(false);
    }
}

bool MainWindow::isPcapFile(const QString& path)
{
    Q_UNUSED(path);
    // Capture files are not converted yet; they are read like any other file.
    return false;
}

bool MainWindow::convertPcapFile(const QString& path, QString& converted)
{
    Q_UNUSED(path);
    converted.clear();
    return false;
}

bool MainWindow::convertJsonFile(const QString& path, QString& converted)
{
    // Not converted yet: the file is read as text.
    Q_UNUSED(path);
    converted.clear();
    return true;
}

void MainWindow::onConnectTriggered()
{
}

void MainWindow::onDisconnectRequested(const QString& host)
{
    Q_UNUSED(host);
}

void MainWindow::pollWebConnections()
{
}

void MainWindow::toggleCapture()
{
}
