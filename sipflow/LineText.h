#pragma once

#include <QStringView>

// Small fixed-form tests on display lines, cheaper than the regular expressions they stand for.
namespace LineText {

// \d (ASCII digits only, as in the patterns)
inline bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

inline bool digitsAt(QStringView s, qsizetype at, qsizetype count)
{
    if (at < 0 || at + count > s.size())
        return false;
    for (qsizetype i = at; i < at + count; ++i)
        if (!isDigit(s[i]))
            return false;
    return true;
}

// \d\d:\d\d:\d\d at `at`
inline bool clockAt(QStringView s, qsizetype at)
{
    return digitsAt(s, at, 2) && at + 8 <= s.size() && s[at + 2] == u':' && digitsAt(s, at + 3, 2) && s[at + 5] == u':'
           && digitsAt(s, at + 6, 2);
}

// "\d\d/\d\d " at `at` (month and day of a dated display line)
inline bool dateAt(QStringView s, qsizetype at)
{
    return digitsAt(s, at, 2) && at + 6 <= s.size() && s[at + 2] == u'/' && digitsAt(s, at + 3, 2) && s[at + 5] == u' ';
}

// The next position at or after `from` where the bracketed text (beginning with "[") starts,
// found through its "[", or -1.
inline qsizetype findBracketed(QStringView line, QStringView text, qsizetype from)
{
    for (qsizetype at = line.indexOf(u'[', from); at >= 0; at = line.indexOf(u'[', at + 1))
        if (line.sliced(at).startsWith(text))
            return at;
    return -1;
}

} // namespace LineText
