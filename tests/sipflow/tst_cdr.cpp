/*
 * Checks how a CDR line of an SBC log becomes a record, and which record gives a session its
 * termination reason. The rows build their lines from numbered columns, so an expected value such
 * as c11 tells which column a field was read from. The first test takes one line through CdrLine:
 * split into columns, find the session id, parse. The second runs SbcScan over a whole log with a
 * call and two records, and looks at what the session keeps.
 */
#include "SbcFixture.h"
#include "sipflow/Cdr.h"
#include "sipflow/parsers/SbcScan.h"

#include <QTest>

using SbcFixture::numberedCdr;
using Values = QList<std::pair<int, QString>>;

namespace {

// Stands before the first bar and is no column. A parsed record must hand it back unchanged as
// lineHead, with its closing blank.
const QString Head = QStringLiteral("10:00:05.100  10.1.1.1  local1.info    [S=9] ");

// Twenty fields give nineteen bars even when all are empty, so a parsed record can't be taken for
// the empty text that stands for a dropped one. The order here is the order of the expected
// strings.
QString members(const Cdr& r)
{
    return QStringList{r.recordType,  r.callId,   r.leg,        r.source,        r.destination,
                       r.duration,    r.termSide, r.termReason, r.setupTime,     r.connectTime,
                       r.releaseTime, r.ipGroup,  r.mediaRealm, r.directMedia,   r.sbcColumn34,
                       r.legDetail,   r.trunk,    r.bChannel,   r.gatewayColumn, r.coder}
        .join(u'|');
}

// Columns count from 0: a line of 39 columns ends with c38. The values replace the numbered text
// at their column.
QString lineOf(int count, const Values& values)
{
    return Head + u'|' + numberedCdr(count, values).join(u'|');
}

// The least an SBC record needs to be kept, given enough columns. The blanks after CALL_END and
// SBC show that columns are compared trimmed, and sessionReason() recognises an SBC record by that
// same untrimmed text.
Values sbc(const QString& side = QStringLiteral("LCL"), const QString& reason = QStringLiteral("NORMAL_CALL_CLEAR"))
{
    return {{1, QStringLiteral("CALL_END ")}, {2, QStringLiteral("SBC ")}, {16, side}, {17, reason}};
}

} // namespace

// The alias is needed in macros such as this one and QFETCH, since the comma in std::pair<int,
// QString> would split their argument.
Q_DECLARE_METATYPE(Values)

class TestCdr final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void records_data();
    void records();
    void sessionReason_data();
    void sessionReason();
};

void TestCdr::records_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<Values>("values");
    QTest::addColumn<bool>("cdrLine");
    QTest::addColumn<QString>("sessionId");
    QTest::addColumn<QString>("expected"); // members(), empty when the record is dropped

    // The columns that each SBC record with default values fills. What follows are leg detail and
    // the four gateway fields, which stay empty apart from the leg detail at 39 columns.
    const QString sbcCommon =
        QStringLiteral("SBC|c03|c05|c11|c13|c15|local|NORMAL_CALL_CLEAR|c19|c20|c21|c26|c31|c32|c34|");
    QTest::newRow("SBC, 35 columns") << 35 << sbc() << true << QStringLiteral("c04")
                                     << sbcCommon + QStringLiteral("||||");
    QTest::newRow("SBC, 38 columns: no leg detail")
        << 38 << sbc() << true << QStringLiteral("c04") << sbcCommon + QStringLiteral("||||");
    // Leg detail is column 38, so it takes 39 columns to have one; with 38 the field stays empty
    // and the record is still kept.
    QTest::newRow("SBC, 39 columns: leg detail")
        << 39 << sbc() << true << QStringLiteral("c04") << sbcCommon + QStringLiteral("c38||||");
    QTest::newRow("SBC legs and GWAPP_ reason")
        << 35
        << (sbc(QStringLiteral("RMT"), QStringLiteral("GWAPP_USER_BUSY")) << std::pair{5, QStringLiteral(" LCL ")})
        << true << QStringLiteral("c04")
        << QStringLiteral("SBC|c03|local|c11|c13|c15|remote|USER_BUSY|c19|c20|c21|c26|c31|c32|c34|||||");
    // Runs of blanks and tabs inside the group name shrink to one blank when the line is parsed.
    QTest::newRow("SBC, simplified groups")
        << 35 << (sbc() << std::pair{26, QStringLiteral("  IP  Group\t1 ")}) << true << QStringLiteral("c04")
        << QStringLiteral("SBC|c03|c05|c11|c13|c15|local|NORMAL_CALL_CLEAR|c19|c20|c21|IP Group 1|c31|c32|c34|||||");
    QTest::newRow("SBC, 34 columns: too few") << 34 << sbc() << true << QStringLiteral("c04") << QString();
    QTest::newRow("SBC, reason not a word")
        << 35 << sbc(QStringLiteral("LCL"), QStringLiteral("Normal")) << true << QStringLiteral("c04") << QString();
    // A single upper-case word is not enough for a reason, so the record is dropped although the
    // line still counts as a CDR line with a session id. The reasons that pass in these rows are
    // words joined by underscores.
    QTest::newRow("SBC, one word reason")
        << 35 << sbc(QStringLiteral("LCL"), QStringLiteral("NORMAL")) << true << QStringLiteral("c04") << QString();

    // Gateway: columns counted from 5 when column 8 holds a word, else from 6.
    const QString b5 =
        QStringLiteral("Abc|c32|c09|c14|c18|c20|remote|NORMAL_CALL_CLEAR|c33|c34|c35||||||c04|c05|c07|c21");
    QTest::newRow("gateway b=5, test on 25/26") << 37
                                                << Values{{1, QStringLiteral("CALL_END")},
                                                          {2, QStringLiteral("GW")},
                                                          {8, QStringLiteral("Abc")},
                                                          {25, QStringLiteral("RMT")},
                                                          {26, QStringLiteral("NORMAL_CALL_CLEAR")}}
                                                << true << QStringLiteral("c03") << b5;
    // With the base at 6 each field sits one column further than at 5: the call id moves from c32
    // to c33 and the release time from c35 to c36. Column 4, the trunk at base 5, becomes the leg
    // detail here.
    const QString b6 = QStringLiteral("c09|c33|c10|c15|c19|c21|local|NO_ANSWER|c34|c35|c36|||||c04|c05|c06|c08|c22");
    QTest::newRow("gateway b=6, test on 26/27")
        << 37
        << Values{{1, QStringLiteral("CALL_END")}, {26, QStringLiteral("LCL")}, {27, QStringLiteral("GWAPP_NO_ANSWER")}}
        << true << QStringLiteral("c03") << b6;
    // Column 16 holds no LCL or RMT, so the gateway layout is tried and columns 26 and 27 pass.
    // The session id still follows column 2 and stays c04, where a gateway line would give c03.
    QTest::newRow("SBC whose column 16 fails, tried as gateway")
        << 37
        << (sbc(QStringLiteral("c16"), QStringLiteral("c17"))
            << std::pair{26, QStringLiteral("LCL")} << std::pair{27, QStringLiteral("NO_ANSWER")})
        << true << QStringLiteral("c04")
        << QStringLiteral("c09|c33|c10|c15|c19|c21|local|NO_ANSWER|c34|c35|c36|||||c04|c05|c06|c08|c22");
    QTest::newRow("gateway, 36 columns: too few")
        << 36 << Values{{1, QStringLiteral("CALL_END")}, {25, QStringLiteral("RMT")}, {26, QStringLiteral("A_B")}}
        << true << QStringLiteral("c03") << QString();

    QTest::newRow("9 columns: no CDR line")
        << 9 << Values{{1, QStringLiteral("CALL_END")}} << false << QString() << QString();
    QTest::newRow("column 1 is another record")
        << 40 << Values{{1, QStringLiteral("CALL_START")}} << false << QString() << QString();
}

void TestCdr::records()
{
    QFETCH(int, count);
    QFETCH(Values, values);
    QFETCH(bool, cdrLine);
    QFETCH(QString, sessionId);
    QFETCH(QString, expected);
    // The columns are views into this string, so it must be kept in a variable that outlives them.
    const QString line = lineOf(count, values);
    const std::optional<QList<QStringView>> columns = CdrLine::columns(line);
    QCOMPARE(columns.has_value(), cdrLine);
    // Nothing further can be asked of a line that is no CDR line, and the optional must not be
    // read.
    if (!columns)
        return;
    QCOMPARE(columns->size(), qsizetype(count));
    QCOMPARE(CdrLine::sessionId(*columns), sessionId);
    const std::optional<Cdr> record = CdrLine::parse(*columns);
    QCOMPARE(record ? members(*record) : QString(), expected);
    if (record)
        QCOMPARE(record->lineHead, Head);
}

// For an SBC call the remote leg's reason wins in either order, and among local legs the first one
// counts. For a gateway call the last record wins.
void TestCdr::sessionReason_data()
{
    QTest::addColumn<QList<Values>>("records");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("kept");

    const Values localA = sbc(QStringLiteral("LCL"), QStringLiteral("REASON_A")) << std::pair{5, QStringLiteral("LCL")};
    const Values remoteB = sbc(QStringLiteral("LCL"), QStringLiteral("REASON_B"))
                           << std::pair{5, QStringLiteral("RMT")};
    const Values localC = sbc(QStringLiteral("LCL"), QStringLiteral("REASON_C")) << std::pair{5, QStringLiteral("LCL")};
    QTest::newRow("SBC local then remote") << QList<Values>{localA, remoteB} << QStringLiteral("REASON_B") << 2;
    QTest::newRow("SBC remote then local") << QList<Values>{remoteB, localA} << QStringLiteral("REASON_B") << 2;
    QTest::newRow("SBC locals: the first") << QList<Values>{localA, localC} << QStringLiteral("REASON_A") << 2;
    // XXX is no side, and columns 26 and 27 keep their numbered text, so the record fails in both
    // layouts. It is not kept and gives no reason.
    QTest::newRow("SBC dropped record") << QList<Values>{sbc(QStringLiteral("XXX")), localA}
                                        << QStringLiteral("REASON_A") << 1;
    const auto gw = [](const QString& reason) {
        return Values{
            {1, QStringLiteral("CALL_END")}, {3, QStringLiteral("s1")}, {26, QStringLiteral("RMT")}, {27, reason}};
    };
    QTest::newRow("gateway: the last") << QList<Values>{gw(QStringLiteral("REASON_A")), gw(QStringLiteral("REASON_B"))}
                                       << QStringLiteral("REASON_B") << 2;
}

void TestCdr::sessionReason()
{
    QFETCH(QList<Values>, records);
    QFETCH(QString, reason);
    SbcFixture::Log log;
    log.message(
        QStringLiteral("10:00:00.000"), QStringLiteral("s1"), true, QStringLiteral("10.0.0.5:5060"), 0,
        {QStringLiteral("INVITE sip:b@y SIP/2.0"), QStringLiteral("From: <sip:a@x>"), QStringLiteral("Call-ID: c")});
    for (Values v : records) {
        // The session id is in column 4 of an SBC record and in column 3 of a gateway one. The
        // gateway rows already bring theirs, so only SBC records get it here.
        if (v.contains(std::pair{2, QStringLiteral("SBC ")}))
            v.append({4, QStringLiteral("s1")});
        log.cdr(QStringLiteral("10:00:05.000"), numberedCdr(39, v));
    }
    // a CDR moves the scan to its session; the record line itself is none of its lines
    log.more(QStringLiteral("continuation"));
    QList<SipSession> sessions;
    TabText tab;
    tab.lines = log.lines();
    SbcScan().scan(tab, sessions, nullptr);
    QCOMPARE(sessions.size(), 1);
    QCOMPARE(sessions.at(0).termReason, reason);
    QFETCH(int, kept);
    QCOMPARE(sessions.at(0).cdrs.size(), kept);
    // The count is the same in each row although two records are logged each time, which shows
    // that record lines stay out of the session. The continuation after them is its last line.
    QCOMPARE(sessions.at(0).lines.size(), 5);
    QCOMPARE(sessions.at(0).lines.last(), log.lines().last());
}

QTEST_GUILESS_MAIN(TestCdr)
#include "tst_cdr.moc"
