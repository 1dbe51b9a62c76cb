#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

// tshark's field lines, as the capture and the capture file conversion ask for them:
//   "<epoch seconds>.<fraction of 4+ digits> <source> <facility> <level> <message>"
// with single blanks between the fields; the source is hexadecimal digits, '.', ':' and ',' (several
// addresses are separated by ','). One parser serves the live capture, the converted capture files
// and text files of the same form.
namespace TsharkFields {

enum class Parse {
    // A field line with a facility below 24 and a level below 8.
    Ok,
    // Not a field line: nothing was read.
    NoMatch,
    // A field line whose facility or level is out of range: only `source` was read.
    BadPriority,
};

struct Fields
{
    quint32 seconds = 0; // 0 when the epoch seconds do not fit 32 bits
    int millis = 0;
    QStringView source; // into the parsed line: the first address only
    int facility = 0;
    int severity = 0;
    // The message without a repeated "facility.severity:" prefix, tshark's escapes undone. Kept
    // from call to call so that its storage is reused.
    QString message;

    int priority() const { return facility * 8 + severity; }
};

Parse parse(QStringView line, Fields& out);

// Breaks a message at its literal backslash-n pairs (dropping backslash-r pairs) or, when it has
// none, at its U+001A characters (the first one is dropped when it follows "] " after index 2);
// every later line starts with `indent` blanks. False when the message has neither.
bool breakLines(QString& message, int indent);

// Epoch seconds to the local time of day, cached per minute: the zone's offset from UTC is looked
// up once a minute of packet time, not once a line.
class LocalClock
{
public:
    struct Time
    {
        int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    };
    Time local(quint32 seconds);
    // The time column of a display line ("MM/DD HH:MM:SS.mmm  " with the date).
    void appendTime(QString& out, quint32 seconds, int millis, bool withDate);

private:
    qint64 m_minute = -1;
    int m_offset = 0;
};

// Turns field lines into display lines the way the live capture shows them: one tab per device
// (source followed by two blanks) or a shared tab (the source padded to 40 when it holds a ':',
// else to 16). Lines that do not parse continue the message before them.
class LineFormatter
{
public:
    enum class Result {
        // A message of `source`.
        Message,
        // A continuation line; `source` is the one a line named last, which is this line's own
        // when only its priority was out of range.
        Continuation,
    };

    LineFormatter(bool sharedTab, bool withDate);

    // Appends the display text of `line` (no line feed) to `out` and sets `source`, which must be
    // kept from call to call.
    Result format(QStringView line, QString& out, QString& source);
    // Blanks in front of continuation lines: where the text of the last parsed message begins.
    int indent() const { return m_indent; }

private:
    bool m_sharedTab;
    bool m_withDate;
    int m_indent = 0;
    Fields m_fields;
    LocalClock m_clock;
};

} // namespace TsharkFields
