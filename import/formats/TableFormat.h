#pragma once

#include "import/formats/LineFormat.h"

// Format Table: CSV or TSV with a header row that names a time and a message column (converted
// workbooks too). Its detector reads on from the header to the end of the first record.
// So far only its place in the detection chain is built: the detector finds nothing yet, and
// files of the format would be read as lines in display form.
class TableFormat final : public LineFormat
{
public:
    explicit TableFormat(ConversionContext& context) : LineFormat(LogFormat::Table, context) { }

    bool detect(QStringView line, LineReader& reader) override;
    bool converts() const override { return false; }
    bool convert(QString& line, QString& host, LineReader& reader) override;
};
