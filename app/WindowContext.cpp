/*
 * Carries out the steps that several controllers share: keeping the line totals, cleaning the
 * tabs, ending an edit and asking for a new title. Widgets are reached through the pointers in
 * Parts, which are used unchecked, and the title and listener display are renewed by signal.
 */
#include "app/WindowContext.h"

#include "app/MenuBar.h"
#include "app/StatusBar.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"

#include <QTimer>

namespace {

constexpr int kTotalLimit = 10000000;

} // namespace

int LineTotals::addWrapped(int total, int n)
{
    // Added in 64 bits, so the sum cannot overflow an int. The excess is dropped: 9,999,990 + 15
    // gives 0, not 5.
    const qint64 sum = qint64(total) + n;
    return sum >= kTotalLimit ? 0 : int(sum);
}

WindowContext::WindowContext(const Parts& parts)
    : m_parts(parts)
{ }

WindowContext::~WindowContext() = default;

void WindowContext::showTotals() const
{
    m_parts.status->setTotals(m_totals.lines, m_totals.errors, m_totals.warnings);
}

void WindowContext::resetTotals()
{
    m_totals = LineTotals();
    m_parts.status->setTotals(0, 0, 0);
}

void WindowContext::clean()
{
    m_parts.viewers->clear(1);
    m_parts.viewers->restoreProtectedTabs();
    resetTotals();
    renewTitle();
}

void WindowContext::endEditing()
{
    if (LogViewer* viewer = m_parts.viewers->currentViewer(); viewer && !viewer->isReadOnly()) {
        m_parts.viewers->setEditable(false);
        m_parts.menu->uncheckEdit();
    }
}

void WindowContext::renewTitle()
{
    Q_EMIT titleChanged();
}

void WindowContext::renewTitleLater(int milliseconds)
{
    QTimer::singleShot(milliseconds, this, &WindowContext::renewTitle);
}

void WindowContext::renewListenerState()
{
    Q_EMIT listenerStateChanged();
}

void WindowContext::renewTitleIfSourceChanged()
{
    // The source is only compared here; until setTitleSource stores the new name, each further
    // call emits titleChanged again.
    if (m_parts.viewers->currentFileName() != m_titleSource)
        renewTitle();
}
