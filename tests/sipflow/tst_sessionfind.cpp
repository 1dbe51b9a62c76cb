/*
 * Checks session filtering and row search against a small fixed table. The data-driven tests feed
 * one row of input at a time either to the time parser or, through a freshly filled model, to a
 * matcher run over every row. The remaining tests cover a model built without the term reason
 * column and the stepping search from a current row. Expected results are row indexes into the
 * shared fixture, so changing the order or the texts of its sessions changes what nearly all the
 * tests should expect.
 */
#include "sipflow/SessionFind.h"
#include "sipflow/SessionTableModel.h"

#include <QTest>

// Registers the type with Qt's meta-type system so that it can be a test data column; the macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(FindCriteria)

namespace {

SipSession session(const QString& sid, const QString& type, const QString& time, const QString& from, const QString& to,
                   const QString& reason)
{
    SipSession s;
    s.sid = sid;
    s.type = type;
    s.time = time;
    s.incomingFrom = from;
    s.outgoingTo = to;
    s.termReason = reason;
    return s;
}

// Row 0 has a tagged SID, an upper-case From and milliseconds; row 1 has the same From in lower
// case; row 2 has a date before its time; row 3 has only a SID and a type, so it shows how empty
// cells fare.
QList<SipSession> fixture(bool withReasons)
{
    const QString busy = withReasons ? QStringLiteral("USER_BUSY") : QString();
    return {
        session(QStringLiteral("[SID=ab:1]"), QStringLiteral("INVITE"), QStringLiteral("12:34:56.789"),
                QStringLiteral("ABC@x"), QStringLiteral("bob@y"),
                withReasons ? QStringLiteral("NORMAL_CALL_CLEAR") : QString()),
        session(QStringLiteral("cd:2"), QStringLiteral("REGISTER"), QStringLiteral("09:00:00"), QStringLiteral("abc@x"),
                QStringLiteral("reg@y"), QString()),
        session(QStringLiteral("ef:3"), QStringLiteral("INVITE"), QStringLiteral("03/17 23:59:59"),
                QStringLiteral("zed"), QStringLiteral("bob@z"), busy),
        session(QStringLiteral("gh:4"), QStringLiteral("OPTIONS"), QString(), QString(), QString(), QString()),
    };
}

// Collects the matching rows in ascending order, so the expected lists must be ascending too.
QList<int> matching(const QAbstractItemModel& model, const FindCriteria& c)
{
    const SessionMatcher matcher(c);
    QList<int> rows;
    for (int r = 0; r < model.rowCount(); ++r)
        if (matcher.matches(model, r))
            rows.append(r);
    return rows;
}

} // namespace

class TestSessionFind final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot with its _data slot by name and runs the test once per data row, so
    // both must be renamed together.
    void timeOfDay_data();
    void timeOfDay();
    void criteria_data();
    void criteria();
    void termReasonNeedsItsColumn();
    void searchDirections();
};

void TestSessionFind::timeOfDay_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("anyDigit");
    QTest::addColumn<QList<int>>("hms");
    QTest::newRow("plain") << QStringLiteral("12:34:56") << true << QList<int>{12, 34, 56};
    QTest::newRow("milliseconds: the seconds still count")
        << QStringLiteral("12:34:56.789") << true << QList<int>{12, 34, 56};
    QTest::newRow("a date before the time") << QStringLiteral("03/17 12:34:56") << true << QList<int>{12, 34, 56};
    QTest::newRow("hours only") << QStringLiteral("12") << true << QList<int>{12, 0, 0};
    // One digit anywhere is enough for true; the parts that fail to convert become 0.
    QTest::newRow("parts that do not convert") << QStringLiteral("ab:12:x") << true << QList<int>{0, 12, 0};
    QTest::newRow("too large for an int") << QStringLiteral("99999999999:1:2") << true << QList<int>{0, 1, 2};
    QTest::newRow("a cleared field") << QStringLiteral("::") << false << QList<int>{0, 0, 0};
    QTest::newRow("empty") << QString() << false << QList<int>{0, 0, 0};
}

void TestSessionFind::timeOfDay()
{
    QFETCH(QString, text);
    QFETCH(bool, anyDigit);
    QFETCH(QList<int>, hms);
    // Starting from -1 proves that the parser writes all three values, even when it returns false.
    int h = -1, m = -1, s = -1;
    QCOMPARE(parseTimeOfDay(text, h, m, s), anyDigit);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    QCOMPARE((QList<int>{h, m, s}), hms);
}

void TestSessionFind::criteria_data()
{
    QTest::addColumn<FindCriteria>("criteria");
    QTest::addColumn<QList<int>>("rows");
    const FindCriteria none;
    // Each call edits its own copy of the defaults, so a data row sets just the fields it is
    // about.
    const auto with = [&none](auto set) {
        FindCriteria c = none;
        set(c);
        return c;
    };
    QTest::newRow("defaults: every row") << none << QList<int>{0, 1, 2, 3};
    QTest::newRow("From in any case") << with([](FindCriteria& c) { c.fromText = QStringLiteral("abc"); })
                                      << QList<int>{0, 1};
    QTest::newRow("From, case matched") << with([](FindCriteria& c) {
        c.fromText = QStringLiteral("abc");
        c.matchCase = true;
    }) << QList<int>{1};
    QTest::newRow("SID without its tag") << with([](FindCriteria& c) { c.sidText = QStringLiteral("ab:1"); })
                                         << QList<int>{0};
    QTest::newRow("type part") << with([](FindCriteria& c) { c.typeText = QStringLiteral("INV"); }) << QList<int>{0, 2};
    // Criteria combine with AND: "bob" alone fits rows 0 and 2, and "busy" leaves row 2.
    QTest::newRow("To and term reason") << with([](FindCriteria& c) {
        c.toText = QStringLiteral("bob");
        c.termReasonText = QStringLiteral("busy");
    }) << QList<int>{2};
    // The bound is inclusive and ignores milliseconds: 12:34:56.789 in row 0 still meets a start
    // of 12:34:56.
    QTest::newRow("start on the second") << with([](FindCriteria& c) { c.startTime = QStringLiteral("12:34:56"); })
                                         << QList<int>{0, 2};
    QTest::newRow("start a second later")
        << with([](FindCriteria& c) { c.startTime = QStringLiteral("12:34:57"); }) << QList<int>{2};
    // Row 3 has no time yet passes an end bound, while the start bounds above exclude it, as if
    // its time were 00:00:00.
    QTest::newRow("end a second earlier")
        << with([](FindCriteria& c) { c.endTime = QStringLiteral("12:34:55"); }) << QList<int>{1, 3};
    QTest::newRow("a dated cell by its time")
        << with([](FindCriteria& c) { c.startTime = QStringLiteral("23:00:00"); }) << QList<int>{2};
    // Text without digits must switch the bound off. An end taken as 00:00:00 would drop rows 0 to
    // 2.
    QTest::newRow("cleared start and end: no bounds") << with([](FindCriteria& c) {
        c.startTime = QStringLiteral("::");
        c.endTime = QStringLiteral("::");
    }) << QList<int>{0, 1, 2, 3};
    QTest::newRow("cleared end, start kept") << with([](FindCriteria& c) {
        c.startTime = QStringLiteral("10:00:00");
        c.endTime = QStringLiteral("::");
    }) << QList<int>{0, 2};
}

void TestSessionFind::criteria()
{
    QFETCH(FindCriteria, criteria);
    QFETCH(QList<int>, rows);
    SessionTableModel model;
    model.setSessions(fixture(true), true);
    QCOMPARE(matching(model, criteria), rows);
}

void TestSessionFind::termReasonNeedsItsColumn()
{
    SessionTableModel model;
    // Row 0 does hold NORMAL_CALL_CLEAR, so the empty result comes from the absent column and not
    // from the data.
    model.setSessions(fixture(true), false); // CDRs not shown: six columns
    FindCriteria c;
    c.termReasonText = QStringLiteral("NORMAL");
    QVERIFY(matching(model, c).isEmpty());
}

void TestSessionFind::searchDirections()
{
    SessionTableModel model;
    model.setSessions(fixture(true), true);
    FindCriteria c;
    c.fromText = QStringLiteral("abc"); // rows 0 and 1
    // The predicate tells the search which rows are hidden.
    const auto none = [](int) { return false; };
    const auto hidden1 = [](int row) { return row == 1; };
    QCOMPARE(findSessionRow(model, -1, true, none, c), 0); // no current row: from the top
    QCOMPARE(findSessionRow(model, 0, true, none, c), 1);
    // Row 1 is the last match. The search neither returns the current row nor wraps round to row
    // 0.
    QCOMPARE(findSessionRow(model, 1, true, none, c), -1);
    QCOMPARE(findSessionRow(model, 3, false, none, c), 1);
    QCOMPARE(findSessionRow(model, 0, false, none, c), -1);
    QCOMPARE(findSessionRow(model, 0, true, hidden1, c), -1); // a hidden match is skipped
    // Going up from row 3, the search passes hidden row 1 and carries on to row 0.
    QCOMPARE(findSessionRow(model, 3, false, hidden1, c), 0);
    QCOMPARE(findSessionRow(model, 0, true, none, FindCriteria()), 1); // the defaults: the next row
}

// Runs the tests without a GUI application. The moc include below is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSessionFind)
#include "tst_sessionfind.moc"
