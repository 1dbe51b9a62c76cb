/*
 * Takes the tabs of a search through a chain of scans that share one session list, and works out
 * which session ends up selected. searchTab has to see the tabs before finish is called: it notes
 * the current tab's result as an index into the list, and finish then reorders that list. run does
 * both in this order, and Guard holds a process-wide flag that refuses a second search.
 */
#include "sipflow/SessionSearch.h"

#include "sipflow/parsers/BrevaneParser.h"
#include "sipflow/parsers/IpPhoneParser.h"
#include "sipflow/parsers/LyncPhoneParser.h"
#include "sipflow/parsers/PellorParser.h"
#include "sipflow/parsers/SbcScan.h"
#include "sipflow/parsers/ZintraParser.h"

#include <algorithm>

QList<SessionScanFactory> defaultSessionScans()
{
    return {
        [] { return std::make_unique<SbcScan>(); },       [] { return std::make_unique<PellorParser>(); },
        [] { return std::make_unique<IpPhoneParser>(); }, [] { return std::make_unique<LyncPhoneParser>(); },
        [] { return std::make_unique<BrevaneParser>(); }, [] { return std::make_unique<ZintraParser>(); },
    };
}

SessionSearch::SessionSearch(QList<SessionScanFactory> chain)
    : m_chain(std::move(chain))
{ }

int SessionSearch::searchTab(const TabText& tab, bool current, QList<SipSession>& sessions, ScanProgress* progress)
{
    const qsizetype before = sessions.size();
    int result = -1;
    for (qsizetype i = 0; i < m_chain.size(); ++i) {
        // Growth of the list, not the scan's result, shows that something was found: a result can
        // be 0 with nothing added.
        if (i > 0 && sessions.size() != before)
            break;
        const std::unique_ptr<SessionScan> scan = m_chain.at(i)();
        if (scan)
            result = scan->scan(tab, sessions, progress);
    }
    if (current)
        m_selected = result;
    return result;
}

SessionSearch::Outcome SessionSearch::finish(QList<SipSession>& sessions, int tabCount) const
{
    int selected = m_selected;
    if (tabCount > 1) {
        // The sort moves sessions, so the index becomes an id before it and an index again after
        // it. With times 10:00:00 and 09:00:00 and index 0 selected, the session lands at 1 and so
        // does the selection.
        const QString sid = selected >= 0 && selected < sessions.size() ? sessions.at(selected).sid : QString();
        // Stable, so that sessions with equal times keep the order in which they were found.
        std::stable_sort(sessions.begin(), sessions.end(),
                         [](const SipSession& a, const SipSession& b) { return a.time < b.time; });
        if (!sid.isEmpty()) {
            const auto it =
                std::find_if(sessions.cbegin(), sessions.cend(), [&](const SipSession& s) { return s.sid == sid; });
            selected = int(it - sessions.cbegin());
        }
    }
    return Outcome{selected, qMax(selected, 0)};
}

SessionSearch::Outcome SessionSearch::run(const QList<TabText>& tabs, int currentTab, QList<SipSession>& sessions,
                                          ScanProgress* progress, QList<SessionScanFactory> chain)
{
    SessionSearch search(std::move(chain));
    for (qsizetype i = 0; i < tabs.size(); ++i)
        search.searchTab(tabs.at(i), i == currentTab, sessions, progress);
    return search.finish(sessions, int(tabs.size()));
}

namespace {
bool searchRunning = false;
}

SessionSearch::Guard::Guard()
    : m_acquired(!searchRunning)
{
    searchRunning = true;
}

SessionSearch::Guard::~Guard()
{
    // A refused guard leaves the flag alone, because it still belongs to the guard that set it.
    if (m_acquired)
        searchRunning = false;
}

bool SessionSearch::Guard::busy()
{
    return searchRunning;
}
