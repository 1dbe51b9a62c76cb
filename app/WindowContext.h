#pragma once

#include <QObject>
#include <QString>

class LogViewerManager;
class MenuBar;
class Prompter;
class QWidget;
class StatusBar;
class TabWidget;

// The totals of lines, errors and warnings in the status bar. Each source adds what it counts by
// its own rule; a sum that reaches 10,000,000 starts again at 0.
struct LineTotals
{
    int lines = 0;
    int errors = 0;
    int warnings = 0;

    static int addWrapped(int total, int n);
    void add(int moreLines, int moreErrors, int moreWarnings)
    {
        lines = addWrapped(lines, moreLines);
        errors = addWrapped(errors, moreErrors);
        warnings = addWrapped(warnings, moreWarnings);
    }
};

// What the window's controllers share: the widgets they report to and the state that every
// source of text reads (the file road, the live listeners, web connections, the capture).
// MainWindow owns it and everything it points to, and outlives every controller.
class WindowContext final : public QObject
{
    Q_OBJECT
public:
    struct Parts
    {
        QWidget* window = nullptr; // parent of boxes and progress dialogs
        Prompter* prompter = nullptr;
        MenuBar* menu = nullptr;
        StatusBar* status = nullptr;
        TabWidget* tabs = nullptr;
        LogViewerManager* viewers = nullptr;
    };

    explicit WindowContext(const Parts& parts);
    ~WindowContext() override;

    QWidget* window() const { return m_parts.window; }
    Prompter& prompter() const { return *m_parts.prompter; }
    MenuBar* menu() const { return m_parts.menu; }
    StatusBar* status() const { return m_parts.status; }
    TabWidget* tabs() const { return m_parts.tabs; }
    LogViewerManager* viewers() const { return m_parts.viewers; }

    // Freeze Display: received text is still written and counted, but not shown.
    bool frozen() const { return m_frozen; }
    void setFrozen(bool on) { m_frozen = on; }
    // One tab per device (Window/MultiTab), read again when the options are accepted.
    bool multiTab() const { return m_multiTab; }
    void setMultiTab(bool on) { m_multiTab = on; }

    LineTotals& totals() { return m_totals; }
    const LineTotals& totals() const { return m_totals; }
    void showTotals() const;
    void resetTotals();

    // File > Clean: every tab but the web connections' goes, the protected tabs come back and the
    // totals restart.
    void clean();
    // A live source that starts makes an edited current view read-only again, and the menu follows.
    void endEditing();

    // The window renews its title and its listener display when these are emitted.
    void renewTitle();
    void renewTitleLater(int milliseconds);
    void renewListenerState();
    // Live text that takes over the placeholder tab changes the current tab's source without a
    // tab change; the title follows it.
    void renewTitleIfSourceChanged();
    void setTitleSource(const QString& source) { m_titleSource = source; }

Q_SIGNALS:
    void titleChanged();
    void listenerStateChanged();

private:
    Parts m_parts;
    bool m_frozen = false;
    bool m_multiTab = false;
    LineTotals m_totals;
    QString m_titleSource;
};
