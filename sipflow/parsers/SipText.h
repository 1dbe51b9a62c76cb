#pragma once

#include <QString>
#include <QStringView>

// Tests on SIP text that every session scan shares.
namespace SipText {

// \s of the patterns on the ASCII range
inline bool isSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// What \w matches for \b (the patterns are compiled without Unicode properties).
inline bool isWordChar(QChar c)
{
    return c == u'_' || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Whether text occurs in line, found through a character of it that lines seldom hold (at
// `offset` within text): the search for one character beats a substring search on every line.
bool containsVia(QStringView line, QChar anchor, qsizetype offset, QStringView text);

inline bool hasSip20(QStringView line)
{
    return containsVia(line, u'/', 3, u"SIP/2.0");
}

// \b(?:Name|c): in any letter case: a header name, long or compact, right before a colon.
bool hasHeaderName(QStringView line, QLatin1StringView name, QChar compact);

// The method of a request line, or "REDIRECT" for a 3xx status line; empty for anything else.
QString messageType(QStringView line);

// The session's type after a message of the given type: REFER beats REDIRECT beats INVITE beats
// the first method seen.
void updateType(QString& type, const QString& found);

} // namespace SipText
