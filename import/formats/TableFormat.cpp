/*
 * Reads comma- or tab-separated tables and turns rows with a readable time into display lines.
 * detect tries the first line as a header, with commas and then with tabs, and needs a first
 * record that has a time and a message. convert feeds lines to m_record until a record is
 * complete, splitRow picks its fields through the column lists, and the display line is composed
 * from m_time, m_facility and m_message. The separator and the column lists come from detect, so
 * convert depends on a detect that succeeded.
 */
#include "import/formats/TableFormat.h"

#include "import/LineHeader.h"
#include "import/LineReader.h"
#include "import/TextScan.h"

#include <initializer_list>
#include <type_traits>

namespace {

using Names = std::initializer_list<const char16_t*>;

// The order is the order of preference, since mapColumns lists columns by name and not by their
// place in the header. Names are compared exactly, so each spelling needs its own entry.
const Names timeNames = {u"TimeGenerated [UTC]",
                         u"TimeGenerated [Local Time]",
                         u"TimeGenerated",
                         u"Time Generated",
                         u"EventTime [UTC]",
                         u"EventTime [Local Time]",
                         u"EventTime",
                         u"Event Time",
                         u"@eventtime",
                         u"eventtime",
                         u"Timestamp",
                         u"TimeStamp",
                         u"@timestamp",
                         u"timestamp",
                         u"_timestamp",
                         u"Time",
                         u"@time",
                         u"time",
                         u"_time",
                         u"Date",
                         u"MessageTime",
                         u"Message Time",
                         u"@messagetime",
                         u"messagetime",
                         u"_messagetime"};
const Names facilityNames = {u"Facility",        u"facility",         u"_facility",
                             u"syslog_facility", u"_syslog_facility", u"sc4s_syslog_facility"};
const Names severityNames = {
    u"SeverityLevel",       u"Severity Level", u"severitylevel", u"Severity",        u"severity",
    u"_severity",           u"Priority",       u"priority",      u"_priority",       u"FacilityAndSeverity",
    u"facilityandseverity", u"Level",          u"level",         u"syslog_severity", u"_syslog_severity",
    u"sc4s_syslog_severity"};
const Names hostNames = {u"HostName", u"Hostname", u"hostname", u"Host", u"host", u"IP", u"ip"};
const Names pidNames = {u"PID", u"pid"};
const Names deviceNameNames = {u"DeviceName", u"devicename"};
const Names messageNames = {u"SyslogMessage", u"Syslog Message", u"syslogmessage", u"Message", u"message", u"msg",
                            u"Text",          u"text",           u"txt",           u"raw",     u"_raw"};

// Bounds the search for the end of the first record: an unclosed quote could otherwise make detect
// read the whole file. It is counted in characters, plus one per line.
constexpr qsizetype MaxDetectionRead = 1024 * 1024;

// For the header "time,msg,Timestamp" and timeNames the result is {2, 0}, as Timestamp stands
// before time in the list. Of several columns with the same name the first is used.
void mapColumns(const TableRecord& header, const Names& names, QList<int>& columns)
{
    columns.clear();
    for (const char16_t* name : names) {
        const QStringView n(name);
        for (qsizetype i = 0; i < header.fieldCount(); ++i) {
            if (header.field(i) == n) {
                columns.append(int(i));
                break;
            }
        }
    }
}

// The first column of the list whose field is not empty.
QStringView firstValue(const TableRecord& record, const QList<int>& columns)
{
    for (const int c : columns) {
        const QStringView v = record.fieldOr(c);
        if (!v.isEmpty())
            return v;
    }
    return {};
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// The text holds the word: the first letter is found a block at a time, then the rest compared.
bool containsWord(QStringView text, QStringView word)
{
    // Text inside a longer word matches too, so this serves as a quick test before the exact work.
    // The word must not be empty, as its first character is read.
    for (qsizetype i = text.indexOf(word[0]); i >= 0 && i + word.size() <= text.size();
         i = text.indexOf(word[0], i + 1)) {
        if (text.sliced(i, word.size()) == word)
            return true;
    }
    return false;
}

// A value such as "local3 (19)": the name before the number in parentheses, lower-cased.
void setLowerName(QString& out, QStringView value)
{
    // "Local3 (19)" stops at w = 6, finds the digits and the closing parenthesis, and becomes
    // "local3". Without a blank before the parenthesis the value is kept whole.
    qsizetype w = 0;
    while (w < value.size() && isWordChar(value[w]))
        ++w;
    if (w > 0) {
        const qsizetype q = TextScan::skipSpace(value, w);
        if (q > w && q < value.size() && value[q] == u'(') {
            const int n = TextScan::countDigits(value, q + 1, int(value.size()));
            if (n > 0 && q + 1 + n < value.size() && value[q + 1 + n] == u')')
                value = value.first(w);
        }
    }
    bool lower = true;
    for (const QChar c : value)
        lower = lower && !(c >= u'A' && c <= u'Z') && c.unicode() < 128;
    if (lower) {
        if (out != value) {
            out.resize(0);
            out += value;
        }
        return;
    }
    out.resize(0);
    for (const QChar c : value)
        out += c.toLower();
}

// ^(.+\s+docker\s+)(.+): keeps the text after the last blank-delimited word docker.
void dropDockerPrefix(QString& message)
{
    constexpr QStringView word(u"docker");
    // "gw1 docker app: up" becomes "app: up". The search runs from the end, and i must be at least
    // 2 to leave a character and a blank before the word.
    for (qsizetype i = message.lastIndexOf(word); i >= 2; i = message.lastIndexOf(word, i - 1)) {
        const qsizetype after = i + word.size();
        if (!message[i - 1].isSpace() || after >= message.size() || !message[after].isSpace())
            continue;
        qsizetype rest = TextScan::skipSpace(message, after);
        if (rest >= message.size()) {
            if (message.size() - after < 2)
                continue;
            rest = message.size() - 1; // the last blank is the text
        }
        message.remove(0, rest);
        return;
    }
}

} // namespace

template <typename Text, typename View, typename Char> void BasicTableRecord<Text, View, Char>::closeField()
{
    // m_bounds holds a start and an end for each field, as offsets into m_text. Separators and
    // enclosing quotes are not copied in comma mode, so a field starts where the one before it
    // ended.
    m_bounds.append(m_fieldStart);
    m_bounds.append(m_text.size());
    m_fieldStart = m_text.size();
}

// A state machine that takes one line per call and returns true when that line completes a record.
// States 0 and 1 are outside quotes, 1 right after a separator; 2 follows an opening quote, 3 is
// inside quoted text, 4 follows a quote met there. Between calls m_state is nonzero while a quoted
// field is open, and the next line then continues the record; otherwise the next call discards the
// fields.
template <typename Text, typename View, typename Char> bool BasicTableRecord<Text, View, Char>::feed(View line)
{
    constexpr Char quote = Char(u'"');
    constexpr Char lineFeed = Char(u'\n');
    const auto appendBreak = [this] {
        if constexpr (std::is_same_v<Text, QString>)
            m_text.append(u"\\n");
        else
            m_text.append("\\n");
    };
    if (m_state == 0) {
        m_text.resize(0);
        m_bounds.resize(0);
        m_fieldStart = 0;
    }
    // Quotes have no meaning in tab mode: a record is one line, and the bounds are the line's own
    // offsets.
    if (m_separator == u'\t') {
        m_text.append(line.data(), line.size());
        qsizetype start = 0;
        for (;;) {
            const qsizetype tab = line.indexOf(Char(u'\t'), start);
            m_bounds.append(start);
            m_bounds.append(tab < 0 ? line.size() : tab);
            if (tab < 0)
                break;
            start = tab + 1;
        }
        return true;
    }
    // A blank line inside quotes belongs to the text; outside them it yields no record, and
    // convert skips it.
    if (line.isEmpty()) {
        if (m_state == 2 || m_state == 3)
            appendBreak();
        return false;
    }
    const Char sep = Char(m_separator);
    const qsizetype n = line.size();
    qsizetype i = 0;
    int state = m_state;
    while (i < n) {
        const Char c = line[i];
        switch (state) {
        case 0:
        case 1: {
            if (c == sep) {
                closeField();
                state = 1;
                ++i;
            } else if (c == quote) {
                // A quote opens quoted text in the middle of a field too: ab"c,d" is the single
                // field abc,d.
                state = 2;
                ++i;
            } else if (c == lineFeed) {
                closeField();
                m_state = 0;
                return true;
            } else {
                // An unquoted run up to the next character that matters.
                qsizetype j = i + 1;
                while (j < n && line[j] != sep && line[j] != quote && line[j] != lineFeed)
                    ++j;
                m_text.append(line.data() + i, j - i);
                state = 0;
                i = j;
            }
            break;
        }
        case 2:
        case 3: {
            if (c == quote) {
                state = 4;
                ++i;
            } else {
                qsizetype j = line.indexOf(quote, i + 1);
                if (j < 0)
                    j = n;
                m_text.append(line.data() + i, j - i);
                state = 3;
                i = j;
            }
            break;
        }
        default: // 4: a quote inside a quoted field
            if (c == sep) {
                closeField();
                state = 1;
            } else if (c == quote) {
                // A doubled quote stands for one, so "say ""hi""" gives say "hi".
                m_text.append(quote);
                state = 3;
            } else if (c == lineFeed) {
                closeField();
                m_state = 0;
                return true;
            } else {
                m_text.append(c);
                state = 0;
            }
            ++i;
            break;
        }
    }
    // The line ended inside quotes: the break is kept in the text as a backslash and an n, and the
    // record stays open.
    if (state == 2 || state == 3) {
        appendBreak();
        m_state = state;
        return false;
    }
    // Closes an empty last field as well: "a," gives two fields.
    closeField();
    m_state = 0;
    return true;
}

// The member functions are defined in this source file, so a further set of types needs its own
// line here to link.
template class BasicTableRecord<QString, QStringView, QChar>;
template class BasicTableRecord<QByteArray, QByteArrayView, char>;

// A time and a message column are required, the rest may be missing. The lists are meaningful
// after a true result; an early return leaves some of them as they were.
bool TableFormat::mapHeader(QStringView header)
{
    m_record.reset();
    // A header is one line: one that opens a quote it does not close is no header.
    if (!m_record.feed(header)) {
        m_record.reset();
        return false;
    }
    mapColumns(m_record, timeNames, m_timeColumns);
    if (m_timeColumns.isEmpty())
        return false;
    mapColumns(m_record, facilityNames, m_facilityColumns);
    mapColumns(m_record, severityNames, m_severityColumns);
    mapColumns(m_record, hostNames, m_hostColumns);
    mapColumns(m_record, pidNames, m_pidColumns);
    mapColumns(m_record, deviceNameNames, m_deviceNameColumns);
    mapColumns(m_record, messageNames, m_messageColumns);
    m_priorityFromMessage = m_facilityColumns.isEmpty() && m_severityColumns.isEmpty();
    return !m_messageColumns.isEmpty();
}

bool TableFormat::detect(QStringView line, LineReader& reader)
{
    m_record.setSeparator(u',');
    if (!mapHeader(line)) {
        m_record.setSeparator(u'\t');
        if (!mapHeader(line))
            return false;
    }
    qsizetype read = 0;
    for (;;) {
        const QString next = reader.readLine();
        if (reader.atEnd())
            return false;
        read += next.size() + 1;
        if (m_record.feed(next))
            break;
        // The reset drops the half-read record, so no later line is taken for its continuation.
        if (read > MaxDetectionRead) {
            m_record.reset();
            return false;
        }
    }
    QString time;
    bool hasTime = false;
    for (const int c : std::as_const(m_timeColumns)) {
        if (c < m_record.fieldCount() && LineHeader::parseTimestamp(m_record.field(c), time)) {
            hasTime = true;
            break;
        }
    }
    return hasTime && !firstValue(m_record, m_messageColumns).isEmpty();
}

// Fills m_time, m_facility and m_message from the current record. A row without a readable time
// returns before the host is touched, so the host of the row before it stays.
bool TableFormat::splitRow(QString& host)
{
    bool hasTime = false;
    for (const int c : std::as_const(m_timeColumns)) {
        if (c < m_record.fieldCount() && LineHeader::parseTimestamp(m_record.field(c), m_time)) {
            hasTime = true;
            break;
        }
    }
    if (!hasTime)
        return false;

    const QStringView hostValue = firstValue(m_record, m_hostColumns);
    const QStringView device = firstValue(m_record, m_deviceNameColumns);
    if (!device.isEmpty() && !hostValue.isEmpty()) {
        m_hostText.resize(0);
        m_hostText += device;
        m_hostText += u'|';
        m_hostText += hostValue;
        setHost(host, m_hostText);
    } else if (!device.isEmpty()) {
        setHost(host, device);
    } else if (!hostValue.isEmpty()) {
        setHost(host, hostValue);
    } else {
        setHost(host, u"127.0.0.1");
    }

    m_message.resize(0);
    m_message += firstValue(m_record, m_messageColumns);
    const QStringView pid = firstValue(m_record, m_pidColumns);
    if (!pid.isEmpty())
        m_message = u'[' + pid + u"] " + m_message;

    // Without facility and severity columns the priority is looked for in front of the message and
    // cut off there, as it gets its own column. If none is found, m_facility is left empty.
    if (m_priorityFromMessage) {
        qsizetype pos = 0;
        const QString priority = LineHeader::parsePriority(m_message, pos);
        m_facility = priority;
        if (!priority.isEmpty())
            m_message.remove(0, pos);
    } else {
        const QStringView facility = firstValue(m_record, m_facilityColumns);
        const QStringView severity = firstValue(m_record, m_severityColumns);
        setLowerName(m_facility, facility.isEmpty() ? QStringView(u"local0") : facility);
        setLowerName(m_severity, severity.isEmpty() ? QStringView(u"notice") : severity);
        if (m_severity == u"informational")
            m_severity = QStringLiteral("info");
        // The dot decides: a facility "local3.info" is taken whole, "local3" and "info" are joined
        // to "local3.info", and a severity "local3.info" takes the facility's place.
        if (m_facility.contains(u'.')) {
            // the facility column holds both
        } else if (!m_severity.contains(u'.')) {
            m_facility += u'.';
            m_facility += m_severity;
        } else {
            m_facility.swap(m_severity);
        }
    }
    if (containsWord(m_message, u"docker"))
        dropDockerPrefix(m_message);
    return true;
}

bool TableFormat::convert(QString& line, QString& host, LineReader&)
{
    // False for a line that leaves its record open and for a row without a readable time. The line
    // that completes a record receives the whole display text.
    if (!m_record.feed(line) || !splitRow(host))
        return false;
    QString& out = m_out;
    startLine(out, m_time, host, m_facility, m_message);
    m_context.breaks.splitMultiLine(m_message, m_facility, m_context.indent);
    stripMaskTags(m_message);
    out += m_message;
    line = out;
    return true;
}

void TableFormat::stripMaskTags(QString& message)
{
    if (!containsWord(message, u"</"))
        return;
    // Built once: a message with XML in it reaches this on every row.
    static const QString tags[][2] = {
        {QStringLiteral("<IP>"), QStringLiteral("</IP>")},
        {QStringLiteral("<HOST>"), QStringLiteral("</HOST>")},
        {QStringLiteral("<NUM>"), QStringLiteral("</NUM>")},
        {QStringLiteral("<NAME>"), QStringLiteral("</NAME>")},
        {QStringLiteral("<USERNAME>"), QStringLiteral("</USERNAME>")},
        {QStringLiteral("<PASSWORD>"), QStringLiteral("</PASSWORD>")},
        {QStringLiteral("<MAC>"), QStringLiteral("</MAC>")},
        {QStringLiteral("<GRUU>"), QStringLiteral("</GRUU>")},
    };
    for (const auto& [open, close] : tags) {
        if (message.contains(open) && message.contains(close)) {
            message.remove(open);
            message.remove(close);
        }
    }
}
