#pragma once

#include <QString>
#include <QStringView>

// The head of a log record as the text formats and the table format read it: its time stamp
// and its syslog priority.
namespace LineHeader {

// Reads a date and time at *pos (at 0 without a position). On success `text` becomes the time
// text, "HH:MM:SS.mmm" preceded by "MM/DD " when the stamp names a month, *msecs (when asked
// for) the milliseconds of its wall-clock time since 2000-01-01 00:00 (0 for an invalid date or
// time), and *pos moves past the stamp and the blanks after it. On failure text and *pos are unchanged.
bool parseTimestamp(QStringView line, QString& text, qint64* msecs = nullptr, qsizetype* pos = nullptr);
// The same without the time text, for callers that only order records.
bool timestampMsecs(QStringView line, qint64& msecs, qsizetype* pos = nullptr);

// "facility.severity" of a priority "<n>" at pos, which moves past it and the blanks after it;
// an empty string, and pos unchanged, when there is none.
QString parsePriority(QStringView line, qsizetype& pos);

} // namespace LineHeader
