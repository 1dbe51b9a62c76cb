#pragma once

#include "import/formats/LineFormat.h"

// Format TimeOnly: application logs whose lines begin with a time stamp, optionally followed by
// a process id in brackets and a severity word; they name no host ("192.168.0.1" stands in).
class TimeOnlyFormat final : public LineFormat
{
public:
    explicit TimeOnlyFormat(ConversionContext& context)
        : LineFormat(LogFormat::TimeOnly, context)
    { }

    struct Parsed
    {
        QString time;
        QString facility; // "local0." and the severity word, or "local0.unknown"
        QString message;
    };

    static bool parseLine(QStringView line, Parsed& out);

    // A line that starts with a time stamp, unless it is an SL4NT line (whose date and time the
    // time stamp reader would read as well).
    bool detect(QStringView line, LineReader& reader) override;
    bool convert(QString& line, QString& host, LineReader& reader) override;

private:
    Parsed m_parsed;
};
