#pragma once

#include <QColor>
#include <QTabWidget>

class QWidget;

class TabWidget final : public QTabWidget
{
    Q_OBJECT
public:
    explicit TabWidget(QWidget* parent);

    void setTabTextAndToolTip(int index, const QString& text, const QString& toolTip);
    void setTabBarVisible(bool visible);
    bool isTabBarVisible() const;

    // The tab's close button, on whichever side the style puts it; null when the tab has none.
    QWidget* closeButton(int index) const;
    void setCloseButtonVisible(int index, bool visible);

    // The title colour of a tab that every SIP flow window searches.
    static QColor includedTabColor() { return QColor(0, 94, 167); }
    void setTabIncluded(int index, bool included);
};
