/*
 * Rebuilds SIP messages from a log that prints them as one tagged record per line. recordOf
 * classifies a line and tells where its text begins; the scan opens a message on an arrow record,
 * adds continuation and blank records to it, and closes it at the next arrow, after a run of other
 * lines or at the end of the tab. PhoneDump::Message holds the open message and
 * PhoneDump::Sessions files it by Call-ID.
 */
#include "sipflow/parsers/LyncPhoneParser.h"

#include "sipflow/LineText.h"
#include "sipflow/MessageBlock.h"
#include "sipflow/parsers/DialectText.h"
#include "sipflow/parsers/IpPhoneParser.h"
#include "sipflow/parsers/SipText.h"

#include <QVarLengthArray>

namespace LyncLine {

namespace {
constexpr QStringView Tag = u"{zrl_TransportMsgBuilderPrintMsg():";
}

// Each form is looked for over every tag of the line before the next form is tried, as the
// patterns would.
Record recordOf(QStringView line, qsizetype* textAt)
{
    QVarLengthArray<qsizetype, 4> ends; // just after each well-formed tag's "}"
    for (qsizetype at = line.indexOf(u'{'); at >= 0; at = line.indexOf(u'{', at + 1)) {
        if (!line.sliced(at).startsWith(Tag))
            continue;
        qsizetype e = at + Tag.size();
        while (e < line.size() && LineText::isDigit(line[e]))
            ++e;
        // A tag counts only with at least one digit and the closing brace, and the position kept
        // is the one just after that brace.
        if (e > at + Tag.size() && e < line.size() && line[e] == u'}')
            ends.append(e + 1);
    }
    if (ends.isEmpty())
        return Record::None;
    // A sent arrow after any tag beats a received one: a line whose first tag has " <-- " and
    // whose second has " --> " is Sent.
    for (const qsizetype e : ends) {
        if (line.sliced(e).startsWith(u" --> ")) {
            *textAt = e + 5;
            return Record::Sent;
        }
    }
    for (const qsizetype e : ends) {
        if (line.sliced(e).startsWith(u" <-- ")) {
            *textAt = e + 5;
            return Record::Received;
        }
    }
    for (const qsizetype e : ends) {
        if (line.sliced(e).startsWith(u"     ")) {
            *textAt = e + 5;
            return Record::Continuation;
        }
        if (e == line.size()) {
            *textAt = e;
            return Record::Continuation;
        }
    }
    // Reached, for instance, with three blanks after a lone tag: five would have made it a
    // continuation, and so would none at all.
    for (const qsizetype e : ends) {
        qsizetype i = e;
        while (i < line.size() && SipText::isSpace(line[i]))
            ++i;
        if (i == line.size()) {
            *textAt = e;
            return Record::Blank;
        }
    }
    return Record::None;
}

} // namespace LyncLine

using LyncLine::Record;

QString LyncPhoneParser::progressLabel()
{
    return QStringLiteral("Looking for Lync Phone sessions...");
}

int LyncPhoneParser::scan(const TabText& tab, QList<SipSession>& sessions, ScanProgress* progress)
{
    DialectText::startProgress(progress, progressLabel());
    const QStringList& lines = tab.lines;
    PhoneDump::Sessions out(tab, sessions, SessionKind::LyncPhone);
    PhoneDump::Message message;
    ProgressSteps steps(progress, lines.size());
    int idleLines = 0;
    for (const QString& line : lines) {
        steps.lineDone();
        qsizetype textAt = 0;
        const Record record = line.size() > MaxScannedLine ? Record::None : LyncLine::recordOf(line, &textAt);
        if (record == Record::Sent || record == Record::Received) {
            if (message.isOpen())
                out.close(message);
            idleLines = 0;
            message.open(line, record == Record::Sent ? 2 : 1, QStringView(line).sliced(textAt));
            message.method = SipText::messageType(line);
            continue;
        }
        if (record == Record::Continuation && message.isOpen()) {
            idleLines = 0;
            message.messageLines.append(MessageBlock::BodyMark + QStringView(line).sliced(textAt));
            message.readHeaders(line, true);
            continue;
        }
        if (record == Record::Blank && message.isOpen()) {
            idleLines = 0;
            message.messageLines.append(MessageBlock::BodyMark.toString());
        }
        // Five idle lines in a row after a continuation close the message. A blank record resets
        // the count and is then counted itself, so four more lines are enough after it. Overlong
        // lines count as idle too.
        if (++idleLines > 4 && message.isOpen())
            out.close(message);
    }
    if (message.isOpen())
        out.close(message);
    out.finish();
    return out.cursorSession();
}
