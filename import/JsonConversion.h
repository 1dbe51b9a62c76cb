#pragma once

#include <QString>

#include <functional>

// Query exports in JSON (an array of tables; the rows of the first "PrimaryResult" table are the
// log) are read as syslog text: one line per row with time, host, priority and message.
namespace JsonConversion {

enum class Result {
    Converted,
    // Larger than any file the reader takes; refused before it is parsed.
    TooBig,
    // Not JSON, not an array, no result table, no time or message column, or not writable.
    NotConverted,
};

// Called with the share of rows written, 0 to 100.
using Progress = std::function<void(int percent)>;

// Writes the lines into `output` (replaced). Unless converted, `reason` (when given) says why.
Result convert(const QString& path, const QString& output, const Progress& progress = {}, QString* reason = nullptr);
// Writes them into the private temporary "json.txt"; `out` receives its path.
Result convertFile(const QString& path, QString& out, const Progress& progress = {}, QString* reason = nullptr);

} // namespace JsonConversion
