/*
 * Recognises and converts one delimited log line with small matchers that run from left to right.
 * parseLine hands one position through them for time, address, optional name, and facility with
 * severity; each moves it past its separator on success, and the rest becomes the message. detect
 * parses into a local result, while convert fills m_parsed and lets composeLine build the display
 * line. composeLine also sets the indent that later unparsed lines are padded with.
 */
#include "import/formats/Sl4ntFormat.h"

#include "import/TextScan.h"

using TextScan::countDigits;
using TextScan::isDigit;

namespace {

bool isSeparator(QChar c)
{
    return c == u',' || c == u'\t';
}

bool isUpper(QChar c)
{
    return c >= u'A' && c <= u'Z';
}

// ^\d+/\d+/\d+,
qsizetype skipDate(QStringView s)
{
    // The result is the position after the date's comma, 10 for "12/5/2020,", or 0 without a date.
    // parseLine does not take 0 as a failure: the time is then looked for at the start of the
    // line.
    qsizetype p = 0;
    for (int part = 0; part < 3; ++part) {
        const int n = countDigits(s, p, int(s.size()));
        if (n == 0)
            return 0;
        p += n;
        if (p >= s.size() || s[p] != (part < 2 ? u'/' : u','))
            return 0;
        ++p;
    }
    return p;
}

// (\d\d?) followed by `next`.
bool matchNumber(QStringView s, qsizetype& p, QChar next, int& value, QStringView& text)
{
    // Counting up to three digits exposes a third one, so "123:" fails instead of matching in
    // part.
    const int n = countDigits(s, p, 3);
    if (n < 1 || n > 2 || p + n >= s.size() || s[p + n] != next)
        return false;
    text = s.sliced(p, n);
    value = TextScan::number(s, p, n);
    p += n + 1;
    return true;
}

// (\d\d?):(\d\d?):(\d\d?)([\sAPM]+)[,\t]
bool matchTime(QStringView s, qsizetype& p, QString& time)
{
    qsizetype q = p;
    int hour = 0, value = 0;
    QStringView text, minutes, seconds;
    if (!matchNumber(s, q, u':', hour, text) || !matchNumber(s, q, u':', value, minutes))
        return false;
    const int n = countDigits(s, q, 3);
    if (n < 1 || n > 2)
        return false;
    seconds = s.sliced(q, n);
    q += n;
    // The run needs at least one character, so "1:05:09," fails. A tab counts as a blank, so a
    // separating tab is swallowed by the run and has to be found again from its end.
    const qsizetype runStart = q;
    qsizetype runEnd = q;
    while (runEnd < s.size() && (s[runEnd].isSpace() || s[runEnd] == u'A' || s[runEnd] == u'P' || s[runEnd] == u'M'))
        ++runEnd;
    // The run gives back a trailing tab when no separator follows it.
    qsizetype end = runEnd;
    if (end >= s.size() || !isSeparator(s[end])) {
        end = -1;
        for (qsizetype k = runEnd - 1; k > runStart; --k) {
            if (s[k] == u'\t') {
                end = k;
                break;
            }
        }
    }
    if (end <= runStart)
        return false;
    const QStringView marker = s.sliced(runStart, end - runStart);
    // "1:05:09 PM" becomes 13:05:09.000, while 12 PM stays 12 and 12 AM becomes 00. Without a
    // marker the hour is kept.
    if (marker.contains(u"PM") && hour <= 11)
        hour += 12;
    else if (marker.contains(u"AM") && hour == 12)
        hour = 0;
    time.resize(0);
    if (hour < 10)
        time += u'0';
    time += QString::number(hour);
    time += u':';
    if (minutes.size() < 2)
        time += u'0';
    time += minutes;
    time += u':';
    if (seconds.size() < 2)
        time += u'0';
    time += seconds;
    time += u".000";
    p = end + 1;
    return true;
}

// ([^,]+)[,\t]
bool matchField(QStringView s, qsizetype& p, QStringView& field)
{
    const qsizetype comma = s.indexOf(u',', p);
    if (comma > p) {
        field = s.sliced(p, comma - p);
        p = comma + 1;
        return true;
    }
    if (comma == p)
        return false;
    const qsizetype tab = s.lastIndexOf(u'\t');
    if (tab <= p)
        return false;
    field = s.sliced(p, tab - p);
    p = tab + 1;
    return true;
}

// ([A-Z]+\d?)[,\t]([A-Z]+)[,\t]
bool matchFacilitySeverity(QStringView s, qsizetype& p, QString& facility)
{
    qsizetype q = p;
    while (q < s.size() && isUpper(s[q]))
        ++q;
    if (q == p)
        return false;
    if (q < s.size() && isDigit(s[q]))
        ++q;
    if (q >= s.size() || !isSeparator(s[q]))
        return false;
    const QStringView fac = s.sliced(p, q - p);
    const qsizetype sevStart = ++q;
    while (q < s.size() && isUpper(s[q]))
        ++q;
    if (q == sevStart || q >= s.size() || !isSeparator(s[q]))
        return false;
    facility = fac.toString().toLower() + u'.' + s.sliced(sevStart, q - sevStart).toString().toLower();
    p = q + 1;
    return true;
}

} // namespace

bool Sl4ntFormat::parseLine(QStringView line, Parsed& out)
{
    qsizetype p = skipDate(line);
    if (!matchTime(line, p, out.time))
        return false;
    QStringView address;
    if (!matchField(line, p, address))
        return false;
    QStringView name;
    qsizetype q = p;
    if (!matchField(line, q, name))
        return false;
    // A field starting with LOCAL is already the facility, so p stays before it for
    // matchFacilitySeverity; another value is passed over as the name.
    if (!name.startsWith(u"LOCAL"))
        p = q;
    if (!matchFacilitySeverity(line, p, out.facility))
        return false;
    out.host = address.first(std::min<qsizetype>(address.size(), 15)).toString();
    takeMessage(line, p, out.message);
    return true;
}

bool Sl4ntFormat::detect(QStringView line, LineReader&)
{
    Parsed parsed;
    return parseLine(line, parsed);
}

bool Sl4ntFormat::convert(QString& line, QString& host, LineReader&)
{
    if (!parseLine(line, m_parsed)) {
        line.prepend(QString(m_context.indent, u' '));
        return true;
    }
    setHost(host, m_parsed.host);
    composeLine(line, m_parsed.time, host, m_parsed.facility, m_parsed.message);
    return true;
}
