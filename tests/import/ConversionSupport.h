#pragma once

// Converting a text the way the file reader does, for the format tests.
#include "import/ImportState.h"
#include "import/LineReader.h"
#include "import/formats/FormatDetector.h"

#include <QBuffer>
#include <QStringList>

namespace ConversionSupport {

inline QString blanks(int n)
{
    return QString(n, u' ');
}

// A display line of the shared tab: time, host filled to 16 (40 with a ':'), facility filled to 15.
inline QString row(const QString& time, const QString& host, const QString& facility, const QString& message)
{
    const int width = host.contains(u':') ? 40 : 16;
    QString s = time + u"  " + host + blanks(std::max<int>(1, width - int(host.size())));
    return s + facility + blanks(std::max<int>(0, 15 - int(facility.size()))) + message;
}

struct Conversion
{
    int format = 0;
    int skip = 0;
    QStringList lines;
    QStringList hosts;
};

// Detects the format of the text and converts every line as the file reader does: lines before
// the deciding one as read, then the converter's display lines with their hosts.
inline Conversion convert(const QByteArray& text, ImportState& state, bool singleTab = true)
{
    QByteArray bytes = text;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    ConversionContext context(singleTab, 1, state);
    FormatDetector chain(context);
    FormatDetector::Detection detection;
    {
        LineReader detector(nullptr, &buffer, false);
        detection = chain.detect(detector);
    }
    Conversion out;
    out.format = int(detection.format);
    out.skip = detection.skip;
    LineFormat& converter = chain.converter(detection.format);
    buffer.seek(0);
    LineReader reader(nullptr, &buffer, false);
    QString host;
    for (;;) {
        QString line = reader.readLine();
        if (reader.atEnd())
            break;
        if (reader.position() <= detection.start)
            host.clear();
        else if (!converter.convert(line, host, reader))
            continue;
        out.lines << line;
        out.hosts << host;
    }
    const QString held = converter.takeHeldText();
    if (!held.isEmpty()) {
        out.lines << held;
        out.hosts << host;
    }
    return out;
}

} // namespace ConversionSupport

using ConversionSupport::blanks;
using ConversionSupport::Conversion;
using ConversionSupport::convert;
using ConversionSupport::row;
