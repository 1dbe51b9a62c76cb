#pragma once

#include "app/MenuBar.h"
#include "app/StatusBar.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"
#include "views/TabWidget.h"

#include "MainWindowProbe.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTextDocumentFragment>

// The shared probe with what the web tests read off the window as the user sees it.
class WebWindowProbe final : public MainWindowProbe
{
public:
    using MainWindowProbe::MainWindowProbe;

    // The status bar's web connection field as the user reads it.
    QString webStatus() const
    {
        return QTextDocumentFragment::fromHtml(status()->webConnectionWidget()->text())
            .toPlainText()
            .simplified()
            .remove(QStringLiteral("Web Connection: "));
    }

    // The entries of the Web Connection menu, "Connect To..." first.
    QStringList webMenuEntries() const
    {
        QStringList out;
        for (const QAction* a : menu()->webConnectionMenu()->actions())
            out << a->text();
        return out;
    }
    // Triggers the entry of that text; false when there is none.
    bool triggerWebMenu(const QString& text) const
    {
        for (QAction* a : menu()->webConnectionMenu()->actions()) {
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
        LogViewer* v = viewers()->findViewer(deviceKey, source);
        return v ? v->toPlainText() : QString();
    }
};
