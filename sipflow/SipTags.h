#pragma once

#include <QString>

// Removes the bracketed tags ("[S=12] [SID=ab:1] ") of a log line and whatever stands before
// them, in place, leaving the text after the last tag; true when one of them was a SID tag.
// A tag with nothing after it, or with a value outside letters, digits, ":" and "-", stays.
bool stripTags(QString& line);

// A session id as the sessions table shows it: without "[SID=" / "[SID:" and without any "]".
QString sidCellText(const QString& sid);
