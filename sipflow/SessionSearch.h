#pragma once

#include "sipflow/SessionScan.h"

#include <QList>

// The scans tried on every tab, in order: the SBC scan first, then the phone and voice-bot
// dialects. A later scan runs only while the earlier ones found nothing in the tab.
QList<SessionScanFactory> defaultSessionScans();

// The session search over one or several tabs:
//   SessionSearch search;
//   for each tab: search.searchTab(text, isCurrentTab, sessions, progress);
//   const SessionSearch::Outcome outcome = search.finish(sessions, tabCount);
// Tabs are searched one after the other; each scan reads the tab's text as it was when the
// tab's turn came.
class SessionSearch final
{
public:
    explicit SessionSearch(QList<SessionScanFactory> chain = defaultSessionScans());

    // Runs the chain on the tab, each scan a fresh object. Returns the tab's result: the result of
    // the last scan that ran, found anything or not. The current tab's result selects the session.
    int searchTab(const TabText& tab, bool current, QList<SipSession>& sessions, ScanProgress* progress);

    struct Outcome
    {
        int result = -1; // the current tab's result after the sort; -1 when none
        int selectedSession = 0; // result, or 0 when that is negative
    };
    // With more than one tab the sessions are sorted by time (as text); the selection follows
    // the selected session's id through the sort.
    Outcome finish(QList<SipSession>& sessions, int tabCount) const;

    // Runs a whole search over snapshots already taken (tests, benchmarks, tools).
    // currentTab: position in tabs of the current tab, -1 for none.
    static Outcome run(const QList<TabText>& tabs, int currentTab, QList<SipSession>& sessions,
                       ScanProgress* progress = nullptr, QList<SessionScanFactory> chain = defaultSessionScans());

    // One search at a time: a search started while another one waits in its progress display
    // (another window's Refresh) is refused.
    class Guard final
    {
    public:
        Guard();
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        bool acquired() const { return m_acquired; }
        static bool busy();

    private:
        bool m_acquired;
    };

private:
    QList<SessionScanFactory> m_chain;
    int m_selected = -1;
};
