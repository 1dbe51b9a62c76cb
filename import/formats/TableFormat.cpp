#include "import/formats/TableFormat.h"

bool TableFormat::detect(QStringView, LineReader&)
{
    return false;
}

bool TableFormat::convert(QString&, QString&, LineReader&)
{
    return true; // not called while converts() is false
}
