/*
 * Recognises SIP message types and header names in single log lines. Searches for a rare character
 * come first, so the costly patterns run on few lines. The types found are then ranked to settle
 * the one type of a session.
 */
#include "sipflow/parsers/SipText.h"

#include <QRegularExpression>

namespace SipText {

namespace {

struct Patterns
{
    QRegularExpression requestUri{QStringLiteral("\\b([A-Z]+) (sips?|tel|urn):"),
                                  QRegularExpression::CaseInsensitiveOption};
    QRegularExpression requestSip{QStringLiteral("\\b([A-Z]+) +SIP\\/2\\.0\\b")};
    QRegularExpression statusLine{QStringLiteral("\\bSIP\\/2\\.0 (\\d+)"), QRegularExpression::CaseInsensitiveOption};
};

const Patterns& patterns()
{
    static const Patterns p;
    return p;
}

} // namespace

// offset is the position of anchor within text. Starting there keeps p - offset from going below
// 0.
bool containsVia(QStringView line, QChar anchor, qsizetype offset, QStringView text)
{
    for (qsizetype p = line.indexOf(anchor, offset); p >= 0; p = line.indexOf(anchor, p + 1))
        if (line.sliced(p - offset).startsWith(text))
            return true;
    return false;
}

// compact must be given in lower case, as only the line's character is lowered.
bool hasHeaderName(QStringView line, QLatin1StringView name, QChar compact)
{
    const qsizetype n = name.size();
    for (qsizetype p = line.indexOf(u':'); p >= 0; p = line.indexOf(u':', p + 1)) {
        if (p >= n && line.sliced(p - n, n).compare(name, Qt::CaseInsensitive) == 0
            && (p == n || !isWordChar(line[p - n - 1])))
            return true;
        if (p >= 1 && line[p - 1].toLower() == compact && (p == 1 || !isWordChar(line[p - 2])))
            return true;
    }
    return false;
}

// Requests give their method. Of the responses only 3xx count: "SIP/2.0 302" gives "REDIRECT",
// "SIP/2.0 200" an empty string.
QString messageType(QStringView line)
{
    const Patterns& p = patterns();
    if (hasSip20(line)) {
        QRegularExpressionMatch m = p.requestUri.match(line);
        if (m.hasMatch())
            return m.captured(1);
        m = p.requestSip.match(line);
        if (m.hasMatch())
            return m.captured(1);
    }
    // "/2.0 " is the same in any letter case: the case-blind test runs only behind it
    if (containsVia(line, u'/', 0, u"/2.0 ") && line.contains(QLatin1String("SIP/2.0 "), Qt::CaseInsensitive)) {
        const QRegularExpressionMatch m = p.statusLine.match(line);
        if (m.hasMatch() && m.capturedView(1).startsWith(u'3'))
            return QStringLiteral("REDIRECT");
    }
    return QString();
}

// REFER outranks REDIRECT, which outranks INVITE; other types only fill an empty one. So INVITE
// replaces OPTIONS, but BYE does not replace INVITE.
void updateType(QString& type, const QString& found)
{
    if (found.isEmpty())
        return;
    if (type.isEmpty() || found == QLatin1String("REFER"))
        type = found;
    else if (found == QLatin1String("REDIRECT") && type != QLatin1String("REFER"))
        type = found;
    else if (found == QLatin1String("INVITE") && type != QLatin1String("REDIRECT") && type != QLatin1String("REFER"))
        type = found;
}

} // namespace SipText
