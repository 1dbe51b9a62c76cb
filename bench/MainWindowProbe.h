#pragma once

#include "app/CaptureControl.h"
#include "app/FileOpening.h"
#include "app/LogWriting.h"
#include "app/MainWindow.h"
#include "app/WebConnections.h"
#include "app/WindowContext.h"

#include <QString>
#include <QStringList>

// The benches of the live window reach into it the way its own handlers do (the window names
// this class its friend).
class MainWindowProbe
{
public:
    explicit MainWindowProbe(MainWindow* window)
        : w(window)
    { }

    int total() const { return w->context->totals().lines; }
    LogViewerManager* viewers() const { return w->viewers; }
    TabWidget* tabs() const { return w->tabs; }
    WebConnections* web() const { return w->web.get(); }

    void startWriting(const QString& path)
    {
        w->writing->setPath(path);
        w->writing->start();
    }
    void stopWriting() { w->writing->stop(); }

    bool reading() const { return w->files->isReading(); }
    void openFiles(const QStringList& files) { w->files->openFiles(files, false); }
    void toggleCapture() { w->toggleCapture(); }

private:
    MainWindow* w;
};
