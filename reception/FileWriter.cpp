#include "reception/FileWriter.h"

#include "settings/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 kMiB = 1048576;
constexpr qsizetype kQueueHighWater = 500;
constexpr std::chrono::milliseconds kIdleWait{100};
constexpr qint64 kFlushIntervalMs = 3000;

} // namespace

FileWriter::FileWriter(const QString& path, bool perDevice, bool dirPerDevice, bool useDeviceLabels,
                       QObject* parent)
    : QThread(parent), m_dirPerDevice(dirPerDevice), m_useDeviceLabels(useDeviceLabels)
{
    loadSettings();

    const QFileInfo info(path);
    m_directory = info.absolutePath();
    m_baseName = info.completeBaseName();
    m_suffix = info.suffix();

    if (m_useDeviceLabels)
        m_labels = DeviceLabels::fromSettings();

    if (!perDevice)
        logFile(QString());
}

FileWriter::~FileWriter()
{
    stop();
    closeAll();
    qDeleteAll(m_logFiles);
}

void FileWriter::loadSettings()
{
    m_maxSizeMiB = qMax(0, Settings::instance()->logFileSize());
    m_fileCount = qMax(0, Settings::instance()->logFileCount());
    for (LogFile* f : std::as_const(m_logFiles))
        findNextIndex(*f);
}

void FileWriter::stop()
{
    {
        const std::lock_guard lock(m_queueMutex);
        m_running = false;
    }
    m_queueNotEmpty.notify_all();
    wait();
}

void FileWriter::write(const QString& deviceKey, const QString& text)
{
    std::unique_lock lock(m_queueMutex);
    m_queue.append(QueuedLine{text, deviceKey});
    m_queueNotEmpty.notify_one();
    // Back-pressure: a writer that falls behind slows the caller, at most 100 ms per call.
    if (m_queue.size() > kQueueHighWater)
        m_queueDrained.wait_for(lock, kIdleWait);
}

QString FileWriter::deviceLabel(const QString& deviceKey) const
{
    return m_useDeviceLabels ? m_labels.label(deviceKey) : deviceKey;
}

QString FileWriter::fileNamePart(const QString& name)
{
    QString part = name;
    for (QChar& c : part) {
        const char16_t u = c.unicode();
        if (u == u'/' || u == u'\\' || u == u':' || u < 0x20 || u == 0x7f)
            c = u'_';
    }
    return part;
}

QString FileWriter::filePath(const QString& deviceKey) const
{
    QString name = m_directory + QLatin1Char('/');
    if (deviceKey.isEmpty()) {
        name += m_baseName;
    } else {
        const QString device = fileNamePart(deviceLabel(deviceKey));
        if (m_dirPerDevice)
            name += device + QLatin1Char('/');
        name += m_baseName + QLatin1Char('_') + device;
    }
    if (!m_suffix.isEmpty())
        name += QLatin1Char('.') + m_suffix;
    return name;
}

FileWriter::LogFile* FileWriter::logFile(const QString& deviceKey)
{
    if (LogFile* existing = m_logFiles.value(deviceKey))
        return existing;

    auto* f = new LogFile;
    f->path = filePath(deviceKey);
    findNextIndex(*f);
    openFile(*f);
    f->sizeAtFailedRename = 0;
    if (f->file && f->size > 0 && Settings::instance()->logFileRotateOnStart())
        rotate(*f);
    m_logFiles.insert(deviceKey, f);
    return f;
}

void FileWriter::run()
{
    if (!m_pendingOpenFailurePath.isEmpty()) {
        Q_EMIT openFailed(m_pendingOpenFailurePath, m_pendingOpenFailureReason);
        m_pendingOpenFailurePath.clear();
    }

    QElapsedTimer clock;
    clock.start();
    QList<QueuedLine> taken;
    for (;;) {
        {
            std::unique_lock lock(m_queueMutex);
            if (m_queue.isEmpty()) {
                // Whatever was queued before stop() is still written.
                if (!m_running)
                    break;
                m_queueNotEmpty.wait_for(lock, kIdleWait);
            }
            taken.swap(m_queue);
            m_queueDrained.notify_all();
        }
        for (const QueuedLine& entry : std::as_const(taken))
            writeLine(entry);
        taken.clear();
        if (clock.elapsed() > kFlushIntervalMs) {
            clock.restart();
            flushAll();
        }
    }
    flushAll();
    closeAll();
}

void FileWriter::writeLine(const QueuedLine& entry)
{
    LogFile* f = logFile(entry.deviceKey);
    if (!f)
        return;
    const QByteArray bytes = entry.text.toUtf8();
    if (f->file && f->file->write(bytes) != bytes.size())
        reportWriteFailure(*f, f->file->errorString());
    f->size += bytes.size();
    if (m_maxSizeMiB > 0 && f->size > qint64(m_maxSizeMiB) * kMiB)
        rotate(*f);
}

QString FileWriter::rotatedFileName(const LogFile& f) const
{
    QString part;
    if (m_fileCount > 0) {
        part = QStringLiteral("%1").arg(f.index, 4, 10, QLatin1Char('0'));
    } else {
        part = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss-zzz"));
    }
    return copyPath(f.path, part);
}

QString FileWriter::copyPath(const QString& path, const QString& part) const
{
    if (m_suffix.isEmpty())
        return path + QLatin1Char('_') + part;
    return path.chopped(m_suffix.size() + 1) + QLatin1Char('_') + part + QLatin1Char('.') + m_suffix;
}

void FileWriter::findNextIndex(LogFile& f)
{
    f.index = 0;
    if (m_fileCount <= 0)
        return;
    int newest = -1;
    QDateTime newestTime;
    LogFile probe;
    probe.path = f.path;
    for (int i = 0; i < m_fileCount; ++i) {
        probe.index = i;
        const QFileInfo copy(rotatedFileName(probe));
        if (!copy.exists())
            continue;
        const QDateTime modified = copy.lastModified();
        if (newest < 0 || modified > newestTime) {
            newest = i;
            newestTime = modified;
        }
    }
    if (newest >= 0 && newest + 1 < m_fileCount)
        f.index = newest + 1;
}

void FileWriter::openFile(LogFile& f)
{
    const QString dir = QFileInfo(f.path).absolutePath();
    if (!QDir().mkpath(dir)) {
        f.file = nullptr;
        f.size = 0;
        reportOpenFailure(f, tr("Can't create directory %1").arg(QDir::toNativeSeparators(dir)));
        return;
    }
    auto* file = new QFile(f.path);
    if (file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        f.file = file;
        f.size = file->size();
        return;
    }
    const QString reason = file->errorString();
    delete file;
    f.file = nullptr;
    f.size = 0;
    reportOpenFailure(f, reason);
}

void FileWriter::rotate(LogFile& f)
{
    if (m_maxSizeMiB <= 0)
        return;
    if (f.file) {
        if (f.sizeAtFailedRename > 0) {
            const qint64 grown = f.size - f.sizeAtFailedRename;
            if (grown >= 0 && grown < kMiB)
                return;
        }
        if (!f.file->flush())
            reportWriteFailure(f, f.file->errorString());
        f.file->close();
        delete f.file;
        f.file = nullptr;

        QString target = rotatedFileName(f);
        if (m_fileCount > 0) {
            if (QFileInfo::exists(target))
                QFile::remove(target);
        } else {
            // Time-stamped copies are never replaced: two rotations within one millisecond
            // would otherwise delete the first copy.
            QDateTime stamp = QDateTime::currentDateTime();
            while (QFileInfo::exists(target)) {
                stamp = stamp.addMSecs(1);
                target = copyPath(f.path, stamp.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss-zzz")));
            }
        }
        if (QFile::rename(f.path, target)) {
            f.sizeAtFailedRename = 0;
            if (m_fileCount > 0 && ++f.index >= m_fileCount)
                f.index = 0;
        } else {
            f.sizeAtFailedRename = f.size;
        }
    }
    openFile(f);
}

void FileWriter::flushAll()
{
    for (LogFile* f : std::as_const(m_logFiles)) {
        if (f->file && !f->file->flush())
            reportWriteFailure(*f, f->file->errorString());
    }
}

void FileWriter::closeAll()
{
    for (LogFile* f : std::as_const(m_logFiles)) {
        if (!f->file)
            continue;
        if (!f->file->flush())
            reportWriteFailure(*f, f->file->errorString());
        f->file->close();
        delete f->file;
        f->file = nullptr;
    }
}

void FileWriter::reportOpenFailure(LogFile& f, const QString& reason)
{
    if (f.openFailureReported)
        return;
    f.openFailureReported = true;
    if (QThread::currentThread() == this) {
        Q_EMIT openFailed(f.path, reason);
    } else if (m_pendingOpenFailurePath.isEmpty()) {
        // Opened by the constructor, before anyone could connect: reported once the thread runs.
        m_pendingOpenFailurePath = f.path;
        m_pendingOpenFailureReason = reason;
    }
}

void FileWriter::reportWriteFailure(LogFile& f, const QString& reason)
{
    if (f.writeFailureReported)
        return;
    f.writeFailureReported = true;
    Q_EMIT writeFailed(f.path, reason);
}
