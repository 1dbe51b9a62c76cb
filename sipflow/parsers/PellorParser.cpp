#include "sipflow/parsers/PellorParser.h"

#include "sipflow/LineText.h"
#include "sipflow/MessageBlock.h"
#include "sipflow/parsers/DialectText.h"
#include "sipflow/parsers/SipText.h"

#include <QRegularExpression>
#include <QStringMatcher>

namespace {

constexpr QRegularExpression::PatternOption Insensitive = QRegularExpression::CaseInsensitiveOption;

// Each opening pattern runs only on lines that hold its tag and its arrow.
struct Patterns
{
    QRegularExpression outSip{
        QStringLiteral("Voip[ _]Task: .+SIP ---> (\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}:\\d{1,5})"), Insensitive};
    QRegularExpression inSip{
        QStringLiteral("Voip[ _]Task: .+SIP <--- (\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}:\\d{1,5})"), Insensitive};
    QRegularExpression outHttp{QStringLiteral("Pellor: .+HTTP ---> (\\S+)")};
    QRegularExpression inHttp{QStringLiteral("Pellor: .+HTTP <--- (\\S+)")};
    QRegularExpression outDns{QStringLiteral("Voip[ _]Task: .+(DNS query \\(#\\d+\\)) ---> (\\S+)"), Insensitive};
    QRegularExpression inDns{QStringLiteral("Voip[ _]Task: .+(DNS query \\(#\\d+\\) \\S+) <--- (\\S+)"), Insensitive};
    QRegularExpression dnsResult{QStringLiteral("dns_srv_result\\S+ ")};
    QStringMatcher dnsResultWord{u"dns_srv_result"};
};

const Patterns& patterns()
{
    static const Patterns p;
    return p;
}

// The tags "Voip Task: ", "Voip_Task: " and "Pellor: " in any letter case, found through their
// colon.
struct Tags
{
    qsizetype first = -1;    // where the leftmost tag starts
    qsizetype firstEnd = -1; // just after it
    bool anyVoip = false;
    bool exactPellor = false; // "Pellor: " as written (the HTTP patterns are case-sensitive)
};

bool isVoipTask(QStringView s)
{
    return s.first(4).compare(u"voip", Qt::CaseInsensitive) == 0 && (s[4] == u' ' || s[4] == u'_')
        && s.sliced(5, 4).compare(u"task", Qt::CaseInsensitive) == 0;
}

Tags tagsOf(QStringView line)
{
    Tags t;
    for (qsizetype p = line.indexOf(u':'); p >= 0 && p + 1 < line.size(); p = line.indexOf(u':', p + 1)) {
        if (line[p + 1] != u' ')
            continue;
        qsizetype start = -1;
        if (p >= 9 && isVoipTask(line.sliced(p - 9, 9))) {
            start = p - 9;
            t.anyVoip = true;
        } else if (p >= 6 && line.sliced(p - 6, 6).compare(u"pellor", Qt::CaseInsensitive) == 0) {
            start = p - 6;
            if (line.sliced(p - 6, 6) == u"Pellor")
                t.exactPellor = true;
        }
        if (start >= 0 && t.first < 0) {
            t.first = start;
            t.firstEnd = p + 2;
        }
    }
    return t;
}

struct Opener
{
    int direction = 0;
    int protocol = PellorParser::Sip;
    QString peer;
    QString query; // DNS: the query text
};

bool openerOf(QStringView line, const Tags& tags, Opener* op)
{
    const bool sent = SipText::containsVia(line, u'>', 3, u"---> ");
    const bool received = SipText::containsVia(line, u'<', 0, u"<--- ");
    if (!sent && !received)
        return false;
    const Patterns& p = patterns();
    struct Try
    {
        bool possible;
        const QRegularExpression& re;
        int direction;
        int protocol;
    };
    const Try tries[] = {
        {tags.anyVoip && sent, p.outSip, 2, PellorParser::Sip},
        {tags.anyVoip && received, p.inSip, 1, PellorParser::Sip},
        {tags.exactPellor && sent, p.outHttp, 2, PellorParser::Http},
        {tags.exactPellor && received, p.inHttp, 1, PellorParser::Http},
        {tags.anyVoip && sent, p.outDns, 2, PellorParser::Dns},
        {tags.anyVoip && received, p.inDns, 1, PellorParser::Dns},
    };
    for (const Try& t : tries) {
        if (!t.possible)
            continue;
        const QRegularExpressionMatch m = t.re.match(line);
        if (!m.hasMatch())
            continue;
        op->direction = t.direction;
        op->protocol = t.protocol;
        if (t.protocol == PellorParser::Dns) {
            op->query = m.captured(1);
            op->peer = m.captured(2);
        } else {
            op->peer = m.captured(1);
        }
        return true;
    }
    return false;
}

// A tagged line that starts a request or a response. "SIP 2.0" is kept beside "SIP/2.0", the form
// that every SIP response begins with.
bool isRequestStart(QStringView line)
{
    static const QLatin1StringView starts[] = {
        QLatin1StringView("INVITE"),  QLatin1StringView("BYE"),      QLatin1StringView("ACK"),
        QLatin1StringView("NOTIFY"),  QLatin1StringView("SUBSCRIBE"), QLatin1StringView("REGISTER"),
        QLatin1StringView("OPTIONS"), QLatin1StringView("SERVICE"),  QLatin1StringView("INFO"),
        QLatin1StringView("SIP 2.0"), QLatin1StringView("SIP/2.0"),
    };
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
    const QLatin1StringView name = protocol == PellorParser::Http ? QLatin1StringView("HTTP") : QLatin1StringView("DNS");
    return direction == 1 ? QLatin1StringView("  ---- Incoming ") + name + QLatin1StringView(" Message from ") + peer
                          : QLatin1StringView("  ---- Outgoing ") + name + QLatin1StringView(" Message to ") + peer;
}

} // namespace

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
    m_messageLines.append(QString());
}

void PellorParser::addSession(const TabText& tab, QList<SipSession>& sessions)
{
    SipSession s;
    s.sid = QStringLiteral("%1").arg(sessions.size() + 1, 5, 10, QLatin1Char('0'));
    s.time = m_messageTime;
    const qsizetype dot = s.time.size() - 4;
    if (dot >= 0 && s.time.at(dot) == u'.' && LineText::digitsAt(s.time, dot + 1, 3))
        s.time.truncate(dot);
    const QString unavailable = QStringLiteral("<unavailable>");
    s.incomingFrom = s.outgoingFrom = s.incomingTo = s.outgoingTo = unavailable;
    s.kind = SessionKind::Pellor;
    s.viewer = tab.viewer;
    sessions.append(std::move(s));
}

void PellorParser::flushMessage(const TabText& tab, QList<SipSession>& sessions)
{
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
    if (progress) {
        progress->setLabel(progressLabel());
        progress->setValue(0);
    }
    const Patterns& p = patterns();
    const QStringList& lines = tab.lines;
    const qsizetype start = sessions.size();
    const qsizetype afterCursor = qsizetype(tab.cursorLine) + 1;
    int result = 0;
    ProgressSteps steps(progress, lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == afterCursor)
            result = sessions.isEmpty() ? 0 : int(sessions.size() - 1);
        steps.lineDone();
        const QString& line = lines.at(i);
        const bool open = m_direction != 0;
        if (line.size() > MaxScannedLine) {
            // matches nothing, like an untagged line
            if (open)
                flushMessage(tab, sessions);
            continue;
        }
        const Tags tags = tagsOf(line);
        Opener opener;
        if ((tags.anyVoip || tags.exactPellor) && openerOf(line, tags, &opener)) {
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
        if (m_protocol == Dns) {
            if (open && DialectText::contains(line, p.dnsResultWord)) {
                const QRegularExpressionMatch m = p.dnsResult.match(line);
                if (m.hasMatch()) {
                    m_messageLines.append(MessageBlock::BodyMark + QStringView(line).sliced(m.capturedEnd()));
                    continue;
                }
            }
        } else if (open && !line.isEmpty() && line.front().isSpace()) {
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
        if (rest.startsWith(u'[') || (m_protocol == Http && tag.startsWith(u"Voip"))
            || (m_protocol == Sip && tag.startsWith(u"Pellor"))) {
            flushMessage(tab, sessions);
            continue;
        }
        if (isRequestStart(line) && !m_messageLines.isEmpty() && !m_messageLines.last().isEmpty()) {
            // the next message of the same kind, logged without an opening line of its own
            const int direction = m_direction;
            flushMessage(tab, sessions);
            m_direction = direction;
            beginMessage(line);
            m_messageLines.append(rest.toString());
        } else if (m_messageLines.isEmpty()) {
            m_messageLines.append(rest.toString());
        } else {
            m_messageLines.last() += rest;
        }
    }
    if (m_direction != 0)
        flushMessage(tab, sessions);
    for (qsizetype k = start; k < sessions.size(); ++k)
        sessions[k].lines.squeeze();
    return result;
}
