#include "import/formats/LineFormat.h"

#include "reception/DisplayLine.h"

void ConversionContext::appendHost(QString& line, QStringView host) const
{
    DisplayLine::appendSource(line, host, singleTab, DisplayLine::SourceWidth::FortyOnColon);
}
