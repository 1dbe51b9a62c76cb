#pragma once

#include "import/formats/LineFormat.h"

// Format LegacyWeb: the log that the web interface of older device software showed, each
// message starting with the device's uptime, the first line possibly "Log is Activated".
// So far only its place in the detection chain is built: the detector finds nothing yet, and
// files of the format would be read as lines in display form.
class LegacyWebFormat final : public LineFormat
{
public:
    explicit LegacyWebFormat(ConversionContext& context) : LineFormat(LogFormat::LegacyWeb, context) { }

    bool detect(QStringView line, LineReader& reader) override;
    bool converts() const override { return false; }
    bool convert(QString& line, QString& host, LineReader& reader) override;
};
