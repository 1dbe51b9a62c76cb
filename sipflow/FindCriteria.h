#pragma once

#include <QString>

// The Find Session criteria, kept between openings of the find dialog for the life of the process.
struct FindCriteria
{
    QString sidText;
    QString typeText;
    QString startTime = QStringLiteral("00:00:00");
    QString endTime = QStringLiteral("24:00:00");
    QString fromText;
    QString toText;
    QString termReasonText;
    bool matchCase = false;

    static FindCriteria& current()
    {
        static FindCriteria criteria;
        return criteria;
    }
};
