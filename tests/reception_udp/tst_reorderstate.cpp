/*
 * Feeds numbered messages into a ReorderState and compares what comes out, loss and disorder
 * reports included, with the expected sequence. The table rows are token lists played through
 * run(). Two further tests drive the state directly, where the text or the state's counters
 * matter, and a randomised test checks that a damaged stream yields each distinct number once. On
 * every path the first number goes through outputDirect() before any reorder() or flushAll(), and
 * the output object is passed along with each call.
 */
#include "reception/ReorderState.h"

#include <QRandomGenerator>
#include <QSet>
#include <QTest>

#include <memory>

namespace {

// Messages and reports share one list, so a comparison also checks where a report falls among the
// messages. The brackets tell the two apart.
class RecordingOutput final : public ReorderOutput
{
public:
    QStringList out;
    void reorderedLine(const QString& device, const QString& text) override
    {
        // A failed QVERIFY records the failure and leaves only this function, so run() carries on
        // without the line.
        QVERIFY(device == QLatin1StringView("dev"));
        // A released slot may hold several messages, each a display line.
        out.append(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
    }
    void reorderReport(const QString& device, const QString& report) override
    {
        QVERIFY(device == QLatin1StringView("dev"));
        out.append(QLatin1Char('[') + report + QLatin1Char(']'));
    }
};

// Tokens: a number N is the message "N"; "N'" is another message with the same number; "flush" is
// the listener's periodic flush. The first number creates the state, as the listener does.
QStringList run(const QStringList& input, bool reorderEnabled)
{
    RecordingOutput output;
    std::unique_ptr<ReorderState> state;
    for (const QString& token : input) {
        // A flush must follow at least one number, because state is null until then.
        if (token == QLatin1StringView("flush")) {
            state->flushAll(output);
            continue;
        }
        QString number = token;
        // "101'" becomes number 101 with the text "101'", so it clashes with "101" in number but
        // not in content.
        number.remove(QLatin1Char('\''));
        const uint n = number.toUInt();
        const QString text = token + QLatin1Char('\n');
        if (!state) {
            state = std::make_unique<ReorderState>(n, QStringLiteral("dev"));
            state->outputDirect(n, text, output);
        } else {
            state->reorder(n, text, reorderEnabled, output);
        }
    }
    return output.out;
}

// Both ends are included, and from > to gives an empty list. Keep to below 4294967295, or the
// counter wraps and the loop never ends.
QStringList range(uint from, uint to)
{
    QStringList l;
    for (uint i = from; i <= to; ++i)
        l.append(QString::number(i));
    return l;
}

// Cuts at every comma, so an expected report must not contain one.
QStringList split(const char* text)
{
    return QString::fromLatin1(text).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace

class TestReorderState final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sequences_data();
    void sequences();
    void repeatReceivedLaterIsDropped();
    void expectationAfterRestartReset();
    void randomised_data();
    void randomised();
};

void TestReorderState::sequences_data()
{
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<bool>("reorderEnabled");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("in order") << split("1,2,3") << true << split("1,2,3");
    QTest::newRow("one swap") << split("100,102,101,103") << true << split("100,101,102,103");
    QTest::newRow("missing, released by flush")
        << split("100,102,103,flush") << true << split("100,[1 packet missing],102,103");
    QTest::newRow("two missing") << split("100,103,flush") << true << split("100,[2 packets missing],103");
    // 105 is parked without triggering the report on 99; that comes only when 103 continues the
    // sequence.
    QTest::newRow("late line reported before next in order")
        << split("100,101,102,99,105,103,104") << true << split("100,101,102,99,[1 packet out of order],103,104,105");
    // 50 to 59 are ten late lines and pass straight through. The report follows the tenth, and 60
    // then counts as in order.
    QTest::newRow("ten late lines reset the baseline")
        << (split("100,101") + range(50, 59) + split("60,61")) << true
        << (split("100,101") + range(50, 59) + split("[10 packets out of order - resetting the baseline],60,61"));
    // 503 is still waiting for 502 when 1 arrives. It is released first, with its loss report, so
    // lines from before the restart stay ahead of those after it.
    QTest::newRow("restart") << split("500,501,503,1,2") << true << split("500,501,[1 packet missing],503,1,2");
    QTest::newRow("repeat dropped") << split("100,101,101,102") << true << split("100,101,102");
    QTest::newRow("same number, other text") << split("100,101,101',102") << true << split("100,101,101',102");
    // 300 is too far ahead to wait for 101, so 102 is released first. The second loss is 103 to
    // 299, which is 197 numbers.
    QTest::newRow("far jump") << split("100,102,300") << true
                              << split("100,[1 packet missing],102,[197 packets missing],300");
    // No flush here: the hole at 101 is given up because 165 arrives 64 past the expected number.
    QTest::newRow("ring overrun") << (split("100") + range(102, 165)) << true
                                  << (split("100,[1 packet missing]") + range(102, 165));
    // After a first number of 0 the gap before 2 goes unreported, while the later gap at 3 is
    // reported as usual.
    QTest::newRow("first number 0") << split("0,2,flush,4,flush") << true << split("0,2,[1 packet missing],4");
    QTest::newRow("wrap") << split("4294967295,0,1") << true << split("4294967295,0,1");
    // 10099 is 9999 past 100 and gets no report; in the next row 10098 is 9998 past it, which
    // leaves 9997 missing.
    QTest::newRow("gap above 9998 unreported") << split("100,10099") << true << split("100,10099");
    QTest::newRow("gap of 9998 reported") << split("100,10098") << true << split("100,[9997 packets missing],10098");
    QTest::newRow("repeat of a released line dropped")
        << split("100,102,101,102,103") << true << split("100,101,102,103");

    // Numbering cases that once went wrong.
    QTest::newRow("expectation after a partial release")
        << split("100,102,104,101,103,105,106") << true << split("100,101,102,103,104,105,106");
    // The flush moves the expectation past 101 although 101 was never received, so its late
    // arrival must still be shown.
    QTest::newRow("duplicate test ignores expectations")
        << split("100,102,flush,101") << true << split("100,[1 packet missing],102,101");
    // 854 to 916 make 63 missing, 918 and 919 make 2. 918 is shown although it was already counted
    // as missing.
    QTest::newRow("duplicate test ignores expectations after an overrun")
        << split("853,917,920,918,921") << true
        << split("853,[63 packets missing],917,[2 packets missing],920,918,[1 packet out of order],921");
    QTest::newRow("late duplicate dropped")
        << split("100,101,102,99,99,103") << true << split("100,101,102,99,[1 packet out of order],103");
    // 101 passes without moving the baseline back: 105 is measured from 102, giving 2 missing and
    // not 3.
    QTest::newRow("reordering off") << split("100,102,101,105") << false
                                    << split("100,[1 packet missing],102,101,[2 packets missing],105");
    // Here the step back is large enough to move the baseline to 1, so 3 reports one missing.
    QTest::newRow("reordering off, restart")
        << split("500,501,1,3") << false << split("500,501,1,[1 packet missing],3");
    QTest::newRow("reordering off, no duplicate test") << split("100,101,101") << false << split("100,101,101");

    // A number shared by two different messages never costs one of them.
    QTest::newRow("same number parked twice") << split("100,102,102',101") << true << split("100,101,102,102'");
    // A repeat is compared with each message parked under its number, so both 102 and 102' are
    // recognised the second time.
    QTest::newRow("same number parked twice, then repeated")
        << split("100,102,102',102,102',101") << true << split("100,101,102,102'");
    QTest::newRow("same late number, other text")
        << split("100,101,102,99,99',103") << true << split("100,101,102,99,99',[1 packet out of order],103");
    QTest::newRow("same number as a released line, other text")
        << split("100,102,101,103,102'") << true << split("100,101,102,103,102'");
    QTest::newRow("first number twice, other text") << split("100,100',101") << true << split("100,100',101");
    QTest::newRow("first number repeated") << split("100,100,101") << true << split("100,101");
    // The baseline follows the numbers round the wrap: one report for the loss across it.
    QTest::newRow("reordering off, wrap with a loss")
        << split("4294967295,12,13,14") << false << split("4294967295,[12 packets missing],12,13,14");
    QTest::newRow("reordering off, wrap")
        << split("4294967294,4294967295,0,1") << false << split("4294967294,4294967295,0,1");
}

void TestReorderState::sequences()
{
    QFETCH(QStringList, input);
    QFETCH(bool, reorderEnabled);
    QFETCH(QStringList, expected);
    QCOMPARE(run(input, reorderEnabled), expected);
}

void TestReorderState::repeatReceivedLaterIsDropped()
{
    // A repeated datagram is parsed again at another time of reception: only the time differs.
    RecordingOutput output;
    ReorderState state(100, QStringLiteral("dev"));
    const QString first = QStringLiteral("10:00:00.001  10.0.0.1  user.notice    [S=100] a\n");
    state.outputDirect(100, first, output);
    state.reorder(101, QStringLiteral("10:00:00.002  10.0.0.1  user.notice    [S=101] b\n"), true, output);
    state.reorder(100, QStringLiteral("10:00:01.500  10.0.0.1  user.notice    [S=100] a\n"), true, output);
    state.reorder(101, QStringLiteral("10:00:01.501  10.0.0.1  user.notice    [S=101] b\n"), true, output);
    state.reorder(101, QStringLiteral("10:00:01.502  10.0.0.1  user.notice    [S=101] c\n"), true, output);
    // Five lines go in and three come out: both repeats are dropped despite their new times, while
    // the last line shares number 101 but has other content.
    QCOMPARE(output.out.size(), 3);
    QVERIFY(output.out.at(2).endsWith(QLatin1String("[S=101] c")));
}

void TestReorderState::expectationAfterRestartReset()
{
    RecordingOutput output;
    ReorderState state(100, QStringLiteral("dev"));
    state.outputDirect(100, QStringLiteral("100"), output);
    state.reorder(101, QStringLiteral("101"), true, output);
    for (uint n = 50; n <= 59; ++n)
        state.reorder(n, QString::number(n), true, output);
    // The tenth late line moves the expectation to 59 + 1; without the reset it would still be
    // 102.
    QCOMPARE(state.expected(), 60u);
    QCOMPARE(state.lastSequence(), 59u);
    QCOMPARE(state.parkedCount(), 0);
}

void TestReorderState::randomised_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<bool>("reorderEnabled");
    // Fixed seeds make a failing stream repeatable by its row name.
    for (quint32 seed = 1; seed <= 20; ++seed)
        QTest::addRow("seed %u", seed) << seed << true;
}

void TestReorderState::randomised()
{
    QFETCH(quint32, seed);
    QFETCH(bool, reorderEnabled);
    QRandomGenerator rng(seed);

    // A numbered stream with losses (some of them long), local swaps and repeats.
    QList<uint> sent;
    uint next = 1000 + rng.bounded(1000u);
    for (int i = 0; i < 5000; ++i) {
        // About one step in twenty may skip numbers: usually 0 to 3, one time in ten up to 149.
        if (rng.bounded(100) < 5)
            next += rng.bounded(rng.bounded(10) == 0 ? 150u : 4u);
        sent.append(next++);
    }
    for (int i = 0; i + 1 < sent.size(); ++i) {
        // Swaps a line with one up to five places ahead, capped at the last index. A line moved
        // ahead can be moved again when i reaches it, so some drift further.
        if (rng.bounded(100) < 15) {
            const int j = qMin<int>(int(sent.size()) - 1, i + 1 + int(rng.bounded(5)));
            sent.swapItemsAt(i, j);
        }
    }
    QList<uint> arrived;
    for (uint n : std::as_const(sent)) {
        arrived.append(n);
        // Puts the repeat 0 to 2 places before the line just appended. The inner qMin keeps the
        // index from going negative while the list is short.
        if (rng.bounded(100) < 5)
            arrived.insert(arrived.size() - 1 - qMin<qsizetype>(arrived.size() - 1, rng.bounded(3)), n);
    }

    RecordingOutput output;
    ReorderState state(arrived.first(), QStringLiteral("dev"));
    state.outputDirect(arrived.first(), QString::number(arrived.first()), output);
    for (int i = 1; i < arrived.size(); ++i) {
        state.reorder(arrived.at(i), QString::number(arrived.at(i)), reorderEnabled, output);
        // Occasional flushes give up on holes early, so some numbers arrive after their gap was
        // closed.
        if (rng.bounded(200) == 0)
            state.flushAll(output);
    }
    state.flushAll(output);
    QCOMPARE(state.parkedCount(), 0);

    QSet<uint> distinct(arrived.cbegin(), arrived.cend());
    QHash<uint, int> seen;
    for (const QString& o : std::as_const(output.out)) {
        if (o.startsWith(QLatin1Char('[')))
            continue;
        ++seen[o.toUInt()];
    }
    // Equal sizes, a count of one each and membership in distinct together prove that nothing was
    // lost, doubled or invented. Order is not checked, as a flush may let a higher number out
    // first.
    QCOMPARE(seen.size(), distinct.size());
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        QVERIFY2(it.value() == 1 && distinct.contains(it.key()), qPrintable(QString::number(it.key())));
}

QTEST_GUILESS_MAIN(TestReorderState)
#include "tst_reorderstate.moc"
