/*
 * Writes queued log lines to one common file or to a file per device, on a thread of its own.
 * write() puts a line in the queue, run() takes the whole queue at once, and writeLine() finds or
 * opens the file, appends the text and rotates the file once it is over the size limit. The mutex
 * guards the queue and the running flag only; the file table has no lock, so it belongs to the
 * constructor before the thread starts, to the thread while it runs, and to the destructor after
 * stop().
 */
#include "reception/FileWriter.h"

#include "reception/ResourceLimits.h"
#include "settings/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace {

constexpr qint64 kMiB = 1048576;
// Not a hard limit: beyond 500 queued lines write() waits once and then returns, even if the queue
// is still long.
constexpr qsizetype kQueueHighWater = 500;
// Bounds the wait in write() and also the thread's sleep on an empty queue, so that flushing and
// closing idle files go on without traffic.
constexpr std::chrono::milliseconds kIdleWait{100};
constexpr qint64 kFlushIntervalMs = 3000;
// Device files open at once at most: 128, or an eighth of the open-file limit when that is less;
// the listeners' connections need descriptors too.
int defaultOpenFileLimit()
{
    return openFileShare(8, 4, 128);
}

// What the system said: a write or flush that stopped short leaves "Unknown error" behind, and
// the next try meets the real cause (a full disk, a file size limit).
QString failureReason(const QFileDevice& file)
{
    return file.error() != QFileDevice::NoError ? file.errorString() : qt_error_string(errno);
}

// QFile may take fewer bytes than offered, so the rest is offered again. A result of 0 counts as
// failure, since the loop would otherwise never end. Success can still mean that the bytes are
// only buffered and fail at a later flush.
bool writeAll(QFile& file, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const qint64 written = file.write(p, left);
        if (written <= 0)
            return false;
        p += written;
        left -= written;
    }
    return true;
}

bool flushFile(QFile& file)
{
    return file.flush() || file.flush();
}

} // namespace

FileWriter::FileWriter(const QString& path, bool perDevice, bool dirPerDevice, bool useDeviceLabels, QObject* parent)
    : QThread(parent)
    , m_dirPerDevice(dirPerDevice)
    , m_useDeviceLabels(useDeviceLabels)
    , m_openFileLimit(defaultOpenFileLimit())
{
    // The clock and the settings come first because logFile() stamps the file with the one and
    // needs the limits from the other.
    m_clock.start();
    loadSettings();

    const QFileInfo info(path);
    m_directory = info.absolutePath();
    m_baseName = info.completeBaseName();
    m_suffix = info.suffix();

    if (m_useDeviceLabels)
        m_labels = DeviceLabels::fromSettings();

    // The common file is filed under the empty key and opened at once. Device files are opened
    // when their first line arrives; a line with a key that isn't empty gets a device file
    // whatever perDevice says.
    if (!perDevice)
        logFile(QString());
}

FileWriter::~FileWriter()
{
    // The thread must have ended before the file table is touched here. closeAll() still matters
    // when the thread never ran, as the constructor may have opened the common file.
    stop();
    closeAll();
    qDeleteAll(m_logFiles);
}

void FileWriter::loadSettings()
{
    // A size of 0 turns rotation off, and a count of 0 selects time-stamped copies instead of
    // numbered ones. Negative settings count as 0.
    m_maxSizeMiB = qMax(0, Settings::instance()->logFileSize());
    m_fileCount = qMax(0, Settings::instance()->logFileCount());
    for (LogFile* f : std::as_const(m_logFiles))
        findNextIndex(*f);
}

void FileWriter::stop()
{
    {
        // Changed under the lock so that the thread can't check the flag, miss the notification
        // and then go to sleep.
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

// With a path ending in "logs/sys.txt" and the label "gw1" this gives "logs/sys_gw1.txt", or
// "logs/gw1/sys_gw1.txt" with a directory per device. The label is cleaned first so that a '/' in
// it can't add a directory level.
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

// Never returns null: a file that can't be opened is entered in the table too, with a null QFile,
// so that its failure is reported once and not retried for each line.
FileWriter::LogFile* FileWriter::logFile(const QString& deviceKey)
{
    if (LogFile* existing = m_logFiles.value(deviceKey))
        return existing;

    auto* f = new LogFile;
    f->path = filePath(deviceKey);
    f->perDevice = !deviceKey.isEmpty();
    f->lastWrite = m_clock.elapsed();
    findNextIndex(*f);
    openFile(*f);
    f->sizeAtFailedRename = 0;
    // Needs the size found by openFile() and the index from findNextIndex(). An empty file is not
    // rotated, and rotate() does nothing without a size limit.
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
    QElapsedTimer idleClock;
    idleClock.start();
    QList<QueuedLine> taken;
    for (;;) {
        {
            std::unique_lock lock(m_queueMutex);
            if (m_queue.isEmpty()) {
                // Whatever was queued before stop() is still written.
                if (!m_running)
                    break;
                // Waking without a line is harmless: an empty batch is taken and the loop goes on
                // to the timed work below.
                m_queueNotEmpty.wait_for(lock, kIdleWait);
            }
            // Swapping keeps the lock short; the slow file work happens outside it, so callers can
            // queue lines meanwhile.
            taken.swap(m_queue);
            m_queueDrained.notify_all();
        }
        for (const QueuedLine& entry : std::as_const(taken))
            writeLine(entry);
        // Must be empty before the next swap, or the lines already written would go back into the
        // queue and be written again.
        taken.clear();
        if (clock.elapsed() > kFlushIntervalMs) {
            clock.restart();
            flushAll();
        }
        if (idleClock.elapsed() > qMin<qint64>(kFlushIntervalMs, m_idleCloseMs)) {
            idleClock.restart();
            closeIdleFiles();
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
    f->lastWrite = m_clock.elapsed();
    // Only a file closed to save descriptors is reopened here. One that failed to open stays
    // closed, but its size goes on growing, so with a size limit rotate() tries to open it again
    // once that much text has passed.
    if (!f->file && f->idleClosed)
        openFile(*f);
    const QByteArray bytes = entry.text.toUtf8();
    if (f->file && !writeAll(*f->file, bytes))
        reportWriteFailure(*f, failureReason(*f->file));
    f->size += bytes.size();
    // Checked after writing, so a text is never split between two files and a file may pass the
    // limit by its last text.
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
    // Relies on the path ending in '.' and the suffix, as filePath() builds it: "sys.txt" with
    // part "0007" becomes "sys_0007.txt".
    return path.chopped(m_suffix.size() + 1) + QLatin1Char('_') + part + QLatin1Char('.') + m_suffix;
}

// Continues the ring of numbered copies after a restart or a settings change by taking the slot
// after the most recently modified copy. With a count of 3, newest copy 1 gives 2, while newest
// copy 2 or no copy at all gives 0.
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

// The entry's previous QFile must be closed already, as the pointer is overwritten. On success the
// size includes what the file held before, since it is opened for appending; on failure the
// pointer stays null and the size is 0.
void FileWriter::openFile(LogFile& f)
{
    f.idleClosed = false;
    f.file = nullptr;
    const QString dir = QFileInfo(f.path).absolutePath();
    if (!QDir().mkpath(dir)) {
        f.size = 0;
        reportOpenFailure(f, tr("Can't create directory %1").arg(QDir::toNativeSeparators(dir)));
        return;
    }
    // Room is made before opening. The common file is counted but never has to wait for room, nor
    // is it closed to make any.
    if (f.perDevice && m_openFileCount.load(std::memory_order_relaxed) >= m_openFileLimit)
        closeLeastRecentlyUsed(&f);
    auto* file = new QFile(f.path);
    bool opened = file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    // Out of descriptors: the device files in use least lately make room, once.
    if (!opened && file->error() == QFileDevice::ResourceError && closeLeastRecentlyUsed(&f))
        opened = file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text);
    if (opened) {
        f.file = file;
        f.size = file->size();
        m_openFileCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const QString reason = file->errorString();
    delete file;
    f.size = 0;
    reportOpenFailure(f, reason);
}

void FileWriter::closeFile(LogFile& f)
{
    if (!f.file)
        return;
    // Flushed explicitly so that a failure can be reported while the QFile still exists to name
    // its cause.
    if (!flushFile(*f.file))
        reportWriteFailure(f, failureReason(*f.file));
    f.file->close();
    delete f.file;
    f.file = nullptr;
    m_openFileCount.fetch_sub(1, std::memory_order_relaxed);
}

void FileWriter::closeIdleFiles()
{
    const qint64 now = m_clock.elapsed();
    for (LogFile* f : std::as_const(m_logFiles)) {
        if (f->file && f->perDevice && now - f->lastWrite >= m_idleCloseMs) {
            closeFile(*f);
            // Tells writeLine() to reopen the file at the device's next line; closeFile() alone
            // would leave it closed.
            f->idleClosed = true;
        }
    }
}

bool FileWriter::closeLeastRecentlyUsed(const LogFile* keep)
{
    // A quarter of the open device files at a time, so that a crowd of devices does not pay a
    // search per file opened.
    QList<LogFile*> open;
    for (LogFile* f : std::as_const(m_logFiles))
        if (f->file && f->perDevice && f != keep)
            open.append(f);
    if (open.isEmpty())
        return false;
    // Of 100 open files 25 are closed, and of 3 just one. Only these first entries need sorting,
    // the longest unused in front.
    const qsizetype count = qMax<qsizetype>(1, open.size() / 4);
    std::partial_sort(open.begin(), open.begin() + count, open.end(),
                      [](const LogFile* a, const LogFile* b) { return a->lastWrite < b->lastWrite; });
    for (qsizetype i = 0; i < count; ++i) {
        closeFile(*open[i]);
        open[i]->idleClosed = true;
    }
    return true;
}

void FileWriter::rotate(LogFile& f)
{
    if (m_maxSizeMiB <= 0)
        return;
    if (f.file) {
        // After a failed rename the next try waits until the file has grown by 1 MiB: failing at
        // 10 MiB means trying again at 11 MiB. A file that has become smaller is tried at once.
        if (f.sizeAtFailedRename > 0) {
            const qint64 grown = f.size - f.sizeAtFailedRename;
            if (grown >= 0 && grown < kMiB)
                return;
        }
        // Closed before renaming so that buffered lines end up in the copy and platforms that
        // refuse to rename an open file can do it.
        closeFile(f);

        QString target = rotatedFileName(f);
        if (m_fileCount > 0) {
            // QFile::rename doesn't overwrite, so the old copy in this slot has to go first.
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
        QFile current(f.path);
        if (current.rename(target)) {
            f.sizeAtFailedRename = 0;
            // The index moves on only after a successful rename, so a failed one tries the same
            // slot again. With a count of 3 the slots run 0, 1, 2, 0.
            if (m_fileCount > 0 && ++f.index >= m_fileCount)
                f.index = 0;
        } else {
            f.sizeAtFailedRename = f.size;
            if (!f.renameFailureReported) {
                f.renameFailureReported = true;
                Q_EMIT problem(tr("Can't rotate log file %1: it can't be renamed to %2.\n%3\n"
                                  "Writing goes on in the same file.")
                                   .arg(QDir::toNativeSeparators(f.path), QDir::toNativeSeparators(target),
                                        current.errorString()));
            }
        }
    }
    // Starts a new file after a successful rename, or goes on appending to the old one after a
    // failed one. An entry without an open file comes straight here.
    openFile(f);
}

void FileWriter::flushAll()
{
    for (LogFile* f : std::as_const(m_logFiles)) {
        if (f->file && !flushFile(*f->file))
            reportWriteFailure(*f, failureReason(*f->file));
    }
}

// Leaves idleClosed unset, so later lines would not reopen these files; meant for the end of
// writing.
void FileWriter::closeAll()
{
    for (LogFile* f : std::as_const(m_logFiles))
        closeFile(*f);
}

// Reports the first failure of each entry only. A device file's failure goes out as a general
// problem, while the common file has its own signal.
void FileWriter::reportOpenFailure(LogFile& f, const QString& reason)
{
    if (f.openFailureReported)
        return;
    f.openFailureReported = true;
    if (f.perDevice) {
        Q_EMIT problem(tr("Can't open log file %1.\n%2").arg(QDir::toNativeSeparators(f.path), reason));
    } else if (QThread::currentThread() == this) {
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
    if (f.perDevice)
        Q_EMIT problem(tr("Can't write log file %1.\n%2").arg(QDir::toNativeSeparators(f.path), reason));
    else
        Q_EMIT writeFailed(f.path, reason);
}
