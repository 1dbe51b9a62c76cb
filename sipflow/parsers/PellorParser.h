#pragma once

#include "sipflow/SessionScan.h"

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
