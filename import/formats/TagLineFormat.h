#pragma once

#include "import/formats/LineFormat.h"

// Format TagLines: a device's own log text without a header, each message starting with its
// "[S=", "[SID=" or "[BID=" tag and its further lines following without one. The time is not
// known ("00:00:00.000"), the host is "127.0.0.1", and a message without a sequence tag gets
// the next number of the process-wide count.
class TagLineFormat final : public LineFormat
{
public:
    explicit TagLineFormat(ConversionContext& context)
        : LineFormat(LogFormat::TagLines, context)
    { }

    bool detect(QStringView line, LineReader& reader) override;
    // False for an empty line, which is dropped.
    bool convert(QString& line, QString& host, LineReader& reader) override;

    // A line that starts with a tag: a message's first line.
    static bool isTagLine(QStringView line);
};
