#pragma once

#include <QList>
#include <QMainWindow>
#include <QSize>
#include <QString>
#include <QStringList>

class DeviceConnector;
class FileReader;
class FileWriter;
class LogViewerManager;
class MenuBar;
class QCloseEvent;
class QProgressDialog;
class QTimer;
class StatusBar;
class SyslogListener;
class SyslogListenerTcp;
class TabWidget;
class UpgradeCheck;
class WiresharkListener;
struct SyslogBatch;

class MainWindow final : public QMainWindow
{
    Q_OBJECT
public:
    MainWindow(const QString& fileName, bool writeLog, bool monitor, bool start, QWidget* parent = nullptr);
    ~MainWindow() override;

    // First window size from the screen's available area and the view font's metrics.
    static QSize defaultWindowSize(const QSize& available, int zeroAdvance, int lineHeight);

    bool isListening() const;
    bool isCapturing() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    friend class MainWindowProbe;

    void initialize(const QString& fileName, bool writeLog);
    void restoreGeometryFromSettings();

    // Live syslog control and poll loop.
    void startListening();
    void stopListening();
    void togglePause();
    void updateListenerState();
    void onUdpListenerError();
    void onTcpListenerError(const QString& reason);
    void pollSyslog();
    void routeBatch(SyslogBatch& batch);
    void drainListeners(SyslogListener* udp, SyslogListenerTcp* tcp);
    void setOverload(bool on);
    void onCurrentTabChanged();
    void setFreeze(bool on);
    void setEditable(bool on);
    void clear();
    void updateCursorPosition();

    // Writing control and title.
    void startWriting();
    void stopWriting();
    void toggleWriteLog();
    void writeLogAs();
    void resumeWriting();
    void onListenerRunning();
    void onWriterError(const QString& reason);
    void updateWindowTitle();

    // Menu actions.
    void showOptions();
    void showHighlightDialog();
    void showLabels();
    void showSearchTab();
    void showAbout();
    void showHelp();
    void showFormats();
    void showHistory();
    void onUpgradeAvailable(int major, int minor);
    void find();
    void findNext();
    void findPrevious();
    void gotoLine();
    void zoomIn();
    void zoomOut();
    void zoomNormal();
    void toggleLineWrap();
    void saveAs();
    void openInExternalViewer();

    // The file road.
    void open();
    void openRecent(const QString& path);
    void toggleMonitor();
    void paste();
    void onFilesDropped(const QStringList& paths);
    void openFiles(const QStringList& files, bool monitor);
    void loadNextFile(bool monitor);
    void stopFileMonitor();
    void onFileTooBig(int megabytes);
    void onFileReadStarted();
    void onFileData(QString* text, const QString& host);
    void onFileReadLines(int lines, int errors, int warnings);
    void onFileProgress(int percent);
    void onFileReadFinished();
    void onFileReaderFinished();
    static bool isPcapFile(const QString& path);
    bool convertPcapFile(const QString& path, QString& converted);
    bool convertJsonFile(const QString& path, QString& converted);

    // Web connections and capture come with their own controls; these are their entry points.
    void onConnectTriggered();
    void onDisconnectRequested(const QString& host);
    void pollWebConnections();
    void toggleCapture();

    void showError(const QString& text);

    MenuBar* menu = nullptr;
    StatusBar* status = nullptr;
    TabWidget* tabs = nullptr;
    LogViewerManager* viewers = nullptr;
    FileReader* fileReader = nullptr;
    SyslogListener* udpListener = nullptr;
    SyslogListenerTcp* tcpListener = nullptr;
    QList<DeviceConnector*> webConnections;
    WiresharkListener* capture = nullptr;
    bool titleDirty = false;
    QProgressDialog* loadProgress = nullptr;
    int totalCount = 0;
    int errorCount = 0;
    int warningCount = 0;
    bool lineWrap = false;
    FileWriter* writer = nullptr;
    QString writePath;
    bool writeLogEnabled = false;
    UpgradeCheck* upgradeCheck = nullptr;
    QTimer* pollTimer = nullptr;
    int updateInterval = 0;
    int overloadThreshold = 0;
    bool overloaded = false;
    bool overloadDebug = false;
    QString lastSource;
    QTimer* webTimer = nullptr;
    bool frozen = false;
    bool multiTab = false;
    bool logPerDevice = false;
    bool dirPerDevice = false;
    bool filesUseDeviceLabels = false;
    bool appendToTabs = false;
    QStringList pendingFiles;
    // Source named in the title: live text that takes over the placeholder tab changes the
    // current tab's source without a tab change.
    QString titleSource;
};
