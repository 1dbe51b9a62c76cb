/*
 * Each line a device sends is cut into time, facility, severity and message, run through the
 * receive filter and appended to a WebBatch as display text with its counts. Two entry points
 * serve two record formats, and both share the label, the filter and the verdict on the last
 * severity. What a line lacks is taken from the lines before it, so the lines of one connection
 * must arrive in order and at one parser. Lines of program origin and the connection's label are
 * made here too, outside that carried state.
 */
#include "reception/web/WebRecordParser.h"

#include "reception/DisplayLine.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTime>

namespace {

// Blanks that indent a line under the message column: time (14), the source and facility (15).
constexpr int IndentBeyondSource = 29;

// The classes of \s, \d and letters without Unicode properties, as the device's layouts use them.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool isLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Returns the first index from pos on whose character is outside the class, or the size of s when
// the class runs to the end. An unchanged pos means nothing matched, which the callers use as
// their test.
qsizetype skip(QStringView s, qsizetype pos, bool (*cls)(QChar))
{
    while (pos < s.size() && cls(s[pos]))
        ++pos;
    return pos;
}

// "Mon  3 " at the start: the length of the month, day and blanks, or 0.
qsizetype monthDayLength(QStringView s)
{
    // For "Jun  3 14:02:11" the month ends at 3, the blanks at 5, the day at 6 and the last blank
    // at 7, so 7 is returned. Any run of letters passes as a month, and the day has one or two
    // digits.
    qsizetype p = skip(s, 0, isLetter);
    if (p == 0)
        return 0;
    const qsizetype afterMonth = skip(s, p, isBlank);
    if (afterMonth == p)
        return 0;
    const qsizetype afterDay = skip(s, afterMonth, isDigit);
    if (afterDay == afterMonth || afterDay - afterMonth > 2)
        return 0;
    const qsizetype end = skip(s, afterDay, isBlank);
    return end == afterDay ? 0 : end;
}

// "HH:MM:SS" at pos.
bool isClockAt(QStringView s, qsizetype pos)
{
    // The length test keeps the indexing below inside the view. Only the shape is tested, so
    // "99:99:99" passes.
    if (s.size() < pos + 8)
        return false;
    for (qsizetype i = 0; i < 8; ++i) {
        const QChar c = s[pos + i];
        if ((i == 2 || i == 5) ? c != u':' : !isDigit(c))
            return false;
    }
    return true;
}

QStringView stripLineEnd(QStringView line)
{
    // The line feed goes first, so that "\r\n" loses both characters.
    if (line.endsWith(u'\n'))
        line.chop(1);
    if (line.endsWith(u'\r'))
        line.chop(1);
    return line;
}

// Case matters here: parsed severities reach this test in lower case.
bool startsWithWarn(QStringView severity)
{
    return severity.startsWith(QLatin1StringView("warn"));
}

bool startsWithErr(QStringView severity)
{
    return severity.startsWith(QLatin1StringView("err"));
}

} // namespace

WebRecordParser::WebRecordParser()
{
    m_time.reserve(16);
}

void WebRecordParser::setAddressLabel(const QString& label)
{
    m_label = label;
    m_width = label.contains(u'.') ? 16 : 40;
}

void WebRecordParser::loadFilterSettings()
{
    // Builds a fresh filter, replacing an earlier one. Until this has run there is no filter and
    // no line is dropped.
    m_filter.emplace();
}

int WebRecordParser::severityBit(QStringView severity)
{
    static constexpr struct
    {
        QLatin1StringView prefix;
        int bit;
    } order[] = {
        {QLatin1StringView("notice"), 5}, {QLatin1StringView("info"), 6},  {QLatin1StringView("err"), 3},
        {QLatin1StringView("warn"), 4},   {QLatin1StringView("debug"), 7}, {QLatin1StringView("emerg"), 0},
        {QLatin1StringView("alert"), 1},
    };
    for (const auto& entry : order) {
        if (severity.startsWith(entry.prefix))
            return entry.bit;
    }
    // Whatever matches no prefix, "crit" included, gets the syslog number for critical.
    return 2;
}

void WebRecordParser::appendReceptionTime(QString& out) const
{
    const QTime now = QTime::currentTime();
    DisplayLine::appendClock(out, now.hour(), now.minute(), now.second());
    DisplayLine::appendMillis(out, now.msec());
}

void WebRecordParser::appendSourceAndFacility(QString& out, QStringView facilitySeverity) const
{
    DisplayLine::appendSource(out, m_label, true, DisplayLine::SourceWidth::SixteenOnDot);
    DisplayLine::appendFacilitySeverity(out, facilitySeverity);
}

void WebRecordParser::appendIndent(QString& out) const
{
    DisplayLine::appendBlanks(out, m_width + IndentBeyondSource);
}

void WebRecordParser::appendHeader(WebBatch& out, QStringView time)
{
    // An empty time marks a continuation line. It gets blanks in place of the header and is not
    // counted as a warning or error, so a message counts once however many lines it has.
    if (time.isEmpty()) {
        appendIndent(out.text);
        return;
    }
    out.text += time;
    out.text += QLatin1StringView("  ");
    appendSourceAndFacility(out.text, m_facilitySeverity);
    if (startsWithWarn(m_severity))
        ++out.warnings;
    else if (startsWithErr(m_severity))
        ++out.errors;
}

void WebRecordParser::setFacilitySeverity(QStringView facility, QStringView severity)
{
    const qsizetype size = facility.size() + 1 + severity.size();
    // Most of the work is saved when a record repeats the stored pair: the comparison ignores case
    // and builds no string. The facility holds no ".", so equal length and equal parts mean an
    // equal pair.
    const bool same =
        m_facilitySeverity.size() == size
        && QStringView(m_facilitySeverity).left(facility.size()).compare(facility, Qt::CaseInsensitive) == 0
        && QStringView(m_facilitySeverity).mid(facility.size() + 1).compare(severity, Qt::CaseInsensitive) == 0;
    if (same)
        return;
    m_facilitySeverity = facility.toString().toLower() + u'.' + severity.toString().toLower();
    m_severity = m_facilitySeverity.mid(facility.size() + 1);
}

void WebRecordParser::parseRecord(WebBatch& out, QStringView line)
{
    line = stripLineEnd(line);
    const qsizetype n = line.size();

    // With "Jun  3 14:02:11.123 local0.notice text", p0 is 7, the clock ends at 15, the fraction
    // at 19, the facility at 26 and the severity at 33, and the message starts at 34. Without a
    // date p0 is 0 and the clock may open the line.
    const qsizetype p0 = monthDayLength(line);
    qsizetype pos = 0;
    m_time.clear();
    if (isClockAt(line, p0)) {
        m_time += line.mid(p0, 8);
        pos = p0 + 8;
        qsizetype digitsEnd = pos + 1;
        bool fraction = false;
        if (pos < n && (line[pos] == u'.' || line[pos] == u',')) {
            digitsEnd = skip(line, pos + 1, isDigit);
            const qsizetype digits = digitsEnd - pos - 1;
            // A fraction counts with 3 to 6 digits and a blank after them; its "." or "," is kept
            // as sent.
            fraction = digits >= 3 && digits <= 6 && digitsEnd < n && isBlank(line[digitsEnd]);
        }
        if (fraction) {
            m_time += line.mid(pos, digitsEnd - pos);
            pos = digitsEnd;
        } else {
            m_time += QLatin1StringView(".000");
        }
        pos = skip(line, pos, isBlank);
        // Kept for a local-time group that has to be closed by a line without a time.
        m_lastTime = m_time;

        const qsizetype facilityEnd = skip(line, pos, [](QChar c) { return isLetter(c) || isDigit(c); });
        if (facilityEnd > pos && facilityEnd < n && line[facilityEnd] == u'.') {
            const qsizetype severityEnd = skip(line, facilityEnd + 1, isLetter);
            if (severityEnd > facilityEnd + 1 && severityEnd < n && isBlank(line[severityEnd])) {
                setFacilitySeverity(line.mid(pos, facilityEnd - pos),
                                    line.mid(facilityEnd + 1, severityEnd - facilityEnd - 1));
                // The verdict stays in force for later lines that bring no severity, so the
                // continuation lines of a blocked record are blocked as well.
                m_severityDropped = severityBlocked(severityBit(m_severity));
                pos = skip(line, severityEnd, isBlank);
            }
        }
    } else {
        // No clock: the whole line is message, even if it began like a date, and m_time stays
        // empty.
        pos = skip(line, 0, isBlank);
    }

    QStringView message;
    if (pos < n - 1) {
        message = line.mid(pos);
        static const QLatin1StringView bold("<b></b>");
        if (message.contains(bold)) {
            m_message = message.toString();
            m_message.remove(bold);
            // The view now points into m_message, which must not change until the message has been
            // written.
            message = m_message;
        }
    }
    // Time and severity are already stored at this point, so a dropped record still sets them for
    // the lines that follow.
    if (message.isEmpty() || m_severityDropped || dropped(message))
        return;

    if (!m_localTime) {
        appendHeader(out, m_time);
        out.text += message;
        out.text += u'\n';
        ++out.lines;
        return;
    }

    if (m_pendingLines.isEmpty()) {
        // The first line follows the header and needs no indent; later ones are stored with
        // theirs.
        m_pendingLines.append(message.toString());
    } else {
        QString entry;
        entry.reserve(m_width + IndentBeyondSource + message.size() + 4);
        appendIndent(entry);
        entry += message;
        m_pendingLines.append(entry);
    }
    // The 101st line forces the group out, so a missing trailer cannot make it grow without end.
    // It takes the last time a record carried, and " (*)" marks the cut.
    if (m_pendingLines.size() > 100) {
        m_time = m_lastTime;
        m_pendingLines.last() += QLatin1StringView(" (*)");
    } else {
        static const QRegularExpression trailer(
            QStringLiteral("\\[Time:\\d\\d-\\d\\d@(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d)\\](?:\\s+\\[\\d+\\])?\\s*$"));
        // The trailer is sought in the whole line. "[Time:06-03@14:02:11.123] [12]" at its end
        // yields "14:02:11.123" as the time of the group; without it the lines wait for the next
        // call.
        const QRegularExpressionMatch match = trailer.match(line);
        if (!match.hasMatch())
            return;
        m_time = match.captured(1);
    }
    // One header serves the group, so it adds at most one warning or error, by the latest
    // severity.
    appendHeader(out, m_time);
    for (const QString& entry : std::as_const(m_pendingLines)) {
        out.text += entry;
        out.text += u'\n';
    }
    out.lines += int(m_pendingLines.size());
    m_pendingLines.clear();
}

void WebRecordParser::parseHtmlRecord(WebBatch& out, QStringView line)
{
    static const QRegularExpression xmp(QStringLiteral("<xmp class=\"(\\w)\">(\\d+:\\d+:\\d+)\\s*(.+)"));
    static const QLatin1StringView closing("</xmp>");
    const QRegularExpressionMatch match = xmp.match(line);
    if (!match.hasMatch()) {
        if (!m_inXmpRecord)
            return;
        QStringView text = stripLineEnd(line);
        // The closing tag is handled before the filter, so a dropped last line still ends the
        // record.
        if (text.endsWith(closing)) {
            m_inXmpRecord = false;
            text.chop(closing.size());
        }
        if (m_severityDropped || dropped(text))
            return;
        appendIndent(out.text);
        out.text += text;
        out.text += u'\n';
        ++out.lines;
        return;
    }

    // The class letter stands in for the severity: "y" gives "err" and so bit 3, and a letter not
    // listed gives "debug". The record's own time is matched but the header shows the time of
    // reception.
    const QChar letter = match.capturedView(1).front();
    const QStringView severity = letter == u'k'   ? QStringView(u"notice")
                                 : letter == u'g' ? QStringView(u"info")
                                 : letter == u'b' ? QStringView(u"warning")
                                 : letter == u'y' ? QStringView(u"err")
                                                  : QStringView(u"debug");
    m_severityDropped = severityBlocked(severityBit(severity));

    QString header;
    appendReceptionTime(header);
    appendSourceAndFacility(header, QString(QStringView(u"local0.") + severity));

    QStringView message = stripLineEnd(match.capturedView(3));
    int count = 0;
    if (message.endsWith(closing)) {
        message.chop(closing.size());
        m_inXmpRecord = false;
        if (m_severityDropped)
            return;
        // A SIP message on one line is split at double blanks: "A SIP/2.0  B  C" gives a header
        // line with the first part and two indented lines, count 3. The filter judges each later
        // part by itself.
        if (message.contains(QLatin1StringView("SIP/2.0")) && message.contains(QLatin1StringView("  "))) {
            const QList<QStringView> parts = message.split(QStringView(u"  "));
            out.text += header;
            out.text += parts.front();
            out.text += u'\n';
            count = 1;
            for (qsizetype i = 1; i < parts.size(); ++i) {
                if (dropped(parts[i]))
                    continue;
                appendIndent(out.text);
                out.text += parts[i];
                out.text += u'\n';
                ++count;
            }
        } else if (!dropped(message)) {
            out.text += header;
            out.text += message;
            out.text += u'\n';
            count = 1;
        }
    } else {
        // Set even when this line is filtered out, so that the next lines are known as its
        // continuation.
        m_inXmpRecord = true;
        if (!m_severityDropped && !dropped(message)) {
            out.text += header;
            out.text += message;
            out.text += u'\n';
            count = 1;
        }
    }
    if (count == 0)
        return;
    out.lines += count;
    if (startsWithWarn(severity))
        ++out.warnings;
    else if (startsWithErr(severity))
        ++out.errors;
}

// Bypasses the filter and leaves the error and warning counts at 0 whatever the severity. The text
// must be a single line, as lines is fixed at 1.
WebBatch WebRecordParser::statusLine(const QString& text, QLatin1StringView facilitySeverity) const
{
    WebBatch batch;
    batch.text.reserve(14 + m_width + DisplayLine::FacilityWidth + text.size() + 1);
    appendReceptionTime(batch.text);
    DisplayLine::appendSource(batch.text, m_label, true, DisplayLine::SourceWidth::SixteenOnDot);
    DisplayLine::appendFacilitySeverity(batch.text, facilitySeverity);
    batch.text += text;
    batch.text += u'\n';
    batch.lines = 1;
    return batch;
}

QString webAddressLabel(const QString& address)
{
    QString host = address;
    const qsizetype colon = address.indexOf(u':');
    // The port is cut off for the test and the look-up only: a typed IPv4 address keeps it in the
    // label, while a resolved name is replaced by the bare address found.
    if (colon >= 2)
        host = address.left(colon);
    static const QRegularExpression ipv4(QStringLiteral("^\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}$"));
    QString label = address;
    if (!ipv4.match(host).hasMatch()) {
        const QList<QHostAddress> found = QHostInfo::fromName(host).addresses();
        if (!found.isEmpty())
            label = found.front().toString();
    }
    const int width = label.contains(u'.') ? 16 : 40;
    // Stays one below the column width, so at least one blank follows the label. A 15-character
    // IPv4 address with ":8443" loses exactly the port.
    if (label.size() >= width)
        label.truncate(width - 1);
    return label;
}
