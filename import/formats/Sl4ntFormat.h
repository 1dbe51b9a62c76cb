#pragma once

#include "import/formats/LineFormat.h"

// Format Sl4nt: the comma-separated files of the SL4NT syslog server (date, time with AM or PM,
// address, optionally the host name, facility, severity, message), without quoting.
// So far only its place in the detection chain is built: the detector finds nothing yet, and
// files of the format would be read as lines in display form.
class Sl4ntFormat final : public LineFormat
{
public:
    explicit Sl4ntFormat(ConversionContext& context) : LineFormat(LogFormat::Sl4nt, context) { }

    bool detect(QStringView line, LineReader& reader) override;
    bool converts() const override { return false; }
    bool convert(QString& line, QString& host, LineReader& reader) override;
};
