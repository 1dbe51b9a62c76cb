/*
 * Searches the rows of a session table for the next one that meets the stored criteria.
 * findSessionRow() builds a SessionMatcher, which parses the time bounds once, and then walks the
 * rows in one direction. For each row that is not hidden, the matcher compares the time in seconds
 * and then looks for the text criteria in the displayed cells.
 */
#include "sipflow/SessionFind.h"

#include "sipflow/SessionTableModel.h"

#include <QAbstractItemModel>

namespace {

// The leading digits of a part as a number; 0 when it has none or they do not fit.
int leadingNumber(QStringView part)
{
    // Only ASCII digits count, as isDigit() also accepts those of other scripts. "56.789" gives
    // 56, which is how a fraction of a second is dropped.
    qsizetype digits = 0;
    while (digits < part.size() && part.at(digits).isDigit() && part.at(digits).unicode() < 128)
        ++digits;
    bool ok = false;
    const int value = part.left(digits).toInt(&ok, 10);
    return ok ? value : 0;
}

int secondsOf(int h, int m, int s)
{
    return h * 3600 + m * 60 + s;
}

} // namespace

bool parseTimeOfDay(QStringView text, int& hours, int& minutes, int& seconds)
{
    hours = minutes = seconds = 0;
    text = text.trimmed();
    const qsizetype blank = text.lastIndexOf(u' ');
    if (blank >= 0)
        text = text.mid(blank + 1);
    bool anyDigit = false;
    int* parts[] = {&hours, &minutes, &seconds};
    int index = 0;
    qsizetype begin = 0;
    // "12:34" fills two parts and leaves the seconds at 0. After the last part begin is size + 1,
    // which ends the loop; begin equal to size is still allowed and reads the empty part after a
    // final colon as 0.
    while (index < 3 && begin <= text.size()) {
        qsizetype colon = text.indexOf(u':', begin);
        if (colon < 0)
            colon = text.size();
        const QStringView part = text.mid(begin, colon - begin);
        if (!part.isEmpty() && part.front().isDigit())
            anyDigit = true;
        *parts[index++] = leadingNumber(part);
        begin = colon + 1;
    }
    return anyDigit;
}

// Keeps a reference to the criteria, which must outlive the matcher. A time without digits leaves
// its has-flag false, so that bound is not tested.
SessionMatcher::SessionMatcher(const FindCriteria& criteria)
    : c(criteria)
    , cs(criteria.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive)
{
    int h = 0, m = 0, s = 0;
    if ((hasStart = !c.startTime.isEmpty() && parseTimeOfDay(c.startTime, h, m, s)))
        start = secondsOf(h, m, s);
    if ((hasEnd = !c.endTime.isEmpty() && parseTimeOfDay(c.endTime, h, m, s)))
        end = secondsOf(h, m, s);
}

bool SessionMatcher::contains(const QAbstractItemModel& model, int row, int column, const QString& text) const
{
    // Tested before the column, so a missing column rules a row out only when its criterion is
    // set.
    if (text.isEmpty())
        return true;
    if (column >= model.columnCount())
        return false;
    return model.index(row, column).data().toString().contains(text, cs);
}

bool SessionMatcher::matches(const QAbstractItemModel& model, int row) const
{
    if (hasStart || hasEnd) {
        int h = 0, m = 0, s = 0;
        // The result is not checked: a cell without a readable time counts as 0 seconds. Both
        // bounds are inclusive, so with a start of 12:00:00 (43200) a row at 11:59:59 (43199) is
        // left out.
        parseTimeOfDay(model.index(row, SessionTableModel::TimeColumn).data().toString(), h, m, s);
        const int t = secondsOf(h, m, s);
        if ((hasStart && t < start) || (hasEnd && t > end))
            return false;
    }
    return contains(model, row, SessionTableModel::FromColumn, c.fromText)
           && contains(model, row, SessionTableModel::ToColumn, c.toText)
           && contains(model, row, SessionTableModel::TypeColumn, c.typeText)
           && contains(model, row, SessionTableModel::TermReasonColumn, c.termReasonText)
           && contains(model, row, SessionTableModel::SidColumn, c.sidText);
}

int findSessionRow(const QAbstractItemModel& model, int from, bool forward, const std::function<bool(int)>& hidden,
                   const FindCriteria& criteria)
{
    const SessionMatcher matcher(criteria);
    const int rows = model.rowCount();
    const int step = forward ? 1 : -1;
    // The walk does not wrap around; it ends at the first or last row.
    for (int r = from + step; r >= 0 && r < rows; r += step) {
        if (hidden && hidden(r))
            continue;
        if (matcher.matches(model, r))
            return r;
    }
    return -1;
}
