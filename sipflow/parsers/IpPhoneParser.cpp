/*
 * Turns SIP messages dumped into a phone log, each with its size in bytes, into sessions. The scan
 * looks for a dump line, opens a message on it, gathers body lines while the announced size lasts,
 * and hands the message to PhoneDump::Sessions, which files it under its Call-ID. The order for a
 * message is open, then readHeaders for each further piece, then close, which empties it for the
 * next one. Sessions::finish comes last, after the final close.
 */
#include "sipflow/parsers/IpPhoneParser.h"

#include "sipflow/LineText.h"
#include "sipflow/MessageBlock.h"
#include "sipflow/parsers/DialectText.h"
#include "sipflow/parsers/SipText.h"

#include <QRegularExpression>
#include <QStringMatcher>

namespace {

struct Patterns
{
    QRegularExpression uri{QStringLiteral("(sips?|tel|urn):([^;>]+)")};
    QRegularExpression callIdHeader{QStringLiteral("\\b(?:Call-Id|i): ?(\\S+)"),
                                    QRegularExpression::CaseInsensitiveOption};
    QStringMatcher dumpTag{u"zr_log_sip_msg"};
};

const Patterns& patterns()
{
    // Built on first use and shared afterwards, so the expressions are not constructed again for
    // each line.
    static const Patterns p;
    return p;
}

struct Dump
{
    int direction = 0;
    int bytes = 0;
    QStringView firstLine;
};

// outDump, then inDump: both are tried, and the later match decides.
bool readDump(QStringView line, Dump* dump)
{
    const Patterns& p = patterns();
    if (line.size() > MaxScannedLine || !DialectText::contains(line, p.dumpTag))
        return false;
    // The caller reuses one Dump for many lines, so a direction left from an earlier line must go
    // before the two tries.
    dump->direction = 0;
    for (const bool sent : {true, false}) {
        QStringView bytes, first;
        if (!PhoneDump::dumpLine(line, sent, &bytes, &first))
            continue;
        bool ok = false;
        dump->bytes = bytes.toInt(&ok);
        // A count too large for int becomes 0, which leaves the message with its first line alone,
        // since the body loop needs more bytes than that line used.
        if (!ok)
            dump->bytes = 0;
        dump->firstLine = first;
        dump->direction = sent ? 2 : 1;
    }
    return dump->direction != 0;
}

} // namespace

namespace PhoneDump {

bool dumpLine(QStringView line, bool sent, QStringView* bytes, QStringView* firstLine)
{
    constexpr QStringView tag = u"zr_log_sip_msg";
    const QStringView mark = sent ? u"SIP MSG --> (" : u"SIP MSG <-- (";
    const qsizetype at = line.indexOf(tag);
    if (at < 0)
        return false;
    bool found = false;
    // the last well-formed mark at least one character after the tag: the greedy ".+"
    for (qsizetype m = line.indexOf(mark, at + tag.size() + 1); m >= 0; m = line.indexOf(mark, m + 1)) {
        const qsizetype digits = m + mark.size();
        qsizetype e = digits;
        while (e < line.size() && LineText::isDigit(line[e]))
            ++e;
        constexpr QStringView tail = u" bytes) :: ";
        // Needs at least one digit, the exact text after the number and at least one character of
        // first line; a mark that fails leaves an earlier good one in force.
        if (e == digits || !line.sliced(e).startsWith(tail) || e + tail.size() >= line.size())
            continue;
        *bytes = line.sliced(digits, e - digits);
        *firstLine = line.sliced(e + tail.size());
        found = true;
    }
    return found;
}

QString partyOf(QStringView text)
{
    const QRegularExpressionMatch m = patterns().uri.match(text);
    return m.hasMatch() ? m.captured(2) : QString();
}

void Message::open(QStringView line, int newDirection, QStringView firstLine)
{
    // The direction goes first because the header element below is chosen by it. The elements are
    // appended, so the list must be empty on entry, as reset leaves it.
    direction = newDirection;
    const QString stamp = DialectText::stampOf(line, &messageTime);
    messageLines.append(MessageBlock::SeqMark + stamp);
    messageLines.append(stamp
                        + (direction == 2 ? MessageBlock::outgoingSipHeader(MessageBlock::UnknownPeer)
                                          : MessageBlock::incomingSipHeader(MessageBlock::UnknownPeer)));
    messageLines.append(firstLine.toString());
}

void Message::reset()
{
    messageTime.clear();
    messageLines.clear();
    from.clear();
    to.clear();
    callId.clear();
    direction = 0;
}

void Message::readHeaders(QStringView text, bool lastCallIdWins)
{
    if (text.size() > MaxScannedLine)
        return;
    // An empty value counts as not found yet, so a From line without a matching URI leaves room
    // for a later one; once set, the first value stays.
    if (from.isEmpty() && SipText::hasHeaderName(text, QLatin1StringView("from"), u'f'))
        from = partyOf(text);
    if (to.isEmpty() && SipText::hasHeaderName(text, QLatin1StringView("to"), u't'))
        to = partyOf(text);
    if ((lastCallIdWins || callId.isEmpty()) && SipText::hasHeaderName(text, QLatin1StringView("call-id"), u'i')) {
        const QRegularExpressionMatch m = patterns().callIdHeader.match(text);
        if (m.hasMatch())
            callId = m.captured(1);
    }
}

Sessions::Sessions(const TabText& tab, QList<SipSession>& sessions, SessionKind kind)
    : m_tab(tab)
    , m_sessions(sessions)
    , m_start(sessions.size())
    , m_kind(kind)
{
    // Sessions of this tab and kind already in the list (the tab searched twice) take its messages.
    for (qsizetype i = 0; i < m_start; ++i) {
        const SipSession& s = sessions.at(i);
        // Where two sessions share a Call-ID the earlier one is kept, and the viewer test keeps
        // the sessions of other tabs out.
        if (s.kind == kind && s.viewer == tab.viewer && !m_byCallId.contains(s.sid))
            m_byCallId.insert(s.sid, i);
    }
    if (tab.cursorLine >= 0 && tab.cursorLine < tab.lines.size()) {
        QStringView time, millis;
        if (DialectText::leadingTime(tab.lines.at(tab.cursorLine), &time, &millis))
            m_cursorTime = time.toString();
    }
}

void Sessions::close(Message& message)
{
    // A message without both parties is dropped before the lookup, so it neither opens a session
    // nor becomes the cursor's match.
    if (message.from.isEmpty() || message.to.isEmpty()) {
        message.reset();
        return;
    }
    // Works with an index because the append below may move the sessions in memory; the stored
    // indexes stay valid as this class only adds at the end. Messages without a Call-ID share the
    // session under the empty key.
    qsizetype at = m_byCallId.value(message.callId, -1);
    if (at < 0) {
        SipSession s;
        s.sid = message.callId;
        s.time = message.messageTime;
        s.incomingFrom = s.outgoingFrom = message.from;
        s.incomingTo = s.outgoingTo = message.to;
        s.kind = m_kind;
        s.viewer = m_tab.viewer;
        at = m_sessions.size();
        m_sessions.append(std::move(s));
        m_byCallId.insert(message.callId, at);
    }
    SipSession& session = m_sessions[at];
    DialectText::closeBlock(session.lines, message.messageLines);
    // A later match overwrites an earlier one. The times are compared to the second, without date
    // or milliseconds.
    if (message.messageTime == m_cursorTime)
        m_cursorSession = int(at);
    SipText::updateType(session.type, message.method);
    message.reset();
}

void Sessions::finish()
{
    DialectText::squeezeLines(m_sessions, m_start);
}

} // namespace PhoneDump

QString IpPhoneParser::progressLabel()
{
    return QStringLiteral("Looking for IP Phone sessions...");
}

int IpPhoneParser::scan(const TabText& tab, QList<SipSession>& sessions, ScanProgress* progress)
{
    DialectText::startProgress(progress, progressLabel());
    const QStringList& lines = tab.lines;
    PhoneDump::Sessions out(tab, sessions, SessionKind::IpPhone);
    PhoneDump::Message message;
    ProgressSteps steps(progress, lines.size());
    Dump dump;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        steps.lineDone();
        if (!readDump(lines.at(i), &dump))
            continue;
        message.open(lines.at(i), dump.direction, dump.firstLine);
        message.method = SipText::messageType(dump.firstLine);

        // The body: the following lines while the byte count lasts, and never past the next dump
        // line, whatever the count says.
        const qint64 bytes = dump.bytes;
        // Each line is charged two bytes for its line break. With 40 bytes and a first line of 20
        // characters, consumed starts at 22; a body line of 16 brings it to 40 and the loop ends.
        qint64 consumed = dump.firstLine.size() + 2;
        const qsizetype firstBody = message.messageLines.size();
        Dump next;
        // The next line is only looked at here and i moves once the body takes it, so a dump line
        // is left for the outer loop to open.
        while (bytes > consumed && i + 1 < lines.size() && !readDump(lines.at(i + 1), &next)) {
            QStringView text = lines.at(++i);
            if (text.startsWith(u' ')) {
                text = DialectText::withoutIndent(text, true);
                consumed += text.size() + 2;
                message.messageLines.append(MessageBlock::BodyMark + text);
            } else {
                // a record of its own: the part after its first ": " continues the last body line
                const qsizetype colon = text.indexOf(QLatin1String(": "));
                if (colon > 0)
                    text = text.sliced(colon + 2);
                consumed += text.size() + 2;
                // The text may overrun the size by up to nine: with 100 bytes, a total of 109 is
                // still joined and 110 is not. The headers are read from it either way.
                if (bytes + 9 >= consumed) {
                    if (message.messageLines.size() > firstBody)
                        message.messageLines.last() += text;
                    else
                        message.messageLines.append(MessageBlock::BodyMark + text);
                }
            }
            message.readHeaders(text, false);
        }
        out.close(message);
    }
    out.finish();
    return out.cursorSession();
}
