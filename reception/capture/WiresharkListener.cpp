/*
 * Runs tshark in a thread of its own and passes its output on as display text, gathered per
 * device. run starts the process and readFrom loops over it: readLine assembles a line from
 * chunks, handleLine formats it into its device's buffer, and flush sends the buffers out by
 * signal. An atomic stop flag is the way another thread ends the loop; stop sets it and waits for
 * the thread. Reading also ends at an empty line or when the process ends, and unless a stop was
 * requested this is reported through the error signal.
 */
#include "reception/capture/WiresharkListener.h"

#include "import/TextScan.h"
#include "reception/capture/Tshark.h"
#include "settings/Settings.h"

#include <QDir>
#include <QProcess>

#include <cstring>

namespace {

constexpr int PauseWait = 100;
constexpr int EndWait = 3000;

// A process that has ended may still have unread output, so both conditions are needed or its last
// lines would be lost.
bool streamEnded(QIODevice* device)
{
    if (auto* process = qobject_cast<QProcess*>(device))
        return process->state() == QProcess::NotRunning && process->bytesAvailable() == 0;
    return !device->isOpen() || device->atEnd();
}

} // namespace

// Members are initialised in the order of their declaration, so m_sharedTab and m_useDate must be
// declared before m_formatter, which is built from them.
WiresharkListener::WiresharkListener(QObject* parent)
    : QThread(parent)
    , m_sharedTab(!Settings::instance()->multiTab())
    , m_useDate(Settings::instance()->useDate())
    , m_formatter(m_sharedTab, m_useDate)
{ }

WiresharkListener::~WiresharkListener()
{
    // The thread uses the buffers until stop returns, so they must not be released earlier.
    stop();
    releaseBuffers();
}

void WiresharkListener::start(const QString& program, const QStringList& arguments)
{
    // Written before the thread starts, so run can read both without a lock.
    m_program = program;
    m_arguments = arguments;
    QThread::start(QThread::InheritPriority);
}

// Blocks the caller until run has returned, which may take several seconds when tshark does not
// react to the terminate.
void WiresharkListener::stop()
{
    m_stopRequested.store(true, std::memory_order_release);
    wait();
}

void WiresharkListener::run()
{
    // Created here so that it belongs to this thread. run has no event loop, so the process is
    // driven by the blocking waitFor calls.
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setReadChannel(QProcess::StandardOutput);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(QDir::toNativeSeparators(m_program), m_arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(StartTimeout)) {
        const QString reason = process.error() == QProcess::Timedout
                                   ? QStringLiteral("tshark did not start within %1 seconds.").arg(StartTimeout / 1000)
                                   : process.errorString();
        process.kill();
        process.waitForFinished(EndWait);
        Q_EMIT error(reason);
        return;
    }
    m_processRunning.store(true, std::memory_order_release);
    if (!isStopping())
        Q_EMIT started();

    readFrom(&process);

    // The process is still running when a stop was requested or when an empty line ended the
    // reading.
    const bool endedByItself = process.state() == QProcess::NotRunning;
    if (!endedByItself) {
        // tshark stops its capture child on a terminate; a kill would leave that running.
        process.terminate();
        if (!process.waitForFinished(EndWait)) {
            process.kill();
            process.waitForFinished(EndWait);
        }
    }
    m_processRunning.store(false, std::memory_order_release);
    // After a stop this discards the lines that were not yet flushed.
    releaseBuffers();
    // A requested stop is not an error, so no signal is sent.
    if (isStopping())
        return;
    keepStandardError(&process);
    QString reason = Tshark::errorText(m_standardError);
    if (endedByItself) {
        if (!reason.isEmpty())
            reason += u'\n';
        reason += process.exitStatus() == QProcess::CrashExit
                      ? QStringLiteral("tshark ended abnormally.")
                      : QStringLiteral("tshark ended with exit code %1.").arg(process.exitCode());
    } else if (reason.isEmpty()) {
        reason = QStringLiteral("tshark printed an empty line.");
    }
    Q_EMIT error(reason);
}

void WiresharkListener::readFrom(QIODevice* device)
{
    m_chunk.resize(ChunkSize);
    m_filled = m_lineStart = m_cursor = 0;
    while (!isStopping()) {
        // Empty stands for the end of the output, a stop, or a line that really is empty; all
        // three end the loop.
        if (readLine(device).isEmpty()) {
            flush();
            break;
        }
        handleLine();
    }
}

// m_chunk holds m_filled valid bytes, and those from m_lineStart on are not yet decoded. New data
// is read once m_cursor has reached the end, so several lines in one chunk are returned by
// successive calls.
WiresharkListener::Chunk WiresharkListener::readChunk(QIODevice* device)
{
    if (m_cursor >= m_filled) {
        const qint64 n = device->read(m_chunk.data(), ChunkSize);
        if (n < 0)
            return Chunk::End;
        if (n == 0)
            return Chunk::NoData;
        m_filled = n;
        m_lineStart = m_cursor = 0;
    }
    const char* data = m_chunk.constData();
    const void* lf = std::memchr(data + m_cursor, '\n', size_t(m_filled - m_cursor));
    if (lf) {
        qsizetype end = static_cast<const char*>(lf) - data + 1;
        // A UTF-16 line feed is followed by its zero byte.
        if (end < m_filled && data[end] == 0)
            ++end;
        decodeInto(data + m_lineStart, end - m_lineStart);
        // Tested on m_line and not on the chunk, because the carriage return may have come with
        // the chunk before.
        if (m_line.endsWith(u'\n')) {
            m_line.chop(1);
            if (m_line.endsWith(u'\r'))
                m_line.chop(1);
        } else if (m_line.endsWith(u'\r')) {
            m_line.chop(1);
        }
        m_lineStart = m_cursor = end;
        return Chunk::Line;
    }
    // The line goes on in the next chunk: its beginning is kept in m_line and the chunk is marked
    // as used up.
    decodeInto(data + m_lineStart, m_filled - m_lineStart);
    m_lineStart = m_cursor = m_filled;
    // A line without an end is handed over in pieces.
    return m_line.size() > LinePiece ? Chunk::Line : Chunk::Partial;
}

void WiresharkListener::decodeInto(const char* data, qsizetype size)
{
    if (size <= 0)
        return;
    // The encoding is chosen once, from a byte order mark at the start of the output, else UTF-8.
    // The decoder is kept because it remembers a character split between two chunks.
    if (!m_decoder) {
        const auto encoding = QStringConverter::encodingForData(QByteArrayView(data, m_filled - m_lineStart));
        m_decoder.emplace(encoding.value_or(QStringConverter::Utf8));
    }
    const qsizetype old = m_line.size();
    // requiredSpace is an upper bound, so the string is cut to what was really written afterwards.
    m_line.resize(old + m_decoder->requiredSpace(size));
    const QChar* end = m_decoder->appendToBuffer(m_line.data() + old, QByteArrayView(data, size));
    m_line.resize(end - m_line.constData());
}

const QString& WiresharkListener::readLine(QIODevice* device)
{
    m_line.resize(0);
    for (;;) {
        switch (readChunk(device)) {
        case Chunk::Line:
        case Chunk::End:
            return m_line;
        case Chunk::Partial:
            break;
        case Chunk::NoData:
            if (isStopping()) {
                // Drops a partial line, so that readFrom sees an empty one and ends.
                m_line.resize(0);
                return m_line;
            }
            // While tshark is quiet, the lines gathered so far are delivered instead of waiting
            // for FlushLines. Draining standard error here keeps the process's own buffer from
            // growing.
            flush();
            if (auto* process = qobject_cast<QProcess*>(device))
                keepStandardError(process);
            // A last line without a line feed is returned here. A mere timeout goes round again,
            // so a stop is noticed after about 100 ms.
            if (!device->waitForReadyRead(PauseWait) && streamEnded(device))
                return m_line;
            break;
        }
    }
}

void WiresharkListener::handleLine()
{
    m_display.resize(0);
    const QString before = m_source;
    m_formatter.format(m_line, m_display, m_source);
    // Until a line has named a device, tshark's other output has nowhere to go.
    if (m_source.isEmpty())
        return;
    // The device's buffer is looked up again only when the device changes or a flush has reset the
    // pointer.
    if (!m_sourceBuffer || m_source != before) {
        QString*& text = m_buffers[m_source];
        if (!text)
            text = new QString;
        m_sourceBuffer = text;
    }
    m_sourceBuffer->append(m_display);
    m_sourceBuffer->append(u'\n');
    TextScan::countSeverity(m_display, m_errors, m_warnings);
    if (++m_lines % FlushLines == 0)
        flush();
}

void WiresharkListener::flush()
{
    // Nothing is sent once a stop is requested; releaseBuffers then deletes what is left.
    if (isStopping() || m_lines == 0)
        return;
    for (auto it = m_buffers.cbegin(); it != m_buffers.cend(); ++it)
        Q_EMIT readData(it.value(), it.key());
    // The texts were handed over with readData, so clear merely forgets the pointers and nothing
    // here deletes them. m_sourceBuffer must be reset too, or handleLine would append to a text
    // already given away.
    m_buffers.clear();
    m_sourceBuffer = nullptr;
    Q_EMIT readLines(m_lines, m_errors, m_warnings);
    m_lines = m_errors = m_warnings = 0;
}

void WiresharkListener::keepStandardError(QProcess* process)
{
    Tshark::keepStandardError(m_standardError, process->readAllStandardError());
}

void WiresharkListener::releaseBuffers()
{
    qDeleteAll(m_buffers);
    m_buffers.clear();
    m_sourceBuffer = nullptr;
}
