#pragma once

#include "import/formats/LineFormat.h"

#include <QList>
#include <QStringList>

// Format Standard: syslog text in the manner of RFC 3164 and its variants (a PRI, a time stamp,
// a host and the message; the priority in words, the PRI after the time or the host, a time
// without a date, no host). A message that carries no time is held back until the device's own
// time stamp at the end of the message, or the next message, tells its time.
class StandardFormat final : public LineFormat
{
public:
    explicit StandardFormat(ConversionContext& context);

    bool detect(QStringView line, LineReader& reader) override;
    bool convert(QString& line, QString& host, LineReader& reader) override;
    QString takeHeldText() override;

    // The parser: true when the line is a message line of this format. The outputs are
    // meaningful only then; a line without a host token remembers its board id.
    bool parseLine(QStringView line, QString& time, QString& host, QString& facility, QString& message);
    // The parser's verdict without any effect.
    bool accepts(QStringView line) const;
    // convert(); without a reader a message line whose message is empty is not joined with
    // the line after it.
    bool convertLine(QString& line, QString& host, LineReader* reader);

    bool holding() const { return !m_heldLines.isEmpty(); }
    // The time put in front of held lines when they are released.
    const QString& heldTime() const { return m_heldTime; }

private:
    struct Buffers
    {
        QString time;
        QString host;
        QString facility;
        QString message;
        QString out;
    };

    bool parse(QStringView line, QString& time, QString& host, QString& facility, QString& message,
               bool remember) const;
    bool convertLine(QString& line, QString& host, LineReader* reader, bool join);

    QStringList m_heldLines;
    QString m_heldTime;
    Buffers m_buffers;
};
