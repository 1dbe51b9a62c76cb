#include "import/formats/LineFormat.h"

#include "reception/DisplayLine.h"

void ConversionContext::appendHost(QString& line, QStringView host) const
{
    const qsizetype start = line.size();
    DisplayLine::appendSource(line, host, singleTab, DisplayLine::SourceWidth::FortyOnColon);
    // Host names are not cut: one that fills its column, or is wider, still leaves a blank
    // before the facility, so the columns can be read back (and its errors are counted).
    if (line.size() - start == host.size())
        line += u' ';
}

void LineFormat::setHost(QString& host, QStringView value)
{
    if (host == value)
        return;
    for (const QString& known : std::as_const(m_hosts)) {
        if (known == value) {
            host = known;
            return;
        }
    }
    if (m_hosts.size() >= 64)
        m_hosts.clear();
    m_hosts.append(value.toString());
    host = m_hosts.constLast();
}

void LineFormat::appendColumns(QString& line, QStringView host, QStringView facilitySeverity, QStringView message)
{
    m_context.appendHost(line, host);
    DisplayLine::appendFacilitySeverity(line, facilitySeverity);
    m_context.indent = DisplayLine::messageTextOffset(message) + int(line.size());
}

void LineFormat::takeMessage(QStringView line, qsizetype pos, QString& message)
{
    message.resize(0);
    if (line.size() - pos >= 2)
        message.append(line.sliced(pos));
}

void LineFormat::startLine(QString& out, QStringView time, QStringView host, QStringView facilitySeverity,
                           QStringView message)
{
    // No reserve: on a buffer kept from line to line it would reallocate on almost every line.
    out.resize(0);
    out += time;
    out += u"  ";
    appendColumns(out, host, facilitySeverity, message);
}

void LineFormat::composeLine(QString& line, QStringView time, QStringView host, QStringView facilitySeverity,
                             QStringView message)
{
    startLine(m_composed, time, host, facilitySeverity, message);
    m_composed += message;
    line = m_composed;
}
