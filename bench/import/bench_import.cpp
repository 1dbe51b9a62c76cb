// A 300 MiB standard syslog text file read into display lines by the file reader, the
// consumer discarding them, beside a bare memchr line count of the same file (page cache warm).
#include "import/FileReader.h"
#include "import/LineReader.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Processor time used so far by all threads of the process. The benchmark subtracts two readings,
// so time spent on earlier runs drops out.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The sample has exactly this many bytes, so the rates can be worked out from the constant without
// asking for the file's size.
constexpr qint64 TargetBytes = 300LL * 1024 * 1024;

// Writes 20000 lines in four syslog layouts, repeats that block until less than another one is
// sure to fit, and fills the rest with whole lines. It returns true only if the file has exactly
// the target size, which also catches a write that fell short.
bool writeSample(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray dev = "10.0.1." + QByteArray::number(i % 8);
        switch (i % 4) {
        case 0:
            // Adding 10 keeps the seconds at two digits, and adding 100 in the next case keeps the
            // milliseconds at three, so no zero padding is needed.
            block += "<134>Mar 17 13:25:" + QByteArray::number(10 + i % 50) + ' ' + dev + " [S=" + n
                     + "] [SID=a1b2c3:1:" + n + "] (N " + n
                     + ") Call connected to trunk group 3, codec G711A, ptime 20\n";
            break;
        case 1:
            block += "2023-03-17T13:25:58." + QByteArray::number(100 + i % 900) + "Z " + dev + " local3.notice [S=" + n
                     + "] [SID=a1b2c3:1:" + n + "] Incoming SIP message from 10.20.30.40:5060 via UDP\n";
            break;
        case 2:
            block +=
                "13:25:58.962 " + dev + " <157>[S=" + n + "] ( lgr_flow)(" + n + ") | Resource allocated for session\n";
            break;
        default:
            block +=
                "Mar 17 13:25:59 " + dev + " local0.warning: [S=" + n + "] Packet loss above threshold on channel 7\n";
            break;
        }
    }
    // The loop ends with at least 1 and at most one block's worth of bytes left to fill, so the
    // tail stays small.
    while (file.size() < TargetBytes - block.size())
        file.write(block);
    // Fill up to the exact size with whole lines.
    qint64 rest = TargetBytes - file.size();
    QByteArray tail;
    while (rest > 0) {
        // The block is not consumed, so each pass takes its first line again.
        const qsizetype nl = block.indexOf('\n');
        QByteArray line = block.left(nl + 1);
        // A line too long for the remaining space gives way to filler: 40 bytes left become 39 x
        // characters and a newline. The file therefore always ends in a newline, and the newline
        // count equals the line count.
        if (line.size() > rest) {
            line = QByteArray(rest - 1, 'x') + '\n';
        }
        tail += line;
        rest -= line.size();
    }
    file.write(tail);
    return file.size() == TargetBytes;
}

// The lower bound for reading the file: it counts newline bytes and keeps nothing. A line cut by
// the 64 KiB buffer is still counted once, since its newline lies in only one of the reads. The
// result is -1 if the file cannot be opened.
qint64 memchrLineCount(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    if (fd < 0)
        return -1;
    static char buffer[1 << 16];
    qint64 lines = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        const char* p = buffer;
        const char* end = buffer + n;
        // After a newline in the last byte, p equals end; the next search then covers zero bytes,
        // returns null and ends the loop.
        while ((p = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p))))) {
            ++lines;
            ++p;
        }
    }
    ::close(fd);
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // The settings are set up before any reader is made, from a path in the new temporary
    // directory, so no stored settings of the user take part.
    Settings::initWithFile(dir.filePath(QStringLiteral("settings.ini")));
    const QString path = dir.filePath(QStringLiteral("sample.log"));
    if (!writeSample(path)) {
        std::fprintf(stderr, "cannot write the sample file\n");
        return 1;
    }
    const double mb = double(TargetBytes) / 1e6;

    // Best of three runs of each figure: the machine may be shared with other work.
    constexpr int runs = 3;
    memchrLineCount(path); // warm the page cache
    QElapsedTimer timer;
    qint64 lines = 0;
    // Starts far above any real time, so the first run always replaces it.
    double floorSeconds = 1e9;
    for (int run = 0; run < runs; ++run) {
        timer.start();
        lines = memchrLineCount(path);
        floorSeconds = std::min(floorSeconds, double(timer.nsecsElapsed()) / 1e9);
    }

    std::printf("file: %.1f MB, %lld lines\n", mb, static_cast<long long>(lines));
    std::printf("memchr line count: %.3f s, %.0f MB/s\n", floorSeconds, mb / floorSeconds);
    {
        // The line reader alone, for the share of cutting and decoding in the figure below.
        qint64 n = 0;
        double s = 1e9;
        for (int run = 0; run < runs; ++run) {
            // A new file object and reader for each run, so that each starts at the first byte
            // with empty buffers.
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            LineReader reader(nullptr, &file, false);
            n = 0;
            timer.restart();
            for (;;) {
                const QString line = reader.readLine();
                // The end is tested after the read, so a call that leaves the reader at its end is
                // not counted. This count is only printed and has no part in the exit code.
                if (reader.atEnd())
                    break;
                ++n;
            }
            s = std::min(s, double(timer.nsecsElapsed()) / 1e9);
        }
        std::printf("line reader alone: %.3f s, %.0f MB/s, %lld lines, %.1f x the memchr time\n", s, mb / s,
                    static_cast<long long>(n), s / floorSeconds);
    }
    bool complete = true;
    // With the blocking connection the reader waits for the consumer at each hand-over. With the
    // automatic one, sender and receiver are in different threads, so the calls are queued and the
    // reader can run ahead.
    for (const auto type : {Qt::BlockingQueuedConnection, Qt::AutoConnection}) {
        double readerSeconds = 1e9;
        double cpuSeconds = 0;
        qint64 shownLines = 0;
        qint64 shownChars = 0;
        for (int run = 0; run < runs; ++run) {
            // Both totals start again for each run, or the line check after the loop would see the
            // sum of three runs.
            shownLines = 0;
            shownChars = 0;
            auto* reader = new FileReader(nullptr, false);
            QObject::connect(
                reader, &FileReader::readData, &app,
                [&](QString* text, const QString&) {
                    shownChars += text->size();
                    delete text;
                },
                type);
            QObject::connect(
                reader, &FileReader::readLines, &app, [&](int n, int, int) { shownLines += n; }, type);
            // This is queued behind the data already posted to the same object, so in the queued
            // case too the counts are complete when exec() returns.
            QObject::connect(reader, &QThread::finished, &app, [&] { app.quit(); });
            timer.restart();
            const double cpuStart = processCpuSeconds();
            reader->readFile(path);
            app.exec();
            const double wall = double(timer.nsecsElapsed()) / 1e9;
            // The processor time is that of the fastest run, not a minimum of its own, so the two
            // printed figures belong together.
            if (wall < readerSeconds) {
                readerSeconds = wall;
                cpuSeconds = processCpuSeconds() - cpuStart;
            }
            delete reader;
        }
        std::printf("reader to display lines (%s hand-over): %.3f s, %.0f MB/s (floor 100 MB/s), "
                    "%lld lines, %.1f M characters shown, %.1f x the memchr time, %.2f s CPU\n",
                    type == Qt::AutoConnection ? "queued" : "blocking queued", readerSeconds, mb / readerSeconds,
                    static_cast<long long>(shownLines), double(shownChars) / 1e6, readerSeconds / floorSeconds,
                    cpuSeconds);
        // The reader must deliver as many lines as the file has newlines, in both ways of handing
        // over; otherwise the program ends with 2.
        complete = complete && shownLines == lines;
    }
    return complete ? 0 : 2;
}
