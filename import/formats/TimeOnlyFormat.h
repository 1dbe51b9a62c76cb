#pragma once

#include "import/formats/LineFormat.h"

// Format TimeOnly: application logs whose lines begin with a time stamp, optionally followed
// by a process id in brackets and a severity word; they name no host.
// So far only its place in the detection chain is built: the detector finds nothing yet, and
// files of the format would be read as lines in display form.
class TimeOnlyFormat final : public LineFormat
{
public:
    explicit TimeOnlyFormat(ConversionContext& context) : LineFormat(LogFormat::TimeOnly, context) { }

    bool detect(QStringView line, LineReader& reader) override;
    bool converts() const override { return false; }
    bool convert(QString& line, QString& host, LineReader& reader) override;
};
