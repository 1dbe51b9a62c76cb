#include "import/formats/TagLineFormat.h"

bool TagLineFormat::detect(QStringView line, LineReader&)
{
    return isTagLine(line);
}

bool TagLineFormat::isTagLine(QStringView line)
{
    return line.startsWith(u"[SID=") || line.startsWith(u"[BID=") || line.startsWith(u"[S=");
}

bool TagLineFormat::convert(QString&, QString&, LineReader&)
{
    return true; // not called while converts() is false
}
