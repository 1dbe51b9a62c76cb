#include "import/formats/LegacyWebFormat.h"

bool LegacyWebFormat::detect(QStringView, LineReader&)
{
    return false;
}

bool LegacyWebFormat::convert(QString&, QString&, LineReader&)
{
    return true; // not called while converts() is false
}
