#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Reads the current worksheet of an XLSX workbook, streamed: the package's parts are read in
// place from the ZIP archive (nothing of it is written to disk under its own names), and the
// rows of the sheet reach the caller one at a time, so memory does not grow with the sheet.
// The sheet's size is taken from the cells it holds, not from its <dimension>.
//
// Cell values as text: strings (shared, inline, rich text) with their _xHHHH_ escapes decoded;
// numbers in their shortest form; numbers with a date or time format as "yyyy-MM-ddTHH:mm:ss.zzz",
// "yyyy-MM-dd" or "HH:mm:ss.zzz"; booleans "true" and "false"; error values as written; a formula
// cell its cached result, or "=" and the formula when the workbook holds none.
class WorkbookReader final
{
public:
    enum class Status {
        Ok,
        NotWorkbook, // not a ZIP archive at all
        Damaged, // an archive that is not a readable workbook
        TooBig, // a part declared larger than any workbook part can be, or the output limit
        Stopped,
        WriteFailed,
    };

    explicit WorkbookReader(const QString& path);
    ~WorkbookReader();
    WorkbookReader(const WorkbookReader&) = delete;
    WorkbookReader& operator=(const WorkbookReader&) = delete;

    // Polled while the shared strings and the sheet are read: true ends the read (Stopped).
    void setStopCheck(std::function<bool()> stop) { m_stop = std::move(stop); }

    // Opens the package and reads the workbook, its styles and its shared strings.
    Status open();
    // Why open() or a read failed, for the user.
    QString errorText() const { return m_error; }

    // Streams the rows of the current worksheet in file order: the row number (from 1) and its
    // cells from column 1 on, up to its last cell with a value (earlier empty cells are empty
    // texts). Rows without any value are not passed. Stops when onRow returns false (Stopped).
    // `progress` gets the bytes of the sheet read so far and its whole size.
    using RowSink = std::function<bool(int row, const QStringList& cells)>;
    using Progress = std::function<void(qint64 done, qint64 total)>;
    Status readRows(const RowSink& onRow, const Progress& progress = {});

    // Writes the sheet as CSV text in UTF-8, every cell quoted with its quotes doubled, one row per
    // line from the first row with a value on, empty rows as empty lines, columns counted from 1 (a
    // table starting at C3 gives two empty leading fields). TooBig, and no file, when the text would
    // pass maxBytes. `progress` gets 1 to 5 as the sheet is read; `stop` is polled.
    Status writeCsv(const QString& csvPath, qint64 maxBytes, const std::function<void(int)>& progress,
                    const std::function<bool()>& stop);

    // Excel's serial day number as a date and time text of the given kind (a date system from
    // 1904 when asked for).
    enum class DateKind { None, Date, Time, DateTime };
    static QString serialToText(double serial, DateKind kind, bool from1904);
    // What a number format shows: a date, a time, both, or neither.
    static DateKind formatKind(int numFmtId, const QString& formatCode);

private:
    struct Package;
    std::unique_ptr<Package> m_package;
    QString m_path;
    QString m_error;
    std::function<bool()> m_stop;
};
