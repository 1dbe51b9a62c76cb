/*
 * Builds SBC logs line by line, or reads recorded ones, runs SbcScan over them and compares the
 * sessions it leaves in the list, along with the index it returns for the cursor. The helpers wrap
 * lines into a TabText and hand over explicit options; tests that use SbcScan without options
 * depend on the Settings object that main() sets up first. The list passed to a scan may already
 * hold sessions of other tabs, and some tests reuse it to check what a second scan adds. One test
 * takes its expected calls from tshark's reading of a capture instead of from written-out results.
 */
#include "SbcFixture.h"
#include "SessionSummary.h"
#include "settings/Settings.h"
#include "sipflow/parsers/SbcScan.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using SbcFixture::Log;

namespace {

// An unreadable file gives an empty list, which the caller has to check. An empty file gives one
// empty line, since split() always returns at least one part.
QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(f.readAll());
    // Without this cut the final line break would add an empty last line and shift what "the last
    // line" means for a cursor.
    if (text.endsWith(u'\n'))
        text.chop(1);
    return text.split(u'\n');
}

// The cursor counts lines from 0. The viewer stays at its default; earlierTabs() sets it itself,
// because there it matters which tab a session belongs to.
TabText tabOf(const QStringList& lines, int cursor = 0)
{
    TabText t;
    t.lines = lines;
    t.cursorLine = cursor;
    return t;
}

struct Found
{
    QList<SipSession> sessions;
    // The tests expect an index or -1 for "no session". -2 is neither, so a result that was never
    // assigned cannot pass for one.
    int result = -2;
};

// Each call starts with an empty list, so the indexes in "result" are positions in f.sessions.
// Tests with sessions from earlier tabs call SbcScan directly instead.
Found scan(const QStringList& lines, int cursor = 0, SbcScan::Options options = {})
{
    Found f;
    f.result = SbcScan(options).scan(tabOf(lines, cursor), f.sessions, nullptr);
    return f;
}

// Returns the first match at or after "from", or -1. A text that occurs several times thus stands
// for its earliest line.
int lineWith(const QStringList& lines, const QString& text, int from = 0)
{
    for (int i = from; i < lines.size(); ++i)
        if (lines.at(i).contains(text))
            return i;
    return -1;
}

// Despite the name it builds a request of whatever method is passed, and the method is repeated in
// CSeq. To has no tag, as in a request that starts a dialog.
QStringList invite(const QString& method, const QString& callId, const QString& from, const QString& to)
{
    return {method + QStringLiteral(" sip:") + to + QStringLiteral(" SIP/2.0"),
            QStringLiteral("Via: SIP/2.0/UDP 10.2.0.5:5060;branch=z9hG4bK1"),
            QStringLiteral("From: <sip:") + from + QStringLiteral(">;tag=1"),
            QStringLiteral("To: <sip:") + to + u'>',
            QStringLiteral("Call-ID: ") + callId,
            QStringLiteral("CSeq: 1 ") + method};
}

QStringList status(const QString& code, const QString& callId)
{
    return {QStringLiteral("SIP/2.0 ") + code, QStringLiteral("From: <sip:a@x>;tag=1"),
            QStringLiteral("To: <sip:b@y>;tag=2"), QStringLiteral("Call-ID: ") + callId};
}

// Keeps every call instead of only the latest, so that a test can check order and repetition as
// well as the final value.
class Progress final : public ScanProgress
{
public:
    QStringList labels;
    QList<int> values;
    void setLabel(const QString& text) override { labels.append(text); }
    void setValue(int value) override { values.append(value); }
};

// What tshark sees on the capture: per Call-ID the requests and statuses in order and the
// parties of the first request.
struct Wire
{
    QStringList methods; // requests and 3xx statuses, in order
    QString from;
    QString to;
};

// Groups tshark's rows by Call-ID. The result can be used only when *ok is true: a failed start, a
// run of over 60 seconds or a non-zero exit clears it, but whatever output there is gets parsed
// all the same.
QMap<QString, Wire> tsharkCalls(const QString& pcap, bool* ok)
{
    QMap<QString, Wire> calls;
    QProcess tshark;
    // The order of the "-e" fields sets the columns read below: 0 method, 1 status, 2 Call-ID, 3
    // and 4 From user and host, 5 and 6 To user and host.
    tshark.start(QStringLiteral("tshark"), {QStringLiteral("-r"), pcap,
                                            QStringLiteral("-Y"), QStringLiteral("sip"),
                                            QStringLiteral("-T"), QStringLiteral("fields"),
                                            QStringLiteral("-e"), QStringLiteral("sip.Method"),
                                            QStringLiteral("-e"), QStringLiteral("sip.Status-Code"),
                                            QStringLiteral("-e"), QStringLiteral("sip.Call-ID"),
                                            QStringLiteral("-e"), QStringLiteral("sip.from.user"),
                                            QStringLiteral("-e"), QStringLiteral("sip.from.host"),
                                            QStringLiteral("-e"), QStringLiteral("sip.to.user"),
                                            QStringLiteral("-e"), QStringLiteral("sip.to.host")});
    *ok = tshark.waitForFinished(60000) && tshark.exitCode() == 0;
    const QStringList rows = QString::fromUtf8(tshark.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    for (const QString& row : rows) {
        // Empty fields are kept in this split, unlike empty rows in the one above. A response has
        // no method, and skipping that empty column would shift all the others.
        const QStringList f = row.split(u'\t');
        if (f.size() < 7)
            continue;
        Wire& w = calls[f[2]];
        // A request fills column 0 and a response column 1, so the two branches separate them.
        // Statuses other than 3xx are left out because they do not affect the expected type.
        if (!f[0].isEmpty()) {
            // Only the first request names the parties. A later request from the called side, such
            // as its BYE, has From and To the other way round.
            if (w.methods.isEmpty()) {
                w.from = f[3] + u'@' + f[4];
                w.to = f[5] + u'@' + f[6];
            }
            w.methods.append(f[0]);
        } else if (f[1].startsWith(u'3')) {
            w.methods.append(QStringLiteral("REDIRECT"));
        }
    }
    return calls;
}

// The session type that the messages of a call give: REFER, else a redirect, else INVITE, else
// the first request.
QString expectedType(const QStringList& methods)
{
    // The order of this array is the ranking, and the first one contained wins: INVITE with
    // REDIRECT gives REDIRECT. value(0) returns an empty string for an empty list instead of
    // failing.
    for (const char* t : {"REFER", "REDIRECT", "INVITE"})
        if (methods.contains(QLatin1String(t)))
            return QLatin1String(t);
    return methods.value(0);
}

} // namespace

class TestSbcScan final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fixtureSessions_data();
    void fixtureSessions();
    void sessionTag_data();
    void sessionTag();
    void untaggedMessages_data();
    void untaggedMessages();
    void takeoverKeepsLaterLines();
    void typeRanking_data();
    void typeRanking();
    void links();
    void lookAheadLimits_data();
    void lookAheadLimits();
    void parties_data();
    void parties();
    void earlierTabs();
    void foreignTextLeavesListAlone();
    void deviceTimeFixesLastSession();
    void progress();
    void settingsRead();
    void sippCallsMatchTshark_data();
    void sippCallsMatchTshark();
    void hostileLongLine();
};

// The expected results are positions in the list of fixtureSessions(): 3 is the REFER session and
// 4 the one whose tag is written "SID:".
void TestSbcScan::fixtureSessions_data()
{
    QTest::addColumn<QString>("cursorText");
    QTest::addColumn<int>("cursorOffset");
    QTest::addColumn<int>("result");

    // From the header line: a continuation line leads back to its head line.
    QTest::newRow("cursor on a transfer's body line") << QStringLiteral("REFER sip:frank") << 0 << 3;
    QTest::newRow("cursor on the first line") << QStringLiteral("SIPTransaction") << 0 << 0;
    // The session at this line does not survive the scan, so there is no index to select and the
    // result is -1.
    QTest::newRow("cursor on a removed session") << QStringLiteral("pstn recv") << 0 << -1;
    QTest::newRow("cursor on a SID: session") << QStringLiteral("Call Released") << 0 << 4;
}

void TestSbcScan::fixtureSessions()
{
    QFETCH(QString, cursorText);
    QFETCH(int, cursorOffset);
    QFETCH(int, result);
    const QStringList lines = readLines(dataFile(QStringLiteral("sbc_calls.log")));
    QVERIFY(!lines.isEmpty());
    // lineWith() gives -1 when the text is missing. With the offset 0 of these rows the check
    // below then stops the test before a meaningless cursor is used.
    const int cursor = lineWith(lines, cursorText) + cursorOffset;
    QVERIFY(cursor >= 0);
    const Found f = scan(lines, cursor);

    const QStringList expected{
        // incoming leg gives From, outgoing leg To; the device time tag moved the time back;
        // the remote leg's reason wins, "GWAPP_" removed; CDR lines are no session lines
        QStringLiteral("SID=3f2a1b:0:101|09:59:58|INVITE|alice@pbx.example.com|+15550001@carrier.example.net|"
                       "+15551234@sbc.example.com|+15551234@carrier.example.net|NORMAL_CALL_CLEAR|2|74"),
        QStringLiteral("SID=3f2a1b:0:102|10:00:03|REGISTER|bob@sbc.example.com|bob@sbc.example.com|"
                       "bob@sbc.example.com|bob@sbc.example.com||0|16"),
        QStringLiteral("SID=3f2a1b:0:103|10:00:04|SUBSCRIBE|dave@sbc.example.com|dave@sbc.example.com|"
                       "carol@sbc.example.com|carol@sbc.example.com||0|30"),
        QStringLiteral("SID=3f2a1b:0:104|10:00:06|REFER|erin@pbx.example.com|erin@pbx.example.com|"
                       "frank@sbc.example.com|frank@sbc.example.com||0|46"),
        QStringLiteral("SID:3f2a1b:0:105|10:00:08|REDIRECT|ivan@pbx.example.com|ivan@pbx.example.com|"
                       "henry@sbc.example.com|henry@sbc.example.com||0|19"),
        // its CDR came before its first message and found no session
        QStringLiteral("SID=3f2a1b:0:107|10:00:10|OPTIONS|monitor@pbx.example.com||sbc.example.com|||0|9"),
    };
    QCOMPARE(summaries(f.sessions), expected);
    QCOMPARE(f.result, result);
    // "CALL_END" marks the CDR records. They are read into the sessions' cdrs, and none may turn
    // up among the session's own lines as well.
    for (const SipSession& s : f.sessions) {
        QCOMPARE(s.kind, SessionKind::Sbc);
        for (const QString& l : s.lines)
            QVERIFY2(!l.contains(QLatin1String("CALL_END")), qPrintable(l));
    }
    // The two records of the first session give different reasons: the remote one's
    // NORMAL_CALL_CLEAR appears in the summary, while the other keeps its NORMAL_UNSPECIFIED here.
    // The choice for display must not alter the records.
    const Cdr& remote = f.sessions.at(0).cdrs.at(0);
    QCOMPARE(remote.leg, QStringLiteral("remote"));
    QCOMPARE(remote.legDetail, QStringLiteral("ext-leg 2"));
    QCOMPARE(remote.ipGroup, QStringLiteral("Carrier Trunk"));
    QCOMPARE(f.sessions.at(0).cdrs.at(1).termReason, QStringLiteral("NORMAL_UNSPECIFIED"));
}

void TestSbcScan::sessionTag_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected"); // prefix + id, or empty for none

    QTest::newRow("equals") << QStringLiteral("[S=1] [SID=ab12:1:2] x") << QStringLiteral("SID=ab12:1:2");
    QTest::newRow("colon") << QStringLiteral("[SID:7-a] y") << QStringLiteral("SID:7-a");
    // The id needs at least one character, so an empty pair is no tag.
    QTest::newRow("empty id") << QStringLiteral("[SID=] z") << QString();
    // A malformed tag must not end the search: the blank rules out "[SID=a b]", and the next
    // bracket gives "SID=c".
    QTest::newRow("blank in id, second tag used") << QStringLiteral("[SID=a b] [SID=c]") << QStringLiteral("SID=c");
    // "SID" has to be followed directly by "=" or ":", so a longer name that merely begins with it
    // does not count.
    QTest::newRow("other tag") << QStringLiteral("[SIDX=1]") << QString();
    QTest::newRow("unclosed") << QStringLiteral("[SID=abc") << QString();
}

void TestSbcScan::sessionTag()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    // The hand-written test must agree with the tag pattern that the views use.
    static const QRegularExpression pattern(QStringLiteral("\\[(SID[=:])([A-Za-z0-9:\\-]+)\\]"));
    const QRegularExpressionMatch m = pattern.match(line);
    // Each row is held against the pattern first and then against the function. A wrong
    // expectation therefore shows up here rather than as an apparent error of sessionTag().
    QCOMPARE(m.hasMatch() ? m.captured(1) + m.captured(2) : QString(), expected);
    // Views do not own their text. They point into "line", which has to stay alive and unchanged
    // until they are turned into strings below.
    QStringView prefix, id;
    const bool found = SbcLine::sessionTag(line, &prefix, &id);
    QCOMPARE(found ? prefix.toString() + id.toString() : QString(), expected);
}

void TestSbcScan::untaggedMessages_data()
{
    QTest::addColumn<bool>("noSid");
    QTest::addColumn<bool>("merge");
    QTest::addColumn<QStringList>("sids");

    // With merging, the untagged session c3 becomes t9 as soon as a tagged message with the same
    // Call-ID arrives, so c3 is missing from the list.
    QTest::newRow("no-sid on, merge on") << true << true << QStringList{QStringLiteral("c1"), QStringLiteral("t9")};
    // Without merging, c3 keeps its untagged part and t9 holds only what came after the tag, which
    // gives three sessions.
    QTest::newRow("no-sid on, merge off")
        << true << false << QStringList{QStringLiteral("c1"), QStringLiteral("c3"), QStringLiteral("t9")};
    // With untagged messages ignored there is nothing to take over, so merging makes no difference
    // between this row and the next.
    QTest::newRow("no-sid off, merge on") << false << true << QStringList{QStringLiteral("t9")};
    QTest::newRow("no-sid off, merge off") << false << false << QStringList{QStringLiteral("t9")};
}

void TestSbcScan::untaggedMessages()
{
    QFETCH(bool, noSid);
    QFETCH(bool, merge);
    QFETCH(QStringList, sids);
    Log log;
    // An empty second argument writes the message without a session tag. The "true" after it marks
    // an incoming message, and this one starts the untagged session c1.
    log.message(QStringLiteral("11:00:00.000"), QString(), true, QStringLiteral("10.0.0.5:5060"), 0,
                invite(QStringLiteral("INVITE"), QStringLiteral("c1"), QStringLiteral("u1@a"), QStringLiteral("v1@b")));
    // The same Call-ID on the outgoing side belongs to the session already open and must not start
    // another.
    log.message(QStringLiteral("11:00:00.010"), QString(), false, QStringLiteral("10.0.0.6:5060"), 1,
                invite(QStringLiteral("INVITE"), QStringLiteral("c1"), QStringLiteral("u1@a"), QStringLiteral("v1@b")));
    // a new Call-ID that is no incoming INVITE joins the untagged call before it
    log.message(
        QStringLiteral("11:00:01.000"), QString(), true, QStringLiteral("10.0.0.5:5060"), 0,
        invite(QStringLiteral("OPTIONS"), QStringLiteral("c2"), QStringLiteral("u2@a"), QStringLiteral("v2@b")));
    log.message(QStringLiteral("11:00:02.000"), QString(), true, QStringLiteral("10.0.0.5:5060"), 0,
                invite(QStringLiteral("INVITE"), QStringLiteral("c3"), QStringLiteral("u3@a"), QStringLiteral("v3@b")));
    // the SBC tags the call from here on
    log.message(QStringLiteral("11:00:02.500"), QStringLiteral("t9"), false, QStringLiteral("10.0.0.6:5060"), 1,
                invite(QStringLiteral("INVITE"), QStringLiteral("c3"), QStringLiteral("u3@a"), QStringLiteral("v3@b")));

    // Options takes merge first and noSid second, the reverse of the column order. Both are bool,
    // so swapping them would compile without a warning.
    const Found f = scan(log.lines(), 0, SbcScan::Options{merge, noSid});
    QStringList found;
    for (const SipSession& s : f.sessions)
        found.append(s.sid);
    QCOMPARE(found, sids);
    // In both rows with noSid the first session is c1. It has taken in the OPTIONS of c2, but its
    // type and its From still come from the INVITE that opened it.
    if (noSid) {
        const SipSession& first = f.sessions.at(0);
        QCOMPARE(first.type, QStringLiteral("INVITE"));
        QCOMPARE(first.incomingFrom, QStringLiteral("u1@a"));
        QVERIFY(first.lines.join(u'\n').contains(QLatin1String("OPTIONS sip:v2@b")));
        QCOMPARE(first.sidPrefix, QString());
    }
    // The session taken over combines both parts: the incoming From was read from the untagged
    // message and the outgoing From from the tagged one, while the id and its prefix come from the
    // tag.
    if (noSid && merge) {
        const SipSession& taken = f.sessions.at(1);
        QCOMPARE(taken.sidPrefix, QStringLiteral("SID="));
        QCOMPARE(taken.incomingFrom, QStringLiteral("u3@a"));
        QCOMPARE(taken.outgoingFrom, QStringLiteral("u3@a"));
    }
}

// An untagged call gets its tag with the second message. The third line carries only the tag and
// no Call-ID, so it can reach the session only if the new id is known after the takeover.
void TestSbcScan::takeoverKeepsLaterLines()
{
    Log log;
    log.message(QStringLiteral("11:00:00.000"), QString(), true, QStringLiteral("10.0.0.5:5060"), 0,
                invite(QStringLiteral("INVITE"), QStringLiteral("c1"), QStringLiteral("u@a"), QStringLiteral("v@b")));
    log.message(QStringLiteral("11:00:00.100"), QStringLiteral("77"), false, QStringLiteral("10.0.0.6:5060"), 1,
                invite(QStringLiteral("INVITE"), QStringLiteral("c1"), QStringLiteral("u@a"), QStringLiteral("v@b")));
    log.line(QStringLiteral("11:00:00.200"), QStringLiteral("77"), QStringLiteral("Call state: CONNECTED"));
    const Found f = scan(log.lines());
    QCOMPARE(f.sessions.size(), 1);
    QCOMPARE(f.sessions.at(0).sid, QStringLiteral("77"));
    // Checking the last line shows that it was added to the one session, at the end and unchanged.
    QCOMPARE(f.sessions.at(0).lines.last(), log.lines().last());
}

void TestSbcScan::typeRanking_data()
{
    QTest::addColumn<QStringList>("messages"); // a method, or a status code
    QTest::addColumn<QString>("type");

    // The closing INVITE is there to show that a type once raised to REFER is not lowered by a
    // later, lesser message.
    QTest::newRow("redirect then refer, invite keeps it")
        << QStringList{QStringLiteral("INVITE"), QStringLiteral("302"), QStringLiteral("REFER"),
                       QStringLiteral("INVITE")}
        << QStringLiteral("REFER");
    QTest::newRow("redirect") << QStringList{QStringLiteral("INVITE"), QStringLiteral("302")}
                              << QStringLiteral("REDIRECT");
    // Only INVITE displaces the OPTIONS that came first; the BYE after it changes nothing.
    QTest::newRow("invite replaces a first method")
        << QStringList{QStringLiteral("OPTIONS"), QStringLiteral("INVITE"), QStringLiteral("BYE")}
        << QStringLiteral("INVITE");
    // Neither a success nor a failure status counts as a redirect, so the type stays with the
    // first request.
    QTest::newRow("other statuses change nothing")
        << QStringList{QStringLiteral("SUBSCRIBE"), QStringLiteral("200"), QStringLiteral("486")}
        << QStringLiteral("SUBSCRIBE");
}

void TestSbcScan::typeRanking()
{
    QFETCH(QStringList, messages);
    QFETCH(QString, type);
    Log log;
    // The direction alternates from message to message, starting with an incoming one, so the
    // ranking has to hold across both legs of one session.
    bool incoming = true;
    for (const QString& m : messages) {
        // A leading digit tells a status code from a method name. " Reason" completes the status
        // line, as in "SIP/2.0 302 Reason".
        const QStringList sip = m.at(0).isDigit()
                                    ? status(m + QStringLiteral(" Reason"), QStringLiteral("c"))
                                    : invite(m, QStringLiteral("c"), QStringLiteral("a@x"), QStringLiteral("b@y"));
        log.message(QStringLiteral("12:00:00.000"), QStringLiteral("s1"), incoming, QStringLiteral("10.0.0.5:5060"), 0,
                    sip);
        incoming = !incoming;
    }
    const Found f = scan(log.lines());
    QCOMPARE(f.sessions.size(), 1);
    QCOMPARE(f.sessions.at(0).type, type);
}

// Two tagged sessions are joined by a line that names both. The session of A, named first, is
// merged into that of B, so B's id survives although A began earlier.
void TestSbcScan::links()
{
    Log log;
    log.message(QStringLiteral("12:00:00.000"), QStringLiteral("A"), true, QStringLiteral("10.0.0.5:5060"), 0,
                invite(QStringLiteral("INVITE"), QStringLiteral("ca"), QStringLiteral("a@x"), QStringLiteral("b@y")));
    log.message(QStringLiteral("12:00:00.500"), QStringLiteral("B"), false, QStringLiteral("10.0.0.6:5060"), 1,
                invite(QStringLiteral("INVITE"), QStringLiteral("cb"), QStringLiteral("c@x"), QStringLiteral("d@y")));
    // This REFER belongs to A and comes before the link line. The merged session's type REFER can
    // therefore only come from what A brought along.
    log.message(QStringLiteral("12:00:00.600"), QStringLiteral("A"), true, QStringLiteral("10.0.0.5:5060"), 0,
                invite(QStringLiteral("REFER"), QStringLiteral("ca"), QStringLiteral("a@x"), QStringLiteral("b@y")));
    // Only here does the log reveal the link, after three messages have been logged under separate
    // ids. Lines already seen have to move as well, not just those that follow.
    log.line(QStringLiteral("12:00:01.000"), QStringLiteral("B"), QStringLiteral("Connecting SID=A to SID=B"));
    // The record names A, and by then A's lines belong to B. Records are matched by the id as
    // written, so the merged session gets none.
    log.cdr(QStringLiteral("12:00:02.000"), SbcFixture::numberedCdr(38, {{1, QStringLiteral("CALL_END")},
                                                                         {2, QStringLiteral("SBC")},
                                                                         {4, QStringLiteral("A")},
                                                                         {16, QStringLiteral("RMT")},
                                                                         {17, QStringLiteral("NORMAL_CALL_CLEAR")}}));
    const int cursor = 2; // a body line of A's first message: the cursor id is read without links
    // The cursor's line still carries the id A. As links are not followed for the cursor and no
    // session A is left, the result is -1 and not B's index.
    const Found f = scan(log.lines(), cursor);
    QCOMPARE(f.sessions.size(), 1);
    const SipSession& s = f.sessions.at(0);
    QCOMPARE(s.sid, QStringLiteral("B"));
    // every A line joined B, the lines above the link line too, each once
    QCOMPARE(s.lines.size(), log.lines().size() - 1);
    QCOMPARE(s.type, QStringLiteral("REFER"));
    // The incoming party comes from A's message and the outgoing one from B's, so the merge fills
    // fields on both sides instead of replacing one session's with the other's.
    QCOMPARE(s.incomingFrom, QStringLiteral("a@x"));
    QCOMPARE(s.outgoingFrom, QStringLiteral("c@x"));
    QVERIFY(s.cdrs.isEmpty()); // the record names A as written
    QCOMPARE(f.result, -1);
}

void TestSbcScan::lookAheadLimits_data()
{
    QTest::addColumn<int>("callIdDistance");
    QTest::addColumn<int>("typeDistance");
    QTest::addColumn<QString>("sid"); // empty: no session (a session without a type is removed)

    // An untagged message: the Call-ID found below its header decides its pseudo session; a new
    // session's type comes from the 10 lines below its first line.
    QTest::newRow("Call-ID 20 below") << 20 << 10 << QStringLiteral("cid");
    // One line further and the Call-ID is out of reach. The session is still made, under the name
    // "<unknown>", since its type was found in time.
    QTest::newRow("Call-ID 21 below") << 21 << 10 << QStringLiteral("<unknown>");
    QTest::newRow("type 11 below") << 20 << 11 << QString();
}

void TestSbcScan::lookAheadLimits()
{
    QFETCH(int, callIdDistance);
    QFETCH(int, typeDistance);
    QFETCH(QString, sid);
    Log log;
    QStringList sip;
    // The loop variable equals the distance below the header line. For a distance of 20 it writes
    // 19 lines, and the Call-ID that follows is the 20th. Filler lines keep the distance without
    // offering a method or a Call-ID.
    for (int i = 1; i < callIdDistance; ++i) {
        if (i == typeDistance)
            sip.append(QStringLiteral("INVITE sip:b@y SIP/2.0"));
        else if (i == 1)
            sip.append(QStringLiteral("From: <sip:a@x>;tag=1"));
        else
            sip.append(QStringLiteral("X-Filler-%1: value").arg(i));
    }
    sip.append(QStringLiteral("Call-ID: cid"));
    log.message(QStringLiteral("12:00:00.000"), QString(), true, QStringLiteral("10.0.0.5:5060"), 0, sip);
    const Found f = scan(log.lines());
    // An empty id in the row means that no session may remain, so the comparisons that need one
    // are skipped.
    if (sid.isEmpty()) {
        QVERIFY(f.sessions.isEmpty());
        return;
    }
    QCOMPARE(f.sessions.size(), 1);
    QCOMPARE(f.sessions.at(0).sid, sid);
    QCOMPARE(f.sessions.at(0).type, QStringLiteral("INVITE"));
}

void TestSbcScan::parties_data()
{
    QTest::addColumn<QString>("fromLine");
    QTest::addColumn<QString>("from");

    // The display name, the port and the tag are cut away; user and host remain.
    QTest::newRow("user, host and port") << QStringLiteral("From: \"A\" <sip:user@host.example:5060>;tag=1")
                                         << QStringLiteral("user@host.example");
    // Covers the compact header name "f" and the sips scheme together; the result has no scheme
    // either.
    QTest::newRow("compact, sips") << QStringLiteral("f: <sips:u@10.0.0.1:5061>") << QStringLiteral("u@10.0.0.1");
    // A tel address has no host, so the number stands alone and the parameter after the semicolon
    // is dropped. The capital header name must match as well.
    QTest::newRow("tel") << QStringLiteral("FROM: <tel:+4930123;phone-context=x>") << QStringLiteral("+4930123");
    // A From header without an address gives "<empty>", which differs from the empty string left
    // when a header is absent.
    QTest::newRow("no address") << QStringLiteral("From: anonymous") << QStringLiteral("<empty>");
}

void TestSbcScan::parties()
{
    QFETCH(QString, fromLine);
    QFETCH(QString, from);
    Log log;
    log.message(QStringLiteral("12:00:00.000"), QStringLiteral("p"), true, QStringLiteral("10.0.0.5:5060"), 0,
                {QStringLiteral("INVITE sip:b@y SIP/2.0"), fromLine, QStringLiteral("Call-ID: x")});
    const Found f = scan(log.lines());
    QCOMPARE(f.sessions.size(), 1);
    QCOMPARE(f.sessions.at(0).incomingFrom, from);
    // The message has no To header, so the field stays an empty string and does not get the
    // "<empty>" placeholder.
    QVERIFY(f.sessions.at(0).incomingTo.isEmpty());
}

void TestSbcScan::earlierTabs()
{
    const QStringList lines = readLines(dataFile(QStringLiteral("sbc_calls.log")));
    // These objects serve only as identities, so that a session can be traced to its tab. They are
    // declared before the list and thus outlive the sessions that refer to them.
    QObject tab1, tab2;
    QList<SipSession> sessions;
    TabText first = tabOf(lines);
    first.viewer = ViewerRef(nullptr, &tab1);
    SbcScan().scan(first, sessions, nullptr);
    // The state after the first tab is kept, so that the check after the second scan can show the
    // old entries unchanged and in the same places.
    const QList<SipSession> before = sessions;

    // The second tab has one of those sessions again, and a new one.
    QStringList second = lines.mid(lineWith(lines, QStringLiteral("[SID=3f2a1b:0:102]")),
                                   lineWith(lines, QStringLiteral("[SID=3f2a1b:0:103]"))
                                       - lineWith(lines, QStringLiteral("[SID=3f2a1b:0:102]")));
    Log more;
    more.message(QStringLiteral("13:00:00.000"), QStringLiteral("n1"), true, QStringLiteral("10.0.0.5:5060"), 0,
                 invite(QStringLiteral("INVITE"), QStringLiteral("cn"), QStringLiteral("a@x"), QStringLiteral("b@y")));
    second += more.lines();
    // The cursor stands on the last line, which belongs to the new session n1, so the expected
    // result is that session's index.
    TabText t2 = tabOf(second, second.size() - 1);
    t2.viewer = ViewerRef(nullptr, &tab2);
    const int result = SbcScan().scan(t2, sessions, nullptr);

    // Only one session is added: the repeated id neither makes a second entry nor changes the
    // first tab's one.
    QCOMPARE(sessions.size(), before.size() + 1);
    QCOMPARE(summaries(sessions.mid(0, before.size())), summaries(before));
    QCOMPARE(sessions.last().sid, QStringLiteral("n1"));
    QCOMPARE(sessions.last().viewer.object(), &tab2);
    QCOMPARE(sessions.first().viewer.object(), &tab1);
    // Results count over the whole list. The new session comes directly after the old ones, so its
    // index equals their number.
    QCOMPARE(result, int(before.size()));
}

void TestSbcScan::foreignTextLeavesListAlone()
{
    // The list is filled beforehand to show that a scan without any finds neither clears nor
    // reorders what other tabs have put there.
    QList<SipSession> sessions(2);
    sessions[0].sid = QStringLiteral("x");
    sessions[0].time = QStringLiteral("08:00:00");
    sessions[1].sid = QStringLiteral("y");
    sessions[1].time = QStringLiteral("08:00:01");
    // An empty line, a system message and a phone's SIP line: none of them has the SBC's session
    // tag or message header, so even the text "SIP/2.0 200 OK" must not start a session.
    const QStringList foreign{
        QString(),
        QStringLiteral("10:00:00.000  10.0.0.1  user.info      kernel: eth0 link up"),
        QStringLiteral("10:00:01.000  10.0.0.1  local0.info    Voip Task: SIP/2.0 200 OK"),
    };
    const QStringList before = summaries(sessions);
    QCOMPARE(SbcScan().scan(tabOf(foreign), sessions, nullptr), -1);
    QCOMPARE(summaries(sessions), before);
    QCOMPARE(SbcScan().scan(tabOf({}), sessions, nullptr), -1);
    QCOMPARE(summaries(sessions), before);
}

void TestSbcScan::deviceTimeFixesLastSession()
{
    // A session whose first line carried no time takes the device's own time.
    Log log;
    // Written raw because the log's usual lines begin with a time, and this session must start
    // without one.
    log.raw(QStringLiteral("[S=5] [SID=d1] ---- Incoming SIP Message from 10.0.0.5:5060 to SIPInterface #0"));
    log.raw(QStringLiteral("    INVITE sip:b@y SIP/2.0"));
    log.raw(QStringLiteral("    From: <sip:a@x>"));
    // The device's own time comes three lines after the session's start and still sets its time;
    // the date and the fraction are cut off, leaving 14:15:16.
    log.raw(QStringLiteral("    Call-ID: q [Time:12-26@14:15:16.789]"));
    const Found f = scan(log.lines());
    QCOMPARE(f.sessions.size(), 1);
    QCOMPARE(f.sessions.at(0).time, QStringLiteral("14:15:16"));
}

void TestSbcScan::progress()
{
    QStringList lines = readLines(dataFile(QStringLiteral("sbc_calls.log")));
    // a link line restarts the walk: the shown value never drops
    lines.append(QStringLiteral("10:00:11.000  10.1.1.1  local0.notice  [S=1] [SID=x] Connecting SID=x to SID=y"));
    Progress p;
    QList<SipSession> sessions;
    SbcScan().scan(tabOf(lines), sessions, &p);
    // The label is set once, so a restarted walk does not announce itself again.
    QCOMPARE(p.labels, QStringList{QStringLiteral("Looking for SIP sessions...")});
    QCOMPARE(p.values.first(), 0);
    // The progress runs from 0 to 10. Together with the order and the count of 11 checked below,
    // this shows that a restart neither repeats values nor sets the bar back.
    QCOMPARE(p.values.last(), 10);
    QVERIFY(std::is_sorted(p.values.cbegin(), p.values.cend()));
    QCOMPARE(p.values.size(), 11); // each value once
}

void TestSbcScan::settingsRead()
{
    Log log;
    log.message(QStringLiteral("11:00:00.000"), QString(), true, QStringLiteral("10.0.0.5:5060"), 0,
                invite(QStringLiteral("INVITE"), QStringLiteral("c1"), QStringLiteral("u1@a"), QStringLiteral("v1@b")));
    // This changes the process-wide Settings object. The last call of this kind leaves the value
    // at true for the tests that run afterwards.
    Settings::instance()->setParseSessionsNoSid(false);
    QList<SipSession> sessions;
    // A new SbcScan is made for each scan, so the test holds whether the setting is read when the
    // object is built or when it scans. The same list serves both times: still empty after the
    // first scan, it has one session after the second.
    SbcScan().scan(tabOf(log.lines()), sessions, nullptr);
    QVERIFY(sessions.isEmpty());
    Settings::instance()->setParseSessionsNoSid(true);
    SbcScan().scan(tabOf(log.lines()), sessions, nullptr);
    QCOMPARE(sessions.size(), 1);
}

void TestSbcScan::sippCallsMatchTshark_data()
{
    // All scenarios go into one row because the capture is compared as a whole: the number of
    // sessions must equal the number of Call-IDs that tshark finds in it.
    QTest::addColumn<QStringList>("scenarios");
    QTest::newRow("calls, redirect, transfer, registration, options, subscription, overlapping calls") << QStringList{
        QStringLiteral("basic"),   QStringLiteral("redirect"),  QStringLiteral("refer"),  QStringLiteral("register"),
        QStringLiteral("options"), QStringLiteral("subscribe"), QStringLiteral("overlap")};
}

void TestSbcScan::sippCallsMatchTshark()
{
    QFETCH(QStringList, scenarios);
    // Without tshark there is nothing to compare with, so the test is reported as skipped and not
    // as passed.
    if (QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty())
        QSKIP("tshark is not installed");
    bool ok = false;
    const QMap<QString, Wire> wire = tsharkCalls(dataFile(QStringLiteral("sipp/calls.pcap")), &ok);
    QVERIFY(ok);

    // The SBC between the two SIPp ends tags each call with a session id of its own.
    Log log;
    // Maps each Call-ID to the session id made up for it. It serves twice: for tagging the
    // messages, and later for checking that a session holds the call its id was given to.
    QHash<QString, QString> sidOfCall;
    for (const QString& name : scenarios) {
        // The two trace files are what the calling and the called SIPp end logged. Together they
        // give the incoming and outgoing legs that an SBC between them would log.
        const QList<SbcFixture::LegMessage> legs =
            SbcFixture::sbcLegs(SbcFixture::readTrace(dataFile(QStringLiteral("sipp/%1_uac.log").arg(name))),
                                SbcFixture::readTrace(dataFile(QStringLiteral("sipp/%1_uas.log").arg(name))));
        QVERIFY(!legs.isEmpty());
        for (const SbcFixture::LegMessage& m : legs) {
            const QString callId = SbcFixture::callIdOf(m.trace.lines);
            // Operator [] inserts a missing entry, so size() below already counts the new call:
            // the first one gets "5d3a01:1:basic". The reference stays valid because nothing else
            // is inserted while it is in use.
            QString& sid = sidOfCall[callId];
            if (sid.isEmpty())
                sid = QStringLiteral("5d3a01:%1:%2").arg(sidOfCall.size()).arg(name);
            log.message(sid, m);
        }
    }
    const Found f = scan(log.lines());

    // Compared before the contents, so that a split or merged call shows up as a wrong number
    // first.
    QCOMPARE(f.sessions.size(), wire.size());
    QStringList expected, found;
    for (auto it = wire.cbegin(); it != wire.cend(); ++it)
        expected.append(QStringList{it.key(), expectedType(it->methods), it->from, it->to}.join(u' '));
    for (const SipSession& s : f.sessions) {
        // the Call-ID of the session's own lines
        const QString callId = SbcFixture::callIdOf([&] {
            QStringList trimmed;
            for (const QString& l : s.lines)
                trimmed.append(l.trimmed());
            return trimmed;
        }());
        QCOMPARE(sidOfCall.value(callId), s.sid);
        // In these traces both legs carry the same parties, so the two sides have to agree. That
        // is why one From and one To are enough for the line compared with tshark.
        QCOMPARE(s.incomingFrom, s.outgoingFrom);
        QCOMPARE(s.incomingTo, s.outgoingTo);
        found.append(QStringList{callId, s.type, s.incomingFrom, s.outgoingTo}.join(u' '));
    }
    // The map yields its calls by Call-ID and the scan its sessions in log order; sorting both
    // lists makes the comparison independent of either.
    expected.sort();
    found.sort();
    QCOMPARE(found, expected);
}

// A long line that nearly matches many patterns can make a careless search take quadratic time or
// worse. The test bounds the time and also checks that none of the partial matches changes the
// result.
void TestSbcScan::hostileLongLine()
{
    // 65,000 characters full of the texts that the patterns look for.
    QString hostile =
        QStringLiteral("10:00:00.000  10.1.1.1  local0.notice  [S=1] [SID=h1] ---- Incoming SIP Message ");
    // The repeated text offers beginnings without a proper end: a link line with no second
    // session, and "[SID=" with no closing bracket.
    while (hostile.size() < 65000)
        hostile += QStringLiteral("INVITE sip:a SIP/2.0 From: sip:x Call-Id: Connecting SID=a aaaa[SID=");
    Log log;
    log.message(QStringLiteral("10:00:00.000"), QStringLiteral("h1"), true, QStringLiteral("10.0.0.5:5060"), 0,
                invite(QStringLiteral("INVITE"), QStringLiteral("c"), QStringLiteral("a@x"), QStringLiteral("b@y")));
    QStringList lines = log.lines();
    // Skipping 20 characters cuts off the time and part of the address. With four blanks in front
    // the line passes for a body line of the INVITE.
    lines.insert(2, QStringLiteral("    ") + hostile.mid(20, 65000)); // inside the message
    // The same text also comes as a complete log line with time and tag, and after that as an
    // indented line, so that both ways of reading a line have to cope with it.
    lines.append(hostile);
    lines.append(QStringLiteral("    ") + hostile);
    QElapsedTimer timer;
    // Started only after the lines are built, so that the limit of one second applies to the scan
    // and not to the string work above.
    timer.start();
    const Found f = scan(lines);
    const qint64 ms = timer.elapsed();
    QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
    // No extra session may come from the texts inside the long lines, and the INVITE keeps its
    // type.
    QCOMPARE(f.sessions.size(), 1);
    QCOMPARE(f.sessions.at(0).type, QStringLiteral("INVITE"));
}

// Written out instead of using a Qt Test macro because the environment variable and the settings
// file have to be in place before the test object runs.
int main(int argc, char** argv)
{
    // The patterns must stay fast without the JIT too.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // The file lies in a new temporary directory, so the tests start from defaults and leave the
    // user's own settings alone. The directory is removed when "dir" goes out of scope, after the
    // tests have run.
    Settings::initWithFile(dir.filePath(QStringLiteral("t.ini")));
    TestSbcScan test;
    // qExec() returns the number of failed tests, so the exit code is 0 only when none failed.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sbcscan.moc"
