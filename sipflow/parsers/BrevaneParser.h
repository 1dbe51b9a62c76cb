#pragma once

#include "sipflow/SessionScan.h"

// Lines of the recorder's log, each test written out for the pattern it stands for.
namespace BrevaneLine {

// ".* DispatchedToGravik Conn=(\S+) ": the connection id of the last well-formed dispatch mark.
bool dispatchOf(QStringView line, QStringView* connection);
// "(\d\d/\d\d )(\d\d:\d\d:\d\d)(\.\d\d\d)?", the first match: stamp is the whole match, dated the
// month, day and time without milliseconds.
bool dateTimeOf(QStringView line, QStringView* stamp, QStringView* dated);
// "\b(\S+) (sips?|tel|urn):": the token before the first URI that follows a blank, else empty (the
// pattern would retry its \S+ from every word boundary of a long run).
QStringView requestTokenOf(QStringView line);

} // namespace BrevaneLine

// The session scan of the call-recording plug-in's logs: a line with " DispatchedToGravik Conn="
// and a connection id introduces a SIP message whose lines follow, up to two empty lines in a row.
// Each message becomes an outgoing MessageBlock to the connection; the tab's messages are grouped
// by Call-ID, and a session's parties and type come from its first message.
class BrevaneParser final : public SessionScan
{
public:
    SessionKind kind() const override { return SessionKind::Brevane; }
    // Returns the session of the last message whose dispatch stamp equals the first date and time
    // of the cursor's display message, else 0.
    int scan(const TabText& tab, QList<SipSession>& sessions, ScanProgress* progress) override;

    static QString progressLabel();
    // When line holds marker (in any letter case), line becomes the text after its first
    // occurrence, trimmed; otherwise line is left as it is.
    static void stripPrefix(QString& line, QStringView marker);
};
