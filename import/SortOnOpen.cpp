#include "import/SortOnOpen.h"

#include "import/LineHeader.h"
#include "import/LineReader.h"
#include "import/TextScan.h"
#include "import/formats/TableFormat.h"

#include <QFile>
#include <QStringConverter>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <type_traits>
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

int digitValue(QChar c)
{
    return c.unicode() - u'0';
}
int digitValue(char c)
{
    return c - '0';
}

// The value of a run of ASCII digits, text or bytes.
template <typename View> qint64 saturatedNumber(View digits)
{
    qint64 v = 0;
    for (const auto c : digits) {
        if (v > (std::numeric_limits<qint64>::max() - 9) / 10)
            return std::numeric_limits<qint64>::max();
        v = v * 10 + digitValue(c);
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
    for (qsizetype i = text.indexOf(u'['); i >= 0; i = text.indexOf(u'[', i + 1)) {
        if (i + 3 >= text.size() || text[i + 1] != u'S' || text[i + 2] != u'=')
            continue;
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
qint64 lineTime(QStringView line)
{
    qsizetype pos = 0;
    if (!line.isEmpty() && line[0] == u'<')
        LineHeader::parsePriority(line, pos);
    qint64 msecs = 0;
    LineHeader::timestampMsecs(line, msecs, &pos);
    return msecs;
}

// The copy: the bytes before `preambleEnd` as they are, then every record in key order, each
// ended by a line feed of the file's encoding.
bool writeCopy(QFile& source, const QString& copyPath, qint64 preambleEnd, std::vector<Record>& records, int unitSize,
               bool bigEndian, const SortOnOpen::StopCheck& stop, bool& stopped)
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
    QByteArray lineFeed(unitSize, '\0');
    lineFeed[bigEndian ? lineFeed.size() - 1 : 0] = '\n';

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

// The lines of a file as the line reader gives them, with their bytes in the file.
struct TextLines
{
    explicit TextLines(QFile& file)
        : reader(nullptr, &file, false)
    { }
    bool next(QString& line, qint64& begin, qint64& end)
    {
        begin = reader.position();
        line = reader.readLine();
        end = reader.position();
        return !reader.atEnd();
    }
    LineReader reader;
};

// The lines of a UTF-8 file as bytes, cut as the line reader cuts them (at LF, without the line
// end), read a block at a time.
class ByteLines
{
public:
    ByteLines(QFile& file, qint64 skip)
        : m_file(file)
        , m_buffer(Block, Qt::Uninitialized)
        , m_offset(skip)
    {
        m_file.seek(skip);
    }

    bool next(QByteArrayView& line, qint64& begin, qint64& end)
    {
        for (;;) {
            const char* data = m_buffer.constData();
            const void* hit =
                m_cursor < m_filled ? std::memchr(data + m_cursor, '\n', size_t(m_filled - m_cursor)) : nullptr;
            if (hit || m_atEnd) {
                if (!hit && m_cursor >= m_filled)
                    return false;
                const qsizetype stop = hit ? static_cast<const char*>(hit) - data : m_filled;
                qsizetype length = stop - m_cursor;
                if (length > 0 && data[m_cursor + length - 1] == '\r')
                    --length;
                line = QByteArrayView(data + m_cursor, length);
                begin = m_offset + m_cursor;
                m_cursor = hit ? stop + 1 : m_filled;
                end = m_offset + m_cursor;
                return true;
            }
            // Keep the unfinished line at the front, read the next block behind it.
            const qsizetype kept = m_filled - m_cursor;
            if (kept == m_buffer.size())
                m_buffer.resize(m_buffer.size() * 2);
            std::memmove(m_buffer.data(), m_buffer.constData() + m_cursor, size_t(kept));
            m_offset += m_cursor;
            m_cursor = 0;
            m_filled = kept;
            const qint64 n = m_file.read(m_buffer.data() + kept, m_buffer.size() - kept);
            if (n <= 0)
                m_atEnd = true;
            else
                m_filled += qsizetype(n);
        }
    }

private:
    static constexpr qsizetype Block = 1 << 20;
    QFile& m_file;
    QByteArray m_buffer;
    qsizetype m_filled = 0;
    qsizetype m_cursor = 0;
    qint64 m_offset = 0;
    bool m_atEnd = false;
};

qint64 fieldMsecs(QStringView field, bool& parsed)
{
    qint64 msecs = 0;
    parsed = LineHeader::timestampMsecs(field, msecs);
    return msecs;
}

qint64 fieldMsecs(QByteArrayView field, bool& parsed)
{
    // Time stamps are short and ASCII: widened on the stack.
    char16_t wide[64];
    if (field.size() > qsizetype(std::size(wide)))
        return fieldMsecs(QString::fromUtf8(field), parsed);
    for (qsizetype i = 0; i < field.size(); ++i)
        wide[i] = char16_t(uchar(field[i]));
    return fieldMsecs(QStringView(wide, field.size()), parsed);
}

qint64 sequenceIn(QByteArrayView text)
{
    for (qsizetype i = text.indexOf('['); i >= 0; i = text.indexOf('[', i + 1)) {
        if (i + 3 >= text.size() || text[i + 1] != 'S' || text[i + 2] != '=')
            continue;
        qsizetype n = 0;
        while (i + 3 + n < text.size() && text[i + 3 + n] >= '0' && text[i + 3 + n] <= '9')
            ++n;
        if (n > 0 && i + 3 + n < text.size() && text[i + 3 + n] == ']')
            return saturatedNumber(text.sliced(i + 3, n));
    }
    return -1;
}

// What a scan found: the records, whether they are out of order, where they start, and the
// code unit of the file (for the line feeds of the copy).
struct Scan
{
    std::vector<Record> records;
    bool outOfOrder = false;
    qint64 preambleEnd = 0;
    int unitSize = 1;
    bool bigEndian = false;
};

// Reads every record of a table after its header: false when stopped.
template <typename RecordType, typename Lines>
bool scanTable(Lines& lines, qint64 start, const TableFormat& table, const SortOnOpen::StopCheck& stop, Scan& scan)
{
    RecordType record;
    record.setSeparator(table.separator());
    const QList<int>& timeColumns = table.timeColumns();
    const QList<int>& hostColumns = table.hostColumns();
    const QList<int>& messageColumns = table.messageColumns();
    using Text = std::conditional_t<std::is_same_v<RecordType, TableRecord>, QString, QByteArray>;
    using View = std::conditional_t<std::is_same_v<RecordType, TableRecord>, QStringView, QByteArrayView>;

    bool header = true;
    scan.preambleEnd = start;
    qint64 recordBegin = 0;
    qint64 previousTime = 0;
    qint64 previousSequence = 0;
    Text previousHost;
    std::conditional_t<std::is_same_v<RecordType, TableRecord>, QString, QByteArrayView> line;
    qint64 begin = 0;
    qint64 end = 0;
    for (quint64 count = 0; lines.next(line, begin, end); ++count) {
        if ((count & 0xFFF) == 0 && stop && stop())
            return false;
        if (end <= start)
            continue;
        if (!record.open())
            recordBegin = begin;
        if (!record.feed(line))
            continue;
        if (header) {
            // The header row stays in front of the rows, after the lines before it.
            header = false;
            scan.preambleEnd = end;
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
            bool parsed = false;
            const qint64 msecs = fieldMsecs(record.field(c), parsed);
            if (parsed) {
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
                const View host = record.field(c);
                sameHost = host == View(previousHost);
                if (!sameHost)
                    previousHost = Text(host.data(), host.size());
                break;
            }
        }
        if (sameHost) {
            if (sequence == 0)
                sequence = previousSequence;
            if (time < previousTime || (time == previousTime && sequence < previousSequence))
                scan.outOfOrder = true;
        }
        scan.records.push_back({time, sequence, recordBegin, end});
        previousTime = time;
        previousSequence = sequence;
    }
    return true;
}

// The byte order mark's length, as the line reader takes it.
int markLength(std::optional<QStringConverter::Encoding> encoding)
{
    if (!encoding)
        return 0;
    switch (*encoding) {
    case QStringConverter::Utf8:
        return 3;
    case QStringConverter::Utf16LE:
    case QStringConverter::Utf16BE:
        return 2;
    case QStringConverter::Utf32LE:
    case QStringConverter::Utf32BE:
        return 4;
    default:
        return 0;
    }
}

bool mayHoldTag(const QString&)
{
    return true;
}

bool mayHoldTag(QByteArrayView line)
{
    for (qsizetype i = line.indexOf('['); i >= 0; i = line.indexOf('[', i + 1))
        if (i + 2 < line.size() && line[i + 1] == 'S' && line[i + 2] == '=')
            return true;
    return false;
}

QString textOf(const QString& line)
{
    return line;
}

QString textOf(QByteArrayView line)
{
    return QString::fromUtf8(line);
}

// Reads records until the first eleven tell that the file is in order, or to its end: false
// when stopped. Only a line that starts a record (or the first one) is looked at closely.
template <typename Lines> bool scanRecords(Lines& lines, qint64 start, const SortOnOpen::StopCheck& stop, Scan& scan)
{
    qint64 previous = 0;
    scan.preambleEnd = start;
    std::conditional_t<std::is_same_v<Lines, TextLines>, QString, QByteArrayView> raw;
    qint64 begin = 0;
    qint64 end = 0;
    for (quint64 count = 0; lines.next(raw, begin, end); ++count) {
        if ((count & 0xFFF) == 0 && stop && stop())
            return false;
        if (end <= start)
            continue; // before the deciding line: stays in front
        if (!scan.records.empty() && !mayHoldTag(raw)) {
            scan.records.back().end = end;
            continue;
        }
        const QString line = textOf(raw);
        const SequenceTag tag = findRecordTag(line);
        if (scan.records.empty() || (tag.found && !startsWithNineBlanks(line))) {
            if (scan.records.size() < 11 && tag.found && tag.sessionFollows && !line.contains(u"local1.")) {
                if (previous != 0 && tag.number < previous)
                    scan.outOfOrder = true;
                else
                    previous = tag.number;
            }
            scan.records.push_back({lineTime(line), tag.found ? tag.number : 0, std::max(begin, start), end});
            if (scan.records.size() > 10 && !scan.outOfOrder)
                return true;
        } else {
            scan.records.back().end = end;
        }
    }
    return true;
}

// Scans the file, its bytes when it is UTF-8 (`scanBytes`) or its decoded lines (`scanText`),
// and writes the sorted copy when the scan found the records out of order.
template <typename ScanBytes, typename ScanText>
SortOnOpen::Result sortFile(QFile& file, qint64 start, const QString& copyPath, const SortOnOpen::StopCheck& stop,
                            Scan& scan, const ScanBytes& scanBytes, const ScanText& scanText)
{
    using SortOnOpen::Result;
    if (!file.seek(0))
        return Result::InOrder;
    const auto encoding = QStringConverter::encodingForData(file.read(4));
    file.seek(0);
    // The byte order mark stays at the start of the copy, in front of everything.
    start = std::max<qint64>(start, markLength(encoding));
    bool scanned = false;
    if (!encoding || *encoding == QStringConverter::Utf8) {
        ByteLines lines(file, markLength(encoding));
        scanned = scanBytes(lines, start);
    } else {
        TextLines lines(file);
        scanned = scanText(lines, start);
        scan.unitSize = lines.reader.unitSize();
        scan.bigEndian = lines.reader.bigEndian();
    }
    if (!scanned)
        return Result::Stopped;
    if (!scan.outOfOrder)
        return Result::InOrder;
    bool stopped = false;
    const bool written =
        writeCopy(file, copyPath, scan.preambleEnd, scan.records, scan.unitSize, scan.bigEndian, stop, stopped);
    return stopped ? Result::Stopped : written ? Result::Sorted : Result::Failed;
}

} // namespace

namespace SortOnOpen {

Result sortRecords(QFile& file, qint64 start, const QString& copyPath, const StopCheck& stop)
{
    Scan scan;
    // UTF-8: a line without "[S=" only continues a record, and is not decoded at all.
    const auto scanLines = [&](auto& lines, qint64 from) { return scanRecords(lines, from, stop, scan); };
    return sortFile(file, start, copyPath, stop, scan, scanLines, scanLines);
}

Result sortTableRows(QFile& file, qint64 start, const TableFormat& table, const QString& copyPath,
                     const StopCheck& stop)
{
    Scan scan;
    scan.records.reserve(size_t(file.size() / 256));
    // UTF-8: the order test reads the bytes; separators and quotes are single bytes there.
    return sortFile(
        file, start, copyPath, stop, scan,
        [&](ByteLines& lines, qint64 from) { return scanTable<ByteTableRecord>(lines, from, table, stop, scan); },
        [&](TextLines& lines, qint64 from) { return scanTable<TableRecord>(lines, from, table, stop, scan); });
}

} // namespace SortOnOpen
