#pragma once

#include <QTabWidget>

class TabWidget final : public QTabWidget
{
    Q_OBJECT
public:
    explicit TabWidget(QWidget* parent);

    void setTabTextAndToolTip(int index, const QString& text, const QString& toolTip);
    void setTabBarVisible(bool visible);
    bool isTabBarVisible() const;
};
