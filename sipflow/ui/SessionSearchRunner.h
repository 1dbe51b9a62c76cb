#pragma once

#include "sipflow/SessionLines.h"
#include "sipflow/SessionScan.h"

#include <QList>
#include <QPointer>
#include <QProgressDialog>

#include <memory>

class LogViewer;
class LogViewerManager;
class QWidget;

// A scan's progress shown in a QProgressDialog; a window-modal dialog processes pending events
// whenever its value changes. The dialog may go away with its parent during the scan.
class DialogProgress final : public ScanProgress
{
public:
    explicit DialogProgress(QProgressDialog* dialog)
        : m_dialog(dialog)
    { }
    void setLabel(const QString& text) override;
    void setValue(int value) override;

private:
    QPointer<QProgressDialog> m_dialog;
};

// The window-modal progress of one tab's search: "Looking for SIP sessions...", 0 to 10, without
// a cancel button, shown at once.
std::unique_ptr<QProgressDialog> makeSessionSearchProgress(QWidget* parent);

struct SessionSearchRun
{
    bool refused = false; // another search was still running: nothing was searched
    int result = -1; // the current tab's result, -1 when none
    int selectedSession = 0; // never negative
};

// Searches the tabs in order (a tab closed meanwhile is passed over), each under its own
// progress dialog (parent progressParent, else the tab), and appends the sessions found.
// The current tab is the manager's current view.
SessionSearchRun searchSessions(LogViewerManager* manager, const QList<LogViewer*>& tabs, QList<SipSession>& sessions,
                                QWidget* progressParent = nullptr);

// The manager's device names of the tabs (device key and suffix), for collectSessionLines.
DeviceNameOf deviceNamesOf(LogViewerManager* manager);
