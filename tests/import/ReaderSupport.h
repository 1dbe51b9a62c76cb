/*
 * Turns the signals of a reader thread into plain data that a test can compare: an ordered list of
 * events, the text per host and running totals. A test either calls load() for a complete read or,
 * to stop or follow a reader, calls attach() before readFile() and waits on the fields itself. The
 * watchdog stands beside this for steps where a blocked event loop would keep the timeouts from
 * firing.
 */
#pragma once

// What the file reader tests share: a receiver connected the way the main window connects
// the reader, a watchdog for steps that could hang, and file writing.
#include "import/FileReader.h"

#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTest>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace ReaderSupport {

// Aborts the whole test process when a step hangs, so a deadlock fails instead of stalling.
class Watchdog final
{
public:
    explicit Watchdog(int seconds)
        : m_thread([this, seconds] {
            std::unique_lock lock(m_mutex);
            // The predicate guards against spurious wake-ups and against a notice sent before the
            // wait began; false means the time ran out with m_over still unset.
            if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_over; })) {
                std::fprintf(stderr, "watchdog: step hung for %d s\n", seconds);
                std::abort();
            }
        })
    { }
    ~Watchdog()
    {
        {
            // Setting the flag under the mutex keeps the wake-up from slipping in between the
            // predicate check and the wait.
            std::lock_guard lock(m_mutex);
            m_over = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_over = false;
    // Must stay the last member: the thread starts during construction and uses the mutex, the
    // condition and the flag at once.
    std::thread m_thread;
};

class Receiver final : public QObject
{
public:
    // The chosen connection type covers the five signals that carry results or errors;
    // readFinished, progress and finished use the default one. A blocking type requires that the
    // reader emits from another thread than the receiver's.
    void attach(FileReader* reader, Qt::ConnectionType handOver)
    {
        connect(
            reader, &FileReader::fileTooBig, this, [this](int mb) { events << u"fileTooBig(%1)"_qs.arg(mb); },
            handOver);
        connect(
            reader, &FileReader::error, this,
            [this](const QString& text) {
                events << u"error"_qs;
                errorText = text;
            },
            handOver);
        connect(
            reader, &FileReader::readStarted, this, [this] { events << u"readStarted"_qs; }, handOver);
        connect(
            reader, &FileReader::readData, this,
            [this](QString* text, const QString& host) {
                // Consecutive batches merge into one entry, so the event list doesn't depend on
                // how many hosts share a batch.
                if (events.isEmpty() || events.constLast() != u"readData")
                    events << u"readData"_qs;
                // Asked before texts[host] creates the entry; hosts thus keeps the order of first
                // appearance.
                if (!texts.contains(host))
                    hosts << host;
                texts[host] += *text;
                // The slot takes over the text, so it must be freed here exactly once.
                delete text;
                ++dataCount;
            },
            handOver);
        connect(
            reader, &FileReader::readLines, this,
            [this](int lines, int errors, int warnings) {
                events << u"readLines(%1)"_qs.arg(lines);
                totalLines += lines;
                totalErrors += errors;
                totalWarnings += warnings;
            },
            handOver);
        connect(reader, &FileReader::readFinished, this, [this] { events << u"readFinished"_qs; });
        connect(reader, &FileReader::progress, this, [this](int p) { progressValues << p; });
        connect(reader, &QThread::finished, this, [this] { finished = true; });
    }

    // Reads the file to its end with a reader of its own, then deletes the reader.
    bool load(const QString& path, Qt::ConnectionType handOver, int timeoutMs = 20000)
    {
        auto* reader = new FileReader(nullptr, false);
        attach(reader, handOver);
        reader->readFile(path);
        // The flag is never reset, so a Receiver serves one load; a second would return at once
        // with mixed totals.
        const bool ended = QTest::qWaitFor([this] { return finished; }, timeoutMs);
        QCoreApplication::processEvents();
        delete reader;
        return ended;
    }

    QStringList events;
    QString errorText;
    QStringList hosts;
    QHash<QString, QString> texts;
    QList<int> progressValues;
    int dataCount = 0;
    int totalLines = 0;
    int totalErrors = 0;
    int totalWarnings = 0;
    bool finished = false;
};

// A failed check returns from this function only, and the calling test goes on.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

} // namespace ReaderSupport

using ReaderSupport::Receiver;
using ReaderSupport::Watchdog;
using ReaderSupport::writeFile;
