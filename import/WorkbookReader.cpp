/*
 * Turns one worksheet of a zipped XML workbook into rows of text or a CSV file. open() must come
 * first: it notes the declared entry sizes, follows the relationships from the archive's root to
 * the workbook and on to its sheet, styles and shared strings, and leaves the results in Package.
 * readRows() then streams the sheet, looks up strings and date formats there, and hands rows that
 * hold a value to a callback; writeCsv() supplies one that writes a file under a size limit. XML
 * parts are inflated through EntryDevice, which holds them to their declared size.
 */
#include "import/WorkbookReader.h"

#include "import/TempFiles.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryFile>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace {

constexpr qint64 MiB = 1024 * 1024;
// No part of a workbook but its sheet and its strings comes near this.
constexpr qint64 MaxSmallPart = 64 * MiB;
constexpr qint64 MaxStringsPart = 1024 * MiB;
// The sheet's XML takes several times the room of its text, which may be 300 MiB at most.
constexpr qint64 MaxSheetPart = 2048 * MiB;
// The last row and column a sheet can have. readRows() treats a number beyond them as damage,
// which also keeps a row's cell list from growing past 16384 entries.
constexpr int MaxRow = 1048576;
constexpr int MaxColumn = 16384;

const QString RelationshipsNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");

// One entry of the archive, inflated as it is read. It never yields more than the entry's
// declared size: an entry that holds more is damaged.
class EntryDevice final : public QIODevice
{
public:
    // `declared` is the size from the archive's listing, which open() has compared with a limit
    // before an entry is read. It bounds what is inflated, however much the entry really holds.
    EntryDevice(const QString& zipPath, const QString& name, qint64 declared)
        : m_file(zipPath, name, QuaZip::csSensitive)
        , m_declared(declared)
    { }

    bool openEntry() { return m_file.open(QIODevice::ReadOnly) && QIODevice::open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // Inflated bytes taken from the entry so far, including those the XML reader has buffered but
    // not yet parsed.
    qint64 done() const { return m_read; }

    // True when the whole entry was read, as declared, and its checksum holds.
    bool finishedIntact()
    {
        // Asks for one byte past what was read: getting one means that the entry is longer than
        // declared or was not read to its end.
        char probe;
        const bool more = m_file.read(&probe, 1) > 0;
        // The checksum is compared when the entry is closed, so the zip error has to be asked for
        // after this line.
        m_file.close();
        return !m_overrun && !more && m_read == m_declared && m_file.getZipError() == UNZ_OK;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 room = m_declared - m_read;
        if (room <= 0) {
            // The probe uses up the byte it finds. Without the flag, an entry exactly one byte too
            // long would look finished when finishedIntact() probes again.
            char probe;
            if (m_file.read(&probe, 1) > 0)
                m_overrun = true;
            return -1;
        }
        const qint64 n = m_file.read(data, std::min(maxSize, room));
        if (n <= 0)
            return -1;
        m_read += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QuaZipFile m_file;
    qint64 m_declared;
    qint64 m_read = 0;
    bool m_overrun = false;
};

// Text may hold _xHHHH_ for characters XML cannot carry (_x000D_ a carriage return).
void decodeEscapes(QString& text)
{
    qsizetype i = text.indexOf(u"_x");
    if (i < 0)
        return;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    // In "a_x000D_b" the escape starts at 1, its digits are at 3 to 6 and the closing '_' at 7;
    // copying goes on from 8. Text that only resembles an escape is left as it is, because `from`
    // does not move.
    for (; i >= 0; i = text.indexOf(u"_x", i + 1)) {
        if (i + 7 > text.size() || text[i + 6] != u'_')
            continue;
        bool ok = false;
        const uint code = QStringView(text).sliced(i + 2, 4).toUInt(&ok, 16);
        if (!ok)
            continue;
        out += QStringView(text).sliced(from, i - from);
        out += QChar(char16_t(code));
        from = i + 7;
        // Steps onto the closing '_', so the search goes on behind it and that underscore cannot
        // open another escape. "_x005F_x000D_" therefore becomes the literal text "_x000D_", not
        // an underscore and a carriage return.
        i += 6;
    }
    out += QStringView(text).sliced(from);
    text = std::move(out);
}

// The text of a <si> or <is> element: its <t> texts and those of its rich-text runs, without
// phonetic runs. The reader stands on the element's start and ends on its end.
QString readStringItem(QXmlStreamReader& xml)
{
    QString text;
    // An XML error ends these loops just as a closing tag does. The text read so far is then
    // returned, and the caller has to ask the reader for the error.
    while (xml.readNextStartElement()) {
        if (xml.name() == u"t") {
            text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.name() == u"r") {
            while (xml.readNextStartElement()) {
                if (xml.name() == u"t")
                    text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                else
                    xml.skipCurrentElement();
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    // Decoded after joining, so an escape divided between two runs is recognised too.
    decodeEscapes(text);
    return text;
}

// Shared strings kept in a private temporary file, so that memory does not grow with them;
// the strings a sheet uses again and again are cached.
class StringStore final
{
public:
    bool start()
    {
        // With no private directory there is no file at all: the strings are not put in a shared
        // place instead. QTemporaryFile replaces the X's, so several readers in one process get
        // files of their own.
        const QString path = privateTempPath(QStringLiteral("workbook-strings-XXXXXX"));
        if (path.isEmpty())
            return false;
        m_file.setFileTemplate(path);
        return m_file.open();
    }

    // Strings are numbered in the order they are added, which must be their order in the shared
    // strings part, since cells refer to them by position. The calls go start(), add() for each
    // string, finish(), then at().
    bool add(const QString& text)
    {
        const QByteArray bytes = text.toUtf8();
        m_offsets.push_back(m_end);
        m_end += bytes.size();
        return m_file.write(bytes) == bytes.size();
    }

    bool finish()
    {
        // One closing offset, so that string i lies between offsets i and i + 1 for the last one
        // too. With strings of 3 and 5 bytes the offsets are 0, 3 and 8, and count() gives 2. With
        // no strings the single offset gives 0.
        m_offsets.push_back(m_end);
        return m_file.flush();
    }

    qsizetype count() const { return qsizetype(m_offsets.size()) - 1; }

    QString at(qsizetype index)
    {
        // An index outside the table reads as an empty string, so such a cell counts as having no
        // value.
        if (index < 0 || index >= count())
            return {};
        // Each index has one possible slot, its remainder by 512: strings 0 and 512 push each
        // other out. The full index in the slot tells whether the text is the one asked for.
        Slot& slot = m_cache[size_t(index) % m_cache.size()];
        if (slot.index == index)
            return slot.text;
        const qint64 begin = m_offsets[size_t(index)];
        const qint64 length = m_offsets[size_t(index) + 1] - begin;
        // Reads at least 64 KiB from the string's start, so the strings that follow it in the file
        // are mostly served without another read. A longer string gets a window of its full
        // length.
        if (begin < m_windowStart || begin + length > m_windowStart + m_window.size()) {
            constexpr qint64 window = 64 * 1024;
            m_file.seek(begin);
            m_window = m_file.read(std::max(length, window));
            m_windowStart = begin;
        }
        slot.index = index;
        slot.text = QString::fromUtf8(m_window.constData() + (begin - m_windowStart), qsizetype(length));
        return slot.text;
    }

private:
    struct Slot
    {
        // -1 is no valid index, so an unused slot never matches.
        qsizetype index = -1;
        QString text;
    };
    QTemporaryFile m_file;
    std::vector<qint64> m_offsets;
    // Offsets and lengths count UTF-8 bytes in the file, not characters of the text.
    qint64 m_end = 0;
    QByteArray m_window;
    qint64 m_windowStart = 0;
    std::array<Slot, 512> m_cache;
};

// "C3" → column 3 and row 3; missing parts stay 0.
void parseReference(QStringView ref, int& column, int& row)
{
    // Column letters are digits of base 26 running from 1 to 26. "XFD" gives 24, then 24 * 26 + 6
    // = 630, then 630 * 26 + 4 = 16384, the last column allowed.
    column = 0;
    row = 0;
    qsizetype i = 0;
    for (; i < ref.size(); ++i) {
        const char16_t c = ref[i].unicode();
        int letter = -1;
        if (c >= u'A' && c <= u'Z')
            letter = c - u'A';
        else if (c >= u'a' && c <= u'z')
            letter = c - u'a';
        if (letter < 0)
            break;
        column = column * 26 + letter + 1;
        // Held at one past the limit, so a long run of letters cannot overflow the int and is
        // still seen as too large. The row below is held in the same way.
        if (column > MaxColumn)
            column = MaxColumn + 1;
    }
    for (; i < ref.size() && ref[i].isDigit(); ++i) {
        row = row * 10 + (ref[i].unicode() - u'0');
        if (row > MaxRow)
            row = MaxRow + 1;
    }
}

// A number as the workbook stores it ("45002.5597", "1E-3"), read whatever the locale says.
bool parseNumber(QStringView value, double& number)
{
    // from_chars takes char and ignores the locale, so the text is copied first. Text of 64 units
    // or more, or with a character outside ASCII, is not taken as a number.
    char ascii[64];
    if (value.isEmpty() || value.size() >= qsizetype(sizeof ascii))
        return false;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value[i].unicode();
        if (c >= 128)
            return false;
        ascii[i] = char(c);
    }
    const char* end = ascii + value.size();
    const auto [stop, error] = std::from_chars(ascii, end, number);
    // The whole text must be used up: "12abc" parses as 12 but stops early and is refused.
    return error == std::errc() && stop == end;
}

// Whole numbers skip the double, which would lose digits of long ones such as account numbers.
// Anything else gets the shortest form that reads back as the same double: "5.0" becomes "5" and
// "007" becomes "7". Text that is no number is returned unchanged.
QString numberText(const QString& value)
{
    // Whole numbers, the usual case, are shown as written.
    bool whole = !value.isEmpty();
    for (qsizetype i = 0; whole && i < value.size(); ++i)
        whole = value[i].isDigit() || (i == 0 && value[i] == u'-' && value.size() > 1);
    if (whole && !(value.size() > 1 && value[value[0] == u'-' ? 1 : 0] == u'0'))
        return value;
    double d = 0;
    return parseNumber(value, d) ? QString::number(d, 'g', QLocale::FloatingPointShortest) : value;
}

// A target with a leading '/' counts from the archive's root, another one from the folder of the
// part that names it: "worksheets/sheet1.xml" in "xl" gives "xl/worksheets/sheet1.xml". Cleaning
// also removes "..", since the result must equal an entry name exactly.
QString resolveTarget(const QString& baseDir, const QString& target)
{
    if (target.startsWith(u'/'))
        return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(baseDir.isEmpty() ? target : baseDir + u'/' + target);
}

QString directoryOf(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    return slash < 0 ? QString() : part.left(slash);
}

// "xl/workbook.xml" has its relationships in "xl/_rels/workbook.xml.rels". The empty name stands
// for the archive itself and gives "_rels/.rels".
QString relationshipsOf(const QString& part)
{
    const qsizetype slash = part.lastIndexOf(u'/');
    if (slash < 0)
        return u"_rels/" + part + u".rels";
    return part.left(slash) + u"/_rels/" + part.mid(slash + 1) + u".rels";
}

} // namespace

// What open() finds out and readRows() needs. Each call of open() starts with a new one, so
// nothing is carried over from an earlier attempt.
struct WorkbookReader::Package
{
    QHash<QString, qint64> sizes; // declared size of every entry
    QString sheet;
    bool date1904 = false;
    std::vector<DateKind> styles; // by cell format index
    StringStore strings;
};

WorkbookReader::WorkbookReader(const QString& path)
    : m_path(path)
{ }

WorkbookReader::~WorkbookReader() = default;

WorkbookReader::DateKind WorkbookReader::formatKind(int numFmtId, const QString& formatCode)
{
    // Built-in formats are known by number alone and have no code in the file. Numbers from 164 on
    // are the workbook's own and are judged by their code; other numbers below that are not dates.
    if (numFmtId >= 14 && numFmtId <= 17)
        return DateKind::Date;
    if ((numFmtId >= 18 && numFmtId <= 21) || (numFmtId >= 45 && numFmtId <= 47))
        return DateKind::Time;
    if (numFmtId == 22)
        return DateKind::DateTime;
    if (numFmtId < 164 || formatCode.isEmpty())
        return DateKind::None;
    // Only the first section counts; quoted text, escaped characters and bracketed colours or
    // locales are no part of the date and time letters ([h], [mm] and [ss] are elapsed time).
    bool date = false, time = false, month = false;
    for (qsizetype i = 0; i < formatCode.size(); ++i) {
        const QChar c = formatCode[i].toLower();
        if (c == u';')
            break;
        if (c == u'"') {
            const qsizetype close = formatCode.indexOf(u'"', i + 1);
            // Without a closing quote the rest of the code is quoted text, and the index at the
            // end finishes the loop. The bracket branch does the same.
            i = close < 0 ? formatCode.size() : close;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // The next character is shown literally, used as a width or repeated as filling, so it
            // must not count as a date letter.
            ++i;
        } else if (c == u'[') {
            const qsizetype close = formatCode.indexOf(u']', i + 1);
            const QString inner = formatCode.mid(i + 1, close < 0 ? -1 : close - i - 1).toLower();
            // Elapsed time is one letter repeated. "[mm]" has two m's in two characters and
            // counts; "[magenta]" has one m in seven and does not.
            if (!inner.isEmpty() && (inner[0] == u'h' || inner[0] == u'm' || inner[0] == u's')
                && inner.count(inner[0]) == inner.size())
                time = true;
            i = close < 0 ? formatCode.size() : close;
        } else if (c == u'y' || c == u'd') {
            date = true;
        } else if (c == u'h' || c == u's') {
            time = true;
        } else if (c == u'm') {
            month = true;
        }
    }
    // An m can be a month or a minute. Beside an hour or second it adds nothing, so "mm:ss" is a
    // time; without them it is a month, so "mmm" is a date. "yyyy-mm-dd hh:mm" has both date and
    // time from its other letters.
    if (month && !time)
        date = true;
    if (date && time)
        return DateKind::DateTime;
    return date ? DateKind::Date : time ? DateKind::Time : DateKind::None;
}

QString WorkbookReader::serialToText(double serial, DateKind kind, bool from1904)
{
    // Values that cannot be placed on the calendar are shown as plain numbers instead.
    if (kind == DateKind::None || !std::isfinite(serial) || serial < 0 || serial > 2958466)
        return QString::number(serial, 'g', QLocale::FloatingPointShortest);
    qint64 days = qint64(std::floor(serial));
    // The fraction is the part of the day. For 45002.5597 it is 0.5597 * 86400000 = 48358080 ms,
    // and day 45002 is 2023-03-17, so the text is "2023-03-17T13:25:58.080".
    qint64 ms = qint64(std::llround((serial - double(days)) * 86400000.0));
    // Rounding can reach a full day, as with 1.9999999999. It has to become midnight of the next
    // day, or the hour would be written as 24.
    if (ms >= 86400000) {
        ++days;
        ms -= 86400000;
    }
    // Day 1 of the 1900 system is 1900-01-01, and it counts a 29 February 1900 that never was.
    const QDate base = from1904 ? QDate(1904, 1, 1) : days < 61 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
    const QDate date = base.addDays(days);
    // Exactly the length of the longest form: 10 for the date, 1 for the 'T' and 12 for the time.
    char16_t text[23];
    qsizetype n = 0;
    const auto digits = [&](int value, int count) {
        // Filled from the right, which pads with zeros: 7 in two places gives "07".
        for (int k = count - 1; k >= 0; --k) {
            text[n + k] = char16_t(u'0' + value % 10);
            value /= 10;
        }
        n += count;
    };
    if (kind != DateKind::Time) {
        digits(date.year(), 4);
        text[n++] = u'-';
        digits(date.month(), 2);
        text[n++] = u'-';
        digits(date.day(), 2);
        if (kind == DateKind::DateTime)
            text[n++] = u'T';
    }
    if (kind != DateKind::Date) {
        const int t = int(ms);
        digits(t / 3600000, 2);
        text[n++] = u':';
        digits(t / 60000 % 60, 2);
        text[n++] = u':';
        digits(t / 1000 % 60, 2);
        text[n++] = u'.';
        digits(t % 1000, 3);
    }
    return QString(reinterpret_cast<const QChar*>(text), n);
}

WorkbookReader::Status WorkbookReader::open()
{
    m_package = std::make_unique<Package>();
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly)) {
            m_error = QStringLiteral("it cannot be opened");
            return Status::NotWorkbook;
        }
        // Zip archives begin with these letters. The check separates a file of another kind from a
        // workbook whose archive is broken, which gets a different status below.
        if (!file.read(4).startsWith("PK")) {
            m_error = QStringLiteral("it is not a workbook");
            return Status::NotWorkbook;
        }
    }
    {
        QuaZip zip(m_path);
        if (!zip.open(QuaZip::mdUnzip)) {
            m_error = QStringLiteral("its archive is damaged");
            return Status::Damaged;
        }
        // When the archive lists a name twice, the first entry counts. Sizes are cut to 2^62 so
        // that a huge one stays positive as a signed number and fails the limits.
        const QList<QuaZipFileInfo64> entries = zip.getFileInfoList64();
        for (const QuaZipFileInfo64& e : entries)
            if (!m_package->sizes.contains(e.name))
                m_package->sizes.insert(e.name, qint64(std::min<quint64>(e.uncompressedSize, quint64(1) << 62)));
    }

    // Reads one part as XML; the handler returns false when the part is not what it should be.
    auto readPart = [this](const QString& name, qint64 limit,
                           const std::function<bool(QXmlStreamReader&)>& handler) -> Status {
        // The size is checked before anything is inflated, and EntryDevice then holds the entry to
        // it. Names must match exactly, case included.
        const auto size = m_package->sizes.constFind(name);
        if (size == m_package->sizes.cend()) {
            m_error = QStringLiteral("its part %1 is missing").arg(name);
            return Status::Damaged;
        }
        if (*size > limit) {
            m_error = QStringLiteral("its part %1 is too big").arg(name);
            return Status::TooBig;
        }
        EntryDevice device(m_path, name, *size);
        if (!device.openEntry()) {
            m_error = QStringLiteral("its part %1 cannot be read").arg(name);
            return Status::Damaged;
        }
        QXmlStreamReader xml(&device);
        // A handler that returns true must have read to the end of the document: finishedIntact()
        // refuses an entry that was left part way.
        const bool ok = handler(xml) && !xml.hasError();
        if (!ok || !device.finishedIntact()) {
            m_error = QStringLiteral("its part %1 is damaged").arg(name);
            return Status::Damaged;
        }
        return Status::Ok;
    };

    // Relationships of a part: id → (type, target resolved against the part's folder).
    struct Relation
    {
        QString id, type, target;
    };
    auto readRelations = [&](const QString& part, QList<Relation>& out) -> Status {
        const QString name = relationshipsOf(part);
        // Having no relationships is no error: the list stays empty, and the caller falls back on
        // a default or finds no sheet.
        if (!m_package->sizes.contains(name))
            return Status::Ok;
        const QString base = directoryOf(part);
        return readPart(name, MaxSmallPart, [&](QXmlStreamReader& xml) {
            while (!xml.atEnd()) {
                if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship") {
                    const QXmlStreamAttributes a = xml.attributes();
                    out.append({a.value(QLatin1StringView("Id")).toString(),
                                a.value(QLatin1StringView("Type")).toString(),
                                resolveTarget(base, a.value(QLatin1StringView("Target")).toString())});
                }
            }
            return true;
        });
    };
    // Only the end of the type is compared, because transitional and strict workbooks use
    // different addresses with the same last part. The first match counts; an empty string means
    // none.
    auto targetOfType = [](const QList<Relation>& relations, QStringView typeEnd) {
        for (const Relation& r : relations)
            if (r.type.endsWith(typeEnd))
                return r.target;
        return QString();
    };

    QList<Relation> root;
    if (Status s = readRelations(QString(), root); s != Status::Ok)
        return s;
    QString workbook = targetOfType(root, u"/officeDocument");
    if (workbook.isEmpty())
        workbook = QStringLiteral("xl/workbook.xml");

    QList<QString> sheetIds;
    int activeTab = 0;
    Status s = readPart(workbook, MaxSmallPart, [&](QXmlStreamReader& xml) {
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QXmlStreamAttributes a = xml.attributes();
            if (xml.name() == u"sheet") {
                // r:id, in the transitional namespace or another one (strict workbooks).
                QStringView id = a.value(RelationshipsNamespace, QLatin1StringView("id"));
                for (const QXmlStreamAttribute& attribute : a)
                    if (id.isEmpty() && attribute.name() == u"id" && !attribute.namespaceUri().isEmpty())
                        id = attribute.value();
                // Added even when the id is empty, since activeTab counts the sheets by position.
                sheetIds.append(id.toString());
            } else if (xml.name() == u"workbookView") {
                if (a.hasAttribute(QLatin1StringView("activeTab")))
                    activeTab = a.value(QLatin1StringView("activeTab")).toInt();
            } else if (xml.name() == u"workbookPr") {
                const QStringView v = a.value(QLatin1StringView("date1904"));
                m_package->date1904 = v == u"1" || v == u"true";
            }
        }
        return true;
    });
    if (s != Status::Ok)
        return s;

    QList<Relation> relations;
    if (s = readRelations(workbook, relations); s != Status::Ok)
        return s;
    auto sheetTarget = [&](const QString& id) {
        for (const Relation& r : std::as_const(relations))
            if (r.id == id && r.type.endsWith(u"/worksheet"))
                return r.target;
        return QString();
    };
    // The tab that was in front when the workbook was saved is preferred. If it is no worksheet,
    // such as a chart sheet, its target is empty and the loop below takes the first worksheet.
    if (activeTab >= 0 && activeTab < sheetIds.size())
        m_package->sheet = sheetTarget(sheetIds[activeTab]);
    for (qsizetype i = 0; m_package->sheet.isEmpty() && i < sheetIds.size(); ++i)
        m_package->sheet = sheetTarget(sheetIds[i]);
    if (m_package->sheet.isEmpty() || !m_package->sizes.contains(m_package->sheet)) {
        m_error = QStringLiteral("it holds no worksheet");
        return Status::Damaged;
    }
    // The sheet is streamed by readRows() and does not pass through readPart, so its limit is
    // applied here.
    if (m_package->sizes.value(m_package->sheet) > MaxSheetPart) {
        m_error = QStringLiteral("its worksheet is too big");
        return Status::TooBig;
    }

    const QString styles = targetOfType(relations, u"/styles");
    if (!styles.isEmpty() && m_package->sizes.contains(styles)) {
        s = readPart(styles, MaxSmallPart, [&](QXmlStreamReader& xml) {
            QHash<int, QString> codes;
            // The styles part has xf elements in other lists as well. Cells refer to positions in
            // cellXfs, so an entry from elsewhere would shift every later index.
            bool inCellFormats = false;
            while (!xml.atEnd()) {
                const QXmlStreamReader::TokenType token = xml.readNext();
                if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs")
                    inCellFormats = false;
                if (token != QXmlStreamReader::StartElement)
                    continue;
                const QXmlStreamAttributes a = xml.attributes();
                if (xml.name() == u"numFmt") {
                    codes.insert(a.value(QLatin1StringView("numFmtId")).toInt(),
                                 a.value(QLatin1StringView("formatCode")).toString());
                } else if (xml.name() == u"cellXfs") {
                    inCellFormats = true;
                } else if (inCellFormats && xml.name() == u"xf") {
                    const int id = a.value(QLatin1StringView("numFmtId")).toInt();
                    // The number formats come before cellXfs in the part, so the codes are already
                    // in the map. A built-in number has no code there and gets an empty one.
                    m_package->styles.push_back(formatKind(id, codes.value(id)));
                }
            }
            return true;
        });
        if (s != Status::Ok)
            return s;
    }

    // Started even when the workbook has no shared strings, so that finish() and at() work the
    // same way and look-ups give empty text.
    if (!m_package->strings.start()) {
        m_error = QStringLiteral("no temporary file can be written");
        return Status::WriteFailed;
    }
    const QString shared = targetOfType(relations, u"/sharedStrings");
    if (!shared.isEmpty() && m_package->sizes.contains(shared)) {
        bool written = true;
        bool stopped = false;
        s = readPart(shared, MaxStringsPart, [&](QXmlStreamReader& xml) {
            for (quint64 n = 0; written && !xml.atEnd(); ++n) {
                // Asked at the first token and then after every 65536, since a big strings part
                // takes long to read.
                if ((n & 0xFFFF) == 0 && m_stop && m_stop()) {
                    stopped = true;
                    return true;
                }
                if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
                    written = m_package->strings.add(readStringItem(xml));
            }
            return true;
        });
        // Has to come before the status test: a part left part way fails finishedIntact(), so
        // readPart reports a stop as damage.
        if (stopped)
            return Status::Stopped;
        if (s != Status::Ok)
            return s;
        if (!written) {
            m_error = QStringLiteral("no temporary file can be written");
            return Status::WriteFailed;
        }
    }
    if (!m_package->strings.finish()) {
        m_error = QStringLiteral("no temporary file can be written");
        return Status::WriteFailed;
    }
    return Status::Ok;
}

WorkbookReader::Status WorkbookReader::readRows(const RowSink& onRow, const Progress& progress)
{
    // Needs an earlier open() that found a sheet.
    if (!m_package || m_package->sheet.isEmpty())
        return Status::Damaged;
    Package& pkg = *m_package;
    const qint64 size = pkg.sizes.value(pkg.sheet);
    EntryDevice device(m_path, pkg.sheet, size);
    if (!device.openEntry()) {
        m_error = QStringLiteral("its worksheet cannot be read");
        return Status::Damaged;
    }
    QXmlStreamReader xml(&device);
    auto damaged = [this] {
        m_error = QStringLiteral("its worksheet is damaged");
        return Status::Damaged;
    };

    QStringList cells;
    int rowNumber = 0;
    int column = 0;
    qint64 lastReport = -1;
    quint64 rowsRead = 0;
    // Rows count only inside sheetData; elements elsewhere in the sheet are passed over.
    bool inData = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"sheetData")
            inData = false;
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"sheetData") {
            inData = true;
            continue;
        }
        if (!inData || xml.name() != u"row")
            continue;
        // Rows without a value reach no sink that could stop the read: poll here as well.
        if ((++rowsRead & 0xFFF) == 0 && m_stop && m_stop())
            return Status::Stopped;
        const QXmlStreamAttributes rowAttributes = xml.attributes();
        const QStringView r = rowAttributes.value(QLatin1StringView("r"));
        // A row without a number follows the one before it: after row 7 comes 8. Text that is no
        // number becomes 0 and is refused by the next test.
        rowNumber = r.isEmpty() ? rowNumber + 1 : r.toInt();
        if (rowNumber < 1 || rowNumber > MaxRow)
            return damaged();
        cells.clear();
        column = 0;
        bool hasValue = false;
        while (xml.readNextStartElement()) {
            if (xml.name() != u"c") {
                xml.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes a = xml.attributes();
            int c = 0, cellRow = 0;
            parseReference(a.value(QLatin1StringView("r")), c, cellRow);
            // A cell without a reference stands to the right of the one before it: after C3 comes
            // column 4. The column is set for empty cells too, so the count goes on correctly
            // behind them.
            column = c > 0 ? c : column + 1;
            if (column > MaxColumn)
                return damaged();
            const QStringView type = a.value(QLatin1StringView("t"));
            const QStringView styleText = a.value(QLatin1StringView("s"));
            // A cell that names no style uses the first cell format, index 0.
            const int style = styleText.isEmpty() ? 0 : styleText.toInt();
            const QString typeText = type.toString();
            QString value, formula, inlineText;
            bool hasV = false;
            // Collects the parts of the cell first, because which one is shown depends on the type
            // and on what else is there.
            while (xml.readNextStartElement()) {
                if (xml.name() == u"v") {
                    value = xml.readElementText();
                    hasV = true;
                } else if (xml.name() == u"f") {
                    formula = xml.readElementText();
                } else if (xml.name() == u"is") {
                    inlineText = readStringItem(xml);
                } else {
                    xml.skipCurrentElement();
                }
            }
            QString text;
            if (typeText == u"inlineStr") {
                text = inlineText;
            } else if (hasV && !value.isEmpty()) {
                if (typeText == u"s") {
                    text = pkg.strings.at(value.toLongLong());
                } else if (typeText == u"b") {
                    text = value == u"1" ? QStringLiteral("true") : QStringLiteral("false");
                } else if (typeText == u"str" || typeText == u"e" || typeText == u"d") {
                    text = value;
                    decodeEscapes(text);
                } else {
                    // A number is a date only through its style. An index outside the table means
                    // no date format, and a value that does not parse is passed on by numberText()
                    // as written.
                    const DateKind kind =
                        style >= 0 && size_t(style) < pkg.styles.size() ? pkg.styles[size_t(style)] : DateKind::None;
                    double number = 0;
                    text = kind != DateKind::None && parseNumber(value, number)
                               ? serialToText(number, kind, pkg.date1904)
                               : numberText(value);
                }
            } else if (!formula.isEmpty()) {
                // Without a stored result the formula itself is shown, for example "=A1+B1". A
                // cell that has a result shows that instead.
                text = u'=' + formula;
            }
            // Empty cells do not lengthen the list, so a row ends at its last cell with text, and
            // a row of styled but empty cells never reaches the sink.
            if (text.isEmpty())
                continue;
            // Fills the gap with empty cells, so the position in the list is the column less one.
            // With A and D filled, the list has four entries.
            while (cells.size() < column)
                cells.append(QString());
            cells[column - 1] = std::move(text);
            hasValue = true;
        }
        // An XML error also ends the loops above, so without this test a row cut off in the middle
        // would go to the sink as complete.
        if (xml.hasError())
            return damaged();
        if (hasValue && !onRow(rowNumber, cells))
            return Status::Stopped;
        // Compares inflated bytes with the declared size, and reports at most once for every 256
        // KiB read.
        if (progress && device.done() - lastReport > 256 * 1024) {
            lastReport = device.done();
            progress(lastReport, size);
        }
    }
    // Known only at the end, when the sink already has the rows. A caller must discard them unless
    // the status is Ok, as writeCsv() does by removing its file.
    if (xml.hasError() || !device.finishedIntact())
        return damaged();
    if (progress)
        progress(size, size);
    return Status::Ok;
}

WorkbookReader::Status WorkbookReader::writeCsv(const QString& csvPath, qint64 maxBytes,
                                                const std::function<void(int)>& progress,
                                                const std::function<bool()>& stop)
{
    QFile out(csvPath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        m_error = QStringLiteral("no temporary file can be written");
        return Status::WriteFailed;
    }
    QByteArray buffer;
    buffer.reserve(1 << 20);
    qint64 written = 0;
    // Stays 0 until a row is written. Row 7 after row 3 gives 7 - 3 - 1 = 3 empty lines; a row
    // number that does not rise gives none.
    int lastRow = 0;
    bool tooBig = false;
    bool writeFailed = false;
    // Counts UTF-8 bytes, empty lines and quotes included, before they reach the file; exactly
    // maxBytes still passes. The file is written in blocks of 1 MiB or more. False makes the sink
    // stop readRows().
    auto put = [&](const QByteArray& bytes) {
        buffer += bytes;
        written += bytes.size();
        if (written > maxBytes) {
            tooBig = true;
            return false;
        }
        if (buffer.size() >= (1 << 20)) {
            writeFailed = out.write(buffer) != buffer.size();
            buffer.resize(0);
        }
        return !writeFailed;
    };
    QString line;
    int sinceStopCheck = 0;
    int lastPercent = 1;
    const Status status = readRows(
        [&](int row, const QStringList& cells) {
            if (++sinceStopCheck >= 1000) {
                sinceStopCheck = 0;
                if (stop && stop())
                    return false;
            }
            // Rows without a value between rows are empty lines, so every row after the first keeps
            // its place; the empty rows above the table are left out (they would only make lines of
            // nothing in front of it).
            if (lastRow > 0 && row > lastRow + 1 && !put(QByteArray(row - lastRow - 1, '\n')))
                return false;
            lastRow = row;
            line.resize(0);
            // Every cell is quoted, so commas and line breaks inside it stay in its field. A quote
            // is doubled: say "hi" becomes "say ""hi""".
            for (qsizetype i = 0; i < cells.size(); ++i) {
                if (i > 0)
                    line += u',';
                line += u'"';
                const QString& cell = cells[i];
                if (cell.contains(u'"')) {
                    QString doubled = cell;
                    doubled.replace(u'"', QStringLiteral("\"\""));
                    line += doubled;
                } else {
                    line += cell;
                }
                line += u'"';
            }
            line += u'\n';
            return put(line.toUtf8());
        },
        [&](qint64 done, qint64 total) {
            // This conversion is only the first five percent of the caller's scale. Half of the
            // sheet read gives 50 * 5 / 100 = 2, the first step that is reported, as lastPercent
            // starts at 1. A small sheet may report 5 alone.
            const int percent = total > 0 ? int(done * 5 / total) : 0;
            if (progress && percent > lastPercent) {
                lastPercent = percent;
                progress(percent);
            }
        });
    // What is left in the buffer, less than one block, matters only when all rows went through;
    // otherwise the file is removed below.
    if (status == Status::Ok && !buffer.isEmpty())
        writeFailed = out.write(buffer) != buffer.size();
    if (status == Status::Ok && !out.flush())
        writeFailed = true;
    out.close();
    // Tested before the status, because a refused put() ends readRows() as Stopped. The flags tell
    // the real cause; what is left after them is a true stop or damage in the sheet. In each case
    // the partial file is removed.
    if (tooBig) {
        out.remove();
        m_error = QStringLiteral("its text is larger than %1 MB").arg(maxBytes / MiB);
        return Status::TooBig;
    }
    if (writeFailed) {
        out.remove();
        m_error = QStringLiteral("no temporary file can be written");
        return Status::WriteFailed;
    }
    if (status != Status::Ok) {
        out.remove();
        return status;
    }
    return Status::Ok;
}
