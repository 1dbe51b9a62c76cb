#pragma once

#include "settings/DeviceLabels.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

class QFile;

// Writes display lines to disk on its own thread: one file, or one file per device key, each
// rotated by size into numbered or time-stamped copies.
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
        bool openFailureReported = false;
        bool writeFailureReported = false;
    };

    FileWriter(const QString& path, bool perDevice, bool dirPerDevice, bool useDeviceLabels,
               QObject* parent = nullptr);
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

Q_SIGNALS:
    // Each is emitted at most once per file, from the writer thread (a failure to open the single
    // file in the constructor is reported when the thread starts).
    void openFailed(const QString& path, const QString& reason);
    void writeFailed(const QString& path, const QString& reason);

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
};
