/*
 * Builds display lines piece by piece and finds the pieces again in finished lines. The append
 * functions add to the end of the caller's string, so they must be called in column order: time,
 * source, facility and severity, then the message. The readers work by position, so a change to a
 * width or a separator on the writing side needs the same change in timeColumnLength. The facility
 * texts come from one table that is filled on first use and only read afterwards.
 */
#include "reception/DisplayLine.h"

#include <array>

namespace DisplayLine {

namespace {

// Indexed by facility number. "clock" stands at both 9 and 15, so a name doesn't always lead back
// to one number. The longest pairs, such as "local7.warning", have 14 characters, which leaves at
// least one blank in the 15-character column.
const char* const facilityNames[FacilityCount] = {
    "kern", "user",  "mail",  "daemon", "auth",   "syslog", "lpr",    "news",   "uucp",   "clock",  "authpr", "ftp",
    "ntp",  "audit", "alert", "clock",  "local0", "local1", "local2", "local3", "local4", "local5", "local6", "local7",
};

const char* const severityNames[SeverityCount] = {
    "emerg", "alert", "crit", "err", "warning", "notice", "info", "debug",
};

struct Texts
{
    std::array<QByteArray, FacilityCount * SeverityCount> latin1;
    std::array<QString, FacilityCount * SeverityCount> strings;
};

const Texts& texts()
{
    // Initialised once, even when several threads arrive together, and kept until the program
    // ends, so the views and references handed out stay valid.
    static const Texts t = [] {
        Texts r;
        for (int f = 0; f < FacilityCount; ++f) {
            for (int s = 0; s < SeverityCount; ++s) {
                const size_t i = size_t(f * SeverityCount + s);
                r.latin1[i] = QByteArray(facilityNames[f]) + '.' + severityNames[s];
                r.strings[i] = QString::fromLatin1(r.latin1[i]);
            }
        }
        return r;
    }();
    return t;
}

void appendTwoDigits(QString& out, int value)
{
    // Keeps the last two digits only: 7 gives "07" and 123 gives "23". Values must not be
    // negative.
    const char digits[2] = {char('0' + value / 10 % 10), char('0' + value % 10)};
    out += QLatin1StringView(digits, 2);
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// "HH:MM:SS.mmm" at `at`.
bool isClockAt(QStringView line, qsizetype at)
{
    if (line.size() < at + 12)
        return false;
    // A '0' in the shape accepts any digit and other characters must match exactly. Ranges are not
    // checked, so "99:99:99.999" passes too.
    static constexpr char16_t shape[] = u"00:00:00.000";
    for (qsizetype i = 0; i < 12; ++i) {
        const QChar c = line[at + i];
        if (shape[i] == u'0' ? !isDigit(c) : c != shape[i])
            return false;
    }
    return true;
}

} // namespace

void appendDate(QString& out, int month, int day)
{
    appendTwoDigits(out, month);
    out += u'/';
    appendTwoDigits(out, day);
    out += u' ';
}

void appendClock(QString& out, int hour, int minute, int second)
{
    appendTwoDigits(out, hour);
    out += u':';
    appendTwoDigits(out, minute);
    out += u':';
    appendTwoDigits(out, second);
}

void appendMillis(QString& out, int msec)
{
    const char digits[6] = {'.', char('0' + msec / 100 % 10), char('0' + msec / 10 % 10), char('0' + msec % 10), ' ',
                            ' '};
    out += QLatin1StringView(digits, 6);
}

void appendTime(QString& out, int month, int day, int hour, int minute, int second, int msec)
{
    if (month > 0)
        appendDate(out, month, day);
    appendClock(out, hour, minute, second);
    appendMillis(out, msec);
}

void appendBlanks(QString& out, qsizetype count)
{
    // A count of zero or less adds nothing; the padding callers rely on this when their text is
    // already wider than its column.
    if (count > 0)
        out.resize(out.size() + count, u' ');
}

void appendSource(QString& out, QStringView source, bool sharedTab, SourceWidth rule)
{
    out += source;
    if (!sharedTab) {
        out += QLatin1StringView("  ");
        return;
    }
    // The rules differ for a plain name with neither '.' nor ':', which gets 40 characters under
    // SixteenOnDot and 16 under FortyOnColon. An 11-character dotted source gets 5 blanks to fill
    // 16.
    const qsizetype width =
        rule == SourceWidth::SixteenOnDot ? (source.contains(u'.') ? 16 : 40) : (source.contains(u':') ? 40 : 16);
    appendBlanks(out, width - source.size());
}

void appendFacilitySeverity(QString& out, QStringView facilitySeverity)
{
    out += facilitySeverity;
    appendBlanks(out, FacilityWidth - facilitySeverity.size());
}

void appendFacilitySeverity(QString& out, QLatin1StringView facilitySeverity)
{
    out += facilitySeverity;
    appendBlanks(out, FacilityWidth - facilitySeverity.size());
}

QLatin1StringView facilitySeverity(int priority)
{
    // The index is facility * 8 + severity: 134 is 16 * 8 + 6, "local0.info". The caller must keep
    // it within 0 to 191, as it is not checked here.
    const QByteArray& text = texts().latin1[size_t(priority)];
    return QLatin1StringView(text.constData(), text.size());
}

const QString& facilitySeverityString(int priority)
{
    return texts().strings[size_t(priority)];
}

int messageTextOffset(QStringView message)
{
    // For "[S=1] [SID=ab] text" the position goes from 0 to 6 to 15, where "text" begins. A
    // message that doesn't start with '[' gives 0.
    qsizetype p = 0;
    while (p < message.size() && message[p] == u'[') {
        const qsizetype close = message.indexOf(u']', p + 1);
        if (close < 0)
            return int(message.size());
        p = close + 1;
        while (p < message.size() && message[p] == u' ')
            ++p;
        if (p >= message.size())
            return int(message.size());
    }
    return int(p);
}

qsizetype timeColumnLength(QStringView line)
{
    // The size is tested first so that the fixed positions can be read. The 20 characters are 6
    // for the date, 12 for the clock and 2 blanks; the '/' at position 2 rules out a bare clock,
    // which has ':' there.
    if (line.size() >= 20 && line[2] == u'/' && isDigit(line[0]) && isDigit(line[1]) && isDigit(line[3])
        && isDigit(line[4]) && line[5] == u' ' && isClockAt(line, 6) && line[18] == u' ' && line[19] == u' ')
        return 20;
    if (isClockAt(line, 0) && line.size() >= 14 && line[12] == u' ' && line[13] == u' ')
        return 14;
    return 0;
}

QStringView source(QStringView line)
{
    const qsizetype start = timeColumnLength(line);
    if (start == 0)
        return {};
    qsizetype end = start;
    while (end < line.size() && line[end] != u' ')
        ++end;
    return line.sliced(start, end - start);
}

} // namespace DisplayLine
