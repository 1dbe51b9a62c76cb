// The two phone-dump scans: the byte counts of the SIP dumps (on SIPp's own sizes), the transport
// records of the Lync phone, and what both share: sessions by Call-ID, the type ranking, the cursor.

#include "DialectFixture.h"
#include "sipflow/parsers/IpPhoneParser.h"
#include "sipflow/parsers/LyncPhoneParser.h"

#include <QTest>

using namespace DialectFixture;

namespace {

// Each session as "Call-ID type from to", then its blocks' elements after the header.
QStringList outline(const QList<SipSession>& sessions)
{
    QStringList out;
    for (const SipSession& s : sessions) {
        // Four values joined by blanks, such as "c1 INVITE a@h b@h". An empty type or party would
        // show as two blanks in a row, so it cannot go unnoticed.
        out.append(QStringList{s.sid, s.type, s.shownFrom(), s.shownTo()}.join(u' '));
        for (const Block& b : blocksOf(s.lines))
            out.append(b.rest.join(u'|'));
    }
    return out;
}

// A short message: request or status line, From, To, Call-ID.
QStringList sip(const QString& first, const QString& callId)
{
    // Just enough for a session: transportRecords() and byteCount() show that a message lacking
    // From or To is dropped. The tag on From must not appear in the party that the scan reports.
    return {first, QStringLiteral("From: <sip:a@h>;tag=1"), QStringLiteral("To: <sip:b@h>"),
            QStringLiteral("Call-ID: ") + callId};
}

// Builds a sent message whose size follows from its lines, so that a dump of it announces a count
// that fits the text.
TraceMessage message(const QStringList& lines, const QString& time = QStringLiteral("10:00:00.100"))
{
    TraceMessage m;
    m.stamp = QStringLiteral("2026-12-26 ") + time;
    m.sent = true;
    m.lines = lines;
    for (const QString& l : lines)
        m.bytes += int(l.size()) + 2;
    // Each line counts its characters plus two for CR LF: "OPTIONS sip:h SIP/2.0" is 21 + 2 = 23.
    // Characters equal bytes only while the text stays ASCII.
    return m;
}

QList<TraceMessage> basicCall()
{
    const QList<TraceMessage> all = readTrace(sippFile(QStringLiteral("basic_uac.log")));
    // The trace holds more than one call. The first six messages must remain one complete call,
    // because the rows of byteCount() expect one session with six blocks.
    return all.mid(0, 6); // the first call
}

} // namespace

// byteCount() and cursorTime() use only the IP phone's dumps and transportRecords() only the Lync
// records, while typeRanking() runs both parsers over the same messages.
class TestPhoneDumps final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void byteCount_data();
    void byteCount();
    void typeRanking_data();
    void typeRanking();
    void cursorTime_data();
    void cursorTime();
    void transportRecords_data();
    void transportRecords();
};

void TestPhoneDumps::byteCount_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<int>("messages");
    QTest::addColumn<QStringList>("firstBody"); // the first block's lines after its header, when it is the dumped one

    const QList<TraceMessage> call = basicCall();
    const TraceMessage& invite = call.first();
    const QStringList whole = invite.lines;
    // Dumps the whole call but lets the row choose the size announced for the INVITE; -1 keeps the
    // real one. The other five messages keep their own sizes, so a change in the result comes from
    // the INVITE alone.
    const auto dumped = [&](int bytes) {
        Log log;
        ipPhoneDump(log, invite, bytes);
        for (qsizetype i = 1; i < call.size(); ++i)
            ipPhoneDump(log, call.at(i));
        return log;
    };
    QTest::newRow("SIPp's size: the whole message") << dumped(-1).lines() << 1 << 6 << whole;
    // Three times the real size would reach into the following messages. The next dump's first
    // line has to end the INVITE, or its block would swallow them and fewer than six would remain.
    QTest::newRow("a size beyond the text: up to the next dump") << dumped(invite.bytes * 3).lines() << 1 << 6 << whole;
    // 99999999999 is above 2147483647, the largest 32-bit int. With only its first line the INVITE
    // has no From and no To, so 5 of the 6 messages remain.
    QTest::newRow("a size too large for an int: the first line alone, dropped") << [&] {
        QStringList l = dumped(-1).lines();
        // The literal has to match the size that the dump announces for this INVITE. If the trace
        // changes, change it too; otherwise nothing is replaced and the row tests an ordinary
        // dump.
        l[0].replace(QStringLiteral("(514 bytes)"), QStringLiteral("(99999999999 bytes)"));
        return l;
    }() << 1 << 5 << QStringList{}; // the first block is the 180's
    // 80 bytes: the first line and Via use it up; no From, no To, so the message is dropped
    QTest::newRow("a short size: what it counts") << dumped(80).lines() << 1 << 5 << QStringList{};

    // The last SDP line cut into two records, the second within the count's slack.
    {
        Log log;
        TraceMessage cut = invite;
        cut.lines.last().chop(4); // "a=rtpmap:0 PCMU/" ... "8000"
        // The announced size stays that of the uncut message. The four characters chopped off are
        // therefore still owed when the record "8000" arrives, and it is joined to the last line
        // rather than put on a line of its own.
        cut.bytes = invite.bytes;
        ipPhoneDump(log, cut);
        log.record(invite.time(), QStringLiteral("zr_log_sip_msg: 8000"));
        QTest::newRow("a record cut in two joins its line") << log.lines() << 1 << 1 << whole;
    }
    // A record past the count's slack is not kept, but names the From that the message lacks.
    {
        Log log;
        // From is left out on purpose, and the Call-ID stands in its compact form "i:". On its own
        // this message would be dropped for want of a From.
        const TraceMessage m = message(
            {QStringLiteral("OPTIONS sip:h SIP/2.0"), QStringLiteral("To: <sip:b@h>"), QStringLiteral("i: c9")});
        // The size leaves 20 bytes over. The next record's text is 19 + 40 = 59 characters and
        // does not fit, so the expected body is m.lines without it; that the session exists at all
        // shows that its "f:" was read.
        ipPhoneDump(log, m, m.bytes + 20);
        log.record(m.time(), QStringLiteral("zr_log_sip_msg: f: <sip:a@h>;tag=1;") + QString(40, u'x'));
        QTest::newRow("a record past the count still names the parties") << log.lines() << 1 << 1 << m.lines;
    }
}

void TestPhoneDumps::byteCount()
{
    QFETCH(QStringList, lines);
    QFETCH(int, sessions);
    QFETCH(int, messages);
    QFETCH(QStringList, firstBody);
    QList<SipSession> found;
    IpPhoneParser().scan(tabOf(lines), found, nullptr);
    // QCOMPARE leaves the function on a mismatch, so first() below is reached only when there is a
    // session; each row expects one.
    QCOMPARE(found.size(), sessions);
    const QList<Block> blocks = blocksOf(found.first().lines);
    QCOMPARE(blocks.size(), messages);
    QCOMPARE(found.first().shownFrom().isEmpty(), false);
    QCOMPARE(found.first().shownTo().isEmpty(), false);
    // An empty list means no comparison: in those rows the INVITE was dropped and the first block
    // is a later message's.
    if (!firstBody.isEmpty())
        QCOMPARE(blocks.first().rest, firstBody);
}

void TestPhoneDumps::typeRanking_data()
{
    QTest::addColumn<QStringList>("firstLines");
    QTest::addColumn<QString>("type");
    const QString invite = QStringLiteral("INVITE sip:b@h SIP/2.0");
    const QString moved = QStringLiteral("SIP/2.0 302 Moved Temporarily");
    const QString refer = QStringLiteral("REFER sip:b@h SIP/2.0");
    // REFER outranks a redirect and a redirect outranks INVITE. The REFER, 302 row shows that rank
    // decides and not order, since the later 302 changes nothing.
    QTest::newRow("INVITE, 302, REFER") << QStringList{invite, moved, refer} << QStringLiteral("REFER");
    QTest::newRow("INVITE, 302") << QStringList{invite, moved} << QStringLiteral("REDIRECT");
    QTest::newRow("REFER, 302") << QStringList{refer, moved} << QStringLiteral("REFER");
    QTest::newRow("OPTIONS, INVITE") << QStringList{QStringLiteral("OPTIONS sip:h SIP/2.0"), invite}
                                     << QStringLiteral("INVITE");
    QTest::newRow("INVITE, OPTIONS") << QStringList{invite, QStringLiteral("OPTIONS sip:h SIP/2.0")}
                                     << QStringLiteral("INVITE");
    // A status outside the redirects gives no type, so the session stays open for the first
    // request that follows.
    QTest::newRow("200, NOTIFY") << QStringList{QStringLiteral("SIP/2.0 200 OK"),
                                                QStringLiteral("NOTIFY sip:h SIP/2.0")}
                                 << QStringLiteral("NOTIFY");
}

void TestPhoneDumps::typeRanking()
{
    QFETCH(QStringList, firstLines);
    QFETCH(QString, type);
    // Both logs get the same messages under the one Call-ID c1, so each parser must end with a
    // single session and the same type.
    Log dumps, lync;
    for (const QString& first : firstLines) {
        const TraceMessage m = message(sip(first, QStringLiteral("c1")));
        ipPhoneDump(dumps, m);
        lyncMessage(lync, m);
    }
    // A plain array lets each pair be built in place. A container filled from a braced list would
    // have to copy its elements, which a unique_ptr does not allow.
    const std::pair<std::unique_ptr<SessionScan>, QStringList> runs[] = {
        {std::make_unique<IpPhoneParser>(), dumps.lines()}, {std::make_unique<LyncPhoneParser>(), lync.lines()}};
    for (const auto& [scan, lines] : runs) {
        QList<SipSession> sessions;
        scan->scan(tabOf(lines), sessions, nullptr);
        QCOMPARE(sessions.size(), 1);
        QCOMPARE(sessions.first().type, type);
        QCOMPARE(sessions.first().kind, scan->kind());
    }
}

void TestPhoneDumps::cursorTime_data()
{
    QTest::addColumn<int>("line");
    // Each message takes four lines: c1 on 0 to 3, c2 on 4 to 7 and 8 to 11, and the untimed c3 on
    // 12 to 15. The results are the sessions' indexes 0, 1 and 2.
    QTest::addColumn<int>("result");
    // c1 at 10:00:01, c2 at 10:00:01.900 and 10:00:03, c3 untimed
    QTest::newRow("on the dump of a second that two sessions share: the later message's") << 0 << 1;
    QTest::newRow("a second of its own") << 8 << 1;
    QTest::newRow("an untimed line: the untimed dumps") << 12 << 2;
}

void TestPhoneDumps::cursorTime()
{
    QFETCH(int, line);
    QFETCH(int, result);
    Log log;
    // The times .100 and .900 fall in the same second. With the cursor on this dump the expected
    // result is c2, so whole seconds are compared and the later match wins.
    ipPhoneDump(log, message(sip(QStringLiteral("INVITE sip:b@h SIP/2.0"), QStringLiteral("c1")),
                             QStringLiteral("10:00:01.100")));
    ipPhoneDump(log, message(sip(QStringLiteral("INVITE sip:b@h SIP/2.0"), QStringLiteral("c2")),
                             QStringLiteral("10:00:01.900")));
    ipPhoneDump(log,
                message(sip(QStringLiteral("SIP/2.0 200 OK"), QStringLiteral("c2")), QStringLiteral("10:00:03.000")));
    QStringList lines = log.lines();
    // an untimed dump line (a tab of raw text)
    const TraceMessage untimed = message(sip(QStringLiteral("OPTIONS sip:h SIP/2.0"), QStringLiteral("c3")));
    // Written by hand because the records of Log carry a time. The size is the message's real one,
    // and the remaining lines follow with one blank in front.
    lines.append(QStringLiteral("zr_log_sip_msg: SIP MSG --> (%1 bytes) :: OPTIONS sip:h SIP/2.0").arg(untimed.bytes));
    for (qsizetype i = 1; i < untimed.lines.size(); ++i)
        lines.append(u' ' + untimed.lines.at(i));
    QCOMPARE(lines.size(), 16);
    QList<SipSession> sessions;
    QCOMPARE(IpPhoneParser().scan(tabOf(lines, line), sessions, nullptr), result);
    QCOMPARE(sessions.size(), 3);
    // An untimed dump leaves the session's time empty; no time is borrowed from the dumps before
    // it.
    QCOMPARE(sessions.at(2).time, QString());
}

void TestPhoneDumps::transportRecords_data()
{
    QTest::addColumn<QStringList>("after"); // records after the INVITE's arrow record, as tag texts
    QTest::addColumn<QStringList>("outline");
    const QString tag = lyncTag();
    // Five blanks after the tag belong to the record and are removed; the rows with another number
    // of blanks build on that.
    const QStringList headers{tag + QStringLiteral("     From: <sip:a@h>;tag=1"),
                              tag + QStringLiteral("     To: <sip:b@h>"), tag + QStringLiteral("     Call-ID: c1")};
    const QString session = QStringLiteral("c1 INVITE a@h b@h");
    const QString body = QStringLiteral("From: <sip:a@h>;tag=1|To: <sip:b@h>|Call-ID: c1");
    // With six blanks, five go and one stays, so an indented line keeps its indent: "| indented".
    QTest::newRow("six blanks keep one") << QStringList(headers) + QStringList{tag + QStringLiteral("      indented")}
                                         << QStringList{session, body + QStringLiteral("| indented")};
    // Both records are kept as empty lines of the message, one bar each, so the expected body ends
    // in "||".
    QTest::newRow("blanks alone, or the tag alone: an empty line")
        << QStringList(headers) + QStringList{tag + QStringLiteral("   "), tag}
        << QStringList{session, body + QStringLiteral("||")};
    // Up to four lines without the tag may come between two records of a message. They are not
    // kept, and To and Call-ID still reach it.
    QTest::newRow("four other lines keep it open")
        << QStringList{headers.at(0),       QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                       QStringLiteral("d"), headers.at(1),       headers.at(2)}
        << QStringList{session, body};
    QTest::newRow("the fifth closes it, and a continuation then starts nothing")
        << QStringList{headers.at(0),       headers.at(1),       headers.at(2),
                       QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                       QStringLiteral("d"), QStringLiteral("e"), tag + QStringLiteral("     Call-ID: c2")}
        << QStringList{session, body};
    // The empty record is kept as a line, hence the trailing bar, but it also counts: with a, b, c
    // and d it makes five, so the message is closed and c2 is not taken.
    QTest::newRow("an empty record counts as the first of such a run")
        << QStringList{headers.at(0),
                       headers.at(1),
                       headers.at(2),
                       tag + QStringLiteral("  "),
                       QStringLiteral("a"),
                       QStringLiteral("b"),
                       QStringLiteral("c"),
                       QStringLiteral("d"),
                       tag + QStringLiteral("     Call-ID: c2")}
        << QStringList{session, body + u'|'};
    // Both Call-ID lines stay in the body; only the session's name follows the later one.
    QTest::newRow("the last of two Call-IDs names the session")
        << QStringList(headers) + QStringList{tag + QStringLiteral("     Call-ID: c7")}
        << QStringList{QStringLiteral("c7 INVITE a@h b@h"), body + QStringLiteral("|Call-ID: c7")};
    QTest::newRow("no To: dropped") << QStringList{headers.at(0), headers.at(2)} << QStringList{};
}

void TestPhoneDumps::transportRecords()
{
    QFETCH(QStringList, after);
    QFETCH(QStringList, outline);
    Log log;
    // The arrow record opens the message and carries its first line. The rows list only what
    // follows it.
    log.record(QStringLiteral("10:00:00.100"), lyncTag() + QStringLiteral(" --> INVITE sip:b@h SIP/2.0"));
    for (const QString& text : after)
        log.record(QStringLiteral("10:00:00.100"), text);
    QList<SipSession> sessions;
    LyncPhoneParser().scan(tabOf(log.lines()), sessions, nullptr);
    QStringList expected = outline;
    // The common request line is added here rather than in every row. Element 0 is the session
    // line and element 1 its block; the row for a dropped message has neither, so it must be
    // skipped.
    if (!expected.isEmpty())
        expected[1].prepend(QStringLiteral("INVITE sip:b@h SIP/2.0|"));
    // The "::" is needed because the fetched variable of the same name hides the helper function
    // in this scope.
    QCOMPARE(::outline(sessions), expected);
}

QTEST_GUILESS_MAIN(TestPhoneDumps)
#include "tst_phonedumps.moc"
