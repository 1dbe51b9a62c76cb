#pragma once

#include <QMenu>

class QAction;
class QString;

// The menu of one tab of the tab bar. A filter tab can only be renamed; any other tab can also
// be emptied, protected (kept across runs, no close button) and included in every SIP flow
// window. The owner connects the entries.
class TabMenu final : public QMenu
{
    Q_OBJECT
public:
    TabMenu(const QString& title, bool protectedTab, bool includedInSipFlow, QWidget* parent);

    // Null where the menu does not offer the entry.
    QAction* cleanAction() const { return clean; }
    QAction* renameAction() const { return rename; }
    QAction* protectAction() const { return protect; }
    QAction* sipFlowAction() const { return sipFlow; }

private:
    QAction* clean = nullptr;
    QAction* rename = nullptr;
    QAction* protect = nullptr;
    QAction* sipFlow = nullptr;
};
