// The dialects' own message starts in the diagram: the routing-manager, PSTN, voice-bot gateway,
// REST and phone-dump records of device logs, the HTTP and DNS exchanges of Pellor phones, the
// recorder's three-row messages and the voice bot's JSON labels, with their columns as the walk
// and the column post-pass leave them; the written-out tests agree with the patterns they stand
// for, and hostile lines change nothing.

#include "DialectFixture.h"
#include "FlowFixture.h"
#include "sipflow/DiagramBuilder.h"
#include "sipflow/FlowDiagram.h"
#include "sipflow/SessionLines.h"
#include "sipflow/starts/StartText.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

namespace {

QStringList rowsOf(const FlowDiagram& d)
{
    return FlowFixture::namedRows(d, false);
}

// Feeds texts to the diagram without a scan, for tests that are only about the message starts. The
// lines have no viewer, and device is the name that the diagram gives the device's own column.
QList<SessionLine> sessionLines(const QStringList& texts, const QString& device)
{
    QList<SessionLine> lines;
    for (const QString& t : texts)
        lines.append(SessionLine{t, ViewerRef(), device, 0});
    return lines;
}

// Builds a diagram with the settings that the tests share. Tests that need other settings, such as
// codes without response names, can pass them here or fill a DiagramInput themselves.
FlowDiagram built(const QList<SessionLine>& lines, SessionKind kind, int groupBy = 2, bool names = true)
{
    DiagramInput input;
    input.kind = kind;
    input.groupBy = groupBy;
    input.showResponseNames = names;
    FlowDiagram d;
    buildDiagram(lines, input, d);
    return d;
}

// Device log lines from a compact form: a text is a record of the session "ab:1", ">text" a
// further line of the record before.
QStringList deviceLog(const QStringList& spec)
{
    SbcFixture::Log log;
    // Counts the records only, so a further line does not move the clock. It becomes the seconds:
    // the third record is stamped 10:00:02.000, and a spec has to stay within 60 records to keep
    // the times valid.
    int n = 0;
    for (const QString& s : spec) {
        if (s.startsWith(u'>'))
            log.more(s.mid(1));
        else
            log.line(QStringLiteral("10:00:%1.000").arg(n++, 2, 10, QLatin1Char('0')), QStringLiteral("ab:1"), s);
    }
    return log.lines();
}

// The header line of a received message in a device log, with the peer's address and port still to
// be filled in by arg().
const QString Incoming = QStringLiteral("---- Incoming SIP Message from %1 to SIPInterface #0 UDP ----");

// The session lines that a dialect's scan makes of a log.
QList<SessionLine> scannedLines(DialectFixture::Dialect dialect, const QStringList& lines, int session = 0)
{
    QList<SipSession> sessions;
    DialectFixture::scanFor(dialect)->scan(DialectFixture::tabOf(lines), sessions, nullptr);
    // A session that was not found gives an empty list instead of an access beyond the end, so the
    // caller fails on its own comparison and does not crash.
    if (session >= sessions.size())
        return {};
    // The session has no real tab to ask for a host name, so the callback ignores the viewer and
    // gives the dialect's fixed host. That name then heads the device's column.
    return collectSessionLines(sessions, QList<int>{session},
                               [dialect](const ViewerRef&) { return DialectFixture::hostOf(dialect); });
}

// Makes the least message that the recorder tests need. The Call-ID is the same each time, so all
// messages made here belong to one call. The extra lines come after the headers and can therefore
// hold a blank line and a body.
DialectFixture::TraceMessage sipMessage(const QString& start, const QString& from, const QString& to,
                                        const QStringList& more = {})
{
    DialectFixture::TraceMessage m;
    m.stamp = QStringLiteral("2024-12-26 10:00:00.000000");
    m.lines =
        QStringList{start, QStringLiteral("From: <sip:%1>;tag=1").arg(from), QStringLiteral("To: <sip:%1>").arg(to),
                    QStringLiteral("Call-ID: rec1@h"), QStringLiteral("CSeq: 1 INVITE")}
        + more;
    return m;
}

} // namespace

// The tests share no state: each writes its own log, builds a diagram from it and compares the
// columns and then the rows. For the voice bot and the device logs the lines go straight to the
// diagram; the other dialects pass through their scan first.
class TestDialectStarts final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void deviceLogStarts_data();
    void deviceLogStarts();
    void pellorHttpAndDns_data();
    void pellorHttpAndDns();
    void recorderRows_data();
    void recorderRows();
    void recorderUsersNameTheColumns();
    void voiceBotLabels_data();
    void voiceBotLabels();
    void voiceBotReference();
    void fixedFormsAgreeWithPatterns_data();
    void fixedFormsAgreeWithPatterns();
    void hostileLines_data();
    void hostileLines();
};

// Each row gives a log in the compact form of deviceLog(), the column heads from left to right and
// the rows from top to bottom. All of them use the same device address.
void TestDialectStarts::deviceLogStarts_data()
{
    QTest::addColumn<QStringList>("spec");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("rows");

    const QString dev = QStringLiteral("10.1.1.1");
    // The "pstn" prefix changes how the same event is written: "Trunk=3" becomes "Trunk:3" and the
    // label loses its final colon. The next row has the record without the prefix, where both stay
    // as they are.
    QTest::newRow("pstn recv: the trunk with a colon, the label without one")
        << QStringList{QStringLiteral("pstn recv <-- OFF_HOOK: Trunk=3 Ch=1")}
        << QStringList{QStringLiteral("Trunk:3"), dev + QStringLiteral("/Gateway")}
        << QStringList{QStringLiteral("OFF_HOOK|Trunk:3|") + dev};
    QTest::newRow("plain recv keeps the colon and the equals sign")
        << QStringList{QStringLiteral("recv <-- OFF_HOOK: Trunk=3")}
        << QStringList{QStringLiteral("Trunk=3"), dev + QStringLiteral("/Gateway")}
        << QStringList{QStringLiteral("OFF_HOOK:|Trunk=3|") + dev};
    // Seven events go in and two come out. A digit is drawn with OnTime:60 but not with OnTime:0,
    // and of the EV_ events here only the ISDN one is kept. "ISDN_EV_X" shows that the order of
    // the parts counts.
    QTest::newRow("recv: which events are drawn")
        << QStringList{QStringLiteral("recv <-- EV_DIGIT Trunk:1"),
                       QStringLiteral("recv <-- DIGIT_5 OnTime:0 Trunk:1"),
                       QStringLiteral("recv <-- DIGIT_5 OnTime:60 Trunk:1"),
                       QStringLiteral("recv <-- EV_ISDN_SETUP Trunk:1"),
                       QStringLiteral("recv <-- ISDN_EV_X Trunk:1"),
                       QStringLiteral("recv <-- FAX_UnHandled Trunk:1"),
                       QStringLiteral("recv <-- CALL_STATE Trunk:1")}
        << QStringList{QStringLiteral("Trunk:1"), dev + QStringLiteral("/Gateway")}
        << QStringList{QStringLiteral("DIGIT_5|Trunk:1|") + dev, QStringLiteral("EV_ISDN_SETUP|Trunk:1|") + dev};
    // The trunk is met first and takes the left side, so the channel of the last record goes to
    // the right of the device. "PlayTone():" is shortened to its name and "Ch=2" gets a colon.
    QTest::newRow("send: no EV_ event, pstn send without its parentheses")
        << QStringList{QStringLiteral("send --> EV_OFF_HOOK Trunk:1"), QStringLiteral("send --> ON_HOOK Trunk:1"),
                       QStringLiteral("pstn send --> PlayTone(): Ch=2")}
        << QStringList{QStringLiteral("Trunk:1"), dev + QStringLiteral("/Gateway"), QStringLiteral("Ch:2")}
        << QStringList{QStringLiteral("ON_HOOK|") + dev + QStringLiteral("|Trunk:1"),
                       QStringLiteral("PlayTone|") + dev + QStringLiteral("|Ch:2")};
    // The record begins as a received event but also holds a SIP header, and an INVITE follows.
    // Once the event rule has taken the line, nothing is drawn, so the columns are empty too.
    QTest::newRow("a line that is no event is read by no later rule")
        << QStringList{QStringLiteral("recv <-- CONNECT ---- Outgoing SIP Message to 10.0.0.7:5060 ----"),
                       QStringLiteral(">INVITE sip:bob@x SIP/2.0")}
        << QStringList{} << QStringList{};
    // Both records have the arrow "-->", so the direction must come from the words "send" and
    // "recv". The column carries the peer's name and not its address.
    QTest::newRow("routing request and result")
        << QStringList{QStringLiteral("send --> Roskel 10.0.0.9:9000 Command: getRoute"),
                       QStringLiteral("recv --> Roskel 10.0.0.9:9000 Result: Route_OK")}
        << QStringList{QStringLiteral("Roskel"), dev + QStringLiteral("/Device")}
        << QStringList{QStringLiteral("getRoute|") + dev + QStringLiteral("|Roskel"),
                       QStringLiteral("Route_OK|Roskel|") + dev};
    // The query is logged a second before the INVITE, yet the INVITE is expected as the first row
    // and its peer as the first column. Left in log order, the diagram would begin with the
    // routing step and put the caller on the right.
    QTest::newRow("a route query first: the INVITE it serves is drawn before it")
        << QStringList{QStringLiteral("send --> Roskel 10.0.0.9 Command: getRoute"),
                       Incoming.arg(QStringLiteral("10.0.0.1:5060")), QStringLiteral(">INVITE sip:bob@y SIP/2.0"),
                       QStringLiteral(">Call-ID: c1"), QStringLiteral("recv --> Roskel 10.0.0.9 Result: Route_OK")}
        << QStringList{QStringLiteral("10.0.0.1"), dev + QStringLiteral("/Device"), QStringLiteral("Roskel")}
        << QStringList{QStringLiteral("INVITE|10.0.0.1|") + dev,
                       QStringLiteral("getRoute|") + dev + QStringLiteral("|Roskel"),
                       QStringLiteral("Route_OK|Roskel|") + dev};
    // The label comes from the line below the record: the method of a request, or the code and
    // text of a response. The server's column has a fixed name, so the Host header plays no part.
    QTest::newRow("REST request and response")
        << QStringList{QStringLiteral("REST SendMsg: Server [0] Connection [3]"),
                       QStringLiteral(">POST /api/v1/route HTTP/1.1"), QStringLiteral(">Host: 10.0.0.20"),
                       QStringLiteral("REST ReadMsg: Server [0] Connection [3]"), QStringLiteral(">HTTP/1.1 200 OK")}
        << QStringList{QStringLiteral("Server"), dev + QStringLiteral("/Device")}
        << QStringList{QStringLiteral("POST|") + dev + QStringLiteral("|Server"),
                       QStringLiteral("200 OK|Server|") + dev};
    // A response on its own, in the other record form that announces received content. It is drawn
    // from the server to the device without any request before it.
    QTest::newRow("REST buffer record") << QStringList{QStringLiteral(
                                                           "REST: HandleReadBufContent Connection [3,1] Header="),
                                                       QStringLiteral(">HTTP/1.1 404 Not Found")}
                                        << QStringList{QStringLiteral("Server"), dev + QStringLiteral("/Device")}
                                        << QStringList{QStringLiteral("404 Not Found|Server|") + dev};
    // The server is met before the second caller, so the order of first appearance would put it
    // third. It is expected last, to keep the SIP peers next to the device, while the rows stay in
    // log order.
    QTest::newRow("the REST server goes right of a second call")
        << QStringList{Incoming.arg(QStringLiteral("10.0.0.1:5060")),
                       QStringLiteral(">INVITE sip:bob@y SIP/2.0"),
                       QStringLiteral(">Call-ID: c1"),
                       QStringLiteral("REST SendMsg Server Id [0] Connection"),
                       QStringLiteral(">GET /q HTTP/1.1"),
                       Incoming.arg(QStringLiteral("10.0.0.2:5060")),
                       QStringLiteral(">INVITE sip:carol@y SIP/2.0"),
                       QStringLiteral(">Call-ID: c2")}
        << QStringList{QStringLiteral("10.0.0.1"), dev + QStringLiteral("/Device"), QStringLiteral("10.0.0.2"),
                       QStringLiteral("Server")}
        << QStringList{QStringLiteral("INVITE|10.0.0.1|") + dev,
                       QStringLiteral("GET|") + dev + QStringLiteral("|Server"),
                       QStringLiteral("INVITE|10.0.0.2|") + dev};
    // The port is dropped and the brackets of the IPv6 address as well, so the column reads
    // "fe80::5 (ZINTG)". The suffix sets such a peer apart from a SIP peer with the same address,
    // and the label is the "message" member.
    QTest::newRow("voice-bot gateway") << QStringList{QStringLiteral("---- Outgoing Zintra Message to [fe80::5]:7000"),
                                                      QStringLiteral(">{\"message\": \"Init\"}"),
                                                      QStringLiteral("---- Incoming Zintra Message from 10.0.0.5:7000"),
                                                      QStringLiteral(">{\"message\": \"Ack\"}")}
                                       << QStringList{QStringLiteral("fe80::5 (ZINTG)"),
                                                      dev + QStringLiteral("/Device"),
                                                      QStringLiteral("10.0.0.5 (ZINTG)")}
                                       << QStringList{QStringLiteral("Init|") + dev
                                                          + QStringLiteral("|fe80::5 (ZINTG)"),
                                                      QStringLiteral("Ack|10.0.0.5 (ZINTG)|") + dev};
    // The header of the second record names no peer, so the address comes from the line below it.
    // That line also repeats the status, and the real status line follows, yet one row is expected
    // for the two.
    QTest::newRow("phone dumps: the address line's label is not drawn twice")
        << QStringList{QStringLiteral("---- Outgoing SIP Message to 10.0.0.7:5060 ----"),
                       QStringLiteral(">INVITE sip:bob@x SIP/2.0"),
                       QStringLiteral(">Call-ID: c7"),
                       QStringLiteral("---- Incoming SIP Message ----"),
                       QStringLiteral(">SIP <--- 10.0.0.8:5060 SIP/2.0 180 Ringing"),
                       QStringLiteral(">SIP/2.0 180 Ringing"),
                       QStringLiteral(">Call-ID: c7")}
        << QStringList{QStringLiteral("10.0.0.7"), dev + QStringLiteral("/Device"), QStringLiteral("10.0.0.8")}
        << QStringList{QStringLiteral("INVITE|") + dev + QStringLiteral("|10.0.0.7"),
                       QStringLiteral("180 Ringing|10.0.0.8|") + dev};
}

void TestDialectStarts::deviceLogStarts()
{
    QFETCH(QStringList, spec);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, rows);
    // The texts go straight in as lines of a device-log session, so a failure points to the
    // diagram and not to a scan.
    const FlowDiagram d = built(sessionLines(deviceLog(spec), QStringLiteral("10.1.1.1")), SessionKind::Sbc);
    QCOMPARE(FlowFixture::columns(d), columns);
    QCOMPARE(rowsOf(d), rows);
    // every row leads back to the record that started it
    for (int i = 0; i < d.messageCount(); ++i)
        QVERIFY(!d.message(i).seqNum.isEmpty());
}

// The same log is drawn twice, and only the label of the HTTP response depends on the setting.
void TestDialectStarts::pellorHttpAndDns_data()
{
    QTest::addColumn<bool>("names");
    QTest::newRow("response names") << true;
    QTest::newRow("codes only") << false;
}

void TestDialectStarts::pellorHttpAndDns()
{
    QFETCH(bool, names);
    using namespace DialectFixture;
    Log log(hostOf(Dialect::Pellor), false);
    // All records share one time, so the order of the rows can come only from the order in the
    // log.
    const QString t = QStringLiteral("10:00:00.100");
    // An exchange takes two records: the opener with the direction and the peer, then the HTTP
    // text. The row needs both, since the method or the status stands only in the second.
    log.record(t, QStringLiteral("Pellor: http_cfg: HTTP ---> 10.0.0.80:8080"));
    log.record(t, QStringLiteral("Pellor: GET /cfg/phone.xml HTTP/1.1"), {QStringLiteral("Host: 10.0.0.80:8080")});
    log.record(t, QStringLiteral("Pellor: http_cfg: HTTP <--- 10.0.0.80:8080"));
    log.record(t, QStringLiteral("Pellor: HTTP/1.1 200 OK"), {QStringLiteral("Content-Length: 12")});
    // The query is drawn as "RESOLV" and its answer by the name that was looked up. The column is
    // called "DNS" whatever the server's address is.
    log.record(t, QStringLiteral("Voip Task: dns: DNS query (#7) ---> 10.0.0.53"));
    log.record(t, QStringLiteral("Voip Task: dns: DNS query (#7) pbx.example.com <--- 10.0.0.53"));
    // This record names an address but must add neither a row nor a column, as the expected lists
    // below show.
    log.record(t, QStringLiteral("Voip Task: dns_srv_result[0] 10.0.0.9:5060"));
    // One real SIP message gives the scan a session to find. The HTTP and DNS records before it
    // are expected in that session's diagram too.
    pellorMessage(log, readTrace(sippFile(QStringLiteral("basic_uac.log"))).first());
    log.record(t, QStringLiteral("Log file closed"));

    // Filled here and not through built(), which would also set the grouping; this test leaves
    // that at its default.
    DiagramInput input;
    input.kind = SessionKind::Pellor;
    input.showResponseNames = names;
    FlowDiagram d;
    buildDiagram(scannedLines(Dialect::Pellor, log.lines()), input, d);
    const QString phone = hostOf(Dialect::Pellor);
    // The HTTP server came first and stands left of the phone. DNS and the SIP peer follow on the
    // right in the order in which the log brings them.
    QCOMPARE(FlowFixture::columns(d), QStringList({QStringLiteral("10.0.0.80"), phone + QStringLiteral("/IP Phone"),
                                                   QStringLiteral("DNS"), QStringLiteral("127.0.0.1")}));
    QCOMPARE(rowsOf(d), QStringList({QStringLiteral("GET|") + phone + QStringLiteral("|10.0.0.80"),
                                     (names ? QStringLiteral("200 OK") : QStringLiteral("200"))
                                         + QStringLiteral("|10.0.0.80|") + phone,
                                     QStringLiteral("RESOLV|") + phone + QStringLiteral("|DNS"),
                                     QStringLiteral("pbx.example.com|DNS|") + phone,
                                     QStringLiteral("INVITE (SDP)|") + phone + QStringLiteral("|127.0.0.1")}));
}

// The first message is always alice's INVITE to bob, and each row describes the second. The tags
// name the rule that decides which way its rows run, by the users in From and To, the start line
// and the SDP.
void TestDialectStarts::recorderRows_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("sdp");
    QTest::addColumn<QString>("way"); // "forward", "backward" or "none"

    const QString invite = QStringLiteral("INVITE sip:x@h SIP/2.0");
    const QString bye = QStringLiteral("BYE sip:x@h SIP/2.0");
    const QString ok = QStringLiteral("SIP/2.0 200 OK");
    const QString alice = QStringLiteral("alice@h");
    const QString bob = QStringLiteral("bob@h");
    const QString carol = QStringLiteral("carol@h");
    // A response repeats the From header of its request, so "From: alice" on a 200 means that bob
    // sent it. This is why a response and a request with the same users run opposite ways.
    QTest::newRow("the caller's response runs back") << ok << alice << bob << false << QStringLiteral("backward");
    QTest::newRow("the caller's BYE runs forward") << bye << alice << bob << false << QStringLiteral("forward");
    QTest::newRow("the callee's BYE runs back") << bye << bob << alice << false << QStringLiteral("backward");
    QTest::newRow("the callee's response runs forward") << ok << bob << alice << false << QStringLiteral("forward");
    // Carol is unknown to the call, so only the To user helps. Here the SDP decides between the
    // two ways: the same INVITE to bob runs forward without a body and back with one.
    QTest::newRow("to the callee: a plain INVITE forward")
        << invite << carol << bob << false << QStringLiteral("forward");
    QTest::newRow("to the callee: an INVITE with SDP back")
        << invite << carol << bob << true << QStringLiteral("backward");
    QTest::newRow("to the caller: a plain INVITE back")
        << invite << carol << alice << false << QStringLiteral("backward");
    QTest::newRow("to the caller: anything else forward") << ok << carol << alice << false << QStringLiteral("forward");
    // Neither user belongs to the call, so no side can be chosen. Only the three rows of the first
    // INVITE are expected.
    QTest::newRow("strangers: no rows") << invite << carol << QStringLiteral("dave@h") << false
                                        << QStringLiteral("none");
}

void TestDialectStarts::recorderRows()
{
    QFETCH(QString, start);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, sdp);
    QFETCH(QString, way);
    using namespace DialectFixture;
    Log log(hostOf(Dialect::Brevane), false);
    // Sets up the call: its users become the outer columns, and the second message is judged
    // against them. Both messages carry the same connection name and so belong to one recorder
    // column.
    brevaneMessage(
        log, sipMessage(QStringLiteral("INVITE sip:bob@h SIP/2.0"), QStringLiteral("alice@h"), QStringLiteral("bob@h")),
        QStringLiteral("rec-1"));
    // For SDP the extra lines are a content type, the blank line that ends the headers and the
    // start of a body.
    brevaneMessage(
        log,
        sipMessage(start, from, to,
                   sdp ? QStringList{QStringLiteral("Content-Type: application/sdp"), QString(), QStringLiteral("v=0")}
                       : QStringList{}),
        QStringLiteral("rec-1"));
    const FlowDiagram d = built(scannedLines(Dialect::Brevane, log.lines()), SessionKind::Brevane);
    const QString fe = QStringLiteral("Front-End/BV Plug-in");
    const QString recorder = QStringLiteral("BV:CD:rec-1");
    QCOMPARE(FlowFixture::columns(d), QStringList({QStringLiteral("alice"), fe, recorder, QStringLiteral("bob")}));
    // Column 2 is the recorder, and it has to be marked as a device although two other columns
    // stand left of it.
    QVERIFY(d.entityIsDevice(2));
    // Each message makes three rows: from the sender to the front end, from there to the recorder,
    // and from there to the receiver. Only the outer ends change places in backward(); the row to
    // the recorder is the same in both.
    const auto forward = [&](const QString& label) {
        return QStringList{label + u"|alice|" + fe, label + u'|' + fe + u'|' + recorder, label + u'|' + fe + u"|bob"};
    };
    const auto backward = [&](const QString& label) {
        return QStringList{label + u"|bob|" + fe, label + u'|' + fe + u'|' + recorder, label + u'|' + fe + u"|alice"};
    };
    // "SIP/2.0 " has 8 characters, so a response keeps its code and text, as in "200 OK". A
    // request is labelled by its method, the text before the first blank.
    QString label = start.startsWith(QLatin1String("SIP/2.0")) ? start.mid(8) : start.section(u' ', 0, 0);
    if (sdp)
        label += QStringLiteral(" (SDP)");
    // The first INVITE has no body and always runs forward. For "none" nothing is added, so a
    // stray row for the second message makes the lists differ.
    QStringList expected = forward(QStringLiteral("INVITE"));
    if (way == QLatin1String("forward"))
        expected += forward(label);
    else if (way == QLatin1String("backward"))
        expected += backward(label);
    QCOMPARE(rowsOf(d), expected);
    // all three rows of a message lead back to its dispatch line
    QCOMPARE(d.message(0).lineNum, d.message(2).lineNum);
}

void TestDialectStarts::recorderUsersNameTheColumns()
{
    // A From user on a line that mentions a conference is the conference's; the users of the
    // first message name the outer columns whatever the later ones say.
    using namespace DialectFixture;
    Log log(hostOf(Dialect::Brevane), false);
    // The word "conf" stands in the host part of the From line, and the user is still expected as
    // "conf-alice". The mark thus comes from the line as a whole and not from the user name.
    brevaneMessage(
        log,
        sipMessage(QStringLiteral("INVITE sip:bob@h SIP/2.0"), QStringLiteral("alice@conf.h"), QStringLiteral("bob@h")),
        QStringLiteral("rec-9"));
    // The To user changes to one who is not in the call yet. The right column must still be "bob",
    // and no fifth column may appear for "eve".
    brevaneMessage(
        log, sipMessage(QStringLiteral("SIP/2.0 180 Ringing"), QStringLiteral("alice@conf.h"), QStringLiteral("eve@h")),
        QStringLiteral("rec-9"));
    const FlowDiagram d = built(scannedLines(Dialect::Brevane, log.lines()), SessionKind::Brevane);
    QCOMPARE(FlowFixture::columns(d), QStringList({QStringLiteral("conf-alice"), QStringLiteral("Front-End/BV Plug-in"),
                                                   QStringLiteral("BV:CD:rec-9"), QStringLiteral("bob")}));
    QCOMPARE(d.messageCount(), 6);
    // Rows 0 to 2 belong to the INVITE, so row 3 is the first one of the response. Column 3 is
    // bob's, the side from which it starts.
    QCOMPARE(d.message(3).from, 3); // the caller's response runs back
}

// Each row gives log texts, the columns and the rows, as for the device logs. The cases go through
// the places that a label can come from: JSON members, the address of a post, or plain text when
// the JSON cannot be read.
void TestDialectStarts::voiceBotLabels_data()
{
    QTest::addColumn<QStringList>("spec");
    QTest::addColumn<QStringList>("columns");
    QTest::addColumn<QStringList>("rows");

    const QString dev = QStringLiteral("10.1.1.5");
    // Every record here starts with the same sequence and session tags. That matters for the body
    // cut in two further down, where equal tags mark the parts that belong together.
    const QString tags = QStringLiteral("[S=7] [SID=z:1] ");
    // Equal types are counted and written once with their number, so A, A, B becomes "A*2, B". The
    // whole array makes a single row.
    QTest::newRow("an array of types, counted")
        << QStringList{tags
                       + QStringLiteral("Outgoing message to SBC 10.0.0.1:5000: [{\"type\": \"A\"}, {\"type\": \"A\"}, "
                                        "{\"type\": \"B\"}]")}
        << QStringList{QStringLiteral("SBC"), dev + QStringLiteral("/Device")}
        << QStringList{QStringLiteral("A*2, B|") + dev + QStringLiteral("|SBC")};
    // Three rows come from one record, and the bare number between the activities is passed over.
    // Only the last row has an arrow; the others end in "|-", which shows that they belong to the
    // same message.
    QTest::newRow("activities: one row each, the arrow on the last")
        << QStringList{tags
                       + QStringLiteral("Received message from bot: {\"activities\": [{\"type\": \"message\"}, 7, "
                                        "{\"type\": \"typing\"}, {\"type\": \"endOfConversation\"}]}")}
        << QStringList{QStringLiteral("Bot"), dev + QStringLiteral("/Device")}
        << QStringList{QStringLiteral("message|Bot|") + dev + QStringLiteral("|-"),
                       QStringLiteral("typing|Bot|") + dev + QStringLiteral("|-"),
                       QStringLiteral("endOfConversation|Bot|") + dev};
    // For the type "event" the label is the event's name, which says more than the type, with the
    // participant in brackets behind it.
    QTest::newRow("an event's name and its participant")
        << QStringList{tags
                       + QStringLiteral("Incoming message from SBC 10.0.0.1: {\"type\": \"event\", \"name\": \"dtmf\", "
                                        "\"parameters\": {\"participant\": \"caller\"}}")}
        << QStringList{QStringLiteral("SBC"), dev + QStringLiteral("/Device")}
        << QStringList{QStringLiteral("dtmf [caller]|SBC|") + dev};
    QTest::newRow("an SBC message with its stream")
        << QStringList{tags
                       + QStringLiteral(
                           "Incoming message from SBC 10.0.0.1: {\"message\": \"hello\", \"stream\": \"audio\"}")}
        << QStringList{QStringLiteral("SBC"), dev + QStringLiteral("/Device")}
        << QStringList{QStringLiteral("hello [audio]|SBC|") + dev};
    // The JSON breaks off after "reason", so it cannot be parsed. The type is then picked out of
    // the raw text, and the message still gets its label.
    QTest::newRow("not JSON, but a type member")
        << QStringList{tags + QStringLiteral("Outgoing message to SBC 10.0.0.1: {\"type\": \"hangup\", \"reason\": ")}
        << QStringList{QStringLiteral("SBC"), dev + QStringLiteral("/Device")}
        << QStringList{QStringLiteral("hangup|") + dev + QStringLiteral("|SBC")};
    // The body has no type, so the last part of the path serves as the label. It is cut to 26
    // characters with "..." added, here after the "p" of a 36-character id. The short "activities"
    // in the second record stays whole.
    QTest::newRow("posted to a bot's address: the end of its path, cut")
        << QStringList{tags
                           + QStringLiteral("Posting message to bot (https://bots.example/api/conversations/"
                                            "1234567890abcdefghijklmnopqrstuvwxyz): {\"text\": \"hi\"}"),
                       tags + QStringLiteral("Sent message to bot (https://bots.example/api/activities): {}")}
        << QStringList{QStringLiteral("Bot"), dev + QStringLiteral("/Device")}
        << QStringList{QStringLiteral("1234567890abcdefghijklmnop...|") + dev + QStringLiteral("|Bot"),
                       QStringLiteral("activities|") + dev + QStringLiteral("|Bot")};
    // The closing brace is missing, so the text is read without parsing. Both a type and a message
    // are present, and for a bot's answer the message wins, giving "bye".
    QTest::newRow("a bot's answer that is not JSON names its message")
        << QStringList{tags + QStringLiteral("Received message from bot: {\"type\": \"message\", \"message\": \"bye\"")}
        << QStringList{QStringLiteral("Bot"), dev + QStringLiteral("/Device")}
        << QStringList{QStringLiteral("bye|Bot|") + dev};
    // The dial-out label is fixed and keeps its trailing blank, so a comparison has to include it.
    // The notification is labelled by its status and runs from the device to the dialer.
    QTest::newRow("the dialer: dial-out and a notification's status")
        << QStringList{tags + QStringLiteral("Incoming dialout message from services manager: {\"callee\": \"+100\"}"),
                       tags + QStringLiteral("Notify dialer app app-1 {\"status\": \"connected\"}")}
        << QStringList{QStringLiteral("Dialer"), dev + QStringLiteral("/Device")}
        << QStringList{QStringLiteral("dialout |Dialer|") + dev,
                       QStringLiteral("connected|") + dev + QStringLiteral("|Dialer")};
    // The first line holds only the opening brace, and the type stands on the next. The label is
    // right only if the further lines are joined to the body before it is read.
    QTest::newRow("pretty JSON over the record's further lines")
        << QStringList{tags + QStringLiteral("Outgoing message to SBC 10.0.0.1: {"),
                       QStringLiteral(">\"type\": \"play\","), QStringLiteral(">\"url\": \"x\""), QStringLiteral(">}")}
        << QStringList{QStringLiteral("SBC"), dev + QStringLiteral("/Device")}
        << QStringList{QStringLiteral("play|") + dev + QStringLiteral("|SBC")};
    // The JSON is cut between a name and its value, so neither half can be read alone. Joined
    // across the two records, without the quotes around it, it gives one row and not two.
    QTest::newRow("a body cut into records with the same tags")
        << QStringList{tags + QStringLiteral("Outgoing message to SBC 10.0.0.1: '{\"type\":"),
                       tags + QStringLiteral("\"ping\"}'")}
        << QStringList{QStringLiteral("SBC"), dev + QStringLiteral("/Device")}
        << QStringList{QStringLiteral("ping|") + dev + QStringLiteral("|SBC")};
    // The bot is met first and would take the left side. The columns are turned so that the SBC is
    // on the left, while the rows keep their order and only their ends move with the columns.
    QTest::newRow("bot, device, SBC turned to SBC, device, bot")
        << QStringList{tags + QStringLiteral("Sent message to bot: {\"type\": \"message\"}"),
                       tags + QStringLiteral("Outgoing message to SBC 10.0.0.1: {\"type\": \"play\"}")}
        << QStringList{QStringLiteral("SBC"), dev + QStringLiteral("/Device"), QStringLiteral("Bot")}
        << QStringList{QStringLiteral("message|") + dev + QStringLiteral("|Bot"),
                       QStringLiteral("play|") + dev + QStringLiteral("|SBC")};
    // With three peers the dialer also has to move, to the far right. The empty bodies show the
    // fallback labels as well: "message" towards the bot and "event" towards the SBC.
    QTest::newRow("dialer, device, bot, SBC turned to SBC, device, bot, dialer")
        << QStringList{tags + QStringLiteral("Incoming dialout message from services manager: {}"),
                       tags + QStringLiteral("Sent message to bot: {}"),
                       tags + QStringLiteral("Outgoing message to SBC 1.2.3.4: {}")}
        << QStringList{QStringLiteral("SBC"), dev + QStringLiteral("/Device"), QStringLiteral("Bot"),
                       QStringLiteral("Dialer")}
        << QStringList{QStringLiteral("dialout |Dialer|") + dev,
                       QStringLiteral("message|") + dev + QStringLiteral("|Bot"),
                       QStringLiteral("event|") + dev + QStringLiteral("|SBC")};
    // The bot and the SBC come in the other order than in the case before, and the columns must
    // come out the same. Only the rows follow the log.
    QTest::newRow("dialer, device, SBC, bot turned the same way")
        << QStringList{tags + QStringLiteral("Incoming dialout message from services manager: {}"),
                       tags + QStringLiteral("Outgoing message to SBC 1.2.3.4: {}"),
                       tags + QStringLiteral("Sent message to bot: {}")}
        << QStringList{QStringLiteral("SBC"), dev + QStringLiteral("/Device"), QStringLiteral("Bot"),
                       QStringLiteral("Dialer")}
        << QStringList{QStringLiteral("dialout |Dialer|") + dev,
                       QStringLiteral("event|") + dev + QStringLiteral("|SBC"),
                       QStringLiteral("message|") + dev + QStringLiteral("|Bot")};
}

void TestDialectStarts::voiceBotLabels()
{
    QFETCH(QStringList, spec);
    QFETCH(QStringList, columns);
    QFETCH(QStringList, rows);
    // Adding 10 to the index keeps the seconds at two digits without padding, so the first record
    // is stamped 10:00:10.000.
    const QStringList lines =
        DialectFixture::compactLog(spec, [](int k) { return QStringLiteral("10:00:%1.000").arg(k + 10); });
    // No scan runs here. The lines go in as they are, with the address that the expected rows use
    // for the device.
    const FlowDiagram d = built(sessionLines(lines, QStringLiteral("10.1.1.5")), SessionKind::Zintra);
    QCOMPARE(FlowFixture::columns(d), columns);
    QCOMPARE(rowsOf(d), rows);
}

void TestDialectStarts::voiceBotReference()
{
    // A row leads back to its record by the record's text up to its sequence tag.
    const QStringList lines = DialectFixture::compactLog(
        {QStringLiteral("[S=41] [SID=z:1] Incoming message from SBC 10.0.0.1: {\"type\": \"INVITE\"}")},
        [](int) { return QStringLiteral("10:00:05.250"); });
    const FlowDiagram d = built(sessionLines(lines, QStringLiteral("10.1.1.5")), SessionKind::Zintra);
    QCOMPARE(d.messageCount(), 1);
    // Takes the text from the start of the line through the tag; the 6 is the length of "[S=41]".
    // The stamp is part of it, so records with the same sequence number but different times have
    // different references.
    QCOMPARE(d.message(0).seqNum, lines.first().left(lines.first().indexOf(QLatin1String("[S=41]")) + 6));
    QCOMPARE(d.message(0).timeStamp, QStringLiteral("10:00:05.250"));
    QCOMPARE(d.message(0).lineNum, 0);
}

// Each row sets a pattern beside the number of the function in StartText that has to agree with
// it. The number picks the case in the test's switch, so the two must be changed together.
void TestDialectStarts::fixedFormsAgreeWithPatterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("anyCase");
    QTest::addColumn<int>("form");
    QTest::addColumn<QStringList>("pieces"); // lines are made of these
    QTest::addColumn<QString>("seed"); // a match, which half of the lines hold among the pieces

    // Splits one literal at the bars, so a piece cannot contain a bar itself. The text is read as
    // UTF-8 because some pieces hold an accented letter.
    const auto words = [](const char* text) { return QString::fromUtf8(text).split(u'|'); };
    const QStringList tags = words("From:|f:|xf:|To:|t:|-t:|Refer-To:|;tag=|;TAG=|a1|Zz| |;|-|\u00e9");
    const QStringList users = words("From:|f:|To:|t:|<|sip:|SIPS:|sip|s:|alice|@|,|;| |\t|x|>");
    // The greedy ".*" makes the last usable tag count: "From:;tag=a1;tag=Zz" gives "Zz". A tag
    // parameter with nothing readable behind it is passed over in favour of an earlier one.
    QTest::newRow("From tag") << QStringLiteral("\\b(?:From|f):.*;tag=([A-Za-z0-9]+)") << true << 0 << tags
                              << QStringLiteral("From: <sip:a@b>;tag=a1");
    QTest::newRow("To tag") << QStringLiteral("\\b(?:To|t):.*;tag=([A-Za-z0-9]+)") << true << 1 << tags
                            << QStringLiteral("To: x;tag=Zz");
    // Here the search is lazy, so the first URI after the header counts, and the user ends at the
    // first "@", "," or ";". A blank before any of these spoils that URI, and the search goes on.
    QTest::newRow("From user") << QStringLiteral("\\b(?:From|f):.*?sips?:(\\S+?)[@,;]") << true << 2 << users
                               << QStringLiteral("From: <sip:alice@h>");
    QTest::newRow("To user") << QStringLiteral("\\b(?:To|t):.*?sips?:(\\S+?)[@,;]") << true << 3 << users
                             << QStringLiteral("t: sip:bob;x");
    // The dot between the version digits is not escaped in the patterns, so "http/2x0" fits as a
    // version when case is ignored. In "_A" the underscore takes away the word boundary before the
    // letter.
    const QStringList http = words("GET|post|_A|9| |\t|/x|HTTP/1.1|http/2x0|HTTP/1|HTTP/|\u00e9|A1");
    QTest::newRow("HTTP word, any case") << QStringLiteral("\\b([A-Z]+).+HTTP/\\d.\\d") << true << 4 << http
                                         << QStringLiteral("get /x HTTP/1.1");
    // Stricter than the row before: capitals only, and white space directly after the word. Both
    // kinds are tested on the same pieces, so each is also checked against lines that only the
    // other accepts.
    QTest::newRow("HTTP method") << QStringLiteral("\\b([A-Z]+)\\s.+HTTP/\\d.\\d") << false << 5 << http
                                 << QStringLiteral("GET /x HTTP/1.1");
    // Some text has to stand between the name and the command word, and both need their blanks.
    // The pieces without a trailing or leading blank fit only when a neighbour supplies it.
    QTest::newRow("routing command") << QStringLiteral("send --> Roskel .+? Command: (\\S+)") << false << 6
                                     << words("send --> Roskel |send --> Roskel| Command: |Command: |x| |\t|getRoute")
                                     << QStringLiteral("send --> Roskel x Command: getRoute");
    QTest::newRow("received event") << QStringLiteral("\\brecv <-- (\\S+)") << false << 7
                                    << words("recv <-- |xrecv <-- |_| |EV_X|\t|-") << QStringLiteral("recv <-- EV_X");
    // The number may be negative. What is compared is the place of the tag in the line and not its
    // value, because callers cut the text there.
    QTest::newRow("sequence tag") << QStringLiteral("\\[S=(-?\\d+)\\]") << false << 8 << words("[S=|-|12|]|[|S=|x")
                                  << QStringLiteral("[S=12]");
    QTest::newRow("From header") << QStringLiteral("\\b(?:From|f):") << true << 9
                                 << words("From:|f:|F:|xf:|-f:|from|:| |\u00e9|_f:") << QStringLiteral("From:");
}

void TestDialectStarts::fixedFormsAgreeWithPatterns()
{
    QFETCH(QString, pattern);
    QFETCH(bool, anyCase);
    QFETCH(int, form);
    QFETCH(QStringList, pieces);
    QFETCH(QString, seed);
    const QRegularExpression re(pattern, anyCase ? QRegularExpression::CaseInsensitiveOption
                                                 : QRegularExpression::NoPatternOption);
    QVERIFY(re.isValid());
    using namespace StartText;
    const QLatin1StringView from("from");
    const QLatin1StringView to("to");
    // The functions give a null view for no match, which is written as "-". An empty but non-null
    // view would come out as an empty text and so count as a difference.
    const auto text = [](QStringView v) { return v.isNull() ? QStringLiteral("-") : v.toString(); };
    const auto handMade = [&](QStringView l) -> QString {
        switch (form) {
        case 0:
            return text(headerTag(l, from, u'f'));
        case 1:
            return text(headerTag(l, to, u't'));
        case 2:
            return text(uriUser(l, from, u'f'));
        case 3:
            return text(uriUser(l, to, u't'));
        // The two calls with swapped flags stand for the two HTTP patterns: any case with no blank
        // required, and capitals that need white space after them.
        case 4:
            return text(wordBeforeHttpVersion(l, true, false));
        case 5:
            return text(wordBeforeHttpVersion(l, false, true));
        case 6:
            return text(wordAfterLater(l, u"send --> Roskel ", u" Command: "));
        case 7:
            return text(wordAfter(l, u"recv <-- ", true));
        // The start and end are written as one text, so "[S=12]" at the start of a line gives
        // "0-6". The end is the position after the bracket, the same as capturedEnd() gives.
        case 8: {
            qsizetype start = 0, end = 0;
            return sequenceTag(l, &start, &end) ? QStringLiteral("%1-%2").arg(start).arg(end) : QStringLiteral("-");
        }
        // Form 9 answers with a position and has -1 for no match, so the pattern's side below has
        // to produce a number too and never "-".
        default:
            return QString::number(headerColon(l, from, u'f'));
        }
    };
    const auto fromPattern = [&](const QString& l) -> QString {
        const QRegularExpressionMatch m = re.match(l);
        // The match ends after the colon, so one is taken off to get the colon's own position: 4
        // for "From:" at the start of a line.
        if (form == 9)
            return QString::number(m.hasMatch() ? m.capturedEnd(0) - 1 : -1);
        if (!m.hasMatch())
            return QStringLiteral("-");
        if (form == 8)
            return QStringLiteral("%1-%2").arg(m.capturedStart(0)).arg(m.capturedEnd(0));
        return m.captured(1);
    };
    QRandomGenerator random(1234 + form);
    int matched = 0;
    for (int n = 0; n < 4000; ++n) {
        QString line;
        const int count = 1 + int(random.bounded(12));
        // Every second line gets the seed in front of a random piece. On the others the value is
        // -1, which no piece index equals, so they can match only by chance.
        const int seedAt = n % 2 == 0 ? int(random.bounded(count)) : -1;
        for (int k = 0; k < count; ++k) {
            if (k == seedAt)
                line += seed;
            line += pieces.at(random.bounded(int(pieces.size())));
        }
        const QString expected = fromPattern(line);
        QCOMPARE(handMade(line), expected);
        // Both spellings of no match have to be left out, or form 9 would count all its lines as
        // matches.
        if (expected != QLatin1String("-") && expected != QLatin1String("-1"))
            ++matched;
    }
    QVERIFY2(matched > 1000, qPrintable(QString::number(matched))); // the lines reach the matches too
}

// Needed before the first use of SessionKind in addColumn or QFETCH, so it stands outside the
// class and ahead of the two functions that follow.
Q_DECLARE_METATYPE(SessionKind)

void TestDialectStarts::hostileLines_data()
{
    QTest::addColumn<SessionKind>("kind");
    QTest::addColumn<QString>("filler");
    // Near misses of every pattern of the dialect (and of the walk's own), over and over.
    QTest::newRow("device log") << SessionKind::Sbc
                                << QStringLiteral(
                                       "send --> Roskel x Command:x pstn recv <--  send -->  ---- Outgoing Zintra "
                                       "Message to  REST SendMsg Server Connection ---- Incoming SIP Message  "
                                       "f: From: sip: ;tag= To: t: GET HTTP/1 SIP <---  (N ");
    // The HTTP versions lack their minor digit, the query number is never closed, and the tag
    // parameter has no value behind it.
    QTest::newRow("Pellor phone") << SessionKind::Pellor
                                  << QStringLiteral(
                                         "Incoming HTTP Message from  GET x http/1 HTTP/ DNS query (#1 a From: ;tag= ");
    QTest::newRow("recorder") << SessionKind::Brevane
                              << QStringLiteral(
                                     " from Kavrel Outgoing SIP Message to  From: sip:a To: sips:b f: t: ;tag= ");
    // The sequence tag and the brackets of the bot's address are never closed, and the JSON
    // members have no values, so a search for the end of each runs on through the whole line.
    QTest::newRow("voice bot") << SessionKind::Zintra
                               << QStringLiteral(
                                      "Outgoing message to SBC  [S=1 Posting message to bot ( \"type\": \"message\": "
                                      "Notify dialer app  Received message from bot (");
}

void TestDialectStarts::hostileLines()
{
    QFETCH(SessionKind, kind);
    QFETCH(QString, filler);
    using namespace DialectFixture;
    QList<SessionLine> clean;
    const QList<TraceMessage> calls = readTrace(sippFile(QStringLiteral("basic_uac.log")));
    // Each kind gets its clean lines the way its diagram needs them. Device and voice-bot logs are
    // used as written, and the other two go through their scan, which adds the hosts and cuts the
    // session.
    switch (kind) {
    case SessionKind::Sbc: {
        SbcFixture::Log log;
        for (const TraceMessage& m : calls)
            log.message(m.time(), QStringLiteral("ab:1"), m.sent, QStringLiteral("127.0.0.1:15071"), 0, m.lines);
        clean = sessionLines(log.lines(), QStringLiteral("10.1.1.1"));
        break;
    }
    case SessionKind::Pellor:
        clean = scannedLines(Dialect::Pellor, dialectLog(Dialect::Pellor, calls, false).lines());
        break;
    case SessionKind::Brevane:
        clean = scannedLines(Dialect::Brevane, dialectLog(Dialect::Brevane, calls, false).lines());
        break;
    default:
        clean = sessionLines(dialectLog(Dialect::Zintra, calls, false).lines(), hostOf(Dialect::Zintra));
        break;
    }
    QVERIFY(!clean.isEmpty());
    // The diagram of the clean lines is the reference. The checks around it make sure that there
    // are lines and messages at all, since two empty diagrams would also be equal.
    const FlowDiagram expected = built(clean, kind);
    QVERIFY(expected.messageCount() > 0);

    const auto hostile = [&](int size) { return repeated(filler, size); };
    // Inside the first message of a device log (its label is pending there); before the first
    // message elsewhere, where a line would end the record or the block; and at the end.
    const int at = kind == SessionKind::Sbc ? 2 : 0;
    QList<SessionLine> lines = clean;
    for (const int size : {65000, 16000}) {
        // A copy of a real line, so the hostile one has the same device and viewer as its
        // neighbours and differs only in its text.
        SessionLine l = clean.at(at);
        l.text = hostile(size);
        lines.insert(at, l);
        // The indented form goes directly behind the plain one, since a line that starts with
        // blanks may be read as the continuation of a record. The second pass puts its lines in
        // front of those from the first.
        l.text = QString(12, u' ') + hostile(size);
        lines.insert(at + 1, l);
        l.text = hostile(size);
        lines.append(l);
    }
    const FlowDiagram d = built(lines, kind);
    // Stricter than the test of the scans: every row and column has to be the same as without the
    // hostile lines, so not even one stray label may appear.
    QCOMPARE(rowsOf(d), rowsOf(expected));
    QCOMPARE(FlowFixture::columns(d), FlowFixture::columns(expected));
}

int main(int argc, char** argv)
{
    // The patterns must stay fast without the JIT too.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
    QCoreApplication app(argc, argv);
    TestDialectStarts test;
    // Tells Qt Test where this source file lies, so that test data can be looked up relative to
    // it. QTEST_MAIN would do this itself, but the tests have their own main() to turn off the JIT
    // before the first pattern is compiled.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialectstarts.moc"
