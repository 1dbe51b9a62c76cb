// The table formats and sorting on open, each load in a process of its own so that its peak
// memory is its own:
//   - CSV and TSV of 300 MiB to display lines, beside standard syslog text of the same messages;
//   - an XLSX workbook of 200,000 rows opened and shown in the main window, and the peak memory of
//     loading workbooks of 50,000 and 200,000 rows;
//   - a 300 MiB standard file found out of order, beside the same file in order.
// Usage: bench_formats (everything), or bench_formats load|convert|window <file> (one measurement).
#include "import/FileReader.h"
#include "import/WorkbookReader.h"
#include "settings/Settings.h"
#include "tests/support/MainWindowProbe.h"
#include "views/TabWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <cstdio>
#include <sys/resource.h>
#include <tuple>

namespace {

// An upper bound in bytes, not an exact size: writeText stops before the pair of records that
// would pass it, so a file ends up short of it by less than one pair. In the decimal megabytes
// printed below it is about 314.6 MB.
constexpr qint64 TargetBytes = 300LL * 1024 * 1024;

// User plus system time of the whole process so far, all threads included. The value is a running
// total, so a caller takes it before and after the work and subtracts.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The peak resident size of this process as the kernel records it, or -1 if the status file cannot
// be opened or has no such line. The mark belongs to the address space made when the program is
// executed, so a child's figure leaves out what its parent held.
long peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmHWM:   123456 kB" loses its six-character label and the padding, and the
    // part before the unit, 123456, is the result in kB.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// The fields of one record, still free of any format. record() adds the separators and quotes for
// text files, and writeWorkbook() takes only the text from here and works out the time and host
// again as cell values.
struct Message
{
    QByteArray time; // 2023-03-17 13:25:58.123
    QByteArray host;
    QByteArray severity;
    QByteArray text;
};

Message message(qint64 i)
{
    // The clock starts again at midnight of the same date after 86400 records, while the number in
    // the S and SID tags goes on rising.
    const int second = int(i % 86400);
    char time[32];
    std::snprintf(time, sizeof time, "2023-03-17 %02d:%02d:%02d.%03d", second / 3600, second / 60 % 60, second % 60,
                  int(i % 1000));
    static const char* const severities[] = {"notice", "info", "warning", "err"};
    const QByteArray n = QByteArray::number(i);
    return {time, "10.0.1." + QByteArray::number(i % 8), severities[i % 4],
            "[S=" + n + "] [SID=a1b2c3:1:" + n + "] Incoming SIP message from 10.20.30.40:5060, call " + n};
}

// The layout of a text file. Standard and Untagged are both syslog lines, but only Standard keeps
// the S and SID tags of the message.
enum class Kind { Standard, Untagged, Csv, Tsv };

// One finished line for a message, its newline included. Fields go in as they are, without
// escaping, so message() must not start to produce quotes, tabs or line breaks.
QByteArray record(Kind kind, const Message& m)
{
    switch (kind) {
    case Kind::Standard:
        return m.time + ' ' + m.host + " local3." + m.severity + ' ' + m.text + '\n';
    case Kind::Untagged:
        // The message ends in "call N", so the part after its last space is the number. Record 42
        // becomes "Call 42 connected to trunk group 3", with no tag left in it.
        return m.time + ' ' + m.host + " local3." + m.severity + " Call " + m.text.mid(m.text.lastIndexOf(' ') + 1)
               + " connected to trunk group 3, codec G711A, ptime 20 ms\n";
    case Kind::Csv:
        // The message contains a comma, after the port number, so it needs the quotes: without
        // them a CSV parser would cut it into two fields.
        return '"' + m.time + "\"," + m.host + ",local3," + m.severity + ",\"" + m.text + "\"\n";
    case Kind::Tsv:
        return m.time + '\t' + m.host + "\tlocal3\t" + m.severity + '\t' + m.text + '\n';
    }
    return {};
}

// About 300 MiB of records; `shuffled` swaps every pair of records, so the file is out of order.
// The number of records, or -1.
qint64 writeText(const QString& path, Kind kind, bool shuffled = false)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return -1;
    // The tables begin with a header row. It counts towards the file size but not towards the
    // returned number of records, which main() compares with the lines the reader reports.
    if (kind == Kind::Csv)
        file.write("Time,Host,Facility,Severity,Message\n");
    else if (kind == Kind::Tsv)
        file.write("Time\tHost\tFacility\tSeverity\tMessage\n");
    QByteArray block;
    qint64 i = 0;
    // Records are made in pairs so that a swap stays within one step: the shuffled order is 1, 0,
    // 3, 2 and so on. Since the size test sees the same sum in either order, shuffled and ordered
    // files of one kind stop at the same record.
    for (;; i += 2) {
        const QByteArray a = record(kind, message(i));
        const QByteArray b = record(kind, message(i + 1));
        // The bytes still waiting in the block must be counted with those in the file, or the file
        // could pass the target by up to a block.
        if (file.size() + block.size() + a.size() + b.size() > TargetBytes)
            break;
        block += shuffled ? b + a : a + b;
        // Writing about 1 MiB at a time keeps the block small however large the file grows.
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
    // The pair that did not fit began at i, so records 0 to i - 1 were written and i is their
    // number.
    return i;
}

// Adds one file to the open archive and reports whether all its bytes were taken. The part is
// closed when it goes out of scope, before the caller adds the next one.
bool addPart(QuaZip& zip, const QString& name, const QByteArray& data)
{
    QuaZipFile part(&zip);
    if (!part.open(QIODevice::WriteOnly, QuaZipNewInfo(name)))
        return false;
    return part.write(data) == data.size();
}

// A workbook as spreadsheet programs write it: shared strings, a typed date column.
bool writeWorkbook(const QString& path, int rows)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    // Each later step begins with "ok &&", so after the first failure no more parts are added, yet
    // control still reaches the close at the end.
    bool ok = addPart(zip, QStringLiteral("[Content_Types].xml"), "<Types/>");
    ok = ok
         && addPart(zip, QStringLiteral("_rels/.rels"),
                    "<Relationships><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                    "officeDocument/2006/relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"
                    "</Relationships>");
    ok = ok
         && addPart(zip, QStringLiteral("xl/workbook.xml"),
                    "<workbook " + ns
                        + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                          "relationships\"><sheets><sheet name=\"Log\" sheetId=\"1\" "
                          "r:id=\"rId1\"/></sheets></workbook>");
    ok = ok
         && addPart(zip, QStringLiteral("xl/_rels/workbook.xml.rels"),
                    "<Relationships><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/"
                    "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                    "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId3\" Type=\"http://"
                    "schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
                    "Target=\"sharedStrings.xml\"/></Relationships>");
    // Cells refer to the cellXfs entries by position. Entry 1 uses number format 164, the date
    // pattern, so a cell with s="1" is a date while its stored value is a plain number.
    ok = ok
         && addPart(zip, QStringLiteral("xl/styles.xml"),
                    "<styleSheet " + ns
                        + "><numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd "
                          "hh:mm:ss.000\"/></numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs>"
                          "</styleSheet>");
    // Cells hold positions in this table, so the order of the additions matters: 0 to 2 are the
    // column titles, 3 to 10 the eight hosts, and the message of record i is at 11 + i. Another
    // string put in before the messages would shift the indexes used in the sheet below.
    QByteArray strings = "<sst " + ns + "><si><t>Time</t></si><si><t>Host</t></si><si><t>Message</t></si>";
    for (int h = 0; h < 8; ++h)
        strings += "<si><t>10.0.1." + QByteArray::number(h) + "</t></si>";
    QByteArray sheet = "<worksheet " + ns
                       + "><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c>"
                         "<c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c></row>";
    for (int i = 0; i < rows; ++i) {
        const Message m = message(i);
        // The text goes into the XML unescaped, which holds as long as message() produces no
        // ampersand or angle bracket.
        strings += "<si><t>" + m.text + "</t></si>";
        // Sheet rows count from 1 and the titles take row 1, so record 0 stands in row 2.
        const QByteArray r = QByteArray::number(i + 2);
        // Spreadsheet dates count days, with the time of day as the fraction: 45002 is 2023-03-17,
        // and record 43200 gets 45002.5, noon. The milliseconds that message() adds are not
        // carried over.
        const double serial = 45002.0 + double(i % 86400) / 86400.0;
        sheet += "<row r=\"" + r + "\"><c r=\"A" + r + "\" s=\"1\"><v>" + QByteArray::number(serial, 'f', 8)
                 + "</v></c><c r=\"B" + r + "\" t=\"s\"><v>" + QByteArray::number(3 + i % 8) + "</v></c><c r=\"C" + r
                 + "\" t=\"s\"><v>" + QByteArray::number(11 + i) + "</v></c></row>";
    }
    strings += "</sst>";
    sheet += "</sheetData></worksheet>";
    ok = ok && addPart(zip, QStringLiteral("xl/sharedStrings.xml"), strings);
    ok = ok && addPart(zip, QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
    zip.close();
    // The error code is read after the close because the archive's directory is written then, and
    // that step can fail although every part was added.
    return ok && zip.getZipError() == 0;
}

// One load through the file reader, the consumer discarding the text: seconds, lines, peak kB.
int loadOnce(const QString& path)
{
    int argc = 1;
    char name[] = "bench_formats";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qint64 lines = 0;
    auto* reader = new FileReader(nullptr, false);
    // The slots have the application object as context, so they run in the main thread. The reader
    // waits for each one to return, so texts do not pile up and add to the measured peak. The
    // consumer owns the text it receives and has to delete it.
    QObject::connect(
        reader, &FileReader::readData, &app, [](QString* text, const QString&) { delete text; },
        Qt::BlockingQueuedConnection);
    QObject::connect(
        reader, &FileReader::readLines, &app, [&](int n, int, int) { lines += n; }, Qt::BlockingQueuedConnection);
    // The signal comes from the reader's thread and is queued for the main one. Even if the reader
    // ends before exec() starts, the quit waits in the queue and still ends the loop.
    QObject::connect(reader, &QThread::finished, &app, [&] { app.quit(); });
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = cpuSeconds();
    reader->readFile(path);
    app.exec();
    // measure() takes these fields by position, so their order is fixed: seconds, lines, peak and,
    // for loads alone, processor time.
    std::printf("%.3f %lld %ld %.3f\n", double(timer.nsecsElapsed()) / 1e9, static_cast<long long>(lines),
                peakKilobytes(), cpuSeconds() - cpuStart);
    delete reader;
    return 0;
}

// The workbook converted to its CSV text, alone: seconds, bytes written, peak kB.
int convertOnce(const QString& path)
{
    int argc = 1;
    char name[] = "bench_formats";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    WorkbookReader workbook(path);
    const QString csv = path + QStringLiteral(".csv");
    // A failure returns without printing, and the parent then keeps the default figures. The CSV
    // is written beside the workbook, inside the parent's temporary directory, and goes away with
    // it.
    if (workbook.open() != WorkbookReader::Status::Ok
        || workbook.writeCsv(csv, FileReader::MaxFileSize, {}, {}) != WorkbookReader::Status::Ok)
        return 1;
    std::printf("%.3f %lld %ld\n", double(timer.nsecsElapsed()) / 1e9, static_cast<long long>(QFile(csv).size()),
                peakKilobytes());
    return 0;
}

// The file opened in the main window (offscreen) until its lines are in the views: seconds,
// lines shown, peak kB.
int showOnce(const QString& path)
{
    // Qt picks its platform plugin while the application object is constructed, so the variable
    // must be set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_formats";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    MainWindow window(QString(), false, false, false);
    MainWindowProbe probe(&window);
    QElapsedTimer timer;
    timer.start();
    probe.openFiles({path}, false);
    // The window works through this thread's event loop, so events have to be handled while
    // waiting. Each call handles them for up to about 50 ms and then the probe is asked again.
    while (probe.reading())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The time is taken before the lines are counted, so the walk over the tabs is not part of it.
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    qint64 lines = 0;
    // An empty document already has one block, so one is taken off for each view and an empty view
    // adds 0. Tabs that hold some other kind of widget are skipped.
    for (int i = 0; i < probe.tabs()->count(); ++i)
        if (auto* view = qobject_cast<QPlainTextEdit*>(probe.tabs()->widget(i)))
            lines += view->document()->blockCount() - 1;
    std::printf("%.3f %lld %ld\n", seconds, static_cast<long long>(lines), peakKilobytes());
    return 0;
}

// What one child process reported. The defaults stand for a child that printed no usable result:
// seconds of -1 cannot come from a real run, and 0 lines fails the comparison with the expected
// count.
struct Figures
{
    double seconds = -1;
    // In convert mode this field carries the size of the CSV text in bytes instead.
    qint64 lines = 0;
    long peakKb = 0;
    double cpu = 0; // loads only: processor time of the reader process, all threads
};

// Starts this same program again in the given mode, waits for it without a time limit and parses
// the line it prints. The settings file goes along in the environment, since the command line has
// room for only a mode and a path.
Figures measure(const QString& mode, const QString& path, const QString& settings)
{
    QProcess child;
    QStringList arguments{mode, path};
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLON_BENCH_SETTINGS"), settings);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    child.waitForFinished(-1);
    const QList<QByteArray> parts = child.readAllStandardOutput().trimmed().split(' ');
    Figures f;
    if (parts.size() >= 3) {
        f.seconds = parts[0].toDouble();
        f.lines = parts[1].toLongLong();
        f.peakKb = parts[2].toLong();
        // Only loads print a fourth field. For the other modes value() gives an empty array, which
        // converts to 0.
        f.cpu = parts.value(3).toDouble();
    }
    return f;
}

double megabytes(const QString& path)
{
    return double(QFile(path).size()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    // Two arguments mark a child started by measure(). It must load the settings before any reader
    // or window is made, and a mode that is neither "window" nor "convert" counts as a load.
    if (argc == 3) {
        Settings::initWithFile(qEnvironmentVariable("QUILLON_BENCH_SETTINGS"));
        const QString path = QString::fromLocal8Bit(argv[2]);
        if (qstrcmp(argv[1], "window") == 0)
            return showOnce(path);
        return qstrcmp(argv[1], "convert") == 0 ? convertOnce(path) : loadOnce(path);
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString settings = dir.filePath(QStringLiteral("settings.ini"));
    {
        // The children share no memory with this process and know these values only from the file,
        // so sync() has to write them out before the first measurement.
        Settings::initWithFile(settings);
        Settings* s = Settings::instance();
        s->setValue(QStringLiteral("Syslog/AutoStartSyslog"), false);
        s->setValue(QStringLiteral("Syslog/SyslogPort"), 0);
        s->setValue(QStringLiteral("Upgrade/CheckNewVersion"), false);
        s->setValue(QStringLiteral("File/SortOnOpen"), true);
        s->sync();
    }
    bool complete = true;

    // Tables beside standard text of the same messages.
    const QString standard = dir.filePath(QStringLiteral("standard.log"));
    const QString csv = dir.filePath(QStringLiteral("table.csv"));
    const QString tsv = dir.filePath(QStringLiteral("table.tsv"));
    const qint64 standardRecords = writeText(standard, Kind::Standard);
    const qint64 csvRecords = writeText(csv, Kind::Csv);
    const qint64 tsvRecords = writeText(tsv, Kind::Tsv);
    if (standardRecords < 0 || csvRecords < 0 || tsvRecords < 0)
        return 1;
    const Figures base = measure(QStringLiteral("load"), standard, settings);
    std::printf("standard syslog: %.1f MB in %.3f s, %.0f MB/s, %lld lines, %.2f s CPU\n", megabytes(standard),
                base.seconds, megabytes(standard) / base.seconds, static_cast<long long>(base.lines), base.cpu);
    // From here on a wrong line count clears the flag but does not stop the run, so the remaining
    // figures are still printed.
    complete = base.lines == standardRecords;
    for (const auto& [name, path, records] : {std::tuple{"CSV", csv, csvRecords}, std::tuple{"TSV", tsv, tsvRecords}}) {
        const Figures f = measure(QStringLiteral("load"), path, settings);
        const double rate = megabytes(path) / f.seconds;
        std::printf("%s to display lines: %.1f MB in %.3f s, %.0f MB/s (floor 100 MB/s), %lld lines, "
                    "%.2f x the standard reader's rate, %.2f s CPU (%.2f x the standard reader's), peak %.0f MB\n",
                    name, megabytes(path), f.seconds, rate, static_cast<long long>(f.lines),
                    rate / (megabytes(standard) / base.seconds), f.cpu, f.cpu / base.cpu, double(f.peakKb) / 1024);
        complete = complete && f.lines == records;
    }
    // The two tables are no longer needed and take about 300 MiB each. The standard file stays,
    // because the sorting part below reads it again.
    QFile::remove(csv);
    QFile::remove(tsv);

    // Workbooks.
    for (const int rows : {50000, 200000}) {
        const QString workbook = dir.filePath(QStringLiteral("rows%1.xlsx").arg(rows));
        if (!writeWorkbook(workbook, rows))
            return 1;
        // The conversion is measured alone first, so its share of the full load that follows can
        // be told.
        const Figures c = measure(QStringLiteral("convert"), workbook, settings);
        std::printf("XLSX of %d rows converted to CSV: %.3f s, %.1f MB of text, peak %.0f MB\n", rows, c.seconds,
                    double(c.lines) / 1e6, double(c.peakKb) / 1024);
        const Figures f = measure(QStringLiteral("load"), workbook, settings);
        std::printf("XLSX of %d rows (%.1f MB) through the reader: %.3f s, %lld lines, peak %.0f MB\n", rows,
                    megabytes(workbook), f.seconds, static_cast<long long>(f.lines), double(f.peakKb) / 1024);
        // The title row is not among the lines the reader reports, so the count must equal the
        // data rows exactly.
        complete = complete && f.lines == rows;
        if (rows == 200000) {
            const Figures w = measure(QStringLiteral("window"), workbook, settings);
            std::printf("XLSX of %d rows opened and shown in the main window: %.3f s (ceiling 5 s), %lld lines "
                        "shown, peak %.0f MB\n",
                        rows, w.seconds, static_cast<long long>(w.lines), double(w.peakKb) / 1024);
        }
    }

    // Sort on open.
    const QString unsorted = dir.filePath(QStringLiteral("unsorted.log"));
    // Both files hold the same records, so any other count, -1 included, means the file was not
    // written as intended.
    if (writeText(unsorted, Kind::Standard, true) != standardRecords)
        return 1;
    // The ordered file is measured again here, right beside the unsorted one, instead of reusing
    // the first figure of the run.
    const Figures inOrder = measure(QStringLiteral("load"), standard, settings);
    const Figures sorted = measure(QStringLiteral("load"), unsorted, settings);
    const double size = double(QFile(unsorted).size());
    // The peak is in kB and the size in bytes, hence the factor 1024: a peak of 614400 kB for a
    // file of 314572800 bytes prints as 2.00.
    std::printf("in order: %.3f s, peak %.0f MB (%.2f x the file)\n", inOrder.seconds, double(inOrder.peakKb) / 1024,
                double(inOrder.peakKb) * 1024 / size);
    std::printf("out of order, sorted on open: %.3f s (%.2f x in order, ceiling 2), peak %.0f MB (%.2f x the file, "
                "ceiling 2.5), %lld lines\n",
                sorted.seconds, sorted.seconds / inOrder.seconds, double(sorted.peakKb) / 1024,
                double(sorted.peakKb) * 1024 / size, static_cast<long long>(sorted.lines));
    // Sorting may move lines but must not lose or repeat any.
    complete = complete && sorted.lines == inOrder.lines;
    QFile::remove(unsorted);

    // Without sequence tags nothing tells an untagged file is in order before its end: the order
    // test reads it whole, which costs this beside not testing at all.
    const QString untagged = dir.filePath(QStringLiteral("untagged.log"));
    const QString noSort = dir.filePath(QStringLiteral("nosort.ini"));
    {
        // The inner scope matters: QSettings writes the file at the latest when it is destroyed,
        // which has to happen before a child reads it.
        QSettings ini(noSort, QSettings::IniFormat);
        ini.setValue(QStringLiteral("File/SortOnOpen"), false);
    }
    if (writeText(untagged, Kind::Untagged) < 0)
        return 1;
    const Figures tested = measure(QStringLiteral("load"), untagged, settings);
    const Figures untested = measure(QStringLiteral("load"), untagged, noSort);
    std::printf("untagged file, read whole by the order test: %.3f s, without the test: %.3f s (%.2f x)\n",
                tested.seconds, untested.seconds, tested.seconds / untested.seconds);
    // The exit code is 2 if a compared line count was wrong and 1 if an input file could not be
    // made. The speed and memory limits in the printed text do not affect it.
    return complete ? 0 : 2;
}
