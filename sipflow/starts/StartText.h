#pragma once

#include <QLatin1StringView>
#include <QStringView>

// Fixed-form tests of the diagram walk, each written out for the pattern it stands for: the
// patterns would retry their ".+" or ".*" from every place where their start matches, which on a
// long line makes the time square. Like "." in the patterns, none of them reads past a line break.
namespace StartText {

// The text up to its first line break (a MessageBlock element ends in one).
QStringView firstLine(QStringView text);

// (\S+) right after the first occurrence of needle that is followed by a non-blank, with "\b"
// before needle when wordStart; null when there is none.
QStringView wordAfter(QStringView line, QStringView needle, bool wordStart);

// "<marker>.+?<label>(\S+)" (e.g. "send --> Roskel .+? Command: (\S+)"): the capture, or null.
QStringView wordAfterLater(QStringView line, QStringView marker, QStringView label);

// \b(?:<name>|<compact>): in any letter case: the position of the colon of the first such header
// name, or -1.
qsizetype headerColon(QStringView line, QLatin1StringView name, QChar compact);

// "\b(?:<name>|<compact>):.*;tag=([A-Za-z0-9]+)" in any letter case: the tag, or null.
QStringView headerTag(QStringView line, QLatin1StringView name, QChar compact);

// "\b(?:<name>|<compact>):.*?sips?:(\S+?)[@,;]" in any letter case: the user, or null.
QStringView uriUser(QStringView line, QLatin1StringView name, QChar compact);

// "\b([A-Z]+).+HTTP/\d.\d" in any letter case, or, with blankAfterWord, "\b([A-Z]+)\s.+HTTP/\d.\d"
// in this letter case only: the word, or null.
QStringView wordBeforeHttpVersion(QStringView line, bool anyCase, bool blankAfterWord);

// "\[S=(-?\d+)\]": where the first such tag starts and ends, false when there is none.
bool sequenceTag(QStringView line, qsizetype* start, qsizetype* end);

} // namespace StartText
