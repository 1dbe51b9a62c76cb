/*
 * Thin helpers over QTabWidget for tab titles, tab bar visibility, close buttons and the title
 * colour that marks an included tab.
 */
#include "views/TabWidget.h"

#include <QStyle>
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
    // isHidden() reflects only the bar's own flag; isVisible() would also be false while the
    // parent window is not yet shown.
    return !tabBar()->isHidden();
}

QWidget* TabWidget::closeButton(int index) const
{
    QTabBar* bar = tabBar();
    const auto side = static_cast<QTabBar::ButtonPosition>(
        bar->style()->styleHint(QStyle::SH_TabBar_CloseButtonPosition, nullptr, bar));
    return bar->tabButton(index, side);
}

void TabWidget::setCloseButtonVisible(int index, bool visible)
{
    if (QWidget* button = closeButton(index))
        button->setVisible(visible);
}

void TabWidget::setTabIncluded(int index, bool included)
{
    // An invalid QColor drops the override, so the title returns to the palette's text colour.
    tabBar()->setTabTextColor(index, included ? includedTabColor() : QColor());
}
