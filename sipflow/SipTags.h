#pragma once

#include <QRegularExpression>
#include <QString>

// Removes the bracketed tags ("[S=12] [SID=ab:1] ") of a log line and whatever stands before
// them, in place, leaving the text after the last tag; true when one of them was a SID tag.
// A tag with nothing after it, or with a value outside letters, digits, ":" and "-", stays.
bool stripTags(QString& line);

// A session id as the sessions table shows it: without "[SID=" / "[SID:" and without any "]".
QString sidCellText(const QString& sid);

// A fixed pattern of the SIP flow's readers, written as a raw string literal.
inline QRegularExpression sipPattern(const char* pattern, QRegularExpression::PatternOptions options = {})
{
    return QRegularExpression(QString::fromLatin1(pattern), options);
}

// Removes a device's "[Time:...]" and "[File:...]" tails (with the blanks before them and all
// that follows) from a log line.
void removeTimeAndFileTails(QString& line);
