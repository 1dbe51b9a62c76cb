/*
 * Fills a tab's context menu according to the tab's title and its two states. The entries are kept
 * in members, and no entry is connected to anything here.
 */
#include "views/TabMenu.h"

#include <QAction>
#include <QIcon>
#include <QKeySequence>

TabMenu::TabMenu(const QString& title, bool protectedTab, bool includedInSipFlow, QWidget* parent)
    : QMenu(parent)
{
    // A case-sensitive prefix test: "FILTER 2" gets only the rename entry, and the other members
    // are not assigned.
    if (title.startsWith(QLatin1String("FILTER"))) {
        rename = addAction(tr("Rename Tab"));
        return;
    }
    clean = addAction(tr("Clean Tab"));
    // The view's own key empties it; the menu only names that key.
    clean->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    clean->setShortcutContext(Qt::WidgetShortcut);
    rename = addAction(tr("Rename Tab"));
    addSeparator();
    protect = addAction(protectedTab ? tr("Unprotect Tab") : tr("Protect Tab"));
    addSeparator();
    if (includedInSipFlow)
        sipFlow = addAction(QIcon(QStringLiteral(":/images/Info-small.png")), tr("Do Not Always Include in SIP Flow"));
    else
        sipFlow = addAction(tr("Always Include in SIP Flow"));
}
