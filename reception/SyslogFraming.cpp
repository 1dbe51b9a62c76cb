/*
 * Cuts a byte stream into messages with one buffer and a read position. append() adds bytes at the
 * end, next() looks at the front for a length prefix and falls back to a line, and a message that
 * is still incomplete leaves the position alone, so the next call tries again from its first byte.
 */
#include "reception/SyslogFraming.h"

#include <cstring>

namespace {

// Length of an octet-counting prefix ("1 " up to "1048576 ", a message of at most the 1 MiB
// that a line may have) at p, 0 when there is none.
qsizetype octetCount(const char* p, qsizetype avail, qsizetype* length)
{
    constexpr qsizetype MaxDigits = 7;
    qsizetype digits = 0;
    qsizetype value = 0;
    // Reads up to eight digits, one more than allowed, so that "12345678 " is rejected instead of
    // being taken as a seven-digit count.
    while (digits <= MaxDigits && digits < avail && p[digits] >= '0' && p[digits] <= '9') {
        value = value * 10 + (p[digits] - '0');
        ++digits;
    }
    if (digits < 1 || digits > MaxDigits || digits >= avail || p[digits] != ' ' || value == 0
        || value > SyslogFraming::kMaxLineLength)
        return 0;
    *length = value;
    // The space counts as part of the prefix: "12 " returns 3 and sets the length to 12.
    return digits + 1;
}

void assign(QByteArray& frame, const char* data, qsizetype size)
{
    frame.resize(size);
    if (size > 0)
        std::memcpy(frame.data(), data, size_t(size));
}

} // namespace

void SyslogFraming::append(const char* data, qsizetype size)
{
    // Consumed bytes are dropped here once per append, so next() need not move the buffer for each
    // message.
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(data, size);
}

void SyslogFraming::clear()
{
    m_buffer.clear();
    m_pos = 0;
    m_atEnd = false;
}

bool SyslogFraming::next(QByteArray& frame)
{
    for (;;) {
        const qsizetype avail = m_buffer.size() - m_pos;
        if (avail <= 0 || (avail <= 4 && !m_atEnd))
            return false;
        const char* p = m_buffer.constData() + m_pos;

        qsizetype length = 0;
        if (const qsizetype prefix = octetCount(p, avail, &length)) {
            if (avail < prefix + length) {
                if (!m_atEnd)
                    return false;
                // With "10 abc" at the end of the stream, 6 - 3 leaves a message of 3 bytes.
                length = avail - prefix;
            }
            assign(frame, p + prefix, length);
            m_pos += prefix + length;
        } else {
            const qsizetype searched = qMin(avail, kMaxLineLength);
            const char* lf = static_cast<const char*>(std::memchr(p, '\n', size_t(searched)));
            if (!lf && !m_atEnd && avail < kMaxLineLength)
                return false;
            const qsizetype lineLength = lf ? lf - p : searched;
            qsizetype textLength = lineLength;
            // The carriage return is dropped only before a line feed, so an overlong piece keeps
            // its last byte.
            if (lf && textLength > 0 && p[textLength - 1] == '\r')
                --textLength;
            assign(frame, p, textLength);
            m_pos += lf ? lineLength + 1 : lineLength;
        }
        if (m_pos == m_buffer.size()) {
            m_buffer.resize(0); // keeps the allocation for the next read
            m_pos = 0;
        }
        // An empty frame starts another round; the position has already moved on, so the loop
        // ends.
        if (!frame.isEmpty())
            return true;
    }
}
