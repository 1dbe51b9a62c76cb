/*
 * Checks how syslog lines of SIP traffic become the columns and rows of a flow diagram. A typical
 * test writes header lines and message lines into a Log, turns them into session lines, builds a
 * FlowDiagram from those and a DiagramInput, and compares its text form: "address/label" for a
 * column, "label|from|to" for a row, where from and to are column indexes. One test takes its
 * expected rows from tshark's reading of a capture of the same calls instead of from written-out
 * text. The tests share no state, so they can run alone or in any order.
 */
#include "FlowFixture.h"
#include "TestMain.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using SbcFixture::Log;
using namespace FlowFixture;

namespace {

// (srcport, method or status, Call-ID) of every SIP packet of the SIPp capture, as tshark reads it.
struct Packet
{
    QString srcPort;
    // Holds the method for a request and the bare status code for a response; tshark leaves the
    // other field empty, so one of the two is picked when the row is parsed.
    QString label;
    QString callId;
};

// Runs tshark once over the capture and reads its tab-separated output. The list is empty when
// tshark is not on the path or has not finished within 60 seconds, and the calling test skips
// itself on an empty list.
QList<Packet> tsharkPackets()
{
    QList<Packet> out;
    const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
    if (tshark.isEmpty())
        return out;
    QProcess p;
    // The order of the -e options fixes the field indexes used below: 0 source port, 1 method, 2
    // status code, 3 Call-ID. The two have to be changed together.
    p.start(tshark, {QStringLiteral("-n"), QStringLiteral("-r"), dataFile(QStringLiteral("sipp/calls.pcap")),
                     QStringLiteral("-Y"), QStringLiteral("sip"), QStringLiteral("-T"), QStringLiteral("fields"),
                     QStringLiteral("-e"), QStringLiteral("udp.srcport"), QStringLiteral("-e"),
                     QStringLiteral("sip.Method"), QStringLiteral("-e"), QStringLiteral("sip.Status-Code"),
                     QStringLiteral("-e"), QStringLiteral("sip.Call-ID")});
    if (!p.waitForFinished(60000))
        return out;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts)) {
        // Empty fields must be kept here, unlike empty lines above: a response has no method, and
        // dropping that field would move the status code and the Call-ID one place to the left.
        const QStringList f = line.split(u'\t');
        if (f.size() >= 4)
            out.append(Packet{f.at(0), f.at(1).isEmpty() ? f.at(2) : f.at(1), f.at(3)});
    }
    return out;
}

// Gives the start line and four headers as separate strings, to be added one by one below a header
// line. With an empty toTag the To header has no ";tag=" part at all, as in a first INVITE.
QStringList sipMessage(const QString& start, const QString& callId, const QString& fromTag = QStringLiteral("a"),
                       const QString& toTag = QString())
{
    return {start, QStringLiteral("From: <sip:alice@x>;tag=") + fromTag,
            QStringLiteral("To: <sip:bob@y>") + (toTag.isEmpty() ? QString() : QStringLiteral(";tag=") + toTag),
            QStringLiteral("Call-ID: ") + callId, QStringLiteral("CSeq: 1 INVITE")};
}

const QString Invite = QStringLiteral("INVITE sip:bob@y SIP/2.0");

// The head line of an incoming message from the peer, at the time.
void incoming(Log& log, const QString& time, const QString& peer, const QString& before = QString())
{
    log.line(time, QStringLiteral("s1"),
             before + QStringLiteral("---- Incoming SIP Message from %1 to SIPInterface #0 UDP ----").arg(peer));
}
const QString Ringing = QStringLiteral("SIP/2.0 180 Ringing");

// A dialect whose rules start a message at "BOT>" and "SBC>" lines (peer and key from the line),
// as a dialect's message starts plug in.
class RoleDialect final : public DialectStarts
{
public:
    // Looks for each role's upper-case name followed by ">" and fills walk.pending for the match,
    // so "BOT> hello" gives the key "special/Bot" and the peer "Bot". If a line held several
    // roles, the last one in the list would win, because each match overwrites the same fields.
    bool lineRules(DiagramWalk& walk, const QString& text) override
    {
        for (const QString& role : {QStringLiteral("Bot"), QStringLiteral("SBC"), QStringLiteral("Dialer")}) {
            if (text.contains(role.toUpper() + u'>')) {
                walk.pending.key = QStringLiteral("special/") + role;
                walk.pending.peer = role;
                walk.pending.label = QStringLiteral("message");
                // With this value the peer becomes the receiver of the row;
                // dialectRulesAndColumnSwaps relies on it when it checks the to columns.
                walk.pending.direction = 2;
                // Ties the pending message to the line the walk is at now, since the role line is
                // itself the start of the message.
                walk.pending.startLine = walk.p;
            }
        }
        return true;
    }
    // Counts the calls of reset, so that a test can check how often the builder asked the dialect
    // to drop its state.
    int resets = 0;
    void reset(DiagramWalk&) override { ++resets; }
};

} // namespace

// Qt Test runs the private slots in order of declaration and calls a slot ending in _data first to
// fill the table for the slot of the same name. QFETCH finds a column by its name, so the string
// in addColumn and the variable in the test must match.
class TestDiagramBuilder final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sippCallsInTheEnvelope_data();
    void sippCallsInTheEnvelope();
    void headerLineAndInterface();
    void columnsByGroupingMode_data();
    void columnsByGroupingMode();
    void sdpLookAhead_data();
    void sdpLookAhead();
    void cutRecordJoined();
    void deviceTimeRetimesRows();
    void tooManyUnknownMessages();
    void longReasonCut();
    void peerWithoutPort_data();
    void peerWithoutPort();
    void deviceLabelsAndTitle();
    void dialectRulesAndColumnSwaps();
};

void TestDiagramBuilder::sippCallsInTheEnvelope_data()
{
    // The value goes into showResponseNames: with true a row reads "180 Ringing", with false just
    // "180".
    QTest::addColumn<bool>("names");
    QTest::newRow("response names") << true;
    QTest::newRow("codes only") << false;
}

void TestDiagramBuilder::sippCallsInTheEnvelope()
{
    QFETCH(bool, names);
    const QList<Packet> packets = tsharkPackets();
    if (packets.isEmpty())
        QSKIP("tshark is not installed");
    Log log;
    uacLeg(log, QStringLiteral("sipp/basic_uac.log"));
    const QList<SipSession> sessions = scanned(log.lines());
    QCOMPARE(sessions.size(), 2);

    for (int k = 0; k < sessions.size(); ++k) {
        // Passes the index of a single session, so each diagram holds one call and can be compared
        // with the packets of one Call-ID.
        const QList<SessionLine> lines = collectSessionLines(sessions, QList<int>{k}, device());
        DiagramInput input;
        input.showResponseNames = names;
        const FlowDiagram d = built(lines, input);
        // what tshark lists for the call's Call-ID, in its order; the UAC's packets come in
        QStringList trimmed;
        for (const QString& l : sessions.at(k).lines)
            trimmed.append(l.trimmed());
        // The Call-ID is the link between the log and the capture. It is read from the session's
        // own lines, so the order in which the two calls were scanned does not matter.
        const QString callId = SbcFixture::callIdOf(trimmed);
        QStringList expected;
        for (const Packet& p : packets) {
            if (p.callId != callId)
                continue;
            // The source port tells the sides apart: packets from 15071 go from column 0, the
            // peer, to column 1, the device, and the others go back.
            const bool fromUac = p.srcPort == QLatin1String("15071");
            QString label = p.label;
            // tshark was asked for the status code alone, so the reason phrase has to be added
            // here for the run that shows names.
            if (label == QLatin1String("180") && names)
                label += QStringLiteral(" Ringing");
            if (label == QLatin1String("200") && names)
                label += QStringLiteral(" OK");
            // the INVITE and the answer to it carry SDP
            if (expected.size() == 0 || expected.size() == 2)
                label += QStringLiteral(" (SDP)");
            expected.append(QStringLiteral("%1|%2|%3").arg(label).arg(fromUac ? 0 : 1).arg(fromUac ? 1 : 0));
        }
        // Makes sure the Call-ID filter really found the call's six packets before the rows are
        // compared; otherwise a wrong Call-ID would show up only as a puzzling difference in the
        // rows.
        QCOMPARE(expected.size(), 6);
        QCOMPARE(rows(d), expected);
        QCOMPARE(columns(d), QStringList({QStringLiteral("127.0.0.1/Trunk A"), QStringLiteral("10.1.1.1/Device")}));
        QVERIFY(d.entityIsDevice(1));
        // A log line opens with its time, such as "10:00:00.000": 12 characters with milliseconds
        // for the time stamp, and the first 8 of them for the plain time.
        QCOMPARE(d.shownMessage(0).timeStamp, sessions.at(k).lines.first().left(12));
        QCOMPARE(d.shownMessage(0).time, sessions.at(k).lines.first().left(8));
        // Without a configured device label the title begins with the device's address, although
        // the column itself is labelled "Device"; deviceLabelsAndTitle covers the other case.
        QCOMPARE(diagramTitle(d, {QStringLiteral("ab:%1").arg(k + 1)}),
                 QStringLiteral("10.1.1.1 - ab:%1 - SIP Flow Diagram").arg(k + 1));
    }
}

void TestDiagramBuilder::headerLineAndInterface()
{
    // The header names the peer with its port and the interface's name in parentheses; a To
    // header without tag is "empty" by the Call-ID line, so grouping by tags adds the row there.
    for (const int mode : {2, 3}) {
        Log log(QStringLiteral("10.2.2.2"));
        log.line(QStringLiteral("10:00:00.000"), QStringLiteral("s1"),
                 QStringLiteral("---- Incoming SIP Message from 10.1.1.1:5060 to SIPInterface #0 (Trunk A) UDP ----"));
        for (const QString& l : sipMessage(Invite, QStringLiteral("c1")))
            log.more(l);
        DiagramInput input;
        input.groupBy = mode;
        const FlowDiagram d = built(linesOf(log.lines(), QStringLiteral("10.2.2.2")), input);
        QCOMPARE(rows(d), QStringList{QStringLiteral("INVITE|0|1")});
        QCOMPARE(columns(d), QStringList({QStringLiteral("10.1.1.1/Trunk A"), QStringLiteral("10.2.2.2/Device")}));
        QCOMPARE(d.shownMessage(0).seqNum, QStringLiteral("1"));
        // The row points at the header line, index 0 of the log, and not at the INVITE line below
        // it.
        QCOMPARE(d.shownMessage(0).lineNum, 0);
    }
    // an interface without a name of its own gives its column no label; an outgoing request
    // first turns the flow so that it starts on the left
    Log log;
    log.line(
        QStringLiteral("10:00:00.000"), QStringLiteral("s1"),
        QStringLiteral("---- Outgoing SIP Message to 10.1.1.7:5060 from SIPInterface #3 (SIPInterface_3) UDP ----"));
    for (const QString& l : sipMessage(Invite, QStringLiteral("c1")))
        log.more(l);
    const FlowDiagram d = built(linesOf(log.lines()));
    // The device sends the first request, so it takes column 0 and the peer column 1, the reverse
    // of the incoming case above.
    QCOMPARE(columns(d), QStringList({QStringLiteral("10.1.1.1/Device"), QStringLiteral("10.1.1.7")}));
    QCOMPARE(rows(d), QStringList{QStringLiteral("INVITE|0|1")});
}

void TestDiagramBuilder::columnsByGroupingMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("messages"); // "peer|start line|Call-ID|from tag|to tag", all incoming
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("rows");

    const QString inv = Invite;
    QTest::newRow("0: one column per call, a second address marks it")
        << 0 << QStringList{u"10.0.0.1:5060|" + inv + u"|c1|a|", u"10.0.0.2:5060|" + Ringing + u"|c1|a|b"}
        << QStringList{QStringLiteral("10.0.0.1,..."), QStringLiteral("10.1.1.1/Device")}
        << QStringList{QStringLiteral("INVITE|0|1"), QStringLiteral("180 Ringing|0|1")};
    QTest::newRow("1: one column per address, unknown peers share a letter")
        << 1
        << QStringList{u"10.0.0.1:5060|" + inv + u"|c1|a|", u"10.0.0.1:5060|" + inv + u"|c2|a|",
                       u"000.000.000.000:5060|" + inv + u"|c3|a|", u"000.000.000.000:5060|" + inv + u"|c4|a|"}
        << QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("10.1.1.1/Device"), QStringLiteral("A")}
        << QStringList{QStringLiteral("INVITE|0|1"), QStringLiteral("INVITE|0|1"), QStringLiteral("INVITE|2|1"),
                       QStringLiteral("INVITE|2|1")};
    QTest::newRow("2: one column per call and address, unknown peers lettered in turn")
        << 2
        << QStringList{u"10.0.0.1:5060|" + inv + u"|c1|a|", u"10.0.0.1:5060|" + inv + u"|c2|a|",
                       u"000.000.000.000:5060|" + inv + u"|c3|a|", u"000.000.000.000:5060|" + inv + u"|c4|a|"}
        << QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("10.1.1.1/Device"), QStringLiteral("10.0.0.1"),
                       QStringLiteral("A"), QStringLiteral("B")}
        << QStringList{QStringLiteral("INVITE|0|1"), QStringLiteral("INVITE|2|1"), QStringLiteral("INVITE|3|1"),
                       QStringLiteral("INVITE|4|1")};
    // The 180 comes from another address but has From tag a, so it joins column 0. The last INVITE
    // has the same Call-ID with tag z, and that alone gives it column 2.
    QTest::newRow("3: a dialog's responses join the column of its From tag")
        << 3
        << QStringList{u"10.0.0.1:5060|" + inv + u"|c1|a|", u"10.0.0.2:5060|" + Ringing + u"|c1|a|b",
                       u"10.0.0.3:5060|" + inv + u"|c1|z|"}
        << QStringList{QStringLiteral("10.0.0.1,..."), QStringLiteral("10.1.1.1/Device"), QStringLiteral("10.0.0.3")}
        << QStringList{QStringLiteral("INVITE|0|1"), QStringLiteral("180 Ringing|0|1"), QStringLiteral("INVITE|2|1")};
    QTest::newRow("4: keys of call, address and tag")
        << 4 << QStringList{u"10.0.0.1:5060|" + inv + u"|c1|a|", u"10.0.0.2:5060|" + Ringing + u"|c1|a|b"}
        << QStringList{QStringLiteral("10.0.0.1"), QStringLiteral("10.1.1.1/Device"), QStringLiteral("10.0.0.2")}
        << QStringList{QStringLiteral("INVITE|0|1"), QStringLiteral("180 Ringing|2|1")};
}

void TestDiagramBuilder::columnsByGroupingMode()
{
    QFETCH(int, mode);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, rows);
    Log log;
    int n = 0;
    for (const QString& m : messages) {
        // Empty parts are kept, so a message text ending in "|" still yields five fields, the last
        // being an empty To tag.
        const QStringList f = m.split(u'|');
        // The counter fills a single digit of the seconds, which keeps the times valid for up to
        // ten messages in a case.
        log.line(QStringLiteral("10:00:0%1.000").arg(n++), QStringLiteral("s1"),
                 QStringLiteral("---- Incoming SIP Message from %1 to SIPInterface #0 UDP ----").arg(f.at(0)));
        for (const QString& l : sipMessage(f.at(1), f.at(2), f.at(3), f.at(4)))
            log.more(l);
    }
    DiagramInput input;
    input.groupBy = mode;
    const FlowDiagram d = built(linesOf(log.lines()), input);
    // The fetched variables columns and rows hide the fixture's functions of the same names, so
    // the functions need their namespace here.
    QCOMPARE(FlowFixture::columns(d), columns);
    QCOMPARE(FlowFixture::rows(d), rows);
}

void TestDiagramBuilder::sdpLookAhead_data()
{
    QTest::addColumn<int>("fillers");
    QTest::addColumn<bool>("otherTab");
    QTest::addColumn<QString>("label");
    QTest::newRow("99 lines after the Call-ID") << 98 << false << QStringLiteral("INVITE (SDP)");
    QTest::newRow("100 lines after") << 99 << false << QStringLiteral("INVITE");
    QTest::newRow("another tab's line between") << 3 << true << QStringLiteral("INVITE");
}

void TestDiagramBuilder::sdpLookAhead()
{
    QFETCH(int, fillers);
    QFETCH(bool, otherTab);
    QFETCH(QString, label);
    Log log;
    incoming(log, QStringLiteral("10:00:00.000"), QStringLiteral("10.0.0.1:5060"));
    log.more(Invite);
    log.more(QStringLiteral("Call-ID: c1")); // completes the message (line 2)
    for (int i = 0; i < fillers; ++i)
        log.more(QStringLiteral("X-Filler: %1").arg(i));
    log.more(QStringLiteral("Content-Type: application/sdp"));
    QList<SessionLine> lines = linesOf(log.lines());
    // Declared outside the if so that the object is still alive when the diagram is built from
    // lines that refer to it.
    QObject other;
    if (otherTab)
        lines[4].viewer = ViewerRef(nullptr, &other);
    const FlowDiagram d = built(lines);
    QCOMPARE(d.shownMessage(0).label, label);
}

void TestDiagramBuilder::cutRecordJoined()
{
    // The device cut the record after "(N ...)": the Call-ID continues in the next record of the
    // same session and is read whole, so the second message lands in the same column.
    Log log;
    incoming(log, QStringLiteral("10:00:00.000"), QStringLiteral("10.0.0.1:5060"), QStringLiteral("(N 1234) "));
    log.more(Invite);
    log.more(QStringLiteral("Call-ID: 1-23"));
    // The rest of the Call-ID comes as a record of its own with the same session id: "1-23" and
    // "456@host" make "1-23456@host".
    log.line(QStringLiteral("10:00:00.001"), QStringLiteral("s1"), QStringLiteral("456@host"));
    incoming(log, QStringLiteral("10:00:01.000"), QStringLiteral("10.0.0.2:5060"));
    log.more(QStringLiteral("BYE sip:bob@y SIP/2.0"));
    log.more(QStringLiteral("Call-ID: 1-23456@host"));
    DiagramInput input;
    // Mode 0 goes by the Call-ID alone. The two messages come from different addresses, so only a
    // correctly joined Call-ID can bring them into one column; left at "1-23", the first would
    // have a column of its own and the entity count would be 3.
    input.groupBy = 0;
    const FlowDiagram d = built(linesOf(log.lines()), input);
    QCOMPARE(rows(d), QStringList({QStringLiteral("INVITE|0|1"), QStringLiteral("BYE|0|1")}));
    QCOMPARE(d.entityCount(), 2);
    QVERIFY(d.shownMessage(0).seqNum.endsWith(QLatin1String("(N 1234)")));
}

void TestDiagramBuilder::deviceTimeRetimesRows()
{
    Log log;
    incoming(log, QStringLiteral("10:00:00.900"), QStringLiteral("10.0.0.1:5060"));
    log.more(Invite);
    log.more(QStringLiteral("Call-ID: c1"));
    // The device's own time is later than the 10:00:00.900 of the header and replaces it. The time
    // stamp keeps the square brackets, while the plain time and the margin show 10:00:01 without
    // them.
    log.more(QStringLiteral(" [Time:12-26@10:00:01.250]"));
    log.line(QStringLiteral("10:00:02.000"), QStringLiteral("s1"),
             QStringLiteral("---- Outgoing SIP Message to 10.0.0.1:5060 from SIPInterface #0 UDP ----"));
    log.more(Ringing);
    log.more(QStringLiteral("Call-ID: c1"));
    const FlowDiagram d = built(linesOf(log.lines()));
    QCOMPARE(d.message(0).timeStamp, QStringLiteral("[10:00:01.250]"));
    QCOMPARE(d.message(0).time, QStringLiteral("10:00:01"));
    // The second message has no such time line and keeps its header's time, so the replacement
    // does not carry over to the next row.
    QCOMPARE(d.message(1).timeStamp, QStringLiteral("10:00:02.000"));
    QCOMPARE(d.marginTime(0), QStringLiteral("10:00:01"));
}

void TestDiagramBuilder::tooManyUnknownMessages()
{
    QStringList texts;
    for (int i = 0; i < 31; ++i) {
        // The number is padded to two digits, giving seconds from 00 to 30. These headers have no
        // session id, and the build is run with allUnknown set.
        texts.append(QStringLiteral("10:00:%1.000  10.1.1.1  local0.notice  ---- Incoming SIP Message from "
                                    "10.0.0.1:5060 to SIPInterface #0 UDP ----")
                         .arg(i, 2, 10, QLatin1Char('0')));
        texts.append(u"    " + Invite);
        texts.append(QStringLiteral("    Call-ID: same"));
    }
    // A 32nd message with a new peer and a new Call-ID. If the builder read this far, it would add
    // a third column, which the entity count below rules out.
    texts.append(QStringLiteral("10:01:00.000  10.1.1.1  local0.notice  ---- Incoming SIP Message from "
                                "10.0.0.9:5060 to SIPInterface #0 UDP ----"));
    texts.append(u"    " + Invite);
    texts.append(QStringLiteral("    Call-ID: other"));
    DiagramInput input;
    input.allUnknown = true;
    const FlowDiagram d = built(linesOf(texts), input);
    QCOMPARE(d.shownMessageCount(), 31);
    // Index 29 is the 30th message and is still drawn as usual; the 31st, at index 30, is replaced
    // by the notice.
    QCOMPARE(d.shownMessage(29).label, QStringLiteral("INVITE"));
    QCOMPARE(d.shownMessage(30).label, QStringLiteral("Too many messages"));
    QCOMPARE(d.shownMessage(30).from, 0);
    QCOMPARE(d.shownMessage(30).to, 1); // one key so far
    QCOMPARE(d.entityCount(), 2); // nothing after the 31st message is read
    QVERIFY(d.width() > 0); // and the columns are laid out
}

void TestDiagramBuilder::longReasonCut()
{
    Log log;
    incoming(log, QStringLiteral("10:00:00.000"), QStringLiteral("10.0.0.1:5060"));
    log.more(QStringLiteral("SIP/2.0 480 Temporarily Unavailable For Now"));
    log.more(QStringLiteral("Call-ID: c1"));
    const FlowDiagram d = built(linesOf(log.lines()));
    // The label keeps 26 characters, counting the code and the spaces, and adds three dots, so the
    // cut falls inside the word.
    QCOMPARE(d.shownMessage(0).label, QStringLiteral("480 Temporarily Unavailabl..."));
}

void TestDiagramBuilder::peerWithoutPort_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("peer");
    QTest::newRow("IPv4 with port") << QStringLiteral("10.1.1.1:5060") << QStringLiteral("10.1.1.1");
    QTest::newRow("IPv4") << QStringLiteral("10.1.1.1") << QStringLiteral("10.1.1.1");
    // The brackets go together with the port, and they go even when no port follows, so both
    // spellings give the same peer.
    QTest::newRow("bracketed IPv6 with port") << QStringLiteral("[fe80::1]:5060") << QStringLiteral("fe80::1");
    QTest::newRow("bracketed IPv6") << QStringLiteral("[fe80::1]") << QStringLiteral("fe80::1");
    QTest::newRow("IPv6 stays whole") << QStringLiteral("fe80::1") << QStringLiteral("fe80::1");
    // The last group looks like a port, but without brackets an address with several colons is
    // taken whole.
    QTest::newRow("IPv6 ending in digits") << QStringLiteral("2001:db8::5060") << QStringLiteral("2001:db8::5060");
}

void TestDiagramBuilder::peerWithoutPort()
{
    QFETCH(QString, address);
    QFETCH(QString, peer);
    // The leading colons are needed because the test method has the same name as the function
    // under test and would hide it.
    QCOMPARE(::peerWithoutPort(address), peer);
}

void TestDiagramBuilder::deviceLabelsAndTitle()
{
    Log log;
    incoming(log, QStringLiteral("10:00:00.000"), QStringLiteral("10.0.0.1:5060"));
    for (const QString& l : sipMessage(Invite, QStringLiteral("c1")))
        log.more(l);
    DiagramInput input;
    input.deviceLabels = R"([{"ip":"10.1.1.1","label":"Edge"},{"ip":"10.0.0.1","label":"PBX"},)"
                         R"({"ip":"10.1.1.1","label":"Edge West"}])";
    const FlowDiagram d = built(linesOf(log.lines()), input);
    QCOMPARE(columns(d), QStringList({QStringLiteral("10.0.0.1/PBX"), QStringLiteral("10.1.1.1/Edge West")}));
    // A configured label takes the place of the address in the title, and several session ids are
    // joined with a comma and a space.
    QCOMPARE(diagramTitle(d, {QStringLiteral("s1"), QStringLiteral("s2")}),
             QStringLiteral("Edge West - s1, s2 - SIP Flow Diagram"));
    // no device column: the ids alone
    QCOMPARE(diagramTitle(FlowDiagram(), {QStringLiteral("s1")}), QStringLiteral("s1 - SIP Flow Diagram"));
}

void TestDiagramBuilder::dialectRulesAndColumnSwaps()
{
    // Messages started by a dialect's rules get columns like SIP messages; the voice-bot layouts
    // are turned so that the SBC comes first.
    Log log;
    log.line(QStringLiteral("10:00:00.000"), QStringLiteral("s1"), QStringLiteral("BOT> hello"));
    log.line(QStringLiteral("10:00:01.000"), QStringLiteral("s1"), QStringLiteral("SBC> hello"));
    RoleDialect dialect;
    DiagramInput input;
    input.kind = SessionKind::Zintra;
    FlowDiagram d;
    buildDiagram(linesOf(log.lines()), input, d, &dialect);
    // The Bot line comes first in the log, yet the SBC ends up in column 0 and the Bot in column
    // 2, with the device between them.
    QCOMPARE(columns(d),
             QStringList({QStringLiteral("SBC"), QStringLiteral("10.1.1.1/Device"), QStringLiteral("Bot")}));
    // rows keep their parties through the swap
    QCOMPARE(d.message(0).to, 2);
    // The second row goes to the SBC, which is column 0 after the swap, just as the first goes to
    // the Bot in column 2. An index left from before the swap would point at the wrong party.
    QCOMPARE(d.message(1).to, 0);
    // A single build over these two messages calls the dialect's reset twice.
    QCOMPARE(dialect.resets, 2);
}

QUILLON_GUILESS_TEST_MAIN(TestDiagramBuilder)
#include "tst_diagrambuilder.moc"
