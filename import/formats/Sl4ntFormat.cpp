#include "import/formats/Sl4ntFormat.h"

bool Sl4ntFormat::detect(QStringView, LineReader&)
{
    return false;
}

bool Sl4ntFormat::convert(QString&, QString&, LineReader&)
{
    return true; // not called while converts() is false
}
