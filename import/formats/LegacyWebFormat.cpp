/*
 * Turns lines that begin with an uptime such as 0d:1h:2m:3s into composed log lines with a fixed
 * host, facility and severity, the uptime serving as the time (01:02:03.000). detect() accepts the
 * marker text or an uptime at the very start of a line. convert() drops a marker that blanks
 * follow, and indents a line that has no uptime after that.
 */
#include "import/formats/LegacyWebFormat.h"

#include "import/ImportState.h"
#include "import/TextScan.h"

using TextScan::countDigits;

namespace {

const QLatin1StringView Marker("Log is Activated");

struct Uptime
{
    QStringView hours, minutes, seconds;
    qsizetype end = 0;
};

// ^\d+d:(\d+)h:(\d+)m:(\d+)s
bool matchUptime(QStringView s, Uptime& up)
{
    qsizetype p = 0;
    // The null slot makes the day digits required but not kept.
    QStringView* fields[] = {nullptr, &up.hours, &up.minutes, &up.seconds};
    const char16_t units[] = {u'd', u'h', u'm', u's'};
    for (int i = 0; i < 4; ++i) {
        const int n = countDigits(s, p, int(s.size()));
        if (n == 0 || p + n >= s.size() || s[p + n] != units[i])
            return false;
        if (fields[i])
            *fields[i] = s.sliced(p, n);
        p += n + 1;
        if (i < 3) {
            if (p >= s.size() || s[p] != u':')
                return false;
            ++p;
        }
    }
    up.end = p;
    return true;
}

void appendTwoDigits(QString& out, QStringView digits)
{
    if (digits.size() < 2)
        out += u'0';
    out += digits;
}

} // namespace

bool LegacyWebFormat::detect(QStringView line, LineReader&)
{
    Uptime up;
    return line.startsWith(Marker) || matchUptime(line, up);
}

bool LegacyWebFormat::convert(QString& line, QString& host, LineReader&)
{
    static const QString webHost = QStringLiteral("192.168.0.1");
    if (host != webHost)
        host = webHost;
    // ^\s*Log is Activated\s+
    QStringView rest(line);
    const qsizetype lead = TextScan::skipSpace(rest, 0);
    if (rest.sliced(lead).startsWith(Marker)) {
        const qsizetype after = lead + Marker.size();
        const qsizetype next = TextScan::skipSpace(rest, after);
        // With no blank after it the marker stays, so matchUptime() fails on it and the line is
        // only indented.
        if (next > after)
            rest = rest.sliced(next);
    }
    Uptime up;
    // The uptime must be followed by white space.
    if (!matchUptime(rest, up) || up.end >= rest.size() || !rest[up.end].isSpace()) {
        line.prepend(QString(m_context.indent, u' '));
        return true;
    }
    int& sequence = m_context.state.webSequence;
    // The message is a string of its own because rest is a view into line, which composeLine() is
    // given to fill. The number comes from the shared state and runs on from line to line;
    // indented lines use none up.
    const QString message = u"[S=" + QString::number(sequence) + u"] " + rest.sliced(TextScan::skipSpace(rest, up.end));
    ++sequence;
    QString time;
    appendTwoDigits(time, up.hours);
    time += u':';
    appendTwoDigits(time, up.minutes);
    time += u':';
    appendTwoDigits(time, up.seconds);
    time += u".000";
    composeLine(line, time, host, u"local0.notice", message);
    return true;
}
