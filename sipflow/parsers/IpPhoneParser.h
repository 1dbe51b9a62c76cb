#pragma once

#include "sipflow/SessionScan.h"

#include <QHash>

// What the two phone-dump scans (the SIP dumps here and the Lync transport records) keep of the
// message being read, and how they close it into the session of its Call-ID.
namespace PhoneDump {

struct Message
{
    QString messageTime; // hh:mm:ss of the opening line; empty when it has none
    QStringList messageLines;
    QString from; // the From URI without its scheme
    QString to; // the To URI without its scheme
    QString callId;
    QString method; // the method, "REDIRECT" for a 3xx response, or empty
    int direction = 0; // 0 none open, 1 incoming, 2 outgoing

    bool isOpen() const { return direction != 0; }
    // The SEQ element, the direction header and the message's first line.
    void open(QStringView line, int newDirection, QStringView firstLine);
    // Clears everything but the method (which the next opening line sets).
    void reset();
    // From, To and Call-ID of one more piece of the message; the Call-ID only while none is known
    // unless lastCallIdWins.
    void readHeaders(QStringView text, bool lastCallIdWins);
};

// The sessions that one tab's scan appends: a message joins the session of its Call-ID among the
// sessions of the same tab and kind, else opens one.
class Sessions final
{
public:
    Sessions(const TabText& tab, QList<SipSession>& sessions, SessionKind kind);
    // Files the message (or drops it when it names no From or no To) and resets it.
    void close(Message& message);
    // The session of the last message at the cursor's time, 0 when none.
    int cursorSession() const { return m_cursorSession; }
    void finish();

private:
    const TabText& m_tab;
    QList<SipSession>& m_sessions;
    const qsizetype m_start;
    const SessionKind m_kind;
    QHash<QString, qsizetype> m_byCallId;
    QString m_cursorTime;
    int m_cursorSession = 0;
};

// uri "(sips?|tel|urn):([^;>]+)": the URI after its scheme; empty when the text has none.
QString partyOf(QStringView text);

// "zr_log_sip_msg.+SIP MSG --> \((\d+) bytes\) :: (.+)", or with "<-- " when not sent: the byte count
// and the first line. Written out: the pattern would retry its ".+" from every tag of a long line.
bool dumpLine(QStringView line, bool sent, QStringView* bytes, QStringView* firstLine);

} // namespace PhoneDump

// The session scan of IP phone logs that dump every SIP message under zr_log_sip_msg: a line with
// the message's size in bytes and its first line, then the rest of the message. Sessions by
// Call-ID, parties from From and To, typed REFER > REDIRECT > INVITE > first method.
class IpPhoneParser final : public SessionScan
{
public:
    SessionKind kind() const override { return SessionKind::IpPhone; }
    // Returns the session that holds the last message dumped at the cursor line's time, else 0.
    int scan(const TabText& tab, QList<SipSession>& sessions, ScanProgress* progress) override;

    static QString progressLabel();
};
