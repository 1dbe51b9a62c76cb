#pragma once

#include "import/formats/LineFormat.h"

// Format Sl4nt: the comma-separated files of the SL4NT syslog server (date, time with AM or PM,
// address, optionally the host name, facility and severity in capitals, message), without
// quoting. The line's date is not shown.
class Sl4ntFormat final : public LineFormat
{
public:
    explicit Sl4ntFormat(ConversionContext& context)
        : LineFormat(LogFormat::Sl4nt, context)
    { }

    struct Parsed
    {
        QString time; // "HH:MM:SS.000"
        QString host; // the address field, at most 15 characters
        QString facility;
        QString message;
    };

    // True when the line has the fields of the format; `out` is meaningful only then.
    static bool parseLine(QStringView line, Parsed& out);

    bool detect(QStringView line, LineReader& reader) override;
    bool convert(QString& line, QString& host, LineReader& reader) override;

private:
    Parsed m_parsed;
};
