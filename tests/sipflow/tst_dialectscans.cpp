// The five dialect scans on real SIP text: SIPp's calls in each dialect's envelope give exactly the
// sessions and messages that tshark lists for the same calls; each dialect is claimed by its own
// scan and by no other; the scans leave earlier tabs' sessions alone and stay fast on hostile lines.

#include "DialectFixture.h"
#include "SessionSummary.h"
#include "settings/Settings.h"
#include "sipflow/SessionSearch.h"
#include "sipflow/parsers/DialectText.h"
#include "sipflow/parsers/SipText.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace DialectFixture;

// QFETCH and addColumn carry a value through QVariant, which needs the enum known to the meta-type
// system. The macro specializes a template, so it has to stand at global scope with the qualified
// name, not inside the unnamed namespace below.
Q_DECLARE_METATYPE(DialectFixture::Dialect)

namespace {

// Shared by the _data slots of the tests that run for all five dialects. Each row makes one run of
// the test, and the quoted text is the tag that a failure reports.
void addDialectRows()
{
    QTest::addColumn<Dialect>("dialect");
    QTest::newRow("Pellor phone") << Dialect::Pellor;
    QTest::newRow("IP phone dumps") << Dialect::IpPhone;
    QTest::newRow("Lync phone") << Dialect::LyncPhone;
    QTest::newRow("Brevane recorder") << Dialect::Brevane;
    QTest::newRow("Zintra voice bot") << Dialect::Zintra;
}

// The Call-IDs in their first-seen order, with their messages.
QList<std::pair<QString, QList<Wire>>> byCall(const QList<Wire>& wire)
{
    QList<std::pair<QString, QList<Wire>>> calls;
    // Maps a Call-ID to its index in calls, because a QHash alone would lose the first-seen order.
    // Messages of the calls A, B, A give A index 0 with two messages and B index 1 with one, even
    // when the calls overlap in time.
    QHash<QString, qsizetype> at;
    for (const Wire& w : wire) {
        if (!at.contains(w.callId)) {
            // The size is read before the append, so it is the index that the new entry is about
            // to get. Swapping the two statements would shift every index by one.
            at.insert(w.callId, calls.size());
            calls.append({w.callId, {}});
        }
        calls[at.value(w.callId)].second.append(w);
    }
    return calls;
}

// A test written out by hand beside the pattern it stands for: what each finds in a line, as text
// ("-" for no match).
struct Form
{
    // The pattern is the reference: the test compiles it, runs it on random lines and expects
    // handMade to give the same text. It also serves as the row's tag.
    QString pattern;
    bool insensitive = false;
    // Called only after a match; the test itself supplies "-" when the pattern finds nothing.
    // handMade gets no such help and has to return "-" by its own means.
    std::function<QString(const QRegularExpressionMatch&)> fromPattern;
    std::function<QString(QStringView)> handMade;
    QStringList pieces; // lines are made of these
    QString seed = {}; // a line that matches, which half of the lines hold in some form
};

// Joins two finds into one comparable string. An empty second view leaves the bar in place, so a
// clock without milliseconds reads "22:25:16|", just as caps writes an optional group that took no
// part in the match.
QString views(QStringView a, QStringView b = {})
{
    return a.toString() + u'|' + b.toString();
}

// The list is built afresh on each call, and the test rows carry only an index into it. The order
// must therefore depend on nothing that changes between calls, or a row would test another form
// than its tag says.
QList<Form> forms()
{
    using namespace Qt::StringLiterals;
    // cap(n) makes a reader for one capture group, and caps joins groups 1 and 2 with the same bar
    // as views(), so that both sides of a form yield the same layout.
    const auto cap = [](int n) { return [n](const QRegularExpressionMatch& m) { return m.captured(n); }; };
    const auto caps = [](const QRegularExpressionMatch& m) -> QString { return m.captured(1) + u'|' + m.captured(2); };
    const QStringList opener{u"Voip Task: "_s,
                             u"vOIP_tASK: "_s,
                             u"Voip-Task: "_s,
                             u"x"_s,
                             u"SIP "_s,
                             u"sip"_s,
                             u" "_s,
                             u"---> "_s,
                             u"--->"_s,
                             u"<--- "_s,
                             u"1.2.3.4:5060"_s,
                             u"12.3.4.5:"_s,
                             u"1234.1.1.1:1"_s,
                             u"1.2.3.4:123456"_s,
                             u"1.2.3"_s,
                             u".4:5"_s,
                             u"Pellor: "_s,
                             u"pellor: "_s,
                             u"HTTP "_s,
                             u"DNS query (#"_s,
                             u"dns QUERY (#"_s,
                             u"12"_s,
                             u")"_s,
                             u"host.example"_s,
                             u"\t"_s};
    QList<Form> out;
    // Both directions are covered by the same code with the arrow swapped. The lambdas capture
    // sent by value, since they are called long after this loop has ended.
    for (const bool sent : {true, false}) {
        const QString arrow = sent ? u"--->"_s : u"<---"_s;
        out.append({u"Voip[ _]Task: .+SIP "_s + arrow + u" (\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}:\\d{1,5})"_s,
                    true, cap(1),
                    [sent](QStringView l) {
                        QStringView peer;
                        return PellorLine::sipOpener(l, sent, &peer) ? peer.toString() : u"-"_s;
                    },
                    opener, u"Voip Task: x SIP "_s + arrow + u" 10.1.2.3:5060"_s});
        // Unlike the SIP opener this one is case-sensitive, so the piece "pellor: " is a near
        // miss. The peer is any run without blanks, so a host name will do.
        out.append({u"Pellor: .+HTTP "_s + arrow + u" (\\S+)"_s, false, cap(1),
                    [sent](QStringView l) {
                        QStringView peer;
                        return PellorLine::httpOpener(l, sent, &peer) ? peer.toString() : u"-"_s;
                    },
                    opener, u"Pellor: x HTTP "_s + arrow + u" host:80"_s});
        out.append({sent ? u"Voip[ _]Task: .+(DNS query \\(#\\d+\\)) ---> (\\S+)"_s
                         : u"Voip[ _]Task: .+(DNS query \\(#\\d+\\) \\S+) <--- (\\S+)"_s,
                    true, caps,
                    [sent](QStringView l) {
                        QStringView query, peer;
                        return PellorLine::dnsOpener(l, sent, &query, &peer) ? views(query, peer) : u"-"_s;
                    },
                    opener,
                    sent ? u"Voip Task: x DNS query (#3) ---> 10.0.0.53"_s
                         : u"Voip Task: x DNS query (#3) a.b <--- 10.0.0.53"_s});
        // The byte count and the first SIP line come out together, as "514|INVITE sip:a SIP/2.0".
        // The piece " bytes) ::" lacks the last blank, so a line matches with it only if the next
        // piece brings the blank and some text follows.
        out.append(
            {u"zr_log_sip_msg.+SIP MSG "_s + (sent ? u"-->"_s : u"<--"_s) + u" \\((\\d+) bytes\\) :: (.+)"_s,
             false,
             caps,
             [sent](QStringView l) {
                 QStringView bytes, first;
                 return PhoneDump::dumpLine(l, sent, &bytes, &first) ? views(bytes, first) : u"-"_s;
             },
             {u"zr_log_sip_msg"_s, u"x"_s, u" "_s, u"SIP MSG --> ("_s, u"SIP MSG <-- ("_s, u"514"_s, u" bytes) :: "_s,
              u" bytes) ::"_s, u"INVITE sip:a SIP/2.0"_s, u"("_s},
             u"zr_log_sip_msg: SIP MSG "_s + (sent ? u"-->"_s : u"<--"_s) + u" (514 bytes) :: INVITE sip:a SIP/2.0"_s});
    }
    // The result is a position, not a text: where the match ends, after the blank. For the seed
    // that is 14 characters of name, 3 of "[0]" and the blank, so 18. At least one non-blank
    // character must follow the name.
    out.append({u"dns_srv_result\\S+ "_s,
                false,
                [](const QRegularExpressionMatch& m) { return QString::number(m.capturedEnd()); },
                [](QStringView l) {
                    const qsizetype end = PellorLine::dnsResultEnd(l);
                    return end < 0 ? u"-"_s : QString::number(end);
                },
                {u"dns_srv_result"_s, u"[0]"_s, u" "_s, u"\t"_s, u"x"_s, u"_srv"_s},
                u"dns_srv_result[0] x"_s});
    // A blank is needed before the word and another after the value, so a connection name that
    // ends the line is no match. With several dispatches in one line, the greedy start picks the
    // last.
    out.append({u".* DispatchedToGravik Conn=(\\S+) "_s,
                false,
                cap(1),
                [](QStringView l) {
                    QStringView c;
                    return BrevaneLine::dispatchOf(l, &c) ? c.toString() : u"-"_s;
                },
                {u" DispatchedToGravik Conn="_s, u"DispatchedToGravik Conn="_s, u"rec-1"_s, u" "_s, u"\t"_s, u"x"_s},
                u"a DispatchedToGravik Conn=rec-1 b"_s});
    // The first part is the whole stamp and the second leaves out the milliseconds: the seed gives
    // "12/26 22:25:16.494|12/26 22:25:16". A fraction of two digits is not taken at all, so ".49"
    // leaves both parts equal.
    out.append({u"(\\d\\d/\\d\\d )(\\d\\d:\\d\\d:\\d\\d)(\\.\\d\\d\\d)?"_s,
                false,
                [](const QRegularExpressionMatch& m) -> QString {
                    return m.captured(0) + u'|' + m.captured(1) + m.captured(2);
                },
                [](QStringView l) {
                    QStringView stamp, dated;
                    return BrevaneLine::dateTimeOf(l, &stamp, &dated) ? views(stamp, dated) : u"-"_s;
                },
                {u"12/26 "_s, u"1/26 "_s, u"22:25:16"_s, u".494"_s, u".49"_s, u"2"_s, u"/"_s, u" "_s},
                u"12/26 22:25:16.494"_s});
    // The token starts at a word boundary, so "<INVITE sip:" gives "INVITE" without the bracket.
    // The scheme is case-sensitive here, which makes "SIP:" a near miss.
    out.append({u"\\b(\\S+) (sips?|tel|urn):"_s,
                false,
                cap(1),
                [](QStringView l) {
                    const QStringView t = BrevaneLine::requestTokenOf(l);
                    return t.isNull() ? u"-"_s : t.toString();
                },
                {u"INVITE"_s, u" "_s, u"sip:"_s, u"sips:"_s, u"tel:"_s, u"SIP:"_s, u"<"_s, u"-"_s, u"\t"_s, u"a_b"_s},
                u"INVITE sip:b@h SIP/2.0"_s});
    // Builds a test for one header in its long and compact form. Only presence is compared, as "1"
    // or "-". The copy capture matters because the returned lambda outlives the parameters of this
    // call.
    const auto header = [](QLatin1StringView name, QChar compact) {
        return [=](QStringView l) { return SipText::hasHeaderName(l, name, compact) ? u"1"_s : u"-"_s; };
    };
    // The prefixes probe the word boundary. "-f:" and "Refer-To:" count because a hyphen is no
    // word character, while "xf:" and "_i:" do not. "é" is no word character either for a pattern
    // without the Unicode properties option, so "éf:" counts.
    const QStringList headers{u"From:"_s, u"f:"_s,         u"F:"_s,        u"xf:"_s,      u"-f:"_s,
                              u"To:"_s,   u"t:"_s,         u"Refer-To:"_s, u"Call-ID:"_s, u"i:"_s,
                              u"_i:"_s,   u"X-Call-Id:"_s, u" "_s,         u"a"_s,        u"é"_s};
    const auto one = [](const QRegularExpressionMatch&) { return u"1"_s; };
    out.append(
        {u"\\b(?:From|f):"_s, true, one, header(QLatin1StringView("from"), u'f'), headers, u"From: <sip:a@b>"_s});
    out.append({u"\\b(?:To|t):"_s, true, one, header(QLatin1StringView("to"), u't'), headers, u"To: <sip:a@b>"_s});
    out.append(
        {u"\\b(?:Call-Id|i):"_s, true, one, header(QLatin1StringView("call-id"), u'i'), headers, u"Call-ID: x"_s});
    // Anchored at the start of the line, with an optional date that is passed over and not
    // reported: the seed gives "22:25:16|.494". With ".4" instead of three digits the clock still
    // matches and the second part is empty.
    out.append({u"^(?:\\d\\d/\\d\\d )?(\\d\\d:\\d\\d:\\d\\d)(\\.\\d\\d\\d)?"_s,
                false,
                caps,
                [](QStringView l) {
                    QStringView clock, millis;
                    return DialectText::leadingTime(l, &clock, &millis) ? views(clock, millis) : u"-"_s;
                },
                {u"12/26 "_s, u"22:25:16"_s, u".494"_s, u".4"_s, u" "_s, u"1"_s, u"x"_s},
                u"12/26 22:25:16.494 x"_s});
    return out;
}

} // namespace

// The test slots read the messages that initTestCase() loads once and leave them unchanged, so
// they can run in any order or alone. A slot ending in _data supplies the rows for the slot of the
// same name.
class TestDialectScans final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sippCallsMatchTshark_data();
    void sippCallsMatchTshark();
    void botSessionsMatchTshark();
    void eachDialectToItsOwnScan_data() { addDialectRows(); }
    void eachDialectToItsOwnScan();
    void emptyTabAndEarlierTabs_data() { addDialectRows(); }
    void emptyTabAndEarlierTabs();
    void hostileLines_data() { addDialectRows(); }
    void hostileLines();
    void progress_data();
    void progress();
    void fixedFormsAgreeWithPatterns_data();
    void fixedFormsAgreeWithPatterns();
    void transportRecordsAgreeWithPatterns();

private:
    QList<TraceMessage> m_messages;
    // What tshark lists for the same calls, used as the reference. It stays empty when tshark is
    // not installed; m_haveWire then stays false and the comparing tests skip themselves instead
    // of failing.
    QList<Wire> m_wire;
    bool m_haveWire = false;
};

// Qt Test runs this before the other slots. A failed check here keeps them from running, so they
// may rely on a complete message list.
void TestDialectScans::initTestCase()
{
    m_messages = phoneMessages();
    // The Pellor comparison indexes message 36 and expects a third session after two of 18
    // messages, so a shorter trace would break it there. This check reports it at once.
    QVERIFY(m_messages.size() > 40);
    // the sizes that SIPp logged are the messages' own
    for (const TraceMessage& m : std::as_const(m_messages)) {
        qsizetype size = 0;
        for (const QString& l : m.lines)
            size += l.size() + 2;
        // Each line was stored without its CRLF, so two bytes are added per line. A difference
        // means that the trace was cut or joined wrongly, and later comparisons would have no firm
        // base.
        QCOMPARE(size, qsizetype(m.bytes));
    }
    // A missing tshark is accepted, but one that is installed has to deliver: a failed run or a
    // different number of messages stops the test here and is not treated as a reason to skip.
    if (!QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty()) {
        m_wire = tsharkMessages(&m_haveWire);
        QVERIFY(m_haveWire);
        QCOMPARE(m_wire.size(), m_messages.size());
    }
}

// The voice bot is left out of these rows. Its sessions have other ids, types and users, so
// botSessionsMatchTshark() builds their expected values separately.
void TestDialectScans::sippCallsMatchTshark_data()
{
    QTest::addColumn<Dialect>("dialect");
    QTest::newRow("Pellor phone") << Dialect::Pellor;
    QTest::newRow("IP phone dumps") << Dialect::IpPhone;
    QTest::newRow("Lync phone") << Dialect::LyncPhone;
    QTest::newRow("Brevane recorder") << Dialect::Brevane;
}

void TestDialectScans::sippCallsMatchTshark()
{
    QFETCH(Dialect, dialect);
    if (!m_haveWire)
        QSKIP("tshark is not installed");
    // Stands for the tab's view. It is handed to the tab so that the sessions can be checked below
    // to refer back to it. The last scan argument is null, which means that no progress is
    // reported.
    QObject view;
    QList<SipSession> sessions;
    scanFor(dialect)->scan(tabOf(dialectLog(dialect, m_messages).lines(), 0, &view), sessions, nullptr);

    QStringList found, expected;
    // These sessions are cut by message count and not by Call-ID, so the grouping below does not
    // apply. The messages are compared as one flat list, and the sessions are checked separately
    // by number and start time.
    if (dialect == Dialect::Pellor) {
        // 18 messages to a session, in document order
        for (const Wire& w : std::as_const(m_wire))
            expected.append(rowOf(w));
        QStringList ids;
        for (const SipSession& s : std::as_const(sessions)) {
            // One line per session with its number, time and both parties. The scan has no users
            // to show for this dialect, so both parties are expected as "<unavailable>".
            ids.append(s.sid + u' ' + s.time + u' ' + s.shownFrom() + u' ' + s.shownTo());
            for (const Block& b : blocksOf(s.lines))
                found.append(rowOf(b));
        }
        QCOMPARE(found, expected);
        const QString unavailable = QStringLiteral(" <unavailable> <unavailable>");
        // The sessions start at messages 0, 18 and 36, and left(8) keeps the hh:mm:ss of each
        // one's time. Listing exactly three sessions also means that the trace has to hold from 37
        // to 54 messages.
        QCOMPARE(ids, (QStringList{QStringLiteral("00001 ") + m_messages.at(0).time().left(8) + unavailable,
                                   QStringLiteral("00002 ") + m_messages.at(18).time().left(8) + unavailable,
                                   QStringLiteral("00003 ") + m_messages.at(36).time().left(8) + unavailable}));
        QCOMPARE(blocksOf(sessions.last().lines).size(), m_messages.size() - 36);
        return;
    }

    // One session per Call-ID, in the order of the calls' first messages.
    qsizetype message = 0;
    // Filled from the trace because the expected session time is that of the call's first message.
    // The contains() test keeps later messages of the call from overwriting it.
    QHash<QString, QString> firstTime;
    for (const TraceMessage& m : std::as_const(m_messages))
        if (!firstTime.contains(m.callId()))
            firstTime.insert(m.callId(), m.time().left(8));
    for (const auto& [callId, wire] : byCall(m_wire)) {
        const bool recorder = dialect == Dialect::Brevane;
        const QString time = recorder ? QStringLiteral("12/26 ") + firstTime.value(callId) : firstTime.value(callId);
        // The recorder's session is typed by its first message alone, while the other dialects
        // take the type that rankedType() picks from all messages of the call.
        const QString type = recorder ? wire.first().what : rankedType(wire);
        // A session's line comes first and its messages follow, in the same layout that the loop
        // over the found sessions writes. A message put into the wrong session therefore shows up
        // as a difference in order.
        expected.append(QStringList{callId, time, type, wire.first().from, wire.first().to}.join(u' '));
        for (const Wire& w : wire) {
            QString row = rowOf(w);
            // The direction is the first word of the row, so everything before the first blank is
            // replaced. The rest of the row is still compared with what tshark saw.
            if (recorder) // the recorder's blocks all go out to the recorder
                row.replace(0, row.indexOf(u' '), QStringLiteral("out"));
            expected.append(row);
            ++message;
        }
    }
    for (const SipSession& s : std::as_const(sessions)) {
        // These scans fill the incoming and outgoing parties alike, so the shown pair is the same
        // whichever side is read.
        QCOMPARE(s.incomingFrom, s.outgoingFrom);
        QCOMPARE(s.incomingTo, s.outgoingTo);
        QCOMPARE(s.viewer.object(), &view);
        found.append(QStringList{s.sid, s.time, s.type, s.shownFrom(), s.shownTo()}.join(u' '));
        for (const Block& b : blocksOf(s.lines))
            found.append(rowOf(b));
    }
    QCOMPARE(found, expected);
    // Counts the messages gone through by call. It guards the expected list itself: if byCall()
    // lost a message, the comparison above could agree on too few.
    QCOMPARE(message, m_messages.size());
}

void TestDialectScans::botSessionsMatchTshark()
{
    if (!m_haveWire)
        QSKIP("tshark is not installed");
    QList<SipSession> sessions;
    ZintraParser().scan(tabOf(dialectLog(Dialect::Zintra, m_messages).lines()), sessions, nullptr);

    QStringList found, expected;
    int call = 0;
    for (const auto& [callId, wire] : byCall(m_wire)) {
        // A call that begins with an INVITE is a dial-in for the bot; one that begins with
        // anything else gets the general type.
        const QString type =
            wire.first().what == QLatin1StringView("INVITE") ? QStringLiteral("DIAL-IN") : QStringLiteral("INIT");
        // The ids count up from 1 in the order of the calls' first messages, so the second call is
        // "5e7a9c:1:2". The parties are shown as user@host.
        expected.append(QStringList{QStringLiteral("5e7a9c:1:%1").arg(++call), type,
                                    wire.first().fromUser + u'@' + wire.first().fromHost,
                                    wire.first().toUser + u'@' + wire.first().toHost}
                            .join(u' '));
        for (const Wire& w : wire)
            expected.append(w.what + u' ' + w.callId);
    }
    // Finds one member in a line of JSON. match() stops at the first hit, so this relies on the
    // log writing "type" and "callId" on separate lines.
    static const QRegularExpression member(QStringLiteral("\"(type|callId)\": \"([^\"]*)\""));
    for (const SipSession& s : std::as_const(sessions)) {
        QVERIFY(s.sidPrefix.isEmpty());
        found.append(QStringList{s.sid, s.type, s.shownFrom(), s.shownTo()}.join(u' '));
        // the session keeps the tab's own lines: the JSON of each of its messages
        QString what;
        // The type is remembered until the Call-ID of the same message turns up, and only then is
        // a row added. This works because the type stands before the Call-ID in each message.
        for (const QString& line : s.lines) {
            const QRegularExpressionMatch m = member.match(line);
            if (!m.hasMatch())
                continue;
            if (m.captured(1) == QLatin1StringView("type"))
                what = m.captured(2);
            else
                found.append(what + u' ' + m.captured(2));
        }
    }
    QCOMPARE(found, expected);
}

void TestDialectScans::eachDialectToItsOwnScan()
{
    QFETCH(Dialect, dialect);
    const QStringList lines = dialectLog(dialect, m_messages).lines();
    const SessionKind own = scanFor(dialect)->kind();
    // every scan of the chain on its own: only the dialect's scan finds anything
    for (const SessionScanFactory& make : defaultSessionScans()) {
        const std::unique_ptr<SessionScan> scan = make();
        QList<SipSession> sessions;
        scan->scan(tabOf(lines), sessions, nullptr);
        // Both sides are true for a foreign scan that found nothing and both false for the
        // dialect's own scan that found something. One comparison so covers the missed claim as
        // well as the wrong one.
        QCOMPARE(sessions.isEmpty(), scan->kind() != own);
    }
    // and the search over the tab gets the sessions from it
    QList<SipSession> sessions;
    // The scans above ran alone. This runs the whole search over the tab and checks that it ends
    // with sessions of the same kind, so the choice between scans is tested too.
    SessionSearch::run({tabOf(lines)}, 0, sessions);
    QVERIFY(!sessions.isEmpty());
    for (const SipSession& s : std::as_const(sessions))
        QCOMPARE(s.kind, own);
}

void TestDialectScans::emptyTabAndEarlierTabs()
{
    QFETCH(Dialect, dialect);
    {
        QList<SipSession> sessions;
        const int result = scanFor(dialect)->scan(TabText::fromText(QString()), sessions, nullptr);
        QVERIFY(sessions.isEmpty());
        // With no text the voice-bot scan answers -1 and the others 0. In both cases the session
        // list must stay empty.
        QCOMPARE(result, dialect == Dialect::Zintra ? -1 : 0);
    }

    const QStringList lines = dialectLog(dialect, m_messages).lines();
    QObject tab, earlierTab;
    QList<SipSession> alone;
    // A scan into an empty list gives the reference for what this tab alone contributes.
    scanFor(dialect)->scan(tabOf(lines, 0, &tab), alone, nullptr);

    // An earlier tab's sessions, one of the same kind and with the id of a session of this tab.
    QList<SipSession> earlier(2);
    earlier[0].sid = QStringLiteral("5d3a01:0:1");
    earlier[0].lines = QStringList{QStringLiteral("a line")};
    // A copy of this tab's own first session, moved to another viewer. A scan that looked for a
    // known session by id alone would add its lines to this one, and the comparisons below would
    // show it.
    earlier[1] = alone.first();
    earlier[1].viewer = ViewerRef(nullptr, &earlierTab);
    QList<SipSession> sessions = earlier;
    scanFor(dialect)->scan(tabOf(lines, 0, &tab), sessions, nullptr);
    QCOMPARE(sessions.size(), earlier.size() + alone.size());
    // The earlier entries must keep their place, summary, lines and viewer. The new sessions are
    // then expected directly behind them, in the order of the reference scan.
    for (int i = 0; i < earlier.size(); ++i) {
        QCOMPARE(summary(sessions.at(i)), summary(earlier.at(i)));
        QCOMPARE(sessions.at(i).lines, earlier.at(i).lines);
        QCOMPARE(sessions.at(i).viewer, earlier.at(i).viewer);
    }
    for (int i = 0; i < alone.size(); ++i) {
        const SipSession& s = sessions.at(earlier.size() + i);
        QCOMPARE(s.lines, alone.at(i).lines);
        QCOMPARE(s.viewer.object(), &tab);
        // The number depends on the length of the list, so the reference ids do not fit here: with
        // two earlier sessions the first new one is "00003". The lines and the viewer are compared
        // as for the other dialects.
        if (dialect == Dialect::Pellor) // numbered on from the sessions already listed
            QCOMPARE(s.sid, QStringLiteral("%1").arg(earlier.size() + i + 1, 5, 10, QLatin1Char('0')));
        else
            QCOMPARE(s.sid, alone.at(i).sid);
    }
}

void TestDialectScans::hostileLines()
{
    QFETCH(Dialect, dialect);
    // Near misses of every pattern of the dialect, over and over: the texts that the fixed-text
    // tests look for, with the match failing late.
    QString filler;
    switch (dialect) {
    case Dialect::Pellor:
        // Each part breaks off just before it would match: the address has no port, the HTTP arrow
        // is a dash short and the query number has no digits.
        filler = QStringLiteral("Voip Task: a SIP ---> 1.2.3.4: Pellor: b HTTP --> DNS query (#) ---> voip_task: ");
        break;
    case Dialect::IpPhone:
        // The byte counts are right, but a single colon follows where the pattern wants two. The
        // header names also keep turning up with no value behind them.
        filler = QStringLiteral("zr_log_sip_msg: SIP MSG --> (12 bytes) : SIP MSG <-- (7 bytes) From: To: Call-ID: ");
        break;
    case Dialect::LyncPhone:
        // The first tag is complete but followed by a shortened arrow, and the second has no
        // number before its brace. The compact header names come without values.
        filler =
            QStringLiteral("{zrl_TransportMsgBuilderPrintMsg():12} -> {zrl_TransportMsgBuilderPrintMsg():} i: f: ");
        break;
    case Dialect::Brevane:
        // The connection name is empty because a blank follows the equals sign at once, and the
        // date is followed by no clock.
        filler = QStringLiteral(" DispatchedToGravik Conn= a.b.c.d.e.f.g.h.i.j SIP/2.0 Call-ID: From: To: 12/26 x ");
        break;
    case Dialect::Zintra:
        // The session tag is never closed, the members have no values, and the text ends in the
        // middle of a clock time.
        filler = QStringLiteral("[SID=ab:1 \"caller\": \"callerHost\": \"message\": Incoming message from SB 10:0");
        break;
    }
    const auto hostile = [&](int size) { return repeated(filler, size); };
    const QList<TraceMessage> calls = readTrace(sippFile(QStringLiteral("basic_uac.log")));
    const QStringList clean = dialectLog(dialect, calls).lines();
    QStringList lines = clean;
    // Each pass puts one hostile line and one indented by 12 blanks behind the first clean line,
    // and one more at the end. That makes six lines with about 243,000 characters in all, enough
    // for quadratic work to show in the time.
    for (const int size : {65000, 16000}) {
        lines.insert(1, hostile(size));
        lines.insert(2, QString(12, u' ') + hostile(size));
        lines.append(hostile(size));
    }

    QList<SipSession> expected;
    scanFor(dialect)->scan(tabOf(clean), expected, nullptr);
    QVERIFY(!expected.isEmpty());
    // Started only after the clean scan, so the limit applies to the hostile text alone.
    QElapsedTimer timer;
    timer.start();
    QList<SipSession> sessions;
    scanFor(dialect)->scan(tabOf(lines), sessions, nullptr);
    const qint64 ms = timer.elapsed();
    // A generous limit for linear work, even though main() turns the regular-expression JIT off.
    // The message carries the time that was measured.
    QVERIFY2(ms < 1000, qPrintable(QString::number(ms)));
    QStringList ids;
    for (const SipSession& s : std::as_const(sessions))
        ids.append(s.sid);
    // Only the ids from the clean log must still be there. Hostile lines may end up inside a
    // session's lines or make further sessions, and this test does not object to that.
    for (const SipSession& s : std::as_const(expected))
        QVERIFY2(ids.contains(s.sid), qPrintable(s.sid));
}

void TestDialectScans::progress_data()
{
    QTest::addColumn<Dialect>("dialect");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("everyLine"); // else the lines that a message takes do not count
    QTest::newRow("Pellor phone") << Dialect::Pellor << QStringLiteral("Looking for IP Phone sessions...") << true;
    QTest::newRow("IP phone dumps") << Dialect::IpPhone << QStringLiteral("Looking for IP Phone sessions...") << false;
    QTest::newRow("Lync phone") << Dialect::LyncPhone << QStringLiteral("Looking for Lync Phone sessions...") << true;
    QTest::newRow("Brevane recorder") << Dialect::Brevane << QStringLiteral("Looking for Brevane sessions...") << false;
    QTest::newRow("Zintra voice bot") << Dialect::Zintra << QStringLiteral("Looking for Zintra sessions...") << true;
}

void TestDialectScans::progress()
{
    QFETCH(Dialect, dialect);
    QFETCH(QString, label);
    QFETCH(bool, everyLine);
    // Records the calls in order so that the sequence itself can be checked after the scan.
    struct Recorder final : ScanProgress
    {
        QStringList labels;
        QList<int> values;
        void setLabel(const QString& text) override { labels.append(text); }
        void setValue(int value) override { values.append(value); }
    } recorder;
    QList<SipSession> sessions;
    scanFor(dialect)->scan(tabOf(dialectLog(dialect, m_messages).lines()), sessions, &recorder);
    // The label has to be set exactly once, since a second call would make the list longer.
    QCOMPARE(recorder.labels, QStringList{label});
    QVERIFY(!recorder.values.isEmpty());
    QCOMPARE(recorder.values.first(), 0);
    // Strictly rising, so a value reported twice fails too. Together with the first value of 0
    // this keeps the bar from standing still on repeated calls or running backwards.
    for (qsizetype i = 1; i < recorder.values.size(); ++i)
        QVERIFY(recorder.values.at(i) > recorder.values.at(i - 1));
    // A scan that counts every line reaches 10 at the end. Where a message's own lines are passed
    // over without counting, the last value stays below that.
    if (everyLine)
        QCOMPARE(recorder.values.last(), 10);
    else
        QVERIFY(recorder.values.last() < 10);
}

void TestDialectScans::fixedFormsAgreeWithPatterns_data()
{
    QTest::addColumn<int>("form");
    const QList<Form> all = forms();
    // The row carries the index and not the form, so Form needs no meta-type. The test fetches the
    // form again by the same index.
    for (int i = 0; i < all.size(); ++i)
        if (all.at(i).handMade)
            QTest::newRow(qPrintable(all.at(i).pattern)) << i;
}

void TestDialectScans::fixedFormsAgreeWithPatterns()
{
    QFETCH(int, form);
    // Copied on purpose: the list that forms() returns is gone at the end of this statement, and a
    // reference into it would dangle.
    const Form f = forms().at(form);
    const QRegularExpression re(f.pattern, f.insensitive ? QRegularExpression::CaseInsensitiveOption
                                                         : QRegularExpression::NoPatternOption);
    QVERIFY(re.isValid());
    // A fixed seed, different for each form, makes a failing line come up again on the next run.
    QRandomGenerator random(1234 + form);
    // Joins from none to seven random pieces. Zero is allowed, so empty lines are tested as well.
    const auto pieces = [&] {
        QString text;
        const int count = int(random.bounded(8));
        for (int k = 0; k < count; ++k)
            text += f.pieces.at(int(random.bounded(int(f.pieces.size()))));
        return text;
    };
    int hits = 0;
    for (int n = 0; n < 6000; ++n) {
        // pieces around the seed, then now and then a character dropped or changed
        QString line = pieces();
        if (random.bounded(2))
            line += f.seed + pieces();
        // About a third of the non-empty lines lose or change one character. This reaches faults
        // inside a piece that joining whole pieces cannot make, such as a missing dash or digit.
        if (!line.isEmpty() && random.bounded(3) == 0) {
            const qsizetype at = random.bounded(int(line.size()));
            if (random.bounded(2))
                line.remove(at, 1);
            else
                line[at] = f.pieces.at(int(random.bounded(int(f.pieces.size())))).front();
        }
        const QRegularExpressionMatch m = re.match(line);
        const QString expected = m.hasMatch() ? f.fromPattern(m) : QStringLiteral("-");
        hits += m.hasMatch();
        QCOMPARE(f.handMade(line), expected);
    }
    // Agreement would mean little if nearly all the lines matched or nearly none did, so each
    // outcome must come up more than 100 times in the 6000 lines.
    QVERIFY(hits > 100 && hits < 5900); // both outcomes well represented
}

void TestDialectScans::transportRecordsAgreeWithPatterns()
{
    using namespace Qt::StringLiterals;
    const QString tag = u"\\{zrl_TransportMsgBuilderPrintMsg\\(\\):\\d+\\}"_s;
    // The alternatives overlap, so the order of testing below matters. A tag that ends the line
    // fits both the continuation and the blank form.
    const QRegularExpression sent(tag + u" --> "_s), received(tag + u" <-- "_s), continuation(tag + u"(     |$)"_s),
        blank(tag + u"\\s*$"_s);
    const QStringList pieces{u"{zrl_TransportMsgBuilderPrintMsg():"_s,
                             u"{zrl_TransportMsgBuilderPrintMsg()"_s,
                             u"417"_s,
                             u"}"_s,
                             u" --> "_s,
                             u" <-- "_s,
                             u" "_s,
                             u"     "_s,
                             u"\t"_s,
                             u"x"_s};
    QRandomGenerator random(99);
    QSet<int> seen;
    for (int n = 0; n < 6000; ++n) {
        QString line;
        const int count = 1 + int(random.bounded(8));
        for (int k = 0; k < count; ++k) {
            line += pieces.at(int(random.bounded(int(pieces.size()))));
            // The pieces rarely join up to a full tag by chance, so a complete one is added after
            // about every third piece. Without this nearly every line would be no record.
            if (random.bounded(3) == 0)
                line += u"{zrl_TransportMsgBuilderPrintMsg():417}"_s;
        }
        LyncLine::Record expected = LyncLine::Record::None;
        qsizetype expectedAt = -1;
        // The first pattern that matches anywhere decides, in this order. A line with a received
        // tag and, further on, a sent tag is therefore Sent, and a bare tag at the end of the line
        // is Continuation and not Blank.
        for (const auto& [re, record] :
             {std::pair{&sent, LyncLine::Record::Sent}, std::pair{&received, LyncLine::Record::Received},
              std::pair{&continuation, LyncLine::Record::Continuation}, std::pair{&blank, LyncLine::Record::Blank}}) {
            const QRegularExpressionMatch m = re->match(line);
            if (m.hasMatch()) {
                // For the blank form the end of the match would lie behind the trailing blanks. A
                // line made of the 39-character tag and a tab matches up to 40, but the expected
                // position is 39. The other forms use the end of the match.
                expected = record;
                // the blank form's text starts right after the tag
                expectedAt =
                    record == LyncLine::Record::Blank ? line.indexOf(u'}', m.capturedStart()) + 1 : m.capturedEnd();
                break;
            }
        }
        qsizetype at = -1;
        const LyncLine::Record found = LyncLine::recordOf(line, &at);
        QCOMPARE(int(found), int(expected));
        // The position is compared only for a record; what recordOf() leaves in it otherwise is
        // not tested.
        if (found != LyncLine::Record::None)
            QCOMPARE(at, expectedAt);
        seen.insert(int(found));
    }
    // None and the four record kinds must all have come up, so no branch passes untested.
    QCOMPARE(seen.size(), 5);
}

int main(int argc, char** argv)
{
    // The patterns must stay fast without the JIT too.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
    // The core application is enough, as no test opens a window.
    QCoreApplication app(argc, argv);
    // Holds the settings file and is removed when it goes out of scope. It is declared before the
    // test object and so outlives it.
    QTemporaryDir dir;
    Settings::initWithFile(dir.filePath(QStringLiteral("t.ini")));
    TestDialectScans test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dialectscans.moc"
