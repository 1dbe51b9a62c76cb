#pragma once

#include "sipflow/Cdr.h"
#include "sipflow/ViewerRef.h"

#include <QList>
#include <QString>
#include <QStringList>

// Which log dialect a session was found in, and so which scan built it.
enum class SessionKind : int {
    Sbc = 0, // SBC and gateway syslog
    Pellor = 1, // IP phone logs with "Voip Task:" / "Pellor:" tags
    IpPhone = 2, // IP phone SIP dumps
    LyncPhone = 3, // Lync phone transport dumps
    Brevane = 4, // call-recording dispatch lines
    Zintra = 5, // voice-bot connector logs
    NoSelection = 6, // never stored: what the window reports when nothing is selected
};

// Kinds 0 and 5 keep the tab's own display lines; kinds 1 to 4 keep rebuilt MessageBlocks.
inline bool keepsDisplayLines(SessionKind kind)
{
    return kind == SessionKind::Sbc || kind == SessionKind::Zintra;
}

// The time of a kind-0 session whose first line carries none.
inline const QString& defaultSessionTime()
{
    static const QString time = QStringLiteral("00:00:00");
    return time;
}

// The id of the SBC session that collects untagged messages without a Call-ID.
inline const QString& unknownSessionId()
{
    static const QString sid = QStringLiteral("<unknown>");
    return sid;
}

// One SIP session (call, registration, subscription, ...) found in the text of one tab.
struct SipSession
{
    QString sid; // the key within its dialect (session id, Call-ID, ordinal, "<unknown>")
    QString sidPrefix; // "SID=" or "SID:" for tagged SBC sessions, else empty
    QString time; // time of the first message, compared as text across tabs
    QString type; // "INVITE", "REGISTER", ..., "REDIRECT", "REFER", or a dialect's own word
    QString incomingFrom;
    QString outgoingFrom;
    QString incomingTo;
    QString outgoingTo;
    QStringList lines; // display lines (kinds 0, 5) or MessageBlock elements (kinds 1 to 4)
    bool incoming = false; // scan state of the SBC scan only
    QList<Cdr> cdrs;
    QString termReason;
    SessionKind kind = SessionKind::Sbc;
    ViewerRef viewer;

    // What the sessions table shows as From and To.
    const QString& shownFrom() const { return incomingFrom.isEmpty() ? outgoingFrom : incomingFrom; }
    const QString& shownTo() const { return outgoingTo.isEmpty() ? incomingTo : outgoingTo; }
    // The tag that the view's session filter looks for ("SID=" + id).
    QString filterTag() const { return sidPrefix + sid; }
};
