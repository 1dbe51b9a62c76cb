#pragma once

#include <QByteArray>

// Splits a syslog byte stream into messages: octet counting ("LEN " and LEN bytes, LEN 1 to
// 1048576, up to seven digits) or one message per line. Bytes are appended as they arrive; next() hands out complete
// messages.
class SyslogFraming final
{
public:
    // A peer that never sends a line feed must not grow the buffer without bound: this many bytes
    // without one are handed out as one message.
    static constexpr qsizetype kMaxLineLength = 1024 * 1024;

    void append(const char* data, qsizetype size);
    void append(const QByteArray& data) { append(data.constData(), data.size()); }

    // The stream has ended: what is left (a last line without its line feed, a cut-off counted
    // message, a line of 4 bytes or fewer) is handed out by next() too.
    void finish() { m_atEnd = true; }

    // Takes the next non-empty message into frame, without its line end. False when no complete
    // message is buffered; empty lines are skipped.
    bool next(QByteArray& frame);

    qsizetype pending() const { return m_buffer.size() - m_pos; }
    void clear();

private:
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_atEnd = false;
};
