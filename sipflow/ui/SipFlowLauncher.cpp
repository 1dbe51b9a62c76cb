/*
 * Turns the manager's two request signals into SIP flow windows. Each request first looks for a
 * window already open, then runs the search, and only a dialog with sessions gets its widgets and
 * is shown. The tab or the manager can vanish while the search runs, so both are held in guarded
 * pointers and tested again afterwards.
 */
#include "sipflow/ui/SipFlowLauncher.h"

#include "sipflow/ui/SipFlowDialog.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"

#include <QApplication>
#include <QMessageBox>

SipFlowLauncher::SipFlowLauncher(LogViewerManager* manager, QObject* parent)
    : QObject(parent)
    , m_manager(manager)
{
    connect(manager, &LogViewerManager::sipFlowRequested, this, &SipFlowLauncher::openForViewer);
    connect(manager, &LogViewerManager::sipFlowAllRequested, this, &SipFlowLauncher::openForAllTabs);
}

SipFlowDialog* SipFlowLauncher::searched(LogViewer* viewer, QWidget* boxParent)
{
    // Guarded because the search can outlive this widget; the boxes below then simply get a null
    // parent.
    const QPointer<QWidget> parent = boxParent;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    auto* dialog = new SipFlowDialog(m_manager, viewer);
    QApplication::restoreOverrideCursor();
    if (!dialog->hasNoSessions())
        return dialog;
    // An empty result has two causes, and this flag picks the message.
    const bool refused = dialog->searchRefused();
    dialog->deleteLater();
    if (refused)
        QMessageBox::information(parent, tr("Information"), tr("Wait until the SIP session search has ended."));
    else
        QMessageBox::warning(parent, tr("Warning"), tr("Can't find session with SIP messages."));
    return nullptr;
}

void SipFlowLauncher::openForViewer(LogViewer* viewer)
{
    if (!viewer || !m_manager)
        return;
    if (QDialog* open = viewer->currentSipFlowDialog()) {
        open->raise();
        return;
    }
    const QPointer<LogViewer> guarded = viewer;
    SipFlowDialog* dialog = searched(viewer, viewer);
    if (!dialog)
        return;
    if (!guarded) { // the tab went away during the search
        dialog->deleteLater();
        return;
    }
    // Registered only once shown, so the tab never keeps a dialog already due for deletion.
    if (show(dialog))
        viewer->setSipFlowDialog(dialog);
}

void SipFlowLauncher::openForAllTabs()
{
    if (!m_manager)
        return;
    if (QDialog* open = m_manager->currentSipFlowDialog()) {
        open->raise();
        return;
    }
    // The null viewer selects all tabs; the current one merely parents the message boxes.
    SipFlowDialog* dialog = searched(nullptr, m_manager->currentViewer());
    if (dialog && show(dialog))
        m_manager->setSipFlowDialog(dialog);
}

bool SipFlowLauncher::show(SipFlowDialog* dialog)
{
    if (!m_manager) {
        dialog->deleteLater();
        return false;
    }
    connect(dialog, &SipFlowDialog::messageClicked, m_manager, &LogViewerManager::gotoSipMessage);
    dialog->createWidgets();
    dialog->show();
    return true;
}
