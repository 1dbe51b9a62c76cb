/*
 * Copies session lines to a filter's output, either unchanged or with the block markers turned
 * into indentation and empty lines, depending on the session kind.
 */
#include "sipflow/SessionFilterText.h"

#include "sipflow/MessageBlock.h"

void appendFilterLines(QStringList& out, const QList<SessionLine>& lines, SessionKind kind)
{
    out.reserve(out.size() + lines.size());
    if (keepsDisplayLines(kind) || kind == SessionKind::NoSelection) {
        for (const SessionLine& line : lines)
            out.append(line.text);
        return;
    }
    const QString indent(4, u' ');
    for (const SessionLine& line : lines) {
        const QString& text = line.text;
        if (text.startsWith(MessageBlock::SeqMark))
            continue;
        if (text.startsWith(MessageBlock::EndMark))
            out.append(QString());
        else if (text.startsWith(MessageBlock::BodyMark))
            out.append(indent + QStringView(text).mid(MessageBlock::BodyMark.size()).trimmed());
        else
            out.append(text);
    }
}
