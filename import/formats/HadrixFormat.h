#pragma once

#include "import/formats/LineFormat.h"

// Format Hadrix: the legacy colon-separated text of a syslog utility: an optional date, the time
// with 3 to 6 digits of fraction, the device's IPv4 address, the facility ("Local 0", a column
// some lines omit), the severity in capitals and the message. The lines of a multi-line message
// follow without columns.
class HadrixFormat final : public LineFormat
{
public:
    explicit HadrixFormat(ConversionContext& context)
        : LineFormat(LogFormat::Hadrix, context)
    { }

    struct Parsed
    {
        QString time; // the optional date and the time, as written
        QString host;
        QString facility;
        QString severity;
        QString message;
    };

    // True when the line has the columns of the format; `out` is meaningful only then.
    static bool parseLine(QStringView line, Parsed& out);

    // A message line whose facility starts with "Local ". A long message that splits at module
    // tags makes every long message of the file split there.
    bool detect(QStringView line, LineReader& reader) override;
    bool convert(QString& line, QString& host, LineReader& reader) override;

private:
    void convertLine(QString& line, QString& host, LineReader* reader);

    bool m_moduleTagSplit = false;
    Parsed m_parsed;
};
