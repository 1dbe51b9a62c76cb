/*
 * Builds a small window with tabs and a viewer manager, and feeds it text as live data or as a
 * loaded file. Tests then read the result back through the tab titles and the viewers.
 */
#pragma once

#include "settings/Settings.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"
#include "views/TabWidget.h"

#include "ModalAnswerer.h"
#include "TestMain.h"

#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

// A window with the tab widget and its manager, as the main window builds them.
struct ViewEnv
{
    QWidget window;
    TabWidget* tabs;
    LogViewerManager* manager;
    ViewEnv()
    {
        window.resize(800, 400);
        auto* layout = new QVBoxLayout(&window);
        tabs = new TabWidget(&window);
        layout->addWidget(tabs);
        manager = new LogViewerManager(tabs, &window);
    }
    ~ViewEnv()
    {
        // Members are destroyed after this body, so the manager goes while the window and its tabs
        // still exist. The objects it left to deleteLater() are then deleted at once, without
        // waiting for an event loop.
        delete manager;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Null when the widget at `index` is not a LogViewer.
    LogViewer* viewer(int index) const { return qobject_cast<LogViewer*>(tabs->widget(index)); }
    QStringList titles() const
    {
        QStringList t;
        for (int i = 0; i < tabs->count(); ++i)
            t.append(tabs->tabText(i));
        return t;
    }
    void live(const QString& key, const QString& text = QStringLiteral("10:00:00.000  x  local0.info    m\n"))
    {
        // addData() takes a non-const pointer, hence the local copy.
        QString t = text;
        manager->addData(&t, key, QStringLiteral("syslog"));
    }
    void file(const QString& key, const QString& path,
              const QString& text = QStringLiteral("10:00:00.000  x  local0.info    m\n"))
    {
        manager->loadData(new QString(text), key, path);
    }
};

// numberedLines(5, 2) gives "line5\nline6\n"; a count of zero gives no text.
inline QString numberedLines(int from, int count, const QString& prefix = QStringLiteral("line"))
{
    QString t;
    for (int i = from; i < from + count; ++i)
        t += prefix + QString::number(i) + u'\n';
    return t;
}
