#include "import/FileReader.h"

#include "import/TempFiles.h"
#include "import/TextScan.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>



FileReader::FileReader(QObject* parent, bool monitor)
    : QThread(parent),
      m_converter(!Settings::instance()->multiTab(), Settings::instance()->splitMultiLines()),
      m_monitor(monitor),
      m_scrollbackLines(Settings::instance()->scrollbackLines())
{
}

FileReader::~FileReader()
{
    if (isRunning()) {
        disconnect();
        requestStop(false);
    }
    if (m_pendingTexts)
        qDeleteAll(*m_pendingTexts);
}

void FileReader::readFile(const QString& path)
{
    m_fileName = path;
    start(QThread::InheritPriority);
}

void FileReader::stop()
{
    disconnect();
    requestStop(true);
    deleteLater();
}

bool FileReader::requestStop(bool mayGiveUp)
{
    {
        QMutexLocker lock(&m_handOverMutex);
        m_stopRequested.store(true);
        m_handOverDone.wakeAll();
    }
    // A reader sitting in a blocking queued emit waits for this thread to run the posted call;
    // deliver it, since disconnecting does not withdraw it.
    QElapsedTimer stuck;
    quint64 serial = m_emitSerial.load();
    while (!wait(QDeadlineTimer(20))) {
        if (!m_inEmit.load() || m_emitSerial.load() != serial) {
            serial = m_emitSerial.load();
            stuck.invalidate();
            continue;
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        if (!stuck.isValid())
            stuck.start();
        // Only a handler of this reader's own signal further up this thread's stack can keep
        // the reader there: let it return; the destructor waits for the thread then.
        if (mayGiveUp && stuck.elapsed() > 1000)
            return false;
    }
    return true;
}

bool FileReader::stopRequested() const
{
    return m_stopRequested.load(std::memory_order_relaxed);
}

QString FileReader::tempFilePath(const QString& ext)
{
    return privateTempPath(QStringLiteral("syslog_temp.") + ext);
}

QString FileReader::hostOfDisplayLine(const QString& line)
{
    return LineConverter::hostOfDisplayLine(line);
}

bool FileReader::waitForReceivers(quint64 ticket)
{
    QMutexLocker lock(&m_handOverMutex);
    while (m_ticketsAcked < ticket && !stopRequested())
        m_handOverDone.wait(&m_handOverMutex, QDeadlineTimer(50));
    return !stopRequested();
}

bool FileReader::handOver(const std::function<void()>& emitSignals, bool waitUntilTaken)
{
    // Receivers on queued connections run later: the reader waits for them in slices that a
    // stop can end, as a blocking connection would wait. A batch may be in flight while the
    // next one is converted, never two.
    if (!waitForReceivers(m_ticketsPosted))
        return false;
    ++m_emitSerial;
    m_inEmit.store(true);
    emitSignals();
    m_inEmit.store(false);
    const quint64 ticket = ++m_ticketsPosted;
    QMetaObject::invokeMethod(this, [this, ticket] { acknowledge(ticket); }, Qt::QueuedConnection);
    return waitUntilTaken ? waitForReceivers(ticket) : !stopRequested();
}

void FileReader::acknowledge(quint64 ticket)
{
    QMutexLocker lock(&m_handOverMutex);
    m_ticketsAcked = ticket;
    m_handOverDone.wakeAll();
}

void FileReader::emitReadFinishedOnce()
{
    if (m_readFinishedPending && !stopRequested()) {
        m_readFinishedPending = false;
        Q_EMIT readFinished();
    }
}

void FileReader::idle()
{
    flushBatches();
    emitReadFinishedOnce();
}

QString* FileReader::pendingText(const QString& host)
{
    // Hosts are shared strings from the converter, so the same data pointer is the same host.
    for (const RecentText& recent : m_recentTexts)
        if (recent.text && recent.host.constData() == host.constData() && recent.host.size() == host.size())
            return recent.text;
    if (!m_pendingTexts)
        m_pendingTexts = std::make_unique<QHash<QString, QString*>>();
    QString*& text = (*m_pendingTexts)[host];
    if (!text) {
        text = new QString;
        // About what this host took in the last batch, so the text grows without copies.
        text->reserve(m_lastBatchSize.value(host, 4096) + 4096);
    }
    m_recentTexts[m_nextRecent] = {host, text};
    m_nextRecent = (m_nextRecent + 1) % m_recentTexts.size();
    return text;
}

void FileReader::flushBatches()
{
    if (stopRequested() || !m_pendingTexts || m_pendingTexts->isEmpty())
        return;
    std::unique_ptr<QHash<QString, QString*>> texts = std::move(m_pendingTexts);
    m_recentTexts.fill({});
    const int lines = m_lineCount;
    const int errors = m_errorCount;
    const int warnings = m_warningCount;
    m_lineCount = m_errorCount = m_warningCount = 0;
    for (auto it = texts->cbegin(); it != texts->cend(); ++it)
        m_lastBatchSize.insert(it.key(), it.value()->size());
    handOver([&] {
        for (auto it = texts->begin(); it != texts->end(); ++it) {
            if (stopRequested())
                break; // the texts not handed over are deleted with the hash below
            QString* text = std::exchange(it.value(), nullptr);
            Q_EMIT readData(text, it.key());
        }
        if (!stopRequested())
            Q_EMIT readLines(lines, errors, warnings);
    }, false);
    qDeleteAll(*texts);
}

void FileReader::run()
{
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    if (!m_monitor && file.size() > MaxFileSize) {
        handOver([this] { Q_EMIT fileTooBig(300); }, true);
        return;
    }
    if (!handOver([this] { Q_EMIT readStarted(); }, true))
        return;

    if (m_monitor) {
        LineReader waiter(this, &file, true);
        while (!stopRequested() && waiter.readLine().isEmpty()) {
        }
        if (stopRequested() || !file.isOpen() || !file.seek(0))
            return;
    }

    LineConverter::Detection detection;
    {
        LineReader detector(nullptr, &file, false);
        detection = m_converter.detectFormat(detector);
    }
    // Formats whose converters are not built yet are shown as they are, like format None.
    if (detection.format != LogFormat::Standard) {
        detection.format = LogFormat::None;
        detection.skip = 0;
    }
    file.close();

    QFile source(m_fileName);
    if (!source.open(QIODevice::ReadOnly))
        return;
    LineReader reader(this, &source, m_monitor);
    const qint64 tail = qint64(m_scrollbackLines) * 256;
    if (m_monitor && tail > 0 && source.size() > tail) {
        source.seek(source.size() - tail);
        reader.readLine(); // the rest of the line found there
    } else {
        for (int i = 0; i < detection.skip; ++i)
            reader.readLine();
    }
    readLoop(reader, detection.format, detection.commentHeader, source.size());
}

void FileReader::readLoop(LineReader& reader, LogFormat format, bool commentHeader,
                          qint64 fileSize)
{
    m_converter.indent = 0;
    if (stopRequested())
        return;
    QString host;
    qint64 characters = 0;
    qint64 lastProgressCharacters = 0;
    int lastPercent = 0;
    QStringList headerLines;
    do {
        QString line = reader.readLine();
        if (!m_monitor && reader.atEnd()) {
            if (format == LogFormat::Standard && !m_converter.heldLines.isEmpty()) {
                QString* text = pendingText(host);
                *text += m_converter.takeHeldBlock();
                *text += u'\n';
            }
            flushBatches();
            emitReadFinishedOnce();
            break;
        }
        if (m_readFinishedPending) {
            characters += line.size() + 1;
            if (fileSize > 0 && characters - lastProgressCharacters > 1024000) {
                const int percent = int(characters * 100 / fileSize);
                if (percent != lastPercent) {
                    Q_EMIT progress(percent);
                    lastProgressCharacters = characters;
                    lastPercent = percent;
                }
            }
        }
        bool handled = true;
        if (format == LogFormat::Standard)
            handled = m_converter.convertStandardLine(line, host, &reader, characters, true);
        else
            host = LineConverter::hostOfDisplayLine(line);
        if (!handled)
            continue;
        if (commentHeader && host.isEmpty() && line.startsWith(u';') && headerLines.size() < 10) {
            headerLines.append(line);
            continue;
        }
        QString* text = pendingText(host);
        if (commentHeader && !headerLines.isEmpty()) {
            for (const QString& header : std::as_const(headerLines)) {
                *text += header;
                *text += u'\n';
            }
            headerLines.clear();
            commentHeader = false;
        }
        *text += line;
        *text += u'\n';
        TextScan::countSeverity(line, m_errorCount, m_warningCount);
        if (++m_lineCount % 5000 == 0)
            flushBatches();
    } while (!stopRequested());
}
