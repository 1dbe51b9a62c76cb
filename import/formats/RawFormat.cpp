#include "import/formats/RawFormat.h"

#include "import/TextScan.h"
#include "reception/DisplayLine.h"

namespace {

// Four groups of one to three digits joined by dots, and nothing else.
bool isDottedQuad(QStringView s)
{
    qsizetype p = 0;
    for (int part = 0; part < 4; ++part) {
        const int n = TextScan::countDigits(s, p, 3);
        if (n == 0)
            return false;
        p += n;
        if (part < 3) {
            if (p >= s.size() || s[p] != u'.')
                return false;
            ++p;
        }
    }
    return p == s.size();
}

} // namespace

bool RawFormat::detect(QStringView, LineReader&)
{
    return false; // what no detector recognises is read this way
}

bool RawFormat::convert(QString& line, QString& host, LineReader&)
{
    const QStringView source = hostOfLine(line);
    if (host != source)
        host = source.toString();
    return true;
}

QStringView RawFormat::hostOfLine(QStringView line)
{
    constexpr qsizetype datedColumn = 20;
    if (DisplayLine::timeColumnLength(line) != datedColumn)
        return {};
    const QStringView source = DisplayLine::source(line);
    return isDottedQuad(source) ? source : QStringView();
}
