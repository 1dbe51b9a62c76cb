/*
 * Checks the text functions behind the log views: filtering by session, expression or plain text,
 * sort keys for tab titles, device labels and the merging of two logs. Most filter tests share one
 * fixture and name the expected lines by their index in it. A filter takes the whole text and
 * returns the kept lines, each ended by a newline. The functions ending in _data supply the rows
 * for the test of the same name.
 */
#include "settings/DeviceLabels.h"
#include "views/LineFilter.h"

#include "TestMain.h"
#include <QRegularExpression>

#include <QTest>

namespace {

// The expected results refer to these lines by index, counted from 0, so a new line in the middle
// shifts the numbers in every row below it. Indented lines continue the message above them.
const QStringList fixture = {
    QStringLiteral("10:00:00.000  10.1.1.1  local0.info    [SID=a1] INVITE sip:100@x SIP/2.0"),
    QStringLiteral("                                       Via: SIP/2.0/UDP h"),
    QStringLiteral("10:00:00.100  10.1.1.1  local0.info    [SID=a1] SIP/2.0 200 OK"),
    QStringLiteral("10:00:01.000  10.1.1.1  local0.info    [SID=r1] REGISTER sip:x SIP/2.0"),
    QStringLiteral("                                       Contact: <sip:u@h>"),
    QStringLiteral("10:00:01.100  10.1.1.1  local0.info    [SID=r1] SIP/2.0 200 OK"),
    QStringLiteral("                                       CSeq: 1 REGISTER"),
    QStringLiteral("10:00:02.000  10.1.1.1  local1.info    CDR end"),
    QStringLiteral("10:00:02.100  10.1.1.1  local1.notice  CDR start"),
    QStringLiteral("10:00:02.200  10.1.1.1  local1.debug   CDR dbg"),
    QStringLiteral("10:00:03.000  10.1.1.1  daemon.err     disk"),
    QStringLiteral("10:00:03.100  10.1.1.1  user.error     bad"),
    QStringLiteral("10:00:03.200  10.1.1.1  local0.errors  no"),
    QStringLiteral("10:00:04.000  10.1.1.1  local0.warning w"),
    QStringLiteral("10:00:05.000  10.1.1.1  local0.info    [SID:c2] REGISTER sip:x SIP/2.0"),
    QStringLiteral("10:00:05.100  10.1.1.1  local0.info    [SID:c2] INVITE sip:x SIP/2.0"),
    QStringLiteral("10:00:06.000  10.1.1.1  local0.info    untagged head"),
    QStringLiteral("                                       more"),
    QString(), // the document's last, empty block
};

QString text()
{
    // join() puts no newline after the last entry. As that entry is empty, the text ends in the
    // newline after "more", and index 18 stands for the empty piece behind it.
    return fixture.join(u'\n');
}

// Index 18 adds just a newline, so a result that keeps the empty last line ends in two.
QString lines(std::initializer_list<int> indexes)
{
    QString out;
    for (int i : indexes)
        out += fixture.at(i) + u'\n';
    return out;
}

} // namespace

class TestLineFilter final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void filters_data();
    void filters();
    void progressCountsEveryLine();
    void wholeTextExpression_data();
    void wholeTextExpression();
    void nonCallsDropsLeadingContinuations();
    void displayFilter_data();
    void displayFilter();
    void sortKey_data();
    void sortKey();
    void deviceLabel_data();
    void deviceLabel();
    void mergeLines();
};

void TestLineFilter::filters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected");

    QTest::newRow("session keeps continuations") << "session"
                                                 << "SID=a1" << lines({0, 1, 2});
    QTest::newRow("session with colon tag") << "session"
                                            << "SID:c2" << lines({14, 15, 16, 17, 18});
    QTest::newRow("unknown session") << "session"
                                     << "SID=zz" << QString();
    // An empty session selects nothing, not the whole text.
    QTest::newRow("empty session") << "session"
                                   << "" << QString();
    QTest::newRow("cdrs") << "regex" << LineFilter::cdrPattern() << lines({7, 8});
    QTest::newRow("errors: err and error, not errors") << "regex" << LineFilter::errorPattern() << lines({10, 11});
    QTest::newRow("warnings") << "regex" << LineFilter::warningPattern() << lines({13});
    // An expression that does not compile gives an empty result.
    QTest::newRow("invalid pattern") << "regex"
                                     << "(" << QString();
    QTest::newRow("anchored at line starts") << "regex"
                                             << "^10:00:0[23]" << lines({7, 8, 9, 10, 11, 12});
    QTest::newRow("anchored at line ends") << "regex"
                                           << "OK$" << lines({2, 5});
    QTest::newRow("a match across lines is none") << "regex"
                                                  << "more\\n"
                                                  << QString();
    QTest::newRow("spaces that could run across lines") << "regex"
                                                        << "\\s+Via" << lines({1});
    QTest::newRow("lookbehind at a line start") << "regex"
                                                << "(?<![ ])10:00:06" << lines({16});
    QTest::newRow("empty line matches only itself") << "regex"
                                                    << "^$" << lines({18});
    QTest::newRow("selected text") << "containing"
                                   << "CDR" << lines({7, 8, 9});
    QTest::newRow("selected text is case-sensitive") << "containing"
                                                     << "cdr" << QString();
    // The address is in every line with a time, so the continuation lines and the empty last line
    // remain.
    QTest::newRow("out selected text keeps the empty last line") << "notContaining"
                                                                 << "10.1.1.1" << lines({1, 4, 6, 17, 18});
    QTest::newRow("non-calls drop a REGISTER-only session")
        << "nonCalls"
        << "" << lines({0, 1, 2, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18});
}

// Picks the function by the filter name in the row. A name not listed falls through to
// outNonCalls(), so a new filter needs its own branch.
void TestLineFilter::filters()
{
    QFETCH(QString, filter);
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    const QString t = text();
    QString out;
    if (filter == QLatin1String("session"))
        out = LineFilter::bySession(t, argument);
    else if (filter == QLatin1String("regex"))
        out = LineFilter::byRegex(t, argument);
    else if (filter == QLatin1String("containing"))
        out = LineFilter::containing(t, argument, true);
    else if (filter == QLatin1String("notContaining"))
        out = LineFilter::containing(t, argument, false);
    else
        out = LineFilter::outNonCalls(t);
    QCOMPARE(out, expected);
}

void TestLineFilter::progressCountsEveryLine()
{
    qsizetype last = 0;
    // No line needs to match for the count to advance: it ends at 19, the number of lines in the
    // fixture.
    LineFilter::byRegex(text(), QStringLiteral("x"), [&](qsizetype done) { last = done; });
    QCOMPARE(last, qsizetype(fixture.size()));
    LineFilter::outNonCalls(text(), [&](qsizetype done) { last = done; });
    // Here the count ends at 38, twice the number of lines; a progress display must allow for that
    // total.
    QCOMPARE(last, qsizetype(2 * fixture.size()));
}

// Usable patterns give the same lines whether they run over the whole text or line by line. The
// refused ones could behave differently on the whole text, or do not compile.
void TestLineFilter::wholeTextExpression_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("usable");
    QTest::newRow("plain") << "abc" << true;
    QTest::newRow("anchors and classes") << "^a\\s+\\d{2}$" << true;
    // The same characters that make other rows unusable are harmless once escaped, so a search for
    // them as plain text must not refuse the pattern.
    QTest::newRow("escaped specials") << QRegularExpression::escape(QStringLiteral("(?x)*+")) << true;
    // \A matches only at the start of the whole text, while line by line it would match at each
    // line's start.
    QTest::newRow("subject anchor") << "\\Aabc" << false;
    QTest::newRow("end anchor") << "abc\\z" << false;
    QTest::newRow("lookahead") << "a(?!b)" << false;
    // Switching off multiline mode would tie the caret to the start of the text.
    QTest::newRow("inline option") << "(?-m)^a" << false;
    // [^b] also matches newlines. In a whole text the possessive repeat would run past the line's
    // end and never give back what it took.
    QTest::newRow("possessive") << "a[^b]*+$" << false;
    // This verb changes what counts as a newline, and so where lines begin and end.
    QTest::newRow("verb") << "(*CR)a" << false;
    QTest::newRow("invalid") << "(" << false;
}

void TestLineFilter::wholeTextExpression()
{
    QFETCH(QString, pattern);
    QFETCH(bool, usable);
    QCOMPARE(LineFilter::wholeTextExpression(QRegularExpression(pattern)).has_value(), usable);
}

void TestLineFilter::nonCallsDropsLeadingContinuations()
{
    const QString t = QStringLiteral("  lead\n\nhead\n  cont\n");
    // The indented line and the empty one before "head" have no message to belong to and are
    // dropped. The empty piece after the last newline continues "head" and adds the second newline
    // at the end.
    QCOMPARE(LineFilter::outNonCalls(t), QStringLiteral("head\n  cont\n\n"));
}

void TestLineFilter::displayFilter_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");
    const QString in = QStringLiteral("a error x\nb fine\n\nc error\n");
    // Mode 0 drops the matching lines and mode 1 keeps only those. The empty line in the middle
    // survives, but the piece after the final newline adds nothing, unlike in outNonCalls().
    QTest::newRow("block") << in << 0 << QStringLiteral("b fine\n\n");
    QTest::newRow("allow") << in << 1 << QStringLiteral("a error x\nc error\n");
    // The kept line gains a newline that the input did not have.
    QTest::newRow("no final newline") << QStringLiteral("error\nok") << 0 << QStringLiteral("ok\n");
    QTest::newRow("empty") << QString() << 0 << QString();
}

void TestLineFilter::displayFilter()
{
    QFETCH(QString, input);
    QFETCH(int, mode);
    QFETCH(QString, expected);
    QCOMPARE(LineFilter::content(input, QRegularExpression(QStringLiteral("error")), mode), expected);
}

// Each part of an address is padded to three digits, so that comparing text gives numeric order.
// Other titles stay as they are.
void TestLineFilter::sortKey_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("key");
    QTest::newRow("address") << "10.0.0.5"
                             << "010.000.000.005";
    QTest::newRow("web") << "10.0.0.5-web"
                         << "010.000.000.005-web";
    QTest::newRow("label") << "SBC-A"
                           << "SBC-A";
    QTest::newRow("SYSLOG") << "SYSLOG"
                            << "SYSLOG";
}

void TestLineFilter::sortKey()
{
    QFETCH(QString, title);
    QFETCH(QString, key);
    QCOMPARE(LineFilter::sortKey(title), key);
    // addresses sort before letters, web tabs right after their device
    QVERIFY(LineFilter::sortKey(QStringLiteral("10.0.0.5")) < LineFilter::sortKey(QStringLiteral("10.0.0.40")));
    // The keys already differ at 005 and 006, before the suffix is reached.
    QVERIFY(LineFilter::sortKey(QStringLiteral("10.0.0.5-web")) < LineFilter::sortKey(QStringLiteral("10.0.0.6")));
    QVERIFY(LineFilter::sortKey(QStringLiteral("250.0.0.1")) < LineFilter::sortKey(QStringLiteral("SYSLOG")));
}

// A key with no matching entry comes back unchanged. Of the suffixes tried, -web, -tls and -tcp
// are set aside for the lookup and put back after the label.
void TestLineFilter::deviceLabel_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("label");
    const QByteArray one = R"([{"ip": "10.1.1.1", "label": "SBC-A"}])";
    QTest::newRow("ip") << one << "10.1.1.1"
                        << "SBC-A";
    QTest::newRow("web") << one << "10.1.1.1-web"
                         << "SBC-A-web";
    QTest::newRow("tls") << one << "10.1.1.1-tls"
                         << "SBC-A-tls";
    QTest::newRow("tcp") << one << "10.1.1.1-tcp"
                         << "SBC-A-tcp";
    QTest::newRow("longer address") << one << "10.1.1.10"
                                    << "10.1.1.10";
    QTest::newRow("udp is no suffix") << one << "10.1.1.1-udp"
                                      << "10.1.1.1-udp";
    QTest::newRow("first of two wins") << QByteArray(R"([{"ip":"10.1.1.1","label":"A"},{"ip":"10.1.1.1","label":"B"}])")
                                       << "10.1.1.1"
                                       << "A";
    QTest::newRow("empty") << QByteArray() << "10.1.1.1"
                           << "10.1.1.1";
    QTest::newRow("not JSON") << QByteArray("ip=10.1.1.1") << "10.1.1.1"
                              << "10.1.1.1";
    QTest::newRow("object, not array") << QByteArray(R"({"ip":"10.1.1.1","label":"A"})") << "10.1.1.1"
                                       << "10.1.1.1";
    // The entry is found, so its empty label is returned and not the key.
    QTest::newRow("missing label reads empty") << QByteArray(R"([{"ip":"10.1.1.1"}])") << "10.1.1.1"
                                               << "";
    // The number 5 does not count as the address "5", so the second entry supplies the label.
    QTest::newRow("non-string ip") << QByteArray(R"([{"ip":5,"label":"A"},{"ip":"5","label":"B"}])") << "5"
                                   << "B";
}

void TestLineFilter::deviceLabel()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, key);
    QFETCH(QString, label);
    QCOMPARE(DeviceLabels(json).label(key), label);
}

void TestLineFilter::mergeLines()
{
    const QStringList existing = {QStringLiteral("10:00:01 a"), QStringLiteral("10:00:03 c"),
                                  QStringLiteral("   cont of c")};
    const QStringList added = {QStringLiteral("10:00:02 b"), QStringLiteral("10:00:03 c")};
    QStringList out;
    // Both lists are in time order already. The added 10:00:02 goes between the existing messages.
    // At 10:00:03 both have a message: the existing one comes first, and its continuation line
    // stays with it, ahead of the added one.
    LineFilter::mergeLines(existing, added, out);
    const QStringList expected = {QStringLiteral("10:00:01 a"), QStringLiteral("10:00:02 b"),
                                  QStringLiteral("10:00:03 c"), QStringLiteral("   cont of c"),
                                  QStringLiteral("10:00:03 c")};
    QCOMPARE(out, expected);

    // continuation lines travel with the added message they belong to
    out.clear();
    // The added message is the earlier one, so it goes first together with its indented line.
    LineFilter::mergeLines({QStringLiteral("2 x")}, {QStringLiteral("1 y"), QStringLiteral(" y2")}, out);
    QCOMPARE(out, QStringList({QStringLiteral("1 y"), QStringLiteral(" y2"), QStringLiteral("2 x")}));
}

// These functions work on strings alone, so the test runs without a display.
QUILLON_GUILESS_TEST_MAIN(TestLineFilter)
#include "tst_linefilter.moc"
