#pragma once

#include "sipflow/SessionScan.h"

// The transport records of a Lync phone log, the four patterns written out.
namespace LyncLine {

enum class Record {
    None,
    Sent, // "{zrl_TransportMsgBuilderPrintMsg\(\):\d+} --> "
    Received, // "{zrl_TransportMsgBuilderPrintMsg\(\):\d+} <-- "
    Continuation, // "{zrl_TransportMsgBuilderPrintMsg\(\):\d+}(     |$)"
    Blank, // "{zrl_TransportMsgBuilderPrintMsg\(\):\d+}\s*$"
};

// The first of the four that the line matches, and where the text after that match begins.
Record recordOf(QStringView line, qsizetype* textAt);

} // namespace LyncLine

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
