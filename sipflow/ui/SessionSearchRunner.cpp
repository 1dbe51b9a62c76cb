/*
 * Runs the session search over a list of log tabs and shows the progress in one dialog per tab.
 * The dialogs process events, so tabs, dialogs and parents can vanish during the run; they are
 * held through QPointer for that reason. A guard held for the whole run makes a nested search
 * return as refused.
 */
#include "sipflow/ui/SessionSearchRunner.h"

#include "sipflow/SessionSearch.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"

void DialogProgress::setLabel(const QString& text)
{
    if (m_dialog)
        m_dialog->setLabelText(text);
}

void DialogProgress::setValue(int value)
{
    if (m_dialog)
        m_dialog->setValue(value);
}

std::unique_ptr<QProgressDialog> makeSessionSearchProgress(QWidget* parent)
{
    auto progress = std::make_unique<QProgressDialog>(QObject::tr("Looking for SIP sessions..."), QObject::tr("Abort"),
                                                      0, 10, parent, Qt::FramelessWindowHint);
    progress->setCancelButton(nullptr);
    progress->setWindowModality(Qt::WindowModal);
    progress->setMinimumDuration(0);
    progress->setValue(0);
    progress->show();
    return progress;
}

SessionSearchRun searchSessions(LogViewerManager* manager, const QList<LogViewer*>& tabs, QList<SipSession>& sessions,
                                QWidget* progressParent)
{
    SessionSearchRun run;
    const SessionSearch::Guard guard;
    if (!guard.acquired()) {
        run.refused = true;
        return run;
    }
    // The progress dialogs let events through: a tab may be closed while an earlier one is searched.
    QList<QPointer<LogViewer>> pending;
    pending.reserve(tabs.size());
    for (LogViewer* tab : tabs)
        pending.append(tab);
    const QPointer<QWidget> parent = progressParent;
    const QPointer<LogViewer> current = manager ? manager->currentViewer() : nullptr;

    SessionSearch search;
    for (const QPointer<LogViewer>& tab : std::as_const(pending)) {
        if (!tab)
            continue;
        // Taken before the dialog is made, since showing it processes events that may close the
        // tab.
        const TabText text = tab->sessionText();
        // Released from the unique_ptr because the parent may delete the dialog first; the
        // QPointer then turns null and the delete below does nothing.
        QPointer<QProgressDialog> progress = makeSessionSearchProgress(parent ? parent.data() : tab.data()).release();
        DialogProgress shown(progress);
        // Testing current first matters: with both tabs closed, two null pointers would compare
        // equal.
        search.searchTab(text, current && current == tab, sessions, &shown);
        delete progress.data();
    }
    const SessionSearch::Outcome outcome = search.finish(sessions, int(tabs.size()));
    run.result = outcome.result;
    run.selectedSession = outcome.selectedSession;
    return run;
}

DeviceNameOf deviceNamesOf(LogViewerManager* manager)
{
    // The returned function may outlive the manager and then gives empty names.
    const QPointer<LogViewerManager> guarded = manager;
    return [guarded](const ViewerRef& viewer) {
        return guarded && viewer.get() ? guarded->deviceName(viewer.get(), true) : QString();
    };
}
