#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// True when the file starts like a PCAP capture (either byte order, micro- or nanosecond time
// stamps) or a PCAPNG section; its name plays no part.
bool isPcapFile(const QString& path);

// Capture files are read as tshark's field lines of their syslog packets: tshark writes them into
// a private temporary "syslog.txt", which the file reader then reads.
namespace PcapConversion {

enum class Status { Converted, NoTshark, Failed };

struct Result
{
    Status status = Status::Failed;
    QString output; // the text file, when converted
    QString error; // tshark's own error text, when it failed
};

// Called about ten times a second while tshark runs, with the whole seconds waited so far; the
// caller keeps its window alive here. The conversion runs until tshark ends, however long.
using Progress = std::function<void(int seconds)>;

// Converts `path` with this machine's tshark, the date setting and the syslog ports.
Result convert(const QString& path, const Progress& progress = {});

// Runs `program` with `arguments`, its standard output into `output` (replaced). Converted means
// tshark ended normally, with exit code 0, or 2 (a file cut short in the middle of a packet), and
// wrote something; otherwise `output` is removed.
Result run(const QString& program, const QStringList& arguments, const QString& output, const Progress& progress = {});

} // namespace PcapConversion
