// The Pellor phone scan: its six opening lines, how a message takes its lines and where it ends,
// sessions of 18 messages, and the session that the cursor selects.

#include "DialectFixture.h"
#include "sipflow/parsers/PellorParser.h"

#include <QTest>

using DialectFixture::tabOf;

namespace {

// The openers rows expect this time twice: in full after "^^--SEQ--" and at the head of the
// block's header, and cut to whole seconds, "10:00:00", as the session's time.
const QString Time = QStringLiteral("10:00:00.100");

QStringList phoneLog(const QStringList& spec)
{
    // The callback ignores the number it is given, so the timed lines of a log all share one time.
    // Neither the sessions nor the cursor results below can therefore come from differences in
    // time.
    return DialectFixture::compactLog(spec, [](int) { return Time; });
}

// The elements of each block after its header, joined with "|".
QStringList bodies(const QList<SipSession>& sessions)
{
    // A block adds its text only when its "^^--END--" element is met, so a block left open by the
    // scan is missing from the result and the comparison fails.
    QStringList out;
    for (const SipSession& s : sessions) {
        QStringList block;
        int position = 0;
        for (QString e : s.lines) {
            // Every element ends with a line break, which openers() verifies; without this cut the
            // exact comparison with "^^--END--" would never match.
            e.chop(1);
            if (e.startsWith(QLatin1StringView("^^--SEQ--"))) {
                position = 0;
                block.clear();
                continue;
            }
            if (e == QLatin1StringView("^^--END--")) {
                out.append(block.join(u'|'));
                continue;
            }
            // Only the header, at position 1, is dropped. The start line at position 2 is kept
            // even when empty: the elements header, "", "DNS query (#7)" give "|DNS query (#7)". A
            // leading bar in an expected text thus means an empty start line.
            if (++position > 1)
                block.append(e);
        }
    }
    return out;
}

// Each message takes exactly three entries: opener, request line and a further line with a Call-ID
// of its own. The line arithmetic in cursor_data() depends on the three. As the Call-IDs all
// differ, a session of 18 messages also shows that they are not what divides sessions.
QStringList messages(int count)
{
    QStringList spec;
    for (int i = 0; i < count; ++i)
        spec << QStringLiteral("Voip Task: tx: SIP ---> 10.0.0.1:5060")
             << QStringLiteral("Voip Task: OPTIONS sip:h SIP/2.0") << QStringLiteral(">Call-ID: c%1").arg(i);
    return spec;
}

// SipOut opens a message and holds nothing of its text; Invite is a tagged line that supplies the
// request line. The rows below combine the two, so a message's content can be told apart from its
// opener.
const QString SipOut = QStringLiteral("Voip Task: tx: SIP ---> 10.0.0.1:5060");
const QString Invite = QStringLiteral("Voip Task: INVITE sip:b@h SIP/2.0");

} // namespace

// Qt Test pairs each slot with the "_data" slot of the same name and runs it once per row, so the
// two names must change together.
class TestPellorParser final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void openers_data();
    void openers();
    void messageLines_data();
    void messageLines();
    void sessionsOf18_data();
    void sessionsOf18();
    void cursor_data();
    void cursor();
};

void TestPellorParser::openers_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("elements"); // of the one block, line breaks left out
    QTest::addColumn<QString>("time"); // of the session
    const QString seq = QStringLiteral("^^--SEQ--") + Time;
    QTest::newRow("SIP sent")
        << SipOut
        << QStringList{seq, Time + QStringLiteral("  ---- Outgoing SIP Message to 10.0.0.1:5060 from SIPInterface #1"),
                       QString(), QStringLiteral("^^--END--")}
        << QStringLiteral("10:00:00");
    // Tag and protocol are matched here in another case and with an underscore in place of the
    // blank, yet the header comes out in the same spelling as for the other rows.
    QTest::newRow("SIP received, underscore tag in capitals")
        << QStringLiteral("VOIP_TASK: rx: sip <--- 10.0.0.1:5060")
        << QStringList{seq, Time + QStringLiteral("  ---- Incoming SIP Message from 10.0.0.1:5060 to SIPInterface #1"),
                       QString(), QStringLiteral("^^--END--")}
        << QStringLiteral("10:00:00");
    // An HTTP header names the peer only, while the SIP headers also carry "SIPInterface #1",
    // although the logged line has no interface number.
    QTest::newRow("HTTP sent") << QStringLiteral("Pellor: web: HTTP ---> 10.0.0.2:443")
                               << QStringList{seq,
                                              Time + QStringLiteral("  ---- Outgoing HTTP Message to 10.0.0.2:443"),
                                              QString(), QStringLiteral("^^--END--")}
                               << QStringLiteral("10:00:00");
    QTest::newRow("HTTP received")
        << QStringLiteral("Pellor: web: HTTP <--- 10.0.0.2:443")
        << QStringList{seq, Time + QStringLiteral("  ---- Incoming HTTP Message from 10.0.0.2:443"), QString(),
                       QStringLiteral("^^--END--")}
        << QStringLiteral("10:00:00");
    // For DNS the opener itself carries content: what stands between "dns: " and the arrow becomes
    // an element after the empty start line.
    QTest::newRow("DNS query sent") << QStringLiteral("Voip Task: dns: DNS query (#7) ---> 10.0.0.53")
                                    << QStringList{seq,
                                                   Time + QStringLiteral("  ---- Outgoing DNS Message to 10.0.0.53"),
                                                   QString(), QStringLiteral("DNS query (#7)"),
                                                   QStringLiteral("^^--END--")}
                                    << QStringLiteral("10:00:00");
    // The direction comes from the arrow alone. The text still says "query", but "<---" makes it
    // an incoming message.
    QTest::newRow("DNS answer received")
        << QStringLiteral("Voip Task: dns: DNS query (#7) pbx.example <--- 10.0.0.53")
        << QStringList{seq, Time + QStringLiteral("  ---- Incoming DNS Message from 10.0.0.53"), QString(),
                       QStringLiteral("DNS query (#7) pbx.example"), QStringLiteral("^^--END--")}
        << QStringLiteral("10:00:00");
    // The "=" in front makes a line without a time. The scan then uses 00:00:00.000 in the
    // sequence element and the header, and 00:00:00 for the session.
    QTest::newRow("line without a time")
        << QStringLiteral("=Voip Task: tx: SIP ---> 10.0.0.1:5060")
        << QStringList{QStringLiteral("^^--SEQ--00:00:00.000"),
                       QStringLiteral("00:00:00.000  ---- Outgoing SIP Message to 10.0.0.1:5060 from SIPInterface #1"),
                       QString(), QStringLiteral("^^--END--")}
        << QStringLiteral("00:00:00");
}

void TestPellorParser::openers()
{
    QFETCH(QString, line);
    QFETCH(QStringList, elements);
    QFETCH(QString, time);
    QList<SipSession> sessions;
    // The list starts empty, so the one session gets number 00001. The null last argument means
    // that no progress is reported.
    PellorParser().scan(tabOf(phoneLog({line})), sessions, nullptr);
    QCOMPARE(sessions.size(), 1);
    const SipSession& s = sessions.first();
    QStringList found = s.lines;
    // The line break is verified before it is cut off, so chop(1) cannot silently eat a character
    // of an element that lacks one.
    for (QString& e : found) {
        QVERIFY(e.endsWith(u'\n'));
        e.chop(1);
    }
    QCOMPARE(found, elements);
    QCOMPARE(s.sid, QStringLiteral("00001"));
    QCOMPARE(s.time, time);
    QCOMPARE(s.type, QString());
    QCOMPARE(s.kind, SessionKind::Pellor);
    // The scan gives no parties even when the header shows an address; all four fields hold the
    // same placeholder. The pointers let one loop check them without copies.
    for (const QString* party : {&s.incomingFrom, &s.outgoingFrom, &s.incomingTo, &s.outgoingTo})
        QCOMPARE(*party, QStringLiteral("<unavailable>"));
}

void TestPellorParser::messageLines_data()
{
    QTest::addColumn<QStringList>("spec");
    QTest::addColumn<QStringList>("blocks"); // each block's elements after its header
    const QString invite = QStringLiteral("INVITE sip:b@h SIP/2.0");
    // The tagged request line fills the start line, so no bar leads the expected text; each
    // further line becomes an element of its own with "^^--" in front.
    QTest::newRow("request line, then the further lines")
        << QStringList{SipOut, Invite, QStringLiteral(">Via: SIP/2.0/UDP h"), QStringLiteral(">Call-ID: c1")}
        << QStringList{invite + QStringLiteral("|^^--Via: SIP/2.0/UDP h|^^--Call-ID: c1")};
    // A further line never moves up into the start line, even when it reads like a request. The
    // empty start line shows as the leading bar.
    QTest::newRow("further lines only: the start line stays empty")
        << QStringList{SipOut, u'>' + invite} // the opener's own further line
        << QStringList{QStringLiteral("|^^--") + invite};
    // The log may cut a line anywhere: "INVITE sip:b@h SI" and "P/2.0" must give "INVITE sip:b@h
    // SIP/2.0", so even one blank between the pieces would break the text.
    QTest::newRow("tagged pieces join without a separator")
        << QStringList{SipOut, QStringLiteral("Voip Task: INVITE sip:b@h SI"), QStringLiteral("Voip Task: P/2.0")}
        << QStringList{invite};
    // Once a message has ended, a further line does not open it again: ">Via: y" is dropped.
    QTest::newRow("an untagged line ends it")
        << QStringList{SipOut, Invite, QStringLiteral("other: x"), QStringLiteral(">Via: y")} << QStringList{invite};
    QTest::newRow("a tagged text beginning with [ ends it")
        << QStringList{SipOut, Invite, QStringLiteral("Voip Task: [state] idle"), QStringLiteral(">Via: y")}
        << QStringList{invite};
    QTest::newRow("a Pellor tag ends a SIP message")
        << QStringList{SipOut, Invite, QStringLiteral("Pellor: GET / HTTP/1.1")} << QStringList{invite};
    // A tagged text joins whatever element is last, not only the start line: "!" is added to
    // "^^--Host: cfg". The INVITE with the Voip tag then ends the message and, without an opener,
    // starts none.
    QTest::newRow("a Voip tag ends an HTTP message, a Pellor tag goes on")
        << QStringList{QStringLiteral("Pellor: web: HTTP ---> 10.0.0.2:443"),
                       QStringLiteral("Pellor: GET /cfg HTTP/1.1"), QStringLiteral(">Host: cfg"),
                       QStringLiteral("Pellor: !"), Invite}
        << QStringList{QStringLiteral("GET /cfg HTTP/1.1|^^--Host: cfg!")};
    // The response has no opener, yet gets a block. Its text stands after an empty start line and
    // without "^^--", unlike the request's, hence the leading bar in the second expected text.
    QTest::newRow("a response after a request starts a message of its own")
        << QStringList{SipOut, Invite, QStringLiteral(">Call-ID: c1"), QStringLiteral("Voip Task: SIP/2.0 100 Trying"),
                       QStringLiteral(">Call-ID: c1")}
        << QStringList{invite + QStringLiteral("|^^--Call-ID: c1"),
                       QStringLiteral("|SIP/2.0 100 Trying|^^--Call-ID: c1")};
    QTest::newRow("also when logged as SIP 2.0")
        << QStringList{SipOut, Invite, QStringLiteral("Voip Task: SIP 2.0 100 Trying")}
        << QStringList{invite, QStringLiteral("|SIP 2.0 100 Trying")};
    // The "dns_srv_result[0]: " label is dropped and the rest becomes a "^^--" element. Unlike in
    // SIP and HTTP messages, an indented line is not taken in but ends the block.
    QTest::newRow("DNS: result lines join, an indented line ends it")
        << QStringList{QStringLiteral("Voip Task: dns: DNS query (#7) ---> 10.0.0.53"),
                       QStringLiteral("Voip Task: dns_srv_result[0]: prio=10 pbx"), QStringLiteral(">more")}
        << QStringList{QStringLiteral("|DNS query (#7)|^^--prio=10 pbx")};
}

void TestPellorParser::messageLines()
{
    QFETCH(QStringList, spec);
    QFETCH(QStringList, blocks);
    QList<SipSession> sessions;
    PellorParser().scan(tabOf(phoneLog(spec)), sessions, nullptr);
    QCOMPARE(bodies(sessions), blocks);
}

void TestPellorParser::sessionsOf18_data()
{
    QTest::addColumn<int>("earlier");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("sessions"); // id and number of messages
    // The 40 messages fill two sessions, 18 + 18 = 36, and leave 4 for the third.
    QTest::newRow("40 messages") << 0 << 40
                                 << QStringList{QStringLiteral("00001 18"), QStringLiteral("00002 18"),
                                                QStringLiteral("00003 4")};
    // Numbering goes on from the sessions already in the list: after five, the first new one is
    // 00006.
    QTest::newRow("after five sessions of an earlier tab")
        << 5 << 40 << QStringList{QStringLiteral("00006 18"), QStringLiteral("00007 18"), QStringLiteral("00008 4")};
    // This row and the next hold the boundary: the 18th message must not open an empty second
    // session, and the 19th must open one.
    QTest::newRow("18 messages") << 0 << 18 << QStringList{QStringLiteral("00001 18")};
    QTest::newRow("19 messages") << 0 << 19 << QStringList{QStringLiteral("00001 18"), QStringLiteral("00002 1")};
}

void TestPellorParser::sessionsOf18()
{
    QFETCH(int, earlier);
    QFETCH(int, count);
    QFETCH(QStringList, sessions);
    // Default-constructed sessions stand for an earlier tab. Only their number matters here, so
    // the check below starts at index "earlier" and skips them.
    QList<SipSession> list(earlier);
    PellorParser().scan(tabOf(phoneLog(messages(count))), list, nullptr);
    QStringList found;
    // Each block ends with one "^^--END--" element, so counting those counts the messages. The
    // line break belongs to the text sought because the elements are compared whole.
    for (qsizetype i = earlier; i < list.size(); ++i)
        found.append(list.at(i).sid + u' ' + QString::number(list.at(i).lines.count(QStringLiteral("^^--END--\n"))));
    QCOMPARE(found, sessions);
}

void TestPellorParser::cursor_data()
{
    // 20 messages of three lines each: message k on lines 3k to 3k + 2.
    QTest::addColumn<int>("earlier");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("result");
    QTest::newRow("in the third message") << 0 << 7 << 0;
    QTest::newRow("in the first message of the second session: the first session") << 0 << 3 * 18 + 1 << 0;
    QTest::newRow("in the second message of the second session") << 0 << 3 * 19 + 1 << 1;
    // The two earlier sessions hold indexes 0 and 1, so the first new one is at 2. The cursor in
    // the very first message gives the index before it, as at the start of the second session
    // above.
    QTest::newRow("in the first message, after an earlier tab's sessions") << 2 << 1 << 1;
    // Results count from the start of the whole list: two earlier sessions plus index 1 among the
    // new ones give 3.
    QTest::newRow("in the second session, after an earlier tab's sessions") << 2 << 3 * 19 + 1 << 3;
    QTest::newRow("on the last line") << 2 << 3 * 20 - 1 << 0;
}

void TestPellorParser::cursor()
{
    QFETCH(int, earlier);
    QFETCH(int, line);
    QFETCH(int, result);
    QList<SipSession> sessions(earlier);
    const QStringList lines = phoneLog(messages(20));
    // The rows turn message numbers into lines by 3k. This check, 20 * 3 = 60, stops the test if
    // the log ever gets another number of lines per message.
    QCOMPARE(lines.size(), 60);
    QCOMPARE(PellorParser().scan(tabOf(lines, line), sessions, nullptr), result);
}

// The macro creates a QCoreApplication and runs the slots. The .moc include after it is needed
// because the Q_OBJECT class is defined in a .cpp file; without it the meta-object code is missing
// and linking fails.
QTEST_GUILESS_MAIN(TestPellorParser)
#include "tst_pellorparser.moc"
