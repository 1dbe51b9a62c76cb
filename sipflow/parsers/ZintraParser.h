#pragma once

#include "sipflow/SessionScan.h"

// The session scan of the voice-bot connector's logs: a session starts at a line that reports a
// message from or to the SBC or a bot, or a dial-out message from the services manager; its later
// lines are found by their session tag or, without one, by position. Sessions keep the tab's own
// lines, are typed DIAL-IN, DIAL-OUT, INIT or OTHER, and name their parties from the JSON members
// "caller", "callerHost", "callee" and "calleeHost" of their own lines.
class ZintraParser final : public SessionScan
{
public:
    ZintraParser();
    ~ZintraParser() override;

    SessionKind kind() const override { return SessionKind::Zintra; }
    // Returns the session whose id is the session tag of the cursor's display message, else -1.
    int scan(const TabText& tab, QList<SipSession>& sessions, ScanProgress* progress) override;

    static QString progressLabel();
};
