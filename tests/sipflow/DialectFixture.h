#pragma once

// Logs of the phone, recorder and voice-bot dialects around real SIP text: SIPp's -trace_msg
// messages put into each dialect's envelope (tags, arrows, byte counts, dispatch lines, JSON),
// as display lines for the scans and as syslog file text for the file road. tshark's reading of
// the capture of the same calls is the expected result.

#include "sipflow/SessionScan.h"
#include "sipflow/parsers/BrevaneParser.h"
#include "sipflow/parsers/IpPhoneParser.h"
#include "sipflow/parsers/LyncPhoneParser.h"
#include "sipflow/parsers/PellorParser.h"
#include "sipflow/parsers/ZintraParser.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace DialectFixture {

inline TabText tabOf(const QStringList& lines, int cursor = 0, QObject* view = nullptr)
{
    TabText t;
    t.lines = lines;
    t.cursorLine = cursor;
    t.viewer = ViewerRef(nullptr, view);
    return t;
}

inline QString headerIn(const QStringList& lines, QLatin1StringView name, QChar compact)
{
    for (const QString& l : lines)
        if (l.startsWith(name + u':', Qt::CaseInsensitive) || l.startsWith(QString(compact) + u':'))
            return l.mid(l.indexOf(u':') + 1).trimmed();
    return QString();
}

// One message of a SIPp -trace_msg file: every line of it (a message without a body ends in an
// empty line) and the size that SIPp logged for it.
struct TraceMessage
{
    QString stamp; // "yyyy-mm-dd hh:mm:ss.uuuuuu"
    bool sent = false;
    int bytes = 0;
    QStringList lines;
    QString time() const { return stamp.mid(11, 12); } // hh:mm:ss.zzz
    // The value of a header, long or compact.
    QString header(QLatin1StringView name, QChar compact) const { return headerIn(lines, name, compact); }
    QString callId() const { return header(QLatin1StringView("Call-ID"), u'i'); }
};

inline QList<TraceMessage> readTrace(const QString& path)
{
    QList<TraceMessage> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return messages;
    // "----...---- stamp", "UDP message sent (514 bytes):" or "UDP message received [313] bytes :",
    // an empty line, the message with CRLF line ends, and one more line feed.
    static const QRegularExpression head(QStringLiteral("^-{47} (.+)\\n(UDP message (sent|received) "
                                                        "(?:\\((\\d+) bytes\\)|\\[(\\d+)\\] bytes) ?:)\\n\\n"),
                                         QRegularExpression::MultilineOption);
    const QString text = QString::fromUtf8(file.readAll());
    QRegularExpressionMatchIterator it = head.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        TraceMessage message;
        message.stamp = m.captured(1).trimmed();
        message.sent = m.captured(3) == QLatin1StringView("sent");
        message.bytes = QString(m.captured(4) + m.captured(5)).toInt();
        const QString body = text.mid(m.capturedEnd(), message.bytes);
        message.lines = body.split(QStringLiteral("\r\n"));
        message.lines.removeLast(); // after the last CRLF
        messages.append(message);
    }
    return messages;
}

inline QString sippFile(const QString& name)
{
    return QStringLiteral(QUILLON_SIPFLOW_DATA "/sipp/") + name;
}

// The scenarios of the capture, in the order in which they ran.
inline const QStringList& scenarios()
{
    static const QStringList names{QStringLiteral("basic"),    QStringLiteral("redirect"), QStringLiteral("refer"),
                                   QStringLiteral("register"), QStringLiteral("options"),  QStringLiteral("subscribe"),
                                   QStringLiteral("overlap")};
    return names;
}

// What the phone (SIPp's UAC) sent and received in all scenarios, in capture order.
inline QList<TraceMessage> phoneMessages()
{
    QList<TraceMessage> all;
    for (const QString& name : scenarios())
        all += readTrace(sippFile(name + QStringLiteral("_uac.log")));
    return all;
}

// The log of one device: records of a head text and further lines, as display lines (time, host,
// facility, text; further lines indented to the text) or as the syslog text a server writes.
class Log
{
public:
    // keepSyslog: also keep the syslog text (not needed for the scans alone).
    explicit Log(QString host = QStringLiteral("10.1.1.5"), bool keepSyslog = true)
        : m_host(std::move(host))
        , m_indent(12 + 2 + int(m_host.size()) + 2 + 15)
        , m_keepSyslog(keepSyslog)
    { }
    void record(const QString& time, const QString& head, const QStringList& more = {})
    {
        m_lines.append(time + QStringLiteral("  ") + m_host + QStringLiteral("  ")
                       + QStringLiteral("local0.debug").leftJustified(15, u' ') + head);
        if (m_keepSyslog)
            m_raw += QStringLiteral("<135>Dec 26 ") + time + u' ' + m_host + u' ' + head + u'\n';
        for (const QString& l : more) {
            m_lines.append(QString(m_indent, u' ') + l);
            if (m_keepSyslog)
                m_raw += l + u'\n';
        }
    }
    // A line of the tab as it stands (no record of its own).
    void raw(const QString& line)
    {
        m_lines.append(line);
        if (m_keepSyslog)
            m_raw += line + u'\n';
    }
    const QStringList& lines() const { return m_lines; }
    QByteArray syslogText() const { return m_raw.toUtf8(); }
    int indent() const { return m_indent; }

private:
    QString m_host;
    int m_indent;
    bool m_keepSyslog;
    QStringList m_lines;
    QString m_raw;
};

// Lines from a compact form: ">text" a further line of the record before, "=text" a line as it
// stands, anything else the head of a record. Record or line k (from 0) gets time(k), and a head
// text is passed through head(k, text).
inline QStringList compactLog(const QStringList& spec, const std::function<QString(int)>& time,
                              const std::function<QString(int, const QString&)>& head = {},
                              const QString& host = QStringLiteral("10.1.1.5"))
{
    Log log(host);
    QString text, at;
    QStringList more;
    const auto flush = [&] {
        if (!text.isNull())
            log.record(at, text, more);
        text = QString();
        more.clear();
    };
    int k = 0;
    for (const QString& s : spec) {
        if (s.startsWith(u'>')) {
            more.append(s.mid(1));
            continue;
        }
        flush();
        at = time(k);
        if (s.startsWith(u'='))
            log.raw(s.mid(1));
        else
            text = head ? head(k, s) : s;
        ++k;
    }
    flush();
    return log.lines();
}

// The filler over and over, cut to the size: a hostile line of near misses.
inline QString repeated(const QString& filler, int size)
{
    QString line;
    while (line.size() < size)
        line += filler;
    line.truncate(size);
    return line;
}

// The phone's peer: SIPp's UAS.
inline const QString& peer()
{
    static const QString p = QStringLiteral("127.0.0.1:15070");
    return p;
}

// Voip Task tags around a SIP message: the arrow line, then the message as one record.
inline void pellorMessage(Log& log, const TraceMessage& m)
{
    log.record(m.time(), (m.sent ? QStringLiteral("Voip Task: sip_tx: SIP ---> ")
                                 : QStringLiteral("Voip Task: sip_rx: SIP <--- "))
                             + peer());
    log.record(m.time(), QStringLiteral("Voip Task: ") + m.lines.first(), m.lines.mid(1));
}

// A zr_log_sip_msg dump: the size in bytes and the first line, the rest as the record's lines.
inline void ipPhoneDump(Log& log, const TraceMessage& m, int bytes = -1)
{
    log.record(m.time(),
               QStringLiteral("zr_log_sip_msg: SIP MSG %1 (%2 bytes) :: ")
                       .arg(m.sent ? QStringLiteral("-->") : QStringLiteral("<--"))
                       .arg(bytes < 0 ? m.bytes : bytes)
                   + m.lines.first(),
               m.lines.mid(1));
}

inline QString lyncTag(int number = 417)
{
    return QStringLiteral("{zrl_TransportMsgBuilderPrintMsg():%1}").arg(number);
}

// One transport record per line: the arrow record, then five blanks before each further line.
inline void lyncMessage(Log& log, const TraceMessage& m)
{
    log.record(m.time(), lyncTag() + (m.sent ? QStringLiteral(" --> ") : QStringLiteral(" <-- ")) + m.lines.first());
    for (qsizetype i = 1; i < m.lines.size(); ++i)
        log.record(m.time(), lyncTag() + QStringLiteral("     ") + m.lines.at(i));
}

inline QString dated(const TraceMessage& m)
{
    return QStringLiteral("12/26 ") + m.time();
}

// A dispatch record naming the recorder's connection, one record per message line behind the
// plug-in's process name, and two empty records after the message.
inline void brevaneMessage(Log& log, const TraceMessage& m, const QString& connection)
{
    const QString process = QStringLiteral("Kavrel.exe: ");
    log.record(m.time(), process + dated(m) + QStringLiteral(" [4] INFO SipSniffer DispatchedToGravik Conn=")
                             + connection + QStringLiteral(" len=%1").arg(m.bytes));
    for (const QString& l : m.lines)
        log.record(m.time(), process + l);
    log.record(m.time(), process.trimmed());
    log.record(m.time(), process.trimmed());
}

struct Party
{
    QString user, host;
};

inline Party partyOf(const QString& header)
{
    static const QRegularExpression uri(QStringLiteral("sip:([^@>;]+)@([^:>;]+)"));
    const QRegularExpressionMatch m = uri.match(header);
    return m.hasMatch() ? Party{m.captured(1), m.captured(2)} : Party{};
}

// A SIP message as the voice-bot connector reports it: what the phone sends comes from the SBC,
// what it receives goes to the SBC; the JSON names the parties and the SIP method or status.
inline void zintraMessage(Log& log, const TraceMessage& m, int seq, const QString& sid, bool first)
{
    const Party from = partyOf(m.header(QLatin1StringView("From"), u'f'));
    const Party to = partyOf(m.header(QLatin1StringView("To"), u't'));
    const QString what = m.lines.first().startsWith(QLatin1StringView("SIP/2.0")) ? m.lines.first().section(u' ', 1, 1)
                                                                                  : m.lines.first().section(u' ', 0, 0);
    QStringList json{QStringLiteral("    \"type\": \"%1\",").arg(what)};
    if (first) {
        json << QStringLiteral("    \"caller\": \"%1\",").arg(from.user)
             << QStringLiteral("    \"callerHost\": \"%1\",").arg(from.host)
             << QStringLiteral("    \"callee\": \"%1\",").arg(to.user)
             << QStringLiteral("    \"calleeHost\": \"%1\",").arg(to.host)
             << QStringLiteral("    \"message\": \"%1\",")
                    .arg(what == QLatin1StringView("INVITE") ? QStringLiteral("Start") : QStringLiteral("Init"));
    }
    json << QStringLiteral("    \"callId\": \"%1\"").arg(m.callId()) << QStringLiteral("}");
    log.record(m.time(),
               QStringLiteral("[S=%1] [SID=%2] ").arg(seq).arg(sid)
                   + (m.sent ? QStringLiteral("Incoming message from SBC 127.0.0.1:15071: {")
                             : QStringLiteral("Outgoing message to SBC 127.0.0.1:15071: {")),
               json);
}

// tshark's reading of one SIP packet.
struct Wire
{
    bool fromPhone = false; // sent by SIPp's UAC
    QString what; // the method, or the status code
    QString callId;
    QString from, to; // user@host:port
    QString fromUser, fromHost, toUser, toHost;
    QString fromTag, toTag;
};

inline QList<Wire> tsharkMessages(bool* ok)
{
    QProcess tshark;
    const QStringList fields{
        QStringLiteral("udp.srcport"),   QStringLiteral("sip.Method"),    QStringLiteral("sip.Status-Code"),
        QStringLiteral("sip.Call-ID"),   QStringLiteral("sip.from.user"), QStringLiteral("sip.from.host"),
        QStringLiteral("sip.from.port"), QStringLiteral("sip.to.user"),   QStringLiteral("sip.to.host"),
        QStringLiteral("sip.to.port"),   QStringLiteral("sip.from.tag"),  QStringLiteral("sip.to.tag")};
    QStringList args{QStringLiteral("-r"), sippFile(QStringLiteral("calls.pcap")),
                     QStringLiteral("-Y"), QStringLiteral("sip"),
                     QStringLiteral("-T"), QStringLiteral("fields")};
    for (const QString& f : fields)
        args << QStringLiteral("-e") << f;
    tshark.start(QStringLiteral("tshark"), args);
    *ok = tshark.waitForFinished(60000) && tshark.exitCode() == 0;
    QList<Wire> out;
    for (const QString& row : QString::fromUtf8(tshark.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList f = row.split(u'\t');
        if (f.size() < fields.size())
            continue;
        Wire w;
        w.fromPhone = f[0] == QLatin1StringView("15071");
        w.what = f[1].isEmpty() ? f[2] : f[1];
        w.callId = f[3];
        w.fromUser = f[4];
        w.fromHost = f[5];
        w.toUser = f[7];
        w.toHost = f[8];
        w.from = f[4] + u'@' + f[5] + u':' + f[6];
        w.to = f[7] + u'@' + f[8] + u':' + f[9];
        w.fromTag = f[10];
        w.toTag = f[11];
        out.append(w);
    }
    return out;
}

// A session type from its messages: REFER, else a redirect, else INVITE, else the first method.
inline QString rankedType(const QList<Wire>& messages)
{
    QStringList methods;
    for (const Wire& w : messages)
        methods.append(w.what.startsWith(u'3') ? QStringLiteral("REDIRECT") : w.what);
    for (const char* t : {"REFER", "REDIRECT", "INVITE"})
        if (methods.contains(QLatin1StringView(t)))
            return QLatin1StringView(t);
    return methods.value(0);
}

} // namespace DialectFixture

namespace DialectFixture {

// One MessageBlock of a session's lines, without the line breaks.
struct Block
{
    QString seq; // the SEQ element after "^^--SEQ--"
    QString header; // the element after it
    QString start; // the first element after the header that does not begin with "^^--"
    QStringList rest; // the elements after the header up to END, markers removed
};

inline QList<Block> blocksOf(const QStringList& lines)
{
    QList<Block> out;
    Block* b = nullptr;
    int position = 0;
    for (QString e : lines) {
        while (e.endsWith(u'\n'))
            e.chop(1);
        if (e.startsWith(QLatin1StringView("^^--SEQ--"))) {
            out.append(Block{e.mid(9), {}, {}, {}});
            b = &out.last();
            position = 0;
            continue;
        }
        if (!b)
            continue;
        if (e == QLatin1StringView("^^--END--")) {
            b = nullptr;
            continue;
        }
        if (++position == 1) {
            b->header = e;
            continue;
        }
        const bool marked = e.startsWith(QLatin1StringView("^^--"));
        if (!marked && b->start.isNull())
            b->start = e;
        b->rest.append(marked ? e.mid(4) : e);
    }
    return out;
}

inline QString tagOf(const QStringList& lines, QLatin1StringView header, QChar compact)
{
    const QString value = headerIn(lines, header, compact);
    const qsizetype at = value.indexOf(QLatin1StringView(";tag="));
    return at < 0 ? QString() : value.mid(at + 5).section(u';', 0, 0).trimmed();
}

// A block as tshark would list its packet: direction, method or status, Call-ID and tags.
inline QString rowOf(const Block& b)
{
    const QString what =
        b.start.startsWith(QLatin1StringView("SIP/2.0")) ? b.start.section(u' ', 1, 1) : b.start.section(u' ', 0, 0);
    return QStringList{b.header.contains(QLatin1StringView("Outgoing")) ? QStringLiteral("out") : QStringLiteral("in"),
                       what, headerIn(b.rest, QLatin1StringView("Call-ID"), u'i'),
                       tagOf(b.rest, QLatin1StringView("From"), u'f'), tagOf(b.rest, QLatin1StringView("To"), u't')}
        .join(u' ');
}

inline QString rowOf(const Wire& w)
{
    return QStringList{w.fromPhone ? QStringLiteral("out") : QStringLiteral("in"), w.what, w.callId, w.fromTag, w.toTag}
        .join(u' ');
}

} // namespace DialectFixture

namespace DialectFixture {

enum class Dialect { Pellor, IpPhone, LyncPhone, Brevane, Zintra };

inline std::unique_ptr<SessionScan> scanFor(Dialect d)
{
    switch (d) {
    case Dialect::Pellor:
        return std::make_unique<PellorParser>();
    case Dialect::IpPhone:
        return std::make_unique<IpPhoneParser>();
    case Dialect::LyncPhone:
        return std::make_unique<LyncPhoneParser>();
    case Dialect::Brevane:
        return std::make_unique<BrevaneParser>();
    case Dialect::Zintra:
        return std::make_unique<ZintraParser>();
    }
    return nullptr;
}

inline QString hostOf(Dialect d)
{
    return QStringLiteral("10.1.1.%1").arg(5 + int(d));
}

// The messages in the dialect's envelope, one device's log.
inline Log dialectLog(Dialect d, const QList<TraceMessage>& messages, bool keepSyslog = true)
{
    Log log(hostOf(d), keepSyslog);
    QHash<QString, int> calls; // Call-ID -> ordinal
    int seq = 1;
    for (const TraceMessage& m : messages) {
        const QString callId = m.callId();
        const bool first = !calls.contains(callId);
        if (first)
            calls.insert(callId, int(calls.size()) + 1);
        const int call = calls.value(callId);
        switch (d) {
        case Dialect::Pellor:
            pellorMessage(log, m);
            break;
        case Dialect::IpPhone:
            ipPhoneDump(log, m);
            break;
        case Dialect::LyncPhone:
            lyncMessage(log, m);
            break;
        case Dialect::Brevane:
            brevaneMessage(log, m, QStringLiteral("rec-%1").arg(call));
            break;
        case Dialect::Zintra:
            zintraMessage(log, m, seq++, QStringLiteral("5e7a9c:1:%1").arg(call), first);
            break;
        }
    }
    // a line of the device's own after the messages
    if (!messages.isEmpty())
        log.record(messages.last().time(), QStringLiteral("Log file closed"));
    return log;
}

} // namespace DialectFixture
