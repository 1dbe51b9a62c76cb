#pragma once

#include "sipflow/SessionScan.h"

// The session scan of Lync phone logs, which print every SIP message one record per line under
// the tag {zrl_TransportMsgBuilderPrintMsg():n}: an arrow (" --> " sent, " <-- " received) and
// the first line, then the further lines after five blanks. Messages are closed and grouped as
// the IP phone SIP dumps are.
class LyncPhoneParser final : public SessionScan
{
public:
    SessionKind kind() const override { return SessionKind::LyncPhone; }
    // Returns the session that holds the last message opened at the cursor line's time, else 0.
    int scan(const TabText& tab, QList<SipSession>& sessions, ScanProgress* progress) override;

    static QString progressLabel();
};
