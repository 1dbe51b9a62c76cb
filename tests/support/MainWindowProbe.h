/*
 * Forwards calls to the main window or to the parts it holds: `context` for totals and tab mode,
 * `live` for listening, `writing` for the log file and `files` for opening and monitoring. The
 * window pointer is the probe's only state, so a getter reads the value of the moment and a
 * command takes effect on the window at once. A test can thus mix probe calls with real user
 * input.
 */
#pragma once

#include "app/FileOpening.h"
#include "app/LiveSources.h"
#include "app/LogWriting.h"
#include "app/MainWindow.h"
#include "app/WebConnections.h"
#include "app/WindowContext.h"

#include <QString>
#include <QStringList>

// Reaches into the main window the way its own handlers do (the window names this class its
// friend), so tests and benches drive the real code paths. Header only: it needs the UI library.
class MainWindowProbe
{
public:
    // The pointer is borrowed: the window must outlive the probe.
    explicit MainWindowProbe(MainWindow* window)
        : w(window)
    { }

    // Parts of the window.
    LogViewerManager* viewers() const { return w->viewers; }
    TabWidget* tabs() const { return w->tabs; }
    MenuBar* menu() const { return w->menu; }
    StatusBar* status() const { return w->status; }
    // The window keeps ownership of the object behind this pointer; callers must not delete it.
    WebConnections* web() const { return w->web.get(); }

    // Totals.
    LineTotals& totals() const { return w->context->totals(); }
    int total() const { return w->context->totals().lines; }
    int errors() const { return w->context->totals().errors; }
    // Sets only the line count that total() reads back; the error count keeps its value.
    void setTotal(int t) { w->context->totals().lines = t; }

    // Listening.
    SyslogListener* udp() const { return w->live->udpListener(); }
    bool listening() const { return w->isListening(); }
    bool overloaded() const { return w->live->isOverloaded(); }
    void startListening() { w->live->startListening(); }
    void stopListening() { w->live->stopListening(); }
    void togglePause() { w->live->togglePause(); }
    // The batch is passed on by non-const reference, so the caller needs a named object.
    void routeBatch(SyslogBatch& b) { w->live->routeBatch(b); }
    // Goes to the window itself, not to `live` as the neighbouring commands do.
    void toggleCapture() { w->toggleCapture(); }

    // Writing.
    FileWriter* writer() const { return w->writing->writer(); }
    QString writePath() const { return w->writing->path(); }
    void setWritePath(const QString& path) { w->writing->setPath(path); }
    void startWriting() { w->writing->start(); }
    // Returns once what was queued is on disk.
    void stopWriting() { w->writing->stop(); }
    void toggleWriteLog() { w->writing->toggle(); }
    void writeLogAs() { w->writing->writeAs(); }
    void setLogPerDevice(bool on)
    {
        // The three options are set in one call, so the other two are read back and passed
        // unchanged; a constant in their place would reset them.
        w->writing->setFileOptions(on, w->writing->dirPerDevice(), w->writing->filesUseDeviceLabels());
    }
    QString fileOf(const QString& deviceKey) const { return w->writing->fileOf(deviceKey); }

    // Files.
    bool reading() const { return w->files->isReading(); }
    bool following() const { return w->files->isFollowing(); }
    void open() { w->files->open(); }
    void openFiles(const QStringList& files, bool monitor) { w->files->openFiles(files, monitor); }
    void toggleMonitor() { w->files->toggleMonitor(); }
    void paste() { w->files->paste(); }

    // The window's own commands.
    void showOptions() { w->showOptions(); }
    void setFreeze(bool on) { w->setFreeze(on); }
    void setMultiTab(bool on) { w->context->setMultiTab(on); }
    void toggleLineWrap() { w->toggleLineWrap(); }
    bool lineWrap() const { return w->lineWrap; }
    void find() { w->find(); }
    void findNext() { w->findNext(); }
    void findPrevious() { w->findPrevious(); }
    void saveAs() { w->saveAs(); }
    void openInExternalViewer() { w->openInExternalViewer(); }
    void updateWindowTitle() { w->updateWindowTitle(); }

private:
    MainWindow* w;
};
