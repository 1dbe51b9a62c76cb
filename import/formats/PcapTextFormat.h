#pragma once

#include "import/formats/LineFormat.h"
#include "reception/capture/TsharkFields.h"

// Format PcapText: the field lines that tshark prints for syslog packets (captures are converted
// into such lines before they are read): epoch time, source, facility and level numbers, message.
// Whether the lines show a date is decided once, by the year of the line that decides the format.
class PcapTextFormat final : public LineFormat
{
public:
    explicit PcapTextFormat(ConversionContext& context)
        : LineFormat(LogFormat::PcapText, context)
    { }

    bool detect(QStringView line, LineReader& reader) override;
    bool convert(QString& line, QString& host, LineReader& reader) override;

private:
    TsharkFields::Fields m_fields;
    TsharkFields::LocalClock m_clock;
    QString m_out;
};
