// Log writer throughput with rotation at 10 MiB, against a bare QFile write of the same bytes.
#include "reception/FileWriter.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr qint64 kMiB = 1048576;

// Batches as the poll loop hands them over: about 100 display lines of 150 to 400 bytes.
QList<QString> makeBatches(int count)
{
    QList<QString> batches;
    batches.reserve(count);
    // A fixed seed gives the same text in every run, so results can be compared.
    quint32 seed = 12345;
    // A linear congruential generator; the unsigned arithmetic wraps at 32 bits by design. The
    // lowest 8 bits are dropped because in such a generator they repeat after very few steps.
    auto rnd = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int b = 0; b < count; ++b) {
        QString text;
        for (int l = 0; l < 100; ++l) {
            text += QStringLiteral("12:34:56.%1  10.1.1.%2  local0.notice   [S=%3] [SID=ab:cd:%4] ")
                        .arg(rnd() % 1000, 3, 10, QLatin1Char('0'))
                        .arg(rnd() % 250)
                        .arg(b * 100 + l)
                        .arg(rnd() % 100000);
            // Filler of 80 to 329 characters, one random letter repeated.
            text += QString(int(80 + rnd() % 250), QLatin1Char('a' + char(rnd() % 26)));
            text += QLatin1Char('\n');
        }
        batches << text;
    }
    return batches;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir settingsDir;
    QTemporaryDir dir;
    if (!settingsDir.isValid() || !dir.isValid())
        return 1;
    Settings::initWithFile(settingsDir.filePath(QStringLiteral("bench.ini")));
    // Set before the FileWriter is created below.
    Settings::instance()->setLogFileSize(10);
    Settings::instance()->setLogFileCount(5);

    const QList<QString> batches = makeBatches(2000);
    qint64 bytesPerRound = 0;
    // Encoded ahead of the timing, which also gives the exact byte count per round.
    QList<QByteArray> encoded;
    for (const QString& b : batches) {
        encoded << b.toUtf8();
        bytesPerRound += encoded.last().size();
    }
    // Enough whole rounds to pass 768 MiB: at 60,000,000 bytes per round the division gives 13,
    // and one more makes 14.
    const int rounds = int((768 * kMiB) / bytesPerRound) + 1;
    const qint64 total = bytesPerRound * rounds;

    // Floor: the same bytes, already encoded, into one QFile without rotation.
    double bareSeconds = 0;
    {
        QFile file(dir.filePath(QStringLiteral("bare.txt")));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        QElapsedTimer t;
        t.start();
        for (int r = 0; r < rounds; ++r)
            for (const QByteArray& b : std::as_const(encoded))
                file.write(b);
        // Flushing and closing are timed, so bytes still in QFile's buffer count. They reach the
        // system, not necessarily the disk.
        file.flush();
        file.close();
        bareSeconds = t.nsecsElapsed() / 1e9;
        QFile::remove(file.fileName());
    }

    double writerSeconds = 0;
    {
        FileWriter writer(dir.filePath(QStringLiteral("syslog.txt")), false, false, false);
        writer.start();
        QElapsedTimer t;
        t.start();
        for (int r = 0; r < rounds; ++r)
            for (const QString& b : batches)
                writer.write(QString(), b);
        // The clock is read after stop() returns, so the work left for it is part of the figure.
        writer.stop();
        writerSeconds = t.nsecsElapsed() / 1e9;
    }
    // Counts the rotated copies; the current syslog.txt has no underscore and does not match.
    const int copies = int(QDir(dir.path()).entryList({QStringLiteral("syslog_*.txt")}, QDir::Files).size());

    // Decimal megabytes, unlike the MiB used for the amount and the rotation.
    const double mb = double(total) / 1e6;
    std::printf("bytes written: %.1f MB in batches of ~%lld bytes, %d copies kept\n", mb,
                bytesPerRound / batches.size(), copies);
    std::printf("bare QFile write: %.1f MB/s\n", mb / bareSeconds);
    std::printf("FileWriter, rotation at 10 MiB: %.1f MB/s (ratio to bare QFile %.2f, to the 300 MB/s floor %.2f)\n",
                mb / writerSeconds, bareSeconds / writerSeconds, (mb / writerSeconds) / 300.0);
    return 0;
}
