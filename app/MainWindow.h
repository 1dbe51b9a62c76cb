#pragma once

#include <QMainWindow>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class CaptureControl;
class FileOpening;
class LiveSources;
class LogViewerManager;
class LogWriting;
class MenuBar;
class Prompter;
class QCloseEvent;
class StatusBar;
class TabWidget;
class UpgradeCheck;
class WebConnections;
class WindowContext;

// The application's hub: builds the menu bar, the status bar, the tabs and the controllers of
// the sources of text (the file road, the live listeners, and beside them web connections and the
// capture), wires them together and to the menus, and shuts them down in order.
class MainWindow final : public QMainWindow
{
    Q_OBJECT
public:
    // Without a prompter the window asks through the real dialogs.
    MainWindow(const QString& fileName, bool writeLog, bool monitor, bool start, QWidget* parent = nullptr,
               Prompter* prompter = nullptr);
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

    void updateListenerState();
    void updateWindowTitle();
    void updateCursorPosition();
    void onCurrentTabChanged();
    void setFreeze(bool on);
    void setEditable(bool on);
    void clear();
    // A file request that empties the tabs stops listening, the capture and writing first.
    void stopLiveSources();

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
    QString writtenFileOfCurrentTab() const;

    // Web connections and the capture come with controllers of their own beside FileOpening and
    // LiveSources; these are where the window hands over to them.
    void onConnectTriggered();
    void onDisconnectRequested(const QString& name);
    void toggleCapture();
    void stopCapture();

    void showError(const QString& text);

    std::unique_ptr<Prompter> ownPrompter;
    Prompter* prompter = nullptr;
    MenuBar* menu = nullptr;
    StatusBar* status = nullptr;
    TabWidget* tabs = nullptr;
    LogViewerManager* viewers = nullptr;
    std::unique_ptr<WindowContext> context;
    std::unique_ptr<LogWriting> writing;
    std::unique_ptr<FileOpening> files;
    std::unique_ptr<LiveSources> live;
    std::unique_ptr<CaptureControl> capture;
    std::unique_ptr<WebConnections> web;
    UpgradeCheck* upgradeCheck = nullptr;
    bool lineWrap = false;
};
