#pragma once

#include "import/formats/LineFormat.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The records of a CSV or TSV table, one physical line at a time. CSV fields may be quoted with
// '"': a doubled quote inside a quoted field is one quote, text after a closing quote goes on
// unquoted, and a line that ends inside quotes continues on the next line, the line break kept
// as the two characters backslash and n. TSV fields are split at every tab, without quoting.
// Kept for text (QString) and, for a quick pass over UTF-8 files, for their bytes.
template <typename Text, typename View, typename Char> class BasicTableRecord final
{
public:
    void setSeparator(char16_t separator) { m_separator = separator; }
    char16_t separator() const { return m_separator; }

    // Forgets a record under way: the next line starts a new one.
    void reset() { m_state = 0; }
    // True when the line completes a record. An empty line outside quotes is no record.
    bool feed(View line);
    // A record is under way: its last line ended inside quotes.
    bool open() const { return m_state != 0; }

    qsizetype fieldCount() const { return m_bounds.size() / 2; }
    View field(qsizetype i) const
    {
        return View(m_text).sliced(m_bounds[2 * i], m_bounds[2 * i + 1] - m_bounds[2 * i]);
    }
    // The field of the column, or an empty view when the record has no such field.
    View fieldOr(int column) const { return column < fieldCount() ? field(column) : View(); }

private:
    void closeField();

    char16_t m_separator = u',';
    int m_state = 0;
    Text m_text;
    qsizetype m_fieldStart = 0;
    QList<qsizetype> m_bounds; // start and end of each field in m_text
};

using TableRecord = BasicTableRecord<QString, QStringView, QChar>;
using ByteTableRecord = BasicTableRecord<QByteArray, QByteArrayView, char>;

// Format Table: CSV or TSV with a header row that names a time and a message column (converted
// workbooks too), in any order; more columns are used when present. Every record becomes one
// display line; records without a time give none.
class TableFormat final : public LineFormat
{
public:
    explicit TableFormat(ConversionContext& context)
        : LineFormat(LogFormat::Table, context)
    { }

    // A header row, then a first record with a time and a message. Reads on from the header to
    // the end of that record (at most 1 MiB).
    bool detect(QStringView line, LineReader& reader) override;
    // False while a record is incomplete, and for a record without a time.
    bool convert(QString& line, QString& host, LineReader& reader) override;

    // Maps the header row's fields to the columns, with the current separator; true when it names
    // a time and a message column.
    bool mapHeader(QStringView header);
    void setSeparator(char16_t separator) { m_record.setSeparator(separator); }
    char16_t separator() const { return m_record.separator(); }

    // Column indexes of a kind, in the order of its header names (not of the header's fields).
    const QList<int>& timeColumns() const { return m_timeColumns; }
    const QList<int>& hostColumns() const { return m_hostColumns; }
    const QList<int>& messageColumns() const { return m_messageColumns; }

    // Removes pairs of anonymisation markers ("<IP>" and "</IP>" and the like) from a message,
    // keeping the text between them; a marker without its partner stays.
    static void stripMaskTags(QString& message);

private:
    bool splitRow(QString& host);

    TableRecord m_record;
    QList<int> m_timeColumns, m_facilityColumns, m_severityColumns, m_hostColumns, m_pidColumns, m_deviceNameColumns,
        m_messageColumns;
    bool m_priorityFromMessage = false;
    // Kept from row to row so that a row costs no allocation but its display line.
    QString m_time, m_hostText, m_facility, m_severity, m_message, m_out;
};
