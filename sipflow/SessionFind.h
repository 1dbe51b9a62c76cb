#pragma once

#include "sipflow/FindCriteria.h"

#include <QString>
#include <QStringView>

#include <functional>

class QAbstractItemModel;

// A time of day read from its leading "hh:mm:ss" parts: a part that does not convert (or is
// missing) reads 0, a fraction after the seconds is ignored, and a date before the time
// ("03/17 12:34:56") is skipped. Returns false when the text holds no digit at all, as a
// cleared "99:99:99" field ("::") does.
bool parseTimeOfDay(QStringView text, int& hours, int& minutes, int& seconds);

// The stored criteria prepared for testing many rows: times parsed once, bounds that a cleared
// field leaves open dropped.
class SessionMatcher final
{
public:
    explicit SessionMatcher(const FindCriteria& criteria);

    // Whether view row `row` of the sessions table's model meets every criterion that is set.
    // Cells are read as display text; a Term Reason criterion never holds without that column.
    bool matches(const QAbstractItemModel& model, int row) const;

private:
    bool contains(const QAbstractItemModel& model, int row, int column, const QString& text) const;

    const FindCriteria& c;
    Qt::CaseSensitivity cs;
    bool hasStart = false;
    bool hasEnd = false;
    int start = 0; // seconds since midnight
    int end = 0;
};

// The next (forward) or previous matching row from `from` (excluded; -1 searches from the top
// forward, and finds nothing backward), skipping rows that `hidden` reports; -1 for none.
int findSessionRow(const QAbstractItemModel& model, int from, bool forward, const std::function<bool(int)>& hidden,
                   const FindCriteria& criteria);
