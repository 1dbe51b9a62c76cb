/*
 * Keeps the rows as the builder added them and derives from them the rows as drawn, with their
 * geometry. The building calls change m_entities and m_messages, and m_byTimeStamp follows
 * whenever a row is added, moved or retimed. layout() then copies the rows to m_shown, sorts and
 * turns them where needed and computes the sizes. The hit test and the row range read that result,
 * so they need a new layout() after a change. A turn swaps entries of m_entities itself, which is
 * why the next layout() first swaps them back.
 */
#include "sipflow/FlowDiagram.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// A text that is not a 32-bit decimal integer counts as 0.
int seqValue(const QString& text)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : 0;
}

// Tests only how a label begins, in upper or lower case, so a label with more text after the word
// also matches. The expression is built on the first call and shared afterwards.
const QRegularExpression& dialogStart()
{
    static const QRegularExpression re(
        QStringLiteral(
            "^(INVITE|OPTIONS|REGISTER|SUBSCRIBE|SERVICE|ACK|PRACK|PlaceCall|INCOMING_CALL|OFF_HOOK|ON_HOOK)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    // C++ division drops the fraction towards zero, so an inexact negative quotient needs one
    // less: -10 / 32 gives 0, but the floor is -1.
    const qint64 q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

qint64 ceilDiv(qint64 a, qint64 b)
{
    // Negating before and after turns the floor into the ceiling: 72 and 32 give -floorDiv(-72,
    // 32) = 3.
    return -floorDiv(-a, b);
}

} // namespace

bool FlowMessage::lessThan(const FlowMessage& a, const FlowMessage& b)
{
    // Equal times, or a missing time on either side, leave the decision to the next key.
    if (!a.time.isEmpty() && !b.time.isEmpty() && a.time != b.time)
        return a.time < b.time;
    // Compared as numbers, so 9 comes before 10, which text order would reverse. Equal numbers end
    // here as a tie, and the stable sort then keeps the order in which the rows were added.
    if (!a.seqNum.isEmpty() && !b.seqNum.isEmpty())
        return seqValue(a.seqNum) < seqValue(b.seqNum);
    return a.lineNum < b.lineNum;
}

QString FlowDiagram::elide(const QString& text)
{
    if (text.size() <= MaxNameLength)
        return text;
    // The result has up to 29 characters. Eliding it again gives the same text, so a name that was
    // read from an entity can be set again unchanged.
    return text.left(MaxNameLength) + QStringLiteral("...");
}

void FlowDiagram::clear()
{
    m_entities.clear();
    m_messages.clear();
    m_shown.clear();
    m_marginTime.clear();
    m_byTimeStamp.clear();
    m_multipleSessions = false;
    // A value left over here would make the next layout() swap two columns of a new flow.
    m_turnedWith = 0;
}

int FlowDiagram::addEntity(const QString& name, const QString& label, bool isDevice)
{
    // Position and box width stay 0 until layout() sets them. The returned index is what a
    // message's from and to refer to.
    m_entities.append(FlowEntity{elide(name), elide(label), isDevice, 0, 0, 0});
    return int(m_entities.size()) - 1;
}

int FlowDiagram::addMessage(const QString& label, const QString& time, const QString& timeStamp, int from, int to,
                            const QString& seqNum, int lineNum, int sessionIndex, bool labelOnly)
{
    const int row = int(m_messages.size());
    m_messages.append(FlowMessage{label, time, timeStamp, from, to, seqNum, lineNum, sessionIndex, labelOnly});
    // The index holds row numbers, so whatever moves a row or changes its time stamp must update
    // it too.
    m_byTimeStamp[timeStamp].append(row);
    return row;
}

void FlowDiagram::setEntityName(int i, const QString& text)
{
    if (i >= 0 && i < m_entities.size())
        m_entities[i].name = elide(text);
}

void FlowDiagram::setEntityLabel(int i, const QString& text)
{
    if (i >= 0 && i < m_entities.size())
        m_entities[i].label = elide(text);
}

void FlowDiagram::swapEntities(int a, int b)
{
    std::swap(m_entities[a].name, m_entities[b].name);
    std::swap(m_entities[a].label, m_entities[b].label);
    for (FlowMessage& m : m_messages) {
        // The else matters: with two separate tests a row at a would move to b and straight back.
        if (m.from == a)
            m.from = b;
        else if (m.from == b)
            m.from = a;
        if (m.to == a)
            m.to = b;
        else if (m.to == b)
            m.to = a;
    }
}

void FlowDiagram::swapMessages(int a, int b)
{
    if (a == b)
        return;
    const auto renumber = [this](const QString& stamp, int from, int to) {
        QList<int>& rows = m_byTimeStamp[stamp];
        const qsizetype at = rows.indexOf(from);
        if (at >= 0)
            rows[at] = to;
    };
    const QString stampA = m_messages.at(a).timeStamp;
    const QString stampB = m_messages.at(b).timeStamp;
    // The -1 parks row a while b takes its number. With rows 2 and 5 under one stamp, the list
    // goes from [2, 5] to [-1, 5], [-1, 2] and [5, 2]; without it, the second search could find
    // the entry just changed.
    renumber(stampA, a, -1);
    renumber(stampB, b, a);
    renumber(stampA, -1, b);
    std::swap(m_messages[a], m_messages[b]);
}

void FlowDiagram::retimeMessages(const QString& timeStamp, const QString& newTimeStamp, const QString& newTime)
{
    const auto it = m_byTimeStamp.find(timeStamp);
    if (it == m_byTimeStamp.end() || it->isEmpty())
        return;
    // The list is taken out before the insertion below, which may rehash the table and invalidate
    // the iterator. This order also works when the old and new stamps are equal.
    const QList<int> rows = std::move(*it);
    m_byTimeStamp.erase(it);
    for (const int row : rows) {
        m_messages[row].timeStamp = newTimeStamp;
        m_messages[row].time = newTime;
    }
    // Appending keeps rows that already had the new stamp.
    m_byTimeStamp[newTimeStamp].append(rows);
}

namespace {

bool copyOut(const QList<FlowMessage>& rows, int i, QString& label, QString& time, QString& timeStamp, int& from,
             int& to, QString& seqNum, int& lineNum, int& sessionIndex)
{
    // On a bad index the caller's variables keep their values.
    if (i < 0 || i >= rows.size())
        return false;
    const FlowMessage& m = rows.at(i);
    label = m.label;
    time = m.time;
    timeStamp = m.timeStamp;
    from = m.from;
    to = m.to;
    seqNum = m.seqNum;
    lineNum = m.lineNum;
    sessionIndex = m.sessionIndex;
    return true;
}

} // namespace

bool FlowDiagram::message(int i, QString& label, QString& time, QString& timeStamp, int& from, int& to, QString& seqNum,
                          int& lineNum, int& sessionIndex) const
{
    return copyOut(m_messages, i, label, time, timeStamp, from, to, seqNum, lineNum, sessionIndex);
}

bool FlowDiagram::shownMessage(int i, QString& label, QString& time, QString& timeStamp, int& from, int& to,
                               QString& seqNum, int& lineNum, int& sessionIndex) const
{
    return copyOut(m_shown, i, label, time, timeStamp, from, to, seqNum, lineNum, sessionIndex);
}

void FlowDiagram::prepareMessages()
{
    // Sorting and turning work on a copy, so m_messages and the row numbers in m_byTimeStamp stay
    // valid.
    m_shown = m_messages;
    if (m_shown.isEmpty())
        return;
    // The order is not a strict weak ordering when rows mix empty and non-empty times or numbers;
    // a merge sort stays within its range whatever the comparison says.
    if (m_multipleSessions)
        std::stable_sort(m_shown.begin(), m_shown.end(), &FlowMessage::lessThan);

    const FlowMessage& first = m_shown.first();
    if (first.label.isEmpty())
        return;
    const bool response = first.label.at(0).isDigit();
    // A turn is due when a request runs from column 1 to 0, or when the flow begins with a
    // response from 0 to 1, whose request would have run the other way.
    const bool turn = response ? (first.from == 0 && first.to == 1)
                               : (dialogStart().match(first.label).hasMatch() && first.from == 1 && first.to == 0);
    if (!turn || m_entities.isEmpty())
        return;
    // With two columns they change places, so 1 to 0 becomes 0 to 1. With three or more, columns 0
    // and 2 do, so 1 to 0 becomes 1 to 2; both then point right.
    const int k = m_entities.size() < 3 ? 1 : 2;
    if (k >= m_entities.size())
        return;
    // Only the drawn rows are renumbered to match. The rows in m_messages still refer to the
    // columns before the turn until layout() undoes it.
    std::swap(m_entities[0], m_entities[k]);
    for (FlowMessage& m : m_shown) {
        if (m.from == 0)
            m.from = k;
        else if (m.from == k)
            m.from = 0;
        if (m.to == 0)
            m.to = k;
        else if (m.to == k)
            m.to = 0;
    }
    m_turnedWith = k;
}

void FlowDiagram::layout(int charWidth, int lineHeight)
{
    // A second layout starts from the columns as the builder left them.
    if (m_turnedWith > 0 && m_turnedWith < m_entities.size())
        std::swap(m_entities[0], m_entities[m_turnedWith]);
    m_turnedWith = 0;
    m_cw = charWidth;
    m_lh = lineHeight;
    prepareMessages();

    const qint64 cw = charWidth;
    const qint64 lh = lineHeight;
    const qsizetype n = m_entities.size();
    qint64 left = 10 * cw;
    qint64 right = 10 * cw;
    if (n > 0) {
        const FlowEntity& a = m_entities.first();
        const FlowEntity& z = m_entities.last();
        // Half of the outermost box reaches beyond its column's centre, so each margin holds half
        // the longer text and two more characters.
        left = std::max({10 * cw, cw * (a.name.size() / 2 + 2), cw * (a.label.size() / 2 + 2)});
        right = std::max({10 * cw, cw * (z.name.size() / 2 + 2), cw * (z.label.size() / 2 + 2)});
    }
    // The gap is counted in characters: at least 20, and four more than the longest label, name or
    // caption. A label thus fits between neighbouring columns and boxes, two characters wider than
    // their text, do not touch.
    qint64 s = 20;
    for (const FlowMessage& m : std::as_const(m_shown))
        s = std::max<qint64>(s, m.label.size() + 4);
    for (const FlowEntity& e : std::as_const(m_entities))
        s = std::max<qint64>({s, e.name.size() + 4, e.label.size() + 4});
    const qint64 spacing = s * cw;
    for (qsizetype i = 0; i < n; ++i) {
        FlowEntity& e = m_entities[i];
        e.boxWidth = int(std::max({10 * cw, (e.name.size() + 2) * cw, (e.label.size() + 2) * cw}));
        e.x = int(left + i * spacing);
        e.y = int(2 * lh);
    }
    m_width = left + right + spacing * (n - 1);
    if (m_width < 0)
        m_width = 10;
    // With a line height of 16 and three rows the height is 256: the arrows lie at 112, 144 and
    // 176, and the lifelines end at 224.
    m_height = 10 * lh + 2 * lh * m_shown.size();
    m_topMargin = int(6 * lh);

    m_marginTime.resize(m_shown.size());
    // Rows at 00:00:00 show no time until another time has appeared.
    QString prev = QStringLiteral("00:00:00");
    for (qsizetype r = 0; r < m_shown.size(); ++r) {
        QString t = m_shown.at(r).time;
        if (t.size() >= 4) {
            // Cuts a fraction of three or more digits: "12:34:56.789" becomes "12:34:56", while
            // "12:34:56.7" stays whole. The size test above keeps the start position from going
            // negative, which would count from the end.
            const qsizetype dot = t.lastIndexOf(u'.', t.size() - 4);
            if (dot >= 0)
                t.truncate(dot);
        }
        // A row without a time leaves prev alone, so the same second is not shown again after it.
        if (!t.isEmpty() && t != prev) {
            prev = t;
            m_marginTime[r] = t;
        } else {
            m_marginTime[r].clear();
        }
    }
}

int FlowDiagram::columnX(int column) const
{
    return column >= 0 && column < m_entities.size() ? m_entities.at(column).x : 0;
}

qint64 FlowDiagram::labelLeft(int row) const
{
    const FlowMessage& m = m_shown.at(row);
    const qint64 x1 = columnX(m.from);
    const qint64 x2 = columnX(m.to);
    const qint64 lo = std::min(x1, x2);
    const qint64 hi = std::max(x1, x2);
    // Centred between the two columns, whichever way the arrow points. The width is a character
    // count times one advance, so it holds for a fixed-width font.
    return lo + (hi - lo) / 2 - labelWidth(row) / 2;
}

int FlowDiagram::rowAt(QPoint point) const
{
    if (m_lh <= 0 || m_shown.isEmpty())
        return -1;
    // The label of row r spans y - lh to y - 1, with y = topMargin + lh + 2 lh r.
    const qint64 offset = qint64(point.y()) - m_topMargin;
    // Needed before the division: a small negative offset would also divide to row 0.
    if (offset < 0)
        return -1;
    const qint64 pitch = 2 * qint64(m_lh);
    // The lower half of each pitch holds the arrow, not the label. With a line height of 16 and a
    // top margin of 96, y = 130 gives offset 34 and remainder 2, so row 1; y = 115 gives remainder
    // 19, so none.
    if (offset % pitch >= m_lh)
        return -1;
    const qint64 row = offset / pitch;
    if (row >= m_shown.size())
        return -1;
    const qint64 left = labelLeft(int(row));
    const qint64 right = left + labelWidth(int(row)) - 1;
    return point.x() >= left && point.x() <= right ? int(row) : -1;
}

void FlowDiagram::rowsBetween(qint64 top, qint64 bottom, int* first, int* last) const
{
    *first = 0;
    *last = -1;
    if (m_lh <= 0 || m_shown.isEmpty())
        return;
    // A row draws from its label's top (about y - lh) to its arrow head (y + 5): take y - 2 lh
    // to y + lh.
    const qint64 lh = m_lh;
    const qint64 base = m_topMargin + lh; // y of row 0
    // With a line height of 16, row 0 at 112 and the area 200 to 300, from is 72 / 32 rounded up,
    // 3, and to is 220 / 32 rounded down, 6. Row 2 ends at 192, just above the area.
    const qint64 from = std::max<qint64>(0, ceilDiv(top - lh - base, 2 * lh));
    const qint64 to = std::min<qint64>(m_shown.size() - 1, floorDiv(bottom + 2 * lh - base, 2 * lh));
    if (from > to)
        return;
    *first = int(from);
    *last = int(to);
}
