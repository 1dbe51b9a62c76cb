#pragma once

#include "reception/capture/TsharkFields.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <optional>

class QIODevice;
class QProcess;

// The thread of a live capture: runs tshark, turns its field lines into display lines of the device
// that sent each syslog packet and hands them to the GUI thread, one text per device, every 5000
// lines and whenever tshark pauses.
//
// Hand-over: the GUI thread builds the listener (it reads the settings then), connects its signals
// (automatic connections, so they arrive queued), calls start() and finally stop(), which waits for
// the thread. The listener serves one capture; connect finished() to deleteLater. Only tshark's
// standard output is read: its standard error (banners, failures) is kept for the error() text.
class WiresharkListener final : public QThread
{
    Q_OBJECT
public:
    static constexpr int StartTimeout = 5000;
    static constexpr int FlushLines = 5000;
    static constexpr int ChunkSize = 16384;
    static constexpr int LinePiece = 4096;

    explicit WiresharkListener(QObject* parent = nullptr);
    ~WiresharkListener() override;

    void start(const QString& program, const QStringList& arguments);
    // GUI thread: ends the capture and waits for the thread. Text collected since the last
    // hand-over is dropped; no error() follows.
    void stop();
    // tshark is running (not the thread: see QThread::isRunning for that).
    bool isRunning() const { return m_processRunning.load(std::memory_order_acquire); }
    bool isStopping() const { return m_stopRequested.load(std::memory_order_acquire); }

    // Reads field lines from `device` until it ends or a stop is asked, on the calling thread. The
    // capture thread runs it on tshark's standard output.
    void readFrom(QIODevice* device);

Q_SIGNALS:
    // The text of one device: display lines, each ending in a line feed. The receiver owns it.
    void readData(QString* text, QString deviceKey);
    // Lines, errors and warnings since the previous hand-over; follows its readData signals.
    void readLines(int lines, int errors, int warnings);
    void started();
    // tshark did not start, or ended while no stop was asked; `reason` holds its own error text.
    void error(const QString& reason);

protected:
    void run() override;

private:
    enum class Chunk { Line, Partial, NoData, End };
    Chunk readChunk(QIODevice* device);
    void decodeInto(const char* data, qsizetype size);
    // The next line; empty at the end of the output, at a stop and for a blank line alike.
    const QString& readLine(QIODevice* device);
    void handleLine();
    void flush();
    void keepStandardError(QProcess* process);
    void releaseBuffers();

    QString m_program;
    QStringList m_arguments;
    const bool m_sharedTab;
    const bool m_useDate;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_processRunning{false};

    // Capture thread only, from here on.
    TsharkFields::LineFormatter m_formatter;
    QHash<QString, QString*> m_buffers;
    QString m_source;
    QString* m_sourceBuffer = nullptr;
    QString m_display;
    int m_lines = 0;
    int m_errors = 0;
    int m_warnings = 0;

    QByteArray m_chunk;
    qsizetype m_filled = 0;
    qsizetype m_lineStart = 0;
    qsizetype m_cursor = 0;
    QString m_line;
    std::optional<QStringDecoder> m_decoder;
    QByteArray m_standardError;
};
