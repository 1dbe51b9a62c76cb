#pragma once

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QIcon>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

// Answers the popup menus shown while it lives, as ModalAnswerer does for dialogs: on the menu's
// Show event, which comes inside exec(), it records the entries and queues the answer into the
// menu's own loop. The answer picks the entry of the chosen text with the keyboard, as a user
// would, or closes the menu when no entry has that text.
class PopupAnswerer final : public QObject
{
public:
    struct Entry
    {
        QString text; // "-" for a separator
        bool hasIcon = false;
        QKeySequence shortcut;
    };

    PopupAnswerer() { qApp->installEventFilter(this); }
    ~PopupAnswerer() override { qApp->removeEventFilter(this); }

    void choose(const QString& text) { m_choice = text; }

    int count() const { return int(m_menus.size()); }
    QList<Entry> lastEntries() const { return m_menus.isEmpty() ? QList<Entry>() : m_menus.last(); }
    QStringList lastTexts() const
    {
        QStringList texts;
        for (const Entry& e : lastEntries())
            texts.append(e.text);
        return texts;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu)
            return false;
        QList<Entry> entries;
        for (const QAction* a : menu->actions())
            entries.append({a->isSeparator() ? QStringLiteral("-") : a->text(), !a->icon().isNull(), a->shortcut()});
        m_menus.append(entries);
        const QPointer<QMenu> guarded(menu);
        QMetaObject::invokeMethod(
            this,
            [guarded, choice = m_choice] {
                if (!guarded)
                    return;
                for (QAction* a : guarded->actions()) {
                    if (!a->isSeparator() && a->text() == choice) {
                        guarded->setActiveAction(a);
                        QTest::keyClick(guarded.data(), Qt::Key_Return);
                        return;
                    }
                }
                guarded->close();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QString m_choice;
    QList<QList<Entry>> m_menus;
};

// A right-click at a point of the tab bar, delivered as the window system delivers it: to the
// bar first, from which it goes on to the tab widget.
inline void rightClickTabBar(QTabWidget* tabs, const QPoint& at)
{
    QTabBar* bar = tabs->tabBar();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, bar->mapToGlobal(at));
    QApplication::sendEvent(bar, &event);
}

inline void rightClickTab(QTabWidget* tabs, int index)
{
    rightClickTabBar(tabs, tabs->tabBar()->tabRect(index).center());
}
