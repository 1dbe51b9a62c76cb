#pragma once

#include "import/formats/LineFormat.h"

// Format TagLines: a device's own log text without a header, each message starting with its
// "[S=", "[SID=" or "[BID=" tag and its further lines following without one.
// So far the detector is built, its converter not yet: files of the format are read as lines
// in display form.
class TagLineFormat final : public LineFormat
{
public:
    explicit TagLineFormat(ConversionContext& context) : LineFormat(LogFormat::TagLines, context) { }

    bool detect(QStringView line, LineReader& reader) override;
    bool converts() const override { return false; }
    bool convert(QString& line, QString& host, LineReader& reader) override;

    // A line that starts with a tag: a message's first line.
    static bool isTagLine(QStringView line);
};
