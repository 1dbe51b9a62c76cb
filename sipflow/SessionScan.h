#pragma once

#include "sipflow/SipSession.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// The text of one tab as the scans read it: one element per display line (document block),
// taken once before the scans start, so text appended to the tab meanwhile is never read.
struct TabText
{
    QStringList lines;
    int cursorLine = 0; // the line that holds the tab's text cursor
    ViewerRef viewer; // the tab, for the sessions found in it

    // Splits a text at "\n" (or a document's U+2029); the last part counts as a line, like a
    // document's last block.
    static TabText fromText(QStringView text, int cursorLine = 0, ViewerRef viewer = {});
};

// Lines longer than this are counted but never matched against a dialect's patterns.
inline constexpr qsizetype MaxScannedLine = 16 * 1024;

// Where a scan shows how far it got: a label, and values from 0 to 10.
class ScanProgress
{
public:
    virtual ~ScanProgress() = default;
    virtual void setLabel(const QString& text) = 0;
    // Lets the interface process pending events (the progress dialog does on its own).
    virtual void setValue(int value) = 0;
};

// Counts lines and reports 10 x done / total whenever that value grows.
class ProgressSteps final
{
public:
    ProgressSteps(ScanProgress* progress, qsizetype total)
        : m_progress(progress)
        , m_total(qMax<qsizetype>(total, 1))
    { }
    void lineDone()
    {
        ++m_done;
        if (!m_progress)
            return;
        const int value = int(qMin<qint64>(10, (10 * qint64(m_done)) / m_total));
        if (value > m_shown) {
            m_shown = value;
            m_progress->setValue(value);
        }
    }
    // After a restart of the walk: counting starts again, but the shown value never drops.
    void restart() { m_done = 0; }

private:
    ScanProgress* m_progress;
    qsizetype m_total;
    qsizetype m_done = 0;
    int m_shown = 0;
};

// One dialect's session scan. It appends the sessions that it finds in the tab to the list
// (which may hold the sessions of earlier tabs, and which it leaves unchanged when its dialect
// is absent) and returns the index of the session that holds the tab's cursor line, by its
// own rule.
class SessionScan
{
public:
    virtual ~SessionScan() = default;
    virtual SessionKind kind() const = 0;
    virtual int scan(const TabText& tab, QList<SipSession>& sessions, ScanProgress* progress) = 0;
};

using SessionScanFactory = std::function<std::unique_ptr<SessionScan>()>;
