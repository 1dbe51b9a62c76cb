/*
 * Helpers for single log lines that the dialect scans build on: they read the time at a line's
 * start, trim indents, find the head of the cursor's message and move a finished message into its
 * session. They keep no state. leadingTime feeds stampOf, and closeBlock takes over the elements a
 * scan has collected for one message.
 */
#include "sipflow/parsers/DialectText.h"

#include "sipflow/LineText.h"
#include "sipflow/MessageBlock.h"
#include "sipflow/SessionScan.h"
#include "sipflow/parsers/SipText.h"

#include <QStringMatcher>

namespace DialectText {

bool leadingTime(QStringView line, QStringView* clock, QStringView* millis)
{
    qsizetype at = -1;
    if (LineText::clockAt(line, 0))
        at = 0;
    else if (LineText::dateAt(line, 0) && LineText::clockAt(line, 6))
        at = 6;
    if (at < 0)
        return false;
    *clock = line.mid(at, 8);
    // In "03/14 10:22:33.123" the clock starts at 6, so the dot is expected at 14; a dot without
    // three digits after it leaves the milliseconds empty, but the line still counts as timed.
    const qsizetype dot = at + 8;
    if (dot < line.size() && line[dot] == u'.' && LineText::digitsAt(line, dot + 1, 3))
        *millis = line.mid(dot, 4);
    else
        *millis = QStringView();
    return true;
}

QString stampOf(QStringView line, QString* clock)
{
    QStringView time, millis;
    if (!leadingTime(line, &time, &millis)) {
        if (clock)
            clock->clear();
        return MessageBlock::NoTime.toString();
    }
    if (clock)
        *clock = time.toString();
    return time + millis;
}

QString withoutMillis(QString text)
{
    qsizetype out = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Compacts in place, with out never passing i: in "10:22:33.123" the dot at 8 moves i to
        // 11, the loop's own step to 12, and the text is cut to 8.
        if (text[i] == u'.' && LineText::digitsAt(text, i + 1, 3)) {
            i += 3;
            continue;
        }
        text[out++] = text[i];
    }
    text.truncate(out);
    return text;
}

void closeBlock(QStringList& sessionLines, QStringList& elements)
{
    for (const QString& e : std::as_const(elements))
        sessionLines.append(e + u'\n');
    sessionLines.append(MessageBlock::EndMark + u'\n');
    elements.clear();
}

QStringView withoutIndent(QStringView line, bool blanksOnly)
{
    qsizetype i = 0;
    while (i < line.size() && (blanksOnly ? line[i] == u' ' : SipText::isSpace(line[i])))
        ++i;
    return line.sliced(i);
}

bool contains(QStringView line, const QStringMatcher& matcher)
{
    return matcher.indexIn(line) >= 0;
}

const QString* cursorMessageHead(const TabText& tab)
{
    if (tab.cursorLine < 0 || tab.cursorLine >= tab.lines.size())
        return nullptr;
    qsizetype head = tab.cursorLine;
    while (head > 0 && tab.lines.at(head).startsWith(u' '))
        --head;
    const QString& line = tab.lines.at(head);
    return line.size() <= MaxScannedLine ? &line : nullptr;
}

void startProgress(ScanProgress* progress, const QString& label)
{
    if (!progress)
        return;
    progress->setLabel(label);
    progress->setValue(0);
}

void squeezeLines(QList<SipSession>& sessions, qsizetype from)
{
    for (qsizetype k = from; k < sessions.size(); ++k)
        sessions[k].lines.squeeze();
}

} // namespace DialectText
