#pragma once

#include "reception/capture/Tshark.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class FileWriter;
class LogViewerManager;
class MenuBar;
class Prompter;
class QWidget;
class WiresharkListener;

// The main window's live capture: finds tshark, lets the user choose the interface, runs the
// capture thread in place of the syslog listeners and routes its text to the views ("wireshark"
// tabs) and to the log writer. Nothing changes before tshark was found, its interfaces were listed
// and the dialog was accepted.
class CaptureControl final : public QObject
{
    Q_OBJECT
public:
    enum class FileState { None, Loading, Following };

    // Where capture text goes, asked for every text.
    struct Routing
    {
        FileWriter* writer = nullptr;
        bool frozen = false;
        bool multiTab = true;
        bool logPerDevice = false;
    };

    // What the control asks of the window it belongs to. Every hook may be left empty.
    struct Hooks
    {
        std::function<FileState()> fileState; // the file reader: none, loading, following
        std::function<void()> stopFileMonitor; // stops following a file
        std::function<void()> clear; // clears the tabs and the totals
        std::function<void()> stopListening; // stops the UDP and TCP/TLS listeners
        std::function<void()> updateListenerState; // menu and status bar, reading isCapturing()
        std::function<Routing()> routing;
        std::function<void()> textShown; // capture text went to the views
    };

    // Boxes and the capture dialog go through `prompter`, on `window`.
    CaptureControl(QWidget* window, Prompter& prompter, LogViewerManager* viewers, MenuBar* menu, Hooks hooks);
    // Ends a running capture without calling back into the window.
    ~CaptureControl() override;

    bool isCapturing() const { return m_capture != nullptr; }
    // How long "-D" and "--version" may take (30 s).
    void setProgramTimeout(int milliseconds) { m_timeout = milliseconds; }

    // The menu entry: stops a running capture, or starts one.
    void toggle();
    // Stops and forgets the capture (waits for its thread, at most about 100 ms while tshark is
    // silent); texts still queued are dropped when they arrive, their counts still reported.
    void stop();

Q_SIGNALS:
    // Counts of every capture, also while the display is frozen and after a stop.
    void linesCounted(int lines, int errors, int warnings);

private:
    void start();
    void onStarted(quint64 id);
    void onError(quint64 id, const QString& reason);
    void onData(quint64 id, QString* text, const QString& deviceKey);
    void showError(const QString& text);
    void updateState();

    QWidget* m_window;
    Prompter& m_prompter;
    QPointer<LogViewerManager> m_viewers;
    QPointer<MenuBar> m_menu;
    Hooks m_hooks;
    WiresharkListener* m_capture = nullptr;
    // Which capture a queued signal comes from: a stopped listener may be gone by the time its
    // last texts arrive, and a new one may live at its address.
    quint64 m_captureId = 0;
    quint64 m_lastId = 0;
    int m_timeout = Tshark::RunTimeout;
};
