#include "import/formats/PcapTextFormat.h"

bool PcapTextFormat::detect(QStringView, LineReader&)
{
    return false;
}

bool PcapTextFormat::convert(QString&, QString&, LineReader&)
{
    return true; // not called while converts() is false
}
