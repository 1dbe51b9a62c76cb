/*
 * Checks the path of one tshark output line from text to display: parse() splits it into fields,
 * LineFormatter turns it into a display line with time, source, priority and message, and
 * LocalClock converts epoch seconds to local time. The formatter keeps state between lines, namely
 * the last source and the indent for continuation lines, which one test follows step by step.
 * Expected times come from QDateTime, so main() must set the time zone before the first
 * conversion.
 */
#include "reception/capture/TsharkFields.h"

#include <QDateTime>
#include <QTest>

#include <ctime>

using namespace TsharkFields;

namespace {

// The time column as QDateTime gives it, the oracle for the formatter's own clock.
QString timeColumn(quint32 seconds, int millis, bool withDate)
{
    // fromSecsSinceEpoch() gives local time and so follows the zone set in main().
    const QDateTime t = QDateTime::fromSecsSinceEpoch(seconds);
    QString s = withDate ? t.toString(QStringLiteral("MM/dd HH:mm:ss")) : t.toString(QStringLiteral("HH:mm:ss"));
    // Without the date the column is 14 characters wide: 8 for the time, 4 for the fraction and 2
    // blanks. The indents expected below count on that.
    return s + QStringLiteral(".%1  ").arg(millis, 3, 10, QLatin1Char('0'));
}

QString blanks(qsizetype n)
{
    return QString(n, u' ');
}

// Start of a well-formed line, with the blank that ends the time field. Its fraction .123456789 is
// why a millis value of 123 is expected.
const QString T = QStringLiteral("1700000000.123456789 ");

} // namespace

class TestTsharkFields final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parseFields_data();
    void parseFields();
    void formatLine_data();
    void formatLine();
    void continuationsKeepTheLastSource();
    void clockMatchesLocalTime();
};

// The priority is facility * 8 + level, so 16 and 3 give 131. Rows with BadPriority still expect
// the source; their priority and message columns are placeholders that parseFields() does not
// compare.
void TestTsharkFields::parseFields_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("priority");
    QTest::addColumn<QString>("message");

    const int ok = int(Parse::Ok);
    const int none = int(Parse::NoMatch);
    const int bad = int(Parse::BadPriority);
    QTest::newRow("plain") << T + QStringLiteral("10.1.2.3 16 3 [S=1] text") << ok << "10.1.2.3" << 131 << "[S=1] text";
    QTest::newRow("three fraction digits") << QStringLiteral("1700000000.123 10.1.2.3 16 3 x") << none << "" << 0 << "";
    QTest::newRow("tab separated") << QStringLiteral("1700000000.1234\t10.1.2.3\t16\t3\tx") << none << "" << 0 << "";
    // The line ends right after the blank behind the level. A message needs at least one
    // character, so this is no match rather than an empty message.
    QTest::newRow("empty message") << T + QStringLiteral("10.1.2.3 16 3 ") << none << "" << 0 << "";
    QTest::newRow("banner") << QStringLiteral("Capturing on 'Loopback: lo'") << none << "" << 0 << "";
    QTest::newRow("two sources") << T + QStringLiteral("10.0.0.5,10.0.0.6 16 5 x") << ok << "10.0.0.5" << 133 << "x";
    QTest::newRow("comma first") << T + QStringLiteral(",10.0.0.5 16 5 x") << ok << ",10.0.0.5" << 133 << "x";
    // Facility 23 and level 7 are the highest valid values, giving 23 * 8 + 7 = 191; the rows
    // after this go one step beyond each.
    QTest::newRow("ipv6") << T + QStringLiteral("fe80::1 23 7 x") << ok << "fe80::1" << 191 << "x";
    QTest::newRow("facility 24") << T + QStringLiteral("10.9.9.9 24 3 x") << bad << "10.9.9.9" << 0 << "";
    QTest::newRow("level 8") << T + QStringLiteral("10.9.9.9 16 8 x") << bad << "10.9.9.9" << 0 << "";
    // A number too large for an integer is treated as out of range, not as a line of another
    // shape, so its source is still reported.
    QTest::newRow("huge facility") << T + QStringLiteral("10.9.9.9 99999999999999999999 3 x") << bad << "10.9.9.9" << 0
                                   << "";
    // The blank after "local0.err:" decides what happens to the rest. A plain one means the text
    // is taken as it is, backslashes included; an escaped one, as in the next row, means the text
    // is unescaped.
    QTest::newRow("prefix, plain blank: kept escaped")
        << T + QStringLiteral("10.1.2.3 16 3 local0.err: [S=1] a\\ b") << ok << "10.1.2.3" << 131 << "[S=1] a\\ b";
    QTest::newRow("prefix, escaped blank: unescaped")
        << T + QStringLiteral("10.1.2.3 16 5 LOCAL0.NOTICE:\\ [S=1] a\\ b\\\\c\\032d") << ok << "10.1.2.3" << 133
        << "[S=1] a b\\cd";
    QTest::newRow("prefix critical") << T + QStringLiteral("10.1.2.3 16 2 local0.critical: x") << ok << "10.1.2.3"
                                     << 130 << "x";
    // "foo" is no severity, so the text before the colon stays in the message, and the message is
    // unescaped.
    QTest::newRow("no severity word") << T + QStringLiteral("10.1.2.3 16 2 local0.foo: x\\\\y") << ok << "10.1.2.3"
                                      << 130 << "local0.foo: x\\y";
    // Removing the prefix would leave nothing, so it is kept as the message.
    QTest::newRow("prefix without text") << T + QStringLiteral("10.1.2.3 16 2 local0.err: ") << ok << "10.1.2.3" << 130
                                         << "local0.err: ";
    // The replacements run one after the other: a collapsed backslash can start an octal escape.
    QTest::newRow("escapes in order") << T + QStringLiteral("10.1.2.3 16 2 a\\\\032b") << ok << "10.1.2.3" << 130
                                      << "ab";
}

void TestTsharkFields::parseFields()
{
    QFETCH(QString, line);
    QFETCH(int, result);
    QFETCH(QString, source);
    QFETCH(int, priority);
    QFETCH(QString, message);

    Fields f;
    const Parse p = parse(line, f);
    QCOMPARE(int(p), result);
    // After NoMatch the fields carry no result, so they are not looked at.
    if (p == Parse::NoMatch)
        return;
    QCOMPARE(f.source.toString(), source);
    if (p == Parse::Ok) {
        QCOMPARE(f.priority(), priority);
        QCOMPARE(f.message, message);
        QCOMPARE(f.millis, 123);
    }
}

// In a shared tab the source is padded to a fixed width, so the columns of different devices line
// up: 8 + 8 = 16 for IPv4 and 7 + 33 = 40 for IPv6. In a tab per device two blanks follow it. The
// priority name is padded to 15.
void TestTsharkFields::formatLine_data()
{
    QTest::addColumn<bool>("sharedTab");
    QTest::addColumn<bool>("withDate");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected"); // after the time column

    const QString line = T + QStringLiteral("10.1.2.3 16 3 [S=1] text");
    QTest::newRow("shared tab") << true << false << line
                                << QStringLiteral("10.1.2.3") + blanks(8) + QStringLiteral("local0.err     [S=1] text");
    QTest::newRow("tab per device, date")
        << false << true << line << QStringLiteral("10.1.2.3  local0.err     [S=1] text");
    QTest::newRow("ipv6 in shared tab") << true << false << T + QStringLiteral("fe80::1 16 6 x")
                                        << QStringLiteral("fe80::1") + blanks(33) + QStringLiteral("local0.info    x");

    // Header: 14 (time) + 10 (source and two blanks) + 15; the text starts 6 further in.
    const QString indent = blanks(14 + 10 + 15 + 6);
    // The two characters `\n` in the message become a line break plus indent, so "two" stands
    // under "one"; the trailing `\r` is dropped.
    QTest::newRow("backslash n") << false << false << T + QStringLiteral("10.1.2.3 16 3 [S=1] one\\ntwo\\r")
                                 << QStringLiteral("10.1.2.3  local0.err     [S=1] one\n") + indent
                                        + QStringLiteral("two");
    // A substitute character directly after "[S=1] " is dropped, and the later one breaks the
    // line. The literal is split because 'a' and 'b' are hex digits and would otherwise be read as
    // part of the \x1A escape.
    QTest::newRow("substitute characters")
        << false << false
        << T
               + QStringLiteral("10.1.2.3 16 3 [S=1] \x1A"
                                "a\x1A"
                                "b")
        << QStringLiteral("10.1.2.3  local0.err     [S=1] a\n") + indent + QStringLiteral("b");
    // Once `\n` occurs in a message, substitute characters in it stay as they are. Without an
    // "[S=...]" part the indent is only the header, 14 + 10 + 15 = 39.
    QTest::newRow("backslash n wins") << false << false << T + QStringLiteral("10.1.2.3 16 3 a\\nb\x1A")
                                      << QStringLiteral("10.1.2.3  local0.err     a\n") + blanks(39)
                                             + QStringLiteral("b\x1A");
}

void TestTsharkFields::formatLine()
{
    QFETCH(bool, sharedTab);
    QFETCH(bool, withDate);
    QFETCH(QString, line);
    QFETCH(QString, expected);

    LineFormatter formatter(sharedTab, withDate);
    QString out;
    QString source;
    QCOMPARE(formatter.format(line, out, source), LineFormatter::Result::Message);
    QCOMPARE(out, timeColumn(1700000000, 123, withDate) + expected);
    // The expected source is taken from the input: its second blank-separated field, up to the
    // first comma.
    QCOMPARE(source, line.section(u' ', 1, 1).section(u',', 0, 0));
}

// One formatter is used throughout, since the steps depend on what the earlier lines left behind.
void TestTsharkFields::continuationsKeepTheLastSource()
{
    LineFormatter formatter(false, false);
    QString source;
    QString out;
    // No message has come yet, so a continuation has no device to belong to and the source stays
    // empty.
    QCOMPARE(formatter.format(QStringLiteral("tshark: noise"), out, source), LineFormatter::Result::Continuation);
    QVERIFY(source.isEmpty());

    out.clear();
    formatter.format(QString(T + QStringLiteral("10.1.2.3 16 3 [S=1] [x] text")), out, source);
    // The bracketed parts "[S=1] [x] " take 10 characters, so text continues in column 14 + 10 +
    // 15 + 10 = 49.
    QCOMPARE(formatter.indent(), 14 + 10 + 15 + 10);
    out.clear();
    QCOMPARE(formatter.format(QStringLiteral(" more"), out, source), LineFormatter::Result::Continuation);
    QCOMPARE(out, blanks(49) + QStringLiteral(" more"));
    QCOMPARE(source, QStringLiteral("10.1.2.3"));

    // A line whose priority is out of range still names its device.
    out.clear();
    const QString bad = T + QStringLiteral("10.9.9.9 24 3 x");
    QCOMPARE(formatter.format(bad, out, source), LineFormatter::Result::Continuation);
    // The rejected line is shown whole, time included, at the indent of the message before it;
    // only the source moves on to the new device.
    QCOMPARE(out, blanks(49) + bad);
    QCOMPARE(source, QStringLiteral("10.9.9.9"));
}

void TestTsharkFields::clockMatchesLocalTime()
{
    // Around both daylight saving changes of 2023 in this test's zone, at the edges of the range,
    // forwards and backwards so the per-minute cache is left and re-entered.
    QList<quint32> seconds{0, 59, 60, 86399, 86400, 951782400, 4294967295u};
    for (const quint32 change : {1679792400u, 1698541200u}) {
        // Covers a little more than an hour on both sides of each change. Steps of 37 seconds are
        // shorter than a minute, so no minute in between is skipped.
        for (qint64 d = -3700; d <= 3700; d += 37)
            seconds.append(quint32(change + d));
    }
    // The same clock serves both passes, so an offset cached for one minute and wrongly used for
    // another shows up.
    LocalClock clock;
    for (int pass = 0; pass < 2; ++pass) {
        for (const quint32 s : std::as_const(seconds)) {
            const QDateTime expected = QDateTime::fromSecsSinceEpoch(s);
            const LocalClock::Time t = clock.local(s);
            const QDateTime got(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
            // Date and time are compared instead of the QDateTime values, because in the repeated
            // hour of autumn one local time belongs to two instants.
            QVERIFY2(got.date() == expected.date() && got.time() == expected.time(),
                     qPrintable(QString::number(s) + u' ' + expected.toString(Qt::ISODate)));
        }
        std::reverse(seconds.begin(), seconds.end());
    }
}

// Written out instead of using a QTEST macro, so that the zone is in place before the application
// object and the first time conversion.
int main(int argc, char** argv)
{
    // A zone with daylight saving time, so the clock's cache meets both changes of offset.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read TZ again after the change.
    tzset();
    QCoreApplication app(argc, argv);
    TestTsharkFields test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_tsharkfields.moc"
