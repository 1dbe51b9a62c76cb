#pragma once

#include "reception/SyslogFilter.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <vector>

struct SyslogBatch;

// Turns received syslog messages into display lines and collects them per device key until the
// owner flushes them as batches. Used as the second base of the receiving threads; the owner feeds
// it, decides when to flush and implements the three hooks. Single-threaded: no locks inside.
class SyslogParser
{
public:
    SyslogParser();
    virtual ~SyslogParser();

    SyslogParser(const SyslogParser&) = delete;
    SyslogParser& operator=(const SyslogParser&) = delete;

    // `data` is NUL-terminated; nothing beyond the first NUL is read.
    void parse(const char* data, const QString& sourceAddress);
    // Same, for data whose length is known; data[length] must be NUL. Stops at an embedded NUL.
    void parse(const char* data, qsizetype length, const QString& sourceAddress);

    // A program line (withHeader) or headerless data (continuation indent) for `source`.
    void addLocalMessage(const char* message, const QString& source, bool withHeader, QLatin1StringView facSev);
    // Appends whole display lines under `deviceKey` and to the combined buffer.
    void appendText(const QString& text, const QString& deviceKey);
    QString* deviceBuffer(const QString& deviceKey);
    // Delivers one batch per device key (first-seen order), then the combined batch. The text of
    // a device that was the only one since the last flush shares its data with the combined text.
    void flush();

    static bool parseSeqNum(const char* message, uint* seq);
    static void skipRelayHeader(const char*& cursor);

    int lineCount() const { return lines; }
    int errorCount() const { return errors; }
    int warningCount() const { return warnings; }
    // A message with a valid priority header has been accepted, from any sender.
    bool hasSeenSyslog() const { return seenSyslog; }
    const QString& deviceKeySuffix() const { return keySuffix; }
    void setDeviceKeySuffix(const QString& suffix) { keySuffix = suffix; }

    // Width of the header of a headerless continuation line: 45, or 51 with the date.
    int continuationIndent() const { return useDate ? 51 : 45; }

protected:
    // The owner takes the batch, and the ownership of its text, into its queue.
    virtual void deliverBatch(SyslogBatch& batch) = 0;
    // Called once per accepted message before its text is split; `message` is the text after
    // time stamps, host and relay prefix.
    virtual void checkSequence(const char* message, int facility, const QString& source) = 0;
    // Complete display lines of one accepted message; pass them on to appendText.
    virtual void addMessage(const QString& text, int facility, const QString& source) = 0;

    // The time column, the source and its spacing, and `facSev` padded to 15.
    void appendHeader(QString& out, const QString& source, QLatin1StringView facSev);

    int lines = 0;
    int errors = 0;
    int warnings = 0;
    QString keySuffix;
    bool seenSyslog = false;
    bool useDate = false;
    bool singleTab = false;
    SyslogFilter filter;

private:
    void appendTimeColumn(QString& out);
    QString* buffer(const QString& deviceKey);
    void materializeSoleKey();
    void parseMultiLine(const char* text, const char* end, int kind, QString& display);
    void rememberSender(const QString& key);

    struct Buffer
    {
        QString key;
        QString* text;
    };
    std::vector<Buffer> buffers; // first-seen order; index 0 is not special
    QHash<QString, qsizetype> bufferIndex;
    qsizetype combinedIndex = -1;

    // While a single device key has sent everything since the last flush, its text is the
    // combined text: it gets no buffer of its own until another key (or the empty one) appears.
    QString soleKey;
    bool soleKeyDeferred = false;
    QHash<QString, qsizetype> lastSizes; // text size per key at the last flush
    QString lastSourceAddress;
    QString lastSource; // lastSourceAddress as a device key
    // Per sender (as a device key), the key of its last accepted message: its headerless data
    // continues that message.
    QHash<QString, QString> continuationKeys;
    QString rememberedSender;
    QString rememberedKey;
    QString scratchDisplay;
    QByteArray scratchBytes;

    // The time column is recomputed from the local time only when the second changes.
    qint64 cachedSecond = -1;
    QString cachedTime; // "HH:MM:SS" or "MM/DD HH:MM:SS" of cachedSecond
};
