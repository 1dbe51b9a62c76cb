/*
 * Gathers the lines of a log into sessions in one pass. A session tag or, without one, a line time
 * first settles which session id is current. The line then joins that id's session if there is
 * one, and otherwise is tested for the words that start a session. A line with neither tag nor
 * time stays with the id set before it. Lines that join a session also fill in its parties and may
 * settle its type, and at the end the id table gives the cursor's session.
 */
#include "sipflow/parsers/ZintraParser.h"

#include "sipflow/parsers/DialectText.h"
#include "sipflow/parsers/SbcScan.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringMatcher>

namespace {

const QString DialOut = QStringLiteral("Incoming dialout message from services manager");
const QString FromSbc = QStringLiteral("Incoming message from SBC");
const QString UntaggedPrefix = QStringLiteral("no-sid-");

// Each JSON pattern runs only on lines that hold its member's name.
struct Member
{
    QStringMatcher name;
    QRegularExpression value;
    // The closing quote and the colon are part of the searched text, so caller does not hit on
    // callerHost. The value pattern wants at least one blank after the colon and stops at the next
    // quote: "caller": "100" gives 100.
    explicit Member(const QString& key)
        : name(u'"' + key + QLatin1StringView("\":"))
        , value(u'"' + key + QLatin1StringView("\":\\s+\"([^\"]*)\""))
    { }
    // The member's value on the line; false when the line has none.
    bool read(QStringView line, QString* out) const
    {
        if (name.indexIn(line) < 0)
            return false;
        const QRegularExpressionMatch m = value.match(line);
        if (!m.hasMatch())
            return false;
        *out = m.captured(1);
        return true;
    }
};

struct Patterns
{
    Member caller{QStringLiteral("caller")};
    Member callerHost{QStringLiteral("callerHost")};
    Member callee{QStringLiteral("callee")};
    Member calleeHost{QStringLiteral("calleeHost")};
    Member message{QStringLiteral("message")};
    // Each marker below contains this text, and hasStartMarker gives up on a line without it, so a
    // marker added without it would not be found.
    QStringMatcher markerWord{u"message "};
    QStringList markers{FromSbc,
                        QStringLiteral("Outgoing message to SBC"),
                        QStringLiteral("Received message from bot"),
                        QStringLiteral("Sent message to bot"),
                        QStringLiteral("Posting message to bot"),
                        DialOut};
};

const Patterns& patterns()
{
    static const Patterns p;
    return p;
}

bool hasStartMarker(QStringView line)
{
    const Patterns& p = patterns();
    if (p.markerWord.indexIn(line) < 0)
        return false;
    for (const QString& marker : p.markers)
        if (line.contains(marker))
            return true;
    return false;
}

// The parties that a session's own lines name.
struct Parties
{
    QString caller, callerHost, callee, calleeHost;
};

// One party from a name member and a host member: the name alone, or name@host once both are known.
void readParty(QStringView line, const Member& nameMember, const Member& hostMember, QString& name, QString& host,
               QString& party)
{
    // The first non-empty value of each member stays; an empty one leaves the field open for a
    // later line. Name 100 alone gives 100, and host gw read later makes it 100@gw. If the host
    // comes first it is only stored, and the party is written once the name is read.
    if (name.isEmpty() && nameMember.read(line, &name) && !name.isEmpty())
        party = host.isEmpty() ? name : name + u'@' + host;
    if (host.isEmpty() && hostMember.read(line, &host) && !name.isEmpty() && !host.isEmpty())
        party = name + u'@' + host;
}

} // namespace

ZintraParser::ZintraParser() = default;
ZintraParser::~ZintraParser() = default;

QString ZintraParser::progressLabel()
{
    return QStringLiteral("Looking for Zintra sessions...");
}

int ZintraParser::scan(const TabText& tab, QList<SipSession>& sessions, ScanProgress* progress)
{
    const QStringList& lines = tab.lines;
    QString cursorId = SbcLine::sessionIdOfMessage(tab);
    if (cursorId.isEmpty())
        cursorId = QStringLiteral("<empty>");
    DialectText::startProgress(progress, progressLabel());

    const Patterns& p = patterns();
    // The list may already hold sessions from before this scan. The indexes in byId count from the
    // list's beginning, those in parties from here, hence the subtraction where a session's
    // parties are looked up.
    const qsizetype start = sessions.size();
    QHash<QString, qsizetype> byId;
    QList<Parties> parties; // per session of this scan
    QString currentId;
    QString currentTime;
    qsizetype current = -1;
    QString lastTagged;
    QString untaggedName = UntaggedPrefix + QStringLiteral("0001");
    int untaggedCount = 1;
    int namedCount = 1;
    bool awaitingMessage = false;
    QStringView prefix, id;
    ProgressSteps steps(progress, lines.size());
    for (const QString& line : lines) {
        steps.lineDone();
        const bool scanned = line.size() <= MaxScannedLine; // a longer line is taken as a continuation
        QStringView time;
        bool tagged = false;
        if (scanned && SbcLine::sessionTag(line, &prefix, &id)) {
            tagged = true;
            // The id is turned into a string of its own only when it changes, which saves an
            // allocation on runs of lines with the same tag.
            if (id != currentId)
                currentId = id.toString();
            lastTagged = line;
            current = byId.value(currentId, -1);
            currentTime = SbcLine::lineTime(line, &time) ? time.toString() : QStringLiteral("00:00:00");
        } else if (scanned && SbcLine::lineTime(line, &time)) {
            // A line with a time but no tag ends the hold of the last tagged id: it and the lines
            // after it belong to the current untagged name until a tag appears.
            currentTime = time.toString();
            currentId = untaggedName;
            current = byId.value(currentId, -1);
        }

        if (current >= 0) {
            SipSession& session = sessions[current];
            session.lines.append(line);
            // An overlong line is kept in the session's text, but no pattern runs on it.
            if (!scanned)
                continue;
            Parties& party = parties[current - start];
            readParty(line, p.caller, p.callerHost, party.caller, party.callerHost, session.incomingFrom);
            readParty(line, p.callee, p.calleeHost, party.callee, party.calleeHost, session.incomingTo);
            QString message;
            // The first message member read while the flag is set settles the type: Init makes it
            // INIT, Start leaves it as it was, and other values make it OTHER.
            if (awaitingMessage && p.message.read(line, &message)) {
                if (message == QLatin1StringView("Init"))
                    session.type = QStringLiteral("INIT");
                else if (message != QLatin1StringView("Start"))
                    session.type = QStringLiteral("OTHER");
                awaitingMessage = false;
            }
            continue;
        }
        if (!scanned || !hasStartMarker(line))
            continue;

        SipSession session;
        if (currentId.startsWith(UntaggedPrefix)) {
            session.type = QStringLiteral("OTHER");
            // Only the count moves here. The name stays the same, so later untagged lines still
            // find this session.
            ++untaggedCount;
            awaitingMessage = true;
        } else {
            if (line.contains(DialOut)) {
                session.type = QStringLiteral("DIAL-OUT");
            } else if (line.contains(FromSbc)) {
                session.type = QStringLiteral("DIAL-IN");
                awaitingMessage = true;
            } else {
                session.type = QStringLiteral("OTHER");
            }
            // A new tagged session closes the untagged one before it: after one untagged session
            // the count is 2, and the next untagged lines go to no-sid-0002. Without a new
            // untagged session in between, the name is kept.
            if (untaggedCount != namedCount) {
                untaggedName = UntaggedPrefix + QStringLiteral("%1").arg(untaggedCount, 4, 10, QLatin1Char('0'));
                namedCount = untaggedCount;
            }
        }
        session.sid = currentId;
        session.time = currentTime;
        session.kind = SessionKind::Zintra;
        session.viewer = tab.viewer;
        // The start text may stand on a continuation line, so the last line that carried a tag
        // goes in front of it.
        if (!tagged)
            session.lines.append(lastTagged);
        session.lines.append(line);
        // The index is taken before the append, when the size is still the position that the new
        // session will get.
        current = sessions.size();
        sessions.append(std::move(session));
        parties.append(Parties());
        byId.insert(currentId, current);
    }
    DialectText::squeezeLines(sessions, start);
    return int(byId.value(cursorId, -1));
}
