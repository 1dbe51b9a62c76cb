#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

class QStringMatcher;
class ScanProgress;
struct SipSession;
struct TabText;

// Pieces that the phone and recorder dialect scans share.
namespace DialectText {

// ^(?:\d\d/\d\d )?(\d\d:\d\d:\d\d)(\.\d\d\d)? : the time of day at the start of a display line
// (after "MM/DD " when dated) and its milliseconds with their dot, empty when absent.
bool leadingTime(QStringView line, QStringView* clock, QStringView* millis);

// A message's time stamp: the leading time with its milliseconds when present, else
// "00:00:00.000". clock, when given, receives the time without milliseconds (empty when none).
QString stampOf(QStringView line, QString* clock = nullptr);

// The text with every ".ddd" removed (the milliseconds of a stamp).
QString withoutMillis(QString text);

// Closes a MessageBlock: each element with a line break into the session's lines, then the END
// element. The elements are consumed.
void closeBlock(QStringList& sessionLines, QStringList& elements);

// The line without its leading white space.
QStringView withoutIndent(QStringView line, bool blanksOnly = false);

// Whether text occurs in line; the matcher holds the text.
bool contains(QStringView line, const QStringMatcher& matcher);

// The first line of the display message that holds the tab's cursor line (its further lines
// begin with a blank); null when the cursor is on no line or that line is too long to match.
const QString* cursorMessageHead(const TabText& tab);

// A scan begins: its label, the value 0.
void startProgress(ScanProgress* progress, const QString& label);

// The line lists of the sessions from `from` on outlive the scan: no room for growth.
void squeezeLines(QList<SipSession>& sessions, qsizetype from);

} // namespace DialectText
