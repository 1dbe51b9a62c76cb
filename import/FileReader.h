#pragma once

#include "import/LineReader.h"
#include "import/formats/FormatDetector.h"
#include "import/formats/LineFormat.h"

#include <QHash>
#include <QThread>

class QFile;

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

// Loads one log file in its own thread, or follows it while it grows, and hands its content
// over as display lines, one text per host, in batches of 5000 lines.
//
// Hand-over: the signals come, in order, from a hand-over thread of the reader, which waits
// after each until the GUI thread has run its receivers (in slices that check the stop flag);
// the reader converts at most one batch ahead. fileTooBig and readStarted are taken before the
// reader goes on. Receivers may use the automatic connection or Qt::BlockingQueuedConnection;
// stop() releases a hand-over waiting in either kind and returns promptly.
class FileReader final : public QThread, private LineReader::Owner
{
    Q_OBJECT
public:
    static constexpr qint64 MaxFileSize = 314572800;

    FileReader(QObject* parent, bool monitor);
    ~FileReader() override;

    void readFile(const QString& path);
    // GUI thread: disconnects every signal of the reader, stops and waits for its thread, then
    // deletes it later. Called from inside a blocking handler of this reader's own signals it
    // cannot wait for the thread: it returns after a second and the deletion waits instead.
    void stop();
    bool isMonitoring() const { return m_monitor; }

Q_SIGNALS:
    void fileTooBig(int megabytes);
    // A file that was found but cannot be read as what it is (a damaged workbook, a temporary copy
    // that cannot be written): the text says why. No other signal follows.
    void error(const QString& text);
    void readStarted();
    void readFinished();
    void readData(QString* text, QString host);
    void readLines(int lines, int errors, int warnings);
    void progress(int percent);

protected:
    void run() override;

private:
    bool stopRequested() const override;
    void idle() override;

    // The file to read: the named one, or the text of the workbook it names. Empty when nothing
    // is to be read (the refusal is delivered).
    QString sourceFile();
    // The copy to read instead of the file when its records were out of order, or empty.
    QString sortedCopy(QFile& file, const FormatDetector::Detection& detection);
    void progressDelivery(int percent);
    void failureDelivery(const QString& text);

    // Lines that end at or before the byte offset rawUntil are stored as read, under the empty host.
    void readLoop(LineReader& reader, LineFormat& converter, qint64 rawUntil, bool commentHeader, qint64 fileSize);
    void flushBatches();
    QString* pendingText(const QString& host);
    struct Delivery
    {
        enum class Kind { TooBig, Failed, Started, Batch, Progress, Finished };
        Kind kind = Kind::Batch;
        std::unique_ptr<QHash<QString, QString*>> texts;
        int lines = 0; // the percentage for Progress
        int errors = 0;
        int warnings = 0;
        QString text; // for Failed
    };

    bool deliver(Delivery delivery, bool waitUntilTaken);
    void emitDeliveries();
    void acknowledge(quint64 ticket);
    bool requestStop(bool mayGiveUp);
    void emitReadFinishedOnce();

    QString m_fileName;
    std::atomic<bool> m_stopRequested{false};
    ConversionContext m_context;
    FormatDetector m_formats;
    bool m_monitor;
    std::unique_ptr<QHash<QString, QString*>> m_pendingTexts;
    QHash<QString, qsizetype> m_lastBatchSize;
    struct RecentText
    {
        QString host;
        QString* text = nullptr;
    };
    std::array<RecentText, 8> m_recentTexts;
    size_t m_nextRecent = 0;
    int m_lineCount = 0;
    int m_errorCount = 0;
    int m_warningCount = 0;
    bool m_readFinishedPending = true;
    int m_scrollbackLines;

    std::mutex m_handOverMutex;
    std::condition_variable m_handOverDone;
    std::condition_variable m_deliveriesChanged;
    std::deque<Delivery> m_deliveries;
    int m_batchesQueued = 0;
    bool m_producerDone = false;
    quint64 m_ticketsQueued = 0;
    quint64 m_ticketsAcked = 0;
    std::atomic<bool> m_inEmit{false};
    std::atomic<quint64> m_emitSerial{0};
};
