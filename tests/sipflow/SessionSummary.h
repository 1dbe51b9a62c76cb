#pragma once

#include "sipflow/SipSession.h"

#include <QStringList>

// A session in one line, so that a table row states what a scan must find.
inline QString summary(const SipSession& s)
{
    return QStringList{s.sidPrefix + s.sid,
                       s.time,
                       s.type,
                       s.incomingFrom,
                       s.outgoingFrom,
                       s.incomingTo,
                       s.outgoingTo,
                       s.termReason,
                       QString::number(s.cdrs.size()),
                       QString::number(s.lines.size())}
        .join(u'|');
}

inline QStringList summaries(const QList<SipSession>& sessions)
{
    QStringList out;
    for (const SipSession& s : sessions)
        out.append(summary(s));
    return out;
}

inline QString dataFile(const QString& name)
{
    return QStringLiteral(QUILLON_SIPFLOW_DATA "/") + name;
}
