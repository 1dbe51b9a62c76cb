#pragma once

#include <QLatin1StringView>
#include <QString>
#include <QStringView>

// The layout of a display line, the text form in which every source reaches the views:
//   time column ("HH:MM:SS.mmm  ", or "MM/DD HH:MM:SS.mmm  " with the date), the source column,
//   "facility.severity" padded to 15 characters, then the message. Further lines of a message are
//   indented with blanks to the column where its text begins after its leading bracketed tags.
// The views, the filters and the SIP scans read lines back in this layout.
namespace DisplayLine {

constexpr qsizetype FacilityWidth = 15;
// The facility text of the lines the program writes into a device's log itself (missing and
// late messages, data without a priority header).
inline constexpr QLatin1StringView ProgramLineFacility("local7.info");
constexpr int FacilityCount = 24;
constexpr int SeverityCount = 8;

// How the source column is filled when all devices share one tab; with a tab per device the
// source is followed by two blanks instead.
enum class SourceWidth {
    // Live syslog and web lines: 16 characters when the source holds a ".", else 40.
    SixteenOnDot,
    // Loaded files: 40 characters when the source holds a ":", else 16.
    FortyOnColon,
};

// "MM/DD " (month and day, two digits each).
void appendDate(QString& out, int month, int day);
// "HH:MM:SS" (two digits each).
void appendClock(QString& out, int hour, int minute, int second);
// ".mmm  ": the milliseconds and the two blanks that end the time column.
void appendMillis(QString& out, int msec);
// The whole time column; a month of 0 leaves the date out.
void appendTime(QString& out, int month, int day, int hour, int minute, int second, int msec);

// The source followed by its padding: two blanks with a tab per device, else blanks up to the
// width rule (a longer source is not cut and pushes the rest of the line to the right).
void appendSource(QString& out, QStringView source, bool sharedTab, SourceWidth rule);
// "facility.severity" padded with blanks to 15 characters.
void appendFacilitySeverity(QString& out, QStringView facilitySeverity);
void appendFacilitySeverity(QString& out, QLatin1StringView facilitySeverity);
void appendBlanks(QString& out, qsizetype count);

// "facility.severity" of a priority value 0 to 191 (facility 0..23, severity 0..7).
QLatin1StringView facilitySeverity(int priority);
// The same as a shared QString, for callers that keep it (no allocation per call).
const QString& facilitySeverityString(int priority);

// Offset in `message` where its text begins after leading bracketed tags ("[S=1] [SID=..] text"):
// continuation lines are indented to it. An unclosed tag, or tags that fill the whole message,
// give the message's length.
int messageTextOffset(QStringView message);

// The time column's length of a display line: 20 with the date, 14 without, 0 when the line
// does not begin with a time column.
qsizetype timeColumnLength(QStringView line);
// The source of a display line: the token after the time column, or an empty view.
QStringView source(QStringView line);

} // namespace DisplayLine
