#include "import/formats/PcapTextFormat.h"

#include "reception/DisplayLine.h"

bool PcapTextFormat::detect(QStringView line, LineReader&)
{
    if (TsharkFields::parse(line, m_fields) != TsharkFields::Parse::Ok)
        return false;
    m_context.hasDate = m_clock.local(m_fields.seconds).year > 2000;
    return true;
}

bool PcapTextFormat::convert(QString& line, QString& host, LineReader&)
{
    // A line that only names its source but not a valid priority continues the message before
    // it, and so stays with that message's device.
    if (TsharkFields::parse(line, m_fields) != TsharkFields::Parse::Ok) {
        line.prepend(QString(m_context.indent, u' '));
        return true;
    }
    setHost(host, m_fields.source);
    QString& out = m_out;
    out.resize(0);
    m_clock.appendTime(out, m_fields.seconds, m_fields.millis, m_context.hasDate);
    const QString& facility = DisplayLine::facilitySeverityString(m_fields.priority());
    appendColumns(out, host, facility, m_fields.message);
    if (!TsharkFields::breakLines(m_fields.message, m_context.indent))
        m_context.breaks.splitMultiLine(m_fields.message, facility, m_context.indent);
    out += m_fields.message;
    line = out;
    return true;
}
