/*
 * Builds the marked text blocks in which rebuilt messages are stored, and finds the start line
 * within one again. The search relies on the element order that append() writes.
 */
#include "sipflow/MessageBlock.h"

namespace MessageBlock {

QString incomingSipHeader(QStringView peer)
{
    return QLatin1String("  ---- Incoming SIP Message from ") + peer + QLatin1String(" to SIPInterface #1");
}

QString outgoingSipHeader(QStringView peer)
{
    return QLatin1String("  ---- Outgoing SIP Message to ") + peer + QLatin1String(" from SIPInterface #1");
}

void append(QStringList& out, QStringView time, QStringView header, QStringView startLine,
            const QStringList& furtherLines, Body body)
{
    out.append(SeqMark + time + u'\n');
    out.append(time + header + u'\n');
    out.append(startLine + u'\n');
    for (const QString& line : furtherLines) {
        if (body == Body::Marked)
            out.append(BodyMark + line + u'\n');
        else
            out.append(line + u'\n');
    }
    out.append(EndMark + u'\n');
}

qsizetype startLineIndex(const QStringList& elements, qsizetype seq)
{
    // Skips the SEQ element and the header.
    for (qsizetype i = seq + 2; i < elements.size(); ++i) {
        const QString& e = elements.at(i);
        // Tested first, because the end mark also begins with "^^--"; otherwise the search would
        // run on into the next block.
        if (isEnd(e))
            return -1;
        if (!e.startsWith(BodyMark))
            return i;
    }
    return -1;
}

} // namespace MessageBlock
