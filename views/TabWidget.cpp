#include "views/TabWidget.h"

#include <QTabBar>

TabWidget::TabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    setTabsClosable(true);
    setMovable(true);
    setDocumentMode(true);
}

void TabWidget::setTabTextAndToolTip(int index, const QString& text, const QString& toolTip)
{
    setTabText(index, text);
    setTabToolTip(index, toolTip);
}

void TabWidget::setTabBarVisible(bool visible)
{
    tabBar()->setVisible(visible);
}

bool TabWidget::isTabBarVisible() const
{
    return !tabBar()->isHidden();
}
