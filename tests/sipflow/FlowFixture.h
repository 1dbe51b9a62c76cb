#pragma once

// Diagram fixtures: SIPp calls laid out in the SBC envelope, the sessions the SBC scan finds in
// them, and a diagram's rows as short texts ("label|from|to") that a test compares at once.

#include "SbcFixture.h"
#include "SessionSummary.h"
#include "sipflow/DiagramBuilder.h"
#include "sipflow/FlowDiagram.h"
#include "sipflow/SessionLines.h"
#include "sipflow/parsers/SbcScan.h"

#include <QStringList>

namespace FlowFixture {

// The calls of a SIPp UAC trace as one SBC leg logs them: what the UAC sends comes in from its
// address, what it receives goes out to it. Each call gets the session id "<prefix>:<n>".
inline void uacLeg(SbcFixture::Log& log, const QString& trace, const QString& peer = QStringLiteral("127.0.0.1:15071"),
                   const QString& prefix = QStringLiteral("ab"))
{
    const QList<SbcFixture::TraceMessage> messages = SbcFixture::readTrace(dataFile(trace));
    QStringList callIds;
    for (const SbcFixture::TraceMessage& m : messages) {
        const QString callId = SbcFixture::callIdOf(m.lines);
        if (!callIds.contains(callId))
            callIds.append(callId);
        log.message(m.time(), QStringLiteral("%1:%2").arg(prefix).arg(callIds.indexOf(callId) + 1), m.sent, peer, 0,
                    m.lines);
    }
}

inline QList<SipSession> scanned(const QStringList& lines)
{
    TabText tab;
    tab.lines = lines;
    QList<SipSession> sessions;
    SbcScan().scan(tab, sessions, nullptr);
    return sessions;
}

inline DeviceNameOf device(const QString& name = QStringLiteral("10.1.1.1"))
{
    return [name](const ViewerRef&) { return name; };
}

// Every line one session line of the one device.
inline QList<SessionLine> linesOf(const QStringList& texts, const QString& device = QStringLiteral("10.1.1.1"),
                                  int sessionIndex = 0)
{
    QList<SessionLine> lines;
    for (const QString& t : texts)
        lines.append(SessionLine{t, ViewerRef(), device, sessionIndex});
    return lines;
}

inline QStringList rows(const FlowDiagram& d)
{
    QStringList out;
    for (int i = 0; i < d.shownMessageCount(); ++i) {
        const FlowMessage& m = d.shownMessage(i);
        out.append(QStringLiteral("%1|%2|%3").arg(m.label).arg(m.from).arg(m.to));
    }
    return out;
}

// The rows by the names of the columns they join, "label|from|to", "|-" after a row drawn without
// arrow: the rows as drawn (after the layout, which may turn the first columns) or as added.
inline QStringList namedRows(const FlowDiagram& d, bool asDrawn)
{
    QStringList out;
    const int n = asDrawn ? d.shownMessageCount() : d.messageCount();
    for (int i = 0; i < n; ++i) {
        const FlowMessage& m = asDrawn ? d.shownMessage(i) : d.message(i);
        out.append(m.label + u'|' + d.entityName(m.from) + u'|' + d.entityName(m.to) + (m.labelOnly ? u"|-" : u""));
    }
    return out;
}

// Column names, with the label after a slash when there is one.
inline QStringList columns(const FlowDiagram& d)
{
    QStringList out;
    for (int i = 0; i < d.entityCount(); ++i)
        out.append(d.entityLabel(i).isEmpty() ? d.entityName(i) : d.entityName(i) + u'/' + d.entityLabel(i));
    return out;
}

inline FlowDiagram built(const QList<SessionLine>& lines, DiagramInput input = {})
{
    FlowDiagram d;
    buildDiagram(lines, input, d);
    d.layout(7, 14);
    return d;
}

} // namespace FlowFixture
