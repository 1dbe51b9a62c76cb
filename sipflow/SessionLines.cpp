/*
 * Gathers the lines of the selected sessions into one list and notes for each line its tab, device
 * name and place in the selection. With two or more selections, interleaved() splits the list into
 * groups, each a time-stamped head line with the indented lines below it, and sorts the groups by
 * stamp. If a line does not fit that layout, the list keeps its selection order. Rows selected in
 * the table are first turned into positions and then take the same path.
 */
#include "sipflow/SessionLines.h"

#include "reception/DeviceKeys.h"
#include "sipflow/parsers/DialectText.h"

#include <QModelIndex>

#include <algorithm>

namespace {

// ^(\d\d/\d\d )?\d\d:\d\d:\d\d(\.\d\d\d)?<blank>: the length of the stamp with its blank, or 0.
qsizetype timeStampLength(QStringView line)
{
    QStringView clock, millis;
    if (!DialectText::leadingTime(line, &clock, &millis))
        return 0;
    // For "03/17 12:34:56 INVITE" end is 14, the blank after the seconds, and the result is 15.
    const qsizetype end = (clock.data() - line.data()) + clock.size() + millis.size();
    return end < line.size() && line[end] == u' ' ? end + 1 : 0;
}

struct Group
{
    // A view into a collected text, so it may be compared only until the texts are moved out.
    QStringView key;
    qsizetype first; // position in the collected list
    qsizetype count;
};

// Uses up the list it is given: it is either moved back whole or has its texts moved into the
// result. Empty lines are lost only when the groups are really sorted.
QList<SessionLine> interleaved(QList<SessionLine>& collected)
{
    QList<Group> groups;
    groups.reserve(collected.size());
    QList<qsizetype> members; // positions of the lines that travel with their group's head
    for (qsizetype p = 0; p < collected.size(); ++p) {
        const QString& text = collected.at(p).text;
        if (text.isEmpty())
            continue;
        if (text.startsWith(u' ')) {
            // An indented line without a head above it has no stamp to sort by, so the order is
            // left alone.
            if (groups.isEmpty())
                return std::move(collected);
            ++groups.last().count;
            continue;
        }
        const qsizetype stamp = timeStampLength(text);
        if (stamp == 0)
            return std::move(collected);
        groups.append(Group{QStringView(text).left(stamp), p, 1});
    }
    // Stable: equal stamps keep the collected order, whatever the number of lines.
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.key < b.key; });
    QList<SessionLine> out;
    out.reserve(collected.size());
    for (const Group& g : std::as_const(groups)) {
        qsizetype taken = 0;
        for (qsizetype p = g.first; taken < g.count; ++p) {
            // Empty lines are not in g.count and are passed over without counting: a head, an
            // empty line and an indented line have count 2 but cover three positions.
            if (collected.at(p).text.isEmpty())
                continue;
            out.append(std::move(collected[p]));
            ++taken;
        }
    }
    return out;
}

} // namespace

QString cleanDeviceName(const QString& name)
{
    if (name == QLatin1String("0.0.0.0") || name == QLatin1String("127.0.0.1"))
        return QString();
    // At most one suffix is removed, as the first match returns.
    for (const QString* suffix : {&DeviceKeys::WebSuffix, &DeviceKeys::TlsSuffix, &DeviceKeys::TcpSuffix})
        if (name.endsWith(*suffix))
            return name.chopped(suffix->size());
    return name;
}

QList<SessionLine> collectSessionLines(const QList<SipSession>& sessions, const QList<int>& selection,
                                       const DeviceNameOf& deviceName, bool* allUnknown)
{
    if (allUnknown)
        *allUnknown = true;
    QList<SessionLine> collected;
    qsizetype total = 0;
    for (const int k : selection)
        if (k >= 0 && k < sessions.size())
            total += sessions.at(k).lines.size();
    collected.reserve(total);
    for (qsizetype n = 0; n < selection.size(); ++n) {
        const int k = selection.at(n);
        if (k < 0 || k >= sessions.size())
            continue;
        const SipSession& session = sessions.at(k);
        // Comes before the test for empty sessions, so a known session without lines also clears
        // the flag. If no position is valid, it stays true.
        if (allUnknown && session.sid != unknownSessionId())
            *allUnknown = false;
        if (session.lines.isEmpty())
            continue;
        const QString device = cleanDeviceName(deviceName ? deviceName(session.viewer) : QString());
        for (const QString& line : session.lines)
            collected.append(SessionLine{line, session.viewer, device, int(n)});
    }
    if (selection.size() < 2)
        return collected;
    return interleaved(collected);
}

QList<SessionLine> collectSessionLines(const QList<SipSession>& sessions, const QModelIndexList& selection,
                                       const DeviceNameOf& deviceName, bool* allUnknown)
{
    QList<int> positions;
    positions.reserve(selection.size());
    for (const QModelIndex& index : selection)
        positions.append(index.siblingAtColumn(0).data(Qt::DisplayRole).toInt() - 1);
    return collectSessionLines(sessions, positions, deviceName, allUnknown);
}
