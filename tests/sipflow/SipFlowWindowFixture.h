#pragma once

// SIP flow windows over SBC logs of SIPp calls in real tabs, as the window tests open them.

#include "FlowFixture.h"
#include "ViewTestSupport.h"
#include "sipflow/ui/SipFlowDialog.h"
#include "sipflow/ui/SipFlowLauncher.h"

#include <QApplication>
#include <QFile>
#include <QItemSelectionModel>
#include <QTableView>

namespace SipFlowWindowFixture {

// Two SIPp calls, a registration and an OPTIONS ping as one SBC logs them.
inline QString sippLog()
{
    SbcFixture::Log log;
    FlowFixture::uacLeg(log, QStringLiteral("sipp/basic_uac.log"));
    FlowFixture::uacLeg(log, QStringLiteral("sipp/register_uac.log"), QStringLiteral("127.0.0.1:15071"),
                        QStringLiteral("rg"));
    FlowFixture::uacLeg(log, QStringLiteral("sipp/options_uac.log"), QStringLiteral("127.0.0.1:15071"),
                        QStringLiteral("op"));
    return log.text();
}

inline SipFlowDialog* windowOf(LogViewer* viewer)
{
    return qobject_cast<SipFlowDialog*>(viewer->currentSipFlowDialog());
}

inline QList<SipFlowDialog*> openWindows()
{
    QList<SipFlowDialog*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<SipFlowDialog*>(w); d && d->isVisible())
            out.append(d);
    return out;
}

inline void selectRows(SipFlowDialog* w, const QList<int>& rows)
{
    QItemSelection selection;
    for (int r : rows)
        selection.select(w->table()->model()->index(r, 0), w->table()->model()->index(r, 0));
    w->table()->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Deleting a tab deletes its window later in turn.
inline void settle()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// The tabs with the launcher that opens their windows, as the main window has them.
struct WindowEnv : ViewEnv
{
    SipFlowLauncher* launcher = new SipFlowLauncher(manager, &window);

    // The window of the tab, opened as the menu entry opens it.
    SipFlowDialog* open(LogViewer* viewer)
    {
        manager->setCurrentViewer(viewer);
        manager->showSipFlow();
        return windowOf(viewer);
    }
    // The SIPp log in a tab of its own, and its window.
    SipFlowDialog* openOnSipp(const QString& key = QStringLiteral("10.1.1.1"))
    {
        file(key, QStringLiteral("/tmp/sipp.log"), sippLog());
        return open(manager->findViewer(key, QStringLiteral("/tmp/sipp.log")));
    }
};

} // namespace SipFlowWindowFixture
