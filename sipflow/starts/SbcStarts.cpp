/*
 * Turns single lines of device logs into pending messages. A cheap test for a double dash or REST
 * drops other lines first; then the rules run in a fixed order, and the first one that claims a
 * line ends the work on it. The helpers set the label, peer, key and direction of the pending
 * message, where 1 stands for received and 2 for sent. Phone dumps are the exception to one line
 * per message: a later line may still supply their peer.
 */
#include "sipflow/FlowDiagram.h"
#include "sipflow/SipTags.h"
#include "sipflow/parsers/SipText.h"
#include "sipflow/starts/MessageStarts.h"
#include "sipflow/starts/StartText.h"

#include <QRegularExpression>

namespace {

using StartText::wordAfter;

struct Patterns
{
    QRegularExpression trunk = sipPattern(R"re((Trunk|Ch)[:=]\d+)re");
    QRegularExpression zintraOut = sipPattern(R"re(---- Outgoing Zintra Message to ([\d\.:a-f\[\]]+))re");
    QRegularExpression zintraIn = sipPattern(R"re(---- Incoming Zintra Message from ([\d\.:a-f\[\]]+))re");
    QRegularExpression restServer = sipPattern(R"re(REST (Send|Read)Msg.?\s+Server(?: Id)?[\[\] =0-9,]+Connection)re");
    QRegularExpression restBuffer = sipPattern(
        R"re(REST:? +(SendMsg|ReadMsg|HandleReadBufContent).? +(Server|Connection) *\[[0-9,\-]+\](?: +Header=)? *$)re");
    QRegularExpression phoneDump =
        sipPattern(R"re(---- *(Incoming|Outgoing) SIP Message ?(?:from|to)? ?([\d\.:a-f\[\]]+)? *----)re");
    QRegularExpression phoneAddress = sipPattern(R"re(SIP <?--->? ([\d\.:a-f\[\]]+))re");
};

const Patterns& patterns()
{
    static const Patterns p;
    return p;
}

bool containsAny(QStringView label, std::initializer_list<QStringView> words)
{
    for (QStringView w : words)
        if (label.contains(w))
            return true;
    return false;
}

bool namesPstnSignal(QStringView label)
{
    return containsAny(label, {u"HOOK", u"DIGIT", u"FAX", u"MODEM", u"ISDN"});
}

// What a received event must be to be drawn; digits that last no time are not.
bool isReceivedEvent(QStringView label, QStringView line)
{
    // EV_ names pass only in their EV_ISDN_ form: EV_ISDN_SETUP is drawn, EV_DIGIT is not.
    if (!namesPstnSignal(label) || label.contains(u"_EV") || label.contains(u"UnHandled"))
        return false;
    if (label.contains(u"EV_") && !label.contains(u"EV_ISDN_"))
        return false;
    return !(label.contains(u"DIGIT") && line.contains(u"OnTime:0"));
}

bool isSentEvent(QStringView label)
{
    // Stricter than for received events: here the EV_ISDN_ names are turned down as well.
    return namesPstnSignal(label) && !containsAny(label, {u"EV_", u"_EV", u"UnHandled"});
}

void routing(DiagramWalk& w, QStringView command, int direction)
{
    w.pending.label = command.toString();
    w.pending.begin(QStringLiteral("special/roskel/"), QStringLiteral("Roskel"), direction, w.p, w.seq);
}

// A PSTN message: its trunk or channel, when the line names one, becomes the peer and part of the
// key; the "pstn" lines write it with a colon.
void pstn(DiagramWalk& w, QStringView line, QString label, int direction, bool colonForm)
{
    PendingMessage& pm = w.pending;
    pm.label = std::move(label);
    QString key = QStringLiteral("special/pstn/");
    // A line that names no trunk or channel keeps the peer that the pending message already has,
    // and the key then ends after pstn/.
    QString peer = pm.peer;
    if (line.contains(u"Trunk") || line.contains(u"Ch")) {
        const QRegularExpressionMatch m = patterns().trunk.match(line);
        if (m.hasMatch()) {
            // The leftmost match counts, so Trunk=3 Ch=5 gives Trunk=3. With colonForm it becomes
            // Trunk:3 in both the peer and the key, so either way of writing it leads to the same
            // key.
            peer = m.captured(0);
            if (colonForm)
                peer.replace(u'=', u':');
            key += peer;
        }
    }
    pm.begin(key, peer, direction, w.p, w.seq);
}

QString pstnLabel(QStringView word)
{
    QString label = word.toString();
    // The colon has to go first: OFF_HOOK(): becomes OFF_HOOK() and then OFF_HOOK. In the other
    // order the brackets would stay.
    if (label.endsWith(u':'))
        label.chop(1);
    if (label.endsWith(u"()"))
        label.chop(2);
    return label;
}

bool rest(DiagramWalk& w, QStringView line)
{
    const Patterns& P = patterns();
    int direction = 0;
    QRegularExpressionMatch m;
    // REST SendMsg: Server[3] Connection counts as sent, the same line with ReadMsg as received.
    // The second pattern takes lines that end after the bracketed numbers, and there everything
    // but SendMsg counts as received.
    if (line.contains(u"REST ") && line.contains(u"Connection") && (m = P.restServer.match(line)).hasMatch())
        direction = m.capturedView(1) == u"Send" ? 2 : 1;
    else if (line.contains(u"REST") && (m = P.restBuffer.match(line)).hasMatch())
        direction = m.capturedView(1) == u"SendMsg" ? 2 : 1;
    if (direction == 0)
        return false;
    w.pending.label.clear();
    w.pending.begin(QStringLiteral("special/rest/"), QStringLiteral("Server"), direction, w.p, w.seq);
    return true;
}

} // namespace

bool SbcStarts::lineRules(DiagramWalk& w, const QString& text)
{
    const QStringView line = StartText::firstLine(text);
    // Every rule's text holds an arrow or a run of dashes, or the word REST.
    bool dashes = false;
    // Looks at the character after each dash and stops at the first pair, so single dashes in
    // dates or names do not count.
    for (qsizetype i = line.indexOf(u'-'); i >= 0 && i + 1 < line.size() && !dashes; i = line.indexOf(u'-', i + 1))
        dashes = line[i + 1] == u'-';
    if (!dashes && !SipText::containsVia(line, u'E', 1, u"REST"))
        return true;
    const Patterns& P = patterns();
    PendingMessage& pm = w.pending;
    QStringView word;
    if (dashes) {
        // The rules with the longer texts must stay ahead of the plain send and recv rules below.
        // Those texts also occur inside the longer ones, so a plain rule placed first would take
        // the line and read the wrong word as its event.
        if (!(word = StartText::wordAfterLater(line, u"send --> Roskel ", u" Command: ")).isNull()) {
            routing(w, word, 2);
            return true;
        }
        if (!(word = StartText::wordAfterLater(line, u"recv --> Roskel ", u" Result: ")).isNull()) {
            routing(w, word, 1);
            return true;
        }
        if (!(word = wordAfter(line, u"pstn recv <-- ", true)).isNull()) {
            pstn(w, line, pstnLabel(word), 1, true);
            return true;
        }
        if (!(word = wordAfter(line, u"recv <-- ", true)).isNull()) {
            // a line that is no event starts nothing, and no later rule reads it
            if (isReceivedEvent(word, line))
                pstn(w, line, word.toString(), 1, false);
            return true;
        }
        if (!(word = wordAfter(line, u"pstn send --> ", true)).isNull()) {
            pstn(w, line, pstnLabel(word), 2, true);
            return true;
        }
        if (!(word = wordAfter(line, u"send --> ", true)).isNull()) {
            // The line is used up even if the event is not drawn, as with received events.
            if (isSentEvent(word))
                pstn(w, line, word.toString(), 2, false);
            return true;
        }
        if (line.contains(u"Zintra Message")) {
            QRegularExpressionMatch m;
            int direction = 0;
            if ((m = P.zintraOut.match(line)).hasMatch())
                direction = 2;
            else if ((m = P.zintraIn.match(line)).hasMatch())
                direction = 1;
            if (direction != 0) {
                // The peer is part of the key, so messages with different peers get different
                // keys. A line that gives no address matches neither pattern and goes on to the
                // rules below.
                const QString peer = peerWithoutPort(m.captured(1)) + QStringLiteral(" (ZINTG)");
                pm.label.clear();
                pm.begin(QStringLiteral("special/zintg/") + peer, peer, direction, w.p, w.seq);
                return true;
            }
        }
    }
    if (rest(w, line))
        return true;
    // What remains needs dashes; a line that came this far only for the word REST is done.
    if (!dashes)
        return true;
    if (line.contains(u" SIP Message")) {
        const QRegularExpressionMatch m = P.phoneDump.match(line);
        if (m.hasMatch()) {
            // an IP phone's own dump of a message it sent or received
            const QString peer = m.capturedView(2).isEmpty() ? QString() : peerWithoutPort(m.captured(2));
            pm.label.clear();
            // The address is optional in a dump's title, so the peer may be null here. The time
            // stamp takes the place of a missing sequence number.
            pm.begin(QStringLiteral("special/phone/"), peer, m.capturedView(1) == u"Outgoing" ? 2 : 1, w.p,
                     w.seq.isEmpty() ? w.timeStamp : w.seq);
            return true;
        }
    }
    // Applies only while a phone dump is pending. A line with SIP, an arrow of three dashes and an
    // address gives the peer that the title may have lacked, and the label of that moment is kept
    // in phoneLabel.
    if (pm.key.startsWith(u"special/phone/") && line.contains(u"SIP ") && line.contains(u"---")) {
        const QRegularExpressionMatch m = P.phoneAddress.match(line);
        if (m.hasMatch()) {
            pm.peer = peerWithoutPort(m.captured(1));
            w.dialect.phoneLabel = pm.label;
        }
    }
    return true;
}
