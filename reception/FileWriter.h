#pragma once

#include "settings/DeviceLabels.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QThread>

#include <QElapsedTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

class QFile;

// Writes display lines to disk on its own thread: one file, or one file per device key, each
// rotated by size into numbered or time-stamped copies.
//
// A device whose file cannot be opened or written is reported once and skipped; the others go on.
// Device files are closed when they stay idle, and the least recently written when too many are
// open, and reopened for appending on their next text: the number of devices never runs the
// process out of descriptors.
class FileWriter final : public QThread
{
    Q_OBJECT
public:
    struct QueuedLine
    {
        QString text;
        QString deviceKey;
    };

    struct LogFile
    {
        QString path;
        QFile* file = nullptr;
        qint64 size = 0;
        int index = 0;
        qint64 sizeAtFailedRename = 0;
        qint64 lastWrite = 0; // writer clock, ms
        bool perDevice = false;
        bool idleClosed = false; // closed for want of use; reopened on the next text
        bool openFailureReported = false;
        bool writeFailureReported = false;
        bool renameFailureReported = false;
    };

    FileWriter(const QString& path, bool perDevice, bool dirPerDevice, bool useDeviceLabels, QObject* parent = nullptr);
    ~FileWriter() override;

    // Writes what is still queued, flushes and closes every file, and waits for the thread.
    void stop();
    void write(const QString& deviceKey, const QString& text);
    QString deviceLabel(const QString& deviceKey) const;
    void loadSettings();

    // The text that stands for a device in a file or directory name.
    static QString fileNamePart(const QString& name);

    // Path of the file a device key writes to (the empty key: the single file).
    QString filePath(const QString& deviceKey) const;

    // Before start(): a device file unused this long is closed (default 30 s).
    void setIdleCloseInterval(int ms) { m_idleCloseMs = ms; }
    // Files open at the moment, for tests.
    int openFileCount() const { return m_openFileCount.load(std::memory_order_relaxed); }
    // Device files open at once at most.
    int openFileLimit() const { return m_openFileLimit; }

Q_SIGNALS:
    // The single file cannot be opened, or written: nothing is written then. Each is emitted at
    // most once, from the writer thread (a failure to open the single file in the constructor is
    // reported when the thread starts).
    void openFailed(const QString& path, const QString& reason);
    void writeFailed(const QString& path, const QString& reason);
    // A failure that leaves writing on, as a sentence for the user: a device file that cannot be
    // opened or written (that device is skipped), or a rotation whose rename failed (the file
    // keeps growing until a later rotation succeeds). Once per file and kind, from the writer
    // thread.
    void problem(const QString& message);

protected:
    void run() override;

private:
    LogFile* logFile(const QString& deviceKey);
    void writeLine(const QueuedLine& entry);
    void rotate(LogFile& f);
    QString rotatedFileName(const LogFile& f) const;
    QString copyPath(const QString& path, const QString& part) const;
    void findNextIndex(LogFile& f);
    void openFile(LogFile& f);
    void flushAll();
    void closeAll();
    void closeFile(LogFile& f);
    void closeIdleFiles();
    bool closeLeastRecentlyUsed(const LogFile* keep);
    void reportOpenFailure(LogFile& f, const QString& reason);
    void reportWriteFailure(LogFile& f, const QString& reason);

    QHash<QString, LogFile*> m_logFiles;
    QString m_directory;
    QString m_baseName;
    QString m_suffix;
    bool m_dirPerDevice = false;
    bool m_useDeviceLabels = false;
    int m_maxSizeMiB = 0;
    int m_fileCount = 0;
    std::atomic<bool> m_running{true};
    QList<QueuedLine> m_queue;
    // Standard primitives, so that thread checkers see the waits release the lock.
    std::mutex m_queueMutex;
    std::condition_variable m_queueNotEmpty;
    std::condition_variable m_queueDrained;
    DeviceLabels m_labels;
    QString m_pendingOpenFailurePath;
    QString m_pendingOpenFailureReason;
    QElapsedTimer m_clock;
    int m_idleCloseMs = 30000;
    int m_openFileLimit;
    std::atomic<int> m_openFileCount{0};
};
