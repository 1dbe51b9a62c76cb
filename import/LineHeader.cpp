/*
 * Reads the head of a log line by hand-written matching: an optional date, a required time of day
 * and, separately, a syslog priority in angle brackets. The date matchers and the time matcher
 * take an index into the line and fill their result only on success, so a failed attempt leaves
 * nothing behind for the next one. parseStamp chains them, settles which number is the month, and
 * from the same match produces the display text, the sort key or both. Nothing carries over from
 * one line to the next.
 */
#include "import/LineHeader.h"

#include "import/TextScan.h"
#include "reception/DisplayLine.h"

#include <QDateTime>

#include <array>

using TextScan::countDigits;
using TextScan::isDigit;
using TextScan::number;
using TextScan::skipSpace;

namespace {

// A month's number is its index plus one in both tables, so the order of the entries matters.
constexpr std::array<const char16_t*, 12> shortMonths = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                         u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
constexpr std::array<const char16_t*, 12> fullMonths = {u"January",   u"February", u"March",    u"April",
                                                        u"May",       u"June",     u"July",     u"August",
                                                        u"September", u"October",  u"November", u"December"};

// Tells whether a letter pair ends a word: "AM" followed by such a character is ordinary text, not
// a clock suffix.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}
bool isDateSep(QChar c)
{
    return c == u'-' || c == u'/';
}
bool isTSep(QChar c)
{
    return c == u'T' || c == u',' || c == u' ';
}

// Returns i itself when no separator is there; the date matchers compare the two to demand at
// least one.
qsizetype skipTSeps(QStringView s, qsizetype i)
{
    while (i < s.size() && isTSep(s[i]))
        ++i;
    return i;
}

// The two numbers in the order they were written. Which one is the month is decided later, in
// parseStamp; a year of 0 means none was given.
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
    // Optional parts are tried present first, then absent, as a greedy pattern would.
    // "2024-03-05T" matches with year and separator; "03/05 " fails both passes with a year and
    // matches without either.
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
                    // A blank, comma or T must follow. This turns away "03/05/2024", which is left
                    // to matchYearLast.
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
    for (int l1 = countDigits(s, p, 2); l1 >= 1; --l1) {
        qsizetype t = p + l1;
        if (t >= s.size() || !isDateSep(s[t]))
            continue;
        ++t;
        // Giving back a digit matters here: in "3/12024 " the day 12 leaves only "024", too short
        // for a year, so the day becomes 1 and the year 2024.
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
    // Cheap rejection before the comparisons: names have 3 to 9 letters and start between A and S.
    // The length test also keeps name[0] within the view.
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
    // The blank after the digits keeps "Jan 123" from giving day 12, and "Jan 10:20:30" from
    // losing its hour to the day.
    if (digits == 0 || q + digits >= s.size() || !s[q + digits].isSpace())
        return false;
    // An unknown word still matches, with month 0, so the time behind it can be found; the text
    // then omits the date.
    m = {monthOfName(s.sliced(p, nameEnd - p)), number(s, q, digits), 0, skipSpace(s, q + digits)};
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
    // Up to nine digits are consumed but only three count, cut off rather than rounded: ".5" gives
    // 500, ".25" gives 250, ".123456" gives 123. A point or comma without a digit after it is not
    // consumed.
    if (p < s.size() && (s[p] == u'.' || s[p] == u',')) {
        const int n = countDigits(s, p + 1, 9);
        if (n > 0) {
            const int used = n < 3 ? n : 3;
            t.msec = number(s, p + 1, used) * (n == 1 ? 100 : n == 2 ? 10 : 1);
            p += 1 + n;
        }
    }
    // A zone is stepped over and never applied, so the hour stays as written.
    if (p < s.size() && s[p] == u'Z') {
        ++p;
    } else if (p < s.size() && (s[p] == u'+' || s[p] == u'-') && countDigits(s, p + 1, 2) == 2) {
        // "+01:00", or "+0100" as journalctl's short-iso writes it (not part of a longer number).
        if (p + 6 <= s.size() && s[p + 3] == u':' && countDigits(s, p + 4, 2) == 2)
            p += 6;
        else if (countDigits(s, p + 1, 5) == 4)
            p += 5;
    }
    // Looks past the blanks without moving p, which advances only if AM or PM is really there. 1
    // PM becomes 13, 12 PM stays 12 and 12 AM becomes 0.
    const qsizetype q = skipSpace(s, p);
    if (q + 2 <= s.size() && (s[q] == u'A' || s[q] == u'P') && s[q + 1] == u'M'
        && (q + 2 == s.size() || !isWordChar(s[q + 2]))) {
        if (s[q] == u'P' && t.hour <= 11)
            t.hour += 12;
        else if (s[q] == u'A' && t.hour == 12)
            t.hour = 0;
        p = q + 2;
    }
    t.end = skipSpace(s, p);
    return true;
}

} // namespace

namespace {

bool parseStamp(QStringView line, QString* text, qint64* msecs, qsizetype* pos)
{
    const qsizetype start = pos ? *pos : 0;
    DateMatch date;
    date.end = start;
    // The month-name pattern comes last because it accepts nearly any word followed by a number.
    bool dated =
        matchYearFirst(line, start, date) || matchYearLast(line, start, date) || matchMonthName(line, start, date);
    TimeMatch time;
    // For "10:20:30 5 lines" the month pattern takes the time as a name and 5 as a day. No time
    // follows, so the second attempt reads it from the start.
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
    // Month first is assumed unless the first number cannot be a month: "03/05" is 5 March,
    // "25/03" is 25 March.
    if (date.first >= 13) {
        month = date.second;
        day = date.first;
    }
    if (text) {
        // "MM/DD HH:MM:SS.mmm", written at once: every number has at most two digits (three for
        // the milliseconds), as the patterns read them.
        char16_t buffer[18];
        // With a date the text is exactly 18 characters, filling the buffer; a longer layout needs
        // a larger one.
        qsizetype n = 0;
        const auto two = [&](int v) {
            buffer[n++] = char16_t(u'0' + v / 10 % 10);
            buffer[n++] = char16_t(u'0' + v % 10);
        };
        if (month > 0) {
            two(month);
            buffer[n++] = u'/';
            two(day);
            buffer[n++] = u' ';
        }
        two(time.hour);
        buffer[n++] = u':';
        two(time.minute);
        buffer[n++] = u':';
        two(time.second);
        buffer[n++] = u'.';
        buffer[n++] = char16_t(u'0' + time.msec / 100 % 10);
        two(time.msec % 100);
        text->resize(0);
        text->append(reinterpret_cast<const QChar*>(buffer), n);
    }
    if (msecs) {
        // A missing year, or one before 2000, becomes 2000, a leap year, so 29 February stays
        // valid. "03/01 00:00:01" lies 60 days in and gives 60 * 86400000 + 1000 = 5184001000. A
        // time alone falls on 1 January.
        const QDate d(date.year < 2000 ? 2000 : date.year, month < 1 ? 1 : month, day < 1 ? 1 : day);
        const QTime t(time.hour, time.minute, time.second, time.msec);
        // A value such as second 60 or 31 February gives key 0, yet the stamp still counts as
        // read: the text is written and the position moves.
        if (d.isValid() && t.isValid()) {
            // Wall-clock time as written, so the key orders records as their time columns read; no
            // look-up of the zone per line (it costs a file system call in the C library).
            static const qint64 reference = QDate(2000, 1, 1).toJulianDay();
            *msecs = (d.toJulianDay() - reference) * 86400000 + t.msecsSinceStartOfDay();
        } else {
            *msecs = 0;
        }
    }
    if (pos)
        *pos = time.end;
    return true;
}

} // namespace

namespace LineHeader {

bool parseTimestamp(QStringView line, QString& text, qint64* msecs, qsizetype* pos)
{
    return parseStamp(line, &text, msecs, pos);
}

// The null text skips the formatting, while matching and key stay identical to parseTimestamp.
bool timestampMsecs(QStringView line, qint64& msecs, qsizetype* pos)
{
    return parseStamp(line, nullptr, &msecs, pos);
}

QString parsePriority(QStringView line, qsizetype& pos)
{
    if (pos >= line.size() || line[pos] != u'<')
        return {};
    qsizetype q = pos + 1;
    while (q < line.size() && isDigit(line[q]))
        ++q;
    if (q == pos + 1 || q >= line.size() || line[q] != u'>')
        return {};
    bool ok = false;
    int n = line.sliced(pos + 1, q - pos - 1).toInt(&ok);
    // A number too large for int still counts as a priority and is read as 0.
    if (!ok)
        n = 0;
    // Facilities past local7 read as local0.
    const int facility = n / 8 < DisplayLine::FacilityCount ? n / 8 : 16;
    pos = skipSpace(line, q + 1);
    // "<34>" splits into facility 4 and severity 2. When the facility is replaced by 16 the
    // severity survives, giving 128 + n % 8.
    return DisplayLine::facilitySeverityString(facility * 8 + n % 8);
}

} // namespace LineHeader
