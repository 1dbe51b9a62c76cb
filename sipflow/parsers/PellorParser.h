#pragma once

#include "sipflow/SessionScan.h"

// The opening lines of a Pellor phone log, each written out for the pattern it stands for (the
// patterns would retry their ".+" from every tag of a long line).
namespace PellorLine {

// "Voip[ _]Task: .+SIP ---> (\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3}:\d{1,5})" in any letter case, or with
// "SIP <--- " when not sent.
bool sipOpener(QStringView line, bool sent, QStringView* peer);
// "Pellor: .+HTTP ---> (\S+)", or with "HTTP <--- " when not sent.
bool httpOpener(QStringView line, bool sent, QStringView* peer);
// "Voip[ _]Task: .+(DNS query \(#\d+\)) ---> (\S+)" when sent, else
// "Voip[ _]Task: .+(DNS query \(#\d+\) \S+) <--- (\S+)", in any letter case.
bool dnsOpener(QStringView line, bool sent, QStringView* query, QStringView* peer);
// "dns_srv_result\S+ ": where the text after the first match begins, else -1.
qsizetype dnsResultEnd(QStringView line);

} // namespace PellorLine

// The session scan of IP phone logs tagged "Voip Task: " (or "Voip_Task: ") and "Pellor: ": every
// SIP, HTTP and DNS exchange that the phone logs becomes one MessageBlock, and the messages fill
// sessions of 18 each in document order, numbered "00001", "00002", ...
class PellorParser final : public SessionScan
{
public:
    SessionKind kind() const override { return SessionKind::Pellor; }
    // Returns the last session present when the walk passes the line after the cursor's, else 0.
    int scan(const TabText& tab, QList<SipSession>& sessions, ScanProgress* progress) override;

    static QString progressLabel();

    enum Protocol { Sip = 0, Http = 1, Dns = 2 };

private:
    void resetMessage();
    void beginMessage(QStringView line);
    void flushMessage(const TabText& tab, QList<SipSession>& sessions);
    void addSession(const TabText& tab, QList<SipSession>& sessions);

    QString m_messageTime;
    QStringList m_messageLines;
    int m_direction = 0; // 0 none open, 1 incoming, 2 outgoing
    int m_protocol = Sip;
    int m_messageCount = 0;
    QString m_peer;
};
