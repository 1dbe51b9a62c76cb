/*
 * Recognises colon-separated syslog lines and rewrites them with the columns rearranged by
 * startLine(). parseLine() walks the line with a position that the match helpers move on only when
 * they succeed, so the columns are taken strictly from left to right. detect() and convertLine()
 * both rest on it. detect() also notes in m_moduleTagSplit how long messages are to be broken, so
 * it has to run on the same object before convert() for that to take effect.
 */
#include "import/formats/HadrixFormat.h"

#include "import/LineReader.h"
#include "import/TextScan.h"

using TextScan::countDigits;
using TextScan::isDigit;

namespace {

constexpr qsizetype LongMessage = 80;

// \s*:\s* at p; p moves past it.
bool colon(QStringView s, qsizetype& p)
{
    qsizetype q = TextScan::skipSpace(s, p);
    if (q >= s.size() || s[q] != u':')
        return false;
    p = TextScan::skipSpace(s, q + 1);
    return true;
}

// (\d\d:\d\d:\d\d\.\d{3,6})\s*:\s*
bool matchTime(QStringView s, qsizetype& p, QString& time)
{
    qsizetype q = p;
    for (int part = 0; part < 3; ++part) {
        if (countDigits(s, q, 2) != 2)
            return false;
        q += 2;
        if (q >= s.size() || s[q] != (part < 2 ? u':' : u'.'))
            return false;
        ++q;
    }
    // Up to seven digits are counted so that a fraction that is too long shows itself: .123 and
    // .123456 pass, .12 and .1234567 do not.
    const int fraction = countDigits(s, q, 7);
    if (fraction < 3 || fraction > 6)
        return false;
    q += fraction;
    const qsizetype end = q;
    if (!colon(s, q))
        return false;
    time.append(s.sliced(p, end - p));
    p = q;
    return true;
}

// (\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})\s*:\s*
bool matchAddress(QStringView s, qsizetype& p, QString& host)
{
    qsizetype q = p;
    for (int part = 0; part < 4; ++part) {
        const int n = countDigits(s, q, 4);
        if (n < 1 || n > 3)
            return false;
        q += n;
        if (part < 3) {
            if (q >= s.size() || s[q] != u'.')
                return false;
            ++q;
        }
    }
    const qsizetype end = q;
    if (!colon(s, q))
        return false;
    host = s.sliced(p, end - p).toString();
    p = q;
    return true;
}

// ([^:]+):\s*
bool matchThirdColumn(QStringView s, qsizetype& p, QStringView& column)
{
    const qsizetype c = s.indexOf(u':', p);
    // Covers both no colon left (-1) and a colon right at p, which would make the column empty.
    if (c <= p)
        return false;
    column = s.sliced(p, c - p).trimmed();
    p = TextScan::skipSpace(s, c + 1);
    return true;
}

// (\S+)\s*:\s* — the longest run of non-blanks that a colon follows, directly or after blanks.
bool matchSeverityColumn(QStringView s, qsizetype& p, QStringView& severity)
{
    qsizetype runEnd = p;
    while (runEnd < s.size() && !s[runEnd].isSpace())
        ++runEnd;
    if (runEnd == p)
        return false;
    qsizetype q = runEnd;
    if (colon(s, q)) {
        severity = s.sliced(p, runEnd - p);
        p = q;
        return true;
    }
    // No colon follows the run, so the last one inside it divides: in "ERROR:[S=5] text" the
    // severity is "ERROR" and p moves to "[S=5]". Stopping above p keeps the severity from being
    // empty.
    for (qsizetype k = runEnd - 1; k > p; --k) {
        if (s[k] == u':') {
            severity = s.sliced(p, k - p);
            p = TextScan::skipSpace(s, k + 1);
            return true;
        }
    }
    return false;
}

bool isSeverityColumn(QStringView column)
{
    return column == u"NOTICE" || column == u"INFO" || column == u"WARNING" || column == u"ERROR";
}

} // namespace

bool HadrixFormat::parseLine(QStringView line, Parsed& out)
{
    qsizetype p = 0;
    // matchTime() appends, and convertLine() passes the same Parsed for line after line, so the
    // time of the line before must go first.
    out.time.resize(0);
    if (line.size() >= 6 && countDigits(line, 0, 2) == 2 && line[2] == u'/' && countDigits(line, 3, 2) == 2
        && line[5] == u' ') {
        out.time.append(line.first(6));
        p = 6;
    }
    if (!matchTime(line, p, out.time))
        return false;
    QString host;
    if (!matchAddress(line, p, host))
        return false;
    QStringView third;
    if (!matchThirdColumn(line, p, third))
        return false;
    // A severity in this place means that the facility column was left out. "Local 0" then stands
    // in, which also lets such a line pass the "Local " test in detect().
    if (isSeverityColumn(third)) {
        out.severity = third.toString();
        out.facility = QStringLiteral("Local 0");
    } else {
        QStringView severity;
        if (!matchSeverityColumn(line, p, severity))
            return false;
        out.facility = third.toString();
        out.severity = severity.toString();
    }
    out.host = std::move(host);
    takeMessage(line, p, out.message);
    return true;
}

bool HadrixFormat::detect(QStringView line, LineReader&)
{
    Parsed parsed;
    if (!parseLine(line, parsed) || !parsed.facility.startsWith(u"Local "))
        return false;
    if (parsed.message.size() > LongMessage) {
        QString copy = parsed.message;
        LineBreaks::splitModuleTags(copy, 10);
        // The trial split works on a copy, and only its line breaks matter: it takes at least two
        // to set the flag, which is not cleared again here.
        if (copy.count(u'\n') > 1)
            m_moduleTagSplit = true;
    }
    return true;
}

bool HadrixFormat::convert(QString& line, QString& host, LineReader& reader)
{
    convertLine(line, host, &reader);
    return true;
}

void HadrixFormat::convertLine(QString& line, QString& host, LineReader* reader)
{
    Parsed& parsed = m_parsed;
    if (!parseLine(line, parsed)) {
        // A line without the columns is taken as the continuation of a message: it is indented and
        // leaves host as it was.
        line = QString(m_context.indent, u' ') + line.trimmed();
        return;
    }
    setHost(host, parsed.host);
    // "Local 0" and "NOTICE" become "local0.notice".
    QString facility = parsed.facility;
    facility.remove(u' ');
    facility = facility.toLower() + u'.' + parsed.severity.toLower();

    QString out;
    startLine(out, parsed.time, host, facility, parsed.message);
    QString message = std::move(parsed.message);
    if (message.size() > LongMessage) {
        m_context.breaks.splitMultiLine(message, facility, m_context.indent);
        if (m_moduleTagSplit)
            LineBreaks::splitModuleTags(message, m_context.indent);
    }
    if (!message.isEmpty()) {
        out += message;
    } else if (reader) {
        // The message stands on the next line, or the next line is a message of its own.
        QString next = reader->readLine();
        if (!next.isEmpty()) {
            if (next.startsWith(u"[S=")) {
                out += next;
            } else {
                out += u'\n';
                // The null reader ends the look-ahead after one line, even if that message is
                // empty too. The nested call refills m_parsed, which this call has finished with
                // by now, and may change host. The caller gets both messages in one text, parted
                // by the line break.
                convertLine(next, host, nullptr);
                out += next;
            }
        }
    }
    line = std::move(out);
}
