#pragma once

#include "import/formats/LineFormat.h"

// Format LegacyWeb: the log that the web interface of older device software showed, each
// message starting with the device's uptime ("3d:1h:2m:3s"), the first line possibly preceded
// by "Log is Activated". The uptime's hours, minutes and seconds become the time, the host is
// "192.168.0.1", and every message gets the next number of the process-wide count.
class LegacyWebFormat final : public LineFormat
{
public:
    explicit LegacyWebFormat(ConversionContext& context)
        : LineFormat(LogFormat::LegacyWeb, context)
    { }

    bool detect(QStringView line, LineReader& reader) override;
    bool convert(QString& line, QString& host, LineReader& reader) override;
};
