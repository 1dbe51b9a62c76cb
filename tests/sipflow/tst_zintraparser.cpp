// The voice-bot connector's scan: where sessions start, their types, the names of sessions
// without a tag, which lines join them, their parties and the session under the cursor.

#include "DialectFixture.h"
#include "sipflow/parsers/ZintraParser.h"

#include <QTest>

using DialectFixture::tabOf;

namespace {

// Lines from a compact form (DialectFixture::compactLog) where a head "sid:text" is a tagged
// record and "-text" one without a tag; record k has [S=k + 1] and the time 10:00:0k+1.
QStringList botLog(const QStringList& spec)
{
    return DialectFixture::compactLog(
        spec, [](int k) { return QStringLiteral("10:00:%1.000").arg(k + 1, 2, 10, QLatin1Char('0')); },
        [](int k, const QString& s) {
            return s.startsWith(u'-')
                       ? s.mid(1)
                       : QStringLiteral("[S=%1] [SID=%2] %3").arg(k + 1).arg(s.section(u':', 0, 0), s.section(u':', 1));
        },
        QStringLiteral("10.1.1.9"));
}

const QString FromSbc = QStringLiteral("Incoming message from SBC 10.1.1.1:5060: {");

QString json(const QString& member, const QString& value)
{
    return QStringLiteral("    \"%1\": \"%2\",").arg(member, value);
}

QStringList ids(const QList<SipSession>& sessions)
{
    QStringList out;
    for (const SipSession& s : sessions)
        out.append(s.sid + u' ' + s.type + u' ' + QString::number(s.lines.size()));
    return out;
}

} // namespace

class TestZintraParser final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void types_data();
    void types();
    void sessionsWithoutTag();
    void whichLinesJoin();
    void partiesPerSession();
    void cursor_data();
    void cursor();
};

void TestZintraParser::types_data()
{
    QTest::addColumn<QStringList>("spec");
    QTest::addColumn<QStringList>("types");
    const QString dialOut = QStringLiteral("Incoming dialout message from services manager: {");
    QTest::newRow("from the SBC, then Init") << QStringList{u"a:"_qs + FromSbc, u'>' + json(u"message"_qs, u"Init"_qs)}
                                             << QStringList{QStringLiteral("INIT")};
    QTest::newRow("from the SBC, then Start")
        << QStringList{u"a:"_qs + FromSbc, u'>' + json(u"message"_qs, u"Start"_qs)}
        << QStringList{QStringLiteral("DIAL-IN")};
    QTest::newRow("from the SBC, then another message")
        << QStringList{u"a:"_qs + FromSbc, u'>' + json(u"message"_qs, u"Hello"_qs)}
        << QStringList{QStringLiteral("OTHER")};
    QTest::newRow("the first message member decides")
        << QStringList{u"a:"_qs + FromSbc, u'>' + json(u"message"_qs, u"Start"_qs),
                       u'>' + json(u"message"_qs, u"Init"_qs)}
        << QStringList{QStringLiteral("DIAL-IN")};
    QTest::newRow("the start line's own members are not read")
        << QStringList{u"a:"_qs + FromSbc + QStringLiteral(" \"message\": \"Init\"")}
        << QStringList{QStringLiteral("DIAL-IN")};
    QTest::newRow("a dial-out message: not retyped")
        << QStringList{u"a:"_qs + dialOut, u'>' + json(u"message"_qs, u"Init"_qs)}
        << QStringList{QStringLiteral("DIAL-OUT")};
    // one flag for the scan: the dial-out session's member answers the waiting dial-in
    QTest::newRow("after a dial-in, the next message member of any session")
        << QStringList{u"a:"_qs + FromSbc, u"b:"_qs + dialOut, u'>' + json(u"message"_qs, u"Init"_qs)}
        << QStringList{QStringLiteral("DIAL-IN"), QStringLiteral("INIT")};
    QTest::newRow("to the SBC, and the bots")
        << QStringList{u"a:Outgoing message to SBC 10.1.1.1:5060: {"_qs, u"b:Received message from bot: {"_qs,
                       u"c:Sent message to bot: {"_qs, u"d:Posting message to bot (https://bot/api/messages): {"_qs}
        << QStringList{QStringLiteral("OTHER"), QStringLiteral("OTHER"), QStringLiteral("OTHER"),
                       QStringLiteral("OTHER")};
}

void TestZintraParser::types()
{
    QFETCH(QStringList, spec);
    QFETCH(QStringList, types);
    QList<SipSession> sessions;
    ZintraParser().scan(tabOf(botLog(spec)), sessions, nullptr);
    QStringList found;
    for (const SipSession& s : std::as_const(sessions)) {
        found.append(s.type);
        QCOMPARE(s.kind, SessionKind::Zintra);
        QVERIFY(s.sidPrefix.isEmpty());
    }
    QCOMPARE(found, types);
}

void TestZintraParser::sessionsWithoutTag()
{
    const QStringList lines = botLog({
        u"-"_qs + FromSbc, // no tag yet: no-sid-0001, its lines begin with an empty one
        u"-timed, untagged"_qs, // joins it
        u"a:"_qs + FromSbc, // a tagged session: the next untagged one gets a new name
        u"-timed, untagged"_qs, // no-sid-0002 has no session yet: dropped
        u"-Outgoing message to SBC 10.1.1.1:5060: {"_qs, // no-sid-0002, behind the last tagged line
        u"-Sent message to bot: {"_qs, // no-sid-0002 again: a line of it
    });
    QList<SipSession> sessions;
    ZintraParser().scan(tabOf(lines), sessions, nullptr);
    QCOMPARE(ids(sessions), (QStringList{u"no-sid-0001 OTHER 3"_qs, u"a DIAL-IN 1"_qs, u"no-sid-0002 OTHER 3"_qs}));
    QCOMPARE(sessions.at(0).lines, (QStringList{QString(), lines.at(0), lines.at(1)}));
    QCOMPARE(sessions.at(2).lines, (QStringList{lines.at(2), lines.at(4), lines.at(5)}));
    QCOMPARE(sessions.at(0).time, u"10:00:01"_qs);
    QCOMPARE(sessions.at(1).time, u"10:00:03"_qs);
}

void TestZintraParser::whichLinesJoin()
{
    const QStringList lines = botLog({
        u"a:"_qs + FromSbc, u'>' + json(u"type"_qs, u"x"_qs), // a further line joins its session
        u"b:no start marker"_qs, u">dropped with it"_qs, // a tag without a session and no marker
        u"a:later line of a"_qs, // joins a by its tag
        u"=untimed, untagged"_qs, // goes with the line before
        u"=[S=9] [SID=a] a tagged line without a time"_qs, // joins a
    });
    QList<SipSession> sessions;
    ZintraParser().scan(tabOf(lines), sessions, nullptr);
    QCOMPARE(sessions.size(), 1);
    QCOMPARE(sessions.first().lines, (QStringList{lines.at(0), lines.at(1), lines.at(4), lines.at(5), lines.at(6)}));
}

void TestZintraParser::partiesPerSession()
{
    // Two calls whose messages interleave: each names its own parties.
    const QStringList lines = botLog({
        u"a:"_qs + FromSbc,
        u"b:"_qs + FromSbc,
        u"a:more"_qs,
        u'>' + json(u"caller"_qs, u"alice"_qs),
        u'>' + json(u"callee"_qs, QString()),
        u"b:more"_qs,
        u'>' + json(u"caller"_qs, u"bob"_qs),
        u'>' + json(u"callee"_qs, u"carol"_qs),
        u">    \"calleeHost\": \"10.2.2.2\","_qs,
        u"a:more"_qs,
        u'>' + json(u"callerHost"_qs, u"10.1.1.1"_qs),
        u'>' + json(u"callee"_qs, u"dave"_qs),
        u'>' + json(u"caller"_qs, u"not read again"_qs),
    });
    QList<SipSession> sessions;
    ZintraParser().scan(tabOf(lines), sessions, nullptr);
    QCOMPARE(sessions.size(), 2);
    QCOMPARE(sessions.at(0).shownFrom(), u"alice@10.1.1.1"_qs);
    QCOMPARE(sessions.at(0).shownTo(), u"dave"_qs); // an empty value left it open
    QCOMPARE(sessions.at(1).shownFrom(), u"bob"_qs);
    QCOMPARE(sessions.at(1).shownTo(), u"carol@10.2.2.2"_qs);
}

void TestZintraParser::cursor_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("result");
    QTest::newRow("on a further line of a tagged message") << 3 << 1;
    QTest::newRow("on a tagged line") << 0 << 0;
    QTest::newRow("on an untagged message") << 4 << -1;
}

void TestZintraParser::cursor()
{
    QFETCH(int, line);
    QFETCH(int, result);
    const QStringList lines = botLog({u"a:"_qs + FromSbc, u"b:"_qs + FromSbc, u">{"_qs, u">}"_qs, u"-"_qs + FromSbc});
    QCOMPARE(lines.size(), 5);
    QList<SipSession> sessions;
    QCOMPARE(ZintraParser().scan(tabOf(lines, line), sessions, nullptr), result);
    QCOMPARE(sessions.size(), 3);
}

QTEST_GUILESS_MAIN(TestZintraParser)
#include "tst_zintraparser.moc"
