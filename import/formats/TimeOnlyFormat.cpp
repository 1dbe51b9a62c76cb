/*
 * Splits a line into time, severity word and message and composes the display line from these
 * parts. parseLine does the reading for both detect and convert, moving one position through the
 * line past each part it recognises; a bracket or word that doesn't match stays in the message.
 * Only the time stamp is required.
 */
#include "import/formats/TimeOnlyFormat.h"

#include "import/LineHeader.h"
#include "import/TextScan.h"
#include "import/formats/Sl4ntFormat.h"

bool TimeOnlyFormat::parseLine(QStringView line, Parsed& out)
{
    qsizetype p = 0;
    if (!LineHeader::parseTimestamp(line, out.time, nullptr, &p))
        return false;
    // \[\d+\]\s+
    if (p < line.size() && line[p] == u'[') {
        const int n = TextScan::countDigits(line, p + 1, int(line.size()));
        const qsizetype close = p + 1 + n;
        if (n > 0 && close + 1 < line.size() && line[close] == u']' && line[close + 1].isSpace())
            p = TextScan::skipSpace(line, close + 1);
    }
    // The severity word, case-insensitive, with an optional ':' and then blanks.
    static const QString unknown = QStringLiteral("local0.unknown");
    // Set on every successful parse because convert reuses m_parsed; otherwise the severity of an
    // earlier line would show up on this one.
    out.facility = unknown;
    qsizetype e = p;
    while (e < line.size() && line[e].unicode() < 128 && line[e].isLetter())
        ++e;
    if (e > p && TextScan::isSeverityWord(line.sliced(p, e - p))) {
        qsizetype r = e;
        if (r < line.size() && line[r] == u':')
            ++r;
        // If ERROR counts as a severity word, "ERROR: disk full" gives "local0.error" and the
        // message starts at "disk"; "ERROR:disk" lacks the blank and stays whole in the message.
        if (r < line.size() && line[r].isSpace()) {
            out.facility = u"local0." + line.sliced(p, e - p).toString().toLower();
            p = TextScan::skipSpace(line, r);
        }
    }
    takeMessage(line, p, out.message);
    return true;
}

bool TimeOnlyFormat::detect(QStringView line, LineReader&)
{
    Parsed parsed;
    Sl4ntFormat::Parsed sl4nt;
    return parseLine(line, parsed) && !Sl4ntFormat::parseLine(line, sl4nt);
}

bool TimeOnlyFormat::convert(QString& line, QString& host, LineReader&)
{
    static const QString timeOnlyHost = QStringLiteral("192.168.0.1");
    if (host != timeOnlyHost)
        host = timeOnlyHost;
    if (!parseLine(line, m_parsed)) {
        line = QString(m_context.indent, u' ') + line.trimmed();
        return true;
    }
    composeLine(line, m_parsed.time, host, m_parsed.facility, m_parsed.message);
    return true;
}
