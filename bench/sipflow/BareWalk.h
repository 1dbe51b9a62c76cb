#pragma once

#include <QElapsedTimer>
#include <QStringList>

// The floor of a scan: one walk over the same lines that touches every line's length and first
// character. Returns seconds; the sum goes to `sink` so the walk is not optimised away.
inline double bareWalk(const QStringList& lines, qint64* sink)
{
    QElapsedTimer t;
    t.start();
    qint64 n = 0;
    for (const QString& l : lines)
        n += l.size() + (l.startsWith(u' ') ? 1 : 0);
    *sink += n;
    return t.nsecsElapsed() / 1e9;
}
