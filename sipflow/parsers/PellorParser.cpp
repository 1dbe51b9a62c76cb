/*
 * Splits a phone log that mixes SIP, HTTP and DNS traffic into messages and files them in sessions
 * of limited size, without looking at Call-IDs. For each line tagsOf finds the tags, openerOf uses
 * their positions to test the arrow forms, and the scan then opens a message, extends the open one
 * or flushes it. The open message lives in members: a non-zero m_direction marks it as open, while
 * m_protocol and m_peer outlast it. flushMessage must run before the members are set for the next
 * message, because it clears the direction.
 */
#include "sipflow/parsers/PellorParser.h"

#include "sipflow/LineText.h"
#include "sipflow/MessageBlock.h"
#include "sipflow/parsers/DialectText.h"
#include "sipflow/parsers/SipText.h"

namespace {

using LineText::isDigit;
using SipText::isSpace;

// The tags "Voip Task: ", "Voip_Task: " and "Pellor: " in any letter case, found through their
// colon.
struct Tags
{
    qsizetype first = -1; // where the leftmost tag starts
    qsizetype firstEnd = -1; // just after it
    qsizetype firstVoip = -1;
    qsizetype firstExactPellor = -1; // "Pellor: " as written (the HTTP patterns are case-sensitive)
};

constexpr qsizetype VoipTagSize = 11; // "Voip Task: "
constexpr qsizetype PellorTagSize = 8; // "Pellor: "

bool isVoipTask(QStringView s)
{
    // s must hold nine characters, as the caller's slice does; the fifth may be a blank or an
    // underscore.
    return s.first(4).compare(u"voip", Qt::CaseInsensitive) == 0 && (s[4] == u' ' || s[4] == u'_')
           && s.sliced(5, 4).compare(u"task", Qt::CaseInsensitive) == 0;
}

Tags tagsOf(QStringView line)
{
    Tags t;
    // In "x Voip Task: hi" the colon at 11 gives the start 2 and the end 13. A colon that ends the
    // line makes no tag, since the blank after it is missing.
    for (qsizetype p = line.indexOf(u':'); p >= 0 && p + 1 < line.size(); p = line.indexOf(u':', p + 1)) {
        if (line[p + 1] != u' ')
            continue;
        qsizetype start = -1;
        if (p >= 9 && isVoipTask(line.sliced(p - 9, 9))) {
            start = p - 9;
            if (t.firstVoip < 0)
                t.firstVoip = start;
        } else if (p >= 6 && line.sliced(p - 6, 6).compare(u"pellor", Qt::CaseInsensitive) == 0) {
            start = p - 6;
            // Any letter case sets first, but only this spelling sets firstExactPellor, so
            // "PELLOR: " can extend an open message yet opens no HTTP one.
            if (t.firstExactPellor < 0 && line.sliced(p - 6, 6) == u"Pellor")
                t.firstExactPellor = start;
        }
        if (start >= 0 && t.first < 0) {
            t.first = start;
            t.firstEnd = p + 2;
        }
    }
    return t;
}

// Calls check with every position of arrow at or after `from`; true when a check passed (the
// last passing one has the last word, as a greedy ".+" before the arrow wants).
template <typename Check> bool eachArrow(QStringView line, QStringView arrow, qsizetype from, Check check)
{
    bool found = false;
    // check runs even after a success because it overwrites the caller's output; with the operands
    // swapped, the first passing arrow would win.
    for (qsizetype at = line.indexOf(arrow, qMax<qsizetype>(from, 0)); at >= 0; at = line.indexOf(arrow, at + 1))
        found = check(at) || found;
    return found;
}

// \S+ at `at`: its length (0 when there is none).
qsizetype wordAt(QStringView line, qsizetype at)
{
    qsizetype e = at;
    while (e < line.size() && !isSpace(line[e]))
        ++e;
    return e - at;
}

// \d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}:\d{1,5} at `at`: its length, 0 when it is not there.
qsizetype addressAt(QStringView line, qsizetype at)
{
    qsizetype i = at;
    for (int group = 0; group < 4; ++group) {
        const qsizetype digits = i;
        while (i < line.size() && isDigit(line[i]) && i - digits < 4)
            ++i;
        const qsizetype n = i - digits;
        if (n < 1 || n > 3 || i >= line.size() || line[i] != (group < 3 ? u'.' : u':'))
            return 0;
        ++i;
    }
    const qsizetype port = i;
    // A sixth digit is not read and does not fail the match; the length then covers five port
    // digits.
    while (i < line.size() && isDigit(line[i]) && i - port < 5)
        ++i;
    return i > port ? i - at : 0;
}

// "DNS query (#\d+)" ending just before `end` (any letter case): where it starts, else -1.
qsizetype dnsQueryBefore(QStringView line, qsizetype end)
{
    if (end < 1 || line[end - 1] != u')')
        return -1;
    // Walks back from the bracket. For "DNS query (#12)" with end 15, d stops at 12, "(#" stands
    // at 10, and the ten characters of "dns query " put the start at 0.
    qsizetype d = end - 1;
    while (d > 0 && isDigit(line[d - 1]))
        --d;
    if (d == end - 1 || d < 2 || line[d - 1] != u'#' || line[d - 2] != u'(')
        return -1;
    const qsizetype start = d - 2 - 10;
    if (start < 0 || line.sliced(start, 10).compare(u"dns query ", Qt::CaseInsensitive) != 0)
        return -1;
    return start;
}

// The openers from the line's tag positions (-1 when the tag is absent), which the scan has
// already found.
bool sipOpenerAt(QStringView line, qsizetype voipTag, bool sent, QStringView* peer)
{
    if (voipTag < 0)
        return false;
    // "SIP " before the arrow, at least one character after the tag
    return eachArrow(line, sent ? u"---> " : u"<--- ", voipTag + VoipTagSize + 1 + 4, [&](qsizetype at) {
        // The start position passed to eachArrow leaves room for these four characters, so the
        // slice cannot reach back into the tag.
        if (line.sliced(at - 4, 4).compare(u"sip ", Qt::CaseInsensitive) != 0)
            return false;
        const qsizetype n = addressAt(line, at + 5);
        if (n == 0)
            return false;
        *peer = line.sliced(at + 5, n);
        return true;
    });
}

bool httpOpenerAt(QStringView line, qsizetype pellorTag, bool sent, QStringView* peer)
{
    if (pellorTag < 0)
        return false;
    return eachArrow(line, sent ? u"---> " : u"<--- ", pellorTag + PellorTagSize + 1 + 5, [&](qsizetype at) {
        const qsizetype n = wordAt(line, at + 5);
        // Upper case only, unlike the SIP form. The peer is whatever word follows the arrow, so a
        // host name serves as well as an address.
        if (!line.sliced(at - 5).startsWith(u"HTTP ") || n == 0)
            return false;
        *peer = line.sliced(at + 5, n);
        return true;
    });
}

bool dnsOpenerAt(QStringView line, qsizetype voipTag, bool sent, QStringView* query, QStringView* peer)
{
    if (voipTag < 0)
        return false;
    const qsizetype earliest = voipTag + VoipTagSize + 1;
    return eachArrow(line, sent ? u"---> " : u"<--- ", earliest, [&](qsizetype at) {
        const qsizetype n = wordAt(line, at + 5);
        if (n == 0 || at < 1 || line[at - 1] != u' ')
            return false;
        qsizetype queryEnd = at - 1;
        if (!sent) {
            // the queried name: the word before the arrow, after the query number and a blank
            qsizetype name = queryEnd;
            while (name > 0 && !isSpace(line[name - 1]))
                --name;
            if (name == queryEnd || name < 1 || line[name - 1] != u' ')
                return false;
            queryEnd = name - 1;
        }
        const qsizetype start = dnsQueryBefore(line, queryEnd);
        // Also catches the -1 of a failed search, as earliest is at least 12.
        if (start < earliest)
            return false;
        *query = line.sliced(start, at - 1 - start);
        *peer = line.sliced(at + 5, n);
        return true;
    });
}

struct Opener
{
    int direction = 0;
    int protocol = PellorParser::Sip;
    QString peer;
    QString query; // DNS: the query text
};

// The six opening patterns in their order: SIP, HTTP and DNS, each sent, then received.
bool openerOf(QStringView line, const Tags& tags, Opener* op)
{
    const bool sent = SipText::containsVia(line, u'>', 3, u"---> ");
    const bool received = SipText::containsVia(line, u'<', 0, u"<--- ");
    if (!sent && !received)
        return false;
    QStringView peer, query;
    // The first form that matches wins, so a line that fits both SIP and DNS counts as SIP. query
    // stays empty unless the DNS form matched.
    for (const int protocol : {PellorParser::Sip, PellorParser::Http, PellorParser::Dns}) {
        for (const bool out : {true, false}) {
            if (!(out ? sent : received))
                continue;
            const bool found = protocol == PellorParser::Sip    ? sipOpenerAt(line, tags.firstVoip, out, &peer)
                               : protocol == PellorParser::Http ? httpOpenerAt(line, tags.firstExactPellor, out, &peer)
                                                                : dnsOpenerAt(line, tags.firstVoip, out, &query, &peer);
            if (!found)
                continue;
            op->direction = out ? 2 : 1;
            op->protocol = protocol;
            op->peer = peer.toString();
            op->query = query.toString();
            return true;
        }
    }
    return false;
}

// A tagged line that starts a request or a response. "SIP 2.0" is kept beside "SIP/2.0", the form
// that every SIP response begins with.
bool isRequestStart(QStringView line)
{
    static const QLatin1StringView starts[] = {
        QLatin1StringView("INVITE"),  QLatin1StringView("BYE"),       QLatin1StringView("ACK"),
        QLatin1StringView("NOTIFY"),  QLatin1StringView("SUBSCRIBE"), QLatin1StringView("REGISTER"),
        QLatin1StringView("OPTIONS"), QLatin1StringView("SERVICE"),   QLatin1StringView("INFO"),
        QLatin1StringView("SIP 2.0"), QLatin1StringView("SIP/2.0"),
    };
    // Stricter than tagsOf: only this spelling counts. The words are compared as prefixes after
    // each such tag, so a later tag in the line can still match.
    constexpr QStringView tag = u"Voip Task: ";
    for (qsizetype at = line.indexOf(tag); at >= 0; at = line.indexOf(tag, at + 1)) {
        const QStringView rest = line.sliced(at + tag.size());
        for (const QLatin1StringView& s : starts)
            if (rest.startsWith(s))
                return true;
    }
    return false;
}

QString headerOf(int protocol, int direction, const QString& peer)
{
    if (protocol == PellorParser::Sip)
        return direction == 1 ? MessageBlock::incomingSipHeader(peer) : MessageBlock::outgoingSipHeader(peer);
    const QLatin1StringView name =
        protocol == PellorParser::Http ? QLatin1StringView("HTTP") : QLatin1StringView("DNS");
    return direction == 1 ? QLatin1StringView("  ---- Incoming ") + name + QLatin1StringView(" Message from ") + peer
                          : QLatin1StringView("  ---- Outgoing ") + name + QLatin1StringView(" Message to ") + peer;
}

} // namespace

namespace PellorLine {

bool sipOpener(QStringView line, bool sent, QStringView* peer)
{
    return sipOpenerAt(line, tagsOf(line).firstVoip, sent, peer);
}

bool httpOpener(QStringView line, bool sent, QStringView* peer)
{
    return httpOpenerAt(line, line.indexOf(u"Pellor: "), sent, peer);
}

bool dnsOpener(QStringView line, bool sent, QStringView* query, QStringView* peer)
{
    return dnsOpenerAt(line, tagsOf(line).firstVoip, sent, query, peer);
}

qsizetype dnsResultEnd(QStringView line)
{
    constexpr QStringView word = u"dns_srv_result";
    qsizetype runEnd = -1;
    for (qsizetype at = line.indexOf(word); at >= 0; at = line.indexOf(word, at + 1)) {
        if (at < runEnd)
            continue; // the same run of non-blanks as the one before: the same outcome
        const qsizetype from = at + word.size();
        runEnd = from + wordAt(line, from);
        if (runEnd > from && runEnd < line.size() && line[runEnd] == u' ')
            return runEnd + 1;
    }
    return -1;
}

} // namespace PellorLine

QString PellorParser::progressLabel()
{
    return QStringLiteral("Looking for IP Phone sessions...");
}

void PellorParser::resetMessage()
{
    m_messageTime.clear();
    m_messageLines.clear();
    ++m_messageCount;
    m_direction = 0;
}

void PellorParser::beginMessage(QStringView line)
{
    m_messageTime = DialectText::stampOf(line);
    m_messageLines.append(MessageBlock::SeqMark + m_messageTime);
    m_messageLines.append(m_messageTime + headerOf(m_protocol, m_direction, m_peer));
    // The empty element is the place for the first line. While it is the last one, the scan knows
    // that no text has arrived yet; for DNS the query is added after it.
    m_messageLines.append(QString());
}

void PellorParser::addSession(const TabText& tab, QList<SipSession>& sessions)
{
    SipSession s;
    // The number comes from the position in the list, padded to five digits: with three sessions
    // present the new one is "00004".
    s.sid = QStringLiteral("%1").arg(sessions.size() + 1, 5, 10, QLatin1Char('0'));
    s.time = DialectText::withoutMillis(m_messageTime);
    const QString unavailable = QStringLiteral("<unavailable>");
    s.incomingFrom = s.outgoingFrom = s.incomingTo = s.outgoingTo = unavailable;
    s.kind = SessionKind::Pellor;
    s.viewer = tab.viewer;
    sessions.append(std::move(s));
}

void PellorParser::flushMessage(const TabText& tab, QList<SipSession>& sessions)
{
    // A session takes 18 messages: the flush that finds 0 opens it, the eighteenth leaves the
    // count at 18, and the next one starts over. The choice is made before the lines are added, so
    // a message is not split between sessions.
    if (m_messageCount > 17) {
        m_messageCount = 0;
        addSession(tab, sessions);
    } else if (m_messageCount == 0) {
        addSession(tab, sessions);
    }
    DialectText::closeBlock(sessions.last().lines, m_messageLines);
    resetMessage();
}

int PellorParser::scan(const TabText& tab, QList<SipSession>& sessions, ScanProgress* progress)
{
    DialectText::startProgress(progress, progressLabel());
    const QStringList& lines = tab.lines;
    const qsizetype start = sessions.size();
    const qsizetype afterCursor = qsizetype(tab.cursorLine) + 1;
    int result = 0;
    ProgressSteps steps(progress, lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // On reaching the line after the cursor, and before handling it, the result becomes the
        // index of the newest session in the list.
        if (i == afterCursor)
            result = sessions.isEmpty() ? 0 : int(sessions.size() - 1);
        steps.lineDone();
        const QString& line = lines.at(i);
        // Taken before anything below can flush, which would clear m_direction.
        const bool open = m_direction != 0;
        if (line.size() > MaxScannedLine) {
            // matches nothing, like an untagged line
            if (open)
                flushMessage(tab, sessions);
            continue;
        }
        const Tags tags = tagsOf(line);
        Opener opener;
        if ((tags.firstVoip >= 0 || tags.firstExactPellor >= 0) && openerOf(line, tags, &opener)) {
            if (open)
                flushMessage(tab, sessions);
            m_direction = opener.direction;
            m_protocol = opener.protocol;
            m_peer = opener.peer;
            beginMessage(line);
            if (m_protocol == Dns)
                m_messageLines.append(opener.query);
            continue;
        }
        // DNS answers are known by their marker and not by an indent. A line without it goes on to
        // the tag tests, where a missing tag ends the message. m_protocol may be left from a
        // closed message, hence the test of open.
        if (m_protocol == Dns) {
            const qsizetype answer = open ? PellorLine::dnsResultEnd(line) : -1;
            if (answer >= 0) {
                m_messageLines.append(MessageBlock::BodyMark + QStringView(line).sliced(answer));
                continue;
            }
        } else if (open && !line.isEmpty() && SipText::isSpace(line.front())) {
            m_messageLines.append(MessageBlock::BodyMark + DialectText::withoutIndent(line));
            continue;
        }
        if (tags.first < 0) {
            if (open)
                flushMessage(tab, sessions);
            continue;
        }
        if (!open)
            continue;
        const QStringView rest = QStringView(line).sliced(tags.firstEnd);
        const QStringView tag = QStringView(line).sliced(tags.first);
        // A bracket after the tag ends the message, and so does the tag of the other protocol: a
        // "Voip Task: " line during HTTP, a "Pellor: " line during SIP. The tag comparison minds
        // letter case.
        if (rest.startsWith(u'[') || (m_protocol == Http && tag.startsWith(u"Voip"))
            || (m_protocol == Sip && tag.startsWith(u"Pellor"))) {
            flushMessage(tab, sessions);
            continue;
        }
        // A non-empty last element means that text is already in place. Right after a SIP opener
        // it is empty, so "Voip Task: INVITE ..." fills it below and does not begin another
        // message.
        if (isRequestStart(line) && !m_messageLines.isEmpty() && !m_messageLines.last().isEmpty()) {
            // the next message of the same kind, logged without an opening line of its own
            const int direction = m_direction;
            // The flush zeroes m_direction, so its value is carried over; the protocol and peer
            // are still those of the last opener.
            flushMessage(tab, sessions);
            m_direction = direction;
            beginMessage(line);
            m_messageLines.append(rest.toString());
        } else if (m_messageLines.isEmpty()) {
            m_messageLines.append(rest.toString());
        } else {
            // Joins the text without a separator, both into the empty element after an opener and
            // onto a line already begun.
            m_messageLines.last() += rest;
        }
    }
    // The end of the tab closes a message as an untagged line would; without this its lines would
    // reach no session in this scan.
    if (m_direction != 0)
        flushMessage(tab, sessions);
    DialectText::squeezeLines(sessions, start);
    return result;
}
