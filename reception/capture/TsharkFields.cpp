/*
 * Parses tshark's field lines and rewrites them as display lines. LineFormatter::format drives the
 * work: parse splits the line into Fields, LocalClock turns the epoch seconds into local time, and
 * breakLines spreads the message over several lines indented under its text. The formatter keeps
 * the indent, the Fields and the clock from line to line, so lines must be fed in their original
 * order: a line that does not parse is placed under the message before it.
 */
#include "reception/capture/TsharkFields.h"

#include "import/TextScan.h"
#include "reception/DisplayLine.h"

#include <QDateTime>
#include <QLatin1StringView>

namespace TsharkFields {

namespace {

constexpr char16_t Substitute = 0x1A;

// ASCII digits only: readNumber subtracts '0', which would give wrong values for the digits of
// other scripts that QChar::isDigit accepts.
bool isDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
}

bool isSourceChar(QChar c)
{
    const char16_t u = c.unicode();
    return isDigit(c) || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F') || u == u'.' || u == u':' || u == u',';
}

// Digits from `i` to the next non-digit, as a number capped at `cap` + 1; -1 when there are none.
qint64 readNumber(QStringView s, qsizetype& i, qint64 cap)
{
    const qsizetype start = i;
    qint64 value = 0;
    while (i < s.size() && isDigit(s[i])) {
        // The value stops growing once it is past the cap, so a long run of digits cannot
        // overflow, yet the digits are still consumed. With cap 24, "250" reaches 25 after two
        // digits, skips the third and returns 25.
        if (value <= cap)
            value = value * 10 + (s[i].unicode() - u'0');
        ++i;
    }
    if (i == start)
        return -1;
    return value > cap ? cap + 1 : value;
}

// Devices repeat their priority in words at the start of the message ("local0.err: text", or
// "local0.err:\ text" when tshark escaped the blank). Gives where the text after it begins and
// whether the blank was escaped; 0 when there is no such prefix.
qsizetype skipPriorityPrefix(QStringView msg, bool& escaped)
{
    const qsizetype n = msg.size();
    qsizetype i = 0;
    while (i < n && (isAsciiLetter(msg[i]) || isDigit(msg[i])))
        ++i;
    // In "local0.err: text" the dot is at index 6, the word starts at 7, the colon is at 10 and
    // the result is 12.
    if (i == 0 || i >= n || msg[i] != u'.')
        return 0;
    const qsizetype wordStart = ++i;
    while (i < n && isAsciiLetter(msg[i]))
        ++i;
    if (i >= n || msg[i] != u':' || !TextScan::isSeverityWord(msg.sliced(wordStart, i - wordStart)))
        return 0;
    ++i;
    escaped = i + 1 < n && msg[i] == u'\\' && msg[i + 1] == u' ';
    if (escaped)
        i += 2;
    else if (i < n && msg[i] == u' ')
        ++i;
    else
        return 0;
    // A prefix with nothing behind it is not treated as one, so the message does not become empty.
    return i < n ? i : 0;
}

void unescape(QString& msg)
{
    if (!msg.contains(u'\\'))
        return;
    msg.replace(QLatin1StringView("\\ "), QLatin1StringView(" "));
    msg.replace(QLatin1StringView("\\\\"), QLatin1StringView("\\"));
    // Octal 032 is 0x1A, the Substitute character in its escaped form.
    msg.remove(QLatin1StringView("\\032"));
}

QString lineBreak(int indent)
{
    QString s(1 + qMax(indent, 0), u' ');
    s[0] = u'\n';
    return s;
}

// Plain division rounds towards zero. For -3600 seconds and 86400 this gives day -1, where a / b
// would give 0; local times west of UTC just after the epoch need that.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

// Every NoMatch return comes before the first write to out, so the caller's fields then still
// describe the last line that was recognised.
Parse parse(QStringView line, Fields& out)
{
    const qsizetype n = line.size();
    qsizetype i = 0;
    // Larger values come back as the cap plus 1, which is turned into 0 seconds further down.
    const qint64 seconds = readNumber(line, i, 0xFFFFFFFFLL);
    if (seconds < 0 || i >= n || line[i] != u'.')
        return Parse::NoMatch;
    ++i;
    // Three digits of milliseconds, then at least one more fraction digit.
    if (n - i < 4)
        return Parse::NoMatch;
    int millis = 0;
    for (int k = 0; k < 3; ++k, ++i) {
        if (!isDigit(line[i]))
            return Parse::NoMatch;
        millis = millis * 10 + (line[i].unicode() - u'0');
    }
    // The value of the remaining fraction digits does not matter, hence the cap of 0; what counts
    // is that there is at least one.
    if (readNumber(line, i, 0) < 0 || i >= n || line[i] != u' ')
        return Parse::NoMatch;
    const qsizetype sourceStart = ++i;
    while (i < n && isSourceChar(line[i]))
        ++i;
    if (i == sourceStart || i >= n || line[i] != u' ')
        return Parse::NoMatch;
    QStringView source = line.sliced(sourceStart, i - sourceStart);
    ++i;
    const qint64 facility = readNumber(line, i, DisplayLine::FacilityCount);
    if (facility < 0 || i >= n || line[i] != u' ')
        return Parse::NoMatch;
    ++i;
    const qint64 severity = readNumber(line, i, DisplayLine::SeverityCount);
    if (severity < 0 || i >= n || line[i] != u' ')
        return Parse::NoMatch;
    ++i;
    // The message runs to the end of the line (or a stray line feed) and is never empty.
    QStringView msg = line.sliced(i);
    if (const qsizetype lf = msg.indexOf(u'\n'); lf >= 0)
        msg.truncate(lf);
    if (msg.isEmpty())
        return Parse::NoMatch;

    if (const qsizetype comma = source.indexOf(u','); comma > 0)
        source.truncate(comma);
    // Set before the range check, so a line with a bad priority still names its device. It is a
    // view into the line and must not be used after the line's text is gone.
    out.source = source;
    if (facility >= DisplayLine::FacilityCount || severity >= DisplayLine::SeverityCount)
        return Parse::BadPriority;
    out.seconds = seconds > 0xFFFFFFFFLL ? 0 : quint32(seconds);
    out.millis = millis;
    out.facility = int(facility);
    out.severity = int(severity);

    bool escaped = false;
    const qsizetype textStart = skipPriorityPrefix(msg, escaped);
    out.message.resize(0);
    out.message.append(msg.sliced(textStart));
    // A plain blank after the prefix shows that tshark did not escape this message, so its
    // backslashes are part of the text and stay.
    if (textStart == 0 || escaped)
        unescape(out.message);
    return Parse::Ok;
}

bool breakLines(QString& message, int indent)
{
    if (message.contains(QLatin1StringView("\\n"))) {
        message.replace(QLatin1StringView("\\n"), lineBreak(indent));
        message.remove(QLatin1StringView("\\r"));
        return true;
    }
    const qsizetype first = message.indexOf(QChar(Substitute));
    if (first < 0)
        return false;
    // In "[x] " followed by the character, it stands at index 4 behind "] " and is removed, so the
    // text goes on in the same line.
    if (first > 2 && message[first - 1] == u' ' && message[first - 2] == u']')
        message.remove(first, 1);
    if (message.contains(QChar(Substitute)))
        message.replace(QChar(Substitute), lineBreak(indent));
    // Also true when the dropped character was the sole one, so the message may have no line
    // break.
    return true;
}

LocalClock::Time LocalClock::local(quint32 seconds)
{
    const qint64 minute = qint64(seconds) / 60;
    // m_minute starts at -1, which no unsigned second count yields, so the first call always looks
    // the offset up.
    if (minute != m_minute) {
        m_minute = minute;
        m_offset = QDateTime::fromSecsSinceEpoch(minute * 60).offsetFromUtc();
    }
    const qint64 t = qint64(seconds) + m_offset;
    const qint64 days = floorDiv(t, 86400);
    const qint64 secondOfDay = t - days * 86400;
    // Civil date of a day count (proleptic Gregorian calendar, days since 1970-01-01).
    const qint64 z = days + 719468;
    // An era is 400 years or 146097 days, and years are counted from 1 March so that the leap day
    // comes last. Day 0 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and mp 10, which is 1
    // January 1970.
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    Time r;
    r.day = int(doy - (153 * mp + 2) / 5 + 1);
    r.month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the year that began the March before, so the calendar year is
    // one higher: 369 + 1600 + 1 = 1970.
    r.year = int(yoe + era * 400 + (r.month <= 2 ? 1 : 0));
    r.hour = int(secondOfDay / 3600);
    r.minute = int(secondOfDay / 60 % 60);
    r.second = int(secondOfDay % 60);
    return r;
}

void LocalClock::appendTime(QString& out, quint32 seconds, int millis, bool withDate)
{
    const Time t = local(seconds);
    DisplayLine::appendTime(out, withDate ? t.month : 0, t.day, t.hour, t.minute, t.second, millis);
}

LineFormatter::LineFormatter(bool sharedTab, bool withDate)
    : m_sharedTab(sharedTab)
    , m_withDate(withDate)
{ }

LineFormatter::Result LineFormatter::format(QStringView line, QString& out, QString& source)
{
    const Parse parsed = parse(line, m_fields);
    // Also taken from a line with a bad priority. The string is assigned only on a change, which
    // spares an allocation for each line of the same device.
    if (parsed != Parse::NoMatch && source != m_fields.source)
        source = m_fields.source.toString();
    if (parsed != Parse::Ok) {
        DisplayLine::appendBlanks(out, m_indent);
        out += line;
        return Result::Continuation;
    }
    const qsizetype start = out.size();
    m_clock.appendTime(out, m_fields.seconds, m_fields.millis, m_withDate);
    DisplayLine::appendSource(out, m_fields.source, m_sharedTab, DisplayLine::SourceWidth::FortyOnColon);
    DisplayLine::appendFacilitySeverity(out, DisplayLine::facilitySeverity(m_fields.priority()));
    // out may already hold earlier text, so the columns are measured from start. This has to come
    // before breakLines, which indents by it; later continuation lines use it too.
    m_indent = int(out.size() - start) + DisplayLine::messageTextOffset(m_fields.message);
    breakLines(m_fields.message, m_indent);
    out += m_fields.message;
    return Result::Message;
}

} // namespace TsharkFields
