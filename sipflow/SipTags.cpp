/*
 * Cuts bracketed tags out of log lines and session ids, with a cheap character or substring test
 * ahead of each regular expression so that lines without tags cost little.
 */
#include "sipflow/SipTags.h"

#include <QRegularExpression>

bool stripTags(QString& line)
{
    static const QRegularExpression tag(QStringLiteral("\\[([A-Z]+)[=:][A-Za-z0-9:\\-]+\\]\\s+(.+)"));
    bool sid = false;
    // Each pass drops one tag: "[S=12] [SID=ab:1] INVITE" becomes "[SID=ab:1] INVITE", then
    // "INVITE", with sid set on the second pass.
    while (line.contains(u'[')) {
        const QRegularExpressionMatch m = tag.match(line);
        if (!m.hasMatch())
            break;
        if (m.capturedView(1) == u"SID")
            sid = true;
        line = m.captured(2);
    }
    return sid;
}

QString sidCellText(const QString& sid)
{
    static const QRegularExpression tag(QStringLiteral("\\[SID[:=]"));
    QString text = sid;
    if (text.contains(u'[') || text.contains(u']')) {
        text.remove(tag);
        text.remove(u']');
    }
    return text;
}

void removeTimeAndFileTails(QString& line)
{
    static const QRegularExpression timeTail(QStringLiteral("\\s*\\[Time:.*"));
    static const QRegularExpression fileTail(QStringLiteral("\\s*\\[File:.*"));
    if (line.contains(u"[Time:"))
        line.remove(timeTail);
    if (line.contains(u"[File:"))
        line.remove(fileTail);
}
