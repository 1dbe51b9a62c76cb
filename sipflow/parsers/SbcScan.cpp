/*
 * Walks the log from top to bottom and sorts its lines into sessions by the id in their tag.
 * Untagged lines follow the line before them or are grouped by Call-ID. Each line first updates
 * the shared state (current id, time and session index), then joins the current session, opens one
 * or is dropped. The first line that links two ids makes the walk collect the links and begin
 * again. Incomplete and repeated sessions are removed last, and only then is the index for the
 * cursor's message looked up.
 */
#include "sipflow/parsers/SbcScan.h"

#include "settings/Settings.h"
#include "sipflow/LineText.h"
#include "sipflow/parsers/DialectText.h"
#include "sipflow/parsers/SipText.h"

#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringMatcher>

namespace {

// Both headers set a message's direction in LineMarks and also open sessions through
// sessionMarkers(), so the two uses must share one text.
const QString Incoming = QStringLiteral("---- Incoming SIP Message");
const QString Outgoing = QStringLiteral("---- Outgoing SIP Message");

// The patterns that a hand-written test cannot replace cheaply; each runs only on lines that
// hold its fixed text.
struct Patterns
{
    // Group 2 ends at ";" or ">", so "<sip:100@host:5060>;tag=x" yields "100@host:5060" without
    // the parameters.
    QRegularExpression uri{QStringLiteral("(sips?|tel|urn):([^;>]+)"), QRegularExpression::CaseInsensitiveOption};
    QRegularExpression sidLink{QStringLiteral("Connecting\\sSID=([A-Za-z0-9:\\-]+)\\s[Tt]o\\sSID=([A-Za-z0-9:\\-]+)")};
    QRegularExpression callIdHeader{QStringLiteral("\\bCall-Id: ?(\\S+)"), QRegularExpression::CaseInsensitiveOption};
    // Case-sensitive, unlike the long form. The word boundary keeps the end of a longer word, as
    // in "Wifi:", from passing as the header.
    QRegularExpression callIdCompact{QStringLiteral("\\bi: ?(\\S+)")};
};

const Patterns& patterns()
{
    // Built on first use and then shared by later calls, so the patterns are not set up again for
    // each line.
    static const Patterns p;
    return p;
}

bool hasLinkWord(QStringView line)
{
    static const QStringMatcher word(u"Connecting");
    return word.indexIn(line) >= 0;
}

// Must accept the same characters as the id groups of sidLink, or an id read from a tag could
// differ from the same id on a link line.
bool isIdChar(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || LineText::isDigit(c) || c == u':' || c == u'-';
}

using LineText::clockAt;
using LineText::digitsAt;
using LineText::isDigit;
using SipText::containsVia;
using SipText::hasSip20;
using SipText::isSpace;
using SipText::messageType;
using SipText::updateType;

// \[S=\d+\] \d\d\d\d-\d\d-\d\dT(\d\d:\d\d:\d\d).\d\d\d
bool seqIsoTime(QStringView line, QStringView* time)
{
    // A tag that fails a check below ends only this attempt: the search resumes one character
    // further on, so a later tag can still match.
    for (qsizetype at = LineText::findBracketed(line, u"[S=", 0); at >= 0;
         at = LineText::findBracketed(line, u"[S=", at + 1)) {
        // For a line that starts with "[S=12] ", i goes from 3 to 5 past the digits, to 7 where
        // the date starts and to 18 where the clock starts.
        qsizetype i = at + 3;
        const qsizetype digits = i;
        while (i < line.size() && isDigit(line[i]))
            ++i;
        if (i == digits || !line.mid(i).startsWith(u"] "))
            continue;
        i += 2;
        // The size test must precede the single-character reads, which go up to i + 10, the "T".
        if (!digitsAt(line, i, 4) || i + 11 > line.size() || line[i + 4] != u'-' || !digitsAt(line, i + 5, 2)
            || line[i + 7] != u'-' || !digitsAt(line, i + 8, 2) || line[i + 10] != u'T')
            continue;
        i += 11;
        // The 12 characters are 8 of clock, one separator (anything but a line break) and 3 of
        // milliseconds.
        if (!clockAt(line, i) || i + 12 > line.size() || line[i + 8] == u'\n' || !digitsAt(line, i + 9, 3))
            continue;
        *time = line.mid(i, 8);
        return true;
    }
    return false;
}

// \[Time:\d{2}-\d{2}@(\d\d:\d\d:\d\d).\d\d\d
bool deviceTime(QStringView line, QStringView* time)
{
    for (qsizetype at = LineText::findBracketed(line, u"[Time:", 0); at >= 0;
         at = LineText::findBracketed(line, u"[Time:", at + 1)) {
        const qsizetype i = at + 6;
        if (!digitsAt(line, i, 2) || i + 6 > line.size() || line[i + 2] != u'-' || !digitsAt(line, i + 3, 2)
            || line[i + 5] != u'@')
            continue;
        // With the tag at the start of the line the clock begins at 12: 6 characters of tag and 6
        // of "dd-dd@".
        const qsizetype c = i + 6;
        if (!clockAt(line, c) || c + 12 > line.size() || line[c + 8] == u'\n' || !digitsAt(line, c + 9, 3))
            continue;
        *time = line.mid(c, 8);
        return true;
    }
    return false;
}

// Every session marker and message header holds "--".
bool hasDoubleDash(QStringView line)
{
    return containsVia(line, u'-', 0, u"--");
}

// What the walk asks of a line more than once.
struct LineMarks
{
    bool sip20 = false;
    bool incoming = false;
    bool outgoing = false;
    bool dashes = false;
    explicit LineMarks(QStringView line)
        : sip20(hasSip20(line))
        , dashes(hasDoubleDash(line))
    {
        // Lines without "--" skip both substring searches. Outgoing is tested only when incoming
        // fails, so at most one of the two flags is set.
        if (dashes) {
            incoming = line.contains(Incoming);
            outgoing = !incoming && line.contains(Outgoing);
        }
    }
};

// ^\s*Name: with the name compared as the pattern does (case-insensitive or not)
bool headerLine(QStringView line, QStringView name, Qt::CaseSensitivity cs)
{
    // Callers pass the name with its colon, so "To:" cannot match a longer header name that merely
    // starts the same way.
    qsizetype i = 0;
    while (i < line.size() && isSpace(line[i]))
        ++i;
    return line.mid(i).startsWith(name, cs);
}

QString withoutTrailingPort(QString address)
{
    // Cuts only digits that follow a colon: "100@host:5060" becomes "100@host", while "100@host7"
    // and a bare "100" come back whole.
    qsizetype i = address.size();
    while (i > 0 && isDigit(address[i - 1]))
        --i;
    if (i < address.size() && i > 0 && address[i - 1] == u':')
        address.truncate(i - 1);
    return address;
}

// A header without a URI gives a placeholder instead of an empty string. Since addToSession()
// fills only empty parties, the placeholder also keeps later headers out, and cleanUp() counts it
// as a party.
QString partyOf(QStringView line)
{
    const QRegularExpressionMatch m = patterns().uri.match(line);
    if (!m.hasMatch())
        return QStringLiteral("<empty>");
    return withoutTrailingPort(m.captured(2));
}

// Whether "Call-Id:" occurs in any letter case: found through its colon, which few lines hold.
bool mayHoldCallIdHeader(QStringView line)
{
    // The 7 characters of "Call-Id" stand before the colon, so starting at 7 keeps p - 7 inside
    // the line.
    for (qsizetype p = line.indexOf(u':', 7); p >= 0; p = line.indexOf(u':', p + 1)) {
        if (line[p - 3] == u'-' && (line[p - 1] == u'd' || line[p - 1] == u'D')
            && (line[p - 2] == u'i' || line[p - 2] == u'I')
            && line.mid(p - 7, 4).compare(u"call", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Tries the long header before the compact one, each behind a cheap character test. When neither
// matches, callId stays untouched; scanLine() relies on this to recognise "none found" by a null
// string.
bool callIdOf(QStringView line, QString* callId)
{
    const Patterns& p = patterns();
    if (mayHoldCallIdHeader(line)) {
        const QRegularExpressionMatch m = p.callIdHeader.match(line);
        if (m.hasMatch()) {
            *callId = m.captured(1);
            return true;
        }
    }
    if (containsVia(line, u':', 1, u"i:")) {
        const QRegularExpressionMatch m = p.callIdCompact.match(line);
        if (m.hasMatch()) {
            *callId = m.captured(1);
            return true;
        }
    }
    return false;
}

struct Marker
{
    QString text;
    // The direction a session starts with; message headers that follow can change it in
    // addToSession().
    bool incoming;
};

const QList<Marker>& sessionMarkers()
{
    // markerOf() takes the first entry that the line contains, so order counts when a line holds
    // several. A new text must contain "--", because lines without it are not compared at all.
    static const QList<Marker> markers{
        {Incoming, true},
        {QStringLiteral("pstn recv <-- INCOMING_CALL"), true},
        {QStringLiteral("recv <-- OFF_HOOK"), true},
        {QStringLiteral("send --> Roskel"), true},
        {QStringLiteral("recv --> Roskel"), true},
        {Outgoing, false},
        {QStringLiteral("pstn send --> PlaceCall"), false},
        {QStringLiteral("---- Incoming Zintra Message"), false},
    };
    return markers;
}

// The result points into a static list and stays valid. Null means that the line cannot open a
// session.
const Marker* markerOf(QStringView line, const LineMarks& marks)
{
    if (!marks.dashes)
        return nullptr;
    for (const Marker& m : sessionMarkers())
        if (line.contains(m.text))
            return &m;
    return nullptr;
}

// The fields by which a session counts as a repeat of one already in the list. Lines, CDRs and
// termReason are left out, so a difference in those alone does not make it a new session.
struct SessionKey
{
    QString sid, time, type, inFrom, outFrom, inTo, outTo;
    explicit SessionKey(const SipSession& s)
        : sid(s.sid)
        , time(s.time)
        , type(s.type)
        , inFrom(s.incomingFrom)
        , outFrom(s.outgoingFrom)
        , inTo(s.incomingTo)
        , outTo(s.outgoingTo)
    { }
    bool operator==(const SessionKey&) const = default;
};

// Must not use a field that the equality ignores: QSet finds a key only if equal keys have equal
// hashes.
size_t qHash(const SessionKey& k, size_t seed = 0)
{
    return qHashMulti(seed, k.sid, k.time, k.type, k.inFrom, k.outFrom, k.inTo, k.outTo);
}

// The state of one scan. Sessions are remembered by index rather than by pointer, because
// appending to the list can move them. Indexes from m_start on belong to this scan.
class Walk
{
public:
    // Keeps references to the tab and to the session list, so both must outlive the walk.
    Walk(const TabText& tab, QList<SipSession>& sessions, ScanProgress* progress, const SbcScan::Options& options)
        : m_lines(tab.lines)
        , m_tab(tab)
        , m_sessions(sessions)
        , m_start(sessions.size())
        , m_options(options)
        , m_steps(progress, tab.lines.size())
    { }

    int run();

private:
    // Follows a single link: if a leads to b and b to c, the id a gives b.
    QString mapped(QStringView id) const
    {
        if (!m_links.isEmpty()) {
            const auto it = m_links.constFind(id.toString());
            if (it != m_links.cend())
                return it.value();
        }
        return id.toString();
    }
    // A line that has no tag or is too long to examine counts as part of the current session. The
    // test is against m_scanSid, which must therefore be set before looking ahead.
    bool differentSession(QStringView line) const
    {
        QStringView prefix, id;
        if (line.size() > MaxScannedLine || !SbcLine::sessionTag(line, &prefix, &id))
            return false;
        return m_links.isEmpty() ? id != m_scanSid : mapped(id) != m_scanSid;
    }
    // Offers the lines after line i, at most count of them, until one belongs to another
    // session or take() returns true.
    template <typename Take> void lookAhead(qsizetype i, qsizetype count, Take take) const
    {
        // Lines that are too long are not offered to take() but still use up the count. Near the
        // end of the log the range is cut to the last line.
        const qsizetype last = qMin<qsizetype>(i + count, m_lines.size() - 1);
        for (qsizetype j = i + 1; j <= last; ++j) {
            const QString& next = m_lines.at(j);
            if (next.size() > MaxScannedLine)
                continue;
            if (differentSession(next) || take(next))
                return;
        }
    }
    bool readLinks(qsizetype from);
    void scanLine(qsizetype i);
    void readCdr(const QList<QStringView>& columns);
    void addToSession(SipSession& session, qsizetype i, const LineMarks& marks, bool timed, const QString& foundType);
    void openSession(qsizetype i, const Marker& marker, bool head, bool tagged, const QString& callId);
    void cleanUp();
    int cursorResult() const;

    const QStringList& m_lines;
    const TabText& m_tab;
    QList<SipSession>& m_sessions;
    const qsizetype m_start;
    const SbcScan::Options m_options;
    ProgressSteps m_steps;

    // Already mapped through the links. Untagged continuation lines inherit it from the line
    // before.
    QString m_scanSid;
    QString m_scanPrefix;
    QString m_scanTime;
    // Placed in front of the opening line when an untagged line opens a session.
    QString m_lastTagged;
    // Index into m_sessions, or -1 while the current id has no session.
    qsizetype m_scanSession = -1;
    QHash<QString, qsizetype> m_sidIndex;
    // From the Call-ID found when a session was opened to the index of that session.
    QHash<QString, qsizetype> m_callIdIndex;
    // From the Call-ID of an untagged message to the session id chosen for it, so that later
    // messages of the call get the same one.
    QHash<QString, QString> m_noSidKeys;
    // Call-ID of the latest untagged incoming INVITE, which serves as session id for untagged
    // calls that follow it.
    QString m_pseudoId;
    QMap<QString, QString> m_links;
    // Once set, further link lines cause no restart; this is what lets the loop in run() end.
    bool m_linksRead = false;
    bool m_restart = false;
    // Session of the last untagged message that had a Call-ID. m_window is the number of lines
    // that may still fall back to it.
    QString m_rememberedSid;
    qsizetype m_rememberedIndex = -1;
    int m_window = 0;
};

// Reads to the end of the log at once, so a single restart covers the links further down too. A
// later link from the same id replaces the earlier one.
bool Walk::readLinks(qsizetype from)
{
    const QRegularExpression& link = patterns().sidLink;
    bool any = false;
    for (qsizetype j = from; j < m_lines.size(); ++j) {
        const QString& line = m_lines.at(j);
        if (line.size() > MaxScannedLine || !hasLinkWord(line))
            continue;
        QRegularExpressionMatchIterator it = link.globalMatch(line);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            m_links.insert(m.captured(1), m.captured(2));
            any = true;
        }
    }
    return any;
}

// Makes the record's session the current one even when nothing gets stored. A record is dropped if
// its session is not open or if it does not parse; a CDR does not open a session.
void Walk::readCdr(const QList<QStringView>& columns)
{
    m_scanSid = CdrLine::sessionId(columns);
    m_scanSession = m_sidIndex.value(m_scanSid, -1);
    if (m_scanSession < 0)
        return;
    const std::optional<Cdr> record = CdrLine::parse(columns);
    if (!record)
        return;
    SipSession& session = m_sessions[m_scanSession];
    // An SBC session shows the reason of its remote leg when it has one, else that of its first
    // record; a gateway session that of its last record.
    if (!record->isSbc() || session.termReason.isEmpty() || record->leg == QLatin1String("remote"))
        session.termReason = record->termReason;
    session.cdrs.append(*record);
}

void Walk::addToSession(SipSession& session, qsizetype i, const LineMarks& marks, bool timed, const QString& foundType)
{
    const QString& line = m_lines.at(i);
    session.lines.append(line);
    updateType(session.type, foundType);
    if (line.size() > MaxScannedLine)
        return;
    // Other lines leave the direction alone, so the From and To lines below a message header are
    // credited to that header's side.
    if (marks.incoming)
        session.incoming = true;
    else if (marks.outgoing)
        session.incoming = false;
    if (timed)
        return;
    // The first party found for each direction stays. Compact names are matched by case, long
    // names are not.
    if (headerLine(line, u"From:", Qt::CaseInsensitive) || headerLine(line, u"f:", Qt::CaseSensitive)) {
        QString& from = session.incoming ? session.incomingFrom : session.outgoingFrom;
        if (from.isEmpty())
            from = partyOf(line);
    }
    if (headerLine(line, u"To:", Qt::CaseInsensitive) || headerLine(line, u"t:", Qt::CaseSensitive)) {
        QString& to = session.incoming ? session.incomingTo : session.outgoingTo;
        if (to.isEmpty())
            to = partyOf(line);
    }
}

// Takes id, prefix and time from the walk's state, so scanLine() must have settled them before.
// The marker line is not searched for parties; they come from lines added later.
void Walk::openSession(qsizetype i, const Marker& marker, bool head, bool tagged, const QString& callId)
{
    SipSession s;
    s.sid = m_scanSid;
    s.sidPrefix = m_scanPrefix;
    // The type comes from the first request (or redirect) within 10 lines of the same session.
    lookAhead(i, 10, [&](const QString& next) {
        s.type = messageType(next);
        return !s.type.isEmpty();
    });
    // A marker line without a time gets the default, which scanLine() may replace once a device
    // time turns up.
    s.time = head ? m_scanTime : defaultSessionTime();
    if (!tagged)
        s.lines.append(m_lastTagged);
    s.lines.append(m_lines.at(i));
    s.incoming = marker.incoming;
    s.kind = SessionKind::Sbc;
    s.viewer = m_tab.viewer;
    // The size before appending is the index of the new session.
    m_scanSession = m_sessions.size();
    m_sessions.append(std::move(s));
    m_sidIndex.insert(m_scanSid, m_scanSession);
    if (!callId.isNull())
        m_callIdIndex.insert(callId, m_scanSession);
}

// The order of steps matters: links, then CDRs, then time and tag to find the current session,
// then the Call-ID to correct that choice, and only then is the line stored.
void Walk::scanLine(qsizetype i)
{
    const QString& line = m_lines.at(i);
    if (line.size() > MaxScannedLine) {
        // Too long to match safely: it can only be a part of the message being read.
        if (m_scanSession >= 0)
            m_sessions[m_scanSession].lines.append(line);
        return;
    }

    // The word test spares most lines the pattern. Nothing else needs doing with this line, as
    // run() goes back to the top and reads it again.
    if (!m_linksRead && hasLinkWord(line) && patterns().sidLink.match(line).hasMatch()) {
        m_linksRead = readLinks(i);
        m_restart = true;
        return;
    }

    // A CDR line is used up here and does not join the lines of its session.
    if (const std::optional<QList<QStringView>> columns = CdrLine::columns(line)) {
        readCdr(*columns);
        return;
    }

    QStringView time;
    const bool timed = SbcLine::lineTime(line, &time);
    bool head = false;
    // If seqIsoTime() fails, time still holds the receive time. The flag timed stays separate
    // because addToSession() asks for the receive time alone.
    if (seqIsoTime(line, &time) || timed) {
        // seqIsoTime first: it holds the device's time when the line has both
        if (time != m_scanTime)
            m_scanTime = time.toString();
        head = true;
    }
    // Concerns the last session of the list, whichever session this line belongs to. A device time
    // replaces its time only while that is the default or equals the current scan time.
    if (!m_sessions.isEmpty()) {
        SipSession& lastSession = m_sessions.last();
        QStringView device;
        if ((lastSession.time == defaultSessionTime() || lastSession.time == m_scanTime) && deviceTime(line, &device))
            lastSession.time = device.toString();
    }

    QStringView prefix, id;
    const bool tagged = SbcLine::sessionTag(line, &prefix, &id);
    if (tagged) {
        if (prefix != m_scanPrefix)
            m_scanPrefix = prefix.toString();
        if (!m_links.isEmpty())
            m_scanSid = mapped(id);
        else if (id != m_scanSid)
            m_scanSid = id.toString();
        m_lastTagged = line;
        // An id without a session gives -1, and a marker line can then open one.
        m_scanSession = m_sidIndex.value(m_scanSid, -1);
    } else if (head) {
        // A line with a time but no tag starts something of unknown origin. A line with neither is
        // a continuation and keeps the current session.
        m_scanSid = unknownSessionId();
        m_scanPrefix.clear();
        m_scanSession = m_sidIndex.value(m_scanSid, -1);
    }

    QString foundType;
    QString callId; // null: none found
    const LineMarks marks(line);
    const bool start = marks.incoming || marks.outgoing || marks.sip20;
    if (start) {
        // Stops at the Call-ID, so foundType is the last type seen up to there. Line i itself is
        // not examined.
        lookAhead(i, 20, [&](const QString& next) {
            const QString type = messageType(next);
            if (!type.isEmpty())
                foundType = type;
            return callIdOf(next, &callId);
        });
    } else if (m_options.parseSessionsNoSid && m_scanSid == unknownSessionId() && m_window > 0) {
        // Lines with a time but no tag have just lost their session; up to 5 of them after an
        // untagged message return to that message's session.
        m_scanSid = m_rememberedSid;
        m_scanSession = m_rememberedIndex;
        --m_window;
    }

    if (!callId.isNull()) {
        if (m_scanSid != unknownSessionId()) {
            // A message of another session ends the fallback to the remembered one.
            if (m_scanSid != m_rememberedSid)
                m_window = 0;
            if (m_options.mergeSessions) {
                const qsizetype at = m_callIdIndex.value(callId, -1);
                if (at >= 0 && at < m_sessions.size()
                    && (m_sessions.at(at).sid == callId || m_sessions.at(at).sid == m_scanSid)) {
                    // A session opened by untagged messages of this call takes over the session id.
                    SipSession& taken = m_sessions[at];
                    if (taken.sid != m_scanSid) {
                        taken.sid = m_scanSid;
                        taken.sidPrefix = m_scanPrefix;
                    }
                    m_scanSession = at;
                    // Later lines of the id that are no message of their own belong to it too.
                    if (!m_sidIndex.contains(m_scanSid))
                        m_sidIndex.insert(m_scanSid, at);
                }
            }
        } else if (!m_options.parseSessionsNoSid) {
            // With the option off, the first line of an untagged message neither joins nor opens a
            // session.
            return;
        } else {
            // Example: an incoming INVITE with Call-ID a1 gets session a1, and a following
            // outgoing INVITE with b2 joins a1. After an incoming INVITE with c3, new calls join
            // c3, but b2 stays with a1 because its choice was stored.
            const auto known = m_noSidKeys.constFind(callId);
            if (known != m_noSidKeys.cend()) {
                m_scanSid = known.value();
            } else if (foundType == QLatin1String("INVITE") && marks.incoming) {
                m_scanSid = callId;
                m_pseudoId = callId;
            } else {
                m_scanSid = m_pseudoId.isEmpty() ? callId : m_pseudoId;
            }
            m_noSidKeys.insert(callId, m_scanSid);
            // When merging, an untagged message can also join a tagged session that was opened
            // with this Call-ID; m_sidIndex alone knows that session only by its tag.
            const auto merged = m_options.mergeSessions ? m_callIdIndex.constFind(m_scanSid) : m_callIdIndex.cend();
            m_scanSession = merged != m_callIdIndex.cend() ? merged.value() : m_sidIndex.value(m_scanSid, -1);
            m_rememberedSid = m_scanSid;
            m_rememberedIndex = m_scanSession;
            m_window = 5;
        }
    }

    // A current session takes every line that gets here, markers included. Without one, only a
    // marker line has an effect and other lines are dropped.
    if (m_scanSession >= 0) {
        addToSession(m_sessions[m_scanSession], i, marks, timed, foundType);
        return;
    }
    if (const Marker* marker = markerOf(line, marks))
        openSession(i, *marker, head, tagged, callId);
}

// Drops sessions of this scan that have no party, no type, or the same key as a session that was
// there before. Two equal sessions within this scan both stay.
void Walk::cleanUp()
{
    QSet<SessionKey> earlier;
    earlier.reserve(m_start);
    for (qsizetype k = 0; k < m_start; ++k)
        earlier.insert(SessionKey(m_sessions.at(k)));
    const auto keep = [&](const SipSession& s) {
        if (s.incomingFrom.isEmpty() && s.outgoingFrom.isEmpty() && s.incomingTo.isEmpty() && s.outgoingTo.isEmpty())
            return false;
        if (s.type.isEmpty())
            return false;
        return earlier.isEmpty() || !earlier.contains(SessionKey(s));
    };
    // Closes the gaps in place and in order. out never passes k, and the test for out != k avoids
    // moving a session onto itself.
    qsizetype out = m_start;
    for (qsizetype k = m_start; k < m_sessions.size(); ++k) {
        if (!keep(m_sessions.at(k)))
            continue;
        if (out != k)
            m_sessions[out] = std::move(m_sessions[k]);
        m_sessions[out].lines.squeeze(); // the lists outlive the scan: no room for growth
        ++out;
    }
    // From here on the indexes held in the hashes no longer fit the list, which is why
    // cursorResult() searches by id.
    m_sessions.resize(out);
}

// A cursor message without a tag is looked up as "<empty>". The result counts from the start of
// the whole list, not from m_start.
int Walk::cursorResult() const
{
    QString cursorSid = SbcLine::sessionIdOfMessage(m_tab);
    if (cursorSid.isEmpty())
        cursorSid = QStringLiteral("<empty>");
    for (qsizetype k = m_start; k < m_sessions.size(); ++k)
        if (m_sessions.at(k).sid == cursorSid)
            return int(k);
    return -1;
}

int Walk::run()
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        m_steps.lineDone();
        scanLine(i);
        if (!m_restart)
            continue;
        // The links hold for lines above the first link line too: start again with them.
        m_restart = false;
        // Only sessions of this scan are thrown away; those before m_start stay. The hashes must
        // be cleared with them, since they hold indexes of removed sessions.
        m_sessions.resize(m_start);
        m_sidIndex.clear();
        m_noSidKeys.clear();
        m_callIdIndex.clear();
        m_pseudoId.clear();
        m_scanSession = -1;
        if (m_rememberedIndex >= m_start) {
            // it named a session that is gone
            m_rememberedIndex = -1;
            m_window = 0;
        }
        m_steps.restart();
        // The loop's increment turns this into 0, the first line.
        i = -1;
    }
    // Must come before cursorResult(), as removing sessions shifts the indexes.
    cleanUp();
    return cursorResult();
}

} // namespace

// The values are assigned by position and both are bool, so reordering the members of Options
// would swap them without a compile error.
SbcScan::Options SbcScan::Options::fromSettings()
{
    const Settings* settings = Settings::instance();
    return Options{settings->mergeSessions(), settings->parseSessionsNoSid()};
}

QString SbcScan::progressLabel()
{
    return QStringLiteral("Looking for SIP sessions...");
}

int SbcScan::scan(const TabText& tab, QList<SipSession>& sessions, ScanProgress* progress)
{
    const Options options = m_fixedOptions ? m_options : Options::fromSettings();
    DialectText::startProgress(progress, progressLabel());
    Walk walk(tab, sessions, progress, options);
    return walk.run();
}

namespace SbcLine {

// Passing null for time asks only whether the line has one. On failure *time is left unchanged.
bool lineTime(QStringView line, QStringView* time)
{
    QStringView clock, millis;
    if (!DialectText::leadingTime(line, &clock, &millis))
        return false;
    if (time)
        *time = clock;
    return true;
}

// Both results are views into the line and last only as long as its text. "[SID=a1:b2]" gives the
// prefix "SID=" and the id "a1:b2".
bool sessionTag(QStringView line, QStringView* prefix, QStringView* id)
{
    for (qsizetype at = LineText::findBracketed(line, u"[SID", 0); at >= 0;
         at = LineText::findBracketed(line, u"[SID", at + 1)) {
        const qsizetype p = at + 4;
        if (p >= line.size() || (line[p] != u'=' && line[p] != u':'))
            continue;
        qsizetype e = p + 1;
        while (e < line.size() && isIdChar(line[e]))
            ++e;
        // An empty id, a foreign character or a missing "]" rejects this tag, and the search goes
        // on to the next.
        if (e == p + 1 || e >= line.size() || line[e] != u']')
            continue;
        *prefix = line.mid(at + 1, 4);
        *id = line.mid(p + 1, e - p - 1);
        return true;
    }
    return false;
}

// Copies the id, so the result does not depend on the tab's text. No head line gives an empty
// string as well.
QString sessionIdOfMessage(const TabText& tab)
{
    const QString* head = DialectText::cursorMessageHead(tab);
    QStringView prefix, id;
    if (!head || !sessionTag(*head, &prefix, &id))
        return QString();
    return id.toString();
}

} // namespace SbcLine
