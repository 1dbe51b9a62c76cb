#pragma once

#include "sipflow/SessionLines.h"
#include "sipflow/SipSession.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class FlowDiagram;

// What the diagram walk knows about the message being read.
struct PendingMessage
{
    QString label; // method, status code or a dialect's event name
    QString key; // the Call-ID, or a "special/..." key for a peer that is not SIP
    QString peer; // the remote side as the log names it
    QString interfaceLabel; // label of the peer's column when it is created
    QString fromTag; // "empty" for a header without tag
    QString toTag;
    int direction = 0; // 0 none seen, 1 towards the device, 2 from the device
    QString messageSeq; // the row's reference text
    int startLine = 0; // position of the message's first line in the collected lines
    bool hasSdp = false;
    bool joinNext = false; // the record was cut: the next tagged record continues it

    // A dialect's own message begins at line: its key, peer and direction, the reference text;
    // the tags and the interface label are cleared.
    void begin(const QString& newKey, const QString& newPeer, int newDirection, int line, const QString& seq)
    {
        key = newKey;
        peer = newPeer;
        direction = newDirection;
        startLine = line;
        messageSeq = seq;
        fromTag.clear();
        toTag.clear();
        interfaceLabel.clear();
    }
};

// Values the dialect rules keep during one build (their own, and the ones the columns read).
struct DialectValues
{
    QString phoneLabel; // label at an IP-phone address line; a repeat of it is dropped
    QString fromUser, toUser; // call-recording dispatch: users of the pending message
    QString firstFromUser, firstToUser; // the first users seen; they name columns 0 and 3
    QString zintraPrefix; // voice-bot records: text between the sequence tag and the marker
    QStringList activityLabels; // further activities of a message, each drawn as a row of its own
};

// Settings and selection one build reads.
struct DiagramInput
{
    SessionKind kind = SessionKind::Sbc; // of the first selected session
    int groupBy = 2; // SIPFlow/GroupBy
    bool showResponseNames = true; // SIPFlow/ShowResponseNames
    bool allUnknown = false; // every selected session is "<unknown>"
    bool multipleSessions = false; // more than one session selected
    QByteArray deviceLabels; // SIPFlow/DeviceLabels (JSON)
};

// The state of one walk over the collected lines, open to the dialect rules.
struct DiagramWalk
{
    DiagramWalk(const QList<SessionLine>& lines_, const DiagramInput& input_, FlowDiagram& diagram_)
        : lines(lines_)
        , input(input_)
        , diagram(diagram_)
    { }
    const QList<SessionLine>& lines;
    const DiagramInput& input;
    FlowDiagram& diagram;
    int p = 0; // position of the line being read
    QString seq; // reference text of the latest line that carried one
    QString time; // hh:mm:ss of the latest timed line
    QString timeStamp; // its full time text; never cleared during a build
    PendingMessage pending;
    DialectValues dialect;
};

// Where a dialect's own message starts plug into the walk (the phone, call-recording and
// voice-bot dialects, and the routing, PSTN, REST and phone-dump records of device logs). The walk
// calls the rules of the first selected session's kind at these points of every line:
//   header:    after the SIP message header rule (for call-recording logs, in its place);
//   lineRules: after the shared labels; false ends the line, the walk goes on with the next;
//   addRows:   for a complete message, before the shared row; true when the dialect drew it;
//   reset:     after every row.
// Keys beginning with "special/" complete on their label alone (no tag wait, no SDP look-ahead).
class DialectStarts
{
public:
    virtual ~DialectStarts() = default;
    virtual void header(DiagramWalk& walk, const QString& text)
    {
        Q_UNUSED(walk)
        Q_UNUSED(text)
    }
    virtual bool lineRules(DiagramWalk& walk, const QString& text)
    {
        Q_UNUSED(walk)
        Q_UNUSED(text)
        return true;
    }
    // from and to: the columns of the shared row (device and key column, turned by the direction).
    virtual bool addRows(DiagramWalk& walk, int from, int to)
    {
        Q_UNUSED(walk)
        Q_UNUSED(from)
        Q_UNUSED(to)
        return false;
    }
    virtual void reset(DiagramWalk& walk) { Q_UNUSED(walk) }
};

// The message-start rules of a dialect; null while the dialect has none of its own.
std::unique_ptr<DialectStarts> dialectStartsFor(SessionKind kind);

// Builds the ladder of the collected lines into the diagram (cleared first): rows for the SIP
// messages (and the dialect's own messages), columns by the grouping mode, then the column
// post-pass and the device labels. The diagram is not laid out.
void buildDiagram(const QList<SessionLine>& lines, const DiagramInput& input, FlowDiagram& diagram);
// The same with the given dialect rules in place of the kind's own (null: none).
void buildDiagram(const QList<SessionLine>& lines, const DiagramInput& input, FlowDiagram& diagram,
                  DialectStarts* rules);

// "%1 - %2 - SIP Flow Diagram" with the device part (the last device column's label, or its name
// when the label is "Device") and the sessions' ids, or "%1 - SIP Flow Diagram" without device.
QString diagramTitle(const FlowDiagram& diagram, const QStringList& sids);

// An address as a log header writes it, without its port: "[addr]:port" and "host:port" (one
// colon) lose the port; an IPv6 address without brackets stays whole ("fe80::1").
QString addressWithoutPort(const QString& address);
// The same, and without the brackets of an IPv6 address.
QString peerWithoutPort(const QString& address);

// The label of a status line: the code, with the reason phrase (and its leading blank) when it
// has one and response names are shown; cut as a column name is (FlowDiagram::elide).
QString responseLabel(QStringView code, QStringView reason, bool showResponseNames);
