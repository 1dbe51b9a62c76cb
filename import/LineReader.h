#pragma once

#include <QString>
#include <QStringDecoder>

#include <array>

class QFile;
class QIODevice;

// Cuts the bytes of an open file into text lines. The encoding comes from a byte
// order mark at the start of the file (UTF-8 without one); lines are cut only at a
// line feed that is a whole code unit, so UTF-16 and UTF-32 text keeps every character.
class LineReader final
{
public:
    // What a follow-mode reader needs from the thread that drives it.
    class Owner
    {
    public:
        virtual ~Owner() = default;
        virtual bool stopRequested() const = 0;
        // Called on every idle poll at the end of a followed file.
        virtual void idle() = 0;
    };

    static constexpr int ChunkSize = 16384;
    static constexpr int MaxLineLength = 15000;

    LineReader(Owner* owner, QIODevice* device, bool monitor);

    QString readLine();
    bool atEnd() const;
    void rewind();
    // Byte offset in the file just past the last line handed out (its line end included).
    qint64 position() const { return m_bufferOffset + m_cursor; }

    // Bytes per code unit of the chosen encoding (1 until it is chosen) and its byte order (both
    // known once a line was read).
    int unitSize() const { return m_unit; }
    bool bigEndian() const { return m_bigEndian; }

private:
    enum class Chunk { LineComplete, NeedMore, NoData };

    Chunk readChunk();
    bool fillBuffer();
    void chooseEncoding();
    void decode(const char* bytes, qsizetype count, bool final);
    qsizetype findLineFeed(qsizetype from) const;
    void reopen();
    bool sleepUnlessStopped(int milliseconds);
    // Follow mode: tells a followed file that was replaced (renamed away, a new file under its
    // name) or rewritten in place from one that only grew, by its identity and its first bytes.
    void checkFollowedFile();
    void rememberFollowedFile();
    bool isFollowedFile(QFile& file) const;
    bool headChanged(QFile& file);
    void startOver();

    Owner* m_owner;
    QIODevice* m_device;
    std::array<char, ChunkSize> m_buffer{};
    qsizetype m_filled = 0; // bytes in the buffer
    qsizetype m_usable = 0; // end of the whole code units in the buffer
    qsizetype m_lineStart = 0;
    qsizetype m_cursor = 0;
    qint64 m_bufferOffset = 0; // file offset of m_buffer[0]
    QString m_line;
    bool m_monitor;
    QStringDecoder m_decoder;
    bool m_decoderChosen = false;
    int m_unit = 1;
    bool m_bigEndian = false;
    int m_bomLength = 0;

    static constexpr int HeadSize = 256;
    struct FileIdentity
    {
        quint64 device = 0;
        quint64 inode = 0;
        bool known = false;
    };
    FileIdentity m_followed;
    QByteArray m_head; // the first bytes of the followed file, up to HeadSize
};
