/*
 * Checks the flow diagram's model without painting it: how rows and columns are added, swapped and
 * retimed, and what layout() makes of them. Each test builds its own diagram; columns go in before
 * the rows that name them by index, and layout(Cw, Lh) comes before positions or drawn rows are
 * read. Two views of a row matter: message(i) is the row as added, shownMessage(i) the row as
 * drawn, which layout() may reorder or mirror. The helpers turn a diagram into string lists, so
 * that a whole state is compared in one step.
 */
#include "sipflow/FlowDiagram.h"

#include <QTest>

namespace {

// Text size handed to layout(). Expected x values are built from characters times Cw and y values
// from lines times Lh, so no font is needed.
constexpr int Cw = 7;
constexpr int Lh = 14;

// A diagram of n columns ("c0", "c1", ...) and rows "label|from|to" (no time, session 0).
FlowDiagram diagram(int columns, const QStringList& rows, bool multiple = false)
{
    FlowDiagram d;
    d.setMultipleSessions(multiple);
    // Column 1 alone is the device, so names() gives "c0", "c1*", "c2" for three columns.
    for (int i = 0; i < columns; ++i)
        d.addEntity(QStringLiteral("c%1").arg(i), QString(), i == 1);
    for (const QString& r : rows) {
        // Both bars are needed even when the label is empty: "|1|0" splits into "", "1" and "0",
        // while a row without them would make at() run past the list.
        const QStringList f = r.split(u'|');
        d.addMessage(f.at(0), QString(), QString(), f.at(1).toInt(), f.at(2).toInt(), QString(), 0, 0, false);
    }
    return d;
}

QStringList list(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* t : texts)
        out.append(QString::fromLatin1(t));
    return out;
}

// Gives the rows in drawn order with their drawn column numbers, so layout() has to run first.
QStringList shown(const FlowDiagram& d)
{
    QStringList out;
    for (int i = 0; i < d.shownMessageCount(); ++i) {
        const FlowMessage& m = d.shownMessage(i);
        out.append(QStringLiteral("%1|%2|%3").arg(m.label).arg(m.from).arg(m.to));
    }
    return out;
}

// Reads the columns from left to right in their present order and marks a device with "*", so one
// comparison covers both the order and the colour.
QStringList names(const FlowDiagram& d)
{
    QStringList out;
    for (int i = 0; i < d.entityCount(); ++i)
        out.append(d.entityName(i) + (d.entityIsDevice(i) ? QStringLiteral("*") : QString()));
    return out;
}

} // namespace

class TestFlowDiagram final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void emptyDiagram();
    void elideNames();
    void geometry();
    // Qt Test takes a slot ending in _data as the source of rows for the test named before the
    // suffix; it does not run it as a test of its own.
    void orientation_data();
    void orientation();
    void orderOfSeveralSessions_data();
    void orderOfSeveralSessions();
    void inconsistentOrderStaysInRange();
    void swapsKeepPartiesAndColours();
    void retimeFindsItsRows();
    void marginShowsEachSecondOnce();
    void hitTestByArithmetic_data();
    void hitTestByArithmetic();
    void rowsOfAnExposedBand();
    void secondLayoutChangesNothing();
};

// Without columns the width is 0, but the height keeps the 10 lines that are there before any row
// is added: 10 * 14 = 140.
void TestFlowDiagram::emptyDiagram()
{
    FlowDiagram d;
    d.layout(Cw, Lh);
    QCOMPARE(d.width(), 0);
    QCOMPARE(d.height(), 10 * Lh);
    QCOMPARE(d.shownMessageCount(), 0);
}

// The limit is 26 characters: a text of 26 stays whole, one of 27 becomes its first 26 plus "...".
// This holds for names and labels alike, and the cut is already there without a call to layout().
void TestFlowDiagram::elideNames()
{
    FlowDiagram d;
    const QString n26(26, u'x');
    const QString n27 = n26 + u'y';
    d.addEntity(n26, n27, false);
    d.addEntity(n27, QString(), false);
    QCOMPARE(d.entityName(0), n26);
    QCOMPARE(d.entityLabel(0), n26 + QStringLiteral("..."));
    QCOMPARE(d.entityName(1), n26 + QStringLiteral("..."));
    d.setEntityName(1, QStringLiteral("short"));
    // Only columns 0 and 1 exist, so a label for index 5 has to be passed over.
    d.setEntityLabel(5, QStringLiteral("ignored"));
    QCOMPARE(d.entityName(1), QStringLiteral("short"));
    // row labels are never cut
    const QString label(40, u'L');
    d.addMessage(label, QString(), QString(), 0, 1, QString(), 0, 0, false);
    QCOMPARE(d.message(0).label, label);
}

void TestFlowDiagram::geometry()
{
    FlowDiagram d;
    d.addEntity(QStringLiteral("10.0.0.1"), QStringLiteral("A very long trunk name xyz"), false); // label 26
    d.addEntity(QStringLiteral("dev"), QString(), true);
    d.addEntity(QStringLiteral("p"), QString(), false);
    d.addMessage(QStringLiteral("INVITE"), QString(), QString(), 0, 1, QString(), 0, 0, false);
    d.addMessage(QString(30, u'M'), QString(), QString(), 1, 2, QString(), 0, 0, false);
    d.layout(Cw, Lh);
    // margins from the first and last column's texts; pitch from the longest text + 4
    const int left = std::max(10 * Cw, Cw * (26 / 2 + 2));
    // With Cw at 7 the left margin is max(70, 7 * 15) = 105 because of the 26-character label. The
    // last column's "p" is short, so the right margin stays at its minimum of 70.
    const int right = 10 * Cw;
    // The 30 M's are the longest text, so the pitch is 34 * 7 = 238 and the columns stand at 105,
    // 343 and 581.
    const int spacing = (30 + 4) * Cw;
    QCOMPARE(d.entity(0).x, left);
    QCOMPARE(d.entity(1).x, left + spacing);
    QCOMPARE(d.entity(2).x, left + 2 * spacing);
    QCOMPARE(d.entity(0).y, 2 * Lh);
    // A box is as wide as its longest text plus 2 characters, here 28 * 7 = 196, but not below 10
    // characters, which is what "p" gets: 70.
    QCOMPARE(d.entity(0).boxWidth, (26 + 2) * Cw);
    QCOMPARE(d.entity(2).boxWidth, 10 * Cw);
    QCOMPARE(d.width(), left + right + 2 * spacing);
    // Each row adds two lines: 140 + 2 * 28 = 196, which puts the end of the lifelines at 168.
    QCOMPARE(d.height(), 10 * Lh + 2 * Lh * 2);
    QCOMPARE(d.topMargin(), 6 * Lh);
    QCOMPARE(d.lifelineBottom(), d.height() - 2 * Lh);
    // The arrow of row 0 lies one line below the top margin of 84, at 98, and row 1 follows two
    // lines lower at 126.
    QCOMPARE(d.rowY(0), 7 * Lh);
    QCOMPARE(d.rowY(1), 9 * Lh);
    // the label is centred over its arrow
    QCOMPARE(d.labelLeft(0), left + spacing / 2 - (Cw * 6) / 2);
}

// The rows show one rule: INVITE and ACK should run to the right and a response to the left. A row
// going the other way mirrors all columns, so column c of n becomes n - 1 - c. With three columns
// "INVITE|1|0" is drawn from 1 to 2, since the middle maps to itself. BYE and an empty label leave
// the order alone.
void TestFlowDiagram::orientation_data()
{
    QTest::addColumn<int>("columns");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("drawn");
    QTest::addColumn<QStringList>("names");
    const QStringList kept3{QStringLiteral("c0"), QStringLiteral("c1*"), QStringLiteral("c2")};
    const QStringList turned3{QStringLiteral("c2"), QStringLiteral("c1*"), QStringLiteral("c0")};
    const QStringList kept2{QStringLiteral("c0"), QStringLiteral("c1*")};
    const QStringList turned2{QStringLiteral("c1*"), QStringLiteral("c0")};
    QTest::newRow("INVITE from the middle, 3 columns")
        << 3 << QStringLiteral("INVITE|1|0") << QStringLiteral("INVITE|1|2") << turned3;
    QTest::newRow("INVITE, 2 columns") << 2 << QStringLiteral("INVITE|1|0") << QStringLiteral("INVITE|0|1") << turned2;
    QTest::newRow("lower case") << 2 << QStringLiteral("invite|1|0") << QStringLiteral("invite|0|1") << turned2;
    QTest::newRow("ACK") << 2 << QStringLiteral("ACK|1|0") << QStringLiteral("ACK|0|1") << turned2;
    QTest::newRow("a response going right")
        << 2 << QStringLiteral("180 Ringing|0|1") << QStringLiteral("180 Ringing|1|0") << turned2;
    QTest::newRow("a request going right")
        << 2 << QStringLiteral("INVITE|0|1") << QStringLiteral("INVITE|0|1") << kept2;
    QTest::newRow("BYE") << 3 << QStringLiteral("BYE|1|0") << QStringLiteral("BYE|1|0") << kept3;
    QTest::newRow("empty label") << 3 << QStringLiteral("|1|0") << QStringLiteral("|1|0") << kept3;
}

void TestFlowDiagram::orientation()
{
    QFETCH(int, columns);
    QFETCH(QString, row);
    QFETCH(QString, drawn);
    QFETCH(QStringList, names);
    FlowDiagram d = diagram(columns, {row});
    d.layout(Cw, Lh);
    QCOMPARE(shown(d), QStringList{drawn});
    // The fetched variable names hides the helper of the same name, so the helper has to be called
    // as ::names.
    QCOMPARE(::names(d), names); // whole columns move, the device colour with them
    // section() picks the second field of the row, the sender as it was added; the mirrored number
    // shows in shownMessage() instead.
    QCOMPARE(d.message(0).from, row.section(u'|', 1, 1).toInt()); // the added rows stay as added
}

// Time decides first, then the sequence number, then the line number, and this sorting applies
// when several sessions are shown. The rows numbered 10 and 9 tell an integer comparison from a
// text one, where "10" would come before "9".
void TestFlowDiagram::orderOfSeveralSessions_data()
{
    QTest::addColumn<bool>("multiple");
    QTest::addColumn<QStringList>("rows"); // label|time|seqNum|lineNum
    QTest::addColumn<QStringList>("order");
    QTest::newRow("by time") << true << list({"b|10:00:02|1|0", "a|10:00:01|2|1"}) << list({"a", "b"});
    QTest::newRow("one session keeps its order")
        << false << list({"b|10:00:02|1|0", "a|10:00:01|2|1"}) << list({"b", "a"});
    QTest::newRow("same time: numbers as integers")
        << true << list({"ten|10:00:00|10|0", "nine|10:00:00|9|1"}) << list({"nine", "ten"});
    QTest::newRow("no numbers: line order")
        << true << list({"second|10:00:00||5", "first|10:00:00||2"}) << list({"first", "second"});
}

void TestFlowDiagram::orderOfSeveralSessions()
{
    QFETCH(bool, multiple);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, order);
    FlowDiagram d;
    d.setMultipleSessions(multiple);
    d.addEntity(QStringLiteral("a"), QString(), false);
    d.addEntity(QStringLiteral("b"), QString(), true);
    for (const QString& r : rows) {
        const QStringList f = r.split(u'|');
        // The one time field serves as both time and time stamp. The sequence number is passed as
        // text and may be empty; the line number is an integer.
        d.addMessage(f.at(0), f.at(1), f.at(1), 0, 1, f.at(2), f.at(3).toInt(), 0, false);
    }
    d.layout(Cw, Lh);
    QStringList drawn;
    for (int i = 0; i < d.shownMessageCount(); ++i)
        drawn.append(d.shownMessage(i).label);
    QCOMPARE(drawn, order);
}

void TestFlowDiagram::inconsistentOrderStaysInRange()
{
    // Rows mixing empty and non-empty times and numbers compare in circles (a < c < b < a); the
    // sort must neither run out of its range nor lose a row.
    FlowDiagram d;
    d.setMultipleSessions(true);
    d.addEntity(QStringLiteral("a"), QString(), false);
    d.addEntity(QStringLiteral("b"), QString(), true);
    for (int i = 0; i < 3000; ++i) {
        const QString seq = i % 3 == 1 ? QString() : QString::number((i * 7919) % 101);
        d.addMessage(QString::number(i), QStringLiteral("10:00:00"), QString(), 0, 1, seq, (i * 31) % 977, 0, false);
    }
    d.layout(Cw, Lh);
    QCOMPARE(d.shownMessageCount(), 3000);
    // Each label is the index of its row and so unique: 3000 drawn rows with 3000 different labels
    // mean that none was lost and none drawn twice.
    QSet<QString> labels;
    for (int i = 0; i < d.shownMessageCount(); ++i)
        labels.insert(d.shownMessage(i).label);
    QCOMPARE(labels.size(), 3000);
}

// Swapping columns has to renumber the rows, so that each arrow still joins the same parties: x
// from 0 to 1 becomes 2 to 1, y from 2 to 0 becomes 0 to 2, and z on column 1 stays. The labels
// are neither INVITE, ACK nor responses, so layout() adds no turn of its own.
void TestFlowDiagram::swapsKeepPartiesAndColours()
{
    FlowDiagram d = diagram(3, {QStringLiteral("x|0|1"), QStringLiteral("y|2|0"), QStringLiteral("z|1|1")});
    d.setEntityLabel(0, QStringLiteral("L0"));
    d.swapEntities(0, 2);
    QCOMPARE(names(d), QStringList({QStringLiteral("c2"), QStringLiteral("c1*"), QStringLiteral("c0")}));
    QCOMPARE(d.entityLabel(2), QStringLiteral("L0"));
    QVERIFY(!d.entityIsDevice(0)); // the colour stays with the position
    d.layout(Cw, Lh);
    QCOMPARE(shown(d), QStringList({QStringLiteral("x|2|1"), QStringLiteral("y|0|2"), QStringLiteral("z|1|1")}));
    d.swapMessages(0, 2);
    QCOMPARE(d.message(0).label, QStringLiteral("z"));
    QCOMPARE(d.message(2).label, QStringLiteral("x"));
}

// Two rows share the stamp 10:00:00.900, and one call has to change both. The swap puts r2 at
// index 1 and r1 at index 2, which would expose an index still pointing at the old places.
void TestFlowDiagram::retimeFindsItsRows()
{
    FlowDiagram d;
    d.addEntity(QStringLiteral("a"), QString(), false);
    d.addMessage(QStringLiteral("r0"), QStringLiteral("10:00:00"), QStringLiteral("10:00:00.900"), 0, 0, {}, 0, 0,
                 false);
    d.addMessage(QStringLiteral("r1"), QStringLiteral("10:00:01"), QStringLiteral("10:00:01.000"), 0, 0, {}, 0, 0,
                 false);
    d.addMessage(QStringLiteral("r2"), QStringLiteral("10:00:00"), QStringLiteral("10:00:00.900"), 0, 0, {}, 0, 0,
                 false);
    d.swapMessages(1, 2); // rows move; the index follows them
    d.retimeMessages(QStringLiteral("10:00:00.900"), QStringLiteral("[10:00:05.250]"), QStringLiteral("10:00:05"));
    QCOMPARE(d.message(0).timeStamp, QStringLiteral("[10:00:05.250]"));
    QCOMPARE(d.message(1).time, QStringLiteral("10:00:05"));
    QCOMPARE(d.message(2).timeStamp, QStringLiteral("10:00:01.000"));
    // retimed rows are found under their new stamp
    d.retimeMessages(QStringLiteral("[10:00:05.250]"), QStringLiteral("x"), QStringLiteral("11:00:00"));
    QCOMPARE(d.message(1).timeStamp, QStringLiteral("x"));
    // A stamp that no row carries leaves the rows as they are.
    d.retimeMessages(QStringLiteral("none"), QStringLiteral("y"), QStringLiteral("y"));
    QCOMPARE(d.message(2).timeStamp, QStringLiteral("10:00:01.000"));
}

// The margin holds whole seconds: "12:34:56.789" is shown as "12:34:56", which makes the next row
// a repeat and leaves its margin empty. A row with an empty time shows nothing either.
void TestFlowDiagram::marginShowsEachSecondOnce()
{
    FlowDiagram d;
    d.addEntity(QStringLiteral("a"), QString(), false);
    d.addEntity(QStringLiteral("b"), QString(), true);
    for (const QString& t : {QStringLiteral("00:00:00"), QStringLiteral("12:34:56.789"), QStringLiteral("12:34:56"),
                             QString(), QStringLiteral("12:34:57")})
        d.addMessage(QStringLiteral("x"), t, t, 0, 1, {}, 0, 0, false);
    d.layout(Cw, Lh);
    QCOMPARE(d.marginTime(0), QString()); // a first row at 00:00:00 shows none
    QCOMPARE(d.marginTime(1), QStringLiteral("12:34:56"));
    QCOMPARE(d.marginTime(2), QString());
    QCOMPARE(d.marginTime(3), QString());
    QCOMPARE(d.marginTime(4), QStringLiteral("12:34:57"));
}

// The hit area is the label alone, in the line just above the arrow. For six characters of width 7
// it covers dx 0 to 41 and dy -14 to -1, so 42 and 0 are the first values outside.
void TestFlowDiagram::hitTestByArithmetic_data()
{
    QTest::addColumn<int>("dx"); // from the label's left edge
    QTest::addColumn<int>("dy"); // from the row's y
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("hit");
    const int width = 6 * Cw; // "INVITE"
    QTest::newRow("left edge, top edge") << 0 << -Lh << 1 << 1;
    QTest::newRow("right edge, bottom edge") << width - 1 << -1 << 1 << 1;
    QTest::newRow("past the right edge") << width << -1 << 1 << -1;
    QTest::newRow("before the left edge") << -1 << -5 << 1 << -1;
    QTest::newRow("on the arrow") << 2 << 0 << 1 << -1;
    QTest::newRow("above the label") << 2 << -Lh - 1 << 1 << -1;
    QTest::newRow("last row") << 2 << -5 << 99 << 99;
    QTest::newRow("first row") << 2 << -5 << 0 << 0;
}

void TestFlowDiagram::hitTestByArithmetic()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(int, row);
    QFETCH(int, hit);
    QStringList rows;
    for (int i = 0; i < 100; ++i)
        rows.append(QStringLiteral("INVITE|0|1"));
    FlowDiagram d = diagram(2, rows);
    d.layout(Cw, Lh);
    const QPoint p(int(d.labelLeft(row)) + dx, int(d.rowY(row)) + dy);
    QCOMPARE(d.rowAt(p), hit);
    // rowY() goes on by arithmetic past the last index, so rowY(100) is where a 101st row would
    // lie. A point 5 above it would be in that row's label and must still give -1.
    QCOMPARE(d.rowAt(QPoint(p.x(), int(d.rowY(100)) - 5)), -1); // below the last row
}

// rowsBetween() gives an inclusive range of rows for a band of y values, and first > last stands
// for no rows at all. Callers can then loop from first to last without a special case.
void TestFlowDiagram::rowsOfAnExposedBand()
{
    FlowDiagram d;
    d.addEntity(QStringLiteral("a"), QString(), false);
    d.addEntity(QStringLiteral("b"), QString(), true);
    for (int i = 0; i < 100000; ++i)
        d.addMessage(QStringLiteral("m"), {}, {}, 0, 1, {}, i, 0, false);
    d.layout(Cw, Lh);
    int first = 0;
    int last = 0;
    const qint64 top = d.rowY(50000) - Lh;
    // The band starts at the top of row 50000's label and is 20 lines high, which is ten rows of
    // two lines. The checks allow a little slack at both ends: an extra row does no harm, a
    // missing one would leave a gap.
    d.rowsBetween(top, top + 20 * Lh, &first, &last);
    QVERIFY(first <= 50000 && first >= 49998);
    QVERIFY(last >= 50010 && last <= 50011);
    d.rowsBetween(0, 3 * Lh, &first, &last);
    QVERIFY(first > last); // the boxes only
    // There is space below the last row, so the range has to be cut off at index 99999.
    d.rowsBetween(d.rowY(99999), d.height(), &first, &last);
    QCOMPARE(last, 99999);
    d.rowsBetween(d.height() - Lh, d.height(), &first, &last);
    QVERIFY(first > last); // below the lifelines' end
}

// The first layout() mirrors the columns, while message(0) still reads 1 to 0. A second pass that
// decided from those numbers alone would turn the columns back, so both the rows and the column
// order are compared.
void TestFlowDiagram::secondLayoutChangesNothing()
{
    FlowDiagram d = diagram(3, {QStringLiteral("INVITE|1|0"), QStringLiteral("180 Ringing|0|1")});
    d.layout(Cw, Lh);
    const QStringList once = shown(d);
    const QStringList columnsOnce = names(d);
    d.layout(Cw, Lh);
    QCOMPARE(shown(d), once);
    QCOMPARE(names(d), columnsOnce);
}

// A plain QCoreApplication is enough, because layout() gets the text size as numbers. The moc
// include has to follow, since the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestFlowDiagram)
#include "tst_flowdiagram.moc"
