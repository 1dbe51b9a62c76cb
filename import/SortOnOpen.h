#pragma once

#include <QString>

#include <functional>

class QFile;
class TableFormat;

// Puts the records of a file that turn out to be out of order into time order before the file
// is loaded, in a copy that is read instead of the file. The copy holds the file's bytes as they
// are: its lines before the one that decided its format first (so the same lines are shown as
// read), then the records by (time stamp, "[S=" number, place in the file). Only offsets are
// kept in memory, never the text.
namespace SortOnOpen {

enum class Result {
    InOrder, // nothing to do: read the file itself
    Sorted, // the copy was written
    Failed, // out of order, but the copy could not be written: read the file itself
    Stopped,
};

using StopCheck = std::function<bool()>;

// Line formats whose messages carry "[S=" tags (Hadrix, tag lines, standard syslog). A record is
// a line with a sequence tag and the lines after it; the first eleven records decide: the file is
// out of order when a tag followed by "[SID" or "[BID" has a smaller number than the one before
// it (call detail records, "local1.", count apart). `start` is the byte offset of the line that
// decided the format.
Result sortRecords(QFile& file, qint64 start, const QString& copyPath, const StopCheck& stop = {});

// Table files, always read in full: out of order when a row of a host is older than the row of
// that host before it (or as old, with a smaller "[S=" number). `start` is the offset of the
// header row, which `table` has mapped.
Result sortTableRows(QFile& file, qint64 start, const TableFormat& table, const QString& copyPath,
                     const StopCheck& stop = {});

} // namespace SortOnOpen
