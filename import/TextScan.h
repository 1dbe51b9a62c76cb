#pragma once

#include <QStringView>

// One-pass scans of a line for the few things the converters test on every line.
namespace TextScan {

struct MessageFeatures
{
    bool escapes = false; // '#', '^' or '\': an escaped line break may be present
    bool doubleBlank = false; // two blanks in a row
    bool sip = false; // "SIP/2.0"
};

MessageFeatures scanMessage(QStringView text);

// Adds one to errors when the text holds " local0.err" or " local3.err", and one to warnings
// when it holds " local0.warn" or " local3.warn".
void countSeverity(QStringView text, int& errors, int& warnings);

// One of the severity words emerg, alert, crit, critical, err, error, warn, warning, notice,
// info, debug, in any case of ASCII letters.
bool isSeverityWord(QStringView word);

// Small character tests shared by the line parsers.
inline bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// The number of ASCII digits at i, at most max.
inline int countDigits(QStringView s, qsizetype i, int max)
{
    int n = 0;
    while (n < max && i + n < s.size() && isDigit(s[i + n]))
        ++n;
    return n;
}

// The value of the `length` digits at i.
inline int number(QStringView s, qsizetype i, int length)
{
    int v = 0;
    for (int k = 0; k < length; ++k)
        v = v * 10 + (s[i + k].unicode() - u'0');
    return v;
}

// The first position from i that is not white space.
inline qsizetype skipSpace(QStringView s, qsizetype i)
{
    while (i < s.size() && s[i].isSpace())
        ++i;
    return i;
}

} // namespace TextScan
