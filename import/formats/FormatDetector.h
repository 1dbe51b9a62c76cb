#pragma once

#include "import/formats/LineFormat.h"
#include "import/formats/RawFormat.h"

#include <array>
#include <memory>

// The chain of line formats, in the order in which their detectors are asked: the first that
// accepts a line decides the format of the whole file. Adding a format means giving its class
// a place in this chain (constructor) and a value in LogFormat.
class FormatDetector final
{
public:
    struct Detection
    {
        LogFormat format = LogFormat::None;
        int skip = 0; // unrecognised lines before the deciding one
        bool commentHeader = false; // leading ';' lines go ahead of the first host's text
        qint64 start = 0; // byte offset of the deciding line (0 when none)
    };

    explicit FormatDetector(ConversionContext& context);
    ~FormatDetector();

    // Offers the first lines of the file, one at a time, to the chain. Gives up after five
    // unrecognised lines; passes over at most ten leading ';' comment lines.
    Detection detect(LineReader& reader);

    // The converter for a file of this format: the format's own, or the display-form reader for
    // None.
    LineFormat& converter(LogFormat format);

    // The format of the chain, or null (None has no place in it).
    LineFormat* format(LogFormat format) const;

private:
    RawFormat m_raw;
    std::array<std::unique_ptr<LineFormat>, 8> m_chain;
};
