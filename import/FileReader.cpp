#include "import/FileReader.h"

#include "import/ImportState.h"
#include "import/SortOnOpen.h"
#include "import/TempFiles.h"
#include "import/TextScan.h"
#include "import/WorkbookReader.h"
#include "import/formats/TableFormat.h"
#include "settings/Settings.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <thread>

FileReader::FileReader(QObject* parent, bool monitor)
    : QThread(parent)
    , m_context(!Settings::instance()->multiTab(), Settings::instance()->splitMultiLines(), ImportState::process())
    , m_formats(m_context)
    , m_monitor(monitor)
    , m_scrollbackLines(Settings::instance()->scrollbackLines())
{ }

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
        std::unique_lock lock(m_handOverMutex);
        m_stopRequested.store(true);
        m_handOverDone.notify_all();
        m_deliveriesChanged.notify_all();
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

bool FileReader::deliver(Delivery delivery, bool waitUntilTaken)
{
    std::unique_lock lock(m_handOverMutex);
    // One batch may wait here while another is being handed over: the reader converts ahead
    // of the GUI by that much and no more.
    if (delivery.kind == Delivery::Kind::Batch) {
        while (m_batchesQueued >= 1 && !stopRequested())
            m_deliveriesChanged.wait_for(lock, std::chrono::milliseconds(50));
    }
    if (stopRequested()) {
        if (delivery.texts)
            qDeleteAll(*delivery.texts);
        return false;
    }
    if (delivery.kind == Delivery::Kind::Batch)
        ++m_batchesQueued;
    const quint64 ticket = ++m_ticketsQueued;
    m_deliveries.push_back(std::move(delivery));
    m_deliveriesChanged.notify_all();
    if (waitUntilTaken) {
        while (m_ticketsAcked < ticket && !stopRequested())
            m_handOverDone.wait_for(lock, std::chrono::milliseconds(50));
    }
    return !stopRequested();
}

void FileReader::emitDeliveries()
{
    quint64 ticket = 0;
    for (;;) {
        Delivery d;
        {
            std::unique_lock lock(m_handOverMutex);
            while (m_deliveries.empty() && !m_producerDone && !stopRequested())
                m_deliveriesChanged.wait_for(lock, std::chrono::milliseconds(50));
            if (stopRequested() || m_deliveries.empty())
                break;
            d = std::move(m_deliveries.front());
            m_deliveries.pop_front();
        }
        ++ticket;
        ++m_emitSerial;
        m_inEmit.store(true);
        switch (d.kind) {
        case Delivery::Kind::TooBig:
            Q_EMIT fileTooBig(300);
            break;
        case Delivery::Kind::Failed:
            Q_EMIT error(d.text);
            break;
        case Delivery::Kind::Started:
            Q_EMIT readStarted();
            break;
        case Delivery::Kind::Batch:
            for (auto it = d.texts->begin(); it != d.texts->end(); ++it) {
                if (stopRequested())
                    break; // the texts not handed over are deleted below
                QString* text = std::exchange(it.value(), nullptr);
                Q_EMIT readData(text, it.key());
            }
            if (!stopRequested())
                Q_EMIT readLines(d.lines, d.errors, d.warnings);
            qDeleteAll(*d.texts);
            break;
        case Delivery::Kind::Progress:
            Q_EMIT progress(d.lines);
            break;
        case Delivery::Kind::Finished:
            if (!stopRequested())
                Q_EMIT readFinished();
            break;
        }
        m_inEmit.store(false);
        // Receivers on queued connections run later: wait for them, as a blocking connection
        // waits, in slices that a stop can end.
        QMetaObject::invokeMethod(
            this, [this, ticket] { acknowledge(ticket); }, Qt::QueuedConnection);
        std::unique_lock lock(m_handOverMutex);
        if (d.kind != Delivery::Kind::Progress) {
            while (m_ticketsAcked < ticket && !stopRequested())
                m_handOverDone.wait_for(lock, std::chrono::milliseconds(50));
        }
        if (d.kind == Delivery::Kind::Batch) {
            --m_batchesQueued;
            m_deliveriesChanged.notify_all();
        }
    }
    std::unique_lock lock(m_handOverMutex);
    for (Delivery& left : m_deliveries)
        if (left.texts)
            qDeleteAll(*left.texts);
    m_deliveries.clear();
}

void FileReader::acknowledge(quint64 ticket)
{
    std::unique_lock lock(m_handOverMutex);
    m_ticketsAcked = ticket;
    m_handOverDone.notify_all();
}

void FileReader::emitReadFinishedOnce()
{
    if (m_readFinishedPending && !stopRequested()) {
        m_readFinishedPending = false;
        Delivery d;
        d.kind = Delivery::Kind::Finished;
        deliver(std::move(d), false);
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
    Delivery d;
    d.kind = Delivery::Kind::Batch;
    d.texts = std::move(m_pendingTexts);
    d.lines = m_lineCount;
    d.errors = m_errorCount;
    d.warnings = m_warningCount;
    m_recentTexts.fill({});
    m_lineCount = m_errorCount = m_warningCount = 0;
    for (auto it = d.texts->cbegin(); it != d.texts->cend(); ++it)
        m_lastBatchSize.insert(it.key(), it.value()->size());
    deliver(std::move(d), false);
}

void FileReader::run()
{
    // The signals are emitted by a thread of their own, so the reader converts the next batch
    // while the GUI takes the last one.
    {
        std::unique_lock lock(m_handOverMutex);
        m_producerDone = false;
    }
    std::thread emitter([this] { emitDeliveries(); });
    struct Join
    {
        FileReader* reader;
        std::thread& thread;
        ~Join()
        {
            {
                std::lock_guard lock(reader->m_handOverMutex);
                reader->m_producerDone = true;
                reader->m_deliveriesChanged.notify_all();
            }
            thread.join();
        }
    } join{this, emitter};

    const QString sourceName = sourceFile();
    if (sourceName.isEmpty())
        return;
    QFile file(sourceName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    if (!m_monitor && file.size() > MaxFileSize) {
        Delivery d;
        d.kind = Delivery::Kind::TooBig;
        deliver(std::move(d), true);
        return;
    }
    {
        Delivery d;
        d.kind = Delivery::Kind::Started;
        if (!deliver(std::move(d), true))
            return;
    }

    if (m_monitor) {
        LineReader waiter(this, &file, true);
        while (!stopRequested() && waiter.readLine().isEmpty()) { }
        if (stopRequested() || !file.isOpen() || !file.seek(0))
            return;
    }

    FormatDetector::Detection detection;
    {
        LineReader detector(nullptr, &file, false);
        detection = m_formats.detect(detector);
    }
    // The one place where a file's converter is chosen.
    LineFormat& converter = m_formats.converter(detection.format);
    const qint64 rawUntil = detection.start;
    // A sorted copy keeps the file's leading lines in front, byte for byte, so the lines before
    // the deciding one end at the same offset in it.
    const QString copy = m_monitor ? QString() : sortedCopy(file, detection);
    if (stopRequested())
        return;
    file.close();

    QFile source(copy.isEmpty() ? sourceName : copy);
    if (!source.open(QIODevice::ReadOnly))
        return;
    LineReader reader(this, &source, m_monitor);
    const qint64 tail = qint64(m_scrollbackLines) * 256;
    if (m_monitor && tail > 0 && source.size() > tail) {
        source.seek(source.size() - tail);
        reader.readLine(); // the rest of the line found there
    }
    readLoop(reader, converter, rawUntil, detection.commentHeader, source.size());
}

void FileReader::progressDelivery(int percent)
{
    Delivery d;
    d.kind = Delivery::Kind::Progress;
    d.lines = percent;
    deliver(std::move(d), false);
}

void FileReader::failureDelivery(const QString& text)
{
    Delivery d;
    d.kind = Delivery::Kind::Failed;
    d.text = text;
    deliver(std::move(d), true);
}

QString FileReader::sourceFile()
{
    // Only these endings, in this case, name a workbook; any other file is read as text.
    if (!m_fileName.endsWith(u".xlsx") && !m_fileName.endsWith(u".zrxlsx"))
        return m_fileName;
    progressDelivery(1);
    WorkbookReader workbook(m_fileName);
    workbook.setStopCheck([this] { return stopRequested(); });
    WorkbookReader::Status status = workbook.open();
    if (status == WorkbookReader::Status::NotWorkbook)
        return m_fileName;
    const QString csv = privateTempPath(QStringLiteral("syslog_temp.xlsx"));
    if (status == WorkbookReader::Status::Ok) {
        if (csv.isEmpty())
            status = WorkbookReader::Status::WriteFailed;
        else
            status = workbook.writeCsv(
                csv, MaxFileSize, [this](int percent) { progressDelivery(percent); },
                [this] { return stopRequested(); });
    }
    if (status != WorkbookReader::Status::Ok && !csv.isEmpty())
        QFile::remove(csv); // a copy of an earlier load is no part of this one
    switch (status) {
    case WorkbookReader::Status::Ok:
        return csv;
    case WorkbookReader::Status::TooBig: {
        Delivery d;
        d.kind = Delivery::Kind::TooBig;
        deliver(std::move(d), true);
        return {};
    }
    case WorkbookReader::Status::Stopped:
        return {};
    default:
        failureDelivery(QStringLiteral("Can't read the workbook %1: %2.").arg(m_fileName, workbook.errorText()));
        return {};
    }
}

QString FileReader::sortedCopy(QFile& file, const FormatDetector::Detection& detection)
{
    const QString copy = privateTempPath(QStringLiteral("syslog_temp.txt"));
    const auto stop = [this] { return stopRequested(); };
    SortOnOpen::Result result = SortOnOpen::Result::InOrder;
    switch (detection.format) {
    case LogFormat::Hadrix:
    case LogFormat::TagLines:
    case LogFormat::Standard:
        if (Settings::instance()->sortOnOpen())
            result = SortOnOpen::sortRecords(file, detection.start, copy, stop);
        break;
    case LogFormat::Table:
        // Table exports often run newest first: they are put in order whatever the setting says.
        if (const auto* table = dynamic_cast<const TableFormat*>(m_formats.format(LogFormat::Table)))
            result = SortOnOpen::sortTableRows(file, detection.start, *table, copy, stop);
        break;
    default:
        break;
    }
    // A copy that cannot be written leaves the file to be read in its own order.
    return result == SortOnOpen::Result::Sorted ? copy : QString();
}

void FileReader::readLoop(LineReader& reader, LineFormat& converter, qint64 rawUntil, bool commentHeader,
                          qint64 fileSize)
{
    m_context.indent = 0;
    if (stopRequested())
        return;
    QString host;
    qint64 lastProgressBytes = 0;
    int lastPercent = 0;
    QStringList headerLines;
    do {
        QString line = reader.readLine();
        if (!m_monitor && reader.atEnd()) {
            const QString held = converter.takeHeldText();
            if (!held.isEmpty()) {
                QString* text = pendingText(host);
                *text += held;
                *text += u'\n';
            }
            flushBatches();
            emitReadFinishedOnce();
            break;
        }
        const qint64 bytes = reader.position();
        if (m_readFinishedPending && fileSize > 0 && bytes - lastProgressBytes > 1024000) {
            // Bytes, not characters: a UTF-16 or UTF-32 file reaches 100 % too.
            const int percent = int(std::min<qint64>(bytes * 100 / fileSize, 100));
            if (percent != lastPercent) {
                progressDelivery(percent);
                lastProgressBytes = bytes;
                lastPercent = percent;
            }
        }
        if (bytes <= rawUntil) {
            // Before the line that decided the format: shown as read, never dropped.
            host.clear();
        } else if (!converter.convert(line, host, reader)) {
            continue;
        }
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
