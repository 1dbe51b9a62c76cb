/*
 * Rebuilds SIP messages from a log in which a dispatch line announces each message and the
 * message's own lines follow. The helpers in BrevaneLine pick the connection, the date and the
 * request method out of single lines and return views into the text they were given, so that text
 * has to outlive the result. scan finds a dispatch line, gathers the message up to its end while
 * noting the header values, and files it under its Call-ID in a new or existing session. It
 * returns the list index of the session whose stamp equals that of the message at the cursor, or
 * 0.
 */
#include "sipflow/parsers/BrevaneParser.h"

#include "sipflow/LineText.h"
#include "sipflow/MessageBlock.h"
#include "sipflow/parsers/DialectText.h"
#include "sipflow/parsers/IpPhoneParser.h"
#include "sipflow/parsers/SipText.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringMatcher>

namespace {

constexpr QStringView Marker = u"Kavrel.exe:";

struct Patterns
{
    QRegularExpression callIdText{QStringLiteral("\\b(?:Call-Id|i): (.+)?"), QRegularExpression::CaseInsensitiveOption};
    QStringMatcher dispatchWord{u" DispatchedToGravik Conn="};
};

const Patterns& patterns()
{
    static const Patterns p;
    return p;
}

QString stripped(const QString& text)
{
    QString line = text.trimmed();
    BrevaneParser::stripPrefix(line, Marker);
    return line;
}

} // namespace

namespace BrevaneLine {

bool dispatchOf(QStringView line, QStringView* connection)
{
    const QStringMatcher& word = patterns().dispatchWord;
    // A quick forward test with the prepared matcher rejects lines without the word before the
    // backward search starts.
    if (word.indexIn(line) < 0)
        return false;
    const qsizetype length = word.pattern().size();
    // Goes from the last occurrence towards the first until one has a usable value. The test for
    // at > 0 matters: a start position of -1 means the end of the line to lastIndexOf, so the loop
    // would begin again.
    for (qsizetype at = line.lastIndexOf(word.pattern()); at >= 0;
         at = at > 0 ? line.lastIndexOf(word.pattern(), at - 1) : -1) {
        const qsizetype from = at + length;
        qsizetype end = from;
        while (end < line.size() && !SipText::isSpace(line[end]))
            ++end;
        // The connection must not be empty and must be followed by a plain blank; one that runs to
        // the end of the line does not count.
        if (end > from && end < line.size() && line[end] == u' ') {
            *connection = line.sliced(from, end - from);
            return true;
        }
    }
    return false;
}

bool dateTimeOf(QStringView line, QStringView* stamp, QStringView* dated)
{
    // Searches for the slash of the date, starting at 2 so that the two characters before it exist
    // and at cannot be negative.
    for (qsizetype p = line.indexOf(u'/', 2); p >= 0; p = line.indexOf(u'/', p + 1)) {
        const qsizetype at = p - 2;
        if (!LineText::dateAt(line, at) || !LineText::clockAt(line, at + 6))
            continue;
        // Date, separator and clock take 5 + 1 + 8 = 14 characters. For "03/14 09:26:53.589" at
        // position 0, dated is the first 14 and stamp all 18; without milliseconds both are the
        // same.
        qsizetype end = at + 14;
        if (end < line.size() && line[end] == u'.' && LineText::digitsAt(line, end + 1, 3))
            end += 4;
        *stamp = line.sliced(at, end - at);
        *dated = line.sliced(at, 14);
        return true;
    }
    return false;
}

// Finds the word in front of a URI. In "INVITE sip:bob@host SIP/2.0" the blank at 6 is followed by
// "sip:", the run before it starts at 0, and "INVITE" is returned. Punctuation stuck to the front
// of the word is skipped, and a line without such a word gives an empty view.
QStringView requestTokenOf(QStringView line)
{
    qsizetype runEnd = -1; // the runs before earlier blanks were all looked at
    for (qsizetype blank = line.indexOf(u' '); blank >= 0; blank = line.indexOf(u' ', blank + 1)) {
        const QStringView after = line.sliced(blank + 1);
        const bool uri = after.startsWith(u"sip:") || after.startsWith(u"sips:") || after.startsWith(u"tel:")
                         || after.startsWith(u"urn:");
        if (!uri)
            continue;
        qsizetype start = blank;
        while (start > runEnd + 1 && !SipText::isSpace(line[start - 1]))
            --start;
        runEnd = blank;
        // the first word boundary within the run
        for (qsizetype s = start; s < blank; ++s) {
            const bool before = s > 0 && SipText::isWordChar(line[s - 1]);
            if (before != SipText::isWordChar(line[s]))
                return line.sliced(s, blank - s);
        }
    }
    return QStringView();
}

} // namespace BrevaneLine

QString BrevaneParser::progressLabel()
{
    return QStringLiteral("Looking for Brevane sessions...");
}

void BrevaneParser::stripPrefix(QString& line, QStringView marker)
{
    // Found in the line itself: a lower-case copy may differ in length.
    const qsizetype at = line.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at >= 0)
        line = QStringView(line).sliced(at + marker.size()).trimmed().toString();
}

int BrevaneParser::scan(const TabText& tab, QList<SipSession>& sessions, ScanProgress* progress)
{
    const QStringList& lines = tab.lines;
    // This text is no date, so it equals no stamp, not even the still empty one before the first
    // dated dispatch line.
    QString cursorStamp = QStringLiteral("<empty>");
    QStringView cursorAt, dated;
    if (const QString* head = DialectText::cursorMessageHead(tab);
        head && BrevaneLine::dateTimeOf(*head, &cursorAt, &dated))
        cursorStamp = cursorAt.toString();
    DialectText::startProgress(progress, progressLabel());

    const Patterns& p = patterns();
    const qsizetype start = sessions.size();
    // Lives for one scan only, so the same Call-ID in another tab starts a session of its own.
    QHash<QString, qsizetype> byCallId;
    QString time; // month, day and time of the latest dated dispatch line
    QString stamp; // the same with milliseconds
    int result = 0;
    ProgressSteps steps(progress, lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        steps.lineDone();
        QStringView connection;
        if (lines.at(i).size() > MaxScannedLine || !BrevaneLine::dispatchOf(lines.at(i), &connection))
            continue;
        QString dispatch = lines.at(i);
        stripPrefix(dispatch, Marker);
        QStringView s, t;
        // A dispatch line without a date keeps the stamp and time of the one before it.
        if (BrevaneLine::dateTimeOf(dispatch, &s, &t)) {
            stamp = s.toString();
            time = t.toString();
        }
        QStringList messageLines;
        messageLines.append(MessageBlock::SeqMark + stamp + u'\n');
        messageLines.append(stamp + QLatin1StringView("  ---- Outgoing SIP Message to ") + connection
                            + QLatin1StringView(" from Kavrel"));
        QString callId, from, to, method;

        // The message: the following lines up to two empty ones in a row (or the end).
        QString text = i + 1 < lines.size() ? stripped(lines.at(i + 1)) : QString();
        while (i + 1 < lines.size()) {
            ++i;
            // Looks one line ahead, since a single empty line is part of the message, as between
            // headers and body. At the end of the tab there is no next line, and the loop
            // condition ends the message instead.
            QString next = i + 1 < lines.size() ? stripped(lines.at(i + 1)) : QString();
            if (text.isEmpty() && i + 1 < lines.size() && next.isEmpty())
                break;
            // Overlong lines are not searched for headers but still go into the message below.
            if (text.size() <= MaxScannedLine) {
                if (SipText::hasHeaderName(text, QLatin1StringView("to"), u't'))
                    to = PhoneDump::partyOf(text);
                if (SipText::hasHeaderName(text, QLatin1StringView("from"), u'f'))
                    from = PhoneDump::partyOf(text);
                if (SipText::hasHeaderName(text, QLatin1StringView("call-id"), u'i')) {
                    const QRegularExpressionMatch m = p.callIdText.match(text);
                    if (m.hasMatch())
                        callId = m.captured(1);
                }
                if (SipText::hasSip20(text)) {
                    const QStringView token = BrevaneLine::requestTokenOf(text);
                    // Replaced only by a token that was found: Via and status lines carry SIP/2.0
                    // too, and would otherwise wipe out the method.
                    if (!token.isEmpty())
                        method = token.toString();
                }
            }
            messageLines.append(std::move(text));
            text = std::move(next);
        }

        qsizetype at = byCallId.value(callId, -1);
        // The first message of a Call-ID sets time, parties and type; later ones only add their
        // lines. Messages without a Call-ID share one session under the empty key.
        if (at < 0) {
            SipSession session;
            session.sid = callId;
            session.time = time;
            session.incomingFrom = session.outgoingFrom = from;
            session.incomingTo = session.outgoingTo = to;
            session.type = method;
            session.kind = SessionKind::Brevane;
            session.viewer = tab.viewer;
            at = sessions.size();
            sessions.append(std::move(session));
            byCallId.insert(callId, at);
        }
        // When several messages carry the cursor's stamp, the last one decides the result.
        if (stamp == cursorStamp)
            result = int(at);
        DialectText::closeBlock(sessions[at].lines, messageLines);
    }
    DialectText::squeezeLines(sessions, start);
    return result;
}
