#include "import/formats/TimeOnlyFormat.h"

bool TimeOnlyFormat::detect(QStringView, LineReader&)
{
    return false;
}

bool TimeOnlyFormat::convert(QString&, QString&, LineReader&)
{
    return true; // not called while converts() is false
}
