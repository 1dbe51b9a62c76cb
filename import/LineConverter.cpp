/*
 * Turns lines of a syslog file into display lines and tells from its first lines which format a
 * file has. convertStandardLine() has parseStandard() cut a line into time, host, facility and
 * message, lays them out and lets splitMultiLine() restore joined breaks. Lines with a priority
 * but no time are held until a device time stamp ends the block or another line releases it. The
 * indent, the held lines and the last board id carry over from line to line, so lines have to come
 * in file order and from one thread at a time.
 */
#include "import/LineConverter.h"

#include "import/LineReader.h"
#include "import/TextScan.h"
#include "reception/DisplayLine.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <array>
#include <climits>

namespace {

// Latest board or session id seen in a line without a host; carries over between files.
QString s_lastBoardId;

// In both month tables the index plus one is the number of the month.
constexpr std::array<const char16_t*, 12> shortMonths = {u"Jan", u"Feb", u"Mar", u"Apr",
                                                         u"May", u"Jun", u"Jul", u"Aug",
                                                         u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr std::array<const char16_t*, 12> fullMonths = {
    u"January", u"February", u"March",     u"April",   u"May",      u"June",
    u"July",    u"August",   u"September", u"October", u"November", u"December"};

// Lower case throughout, because isSeverityWord() folds only the word it is given. The shortest
// entry has three letters, which matchFacilityWords() uses as its lower limit.
constexpr std::array<const char16_t*, 11> severityWords = {
    u"emerg", u"alert", u"crit", u"critical", u"err", u"error",
    u"warn",  u"warning", u"notice", u"info", u"debug"};

// ASCII digits only, unlike QChar::isDigit(): number() subtracts '0' and would make nonsense of
// digits from other scripts.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// One of the severity words, compared ASCII case-insensitively.
bool isSeverityWord(QStringView w)
{
    for (const char16_t* sev : severityWords) {
        qsizetype k = 0;
        for (; sev[k] && k < w.size(); ++k) {
            char16_t c = w[k].unicode();
            if (c >= u'A' && c <= u'Z')
                c = char16_t(c + 32);
            if (c != sev[k])
                break;
        }
        // Both texts have to end together, or "warn" would match the start of "warning".
        if (!sev[k] && k == w.size())
            return true;
    }
    return false;
}
bool isAsciiAlnum(QChar c)
{
    return isDigit(c) || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool isAsciiAlpha(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c.isMark(); }
bool isDateSep(QChar c) { return c == u'-' || c == u'/'; }
bool isTSep(QChar c) { return c == u'T' || c == u',' || c == u' '; }

// Stops at max, at the end of the text or at the first other character. A start at or past the end
// gives 0, so callers can pass an index they have not checked.
int countDigits(QStringView s, qsizetype i, int max)
{
    int n = 0;
    while (n < max && i + n < s.size() && isDigit(s[i + n]))
        ++n;
    return n;
}

// Checks neither the end of the text nor the characters, so the caller has to count the digits
// first. The longest run passed in is a four-digit year, far from overflowing.
int number(QStringView s, qsizetype i, int length)
{
    int v = 0;
    for (int k = 0; k < length; ++k)
        v = v * 10 + (s[i + k].unicode() - u'0');
    return v;
}

// Returns the start unchanged when there is no separator, which the date matchers take as a failed
// match.
qsizetype skipTSeps(QStringView s, qsizetype i)
{
    while (i < s.size() && isTSep(s[i]))
        ++i;
    return i;
}

qsizetype skipSpace(QStringView s, qsizetype i)
{
    while (i < s.size() && s[i].isSpace())
        ++i;
    return i;
}

// first and second stay in the order of the text; parseTimestamp() decides which is the month. A
// year of 0 means none was given, and end is the index behind the blanks or separators after the
// date.
struct DateMatch
{
    int first = 0;
    int second = 0;
    int year = 0;
    qsizetype end = 0;
};

// @?(\d\d\d\d)?[-/]?(\d{1,2})[-/](\d{1,2})[T, ]+
bool matchYearFirst(QStringView s, qsizetype p, DateMatch& m)
{
    if (p < s.size() && s[p] == u'@')
        ++p;
    // The nested loops try the longer reading first and fall back to shorter ones, as the
    // expression above does when it backtracks. "2024-05-17 10:00:00" gives year 2024, first 5,
    // second 17 and end 11; "05/17 10:00:00" fails with a year, then gives first 5, second 17,
    // year 0 and end 6.
    for (const bool withYear : {true, false}) {
        qsizetype q = p;
        int year = 0;
        if (withYear) {
            if (countDigits(s, q, 4) < 4)
                continue;
            year = number(s, q, 4);
            q += 4;
        }
        for (const bool withSep : {true, false}) {
            qsizetype r = q;
            if (withSep) {
                if (r >= s.size() || !isDateSep(s[r]))
                    continue;
                ++r;
            }
            for (int l1 = countDigits(s, r, 2); l1 >= 1; --l1) {
                qsizetype t = r + l1;
                if (t >= s.size() || !isDateSep(s[t]))
                    continue;
                ++t;
                for (int l2 = countDigits(s, t, 2); l2 >= 1; --l2) {
                    const qsizetype u = t + l2;
                    const qsizetype v = skipTSeps(s, u);
                    // A date has to be closed by a separator. This also refuses "05/17/2024",
                    // which is left to matchYearLast().
                    if (v == u)
                        continue;
                    m = {number(s, r, l1), number(s, t, l2), year, v};
                    return true;
                }
            }
        }
    }
    return false;
}

// @?(\d{1,2})[-/](\d{1,2})[-/]?(\d\d\d\d)?[T, ]+
bool matchYearLast(QStringView s, qsizetype p, DateMatch& m)
{
    if (p < s.size() && s[p] == u'@')
        ++p;
    // The same fallback order with the year at the end: "17-05-2024 10:00:00" gives first 17,
    // second 5, year 2024 and end 11.
    for (int l1 = countDigits(s, p, 2); l1 >= 1; --l1) {
        qsizetype t = p + l1;
        if (t >= s.size() || !isDateSep(s[t]))
            continue;
        ++t;
        for (int l2 = countDigits(s, t, 2); l2 >= 1; --l2) {
            const qsizetype u = t + l2;
            for (const bool withSep : {true, false}) {
                qsizetype v = u;
                if (withSep) {
                    if (v >= s.size() || !isDateSep(s[v]))
                        continue;
                    ++v;
                }
                for (const bool withYear : {true, false}) {
                    qsizetype w = v;
                    int year = 0;
                    if (withYear) {
                        if (countDigits(s, w, 4) < 4)
                            continue;
                        year = number(s, w, 4);
                        w += 4;
                    }
                    const qsizetype x = skipTSeps(s, w);
                    if (x == w)
                        continue;
                    m = {number(s, p, l1), number(s, t, l2), year, x};
                    return true;
                }
            }
        }
    }
    return false;
}

int monthOfName(QStringView name)
{
    // A cheap refusal before the tables are searched: English month names have three to nine
    // letters and start with A to S. The comparison respects case, so "may" is no month.
    if (name.size() < 3 || name.size() > 9 || name[0] < u'A' || name[0] > u'S')
        return 0;
    for (size_t i = 0; i < shortMonths.size(); ++i)
        if (name == QStringView(shortMonths[i]))
            return int(i) + 1;
    for (size_t i = 0; i < fullMonths.size(); ++i)
        if (name == QStringView(fullMonths[i]))
            return int(i) + 1;
    return 0;
}

// (\S+)\s+(\d{1,2})\s+
bool matchMonthName(QStringView s, qsizetype p, DateMatch& m)
{
    qsizetype q = p;
    while (q < s.size() && !s[q].isSpace())
        ++q;
    if (q == p)
        return false;
    const qsizetype nameEnd = q;
    q = skipSpace(s, q);
    if (q == nameEnd)
        return false;
    const int digits = countDigits(s, q, 2);
    if (digits == 0 || q + digits >= s.size() || !s[q + digits].isSpace())
        return false;
    // Any word followed by a number is accepted here. For a word that is no month the first value
    // is 0, and parseTimestamp() then writes the time without a date. "May 17 10:00:00" gives
    // first 5, second 17 and end 7.
    m = {monthOfName(s.sliced(p, nameEnd - p)), number(s, q, digits), 0,
         skipSpace(s, q + digits)};
    return true;
}

struct TimeMatch
{
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    qsizetype end = 0;
};

// (\d{1,2}):(\d{1,2}):(\d{1,2}), then fraction, zone, AM/PM as a whole word, blanks.
bool matchTime(QStringView s, qsizetype p, TimeMatch& t)
{
    // Each field takes one or two digits, and its range is not checked here. The result is written
    // only after all three were found, so a failed match leaves it alone.
    int fields[3] = {0, 0, 0};
    for (int f = 0; f < 3; ++f) {
        const int n = countDigits(s, p, 2);
        if (n == 0)
            return false;
        fields[f] = number(s, p, n);
        p += n;
        if (f < 2) {
            if (p >= s.size() || s[p] != u':')
                return false;
            ++p;
        }
    }
    t.hour = fields[0];
    t.minute = fields[1];
    t.second = fields[2];
    t.msec = 0;
    // Up to nine digits are consumed but only the first three count, without rounding: ".5" gives
    // 500, ".25" gives 250 and ".123456" gives 123. A point or comma without a digit behind it is
    // not consumed.
    if (p < s.size() && (s[p] == u'.' || s[p] == u',')) {
        const int n = countDigits(s, p + 1, 9);
        if (n > 0) {
            const int used = n < 3 ? n : 3;
            t.msec = number(s, p + 1, used) * (n == 1 ? 100 : n == 2 ? 10 : 1);
            p += 1 + n;
        }
    }
    // A zone is stepped over, not applied: the time is shown as it was written.
    if (p < s.size() && s[p] == u'Z') {
        ++p;
    } else if (p + 6 <= s.size() && (s[p] == u'+' || s[p] == u'-')
               && countDigits(s, p + 1, 2) == 2 && s[p + 3] == u':'
               && countDigits(s, p + 4, 2) == 2) {
        p += 6;
    }
    // Looks ahead past the blanks and moves p only when the mark is a whole word, so a host name
    // such as "AMSTERDAM" is left for the next step.
    const qsizetype q = skipSpace(s, p);
    if (q + 2 <= s.size() && (s[q] == u'A' || s[q] == u'P') && s[q + 1] == u'M'
        && (q + 2 == s.size() || !isWordChar(s[q + 2]))) {
        // 1 PM becomes 13 and 12 PM stays 12, while 12 AM becomes 0. An hour already above 12 is
        // left as it is.
        if (s[q] == u'P' && t.hour <= 11)
            t.hour += 12;
        else if (s[q] == u'A' && t.hour == 12)
            t.hour = 0;
        p = q + 2;
    }
    t.end = skipSpace(s, p);
    return true;
}

// Moves the caller's pointer past the two digits written; a hundreds digit would be dropped.
void putTwo(QChar*& out, int v)
{
    *out++ = QChar(u'0' + (v / 10) % 10);
    *out++ = QChar(u'0' + v % 10);
}

// ([a-z0-9]+)\.(emerg|...|debug):?\s+ matched case-insensitively at p.
bool matchFacilityWords(QStringView s, qsizetype& p, QString& facility)
{
    // p and facility change only on a match, so the caller can try another reading from the same
    // place.
    qsizetype q = p;
    while (q < s.size() && isAsciiAlnum(s[q]))
        ++q;
    if (q == p || q >= s.size() || s[q] != u'.')
        return false;
    const qsizetype word = q + 1;
    qsizetype e = word;
    while (e < s.size() && isAsciiAlpha(s[e]))
        ++e;
    // The alternatives are letters only, so the match is a prefix of this run that one of the
    // words equals and that is followed by ':'? and a blank.
    for (qsizetype len = e - word; len >= 3; --len) {
        const QStringView w = s.sliced(word, len);
        if (!isSeverityWord(w))
            continue;
        // The colon is passed over only when a blank follows: "local0.notice: text" matches,
        // "local0.notice:text" does not.
        qsizetype r = word + len;
        if (r < s.size() && s[r] == u':' && r + 1 < s.size() && s[r + 1].isSpace())
            ++r;
        if (r >= s.size() || !s[r].isSpace())
            continue;
        // Lower-cased in place; the same text as the last line's costs no allocation.
        char16_t text[96];
        const qsizetype total = (q - p) + 1 + len;
        // Text longer than the stack buffer takes the slower way with temporary strings; the
        // result has the same form.
        if (total > qsizetype(std::size(text))) {
            facility = s.sliced(p, q - p).toString().toLower() + u'.' + w.toString().toLower();
        } else {
            qsizetype k = 0;
            auto lower = [](QChar c) {
                return c >= u'A' && c <= u'Z' ? char16_t(c.unicode() + 32) : c.unicode();
            };
            for (qsizetype i = p; i < q; ++i)
                text[k++] = lower(s[i]);
            text[k++] = u'.';
            for (const QChar c : w)
                text[k++] = lower(c);
            const QStringView built(text, total);
            if (facility != built)
                facility = built.toString();
        }
        p = skipSpace(s, r);
        return true;
    }
    return false;
}

bool isBareSeverity(QStringView s)
{
    return isSeverityWord(s);
}

bool hasNoHostMark(QStringView token)
{
    // A quick test that spares most of the searches: each mark below holds a '[', a '_' or an 'R'.
    // A new mark without one of these would not be found unless this loop is extended.
    bool candidate = false;
    for (const QChar c : token)
        candidate |= c == u'[' || c == u'_' || c == u'R';
    return candidate
        && (token.contains(u"[S=") || token.contains(u"[SID=") || token.contains(u"[BID=")
            || token.contains(u"CALL_") || token.contains(u"MEDIA_")
            || token.contains(u"SBCReport") || token.contains(u"MediaReport"));
}

// \[[SB]ID=([0-9a-fA-F]{6}):[0-9]
QString findBoardId(QStringView message)
{
    // Searches for the part both tags share and then looks back two characters for "[S" or "[B".
    // "[BID=00a1b2:3]" yields "00a1b2"; a tag of another form is passed over and the search goes
    // on.
    for (qsizetype i = message.indexOf(u"ID="); i >= 0; i = message.indexOf(u"ID=", i + 1)) {
        if (i < 2 || message[i - 2] != u'[' || (message[i - 1] != u'S' && message[i - 1] != u'B'))
            continue;
        const qsizetype h = i + 3;
        // Six hexadecimal digits, a colon and one more digit have to fit before they are read by
        // index.
        if (h + 8 > message.size())
            continue;
        bool hex = true;
        for (int k = 0; k < 6 && hex; ++k)
            hex = isDigit(message[h + k]) || (message[h + k] >= u'a' && message[h + k] <= u'f')
                || (message[h + k] >= u'A' && message[h + k] <= u'F');
        if (hex && message[h + 6] == u':' && isDigit(message[h + 7]))
            return message.sliced(h, 6).toString();
    }
    return {};
}

void applyDoubleBlankPattern(QString& message, const QRegularExpression& re, qsizetype from,
                             const QString& brk)
{
    // Ends because each round starts behind the break it has just inserted, so the blanks of the
    // indent are not matched again by the same pattern. Blanks beyond the first two of a match
    // stay in the text.
    for (;;) {
        const QRegularExpressionMatch m = re.match(message, from);
        if (!m.hasMatch())
            return;
        const qsizetype start = m.capturedStart(0);
        message.replace(start, 2, brk);
        from = start + brk.size();
    }
}

void breakAfterBlank(QString& message, QStringView name, qsizetype from, int indent, int limit,
                     const QString& brk)
{
    int count = 0;
    while (count < limit && from < message.size() - 1) {
        const qsizetype i = message.indexOf(name, from, Qt::CaseInsensitive);
        if (i < 0)
            return;
        // The name starts with a blank; inserting behind it leaves that blank at the end of the
        // old line and moves the rest of the name to the new one.
        message.insert(i + 1, brk);
        // Equals i + 1 plus the length of the break, which is one line feed and indent blanks.
        // This holds only while brk was built with the same indent.
        from = i + indent + 2;
        ++count;
    }
}

} // namespace

// heldTime starts at midnight, to head a held block that is released before any device time stamp
// was seen.
LineConverter::LineConverter(bool singleTab_, int splitMode_)
    : singleTab(singleTab_), splitMode(splitMode_), heldTime(QStringLiteral("00:00:00.000"))
{
}

QString LineConverter::breakText(int width) const
{
    return u'\n' + QString(width, u' ');
}

// Writes "MM/dd HH:mm:ss.zzz", or only the time when no month is known. On failure text and pos
// keep their values and msecs becomes 0, so a caller that reuses text has to clear it.
bool LineConverter::parseTimestamp(QStringView line, QString& text, qint64* msecs, qsizetype* pos)
{
    const qsizetype start = pos ? *pos : 0;
    DateMatch date;
    date.end = start;
    // The order counts: each matcher runs only after the ones before it failed, and the month name
    // comes last because it accepts any word.
    bool dated = matchYearFirst(line, start, date) || matchYearLast(line, start, date)
        || matchMonthName(line, start, date);
    TimeMatch time;
    // In "10:11:12 5 abc" the time is taken for a name and the 5 for a day. No time follows, so
    // the line is read again from the start, this time without a date.
    if (!matchTime(line, dated ? date.end : start, time)) {
        // A word and a number that only looked like a month name and a day.
        if (!dated || !matchTime(line, start, time)) {
            if (msecs)
                *msecs = 0;
            return false;
        }
        date = DateMatch();
        dated = false;
    }
    if (!dated)
        date = DateMatch();
    int month = date.first;
    int day = date.second;
    // The month is taken to come first unless that is impossible: "17/05" becomes month 5, day 17,
    // while "05/06" stays month 5, day 6.
    if (date.first >= 13) {
        month = date.second;
        day = date.first;
    }
    const bool withDate = month >= 1;
    // The size has to agree with what is written below: 6 characters for the date and 12 for the
    // time. Resizing the caller's string lets its buffer serve line after line.
    text.resize(withDate ? 18 : 12);
    QChar* out = text.data();
    if (withDate) {
        putTwo(out, month);
        *out++ = u'/';
        putTwo(out, day);
        *out++ = u' ';
    }
    putTwo(out, time.hour);
    *out++ = u':';
    putTwo(out, time.minute);
    *out++ = u':';
    putTwo(out, time.second);
    *out++ = u'.';
    *out++ = QChar(u'0' + time.msec / 100);
    *out++ = QChar(u'0' + (time.msec / 10) % 10);
    *out++ = QChar(u'0' + time.msec % 10);
    if (msecs) {
        // A line without a year, or with one before 2000, counts as 2000, and one without a date
        // as January 1. As 2000 is a leap year, 02/29 without a year stays valid.
        const QDate d(date.year < 2000 ? 2000 : date.year, month < 1 ? 1 : month, day < 1 ? 1 : day);
        const QTime t(time.hour, time.minute, time.second, time.msec);
        // Fields out of range, such as hour 25, are still written to text but give 0 here.
        if (d.isValid() && t.isValid()) {
            static const QDateTime reference(QDate(2000, 1, 1), QTime(0, 0), Qt::LocalTime);
            *msecs = reference.msecsTo(QDateTime(d, t, Qt::LocalTime));
        } else {
            *msecs = 0;
        }
    }
    if (pos)
        *pos = time.end;
    return true;
}

QString LineConverter::parsePriority(QStringView line, qsizetype& pos)
{
    // Without a complete "<digits>" the result is empty and pos stays, so the caller can look for
    // the priority further on.
    if (pos >= line.size() || line[pos] != u'<')
        return {};
    qsizetype q = pos + 1;
    while (q < line.size() && isDigit(line[q]))
        ++q;
    if (q == pos + 1 || q >= line.size() || line[q] != u'>')
        return {};
    bool ok = false;
    // A number too large for an int counts as priority 0; the field itself is still consumed.
    int n = line.sliced(pos + 1, q - pos - 1).toInt(&ok);
    if (!ok)
        n = 0;
    // Facilities past local7 read as local0.
    const int facility = n / 8 < DisplayLine::FacilityCount ? n / 8 : 16;
    pos = skipSpace(line, q + 1);
    // For "<189>" the facility is 23 and the severity 5. A replaced facility keeps its severity:
    // with severity 5 the value passed on is 16 * 8 + 5 = 133.
    return DisplayLine::facilitySeverityString(facility * 8 + n % 8);
}

int LineConverter::messageTextOffset(QStringView message)
{
    return DisplayLine::messageTextOffset(message);
}

void LineConverter::appendHost(QString& line, QStringView host) const
{
    DisplayLine::appendSource(line, host, singleTab, DisplayLine::SourceWidth::FortyOnColon);
}

void LineConverter::appendFacilitySeverity(QString& line, QStringView facility)
{
    DisplayLine::appendFacilitySeverity(line, facility);
}

QString LineConverter::hostOfDisplayLine(QStringView line)
{
    // Rejects lines that cannot start with a date and a time before the costlier expression runs;
    // the length test also makes the index 2 valid.
    if (line.size() < 19 || line[2] != u'/')
        return {};
    static const QRegularExpression re(QStringLiteral(
        "^(\\d\\d/\\d\\d )\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\s+(\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3})"));
    // Only a dotted address behind a dated time is found. Lines without a date, or with a host
    // such as "bid.00a1b2", give a null string.
    const QRegularExpressionMatch m = re.match(line);
    return m.hasMatch() ? m.captured(2) : QString();
}

// The stamp has to close the text, with at most a number in brackets and blanks behind it: "...
// [Time:17-05@10:11:12.123] [45]" gives "10:11:12.123". The date in it is dropped. A null string
// means no stamp, which convertStandardLine() tests for.
QString LineConverter::deviceTimeStamp(QStringView text)
{
    // \[Time:\d\d-\d\d@(\d\d:\d\d:\d\d\.\d\d\d)\](?:\s+\[\d+\])?\s*$
    const qsizetype i = text.lastIndexOf(u"[Time:");
    if (i < 0)
        return {};
    qsizetype p = i + 6;
    // Both helpers move p only when the expected text is there, so the chained conditions below
    // read the stamp from left to right and stop at the first mismatch.
    auto digits = [&](int n) {
        if (countDigits(text, p, n) < n)
            return false;
        p += n;
        return true;
    };
    auto ch = [&](char16_t c) {
        if (p >= text.size() || text[p] != c)
            return false;
        ++p;
        return true;
    };
    if (!(digits(2) && ch(u'-') && digits(2) && ch(u'@')))
        return {};
    const qsizetype timeStart = p;
    if (!(digits(2) && ch(u':') && digits(2) && ch(u':') && digits(2) && ch(u'.') && digits(3)
          && ch(u']')))
        return {};
    const QStringView timeText = text.sliced(timeStart, 12);
    qsizetype q = skipSpace(text, p);
    // The number needs a blank before it. If it is not complete, q goes back to the end of the
    // stamp, and the test for the end of the text then fails on the bracket.
    if (q > p && q < text.size() && text[q] == u'[') {
        const int n = countDigits(text, q + 1, int(text.size()));
        if (n > 0 && q + 1 + n < text.size() && text[q + 1 + n] == u']')
            q = q + 2 + n;
        else
            q = p;
    }
    if (skipSpace(text, q) != text.size())
        return {};
    return timeText.toString();
}

// Works with the indent member, so the caller has to set it for the current line first. The first
// escape form found ends the work; the structural cases are reached only without one.
void LineConverter::splitMultiLine(QString& message, QStringView facilitySeverity) const
{
    // One pass tells which of the cases below can apply at all.
    const TextScan::MessageFeatures features = TextScan::scanMessage(message);
    const bool escapes = features.escapes;
    const bool doubleBlank = features.doubleBlank;
    const bool sip = features.sip;
    if (escapes) {
        const QString brk = breakText(indent);
        // The first replacement makes the line breaks; the carriage returns written as "#015" are
        // then dropped, as they have no use in the display.
        if (message.contains(u"#012")) {
            message.replace(QStringLiteral("#012"), brk);
            message.remove(QStringLiteral("#015"));
            return;
        }
        if (message.contains(u"^M ")) {
            // Cutting the final mark before the replacement avoids a last line made of nothing but
            // the indent.
            if (message.endsWith(u"^M"))
                message.chop(2);
            else if (message.endsWith(u"^M "))
                message.chop(3);
            message.replace(QStringLiteral("^M "), brk);
            return;
        }
        if (message.contains(u"\\n")) {
            if (message.endsWith(u"\\n"))
                message.chop(2);
            message.replace(QStringLiteral("\\n"), brk);
            return;
        }
        if (message.contains(u"\\0x0A")) {
            message.replace(QStringLiteral("\\0x0A"), brk);
            message.remove(QStringLiteral("\\0x0D"));
            return;
        }
    }
    // From here on breaks are derived from the structure of the text, which is not done for
    // local1.
    if (facilitySeverity.startsWith(u"local1"))
        return;
    if (splitMode == 0 || (splitMode == 2 && message.size() < 80))
        return;
    if (!sip && !doubleBlank)
        return;
    if (sip) {
        // Both headers have to follow a word character and exactly one blank. That is the mark of
        // a message whose line ends became single blanks.
        static const QRegularExpression from(QStringLiteral("\\w [Ff][Rr][Oo][Mm]:"));
        static const QRegularExpression to(QStringLiteral("\\w [Tt][Oo]:"));
        if (from.match(message).hasMatch() && to.match(message).hasMatch()) {
            rebuildSipMessage(message, indent);
            return;
        }
    }
    if (!doubleBlank)
        return; // every pattern below starts with a pair of blanks
    const QString brk = breakText(indent);
    qsizetype tagEnd = 0;
    // Moves tagEnd behind the leading tags: "[S=12]  [SID=ab:1]  text" gives 8, then 20. All
    // searches below start there, so the tags stay on the first line.
    if (message[0] == u'[' || message[0] == u'(') {
        static const QRegularExpression tag(
            QStringLiteral("[\\(\\[][A-Z]+[= :] *[A-Za-z0-9:]+[\\]\\)]!* +"));
        for (;;) {
            const QRegularExpressionMatch m = tag.match(
                message, tagEnd, QRegularExpression::NormalMatch,
                QRegularExpression::AnchorAtOffsetMatchOption);
            if (!m.hasMatch() || m.capturedEnd(0) == tagEnd)
                break;
            tagEnd = m.capturedEnd(0);
        }
    }
    // The pair of blanks seen by the scan may lie between the tags; then there is nothing to
    // break.
    if (message.indexOf(u"  ", tagEnd) < 0)
        return;
    const bool legacySip = splitMode == 2 && sip && message.contains(u"From:", Qt::CaseInsensitive)
        && message.contains(u"To:", Qt::CaseInsensitive);
    if (splitMode == 1 || legacySip) {
        // Each pattern starts with a pair of blanks, as applyDoubleBlankPattern() requires. They
        // cover request and status lines, headers, short "x:" and "x=" fields and the device time
        // stamp.
        static const std::array<QRegularExpression, 7> patterns = {
            QRegularExpression(QStringLiteral("(  )+[A-Z]+ (sips?|tel|urn):")),
            QRegularExpression(QStringLiteral("(  )+[A-Z]+ SIP/2\\.0")),
            QRegularExpression(QStringLiteral("(  )+SIP/2\\.0 (\\d+)")),
            QRegularExpression(QStringLiteral("(  )+[A-Za-z\\-_]+: ")),
            QRegularExpression(QStringLiteral("(  )+[a-z]:\\w")),
            QRegularExpression(QStringLiteral("(  )+[a-z]+=")),
            QRegularExpression(QStringLiteral("(  )+ ?\\[Time:\\d")),
        };
        for (const QRegularExpression& re : patterns)
            applyDoubleBlankPattern(message, re, tagEnd, brk);
    }
    static const QRegularExpression numberTag(QStringLiteral("(  )+\\(N +\\d+\\)"));
    applyDoubleBlankPattern(message, numberTag, tagEnd, brk);
}

void LineConverter::rebuildSipMessage(QString& message, int indent)
{
    const QString brk = u'\n' + QString(indent, u' ');
    static const QRegularExpression request(QStringLiteral("----  [A-Z]+ (sips?|tel|urn):"));
    static const QRegularExpression status(QStringLiteral("----  SIP/2.0 \\d\\d\\d"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Only the first match of each is broken. The offset 6 passes the dashes and their two blanks.
    for (const QRegularExpression* re : {&request, &status}) {
        const QRegularExpressionMatch m = re->match(message);
        if (m.hasMatch())
            message.insert(m.capturedStart(0) + 6, brk);
    }
    static const QStringList headers = QStringLiteral(
        " Accept:| Accept-Contact:| Accept-Encoding:| Accept-Language:| Accept-Resource-Priority:|"
        " Alert-Info:| Allow:| Allow-Events:| Answer-Mode:| Authentication-Info:| Authorization:|"
        " Call-ID:| Call-Info:| Cisco-Guid:| Contact:| Content-Disposition:| Content-Encoding:|"
        " Content-Language:| Content-Length:| Content-Type:| CSeq:| Date:| Diversion:|"
        " Error-Info:| Event:| Expires:| Feature-Caps:| Flow-Timer:| From:| Geolocation-header:|"
        " Geolocation-Error:| Georouting-header:| History-Info:| Identity:| Identity-Info:|"
        " Info-Package:| In-Reply-To:| Join:| Max-Breadth:| Max-Forwards:| MIME-Version:|"
        " Min-Expires:| Min-SE:| Organization:| Path:| Permission-Missing:| Policy-Contact:|"
        " Policy-ID:| Priority:| Privacy-hdr:| Priv-Answer-Mode:| Proxy-Authenticate:|"
        " Proxy-Authorization:| Proxy-Require:| RAck:| Reason:| Record-Route:| Recv-Info:|"
        " Refer-Sub:| Refer-To:| Referred-By:| Reject-Contact:| Replaces:| Reply-To:|"
        " Request-Disposition:| Require:| Resource-Priority:| Retry-After:| Route:| RSeq:|"
        " Security-Client:| Security-Server:| Security-Verify:| Server:| Service-Route:|"
        " Session-Expires:| Session-ID:| SIP-ETag:| SIP-If-Match:| Subject:| Subscription-State:|"
        " Supported:| Suppress-If-Match:| Target-Dialog:| Timestamp:| To:| Trigger-Consent:|"
        " Unsupported:| User-Agent:| User-to-User:| Via:| Warning:| WWW-Authenticate:| X-MS-SBC:")
                                           .split(u'|');
    // Ten breaks per name leave room for headers that repeat, such as Via, and bound the work on
    // long texts.
    for (const QString& name : headers)
        breakAfterBlank(message, name, 0, indent, 10, brk);
    // The first SDP line gets two line feeds, which leaves an empty line between headers and body.
    const qsizetype v = message.indexOf(u" v=");
    if (v >= 0)
        message.insert(v + 1, u"\n\n" + QString(indent, u' '));
    static const QStringList sdp =
        QStringLiteral(" o=| s=| i=| u=| e=| p=| c=| b=| t=| r=| z=| k=| a=| m=").split(u'|');
    // "v=" is not in the list, as it already has its break.
    for (const QString& name : sdp)
        breakAfterBlank(message, name, 0, indent, INT_MAX, brk);
}

void LineConverter::splitModuleTags(QString& message, int indent)
{
    const QString brk = u'\n' + QString(indent, u' ');
    static const QStringList tags = QStringLiteral(
        " (Ring2HuntGroup)| (blind_xfer_mngr)| (   coders_list)| ( digitmap_mngr)|"
        " (  dns_resolver)| ( dtls_cmn_defs)| ( dtmf_opt_list)| ( fax_route_mgr)|"
        " (  feature_mngr)| ( fxs_conf_mngr)| (  manipulation)| ( media_connect)|"
        " ( media_service)| ( metering_mngr)| (   stk_ep_mngr)| (   transcoding)")
                                        .split(u'|');
    for (const QString& tag : tags) {
        // The search starts at 61, so a tag in the leading part of the line stays where it is; the
        // start is the same for each tag.
        qsizetype from = 61;
        while (from < message.size() - 1) {
            const qsizetype i = message.indexOf(tag, from);
            if (i < 0)
                break;
            message.insert(i + 1, brk);
            from = i + indent + 2;
        }
    }
    static const QRegularExpression lgr(QStringLiteral(" \\(\\s*lgr_\\w+\\)"));
    static const QRegularExpression sipTag(QStringLiteral(" \\(\\s+sip_\\w+\\)"));
    // The offsets come from the match and refer to the text before the insert, so the next start
    // adds the blank, the line feed and the indent.
    for (const QRegularExpression* re : {&lgr, &sipTag}) {
        qsizetype from = 61;
        while (from < message.size() - 1) {
            const QRegularExpressionMatch m = re->match(message, from);
            if (!m.hasMatch())
                break;
            message.insert(m.capturedStart(0) + 1, brk);
            from = m.capturedStart(0) + indent + 2;
        }
    }
}

// Reads priority, time, facility and host from left to right, each step moving pos. A line needs
// at least a priority or a time. On failure the output strings may be partly filled. With remember
// off, a board id found in the message is not kept for later lines.
bool LineConverter::parseStandard(QStringView line, QString& time, QString& host,
                                  QString& facility, QString& message, bool remember) const
{
    qsizetype pos = 0;
    facility = parsePriority(line, pos);
    // The time is cleared because the string may still hold that of the line before. An empty time
    // later tells convertStandardLine() to hold the line back.
    if (!parseTimestamp(line, time, nullptr, &pos)) {
        if (facility.isEmpty())
            return false;
        time.clear();
    }
    // A comma right behind the time rules out this format.
    if (pos < line.size() && line[pos] == u',')
        return false;
    // The facility may stand before the time, between time and host or behind the host; each place
    // is tried only while none was found.
    if (facility.isEmpty()) {
        facility = parsePriority(line, pos);
        if (facility.isEmpty())
            matchFacilityWords(line, pos, facility);
    }
    if (pos >= line.size() || line[pos].isSpace())
        return false;
    qsizetype tokenEnd = pos;
    while (tokenEnd < line.size() && !line[tokenEnd].isSpace())
        ++tokenEnd;
    const QStringView token = line.sliced(pos, tokenEnd - pos);
    // A token with such a mark is already part of the message, so pos stays in front of it and the
    // host is made up below.
    const bool noHost = hasNoHostMark(token);
    QStringView hostToken;
    if (!noHost) {
        if (token.size() < 5)
            return false;
        // Hosts are cut to 15 characters, the length of the longest dotted IPv4 address:
        // "gateway-building-7" becomes "gateway-buildin". pos still moves past the whole token.
        hostToken = token.first(std::min<qsizetype>(token.size(), 15));
        pos = skipSpace(line, tokenEnd);
    }
    if (facility.isEmpty()) {
        facility = parsePriority(line, pos);
        if (facility.isEmpty() && !matchFacilityWords(line, pos, facility)) {
            // Without any facility, a severity word in the place of the host shows another layout:
            // "10:11:12 error something" is refused rather than shown with a host "error".
            if (!noHost && isBareSeverity(hostToken))
                return false;
            static const QString fallback = QStringLiteral("local0.notice");
            facility = fallback;
        }
    }
    // Emptied first, since the buffer is reused from line to line. A rest of fewer than two
    // characters leaves it empty.
    message.resize(0);
    if (line.size() - pos >= 2)
        message.append(line.sliced(pos));
    if (noHost) {
        static const QString localHost = QStringLiteral("127.0.0.1");
        if (!message.isEmpty()) {
            const QString id = findBoardId(message);
            if (!id.isEmpty() && remember)
                s_lastBoardId = id;
        }
        // A line without an id of its own goes to the last one remembered, even from an earlier
        // file; before the first id it goes to 127.0.0.1.
        host = s_lastBoardId.isEmpty() ? localHost : u"bid." + s_lastBoardId;
    } else {
        host.resize(0);
        host.append(hostToken);
    }
    return true;
}

bool LineConverter::parseStandardLine(QStringView line, QString& time, QString& host,
                                      QString& facility, QString& message) const
{
    return parseStandard(line, time, host, facility, message, true);
}

// A trial run on strings of its own that does not remember a board id, so testing a file's format
// has no effect on the hosts of later lines.
bool LineConverter::detectStandard(QStringView line) const
{
    QString time, host, facility, message;
    return parseStandard(line, time, host, facility, message, false);
}

const QString& LineConverter::internHost(const QString& host)
{
    // Files hold few devices: sharing one string per device spares a copy per line.
    for (const QString& known : std::as_const(m_hosts))
        if (known == host)
            return known;
    // Bounds the linear search above. Hosts already handed out stay valid, as QString shares its
    // data by count.
    if (m_hosts.size() >= 64)
        m_hosts.clear();
    // Copies the characters instead of sharing them with the caller's buffer, which could
    // otherwise not be reused without a new allocation.
    m_hosts.append(QString(host.constData(), host.size()));
    return m_hosts.constLast();
}

// Held lines were built without a time and start with their two blanks, so heldTime goes directly
// in front of the first one. What is still held at the end of the input comes out only through
// this call.
QString LineConverter::takeHeldBlock()
{
    if (heldLines.isEmpty())
        return {};
    QString block = heldTime + heldLines.join(u'\n');
    heldLines.clear();
    return block;
}

// Returns true when line holds text to show, false when the text was held back. host changes only
// on a line that parses, so a continuation stays with the host before it. characters grows by what
// is read from the reader in addition. join is off for the nested call, which ends the recursion
// after one level.
bool LineConverter::convertStandardLine(QString& line, QString& host, LineReader* reader,
                                        qint64& characters, bool join)
{
    // The outer call keeps its buffers from line to line; a joined line needs its own.
    Buffers local;
    Buffers& b = join ? m_buffers : local;
    QString released;
    if (parseStandardLine(line, b.time, b.host, b.facility, b.message)) {
        if (host != b.host)
            host = internHost(b.host);
        QString& out = b.out;
        out.resize(0);
        out.reserve(b.time.size() + 2 + 40 + 15 + b.message.size() + 8);
        out += b.time;
        out.resize(out.size() + 2, u' ');
        appendHost(out, host);
        appendFacilitySeverity(out, b.facility);
        // Has to come after host and facility were appended and before splitMultiLine(), which
        // indents by it. With 50 characters so far and the text at offset 10 the indent is 60; it
        // also serves the continuation lines that follow.
        indent = messageTextOffset(b.message) + int(out.size());
        splitMultiLine(b.message, b.facility);
        // A header without a message takes the next line along. Starting with "[S=", that line is
        // the message itself; otherwise it is converted on its own and placed below.
        if (b.message.isEmpty() && join && reader) {
            QString next = reader->readLine();
            if (!next.isEmpty()) {
                // The line feed is counted too, so the caller's count covers the extra line in
                // full.
                characters += next.size() + 1;
                if (next.startsWith(u"[S=")) {
                    splitMultiLine(next, b.facility);
                    out += next;
                } else {
                    out += u'\n';
                    if (convertStandardLine(next, host, reader, characters, false))
                        out += next;
                }
            }
        } else {
            out += b.message;
        }
        // A line that parses ends the block held so far. If it has a time, the block is put before
        // it and both go out as one text; if not, it starts a new block.
        released = takeHeldBlock();
        if (b.time.isEmpty()) {
            // A copy of its own, because out is a buffer that the next line overwrites.
            heldLines.append(QString(out.constData(), out.size()));
        } else if (!released.isEmpty()) {
            released += u'\n';
            released += out;
            line = std::move(released);
            return true;
        } else {
            line = out;
            return true;
        }
    } else {
        // A line that does not parse continues the message above it: its own margins are dropped
        // and it is set under the text of the last header.
        QString continuation = QString(indent, u' ') + line.trimmed();
        if (heldLines.isEmpty()) {
            line = std::move(continuation);
            return true;
        }
        heldLines.append(continuation);
        // A block without a stamp must not grow without end: with the 101st line it goes out under
        // the last time known.
        if (heldLines.size() > 100) {
            line = takeHeldBlock();
            return true;
        }
    }
    // At least one line is held whenever this point is reached, so constLast() is valid: the other
    // ways through have returned.
    const QString stamp = deviceTimeStamp(heldLines.constLast());
    if (!stamp.isNull()) {
        // Set before the block is taken, so the stamp heads the very lines it closes. It stays as
        // the time for later blocks that end without a stamp.
        heldTime = stamp;
        if (!released.isEmpty())
            released += u'\n';
        released += takeHeldBlock();
    }
    if (!released.isEmpty()) {
        line = std::move(released);
        return true;
    }
    // Without released text the lines are still held, so this gives false: nothing to show yet.
    return heldLines.isEmpty();
}

bool LineConverter::detectHadrix(QStringView)
{
    return false;
}

bool LineConverter::detectPcap(QStringView)
{
    return false;
}

// Looks only at the start of the line; a tag behind a time is handled by parseStandard() as a line
// without a host.
bool LineConverter::isTagLine(QStringView line)
{
    return line.startsWith(u"[SID=") || line.startsWith(u"[BID=") || line.startsWith(u"[S=");
}

bool LineConverter::detectWeb(QStringView)
{
    return false;
}

bool LineConverter::detectTimeOnly(QStringView)
{
    return false;
}

bool LineConverter::detectSl4nt(QStringView)
{
    return false;
}

bool LineConverter::detectTable(QStringView, LineReader&)
{
    return false;
}

// Reads lines until one is recognised, and does not move the reader back. The caller gets the
// format, the count of unknown lines before the first recognised one, and whether comment lines
// came first.
LineConverter::Detection LineConverter::detectFormat(LineReader& reader)
{
    Detection result;
    int skippedComments = 0;
    int unrecognised = 0;
    // Gives up after the fifth line that fits no format.
    while (!reader.atEnd() && result.format == LogFormat::None && unrecognised <= 4) {
        QString line = reader.readLine();
        while (line.startsWith(u';')) {
            // The limit of ten holds for the whole search, not for each run of comment lines; the
            // next one is tested like any other line.
            if (skippedComments >= 10)
                break;
            ++skippedComments;
            line = reader.readLine();
            result.commentHeader = true;
        }
        // Comments that reach the end of the input or exceed the limit do not count as a header.
        if (reader.atEnd() || line.startsWith(u';'))
            result.commentHeader = false;
        // The first test that accepts the line decides, so the order of the tests is their
        // priority.
        if (detectHadrix(line))
            result.format = LogFormat::Hadrix;
        else if (detectPcap(line))
            result.format = LogFormat::PcapText;
        else if (isTagLine(line))
            result.format = LogFormat::TagLines;
        else if (detectStandard(line))
            result.format = LogFormat::Standard;
        else if (detectWeb(line))
            result.format = LogFormat::LegacyWeb;
        else if (detectTimeOnly(line))
            result.format = LogFormat::TimeOnly;
        else if (detectSl4nt(line))
            result.format = LogFormat::Sl4nt;
        else if (detectTable(line, reader))
            result.format = LogFormat::Table;
        else
            ++unrecognised;
    }
    // Comment lines that were stepped over are not part of this number, and without a format there
    // is nothing to skip.
    result.skip = result.format != LogFormat::None ? unrecognised : 0;
    return result;
}
