/*
 * Draws each dispatched message as three rows through the plug-in. The header rule opens the
 * pending message, the line rules store the users of its From and To headers in the walk's dialect
 * values, and addRows compares those users with the first ones seen to choose the direction. The
 * first From user and the first To user name the outer columns and stay fixed, while the users of
 * the latest message are overwritten as its headers are read.
 */
#include "sipflow/FlowDiagram.h"
#include "sipflow/SipTags.h"
#include "sipflow/starts/MessageStarts.h"
#include "sipflow/starts/StartText.h"

#include <QRegularExpression>

namespace {

// The four columns: the caller, the plug-in, the recorder (the device) and the callee.
enum Column { Caller = 0, PlugIn = 1, Recorder = 2, Callee = 3 };

enum class Way { None, Forward, Backward };

// Which way a message runs, from its users and label against the users that name the columns.
Way wayOf(const DialectValues& d, const QString& label)
{
    const bool starts = label.startsWith(u"INVITE") || label.startsWith(u"BYE");
    const bool exact = label == u"INVITE" || label == u"BYE"; // a label with " (SDP)" is not
    const auto pick = [](bool forward) { return forward ? Way::Forward : Way::Backward; };
    const bool fromCaller = d.fromUser == d.firstFromUser;
    const bool fromCallee = d.fromUser == d.firstToUser;
    // Also the result while all four users are still empty, since empty strings compare equal.
    if (fromCaller && fromCallee)
        return Way::Forward;
    // A response repeats the From user of its request, so the label decides. With 100 as the
    // caller, an INVITE from 100 runs forward and a 200 OK with the same From runs backward.
    if (fromCaller)
        return pick(starts);
    if (fromCallee)
        return pick(!starts);
    const bool toCaller = d.toUser == d.firstFromUser;
    const bool toCallee = d.toUser == d.firstToUser;
    if (toCaller && toCallee)
        return Way::Forward;
    if (toCallee)
        return pick(exact);
    if (toCaller)
        return pick(!exact);
    return Way::None;
}

} // namespace

void BrevaneStarts::header(DiagramWalk& w, const QString& text)
{
    // A plain search spares other texts the pattern. It covers the whole text, whereas the pattern
    // reads only the first line and may still find nothing.
    if (!text.contains(u" from Kavrel"))
        return;
    static const QRegularExpression dispatched = sipPattern(R"re(Outgoing SIP Message to (\S+) from Kavrel)re");
    const QRegularExpressionMatch m = dispatched.match(StartText::firstLine(text));
    if (!m.hasMatch())
        return;
    w.pending.begin(QString(), m.captured(1), 2, w.p, w.seq);
}

bool BrevaneStarts::lineRules(DiagramWalk& w, const QString& text)
{
    const QStringView line = StartText::firstLine(text);
    DialectValues& d = w.dialect;
    const auto user = [&line](QStringView found) {
        return line.contains(u"conf") ? QStringLiteral("conf-") + found : found.toString();
    };
    // uriUser gives null when there is no match, and a match has at least one character. A line
    // that matches as From is not tried as To.
    QStringView found = StartText::uriUser(line, QLatin1StringView("from"), u'f');
    if (!found.isNull()) {
        d.fromUser = user(found);
        if (d.firstFromUser.isEmpty()) {
            d.firstFromUser = d.fromUser;
            w.diagram.setEntityName(Caller, d.firstFromUser);
        }
        return false;
    }
    found = StartText::uriUser(line, QLatin1StringView("to"), u't');
    if (!found.isNull()) {
        d.toUser = user(found);
        if (d.firstToUser.isEmpty()) {
            d.firstToUser = d.toUser;
            w.diagram.setEntityName(Callee, d.firstToUser);
        }
        return false;
    }
    return true;
}

bool BrevaneStarts::addRows(DiagramWalk& w, int, int)
{
    const PendingMessage& pm = w.pending;
    const int sessionIndex = w.lines.at(w.p).sessionIndex;
    const auto row = [&](int from, int to) {
        w.diagram.addMessage(pm.label, w.time, w.timeStamp, from, to, pm.messageSeq, pm.startLine, sessionIndex, false);
    };
    switch (wayOf(w.dialect, pm.label)) {
    case Way::Forward:
        row(Caller, PlugIn);
        row(PlugIn, Recorder);
        // The plug-in sends both copies, so the recorder's row is the same in either direction and
        // only the outer columns change places.
        row(PlugIn, Callee);
        break;
    case Way::Backward:
        row(Callee, PlugIn);
        row(PlugIn, Recorder);
        row(PlugIn, Caller);
        break;
    case Way::None:
        break;
    }
    // True also when no direction was found and no row was drawn.
    return true;
}
