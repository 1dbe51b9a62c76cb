#pragma once

#include <QString>
#include <QStringView>

// Restores the line breaks of messages that a syslog server or an export stored on one line:
// escaped breaks first, else the structure of SIP messages and of the devices' double-blank
// separators. Every restored break is a line feed followed by `indent` blanks, so the further
// lines of a message line up under its text.
class LineBreaks final
{
public:
    // 0 disabled, 1 enabled, 2 legacy (long or SIP messages only).
    explicit LineBreaks(int splitMode)
        : m_splitMode(splitMode)
    { }

    void splitMultiLine(QString& message, QStringView facilitySeverity, int indent) const;
    // Breaks a SIP message whose lines were joined with single blanks.
    static void rebuildSipMessage(QString& message, int indent);
    // Breaks a legacy utility message before its module tags (from position 61 on).
    static void splitModuleTags(QString& message, int indent);

private:
    int m_splitMode;
};
