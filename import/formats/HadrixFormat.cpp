#include "import/formats/HadrixFormat.h"

bool HadrixFormat::detect(QStringView, LineReader&)
{
    return false;
}

bool HadrixFormat::convert(QString&, QString&, LineReader&)
{
    return true; // not called while converts() is false
}
