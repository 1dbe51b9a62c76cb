/*
 * Checks how sessions are found in the text of log tabs and how the lines of chosen sessions are
 * merged into one list. Small builders make the input: sbcTab writes an SBC log and places the
 * cursor, sessionOf wraps ready lines, and MarkerScan records that it ran. The search tests pass
 * TabText values to SessionSearch::run and read the session list and its Outcome; the others pass
 * hand-made sessions to collectSessionLines or build text with MessageBlock. Expected lines start
 * with a session index, so one comparison covers both origin and order.
 */
#include "SbcFixture.h"
#include "SessionSummary.h"
#include "TestMain.h"
#include "sipflow/MessageBlock.h"
#include "sipflow/SessionLines.h"
#include "sipflow/SessionSearch.h"
#include "sipflow/parsers/SbcScan.h"

#include <QStandardItemModel>
#include <QTest>

namespace {

// A stand-in for a dialect scan: finds one session per line that begins with its marker.
class MarkerScan final : public SessionScan
{
public:
    // The scan borrows the list behind ran and writes to it later, so that list must outlive each
    // scan built with it.
    MarkerScan(SessionKind kind, QString marker, QStringList* ran)
        : m_kind(kind)
        , m_marker(std::move(marker))
        , m_ran(ran)
    { }
    SessionKind kind() const override { return m_kind; }
    int scan(const TabText& tab, QList<SipSession>& sessions, ScanProgress*) override
    {
        // Recorded before a line is looked at, so a scan that finds nothing still shows up as
        // having run. The "nothing" row of chain_data depends on this.
        m_ran->append(m_marker);
        for (const QString& line : tab.lines) {
            if (!line.startsWith(m_marker))
                continue;
            // The whole line becomes the sid, so two marker lines give two sessions as long as
            // their text differs.
            SipSession s;
            s.sid = line;
            s.kind = m_kind;
            s.viewer = tab.viewer;
            sessions.append(s);
        }
        // The result plays no part in chain(), which reads just the run order and the kinds found.
        return 0;
    }

private:
    SessionKind m_kind;
    QString m_marker;
    QStringList* m_ran;
};

// Puts the two marker scans behind the default ones, pellor before phone. The lambdas copy the
// pointer and not the list, so the caller's list has to live until the search is over.
QList<SessionScanFactory> chainWith(QStringList* ran)
{
    // The defaults must stay in front: the first chain row proves that a find by them keeps the
    // marker scans from running.
    QList<SessionScanFactory> chain = defaultSessionScans();
    chain.append([ran] { return std::make_unique<MarkerScan>(SessionKind::Pellor, QStringLiteral("pellor"), ran); });
    chain.append([ran] { return std::make_unique<MarkerScan>(SessionKind::IpPhone, QStringLiteral("phone"), ran); });
    return chain;
}

// An SBC tab with one call per (sid, time); the cursor on the call named cursorSid.
TabText sbcTab(const QList<std::pair<QString, QString>>& calls, const QString& cursorSid, QObject* tab)
{
    SbcFixture::Log log;
    // -1 stands for "no call matched"; an empty cursorSid therefore leads to the fallback below.
    int cursor = -1;
    for (const auto& [sid, time] : calls) {
        // The size is read before the message is added, so it is the index of the message's first
        // line, and + 2 lands on its third. With 10 lines already in the log the cursor becomes
        // 12. If a sid occurs twice in one tab, the later call wins.
        if (sid == cursorSid)
            cursor = int(log.lines().size()) + 2;
        log.message(time + QStringLiteral(".000"), sid, true, QStringLiteral("10.0.0.5:5060"), 0,
                    {QStringLiteral("INVITE sip:b@y SIP/2.0"), QStringLiteral("From: <sip:a@x>"),
                     QStringLiteral("Call-ID: ") + sid});
    }
    // This line belongs to no session and comes last, which gives the cursor a place outside every
    // call.
    log.raw(QStringLiteral("10:59:59.000  10.1.1.1  local0.notice  no session here"));
    TabText t;
    t.lines = log.lines();
    // Without a match the cursor goes to the last line, the one without a session just added.
    t.cursorLine = cursor >= 0 ? cursor : int(t.lines.size()) - 1;
    // The QObject alone identifies the tab here; the tests get it back through object(). It must
    // outlive the TabText and the sessions made from it.
    t.viewer = ViewerRef(nullptr, tab);
    return t;
}

// Leaves time and kind at their defaults, since collectSessionLines is tested on sid, lines and
// viewer alone.
SipSession sessionOf(const QStringList& lines, const QString& sid = QStringLiteral("s"), QObject* tab = nullptr)
{
    SipSession s;
    s.sid = sid;
    s.lines = lines;
    s.viewer = ViewerRef(nullptr, tab);
    return s;
}

// Writes each line as index, space, text: line "b1" of the second selected session reads "1 b1".
QStringList texts(const QList<SessionLine>& lines)
{
    QStringList out;
    for (const SessionLine& l : lines)
        out.append(QString::number(l.sessionIndex) + u' ' + l.text);
    return out;
}

} // namespace

// QTest calls the private slots in the order declared here and runs a slot once for each row of
// the slot with the same name plus _data.
class TestSessionSearch final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void chain_data();
    void chain();
    void severalTabs_data();
    void severalTabs();
    void oneTabCursorOutside();
    void guard();
    void interleave_data();
    void interleave();
    void interleaveBeyondAMillionLines();
    void deviceNames_data();
    void deviceNames();
    void allUnknown();
    void tableRows();
    void messageBlockShape();
};

// The kinds are SessionKind values cast to int: the SBC session is expected as 0, the pellor
// scan's as 1 and the phone scan's as 2. Reordering that enum breaks these numbers.
void TestSessionSearch::chain_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("ran");
    QTest::addColumn<QList<int>>("kinds");

    const TabText sbc = sbcTab({{QStringLiteral("a1"), QStringLiteral("10:00:00")}}, QString(), nullptr);
    // The list of scans run is empty although a "pellor 1" line is there: the default scans found
    // the call, so the chain stopped before the markers.
    QTest::newRow("SBC and phone lines: only the SBC scan")
        << (sbc.lines + QStringList{QStringLiteral("pellor 1")}) << QStringList{} << QList<int>{0};
    QTest::newRow("phone lines only: the first scan that finds any")
        << QStringList{QStringLiteral("x"), QStringLiteral("pellor 1"), QStringLiteral("phone 1")}
        << QStringList{QStringLiteral("pellor")} << QList<int>{1};
    // The pellor scan runs first and finds nothing, so the phone scan gets its turn and returns
    // both lines.
    QTest::newRow("second dialect") << QStringList{QStringLiteral("phone 1"), QStringLiteral("phone 2")}
                                    << QStringList{QStringLiteral("pellor"), QStringLiteral("phone")}
                                    << QList<int>{2, 2};
    QTest::newRow("nothing") << QStringList{QStringLiteral("x")}
                             << QStringList{QStringLiteral("pellor"), QStringLiteral("phone")} << QList<int>{};
}

// Runs the chain on a single tab and compares which marker scans were asked, in order, and which
// kinds came out.
void TestSessionSearch::chain()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, ran);
    QFETCH(QList<int>, kinds);
    QStringList seen;
    QList<SipSession> sessions;
    TabText tab;
    tab.lines = lines;
    SessionSearch::run({tab}, 0, sessions, nullptr, chainWith(&seen));
    QCOMPARE(seen, ran);
    QList<int> found;
    for (const SipSession& s : sessions)
        found.append(int(s.kind));
    QCOMPARE(found, kinds);
}

// With several tabs the sessions are sorted by time, so the expected result is an index into the
// sorted list and not into the scan order.
void TestSessionSearch::severalTabs_data()
{
    QTest::addColumn<QString>("cursorSid");
    QTest::addColumn<int>("currentTab");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<int>("result");

    // tab 0: t1 10:00:05; tab 1: t2 10:00:01 and dup 10:00:09; tab 2: t3 10:00:03 and dup 10:00:02
    const QStringList order{QStringLiteral("t2"), QStringLiteral("dup"), QStringLiteral("t3"), QStringLiteral("t1"),
                            QStringLiteral("dup")};
    QTest::newRow("cursor in tab 2 follows its sid") << QStringLiteral("t3") << 2 << order << 2;
    // The cursor stands on the dup of 10:00:09, which sorts to index 4, yet index 1 is expected.
    // The session is looked up again by sid after the sort, and the dup of 10:00:02 comes first.
    QTest::newRow("two with the sid: the first after the sort") << QStringLiteral("dup") << 1 << order << 1;
    // The cursor of tab 0 does stand on t1, but a current tab of -1 names none of the tabs, so no
    // cursor is followed.
    QTest::newRow("current tab not searched") << QStringLiteral("t1") << -1 << order << -1;
}

void TestSessionSearch::severalTabs()
{
    QFETCH(QString, cursorSid);
    QFETCH(int, currentTab);
    QFETCH(QStringList, order);
    QFETCH(int, result);
    // Three distinct objects serve as the tabs' identities. They are declared before the tabs and
    // so are destroyed after them.
    QObject a, b, c;
    const QList<TabText> tabs{
        sbcTab({{QStringLiteral("t1"), QStringLiteral("10:00:05")}}, cursorSid, &a),
        sbcTab(
            {{QStringLiteral("t2"), QStringLiteral("10:00:01")}, {QStringLiteral("dup"), QStringLiteral("10:00:09")}},
            cursorSid, &b),
        sbcTab(
            {{QStringLiteral("t3"), QStringLiteral("10:00:03")}, {QStringLiteral("dup"), QStringLiteral("10:00:02")}},
            cursorSid, &c),
    };
    QList<SipSession> sessions;
    const SessionSearch::Outcome outcome = SessionSearch::run(tabs, currentTab, sessions);
    QStringList sids;
    for (const SipSession& s : sessions)
        sids.append(s.sid);
    QCOMPARE(sids, order);
    QCOMPARE(outcome.result, result);
    // A result of -1 still selects session 0, so the selected index never goes negative while the
    // result keeps the "not found" answer.
    QCOMPARE(outcome.selectedSession, qMax(result, 0));
    if (result >= 0)
        QCOMPARE(sessions.at(result).sid, cursorSid);
}

// The cursor is on the trailing line without a session, so the result is -1 and the first session
// is selected. The call at 10:00:05 is written before the one at 09:00:00 to make a sort visible.
void TestSessionSearch::oneTabCursorOutside()
{
    QList<SipSession> sessions;
    const TabText tab =
        sbcTab({{QStringLiteral("b"), QStringLiteral("10:00:05")}, {QStringLiteral("a"), QStringLiteral("09:00:00")}},
               QString(), nullptr);
    const SessionSearch::Outcome outcome = SessionSearch::run({tab}, 0, sessions);
    QCOMPARE(outcome.result, -1);
    QCOMPARE(outcome.selectedSession, 0);
    // one tab: the order of the scan, not sorted
    QCOMPARE(sessions.at(0).sid, QStringLiteral("b"));

    QList<SipSession> none;
    // Two empty tabs also give selectedSession 0, with no session behind it. Code that uses the
    // index has to check the list first.
    const SessionSearch::Outcome empty = SessionSearch::run({TabText(), TabText()}, 0, none);
    QVERIFY(none.isEmpty());
    QCOMPARE(empty.selectedSession, 0);
}

// A second Guard made while the first lives is refused instead of waiting. Once the inner scope
// ends the search is free again and a new Guard succeeds.
void TestSessionSearch::guard()
{
    QVERIFY(!SessionSearch::Guard::busy());
    {
        const SessionSearch::Guard first;
        QVERIFY(first.acquired());
        const SessionSearch::Guard nested;
        QVERIFY(!nested.acquired());
        QVERIFY(SessionSearch::Guard::busy());
    }
    QVERIFY(!SessionSearch::Guard::busy());
    const SessionSearch::Guard again;
    QVERIFY(again.acquired());
}

// Each row gives the sessions in the order they are selected. The number in front of an expected
// line is the session's position in that selection, which interleave() keeps apart from its
// position in the list.
void TestSessionSearch::interleave_data()
{
    QTest::addColumn<QList<QStringList>>("sessions");
    QTest::addColumn<QStringList>("expected");

    const QString a1 = QStringLiteral("10:00:02.000  10.1.1.1  local0.notice  [S=1] a1");
    const QString b1 = QStringLiteral("10:00:01.500  10.1.1.2  local0.notice  [S=1] b1");
    const QString a2 = QStringLiteral("10:00:03.000  10.1.1.1  local0.notice  [S=2] a2");
    const QString same1 = QStringLiteral("10:00:04.000  x  a-same");
    const QString same2 = QStringLiteral("10:00:04.000  y  b-same");
    const QString cont = QStringLiteral("      continuation");

    // The line of 10:00:03 stays ahead of the one of 10:00:02: a lone session is neither sorted
    // nor stripped of empty lines.
    QTest::newRow("one session: stored order, empty lines kept")
        << QList<QStringList>{{a2, QString(), a1}} << QStringList{u"0 " + a2, QStringLiteral("0 "), u"0 " + a1};
    // 10:00:01.500 sorts before 10:00:02.000, so the second session's line leads and the first
    // session's two lines follow.
    QTest::newRow("earlier stamp first") << QList<QStringList>{{a1, a2}, {b1}}
                                         << QStringList{u"1 " + b1, u"0 " + a1, u"0 " + a2};
    // By text alone "a-same" would come first. The session selected first wins instead, because
    // only the stamps are compared.
    QTest::newRow("equal stamps: selection order")
        << QList<QStringList>{{same2}, {same1}} << QStringList{u"0 " + same2, u"1 " + same1};
    // The lines without a stamp travel with the stamped line before them, so the sort can't tear a
    // message apart. The empty line is gone here, unlike in the single-session row.
    QTest::newRow("a message stays whole, empty lines dropped")
        << QList<QStringList>{{a1, cont, cont + u'2', QString()}, {b1}}
        << QStringList{u"1 " + b1, u"0 " + a1, u"0 " + cont, u"0 " + cont + u'2'};
    // A session that starts with a continuation has no stamp to sort its first line by, so merging
    // is given up and b1 stays last in spite of its earlier time.
    QTest::newRow("continuation first: one after the other")
        << QList<QStringList>{{cont, a1}, {b1}} << QStringList{u"0 " + cont, u"0 " + a1, u"1 " + b1};
    // The second session's line starts with a tag and not with a stamp, so the sessions are joined
    // one after the other. The empty line survives, as no merge takes place.
    QTest::newRow("untimed head line: one after the other")
        << QList<QStringList>{{a1, QString()}, {QStringLiteral("[S=3] 2026-12-26T10:00:00.000 x")}}
        << QStringList{u"0 " + a1, QStringLiteral("0 "), QStringLiteral("1 [S=3] 2026-12-26T10:00:00.000 x")};
    // "11:00:00" comes before "12/26 09:00:00.000" because the second character 1 is less than 2;
    // the date isn't interpreted.
    QTest::newRow("dated and undated compare as text")
        << QList<QStringList>{{QStringLiteral("12/26 09:00:00.000  d")}, {QStringLiteral("11:00:00 u")}}
        << QStringList{QStringLiteral("1 11:00:00 u"), QStringLiteral("0 12/26 09:00:00.000  d")};
    // blockA is the later message (10:00:05) and still stays ahead of blockB (10:00:01): a block
    // opens with its sequence mark and not with a stamp, so the sessions are not merged.
    QStringList blockA, blockB;
    MessageBlock::append(blockA, u"10:00:05.000", MessageBlock::incomingSipHeader(MessageBlock::UnknownPeer),
                         u"INVITE sip:x SIP/2.0", {});
    MessageBlock::append(blockB, u"10:00:01.000", MessageBlock::outgoingSipHeader(MessageBlock::UnknownPeer),
                         u"SIP/2.0 200 OK", {});
    QStringList blocks;
    for (const QString& e : blockA)
        blocks.append(u"0 " + e);
    for (const QString& e : blockB)
        blocks.append(u"1 " + e);
    QTest::newRow("message blocks: one after the other") << QList<QStringList>{blockA, blockB} << blocks;
}

void TestSessionSearch::interleave()
{
    QFETCH(QList<QStringList>, sessions);
    QFETCH(QStringList, expected);
    QObject tab;
    QList<SipSession> list;
    QList<int> selection;
    // selected in reverse list order, so that selection order and list order differ
    for (const QStringList& lines : sessions)
        list.prepend(sessionOf(lines, QStringLiteral("s"), &tab));
    // For two sessions the list holds second, first and the selection is 1, 0. An implementation
    // that returned list indexes would swap the numbers and fail.
    for (int i = int(list.size()) - 1; i >= 0; --i)
        selection.append(i);
    const QList<SessionLine> lines = collectSessionLines(list, selection, {});
    QCOMPARE(texts(lines), expected);
    for (const SessionLine& l : lines)
        QCOMPARE(l.viewer.object(), &tab);
}

// Guards against a sort key that packs session and line number with room for only a million lines,
// which would let the second session slip in early.
void TestSessionSearch::interleaveBeyondAMillionLines()
{
    // Equal stamps keep line order past the millionth line too.
    const QString stamp = QStringLiteral("10:00:00.000  10.1.1.1  x");
    // 1000001 equal lines put the last one at index 1000000; the second session adds one more,
    // which makes 1000002.
    QStringList many(1000001, stamp);
    many.last() = stamp + QStringLiteral(" last of the first");
    const QList<SipSession> list{sessionOf(many), sessionOf({stamp + QStringLiteral(" second")})};
    const QList<SessionLine> lines = collectSessionLines(list, QList<int>{0, 1}, {});
    QCOMPARE(lines.size(), qsizetype(1000002));
    QCOMPARE(lines.at(1000000).text, many.last());
    QCOMPARE(lines.last().sessionIndex, 1);
}

void TestSessionSearch::deviceNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("device");

    QTest::newRow("web") << QStringLiteral("10.1.1.1-web") << QStringLiteral("10.1.1.1");
    QTest::newRow("tls") << QStringLiteral("10.1.1.1-tls") << QStringLiteral("10.1.1.1");
    // Only the last suffix is cut: "gw-web-tcp" loses "-tcp" and keeps "-web".
    QTest::newRow("one suffix only") << QStringLiteral("gw-web-tcp") << QStringLiteral("gw-web");
    // The suffix counts only at the very end of the name, so " (2)" behind it leaves the name
    // whole.
    QTest::newRow("tab suffix after the key")
        << QStringLiteral("10.1.1.1-tcp (2)") << QStringLiteral("10.1.1.1-tcp (2)");
    // The loopback and any addresses say nothing about a device, so both give an empty name.
    QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << QString();
    QTest::newRow("any") << QStringLiteral("0.0.0.0") << QString();
    QTest::newRow("plain") << QStringLiteral("SYSLOG") << QStringLiteral("SYSLOG");
}

void TestSessionSearch::deviceNames()
{
    QFETCH(QString, name);
    QFETCH(QString, device);
    QObject tab;
    int asked = 0;
    const QList<SipSession> list{
        sessionOf({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, QStringLiteral("s"), &tab)};
    // The callback answers with the name only for the session's own tab and counts its calls, so a
    // lookup per line would show as 3 instead of 1.
    const QList<SessionLine> lines = collectSessionLines(list, QList<int>{0}, [&](const ViewerRef& v) {
        ++asked;
        return v.object() == &tab ? name : QString();
    });
    QCOMPARE(asked, 1); // once per session, not per line
    for (const SessionLine& l : lines)
        QCOMPARE(l.device, device);
}

void TestSessionSearch::allUnknown()
{
    const QList<SipSession> list{sessionOf({}, unknownSessionId()), sessionOf({}, unknownSessionId()),
                                 sessionOf({}, QStringLiteral("x"))};
    bool flag = false;
    // The flag reports whether all selected sessions have the unknown id. It is written on both
    // outcomes: the second call, with "x" selected, turns the true left by the first into false.
    collectSessionLines(list, QList<int>{0, 1}, {}, &flag);
    QVERIFY(flag);
    collectSessionLines(list, QList<int>{0, 2}, {}, &flag);
    QVERIFY(!flag);
}

void TestSessionSearch::tableRows()
{
    // Rows of a sessions table: column 0 holds the 1-based session number.
    QStandardItemModel model(3, 2);
    for (int row = 0; row < 3; ++row) {
        // The numbers run backwards, 3, 2, 1, so table row and session number differ as they do in
        // a sorted table.
        model.setItem(row, 0, new QStandardItem(QString::number(3 - row)));
        model.setItem(row, 1, new QStandardItem(QStringLiteral("sid")));
    }
    const QList<SipSession> list{sessionOf({QStringLiteral("first")}), sessionOf({QStringLiteral("second")}),
                                 sessionOf({QStringLiteral("third")})};
    // The index passed is in column 1, yet the number is read from column 0 of that row: row 0
    // holds 3, which is list entry 2, "third". Its session index is 0, the place in the selection.
    const QList<SessionLine> lines = collectSessionLines(list, QModelIndexList{model.index(0, 1)}, {});
    QCOMPARE(texts(lines), QStringList{QStringLiteral("0 third")});
}

// Pins the block layout as text: sequence mark, header line, start line, header fields, end mark,
// each with its own newline.
void TestSessionSearch::messageBlockShape()
{
    QStringList one;
    MessageBlock::append(one, u"10:00:00.000", MessageBlock::incomingSipHeader(MessageBlock::UnknownPeer),
                         u"OPTIONS sip:x SIP/2.0", {});
    QCOMPARE(one,
             (QStringList{QStringLiteral("^^--SEQ--10:00:00.000\n"),
                          QStringLiteral(
                              "10:00:00.000  ---- Incoming SIP Message from 000.000.000.000:5060 to SIPInterface #1\n"),
                          QStringLiteral("OPTIONS sip:x SIP/2.0\n"), QStringLiteral("^^--END--\n")}));
    QStringList two;
    MessageBlock::append(two, u"10:00:00.000", MessageBlock::outgoingSipHeader(u"10.0.0.1:5060"), u"SIP/2.0 200 OK",
                         {QStringLiteral("Call-ID: c")});
    QCOMPARE(two.at(3), QStringLiteral("^^--Call-ID: c\n"));
    // Index 0 is the sequence mark and 1 the header line, so the start line is at 2 and the first
    // header field at 3.
    QCOMPARE(MessageBlock::startLineIndex(two, 0), 2);
    QVERIFY(MessageBlock::isStart(two.first()) && MessageBlock::isEnd(two.last()));
}

QUILLON_GUILESS_TEST_MAIN(TestSessionSearch)
#include "tst_sessionsearch.moc"
