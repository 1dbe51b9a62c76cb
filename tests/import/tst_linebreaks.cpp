/*
 * Checks how one long log message is cut into indented lines, and the TextScan searches that look
 * for severities, double blanks, SIP text and escapes. The table rows run through
 * LineBreaks::splitMultiLine(), which changes the message in place according to mode and facility.
 * SIP rebuilding and module tags have tests of their own.
 */
#include "import/LineBreaks.h"
#include "import/TextScan.h"

#include <QTest>

namespace {

QString spaces(int n)
{
    return QString(n, u' ');
}

} // namespace

class TestLineBreaks final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void splitMultiLine_data();
    void splitMultiLine();
    void rebuildSipMessage();
    void moduleTags();
    void scansAtEveryOffset();
};

void TestLineBreaks::splitMultiLine_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("facility");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");

    // Has to match the indent of 5 that splitMultiLine() below passes on: a newline and five
    // blanks.
    const QString b = u'\n' + spaces(5);
    QTest::newRow("#012") << u"A#012B#015"_qs << u"local0.info"_qs << 1 << u"A"_qs + b + u"B";
    // A ^M breaks the line before a blank, which it swallows, and vanishes at the end of the text.
    // In front of other text, as in B^MC, it stays.
    QTest::newRow("^M") << u"A^M B^MC^M"_qs << u"local0.info"_qs << 1 << u"A"_qs + b + u"B^MC";
    QTest::newRow("backslash n") << u"A\\nB\\n"_qs << u"local0.info"_qs << 1 << u"A"_qs + b + u"B";
    // Mode 0 still turns written-out line ends into breaks; the row "disabled" shows that it
    // leaves double blanks alone.
    QTest::newRow("0x0A") << u"A\\0x0D\\0x0AB"_qs << u"local0.info"_qs << 0 << u"A"_qs + b + u"B";
    QTest::newRow("local1 untouched") << u"CDR  Via: x"_qs << u"local1.info"_qs << 1 << u"CDR  Via: x"_qs;
    QTest::newRow("disabled") << u"a  Via: x"_qs << u"local0.info"_qs << 0 << u"a  Via: x"_qs;
    // 9 + 70 = 79 characters. Mode 2 leaves a text of this length whole, while mode 1 breaks it at
    // the double blank.
    const QString short79 = u"x  Via: y"_qs + QString(70, u'z');
    QTest::newRow("legacy, short") << short79 << u"local0.info"_qs << 2 << short79;
    QTest::newRow("enabled, short") << short79 << u"local0.info"_qs << 1 << u"x"_qs + b + u"Via: y" + QString(70, u'z');
    QTest::newRow("four blanks, two breaks")
        << u"x    Via: y"_qs << u"local0.info"_qs << 1 << u"x"_qs + b + b + u"Via: y";
    // Blanks are used up in pairs from the right: of three, two become the break and the first
    // stays behind the x.
    QTest::newRow("odd blank stays") << u"x   Via: y"_qs << u"local0.info"_qs << 1 << u"x "_qs + b + u"Via: y";
    // 25 + 70 = 95 characters, long enough for mode 2 to act, yet it breaks only before (N 12) and
    // not before Via.
    const QString longNoSip = u"text  Via: a  (N 12) tail"_qs + QString(70, u'z');
    QTest::newRow("legacy, only N tags") << longNoSip << u"local0.info"_qs << 2
                                         << u"text  Via: a"_qs + b + u"(N 12) tail" + QString(70, u'z');
    QTest::newRow("leading tags skipped")
        << u"[S=1] [SID=ab:1:2] (N 3)  INVITE sip:a@b SIP/2.0  Via: SIP/2.0/UDP x"_qs << u"local0.info"_qs << 1
        << QString(u"[S=1] [SID=ab:1:2] (N 3)  INVITE sip:a@b SIP/2.0"_qs + b + u"Via: SIP/2.0/UDP x");
    QTest::newRow("time tag") << u"msg  [Time:17-03@13:25:58.962]"_qs << u"local0.info"_qs << 1
                              << u"msg"_qs + b + u"[Time:17-03@13:25:58.962]";
}

void TestLineBreaks::splitMultiLine()
{
    QFETCH(QString, message);
    QFETCH(QString, facility);
    QFETCH(int, mode);
    QFETCH(QString, expected);
    LineBreaks(mode).splitMultiLine(message, facility, 5);
    QCOMPARE(message, expected);
}

void TestLineBreaks::rebuildSipMessage()
{
    // Single blanks separate the headers here, so the breaks come from the header names and not
    // from double blanks.
    QString message = u"---- Outgoing SIP Message ----  INVITE sip:b@h SIP/2.0 Via: SIP/2.0/UDP h "
                      "From: <sip:a@h>;tag=1 To: <sip:b@h> Content-Length: 10 v=0 o=x c=IN IP4 h"_qs;
    LineBreaks(1).splitMultiLine(message, u"local0.info", 2);
    const QStringList lines = message.split(u'\n');
    QCOMPARE(lines,
             (QStringList{u"---- Outgoing SIP Message ----  "_qs, u"  INVITE sip:b@h SIP/2.0 "_qs,
                          u"  Via: SIP/2.0/UDP h "_qs, u"  From: <sip:a@h>;tag=1 "_qs, u"  To: <sip:b@h> "_qs,
                          u"  Content-Length: 10 "_qs, QString(), u"  v=0 "_qs, u"  o=x "_qs, u"  c=IN IP4 h"_qs}));

    // At most ten breaks per header name.
    QString many = u"SIP/2.0 x From: a To: b"_qs;
    for (int i = 0; i < 12; ++i)
        many += u" Via: v"_qs;
    LineBreaks::rebuildSipMessage(many, 0);
    QCOMPARE(many.count(u"\nVia:"), 10);
}

void TestLineBreaks::moduleTags()
{
    // The 70 filler characters separate an early tag, which stays in its line, from two later
    // ones, which each get a break and three blanks.
    const QString head(70, u'h');
    QString message = u"x (  feature_mngr) y "_qs + head + u" (  feature_mngr) z ( sip_stack) w";
    LineBreaks::splitModuleTags(message, 3);
    QCOMPARE(message, QString(u"x (  feature_mngr) y "_qs + head + u" \n   (  feature_mngr) z \n   ( sip_stack) w"));
}

void TestLineBreaks::scansAtEveryOffset()
{
    // The scans work on blocks of eight characters: put each pattern across every boundary.
    for (int offset = 0; offset < 20; ++offset) {
        // Offsets 0 to 19 shift the pattern through all eight positions in a block, and on into
        // later blocks.
        const QString pad(offset, u'x');
        int errors = 0, warnings = 0;
        // The counters add up over four calls. Three texts contain .err and two contain .war, but
        // only one of each may count.
        TextScan::countSeverity(QString(pad + u" local3.err"), errors, warnings);
        TextScan::countSeverity(QString(pad + u" local0.warning x"), errors, warnings);
        TextScan::countSeverity(QString(pad + u" local1.err local0.war"), errors, warnings);
        TextScan::countSeverity(QString(pad + u"local0.err"), errors, warnings);
        QCOMPARE(errors, 1);
        QCOMPARE(warnings, 1);

        QVERIFY(TextScan::scanMessage(QString(pad + u"a  b")).doubleBlank);
        QVERIFY(!TextScan::scanMessage(QString(pad + u"a b c d e f g h")).doubleBlank);
        QVERIFY(TextScan::scanMessage(QString(pad + u"x SIP/2.0 200")).sip);
        // Near misses: a version that differs in its last digit, and a SIP/ cut off by the end of
        // the text.
        QVERIFY(!TextScan::scanMessage(QString(pad + u"x SIP/2.1 SIP/")).sip);
        QVERIFY(TextScan::scanMessage(QString(pad + u"\\n")).escapes);
        QVERIFY(!TextScan::scanMessage(pad).escapes);
    }
}

QTEST_GUILESS_MAIN(TestLineBreaks)
#include "tst_linebreaks.moc"
