#include "import/LineReader.h"

#include <QFile>
#include <QIODevice>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#if defined(Q_OS_UNIX)
bool identityOf(int fd, quint64& device, quint64& inode)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
        return false;
    device = quint64(st.st_dev);
    inode = quint64(st.st_ino);
    return true;
}

bool identityOf(const QString& path, quint64& device, quint64& inode)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    device = quint64(st.st_dev);
    inode = quint64(st.st_ino);
    return true;
}

// The first bytes of the open file, read without moving its position.
QByteArray headOf(QFile& file, int size)
{
    QByteArray head(size, Qt::Uninitialized);
    const ssize_t n = ::pread(file.handle(), head.data(), size_t(size), 0);
    head.resize(n > 0 ? qsizetype(n) : 0);
    return head;
}
#endif

} // namespace

LineReader::LineReader(Owner* owner, QIODevice* device, bool monitor)
    : m_owner(owner)
    , m_device(device)
    , m_monitor(monitor)
{
    if (m_monitor)
        rememberFollowedFile();
}

void LineReader::chooseEncoding()
{
    QByteArray head;
    if (m_bufferOffset == 0) {
        head = QByteArray(m_buffer.data(), std::min<qsizetype>(m_filled, 4));
    } else if (!m_device->isSequential()) {
        // A followed file may start reading near its end: its encoding is the one at its start.
        const qint64 here = m_device->pos();
        if (m_device->seek(0)) {
            head = m_device->read(4);
            m_device->seek(here);
        }
    }
    auto encoding = QStringConverter::Utf8;
    if (const auto found = QStringConverter::encodingForData(head)) {
        encoding = *found;
        switch (encoding) {
        case QStringConverter::Utf8:
            m_unit = 1;
            m_bomLength = 3;
            break;
        case QStringConverter::Utf16LE:
            m_unit = 2;
            m_bomLength = 2;
            break;
        case QStringConverter::Utf16BE:
            m_unit = 2;
            m_bomLength = 2;
            m_bigEndian = true;
            break;
        case QStringConverter::Utf32LE:
            m_unit = 4;
            m_bomLength = 4;
            break;
        case QStringConverter::Utf32BE:
            m_unit = 4;
            m_bomLength = 4;
            m_bigEndian = true;
            break;
        default:
            encoding = QStringConverter::Utf8;
            break;
        }
    }
    // The mark is skipped by hand (also after a rewind), so the decoder must keep any other U+FEFF.
    m_decoder = QStringDecoder(encoding, QStringConverter::Flag::ConvertInitialBom);
    m_decoderChosen = true;
}

bool LineReader::fillBuffer()
{
    // Bytes of a code unit cut at the end of the last read wait at the front of the buffer.
    const qsizetype carried = m_filled - m_usable;
    if (carried > 0)
        std::memmove(m_buffer.data(), m_buffer.data() + m_usable, size_t(carried));
    else if (carried < 0)
        return false;
    m_filled = carried;
    m_usable = 0;
    m_lineStart = m_cursor = 0;
    if (!m_device->isOpen())
        return false;
    m_bufferOffset = m_device->pos() - carried;
    const qint64 n = m_device->read(m_buffer.data() + carried, ChunkSize - carried);
    if (n <= 0)
        return false;
    m_filled = carried + qsizetype(n);
    if (!m_decoderChosen)
        chooseEncoding();
    qsizetype start = 0;
    if (m_bufferOffset == 0 && m_bomLength > 0 && m_filled >= m_bomLength)
        start = m_bomLength;
    else if (const qint64 phase = m_bufferOffset % m_unit; phase != 0)
        start = qsizetype(m_unit - phase); // a seek into the middle of a code unit
    m_usable = m_filled - qsizetype((m_bufferOffset + m_filled) % m_unit);
    if (start > m_usable)
        start = m_usable;
    m_lineStart = m_cursor = start;
    return m_cursor < m_usable;
}

qsizetype LineReader::findLineFeed(qsizetype from) const
{
    const char* b = m_buffer.data();
    if (m_unit == 1) {
        const void* hit = std::memchr(b + from, '\n', size_t(m_usable - from));
        return hit ? static_cast<const char*>(hit) - b : -1;
    }
    for (qsizetype i = from; i + m_unit <= m_usable; i += m_unit) {
        const char* u = b + i;
        if (m_unit == 2) {
            if (m_bigEndian ? (u[0] == 0 && u[1] == '\n') : (u[0] == '\n' && u[1] == 0))
                return i;
        } else if (m_bigEndian ? (u[0] == 0 && u[1] == 0 && u[2] == 0 && u[3] == '\n')
                               : (u[0] == '\n' && u[1] == 0 && u[2] == 0 && u[3] == 0)) {
            return i;
        }
    }
    return -1;
}

void LineReader::decode(const char* bytes, qsizetype count, bool final)
{
    // Decoded straight into the line, whose buffer is kept from line to line.
    const qsizetype old = m_line.size();
    m_line.resize(old + m_decoder.requiredSpace(count));
    QChar* const start = m_line.data();
    QChar* const end = m_decoder.appendToBuffer(start + old, QByteArrayView(bytes, count));
    m_line.resize(end - start);
    if (final) {
        const qsizetype n = m_line.size();
        const QChar* c = m_line.constData();
        if (n >= 2 && c[n - 2] == u'\r' && c[n - 1] == u'\n')
            m_line.chop(2);
        else if (n >= 1 && (c[n - 1] == u'\n' || c[n - 1] == u'\r'))
            m_line.chop(1);
    }
}

LineReader::Chunk LineReader::readChunk()
{
    if (m_cursor >= m_usable && !fillBuffer())
        return Chunk::NoData;
    const qsizetype lf = findLineFeed(m_cursor);
    if (lf >= 0) {
        const qsizetype end = lf + m_unit;
        decode(m_buffer.data() + m_lineStart, end - m_lineStart, true);
        m_lineStart = m_cursor = end;
        return Chunk::LineComplete;
    }
    if (m_usable > m_lineStart)
        decode(m_buffer.data() + m_lineStart, m_usable - m_lineStart, false);
    m_lineStart = m_cursor = m_usable;
    return m_line.size() > MaxLineLength ? Chunk::LineComplete : Chunk::NeedMore;
}

QString LineReader::readLine()
{
    // The line stays gathered until the next call, so atEnd() stays false right after a last line.
    m_line.resize(0);
    int polls = 0;
    for (;;) {
        const Chunk result = readChunk();
        if (result == Chunk::LineComplete)
            break;
        if (result == Chunk::NeedMore)
            continue;
        if (!m_monitor || (m_owner && m_owner->stopRequested()))
            break;
        if (m_owner)
            m_owner->idle();
        if (!sleepUnlessStopped(100))
            break;
        if (++polls >= 50) {
            reopen();
            polls = 0;
        } else {
            checkFollowedFile();
        }
    }
    return m_line;
}

bool LineReader::atEnd() const
{
    return m_line.isEmpty() && m_cursor >= m_usable && m_device->atEnd();
}

void LineReader::rewind()
{
    m_device->seek(0);
    m_filled = m_usable = m_lineStart = m_cursor = 0;
    m_bufferOffset = 0;
}

bool LineReader::sleepUnlessStopped(int milliseconds)
{
    constexpr int slice = 20;
    while (milliseconds > 0) {
        if (m_owner && m_owner->stopRequested())
            return false;
        const int step = std::min(slice, milliseconds);
        QThread::msleep(ulong(step));
        milliseconds -= step;
    }
    return !(m_owner && m_owner->stopRequested());
}

void LineReader::reopen()
{
    const qint64 position = m_device->pos();
    const QIODevice::OpenMode mode = QIODevice::ReadOnly;
    m_device->close();
    while (!m_device->open(mode)) {
        if (!sleepUnlessStopped(5000))
            return; // left closed: every later read ends the data
    }
    auto* file = qobject_cast<QFile*>(m_device);
    const bool same = !file || isFollowedFile(*file);
    if (same && m_device->size() >= position && !(file && headChanged(*file))) {
        m_device->seek(position);
        return;
    }
    // Truncated, rewritten or replaced by another file: read it again from its start.
    startOver();
}

void LineReader::startOver()
{
    m_device->seek(0);
    // A partial line of the old content does not belong to the new one.
    m_filled = m_usable = m_lineStart = m_cursor = 0;
    m_bufferOffset = 0;
    m_line.clear();
    rememberFollowedFile();
}

void LineReader::rememberFollowedFile()
{
#if defined(Q_OS_UNIX)
    auto* file = qobject_cast<QFile*>(m_device);
    if (!file || !file->isOpen())
        return;
    m_followed.known = identityOf(file->handle(), m_followed.device, m_followed.inode);
    m_head = headOf(*file, HeadSize);
#endif
}

bool LineReader::isFollowedFile(QFile& file) const
{
#if defined(Q_OS_UNIX)
    quint64 device = 0;
    quint64 inode = 0;
    if (m_followed.known && identityOf(file.handle(), device, inode))
        return device == m_followed.device && inode == m_followed.inode;
#else
    Q_UNUSED(file);
#endif
    return true;
}

bool LineReader::headChanged(QFile& file)
{
#if defined(Q_OS_UNIX)
    if (headOf(file, int(m_head.size())) != m_head)
        return true;
    if (m_head.size() < HeadSize)
        m_head = headOf(file, HeadSize); // the file has grown since it was remembered
#else
    Q_UNUSED(file);
#endif
    return false;
}

void LineReader::checkFollowedFile()
{
    // Runs at the end of the data, between two polls: the position is all that was read.
    auto* file = qobject_cast<QFile*>(m_device);
    if (!file || !file->isOpen())
        return;
#if defined(Q_OS_UNIX)
    quint64 device = 0;
    quint64 inode = 0;
    if (m_followed.known && identityOf(file->fileName(), device, inode)
        && (device != m_followed.device || inode != m_followed.inode)) {
        // Rotated: another file has the name. Finish the old one first; a logger may still
        // be writing its last lines there.
        if (file->size() > file->pos())
            return;
        file->close();
        if (!file->open(QIODevice::ReadOnly))
            return; // the periodic reopen tries again
        startOver();
        return;
    }
#endif
    if (file->size() < file->pos() || headChanged(*file))
        startOver();
}
