#include "import/SortOnOpen.h"

#include "import/LineHeader.h"
#include "import/LineReader.h"
#include "import/TextScan.h"
#include "import/formats/TableFormat.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

struct Record
{
    qint64 time = 0; // milliseconds since 2000-01-01 local time, 0 when not known
    qint64 sequence = 0;
    qint64 begin = 0; // bytes of the record in the file
    qint64 end = 0;
};

struct SequenceTag
{
    bool found = false;
    bool sessionFollows = false; // "[SID" or "[BID" right after the tag
    qint64 number = 0;
};

qint64 saturatedNumber(QStringView digits)
{
    qint64 v = 0;
    for (const QChar c : digits) {
        if (v > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::numeric_limits<qint64>::max();
        v = v * 10 + (c.unicode() - u'0');
    }
    return v;
}

// The leftmost "[S=n]" followed by white space, and whether a session or board tag follows it.
SequenceTag findRecordTag(QStringView line)
{
    SequenceTag tag;
    for (qsizetype i = line.indexOf(u"[S="); i >= 0; i = line.indexOf(u"[S=", i + 1)) {
        const qsizetype p = i + 3;
        const int n = TextScan::countDigits(line, p, int(line.size()));
        const qsizetype close = p + n;
        if (n == 0 || close + 1 >= line.size() || line[close] != u']' || !line[close + 1].isSpace())
            continue;
        const QStringView after = line.sliced(TextScan::skipSpace(line, close + 1));
        tag.found = true;
        tag.sessionFollows = after.startsWith(u"[SID") || after.startsWith(u"[BID");
        tag.number = saturatedNumber(line.sliced(p, n));
        return tag;
    }
    return tag;
}

// The number of the first "[S=n]" anywhere in the text, or 0.
qint64 sequenceIn(QStringView text)
{
    for (qsizetype i = text.indexOf(u"[S="); i >= 0; i = text.indexOf(u"[S=", i + 1)) {
        const int n = TextScan::countDigits(text, i + 3, int(text.size()));
        if (n > 0 && i + 3 + n < text.size() && text[i + 3 + n] == u']')
            return saturatedNumber(text.sliced(i + 3, n));
    }
    return -1;
}

bool startsWithNineBlanks(QStringView line)
{
    if (line.size() < 9)
        return false;
    for (int i = 0; i < 9; ++i)
        if (line[i] != u' ')
            return false;
    return true;
}

// The time of a line as the line formats read it: after an optional priority.
qint64 lineTime(QStringView line, QString& scratch)
{
    qsizetype pos = 0;
    LineHeader::parsePriority(line, pos);
    qint64 msecs = 0;
    LineHeader::parseTimestamp(line, scratch, &msecs, &pos);
    return msecs;
}

// The copy: the bytes before `preambleEnd` as they are, then every record in key order, each
// ended by a line feed of the file's encoding.
bool writeCopy(QFile& source, const QString& copyPath, qint64 preambleEnd, std::vector<Record>& records,
               const LineReader& reader, const SortOnOpen::StopCheck& stop, bool& stopped)
{
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return a.time != b.time ? a.time < b.time : a.sequence < b.sequence;
    });
    if (copyPath.isEmpty())
        return false;
    QFile out(copyPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const qint64 size = source.size();
    const uchar* data = size > 0 ? source.map(0, size) : nullptr;
    if (size > 0 && !data)
        return false;
    QByteArray lineFeed(reader.unitSize(), '\0');
    lineFeed[reader.bigEndian() ? lineFeed.size() - 1 : 0] = '\n';

    constexpr qsizetype chunk = 1 << 20;
    QByteArray buffer;
    buffer.reserve(chunk + 4096);
    bool ok = true;
    auto flush = [&] {
        ok = ok && out.write(buffer) == buffer.size();
        buffer.resize(0);
    };
    auto append = [&](qint64 begin, qint64 end) {
        const auto* bytes = reinterpret_cast<const char*>(data);
        buffer.append(bytes + begin, qsizetype(end - begin));
        const qsizetype unit = lineFeed.size();
        if (end - begin < unit || std::memcmp(bytes + end - unit, lineFeed.constData(), size_t(unit)) != 0)
            buffer.append(lineFeed);
        if (buffer.size() >= chunk)
            flush();
    };
    if (preambleEnd > 0)
        buffer.append(reinterpret_cast<const char*>(data), qsizetype(preambleEnd));
    size_t done = 0;
    for (const Record& r : records) {
        append(r.begin, r.end);
        if ((++done & 0xFFFF) == 0 && stop && stop()) {
            stopped = true;
            break;
        }
        if (!ok)
            break;
    }
    flush();
    if (data)
        source.unmap(const_cast<uchar*>(data));
    return ok && !stopped && out.flush();
}

} // namespace

namespace SortOnOpen {

Result sortRecords(QFile& file, qint64 start, const QString& copyPath, const StopCheck& stop)
{
    if (!file.seek(0))
        return Result::InOrder;
    LineReader reader(nullptr, &file, false);
    std::vector<Record> records;
    bool ordered = true;
    qint64 previous = 0;
    qint64 preambleEnd = start;
    QString scratch;
    for (quint64 lines = 0;; ++lines) {
        const qint64 begin = reader.position();
        const QString line = reader.readLine();
        if (reader.atEnd())
            break;
        if ((lines & 0xFFF) == 0 && stop && stop())
            return Result::Stopped;
        const qint64 end = reader.position();
        if (end <= start)
            continue; // before the deciding line: stays in front
        if (records.empty())
            preambleEnd = std::max<qint64>(start, reader.byteOrderMarkLength());
        const SequenceTag tag = findRecordTag(line);
        if (records.empty() || (tag.found && !startsWithNineBlanks(line))) {
            if (records.size() < 11 && tag.found && tag.sessionFollows && !line.contains(u"local1.")) {
                if (previous != 0 && tag.number < previous)
                    ordered = false;
                else
                    previous = tag.number;
            }
            records.push_back({lineTime(line, scratch), tag.found ? tag.number : 0, std::max(begin, preambleEnd), end});
            if (records.size() > 10 && ordered)
                return Result::InOrder;
        } else {
            records.back().end = end;
        }
    }
    if (ordered)
        return Result::InOrder;
    bool stopped = false;
    const bool written = writeCopy(file, copyPath, preambleEnd, records, reader, stop, stopped);
    return stopped ? Result::Stopped : written ? Result::Sorted : Result::Failed;
}

Result sortTableRows(QFile& file, qint64 start, const TableFormat& table, const QString& copyPath,
                     const StopCheck& stop)
{
    if (!file.seek(0))
        return Result::InOrder;
    LineReader reader(nullptr, &file, false);
    TableRecord record;
    record.setSeparator(table.separator());
    const QList<int>& timeColumns = table.timeColumns();
    const QList<int>& hostColumns = table.hostColumns();
    const QList<int>& messageColumns = table.messageColumns();

    std::vector<Record> records;
    bool descending = false;
    bool header = true;
    qint64 preambleEnd = start;
    qint64 recordBegin = 0;
    qint64 previousTime = 0;
    qint64 previousSequence = 0;
    QString previousHost;
    QString scratch;
    for (quint64 lines = 0;; ++lines) {
        const qint64 begin = reader.position();
        const QString line = reader.readLine();
        if (reader.atEnd())
            break;
        if ((lines & 0xFFF) == 0 && stop && stop())
            return Result::Stopped;
        const qint64 end = reader.position();
        if (end <= start)
            continue;
        if (!record.open())
            recordBegin = begin;
        if (!record.feed(line))
            continue;
        if (header) {
            // The header row stays in front of the rows, after the lines before it.
            header = false;
            preambleEnd = end;
            continue;
        }
        qint64 time = previousTime;
        bool timeColumn = false;
        for (const int c : timeColumns) {
            if (c >= record.fieldCount())
                continue;
            if (!timeColumn)
                time = 0;
            timeColumn = true;
            qint64 msecs = 0;
            if (LineHeader::parseTimestamp(record.field(c), scratch, &msecs)) {
                time = msecs;
                break;
            }
        }
        qint64 sequence = 0;
        for (const int c : messageColumns) {
            if (c >= record.fieldCount())
                continue;
            const qint64 n = sequenceIn(record.field(c));
            if (n >= 0) {
                sequence = n;
                break;
            }
        }
        bool sameHost = true;
        for (const int c : hostColumns) {
            if (c < record.fieldCount()) {
                const QStringView host = record.field(c);
                sameHost = host == previousHost;
                if (!sameHost)
                    previousHost = host.toString();
                break;
            }
        }
        if (sameHost) {
            if (sequence == 0)
                sequence = previousSequence;
            if (time < previousTime || (time == previousTime && sequence < previousSequence))
                descending = true;
        }
        records.push_back({time, sequence, recordBegin, end});
        previousTime = time;
        previousSequence = sequence;
    }
    if (!descending)
        return Result::InOrder;
    bool stopped = false;
    const bool written = writeCopy(file, copyPath, preambleEnd, records, reader, stop, stopped);
    return stopped ? Result::Stopped : written ? Result::Sorted : Result::Failed;
}

} // namespace SortOnOpen
