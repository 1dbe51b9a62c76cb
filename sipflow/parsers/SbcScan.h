#pragma once

#include "sipflow/SessionScan.h"

// The session scan of SBC and media gateway syslog: one session per "[SID=...]" id, the CDRs of
// the "|CALL_END" lines, SIP messages without a session id grouped by Call-ID, the links that
// "Connecting SID=a to SID=b" lines declare, and the session under the cursor line.
class SbcScan final : public SessionScan
{
public:
    struct Options
    {
        bool mergeSessions = true; // SIPFlow/MergeSessions
        bool parseSessionsNoSid = true; // SIPFlow/ParseSessionsNoSid
        static Options fromSettings();
    };

    // Reads the options from the settings at every scan.
    SbcScan() = default;
    explicit SbcScan(const Options& options)
        : m_options(options)
        , m_fixedOptions(true)
    { }

    SessionKind kind() const override { return SessionKind::Sbc; }
    // Appends the sessions of the tab (kind Sbc) and returns the index of the first of them whose
    // id is the one of the message under the cursor, else -1.
    int scan(const TabText& tab, QList<SipSession>& sessions, ScanProgress* progress) override;

    static QString progressLabel();

private:
    Options m_options;
    bool m_fixedOptions = false;
};

// Pieces of the scan that other readers of SBC lines share.
namespace SbcLine {

// The receive time "hh:mm:ss" at the start of a display line (after "MM/DD " when dated).
bool lineTime(QStringView line, QStringView* time = nullptr);
// The first "[SID=id]" or "[SID:id]" tag: prefix "SID=" / "SID:" and the id.
bool sessionTag(QStringView line, QStringView* prefix, QStringView* id);
// The session tag of the message that holds the tab's cursor line: continuation lines (leading
// blank) lead back to their head line. Empty when that head line has no tag.
QString sessionIdOfMessage(const TabText& tab);

} // namespace SbcLine
