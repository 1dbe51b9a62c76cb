#pragma once

#include "import/LogFormat.h"

#include <QString>
#include <QStringList>
#include <QStringView>

class LineReader;

// Turns the lines of a log file into display lines: format detection, time stamps,
// priorities, the host and facility columns, line-break restoration and the standard
// syslog text parser. One instance serves one file reader; it runs on the reader thread.
class LineConverter final
{
public:
    struct Detection
    {
        LogFormat format = LogFormat::None;
        int skip = 0;               // unrecognised lines before the deciding one
        bool commentHeader = false; // leading ';' lines go ahead of the first host's text
    };

    LineConverter(bool singleTab, int splitMode);

    Detection detectFormat(LineReader& reader);

    static bool parseTimestamp(QStringView line, QString& text, qint64* msecs = nullptr,
                               qsizetype* pos = nullptr);
    static QString parsePriority(QStringView line, qsizetype& pos);
    static int messageTextOffset(QStringView message);
    static void appendFacilitySeverity(QString& line, QStringView facility);
    static QString hostOfDisplayLine(QStringView line);
    // The time of a device time stamp at the end of the text, or a null string.
    static QString deviceTimeStamp(QStringView text);
    void appendHost(QString& line, QStringView host) const;

    void splitMultiLine(QString& message, QStringView facilitySeverity) const;
    static void rebuildSipMessage(QString& message, int indent);
    static void splitModuleTags(QString& message, int indent);

    bool detectStandard(QStringView line) const;
    bool parseStandardLine(QStringView line, QString& time, QString& host, QString& facility,
                           QString& message) const;
    bool convertStandardLine(QString& line, QString& host, LineReader* reader, qint64& characters,
                             bool join);

    // Detectors of the formats that are read as format None for now; they keep their place
    // in the chain.
    bool detectHadrix(QStringView line);
    bool detectPcap(QStringView line);
    static bool isTagLine(QStringView line);
    bool detectWeb(QStringView line);
    bool detectTimeOnly(QStringView line);
    bool detectSl4nt(QStringView line);
    bool detectTable(QStringView line, LineReader& reader);

    // Lines held until their time is known are released as heldTime + heldLines.
    QString takeHeldBlock();

    bool singleTab;
    int splitMode;
    int indent = 0;
    bool hasDate = false;
    QStringList heldLines;
    QString heldTime;

private:
    struct Buffers
    {
        QString time;
        QString host;
        QString facility;
        QString message;
        QString out;
    };

    bool parseStandard(QStringView line, QString& time, QString& host, QString& facility,
                       QString& message, bool remember) const;
    QString breakText(int width) const;
    const QString& internHost(const QString& host);

    Buffers m_buffers;
    QList<QString> m_hosts;
};
