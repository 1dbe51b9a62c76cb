#pragma once

#include "app/FileOpening.h"
#include "app/LogWriting.h"
#include "app/MainWindow.h"
#include "app/MenuBar.h"
#include "app/StatusBar.h"
#include "app/WebConnections.h"
#include "app/WindowContext.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"
#include "views/TabWidget.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTextDocumentFragment>

// Reaches into the main window the way its own handlers do, so the web tests drive the real paths.
class MainWindowProbe
{
public:
    explicit MainWindowProbe(MainWindow* window)
        : w(window)
    { }

    WebConnections* web() const { return w->web.get(); }
    LogViewerManager* viewers() const { return w->viewers; }
    TabWidget* tabs() const { return w->tabs; }
    MenuBar* menu() const { return w->menu; }
    LineTotals& totals() const { return w->context->totals(); }
    bool following() const { return w->files->isFollowing(); }
    bool reading() const { return w->files->isReading(); }

    void openFiles(const QStringList& files, bool monitor) { w->files->openFiles(files, monitor); }
    void setFreeze(bool on) { w->setFreeze(on); }
    void startWriting() { w->writing->start(); }
    // Returns once what was queued is on disk.
    void stopWriting() { w->writing->stop(); }
    void setWritePath(const QString& path) { w->writing->setPath(path); }
    void setLogPerDevice(bool on)
    {
        w->writing->setFileOptions(on, w->writing->dirPerDevice(), w->writing->filesUseDeviceLabels());
    }
    void setMultiTab(bool on) { w->context->setMultiTab(on); }
    QString fileOf(const QString& deviceKey) const { return w->writing->fileOf(deviceKey); }
    void showOptions() { w->showOptions(); }

    // The status bar's web connection field as the user reads it.
    QString webStatus() const
    {
        return QTextDocumentFragment::fromHtml(w->status->webConnectionWidget()->text())
            .toPlainText()
            .simplified()
            .remove(QStringLiteral("Web Connection: "));
    }

    // The entries of the Web Connection menu, "Connect To..." first.
    QStringList webMenuEntries() const
    {
        QStringList out;
        for (const QAction* a : w->menu->webConnectionMenu()->actions())
            out << a->text();
        return out;
    }
    // Triggers the entry of that text; false when there is none.
    bool triggerWebMenu(const QString& text) const
    {
        for (QAction* a : w->menu->webConnectionMenu()->actions()) {
            if (a->text() == text) {
                a->trigger();
                return true;
            }
        }
        return false;
    }

    // The text of the tab of that device key and source; null when there is no such tab.
    QString tabText(const QString& deviceKey, const QString& source) const
    {
        LogViewer* v = w->viewers->findViewer(deviceKey, source);
        return v ? v->toPlainText() : QString();
    }

private:
    MainWindow* w;
};

inline QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
