#pragma once

#include "import/formats/LineFormat.h"

// Format None: lines are shown as read. A line of a view saved with dates shown names its
// device (an IPv4 address) after the time column; every other line goes to the empty host.
class RawFormat final : public LineFormat
{
public:
    explicit RawFormat(ConversionContext& context)
        : LineFormat(LogFormat::None, context)
    { }

    bool detect(QStringView line, LineReader& reader) override;
    bool convert(QString& line, QString& host, LineReader& reader) override;

    // The IPv4 device of a dated display line, or an empty view.
    static QStringView hostOfLine(QStringView line);
};
