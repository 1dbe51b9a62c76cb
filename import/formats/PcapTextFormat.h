#pragma once

#include "import/formats/LineFormat.h"

// Format PcapText: the field lines that tshark prints for syslog packets (captures are
// converted into such lines before they are read).
// So far only its place in the detection chain is built: the detector finds nothing yet, and
// files of the format would be read as lines in display form.
class PcapTextFormat final : public LineFormat
{
public:
    explicit PcapTextFormat(ConversionContext& context) : LineFormat(LogFormat::PcapText, context) { }

    bool detect(QStringView line, LineReader& reader) override;
    bool converts() const override { return false; }
    bool convert(QString& line, QString& host, LineReader& reader) override;
};
