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

QString LineFormat::composeLine(QStringView time, QStringView host, QStringView facilitySeverity, QStringView message)
{
    QString line;
    line.reserve(time.size() + 2 + 41 + 15 + message.size());
    line += time;
    line += u"  ";
    appendColumns(line, host, facilitySeverity, message);
    line += message;
    return line;
}
