#pragma once

// Builds SBC syslog display lines around SIP text: the "[S=]" and "[SID=]" tags, the
// "---- Incoming/Outgoing SIP Message" header lines and CALL_END records, laid out as the
// syslog parser lays out a received message (head line, then continuation lines indented to
// the message text).

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace SbcFixture {

// One message of a SIPp -trace_msg file.
struct TraceMessage
{
    QString stamp; // "yyyy-mm-dd hh:mm:ss.uuuuuu", sortable as text
    bool sent = false;
    QStringList lines;
    QString time() const { return stamp.mid(11, 12); } // hh:mm:ss.zzz
};

inline QList<TraceMessage> readTrace(const QString& path)
{
    QList<TraceMessage> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    TraceMessage* current = nullptr;
    int skip = 0;
    for (QString line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(QLatin1String("-----------------------------------------------"))) {
            messages.append(TraceMessage{line.mid(48).trimmed(), false, {}});
            current = &messages.last();
            skip = 2;
            continue;
        }
        if (!current)
            continue;
        if (skip == 2) {
            current->sent = line.contains(QLatin1String("sent"));
            --skip;
            continue;
        }
        if (skip == 1) { // the blank line after "UDP message ..."
            --skip;
            continue;
        }
        current->lines.append(line);
    }
    for (TraceMessage& m : messages)
        while (!m.lines.isEmpty() && m.lines.last().isEmpty())
            m.lines.removeLast();
    return messages;
}

inline QString callIdOf(const QStringList& lines)
{
    for (const QString& l : lines)
        if (l.startsWith(QLatin1String("Call-ID:"), Qt::CaseInsensitive) || l.startsWith(QLatin1String("i:")))
            return l.mid(l.indexOf(u':') + 1).trimmed();
    return QString();
}

// A message as the SBC between the SIPp UAC (leg A, interface 0) and UAS (leg B, interface 1)
// logs it: what the UAC sends and the UAS answers comes in; the SBC passes it on to the other side.
struct LegMessage
{
    TraceMessage trace;
    bool incoming = false;
    QString peer;
    int interfaceNumber = 0;
};

inline QList<LegMessage> sbcLegs(const QList<TraceMessage>& uac, const QList<TraceMessage>& uas, int uacPort = 15071,
                                 int uasPort = 15070)
{
    QList<LegMessage> all;
    const QString a = QStringLiteral("127.0.0.1:%1").arg(uacPort);
    const QString b = QStringLiteral("127.0.0.1:%1").arg(uasPort);
    for (const TraceMessage& m : uac)
        all.append(LegMessage{m, m.sent, a, 0});
    for (const TraceMessage& m : uas)
        all.append(LegMessage{m, m.sent, b, 1});
    std::stable_sort(all.begin(), all.end(), [](const LegMessage& x, const LegMessage& y) {
        // the copy that comes in goes before the copy that goes out
        if (x.trace.stamp != y.trace.stamp)
            return x.trace.stamp < y.trace.stamp;
        return x.incoming && !y.incoming;
    });
    return all;
}

class Log
{
public:
    explicit Log(QString host = QStringLiteral("10.1.1.1"))
        : m_host(std::move(host))
    { }

    // A head line "time  host  facility  [S=n] [SID=sid] text"; no SID tag when sid is empty.
    // Returns the column where the text after the tags begins.
    int line(const QString& time, const QString& sid, const QString& text,
             const QString& facility = QStringLiteral("local0.notice"), const QString& prefix = QStringLiteral("SID="))
    {
        QString head = time + QStringLiteral("  ") + m_host + QStringLiteral("  ") + facility.leftJustified(15, u' ');
        head += QStringLiteral("[S=%1] ").arg(m_seq++);
        if (!sid.isEmpty())
            head += u'[' + prefix + sid + QStringLiteral("] ");
        const int indent = int(head.size());
        m_lines.append(head + text);
        m_indent = indent;
        return indent;
    }
    // A continuation line of the last message.
    void more(const QString& text) { m_lines.append(QString(m_indent, u' ') + text); }

    // A SIP message: the header line, then the message lines as continuation lines.
    void message(const QString& time, const QString& sid, bool incoming, const QString& peer, int interfaceNumber,
                 const QStringList& sip, const QString& prefix = QStringLiteral("SID="))
    {
        const QString header =
            incoming ? QStringLiteral(
                "---- Incoming SIP Message from %1 to SIPInterface #%2 (Trunk %3) UDP TO=#%2 SIP%2 ----")
                     : QStringLiteral(
                         "---- Outgoing SIP Message to %1 from SIPInterface #%2 (Trunk %3) UDP TO=#%2 SIP%2 ----");
        line(time, sid, header.arg(peer).arg(interfaceNumber).arg(QChar(u'A' + interfaceNumber)),
             QStringLiteral("local0.notice"), prefix);
        for (const QString& l : sip)
            more(l);
    }
    void message(const QString& sid, const LegMessage& m)
    {
        message(m.trace.time(), sid, m.incoming, m.peer, m.interfaceNumber, m.trace.lines);
    }

    // A CALL_END record line with the given columns from column 1 on; column 0 is the head.
    void cdr(const QString& time, const QStringList& columns)
    {
        QString head = time + QStringLiteral("  ") + m_host + QStringLiteral("  ")
                       + QStringLiteral("local1.info").leftJustified(15, u' ') + QStringLiteral("[S=%1] ").arg(m_seq++);
        m_lines.append(head + u'|' + columns.join(u'|'));
    }

    void raw(const QString& text) { m_lines.append(text); }

    const QStringList& lines() const { return m_lines; }
    QString text() const { return m_lines.join(u'\n') + u'\n'; }

private:
    QString m_host;
    QStringList m_lines;
    int m_seq = 1;
    int m_indent = 0;
};

// CDR columns 1..count-1 where column i holds "c" + two digits of i, so that a member read from
// the wrong column shows at once; the values asked for replace their columns.
inline QStringList numberedCdr(int count, const QList<std::pair<int, QString>>& values)
{
    QStringList columns;
    for (int i = 1; i < count; ++i)
        columns.append(QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0')));
    for (const auto& [index, value] : values)
        columns[index - 1] = value;
    return columns;
}

} // namespace SbcFixture
