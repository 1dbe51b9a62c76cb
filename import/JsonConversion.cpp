/*
 * Turns a query export held in JSON into plain syslog text, one line per table row. convert()
 * checks the size, parses the whole file in memory, finds the result table, maps its column names
 * to roles through roleOf() and then writes the rows from those column positions. convertFile()
 * picks the temporary path and passes on to convert(). Nothing is kept between calls; the outcome
 * comes back as a Result, the reason through an optional pointer.
 */
#include "import/JsonConversion.h"

#include "import/FileReader.h"
#include "import/TempFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <array>

namespace JsonConversion {

namespace {

// Unscoped so that a role can index the column array; RoleCount is the size of that array and has
// to stay last.
enum Role { Time, Host, Priority, Facility, Severity, Message, RoleCount };

// Takes the name already in lower case, since the comparison is exact. Several names may share a
// role; -1 marks a column the output does not use.
int roleOf(const QString& lowerName)
{
    static const struct
    {
        QLatin1StringView name;
        Role role;
    } names[] = {
        {QLatin1StringView("time"), Time},
        {QLatin1StringView("timestamp"), Time},
        {QLatin1StringView("ip"), Host},
        {QLatin1StringView("host"), Host},
        {QLatin1StringView("priority"), Priority},
        {QLatin1StringView("facility.severity"), Priority},
        {QLatin1StringView("severity.facility"), Priority},
        {QLatin1StringView("facility"), Facility},
        {QLatin1StringView("severity"), Severity},
        {QLatin1StringView("msg"), Message},
        {QLatin1StringView("text"), Message},
        {QLatin1StringView("txt"), Message},
    };
    for (const auto& n : names) {
        if (lowerName == n.name)
            return n.role;
    }
    return -1;
}

// A number, null or other value that is not a string reads as empty text.
QString cellText(const QJsonArray& cells, int index)
{
    const QJsonValue v = cells.at(index);
    return v.isString() ? v.toString() : QString();
}

// "notice.local3" and the like become "local3.notice"; other texts stay as they are.
void putFacilityFirst(QString& priority)
{
    // The dot belongs to the prefix, so only a whole first word is moved: "error.local0" loses
    // "error." and gains ".err", giving "local0.err".
    static const struct
    {
        QLatin1StringView prefix;
        QLatin1StringView suffix;
    } swaps[] = {
        {QLatin1StringView("notice."), QLatin1StringView(".notice")},
        {QLatin1StringView("info."), QLatin1StringView(".info")},
        {QLatin1StringView("debug."), QLatin1StringView(".debug")},
        {QLatin1StringView("err."), QLatin1StringView(".err")},
        {QLatin1StringView("error."), QLatin1StringView(".err")},
        {QLatin1StringView("warning."), QLatin1StringView(".warning")},
    };
    for (const auto& s : swaps) {
        if (priority.startsWith(s.prefix)) {
            priority.remove(0, s.prefix.size());
            priority += s.suffix;
            return;
        }
    }
}

} // namespace

Result convert(const QString& path, const QString& output, const Progress& progress, QString* reason)
{
    const auto fail = [reason](const QString& why) {
        if (reason)
            *reason = why;
        return Result::NotConverted;
    };
    // The old output goes first, so that no earlier result can be taken for this one when a check
    // below refuses the file.
    QFile::remove(output);
    if (QFileInfo(path).size() > FileReader::MaxFileSize)
        return Result::TooBig;

    QByteArray data;
    if (QFile in(path); in.open(QIODevice::ReadOnly))
        data = in.readAll();
    // An unreadable file leaves data empty, and empty input is a parse error as well, so it is
    // refused here.
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &parseError);
    // The parsed document does not need the raw bytes any more; dropping them lowers the peak
    // memory while the rows are written.
    data.clear();
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("Not JSON: %1 at offset %2.").arg(parseError.errorString()).arg(parseError.offset));
    if (!doc.isArray())
        return fail(QStringLiteral("The file holds no array of result tables."));

    const QJsonArray tables = doc.array();
    for (const QJsonValue& t : tables) {
        if (!t.isObject())
            continue;
        const QJsonObject table = t.toObject();
        const QJsonValue name = table.value(QLatin1StringView("TableName"));
        const QJsonValue columns = table.value(QLatin1StringView("Columns"));
        if (!name.isString() || name.toString() != QLatin1StringView("PrimaryResult") || !columns.isArray())
            continue;

        // -1 means no such column. When two columns share a role the later one wins, as with
        // "time" followed by "timestamp".
        std::array<int, RoleCount> column;
        column.fill(-1);
        const QJsonArray columnList = columns.toArray();
        for (int i = 0; i < columnList.size(); ++i) {
            const QJsonObject c = columnList.at(i).toObject();
            if (!c.contains(QLatin1StringView("ColumnName")))
                continue;
            if (const int role = roleOf(c.value(QLatin1StringView("ColumnName")).toString().toLower()); role >= 0)
                column[size_t(role)] = i;
        }
        if (column[Time] < 0 || column[Message] < 0)
            return fail(QStringLiteral("The \"PrimaryResult\" table has no time or no message column."));
        const QJsonValue rowsValue = table.value(QLatin1StringView("Rows"));
        if (!rowsValue.isArray())
            continue;

        QFile out(output);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return fail(QStringLiteral("Can't write %1: %2").arg(QDir::toNativeSeparators(output), out.errorString()));
        const QJsonArray rows = rowsValue.toArray();
        // A row has to reach the highest column in use: with the time at 0 and the message at 4,
        // rows of fewer than five cells are left out.
        const int lastColumn = *std::max_element(column.cbegin(), column.cend());
        const qsizetype total = rows.size();
        int reported = -1;
        QString line;
        for (qsizetype r = 0; r < total; ++r) {
            const QJsonValue rowValue = rows.at(r);
            const QJsonArray cells = rowValue.isArray() ? rowValue.toArray() : QJsonArray();
            if (lastColumn < cells.size()) {
                QString priority;
                // A combined column wins over separate ones; otherwise "local3" and "notice" are
                // joined to "local3.notice".
                if (column[Priority] >= 0) {
                    priority = cellText(cells, column[Priority]);
                } else if (column[Facility] >= 0) {
                    priority = cellText(cells, column[Facility]);
                    if (column[Severity] >= 0)
                        priority += u'.' + cellText(cells, column[Severity]);
                } else if (column[Severity] >= 0) {
                    priority = cellText(cells, column[Severity]);
                }
                putFacilityFirst(priority);

                line = cellText(cells, column[Time]) + u' '
                       + (column[Host] >= 0 ? cellText(cells, column[Host]) : QStringLiteral("127.0.0.1")) + u' ';
                if (!priority.isEmpty())
                    line += priority + u' ';
                line += cellText(cells, column[Message]) + u'\n';
                out.write(line.toUtf8());
            }
            if (progress) {
                // Reported only when the whole percentage changes. Of 1000 rows the first gives 0
                // and the tenth 1; rows left out count too, so the last gives 100.
                if (const int percent = int((r + 1) * 100 / total); percent != reported) {
                    reported = percent;
                    progress(percent);
                }
            }
        }
        // Writes are buffered, so a full disk may show only at the flush; error() also catches a
        // write that failed earlier in the loop.
        if (out.flush() && out.error() == QFileDevice::NoError)
            return Result::Converted;
        // A table cut short by a full disk is not shown as if it were whole.
        const QString error = out.errorString();
        // The reason was copied beforehand because closing clears it, and Windows does not delete
        // a file that is still open.
        out.close();
        QFile::remove(output);
        return fail(QStringLiteral("Can't write %1: %2").arg(QDir::toNativeSeparators(output), error));
    }
    return fail(QStringLiteral("No \"PrimaryResult\" table with rows was found."));
}

Result convertFile(const QString& path, QString& out, const Progress& progress, QString* reason)
{
    out = privateTempPath(QStringLiteral("json.txt"));
    if (out.isEmpty()) {
        if (reason)
            *reason = QStringLiteral("No private temporary directory could be made.");
        return Result::NotConverted;
    }
    return convert(path, out, progress, reason);
}

} // namespace JsonConversion
