#pragma once

#include "import/LineBreaks.h"
#include "import/LogFormat.h"

#include <QList>
#include <QString>
#include <QStringView>

class LineReader;
struct ImportState;

// What the formats of one file share: the settings read when the reader was made, the
// continuation indent of the latest message and the state that carries over between files.
struct ConversionContext
{
    ConversionContext(bool sharedTab, int splitMode, ImportState& importState)
        : singleTab(sharedTab)
        , breaks(splitMode)
        , state(importState)
    { }

    // The host column of a display line: in the shared tab the host padded to 16 characters (40
    // when it holds a ':'), a longer host followed by one blank; else the host and two blanks.
    void appendHost(QString& line, QStringView host) const;

    bool singleTab;
    LineBreaks breaks;
    // Column where the text of the latest message begins: its continuation lines start there.
    int indent = 0;
    // Set by a detector when the deciding line's time falls after 2000: every line shows a date.
    bool hasDate = false;
    ImportState& state;
};

// One line format of the detection chain: its detector and its converter into display lines.
// A converter rewrites the line it is given into display text in place and sets the host of
// every line it parses; a line it does not parse is a continuation that keeps the host of the
// line before it. All of it runs on the reader thread.
class LineFormat
{
public:
    LineFormat(LogFormat format, ConversionContext& context)
        : m_format(format)
        , m_context(context)
    { }
    virtual ~LineFormat() = default;
    LineFormat(const LineFormat&) = delete;
    LineFormat& operator=(const LineFormat&) = delete;

    LogFormat format() const { return m_format; }

    // True when `line` is written in this format. A detector may read further lines from the
    // reader (a table's first record) and may set members of the context (hasDate).
    virtual bool detect(QStringView line, LineReader& reader) = 0;

    // Converts one line of the file; a converter may read the next lines itself through the
    // reader. False: the line was held back or skipped, nothing is to be stored for it now.
    // `line` shares the reader's buffer: a converter that writes into a buffer of its own assigns
    // that to `line` rather than swapping, so both buffers stay with their owners from line to line.
    virtual bool convert(QString& line, QString& host, LineReader& reader) = 0;

    // At the end of a file that is not followed: display lines still held back, each ended by
    // a line feed, to be stored under the host of the last line; empty when none.
    virtual QString takeHeldText() { return {}; }

protected:
    // After the time column: the host column and the facility column; the continuation indent
    // becomes the column where the message's text begins, after its leading tags.
    void appendColumns(QString& line, QStringView host, QStringView facilitySeverity, QStringView message);
    // Starts the display line in `out` (replaced): the time text and two blanks, then the columns;
    // the message is the caller's to add.
    void startLine(QString& out, QStringView time, QStringView host, QStringView facilitySeverity, QStringView message);
    // A whole display line in `line`: started as above, then the message.
    void composeLine(QString& line, QStringView time, QStringView host, QStringView facilitySeverity,
                     QStringView message);
    // The message of a parsed line: the rest from `pos`, when at least two characters remain.
    static void takeMessage(QStringView line, qsizetype pos, QString& message);

    // Gives the host of a converted line the value, as one string shared by every line of that
    // device: files hold few devices, and a shared string spares a copy per line.
    void setHost(QString& host, QStringView value);

    const LogFormat m_format;
    ConversionContext& m_context;

private:
    QList<QString> m_hosts;
    QString m_composed; // composeLine's buffer, kept from line to line
};
