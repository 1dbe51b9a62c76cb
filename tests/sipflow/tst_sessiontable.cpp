/*
 * Tests the table of sessions as a model, its type filter, its CSV export and the removal of tags
 * from log lines, without opening a window. The helper session() builds the input; it goes through
 * SessionTableModel::setSessions and is read back by cell, by counter or, behind a sort proxy, as
 * CSV text. A model remembers across setSessions calls whether it has the seventh column, so the
 * order of those calls matters inside a test. The filter and tag tests call free functions and
 * need no model.
 */
#include "sipflow/SessionTableModel.h"
#include "sipflow/SipTags.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QSortFilterProxyModel>
#include <QTest>

namespace {

// The parties are passed as both From values and then both To values, incoming before outgoing
// each time. The time is the same for each session, so the expected rows can hold it as a
// constant.
SipSession session(const QString& sid, const QString& type, const QString& inFrom = QString(),
                   const QString& outFrom = QString(), const QString& inTo = QString(),
                   const QString& outTo = QString(), const QString& reason = QString(),
                   SessionKind kind = SessionKind::Sbc)
{
    SipSession s;
    s.sid = sid;
    s.type = type;
    s.time = QStringLiteral("10:00:00");
    s.incomingFrom = inFrom;
    s.outgoingFrom = outFrom;
    s.incomingTo = inTo;
    s.outgoingTo = outTo;
    s.termReason = reason;
    s.kind = kind;
    return s;
}

// Reads as many cells as the model has columns at that moment, so an unexpected seventh column
// also makes a comparison fail.
QStringList rowTexts(const QAbstractItemModel& model, int row)
{
    QStringList out;
    for (int c = 0; c < model.columnCount(); ++c)
        out.append(model.index(row, c).data().toString());
    return out;
}

} // namespace

// Lets a SipSession be the type of a test data column. The macro specializes a Qt template and so
// must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(SipSession)

class TestSessionTable final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void modelContract();
    void cells_data();
    void cells();
    void counters();
    void showFilter_data();
    void showFilter();
    void showEntriesFollowTheKinds();
    void termReasonColumnStays();
    void csvQuotesAndSkipsHiddenRows();
    void stripTags_data();
    void stripTags();
};

// Runs Qt's model testers on the model and on a sort proxy above it while the contents are
// replaced. A missing or misplaced reset signal would be reported as a test failure.
void TestSessionTable::modelContract()
{
    SessionTableModel model;
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.sort(0, Qt::DescendingOrder);
    // The testers are attached before the first setSessions, because they can only check changes
    // that happen while they listen.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<SipSession> sessions;
    // Twelve sessions take the numbers into two digits, where text order and number order differ.
    // Only the session with sid "5" has a reason, which is enough for the extra column.
    for (int i = 0; i < 12; ++i)
        sessions.append(session(QString::number(i), QStringLiteral("INVITE"), {}, {}, {}, {},
                                i == 5 ? QStringLiteral("NORMAL_CALL_CLEAR") : QString()));
    model.setSessions(sessions, false);
    model.setSessions(sessions, true); // the reset also adds the seventh column
    QCOMPARE(model.columnCount(), 7);
    // "#" is an integer: 10 sorts after 9
    QCOMPARE(proxy.index(0, 0).data().toInt(), 12);
    // Descending order gives 12, 11, 10, 9. Sorted as text, 9 would be at the top.
    QCOMPARE(proxy.index(3, 0).data().toInt(), 9);
    // Numbers start at 1: 12 is the last session, with sid "11", while 0 and 13 lie outside and
    // give null.
    QCOMPARE(model.sessionNumber(12)->sid, QStringLiteral("11"));
    QVERIFY(!model.sessionNumber(0));
    QVERIFY(!model.sessionNumber(13));
    model.setSessions({}, true);
    QCOMPARE(model.rowCount(), 0);
}

// The From cell prefers the incoming value and the To cell the outgoing one; each falls back to
// the other when its first choice is empty.
void TestSessionTable::cells_data()
{
    QTest::addColumn<SipSession>("s");
    QTest::addColumn<QStringList>("cells");
    // All four parties are set, so the choice shows: a@x is the incoming From and d@y the outgoing
    // To.
    QTest::newRow("tag removed from the id")
        << session(QStringLiteral("[SID=ab:12]"), QStringLiteral("INVITE"), QStringLiteral("a@x"),
                   QStringLiteral("b@x"), QStringLiteral("c@y"), QStringLiteral("d@y"))
        << QStringList{QStringLiteral("1"),        QStringLiteral("ab:12"), QStringLiteral("INVITE"),
                       QStringLiteral("10:00:00"), QStringLiteral("a@x"),   QStringLiteral("d@y")};
    // The incoming From and the outgoing To are empty, so b@x and c@y step in. "[SID:a]b]" loses
    // its prefix and both brackets and becomes "ab".
    QTest::newRow("every ] removed, colon form")
        << session(QStringLiteral("[SID:a]b]"), QStringLiteral("REGISTER"), QString(), QStringLiteral("b@x"),
                   QStringLiteral("c@y"))
        << QStringList{QStringLiteral("1"),        QStringLiteral("ab"),  QStringLiteral("REGISTER"),
                       QStringLiteral("10:00:00"), QStringLiteral("b@x"), QStringLiteral("c@y")};
    QTest::newRow("no parties") << session(QStringLiteral("x"), QStringLiteral("OPTIONS"))
                                << QStringList{
                                       QStringLiteral("1"),        QStringLiteral("x"), QStringLiteral("OPTIONS"),
                                       QStringLiteral("10:00:00"), QString(),           QString()};
}

void TestSessionTable::cells()
{
    QFETCH(SipSession, s);
    QFETCH(QStringList, cells);
    SessionTableModel model;
    // CDRs are switched on, but without a reason in the session the row keeps its six cells.
    model.setSessions({s}, true);
    QCOMPARE(rowTexts(model, 0), cells);
    // The number has to be an int in the model for a proxy to sort it by value.
    QCOMPARE(model.index(0, 0).data().typeId(), QMetaType::Int);
}

// INVITE, REDIRECT, REFER, DIAL-IN and DIAL-OUT count as calls. The lower-case "invite" falls
// among the other five, as the comparison is case-sensitive.
void TestSessionTable::counters()
{
    SessionTableModel model;
    QList<SipSession> sessions;
    for (const char* type :
         {"INVITE", "REDIRECT", "REFER", "DIAL-IN", "DIAL-OUT", "REGISTER", "OPTIONS", "SUBSCRIBE", "invite", "INIT"})
        sessions.append(session(QStringLiteral("s"), QString::fromLatin1(type)));
    model.setSessions(sessions, false);
    QCOMPARE(model.callCount(), 5);
    QCOMPARE(model.otherCount(), 5);
    // The text is rich text for a label, so the spacing and colour are part of what is compared.
    QCOMPARE(model.countText(), QStringLiteral("&nbsp;&nbsp;&nbsp;&nbsp;Calls: <b style=\"color:#e75d13;\">5</b> "
                                               "&nbsp; Other: <b style=\"color:#e75d13;\">5</b>"));
}

void TestSessionTable::showFilter_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("shown");
    // REDIRECT, REFER and the two dial types pass here and under their own entries as well, so the
    // entries overlap.
    QTest::newRow("Calls") << QStringLiteral("Calls")
                           << QStringList{QStringLiteral("INVITE"), QStringLiteral("REDIRECT"), QStringLiteral("REFER"),
                                          QStringLiteral("DIAL-IN"), QStringLiteral("DIAL-OUT")};
    QTest::newRow("Registers") << QStringLiteral("Registers") << QStringList{QStringLiteral("REGISTER")};
    QTest::newRow("Options") << QStringLiteral("Options") << QStringList{QStringLiteral("OPTIONS")};
    QTest::newRow("Redirects") << QStringLiteral("Redirects") << QStringList{QStringLiteral("REDIRECT")};
    QTest::newRow("Refers") << QStringLiteral("Refers") << QStringList{QStringLiteral("REFER")};
    QTest::newRow("Subscribes") << QStringLiteral("Subscribes") << QStringList{QStringLiteral("SUBSCRIBE")};
    QTest::newRow("Dial-Ins") << QStringLiteral("Dial-Ins") << QStringList{QStringLiteral("DIAL-IN")};
    QTest::newRow("Dial-Outs") << QStringLiteral("Dial-Outs") << QStringList{QStringLiteral("DIAL-OUT")};
    QTest::newRow("Inits") << QStringLiteral("Inits") << QStringList{QStringLiteral("INIT")};
    // The function knows no "All" and matches nothing for it. A caller has to handle that entry
    // before asking, or the table would come out empty.
    QTest::newRow("All is the callers' test") << QStringLiteral("All") << QStringList();
    // Entries are compared with their case: "calls" is not "Calls".
    QTest::newRow("unknown entry") << QStringLiteral("calls") << QStringList();
}

void TestSessionTable::showFilter()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, shown);
    // Passed types are collected in this order, so the shown lists in the data have to follow it.
    // "OTHER" is there as a type that none of the tested entries lets through.
    const QStringList types{QStringLiteral("INVITE"),    QStringLiteral("invite"),   QStringLiteral("REDIRECT"),
                            QStringLiteral("REFER"),     QStringLiteral("REGISTER"), QStringLiteral("OPTIONS"),
                            QStringLiteral("SUBSCRIBE"), QStringLiteral("DIAL-IN"),  QStringLiteral("DIAL-OUT"),
                            QStringLiteral("INIT"),      QStringLiteral("OTHER")};
    QStringList passed;
    for (const QString& t : types)
        if (typeMatchesShowFilter(t, entry))
            passed.append(t);
    QCOMPARE(passed, shown);
}

// The entries offered depend on the kinds present: pellor sessions alone give just All and Calls,
// while SBC and Zintra together give all ten.
void TestSessionTable::showEntriesFollowTheKinds()
{
    QCOMPARE(showFilterEntries({SessionKind::Pellor}), QStringList({QStringLiteral("All"), QStringLiteral("Calls")}));
    QCOMPARE(showFilterEntries({SessionKind::Sbc, SessionKind::Zintra}),
             QStringList({QStringLiteral("All"), QStringLiteral("Calls"), QStringLiteral("Redirects"),
                          QStringLiteral("Refers"), QStringLiteral("Registers"), QStringLiteral("Options"),
                          QStringLiteral("Subscribes"), QStringLiteral("Dial-Ins"), QStringLiteral("Dial-Outs"),
                          QStringLiteral("Inits")}));
}

// The seventh column needs both CDRs switched on and a session with a reason. Once added it stays,
// so the two calls that must not add it come before the one that does.
void TestSessionTable::termReasonColumnStays()
{
    SessionTableModel model;
    const QList<SipSession> plain{session(QStringLiteral("a"), QStringLiteral("INVITE"))};
    const QList<SipSession> ended{
        session(QStringLiteral("a"), QStringLiteral("INVITE"), {}, {}, {}, {}, QStringLiteral("USER_BUSY"))};
    model.setSessions(ended, false); // CDRs not shown: no column
    QCOMPARE(model.columnCount(), 6);
    model.setSessions(plain, true); // no session with a reason: no column
    QCOMPARE(model.columnCount(), 6);
    model.setSessions(ended, true);
    QCOMPARE(model.columnCount(), 7);
    QCOMPARE(model.headerData(6, Qt::Horizontal).toString(), QStringLiteral("Term Reason"));
    QCOMPARE(model.index(0, 6).data().toString(), QStringLiteral("USER_BUSY"));
    model.setSessions(plain, false); // decided once, for the model's life
    QCOMPARE(model.columnCount(), 7);
}

// Exports through a descending proxy, so session 3 is written before session 1. The comma and the
// line break force quotes, and the empty To cell leaves a comma at the end of the row.
void TestSessionTable::csvQuotesAndSkipsHiddenRows()
{
    SessionTableModel model;
    model.setSessions({session(QStringLiteral("1"), QStringLiteral("INVITE"), QStringLiteral("Smith, John <a@x>")),
                       session(QStringLiteral("2"), QStringLiteral("INVITE"), QStringLiteral("say \"hi\"")),
                       session(QStringLiteral("3"), QStringLiteral("REGISTER"), QStringLiteral("two\nlines"))},
                      false);
    QSortFilterProxyModel proxy;
    proxy.setSourceModel(&model);
    proxy.sort(0, Qt::DescendingOrder); // the table's current order
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    // Session 2 is at row 1 in the model and in the descending proxy alike, so it is the one left
    // out. Its quotes are therefore checked through csvField further down.
    QVERIFY(writeTableCsv(out, proxy, [](int row) { return row != 1; }));
    QCOMPARE(QString::fromUtf8(out.data()), QStringLiteral("#,SID,Type,Time,From,To\n"
                                                           "3,3,REGISTER,10:00:00,\"two\nlines\",\n"
                                                           "1,1,INVITE,10:00:00,\"Smith, John <a@x>\",\n"));
    QBuffer none;
    none.open(QIODevice::WriteOnly);
    // With all rows refused the header is still written and the call succeeds.
    QVERIFY(writeTableCsv(none, proxy, [](int) { return false; }));
    QCOMPARE(QString::fromUtf8(none.data()), QStringLiteral("#,SID,Type,Time,From,To\n"));
    // Inner quotes are doubled and the whole field is quoted.
    QCOMPARE(csvField(QStringLiteral("say \"hi\"")), QStringLiteral("\"say \"\"hi\"\"\""));
    QBuffer closed; // a device that cannot be written
    QVERIFY(!writeTableCsv(closed, proxy, {}));
}

// The sid column is true only when a session tag was removed; a sequence tag alone is stripped but
// reports false.
void TestSessionTable::stripTags_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("stripped");
    QTest::addColumn<bool>("sid");
    QTest::newRow("sequence and session tags")
        << QStringLiteral("[S=12] [SID=ab12] INVITE sip:x") << QStringLiteral("INVITE sip:x") << true;
    QTest::newRow("sequence tag only") << QStringLiteral("[S=12] hello") << QStringLiteral("hello") << false;
    // The cut reaches from the start of the line to the end of the last tag, so stamp, host and
    // facility go too. "(N 5)" is not a tag and stays.
    QTest::newRow("text before the tag goes too")
        << QStringLiteral("10:00:00.000  10.1.1.1  local0.notice  [S=1] [SID:a:1-2] (N 5) x")
        << QStringLiteral("(N 5) x") << true;
    QTest::newRow("no tag") << QStringLiteral("no tag") << QStringLiteral("no tag") << false;
    // An underscore isn't accepted in the session value, so the tag is not recognized and the line
    // is left as it was.
    QTest::newRow("underscore in the value")
        << QStringLiteral("[SID=a_b] hello") << QStringLiteral("[SID=a_b] hello") << false;
    // Stripping would leave an empty line here, so nothing is changed and the answer is false.
    QTest::newRow("tag with nothing after it") << QStringLiteral("x [SID=ab]") << QStringLiteral("x [SID=ab]") << false;
}

void TestSessionTable::stripTags()
{
    QFETCH(QString, line);
    QFETCH(QString, stripped);
    QFETCH(bool, sid);
    // The :: is needed because the test slot of the same name hides the free function. The call
    // edits line in place, so it has to run before the comparison below.
    QCOMPARE(::stripTags(line), sid);
    QCOMPARE(line, stripped);
}

// Models and string functions need no GUI, so a core application is enough for these tests.
QTEST_GUILESS_MAIN(TestSessionTable)
#include "tst_sessiontable.moc"
