#pragma once

#include "import/formats/LineFormat.h"

// Format Hadrix: the legacy colon-separated text of a syslog utility, whose facility column
// starts with "Local ".
// So far only its place in the detection chain is built: the detector finds nothing yet, and
// files of the format would be read as lines in display form.
class HadrixFormat final : public LineFormat
{
public:
    explicit HadrixFormat(ConversionContext& context) : LineFormat(LogFormat::Hadrix, context) { }

    bool detect(QStringView line, LineReader& reader) override;
    bool converts() const override { return false; }
    bool convert(QString& line, QString& host, LineReader& reader) override;
};
