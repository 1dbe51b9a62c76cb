/*
 * Queues files and reads them one at a time through a reader thread, feeding their text to the
 * tabs. Requests to open something pass through openFiles(), which deals with a reader in the way
 * and fills m_pendingFiles; loadNextFile() converts the first entry if needed and starts a reader
 * for it. The reader's signals update tabs, totals, title and progress, and the end of its thread
 * removes the entry and starts the next. m_reader is the shared state: null means idle, otherwise
 * its monitoring flag tells following from loading.
 */
#include "app/FileOpening.h"

#include "app/MenuBar.h"
#include "app/Prompter.h"
#include "app/WindowContext.h"
#include "import/FileReader.h"
#include "import/JsonConversion.h"
#include "import/TempFiles.h"
#include "reception/DeviceKeys.h"
#include "reception/capture/PcapConversion.h"
#include "reception/capture/ui/CaptureFileConversion.h"
#include "settings/Settings.h"
#include "views/LogViewerManager.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QTimer>

#include <climits>

namespace {

const QString kWaitForLoad = QStringLiteral("Wait until the file is fully loaded.");

bool isReadableFile(const QString& path)
{
    const QFileInfo info(path);
    // False for a directory as well as for a missing file.
    return info.isFile() && info.isReadable();
}

} // namespace

FileOpening::FileOpening(WindowContext& context)
    : m_context(context)
{ }

FileOpening::~FileOpening()
{
    stop();
}

bool FileOpening::isFollowing() const
{
    // With a reader present, exactly one of isFollowing() and isLoading() holds; with none,
    // neither does.
    return m_reader && m_reader->isMonitoring();
}

bool FileOpening::isLoading() const
{
    return m_reader && !m_reader->isMonitoring();
}

void FileOpening::showError(const QString& text)
{
    m_context.prompter().warning(m_context.window(), QStringLiteral("Error"), text);
}

void FileOpening::open()
{
    Settings* s = Settings::instance();
    const QStringList files = m_context.prompter().openFileNames(
        m_context.window(), QString(), s->recentDirectory(),
        QStringLiteral("Log Files (*.txt *.log *.cap *.pcap *.pcapng *.csv *.xlsx *.json *.zrlog *.zrpcap *.zrcsv "
                       "*.zrxlsx *.zrjson);;")
            + Prompter::allFilesFilter());
    if (files.isEmpty())
        return;
    s->setRecentDirectory(QFileInfo(files.first()).absolutePath());
    for (const QString& f : files)
        m_context.menu()->addRecentFile(f);
    openFiles(files, false);
}

void FileOpening::openRecent(const QString& path)
{
    if (isReadableFile(path))
        openFiles(QStringList{path}, false);
    else
        showError(QStringLiteral("Can't open ") + path);
}

bool FileOpening::openStartupFile(const QString& path, bool monitor)
{
    if (!isReadableFile(path)) {
        // Shown once the window runs: a box inside the window's constructor would run before
        // the application's event loop, where a termination signal cannot end it.
        QTimer::singleShot(0, this, [this, path] { showError(QStringLiteral("Can't open ") + path); });
        return false;
    }
    m_context.menu()->addRecentFile(path);
    openFiles(QStringList{path}, monitor);
    return true;
}

void FileOpening::toggleMonitor()
{
    // The same menu entry ends following, so no file is asked for while a reader exists.
    if (m_reader) {
        if (m_reader->isMonitoring())
            stopFollowing();
        else
            m_context.prompter().information(m_context.window(), QStringLiteral("Information"), kWaitForLoad);
        return;
    }
    Settings* s = Settings::instance();
    const QString file = m_context.prompter().openFileName(m_context.window(), QString(), s->recentDirectory(),
                                                           QStringLiteral("Log Files (*.txt *.log *.csv);;")
                                                               + Prompter::allFilesFilter());
    if (file.isEmpty())
        return;
    s->setRecentDirectory(QFileInfo(file).absolutePath());
    openFiles(QStringList{file}, true);
}

void FileOpening::paste()
{
    const QString text = QGuiApplication::clipboard()->text();
    // Short texts are ignored without a message: 255 characters do nothing, 256 go on. Viewers
    // that are not empty also block the paste.
    if (text.size() <= 255 || !m_context.viewers()->isEmpty())
        return;
    const QString path = privateTempPath(QStringLiteral("clipboard.txt"));
    bool written = false;
    if (!path.isEmpty()) {
        // An earlier paste is taken away so that the open below creates the file afresh.
        QFile::remove(path);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            // flush() pushes the buffered text out here, so a full disk counts as a failure; an
            // error during close() would go unnoticed.
            written = file.write(text.toUtf8()) >= 0 && file.flush();
            file.close();
        }
        // A partly written file is not left behind.
        if (!written)
            QFile::remove(path);
    }
    if (!written) {
        showError(QStringLiteral("Can't write the pasted text to %1.")
                      .arg(path.isEmpty() ? QStringLiteral("a temporary file") : QDir::toNativeSeparators(path)));
        return;
    }
    openFiles(QStringList{path}, false);
}

void FileOpening::openDropped(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    for (const QString& p : paths)
        m_context.menu()->addRecentFile(p);
    openFiles(paths, false);
}

void FileOpening::openFiles(const QStringList& files, bool monitor)
{
    const bool clearing = Settings::instance()->openClearsTabs();
    // Opening without following while the tabs are kept is the one case that leaves live sources
    // running.
    if (clearing || monitor)
        Q_EMIT liveSourcesMustStop();
    if (m_reader) {
        if (m_reader->isMonitoring()) {
            stopFollowing();
        } else {
            m_context.prompter().information(m_context.window(), QStringLiteral("Information"), kWaitForLoad);
            return;
        }
    }
    m_pendingFiles = files;
    // False makes onReadStarted() empty the tabs. Following a file does that whatever the setting
    // says; plain opening appends when clearing is off.
    m_appendToTabs = monitor ? false : !clearing;
    m_context.menu()->uncheckEdit();
    loadNextFile(monitor);
}

bool FileOpening::makeWayForLiveSource()
{
    if (!m_reader)
        return true;
    if (m_reader->isMonitoring()) {
        stopFollowing();
        return true;
    }
    m_context.prompter().information(m_context.window(), QStringLiteral("Information"), kWaitForLoad);
    return false;
}

void FileOpening::loadNextFile(bool monitor)
{
    if (m_pendingFiles.isEmpty())
        return;
    // The entry stays in the list while it is read: onData() takes the tab source from it, and
    // onReaderFinished() removes it.
    const QString path = m_pendingFiles.first();
    const auto hasSuffix = [&path](const char* plain, const char* twin) {
        return path.endsWith(QLatin1String(plain)) || path.endsWith(QLatin1String(twin));
    };
    // Converted and workbook files are read once; they cannot be followed.
    const QString kind = isPcapFile(path)                ? QStringLiteral("pcap")
                         : hasSuffix(".json", ".zrjson") ? QStringLiteral("json")
                         : hasSuffix(".xlsx", ".zrxlsx") ? QStringLiteral("xlsx")
                                                         : QString();
    if (!kind.isEmpty() && monitor) {
        showError(QStringLiteral("Can't monitor %1 file.").arg(kind));
        return;
    }
    QString converted;
    // No box is needed here: the JSON conversion shows its own, and the capture conversion is
    // given showError() to call.
    if (kind == QLatin1String("pcap") && !convertPcapFile(path, converted))
        return;
    if (kind == QLatin1String("json") && !convertJsonFile(path, converted))
        return;

    m_progress = new QProgressDialog(QStringLiteral("Loading file..."), QStringLiteral("Abort"), 0, 100,
                                     m_context.window(), Qt::FramelessWindowHint);
    // Loading offers no cancelling, so the Abort button named above is taken out again.
    m_progress->setCancelButton(nullptr);
    m_progress->setWindowModality(Qt::WindowModal);
    // QProgressDialog shows itself after a delay by default; here it shows only on progress.
    m_progress->setMinimumDuration(INT_MAX);
    m_progress->setValue(0);
    m_progress->hide();

    // Set before the reader starts, because the slots ask m_reader whether the file is followed.
    m_reader = new FileReader(this, monitor);
    m_titleDirty = true;
    FileReader* r = m_reader;
    // Blocking connections hold the reader's thread until the slot returns, so texts are handled
    // one by one and cannot pile up. The signals must come from a thread other than this object's;
    // within one thread Qt would deadlock.
    connect(r, &FileReader::fileTooBig, this, &FileOpening::onFileTooBig, Qt::BlockingQueuedConnection);
    connect(r, &FileReader::error, this, &FileOpening::onReadError, Qt::BlockingQueuedConnection);
    connect(r, &FileReader::readStarted, this, &FileOpening::onReadStarted, Qt::BlockingQueuedConnection);
    connect(r, &FileReader::readData, this, &FileOpening::onData, Qt::BlockingQueuedConnection);
    connect(r, &FileReader::readLines, this, &FileOpening::onReadLines, Qt::BlockingQueuedConnection);
    connect(r, &FileReader::readFinished, this, &FileOpening::onReadFinished);
    // A reader given up by stopFollowing() or stop() may report its end late; comparing it with
    // m_reader keeps that from dropping the next reader or advancing the list.
    connect(r, &QThread::finished, this, [this, r] {
        if (r == m_reader)
            onReaderFinished();
    });
    connect(r, &FileReader::progress, this, &FileOpening::onProgress);

    // Tabs are matched by the path the user gave, even when the reader gets a converted file.
    m_context.viewers()->closeSourceTabs(path);
    r->readFile(converted.isEmpty() ? path : converted);
}

void FileOpening::stopFollowing()
{
    if (m_reader)
        m_reader->stop();
    // Must be null before the title and the listener state are renewed, since isFollowing() and
    // isReading() look at it.
    m_reader = nullptr;
    m_context.renewTitle();
    m_context.renewListenerState();
    m_context.menu()->setMonitoring(false);
}

void FileOpening::stop()
{
    // The destructor comes here too; after an earlier call it finds null pointers and an empty
    // list.
    if (m_reader) {
        m_reader->stop();
        m_reader = nullptr;
    }
    delete m_progress;
    m_progress = nullptr;
    m_pendingFiles.clear();
}

void FileOpening::dropProgress()
{
    // Called at the end of reading and again at the end of the thread; the cleared pointer makes
    // the second call do nothing.
    if (m_progress) {
        m_progress->deleteLater();
        m_progress = nullptr;
    }
}

void FileOpening::onFileTooBig(int megabytes)
{
    // The pending list is left alone: onReaderFinished() moves on to the next file once the thread
    // has ended.
    showError(QStringLiteral("File is too big. Maximum supported size is %1 MB.").arg(megabytes));
    delete m_progress;
    m_progress = nullptr;
}

void FileOpening::onReadError(const QString& text)
{
    showError(text);
    delete m_progress;
    m_progress = nullptr;
}

void FileOpening::onReadStarted()
{
    m_context.resetTotals();
    // Clearing waits until reading starts. For later files of a request the flag is true, so they
    // keep the tabs of the files before them.
    if (!m_appendToTabs)
        m_context.viewers()->clear(2);
    m_context.renewTitle();
    if (isFollowing()) {
        m_context.renewListenerState();
        m_context.menu()->setMonitoring(true);
    }
}

void FileOpening::onData(QString* text, const QString& host)
{
    const QString key = m_context.multiTab() ? host : DeviceKeys::SharedKey;
    const QString source = m_pendingFiles.isEmpty() ? QString() : m_pendingFiles.first();
    // While following, a frozen display discards the appended text. addData() leaves the string to
    // its caller, while loadData() takes it over, so it must not be deleted after that call.
    if (isFollowing()) {
        if (!m_context.frozen())
            m_context.viewers()->addData(text, key, source);
        delete text;
    } else {
        m_context.viewers()->loadData(text, key, source);
    }
    // Done once per reader, with its first text.
    if (m_titleDirty) {
        m_context.renewTitle();
        m_titleDirty = false;
    }
}

void FileOpening::onReadLines(int lines, int errors, int warnings)
{
    LineTotals& t = m_context.totals();
    // Only the line count goes through addWrapped(); errors and warnings are plain sums.
    t.lines = LineTotals::addWrapped(t.lines, lines);
    t.errors += errors;
    t.warnings += warnings;
    m_context.showTotals();
}

void FileOpening::onProgress(int percent)
{
    // A queued percentage can arrive after the dialog was dropped.
    if (!m_progress)
        return;
    m_progress->setValue(percent);
    // A file whose only report is 100 never shows the dialog.
    if (percent < 100 && !m_progress->isVisible())
        m_progress->show();
}

void FileOpening::onReadFinished()
{
    dropProgress();
}

void FileOpening::onReaderFinished()
{
    // A file that could not be opened ends without readFinished.
    dropProgress();
    // The old reader is let go first, since loadNextFile() puts a new one into m_reader.
    if (m_reader) {
        m_reader->deleteLater();
        m_reader = nullptr;
    }
    if (!m_pendingFiles.isEmpty())
        m_pendingFiles.removeFirst();
    // With a and b requested, a has just been removed and b is read next; appending is forced so
    // that b does not clear a's tabs. Files after the first are not followed.
    if (!m_pendingFiles.isEmpty()) {
        m_appendToTabs = true;
        loadNextFile(false);
    }
}

bool FileOpening::isPcapFile(const QString& path)
{
    // The leading :: selects the free function; without it the method would call itself.
    return ::isPcapFile(path);
}

bool FileOpening::convertPcapFile(const QString& path, QString& converted)
{
    return convertCaptureFile(m_context.window(), path, converted, [this](const QString& text) { showError(text); });
}

bool FileOpening::convertJsonFile(const QString& path, QString& converted)
{
    QString reason;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const JsonConversion::Result result = JsonConversion::convertFile(path, converted, {}, &reason);
    // Restored before the switch, so that the error boxes do not appear under the wait cursor.
    QGuiApplication::restoreOverrideCursor();
    switch (result) {
    case JsonConversion::Result::Converted:
        return true;
    case JsonConversion::Result::TooBig:
        showError(QStringLiteral("File is too big. Maximum supported size is %1 MB.")
                      .arg(FileReader::MaxFileSize / (1024 * 1024)));
        break;
    case JsonConversion::Result::NotConverted:
        // Opening a file and seeing nothing happen would leave the user guessing.
        showError(QStringLiteral("Failed to parse JSON file.\n\n") + reason);
        break;
    }
    // loadNextFile() takes an empty result as "not converted", so no path of a failed conversion
    // is left in it.
    converted.clear();
    return false;
}
