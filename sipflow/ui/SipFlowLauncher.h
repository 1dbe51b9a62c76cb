#pragma once

#include <QObject>
#include <QPointer>

class LogViewer;
class LogViewerManager;
class SipFlowDialog;

// Opens the SIP flow windows that the tab manager and its views ask for: one per tab (over the
// tab and the tabs included in its SIP flow) and one over all tabs. The views and the manager
// keep the open window and raise it when asked again; the launcher builds it, hands it to them
// and routes its message clicks back to the manager.
class SipFlowLauncher final : public QObject
{
    Q_OBJECT
public:
    SipFlowLauncher(LogViewerManager* manager, QObject* parent);

    void openForViewer(LogViewer* viewer);
    void openForAllTabs();

private:
    // Builds and searches a window; null (after saying why) when it has nothing to show.
    SipFlowDialog* searched(LogViewer* viewer, QWidget* boxParent);
    // Connects the window's message clicks, builds and shows it; false (and deleted) when the
    // manager went away.
    bool show(SipFlowDialog* dialog);

    QPointer<LogViewerManager> m_manager;
};
