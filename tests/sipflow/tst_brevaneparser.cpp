// The recorder's scan: where a dispatched message ends, its stamp, the sessions by Call-ID, the
// prefix cut, and the session under the cursor.

#include "DialectFixture.h"
#include "sipflow/parsers/BrevaneParser.h"

#include <QTest>

using namespace DialectFixture;

namespace {

// Gives three lines, or four with a Call-ID, so a test can work out where a line lands in the log:
// a dispatch line, then these, then the empty ones. An empty callId leaves the header out
// altogether instead of writing one without a value.
QStringList sip(const QString& first, const QString& from, const QString& callId)
{
    QStringList lines{first, QStringLiteral("From: <sip:%1>;tag=1").arg(from), QStringLiteral("To: <sip:b@h:5060>")};
    if (!callId.isEmpty())
        lines.append(QStringLiteral("Call-ID: ") + callId);
    return lines;
}

// A dispatch record whose message lines follow as the record's further lines, two empty ones last;
// stamp empty for a dispatch line without its date.
void dispatch(Log& log, const QString& stamp, const QString& connection, const QStringList& lines, int emptyAfter = 2)
{
    QStringList more = lines;
    // The empty lines end the message for the scan. After two of them the next dispatch line
    // starts a new message; after just one it is read as more text of this message.
    for (int i = 0; i < emptyAfter; ++i)
        more.append(QString());
    // The record's own time is fixed and differs from every stamp the tests use, so an expected
    // 10:00:05 proves that the time comes from the dispatch text and not from the head of the
    // record.
    log.record(QStringLiteral("10:00:09.000"),
               QStringLiteral("Kavrel.exe: ") + (stamp.isEmpty() ? QString() : stamp + u' ')
                   + QStringLiteral("SipSniffer DispatchedToGravik Conn=") + connection + QStringLiteral(" out"),
               more);
}

// Each session as "sid|time|type|from|to", then each block's SEQ, header and lines.
QStringList outline(const QList<SipSession>& sessions)
{
    QStringList out;
    for (const SipSession& s : sessions) {
        // A wrong kind adds an entry that no expected outline holds, so the comparison in
        // messages() fails on it without a check of its own.
        if (s.kind != SessionKind::Brevane)
            out.append(QStringLiteral("a session of another kind"));
        out.append(QStringList{s.sid, s.time, s.type, s.shownFrom(), s.shownTo()}.join(u'|'));
        // An empty line inside a message shows as two slashes in a row, because the lines are
        // joined by one slash each.
        for (const Block& b : blocksOf(s.lines))
            out.append(QStringList{b.seq, b.header, b.rest.join(u'/')}.join(u'|'));
    }
    return out;
}

const QString Invite = QStringLiteral("INVITE sip:b@h SIP/2.0");
// A block keeps this stamp whole, in its SEQ and at the start of its header, while the session's
// time drops the milliseconds and reads 12/26 10:00:05.
const QString Stamp = QStringLiteral("12/26 10:00:05.250");
// The part of a block's header behind the stamp, hence the leading blanks. It names the connection
// of the dispatch line, so it fits messages sent over rec-1 only; the row with rec-2 spells its
// header out.
const QString Header = QStringLiteral("  ---- Outgoing SIP Message to rec-1 from Kavrel");

} // namespace

// Qt Test calls a _data slot first and then the slot of the same name once for each row, so both
// names must stay in step.
class TestBrevaneParser final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void messages_data();
    void messages();
    void blockElements();
    void stripPrefix_data();
    void stripPrefix();
    void cursor_data();
    void cursor();
};

// Each row pairs raw log lines with the outline they must give: one entry for a session, followed
// by one for each of its messages, in the order of the log.
void TestBrevaneParser::messages_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("outline");
    const QString session = QStringLiteral("c1|12/26 10:00:05|INVITE|a@h:5060|b@h:5060");
    const QString invite = sip(Invite, QStringLiteral("a@h:5060"), QStringLiteral("c1")).join(u'/');
    {
        Log log;
        dispatch(log, Stamp, QStringLiteral("rec-1"), sip(Invite, QStringLiteral("a@h:5060"), QStringLiteral("c1")));
        // Differs from the first message in stamp, connection, method and From, so any of them
        // leaking into the session's entry would show. The session stays INVITE from a@h:5060, and
        // the BYE only adds a block.
        dispatch(log, QStringLiteral("12/26 10:00:06.000"), QStringLiteral("rec-2"),
                 sip(QStringLiteral("BYE sip:b@h SIP/2.0"), QStringLiteral("x@y"), QStringLiteral("c1")));
        QTest::newRow("one Call-ID, one session, named by its first message")
            << log.lines()
            << QStringList{
                   session, Stamp + u'|' + Stamp + Header + u'|' + invite,
                   QStringLiteral("12/26 10:00:06.000|12/26 10:00:06.000  ---- Outgoing SIP Message to rec-2 from "
                                  "Kavrel|BYE sip:b@h SIP/2.0/From: <sip:x@y>;tag=1/To: <sip:b@h:5060>/Call-ID: c1")};
    }
    {
        Log log;
        dispatch(log, Stamp, QStringLiteral("rec-1"), sip(Invite, QStringLiteral("a@h:5060"), QString()));
        dispatch(log, Stamp, QStringLiteral("rec-1"),
                 sip(QStringLiteral("ACK sip:b@h SIP/2.0"), QStringLiteral("a@h"), QString()));
        // The missing Call-ID counts as an empty one, and both messages fall under that key. The
        // session's entry therefore begins with the bar after an empty sid, and the ACK doesn't
        // open a second session.
        QTest::newRow("messages without a Call-ID share one session")
            << log.lines()
            << QStringList{QStringLiteral("|12/26 10:00:05|INVITE|a@h:5060|b@h:5060"),
                           Stamp + u'|' + Stamp + Header + u'|'
                               + sip(Invite, QStringLiteral("a@h:5060"), QString()).join(u'/'),
                           Stamp + u'|' + Stamp + Header
                               + QStringLiteral("|ACK sip:b@h SIP/2.0/From: <sip:a@h>;tag=1/To: <sip:b@h:5060>")};
    }
    {
        Log log;
        // The body follows the headers after a single empty line. That line must survive in the
        // block, while the two that dispatch() adds behind v=0 end the message and appear nowhere
        // in it.
        dispatch(log, Stamp, QStringLiteral("rec-1"),
                 sip(Invite, QStringLiteral("a@h:5060"), QStringLiteral("c1"))
                     + QStringList{QString(), QStringLiteral("v=0")});
        QTest::newRow("one empty line is kept, two end the message")
            << log.lines()
            << QStringList{session, Stamp + u'|' + Stamp + Header + u'|' + invite + QStringLiteral("//v=0")};
    }
    {
        Log log;
        dispatch(log, Stamp, QStringLiteral("rec-1"), sip(Invite, QStringLiteral("a@h:5060"), QStringLiteral("c1")), 1);
        dispatch(log, Stamp, QStringLiteral("rec-2"),
                 sip(QStringLiteral("ACK sip:b@h SIP/2.0"), QStringLiteral("a@h"), QStringLiteral("c1")));
        QStringList lines = log.lines();
        QString second = lines.at(6).trimmed(); // the second dispatch line, taken as a line of the first
        BrevaneParser::stripPrefix(second, u"Kavrel.exe:");
        // All of it is one message and one block. Within a message the last request line and From
        // win, so the session reads ACK from a@h, whereas across messages the first one names the
        // session.
        QTest::newRow("a dispatch line without two empty lines before it is a line of the message")
            << lines
            << QStringList{QStringLiteral(
                               "c1|12/26 10:00:05|ACK|a@h|b@h:5060"), // the last From and request line of the message
                           Stamp + u'|' + Stamp + Header + u'|' + invite + u'/' + u'/' + second + u'/'
                               + sip(QStringLiteral("ACK sip:b@h SIP/2.0"), QStringLiteral("a@h"), QStringLiteral("c1"))
                                     .join(u'/')};
    }
    {
        Log log;
        dispatch(log, QString(), QStringLiteral("rec-1"),
                 sip(Invite, QStringLiteral("a@h:5060"), QStringLiteral("c0")));
        dispatch(log, Stamp, QStringLiteral("rec-1"), sip(Invite, QStringLiteral("a@h:5060"), QStringLiteral("c1")));
        dispatch(log, QString(), QStringLiteral("rec-1"),
                 sip(Invite, QStringLiteral("a@h:5060"), QStringLiteral("c2")));
        // The stamp carries forward only. c0 comes before any date, so its time and SEQ are empty
        // and its header starts with the blanks, while c2 takes over both time and SEQ from c1.
        QTest::newRow("a dispatch line without a date takes the stamp of the one before")
            << log.lines()
            << QStringList{QStringLiteral("c0||INVITE|a@h:5060|b@h:5060"),
                           u'|' + Header + u'|' + QString(invite).replace(QStringLiteral("c1"), QStringLiteral("c0")),
                           session,
                           Stamp + u'|' + Stamp + Header + u'|' + invite,
                           QStringLiteral("c2|12/26 10:00:05|INVITE|a@h:5060|b@h:5060"),
                           Stamp + u'|' + Stamp + Header + u'|'
                               + QString(invite).replace(QStringLiteral("c1"), QStringLiteral("c2"))};
    }
    {
        // One record per line behind the process name, as brevaneMessage writes them.
        Log log;
        // The stamp goes in with its year and dashes, yet the expected outline is the one that the
        // dispatch() layout gives for the same message.
        TraceMessage m;
        m.stamp = QStringLiteral("2026-12-26 10:00:05.250");
        m.lines = sip(Invite, QStringLiteral("a@h:5060"), QStringLiteral("c1"));
        brevaneMessage(log, m, QStringLiteral("rec-1"));
        QTest::newRow("records behind the process name")
            << log.lines() << QStringList{session, Stamp + u'|' + Stamp + Header + u'|' + invite};
    }
}

void TestBrevaneParser::messages()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, outline);
    QList<SipSession> sessions;
    BrevaneParser().scan(tabOf(lines), sessions, nullptr);
    // The fetched variable hides the helper of the same name, so the call needs the leading
    // colons.
    QCOMPARE(::outline(sessions), outline);
}

// Checks the raw session lines that outline() only sees after blocksOf() has split them, so a
// change in markers or line ends shows here first.
void TestBrevaneParser::blockElements()
{
    // The SEQ element carries a line break of its own; the message's lines have no "^^--".
    Log log;
    // Without a stamp the SEQ element has nothing between its two line breaks, and the header
    // begins with its blanks.
    dispatch(log, QString(), QStringLiteral("rec-1"), sip(Invite, QStringLiteral("a@h"), QStringLiteral("c1")));
    QList<SipSession> sessions;
    BrevaneParser().scan(tabOf(log.lines()), sessions, nullptr);
    QCOMPARE(sessions.size(), 1);
    // The extra parentheses keep the commas of the list from splitting the macro's arguments.
    QCOMPARE(sessions.first().lines,
             (QStringList{QStringLiteral("^^--SEQ--\n\n"), Header + u'\n', Invite + u'\n',
                          QStringLiteral("From: <sip:a@h>;tag=1\n"), QStringLiteral("To: <sip:b@h:5060>\n"),
                          QStringLiteral("Call-ID: c1\n"), QStringLiteral("^^--END--\n")}));
}

// The last row guards the cut position. The marker stands at index 4 of the line, but at 7 in a
// lower-case copy, where each İ takes two units. Cutting 11 characters after 7 instead of after 4
// would leave "VITE sip:b".
void TestBrevaneParser::stripPrefix_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("stripped");
    QTest::newRow("cut after the marker, trimmed")
        << QStringLiteral("x Kavrel.exe:  INVITE  ") << QStringLiteral("INVITE");
    QTest::newRow("in any letter case") << QStringLiteral("KAVREL.EXE: a") << QStringLiteral("a");
    // Trimming belongs to the cut: without a marker even the outer blanks stay.
    QTest::newRow("no marker: left as it is") << QStringLiteral(" no marker  ") << QStringLiteral(" no marker  ");
    QTest::newRow("only the first marker counts")
        << QStringLiteral("a Kavrel.exe: b Kavrel.exe: c") << QStringLiteral("b Kavrel.exe: c");
    // a lower-case copy of these is longer than the line
    QTest::newRow("letters that grow in lower case")
        << QStringLiteral("İİİ Kavrel.exe: INVITE sip:b") << QStringLiteral("INVITE sip:b");
}

void TestBrevaneParser::stripPrefix()
{
    QFETCH(QString, line);
    QFETCH(QString, stripped);
    // The line is changed in place, so the fetched copy is both input and result.
    BrevaneParser::stripPrefix(line, u"Kavrel.exe:");
    QCOMPARE(line, stripped);
}

void TestBrevaneParser::cursor_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("result");
    // c1 at the stamp, c2 at another, c3 at the first one again; each dispatch line and its 6 more
    QTest::newRow("on a further line of the second message") << 7 + 3 << 1;
    QTest::newRow("on the first dispatch line: the last message with its stamp") << 0 << 2;
    QTest::newRow("on a line without a date") << 21 << 0;
}

void TestBrevaneParser::cursor()
{
    QFETCH(int, line);
    QFETCH(int, result);
    Log log;
    dispatch(log, Stamp, QStringLiteral("rec-1"), sip(Invite, QStringLiteral("a@h"), QStringLiteral("c1")));
    dispatch(log, QStringLiteral("12/26 10:00:07.000"), QStringLiteral("rec-1"),
             sip(Invite, QStringLiteral("a@h"), QStringLiteral("c2")));
    dispatch(log, Stamp, QStringLiteral("rec-1"), sip(Invite, QStringLiteral("a@h"), QStringLiteral("c3")));
    log.record(QStringLiteral("10:00:09.000"), QStringLiteral("Kavrel.exe: closing"));
    // Three times seven lines and the closing record. The line numbers of the rows rest on this
    // layout, so a change in the fixture stops here rather than at a puzzling index.
    QCOMPARE(log.lines().size(), 22);
    QList<SipSession> sessions;
    QCOMPARE(BrevaneParser().scan(tabOf(log.lines(), line), sessions, nullptr), result);
    QCOMPARE(sessions.size(), 3);
}

QTEST_GUILESS_MAIN(TestBrevaneParser)
#include "tst_brevaneparser.moc"
