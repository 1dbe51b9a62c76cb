/*
 * Puts log text on disk through a FileWriter thread that start() creates from the current path and
 * file options and stop() ends. The m_writer pointer is also the state: while it is null nothing
 * is being written and text passed to write() is dropped. Options and path are read only when a
 * writer is created, so a change takes effect through restart(). start() and stop() update the
 * menu and the title, while the status bar is left to their callers.
 */
#include "app/LogWriting.h"

#include "app/MenuBar.h"
#include "app/Prompter.h"
#include "app/StatusBar.h"
#include "app/WindowContext.h"
#include "reception/FileWriter.h"
#include "settings/Settings.h"

#include <QDir>
#include <QFileInfo>

LogWriting::LogWriting(WindowContext& context)
    : m_context(context)
{
    Settings* s = Settings::instance();
    m_logPerDevice = s->logPerDevice();
    m_dirPerDevice = s->dirPerDevice();
    m_filesUseDeviceLabels = s->filesUseDeviceLabels();
}

LogWriting::~LogWriting()
{
    // Ends the thread only; unlike stop(), this does not touch the menu or the title.
    if (m_writer) {
        m_writer->stop();
        m_writer = nullptr;
    }
}

void LogWriting::askAtStartup(bool writeLog, const QString& fileName)
{
    // With writeLog set, fileName is the log to write and the saved setting is not consulted.
    // Otherwise the saved setting decides and fileName is ignored here, since it then names a file
    // to open.
    if (writeLog) {
        m_resumePending = true;
        if (!fileName.isEmpty())
            m_path = fileName;
    } else {
        m_resumePending = Settings::instance()->writeLog();
    }
}

bool LogWriting::setFileOptions(bool logPerDevice, bool dirPerDevice, bool filesUseDeviceLabels)
{
    if (logPerDevice == m_logPerDevice && dirPerDevice == m_dirPerDevice
        && filesUseDeviceLabels == m_filesUseDeviceLabels)
        return false;
    m_logPerDevice = logPerDevice;
    m_dirPerDevice = dirPerDevice;
    m_filesUseDeviceLabels = filesUseDeviceLabels;
    return true;
}

void LogWriting::write(const QString& deviceKey, const QString& text)
{
    if (m_writer)
        m_writer->write(deviceKey, text);
}

void LogWriting::start()
{
    m_writer = new FileWriter(m_path, m_logPerDevice, m_dirPerDevice, m_filesUseDeviceLabels, this);
    // Signals from the writer's thread can be delivered after that writer was stopped or replaced.
    // Each handler compares its own w with m_writer, so a late error of an old writer cannot stop
    // the new one.
    FileWriter* w = m_writer;
    connect(w, &FileWriter::openFailed, this, [this, w](const QString& path, const QString& reason) {
        if (w == m_writer)
            onWriterError(QStringLiteral("Can't open log file %1.\n%2").arg(QDir::toNativeSeparators(path), reason));
    });
    connect(w, &FileWriter::writeFailed, this, [this, w](const QString& path, const QString& reason) {
        if (w == m_writer)
            onWriterError(QStringLiteral("Can't write log file %1.\n%2").arg(QDir::toNativeSeparators(path), reason));
    });
    // A device file that fails, or a rotation that cannot rename: writing goes on. One box at a
    // time, however many devices fail together.
    connect(w, &FileWriter::problem, this, [this, w, showing = false](const QString& message) mutable {
        if (w != m_writer || showing)
            return;
        // The flag belongs to this connection, so each new writer starts with it cleared. Problems
        // that arrive while the box is open are dropped, not queued.
        showing = true;
        m_context.prompter().warning(m_context.window(), QStringLiteral("Error"), message);
        showing = false;
    });
    // stop() just lets go of the pointer; the object deletes itself once its thread has finished,
    // so restarts do not pile up writers.
    connect(w, &QThread::finished, w, &QObject::deleteLater);
    w->start(QThread::InheritPriority);
    m_context.menu()->setWriting(true);
    m_context.renewTitle();
}

void LogWriting::stop()
{
    if (m_writer)
        m_writer->stop();
    m_writer = nullptr;
    m_context.menu()->setWriting(false);
    m_context.renewTitle();
}

void LogWriting::restart()
{
    if (!m_writer)
        return;
    stop();
    start();
}

void LogWriting::stopShown()
{
    if (!m_writer)
        return;
    stop();
    m_context.status()->setWriteLog(false);
}

// The saved WriteLog setting stays on, so writing is tried again at the next start of the program.
void LogWriting::onWriterError(const QString& reason)
{
    stop();
    m_context.status()->setWriteLog(false);
    m_context.prompter().warning(m_context.window(), QStringLiteral("Error"), reason);
}

void LogWriting::toggle()
{
    if (m_writer) {
        stop();
        Settings::instance()->setWriteLog(false);
        m_context.status()->setWriteLog(false);
    } else if (!m_path.isEmpty()) {
        start();
        Settings::instance()->setWriteLog(true);
        m_context.status()->setWriteLog(m_writer != nullptr);
    } else {
        writeAs();
    }
}

void LogWriting::writeAs()
{
    if (m_writer)
        return;
    Settings* s = Settings::instance();
    // A cancelled dialog leaves m_path empty, so the next toggle() comes back here and suggests
    // the recent file.
    m_path = m_context.prompter().saveFileName(
        m_context.window(), QStringLiteral("Write Log As"), m_path.isEmpty() ? s->recentWriteFile() : m_path,
        QStringLiteral("Text File (*.txt);;") + Prompter::allFilesFilter(), Prompter::Overwrite::DontConfirm);
    if (m_path.isEmpty())
        return;
    s->setRecentWriteFile(m_path);
    s->setWriteLog(true);
    start();
    m_context.status()->setWriteLog(m_writer != nullptr);
}

void LogWriting::resume()
{
    if (m_path.isEmpty())
        m_path = Settings::instance()->recentWriteFile();
    if (m_path.isEmpty()) {
        m_resumePending = false;
        return;
    }
    if (!m_writer) {
        start();
        m_context.status()->setWriteLog(m_writer != nullptr);
    }
    m_resumePending = false;
}

void LogWriting::onListenerRunning()
{
    if (m_resumePending)
        resume();
}

void LogWriting::countLines(int lines, int errors, int warnings)
{
    LineTotals& t = m_context.totals();
    // The test must come before add(), which ends the state "no lines yet".
    if (t.lines == 0 && m_writer && m_logPerDevice)
        m_context.renewTitleLater(1000);
    t.add(lines, errors, warnings);
}

QString LogWriting::fileOf(const QString& deviceKey) const
{
    if (!m_writer || !m_logPerDevice)
        return m_path;
    return m_writer->filePath(deviceKey);
}

QString LogWriting::titlePart(const QString& currentDeviceKey, bool counted) const
{
    if (!m_writer)
        return QString();
    QString path;
    if (!m_logPerDevice) {
        path = m_path;
    } else {
        const QFileInfo info(m_path);
        QString device = QStringLiteral("<ip>");
        if (counted)
            device = m_writer->deviceLabel(currentDeviceKey).replace(QLatin1Char(':'), QLatin1Char('_'));
        const QString dir = info.absolutePath();
        if (!dir.isEmpty())
            path = dir + QLatin1Char('/');
        if (m_dirPerDevice)
            path += device + QLatin1Char('/');
        path += info.completeBaseName() + QLatin1Char('_') + device;
        if (!info.suffix().isEmpty())
            path += QLatin1Char('.') + info.suffix();
    }
    return QStringLiteral(" - writing log to [%1]").arg(QDir::toNativeSeparators(path));
}
