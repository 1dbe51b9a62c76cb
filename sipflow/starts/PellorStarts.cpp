/*
 * Recognises HTTP and DNS messages beside SIP and labels them. The header rule opens a pending
 * message under a key for its protocol, then looks for an HTTP method or status to use as the
 * label, whether or not this text opened a message. The line rule later replaces the label with
 * the name that a DNS query asks for.
 */
#include "sipflow/SipTags.h"
#include "sipflow/starts/MessageStarts.h"
#include "sipflow/starts/StartText.h"

#include <QRegularExpression>

namespace {

struct Patterns
{
    QRegularExpression httpStatus = sipPattern(R"re(\bHTTP/\d.\d (\d+)((?: [A-Za-z]+)*\b))re");
    QRegularExpression dnsQuery = sipPattern(R"re(DNS query \(#\d+\) (\S+))re");
};

const Patterns& patterns()
{
    static const Patterns p;
    return p;
}

const QString& httpKey()
{
    static const QString key = QStringLiteral("special/http/");
    return key;
}

const QString& dnsKey()
{
    static const QString key = QStringLiteral("special/dns/");
    return key;
}

} // namespace

void PellorStarts::header(DiagramWalk& w, const QString& text)
{
    const QStringView line = StartText::firstLine(text);
    PendingMessage& pm = w.pending;
    QStringView peer;
    int direction = 0;
    if (line.contains(u"HTTP Message ")) {
        // wordAfter gives null when no word follows the text; the direction then stays 0 and no
        // HTTP message is opened.
        if (!(peer = StartText::wordAfter(line, u"Incoming HTTP Message from ", false)).isNull())
            direction = 1;
        else if (!(peer = StartText::wordAfter(line, u"Outgoing HTTP Message to ", false)).isNull())
            direction = 2;
    }
    if (direction != 0) {
        pm.begin(httpKey(), addressWithoutPort(peer.toString()), direction, w.p, w.seq);
    } else if (line.contains(u"Incoming DNS Message")) {
        pm.begin(dnsKey(), QStringLiteral("DNS"), 1, w.p, w.seq);
    } else if (line.contains(u"Outgoing DNS Message")) {
        pm.begin(dnsKey(), QStringLiteral("DNS"), 2, w.p, w.seq);
        // This label holds until lineRules finds the query line: DNS query (#5) example gives the
        // label example.
        pm.label = QStringLiteral("RESOLV");
    }

    // the labels of HTTP requests and responses, on every line
    if (!line.contains(u"http/", Qt::CaseInsensitive))
        return;
    // A request line such as GET /a HTTP/1.1 gives GET. A line that begins with the version has no
    // word before it, gives null and goes on to the status pattern.
    const QStringView method = StartText::wordBeforeHttpVersion(line, true, false);
    if (!method.isNull()) {
        pm.label = method.trimmed().toString();
        return;
    }
    if (line.contains(u"HTTP/")) {
        const QRegularExpressionMatch m = patterns().httpStatus.match(line);
        // For HTTP/1.1 404 Not Found the captures are 404 and the words after it, with their
        // leading blank.
        if (m.hasMatch())
            pm.label = responseLabel(m.capturedView(1), m.capturedView(2), w.input.showResponseNames);
    }
}

bool PellorStarts::lineRules(DiagramWalk& w, const QString& text)
{
    if (!text.contains(u"DNS query (#"))
        return true;
    const QRegularExpressionMatch m = patterns().dnsQuery.match(StartText::firstLine(text));
    if (m.hasMatch())
        w.pending.label = m.capturedView(1).trimmed().toString();
    return true;
}
