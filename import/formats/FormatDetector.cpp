/*
 * Works out which log format a file is in and hands out the object that converts it. detect()
 * reads lines from the reader and offers them to the formats in turn; the first to accept one
 * settles the format, the start offset and the skip count. converter() and format() look up the
 * same objects, so what a format noted about the file in its own detect() is still there when it
 * converts.
 */
#include "import/formats/FormatDetector.h"

#include "import/LineReader.h"
#include "import/formats/HadrixFormat.h"
#include "import/formats/LegacyWebFormat.h"
#include "import/formats/PcapTextFormat.h"
#include "import/formats/Sl4ntFormat.h"
#include "import/formats/StandardFormat.h"
#include "import/formats/TableFormat.h"
#include "import/formats/TagLineFormat.h"
#include "import/formats/TimeOnlyFormat.h"

// The array has eight slots: one left out here would hold null, and detect() and format()
// dereference the slots without a check.
FormatDetector::FormatDetector(ConversionContext& context)
    : m_raw(context)
    , m_chain{std::make_unique<HadrixFormat>(context),    std::make_unique<PcapTextFormat>(context),
              std::make_unique<TagLineFormat>(context),   std::make_unique<StandardFormat>(context),
              std::make_unique<LegacyWebFormat>(context), std::make_unique<TimeOnlyFormat>(context),
              std::make_unique<Sl4ntFormat>(context),     std::make_unique<TableFormat>(context)}
{ }

FormatDetector::~FormatDetector() = default;

FormatDetector::Detection FormatDetector::detect(LineReader& reader)
{
    constexpr int maxComments = 10;
    constexpr int maxUnrecognised = 4;
    Detection result;
    int skippedComments = 0;
    int unrecognised = 0;
    while (!reader.atEnd() && result.format == LogFormat::None && unrecognised <= maxUnrecognised) {
        qint64 start = reader.position();
        QString line = reader.readLine();
        while (line.startsWith(u';')) {
            if (skippedComments >= maxComments)
                break;
            ++skippedComments;
            start = reader.position();
            line = reader.readLine();
            result.commentHeader = true;
        }
        // Once ten comment lines have been passed over, a further ';' line is still in `line`
        // here. It goes to the formats like other lines, and the block no longer counts as a
        // header.
        if (reader.atEnd() || line.startsWith(u';'))
            result.commentHeader = false;
        bool found = false;
        for (const std::unique_ptr<LineFormat>& format : m_chain) {
            if (format->detect(line, reader)) {
                result.format = format->format();
                result.start = start;
                found = true;
                break;
            }
        }
        if (!found)
            ++unrecognised;
    }
    // Comment lines are not counted: three of them and two unknown lines before the match give a
    // skip of 2.
    result.skip = result.format != LogFormat::None ? unrecognised : 0;
    return result;
}

LineFormat& FormatDetector::converter(LogFormat format)
{
    LineFormat* chosen = this->format(format);
    return chosen ? *chosen : m_raw;
}

LineFormat* FormatDetector::format(LogFormat format) const
{
    for (const std::unique_ptr<LineFormat>& candidate : m_chain)
        if (candidate->format() == format)
            return candidate.get();
    return nullptr;
}
