/*
 * Turns call detail records into labelled text lines, with a tab after each label. cdrPaneLines
 * walks the selected sessions and hands each record to appendCdrDetails, which appends to the same
 * list, so the order of the calls is the order of the lines. A record takes one of two layouts,
 * chosen by isSbc(), and both end with an empty line. Time lines pass a filter that drops those
 * without a usable value.
 */
#include "sipflow/CdrText.h"

namespace {

// A time member says nothing when it is empty or the zero time of an unanswered call.
bool hasTime(const QString& time)
{
    // The test is on the prefix, so a zero time followed by a zone or a date is dropped too, while
    // "00:00:00.120" is kept.
    return !time.isEmpty() && !time.startsWith(QLatin1String("00:00:00.000"));
}

void appendTime(QStringList& out, const char* label, const QString& time)
{
    if (hasTime(time))
        out.append(QLatin1String(label) + time);
}

} // namespace

void appendCdrDetails(QStringList& out, const Cdr& r)
{
    const QString separator = QStringLiteral("---");
    QString leg = QStringLiteral("Leg:           \t") + r.leg;
    if (!r.legDetail.isEmpty())
        leg += QStringLiteral(" (") + r.legDetail + u')';
    out.append(leg);
    if (r.isSbc()) {
        out << QStringLiteral("Call ID:       \t") + r.callId << QStringLiteral("Source URI:    \t") + r.source
            << QStringLiteral("Dest URI:      \t") + r.destination << separator;
        out << QStringLiteral("Duration:      \t") + r.duration + QStringLiteral(" sec")
            << QStringLiteral("Term Reason:   \t") + r.termReason << QStringLiteral("Term Side:     \t") + r.termSide
            << QStringLiteral("Direct Media:  \t") + r.directMedia << separator;
        appendTime(out, "Setup Time:    \t", r.setupTime);
        appendTime(out, "Connect Time:  \t", r.connectTime);
        appendTime(out, "Release Time:  \t", r.releaseTime);
        out << separator;
        out << QStringLiteral("IP Group:      \t") + r.ipGroup << QStringLiteral("SRD:           \t") + r.srd
            << QStringLiteral("SIP Interface: \t") + r.sipInterface << QStringLiteral("Proxy Set:     \t") + r.proxySet
            << QStringLiteral("IP Profile:    \t") + r.ipProfile << QStringLiteral("Media Realm:   \t") + r.mediaRealm;
    } else {
        out << QStringLiteral("Type:            \t") + r.recordType << QStringLiteral("Trunk:           \t") + r.trunk
            << QStringLiteral("BChannel:        \t") + r.bChannel << separator;
        out << QStringLiteral("Source Num:      \t") + r.source << QStringLiteral("Dest Num:        \t") + r.destination
            << QStringLiteral("Call ID:         \t") + r.callId << separator;
        out << QStringLiteral("Duration:        \t") + r.duration + QStringLiteral(" sec")
            << QStringLiteral("Term Reason:     \t") + r.termReason
            << QStringLiteral("Term Side:       \t") + r.termSide;
        // An empty coder or "N/A" leaves out the whole line; the other layout prints no coder at
        // all.
        if (!r.coder.isEmpty() && r.coder != QLatin1String("N/A"))
            out << QStringLiteral("Coder:           \t") + r.coder;
        out << separator;
        appendTime(out, "Setup Time:  \t", r.setupTime);
        appendTime(out, "Connect Time:\t", r.connectTime);
        appendTime(out, "Release Time:\t", r.releaseTime);
    }
    out.append(QString());
}

QStringList cdrPaneLines(const QList<const SipSession*>& selected)
{
    // An empty selection returns just these two lines, without "not available".
    QStringList out{QStringLiteral("CALL DETAIL RECORD (CDR)"), QString()};
    if (selected.isEmpty())
        return out;
    bool anyRecord = false;
    const bool several = selected.size() > 1;
    for (const SipSession* s : selected) {
        if (several && !s->sid.isEmpty()) {
            const QString heading = QStringLiteral("SID: ") + s->sid;
            // The underline is as long as the heading: "SID: 12ab" gets nine "=" characters.
            out << heading << QString(heading.size(), u'=');
        }
        const auto isLocal = [](const Cdr& r) { return r.leg == QLatin1String("local"); };
        // Two passes with opposite tests print each record once and keep the stored order within
        // both groups.
        for (const Cdr& r : s->cdrs)
            if (isLocal(r))
                appendCdrDetails(out, r);
        for (const Cdr& r : s->cdrs)
            if (!isLocal(r))
                appendCdrDetails(out, r);
        // Collected over all sessions, so one session without records beside another that has some
        // adds no "not available" line.
        anyRecord = anyRecord || !s->cdrs.isEmpty();
    }
    if (!anyRecord)
        out.append(QStringLiteral("not available"));
    return out;
}
