/*
 * Checks the lines shown for one message or event picked from a log, and the colours they get.
 * Most tests write a small log, turn it into session lines with linesOf() and compare the result
 * of messageText(), which takes a time, a start index and whether to show the header. From the
 * start index it gathers the records that belong together, joins cut ones, and tidies blank lines
 * and JSON. The last test runs SipHighlighter over single lines in both themes.
 */
#include "FlowFixture.h"
#include "TestMain.h"
#include "settings/Settings.h"
#include "sipflow/MessageBlock.h"
#include "sipflow/MessageText.h"
#include "sipflow/SipHighlighter.h"

#include <QAbstractTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

using SbcFixture::Log;
using namespace FlowFixture;

namespace {

// Opens the message in most of the logs below. With the header asked for, the result is the time,
// two blanks and this text, then an empty line and the message; without it, the result starts with
// the empty line.
const QString Header = QStringLiteral("---- Incoming SIP Message from 10.0.0.1:5060 to SIPInterface #0 UDP ----");

// Takes the white space off both ends of the trace's lines, since messageText() gives them without
// it.
QStringList trimmed(const QStringList& lines)
{
    QStringList out;
    for (const QString& l : lines)
        out.append(l.trimmed());
    return out;
}

} // namespace

class TestMessagePane final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sippMessageWhole();
    void startAndEnd();
    void tenRecordsAtMost();
    void cutRecordsJoined();
    void messageBlock();
    void blankRunsAndJson();
    void voiceBotRecordWithBadJson();
    void pstnEvent_data();
    void pstnEvent();
    void highlighter_data();
    void highlighter();
};

void TestMessagePane::sippMessageWhole()
{
    // The message pane shows what SIPp sent, whole, under the time and the log's header.
    Log log;
    uacLeg(log, QStringLiteral("sipp/basic_uac.log"));
    const QList<SipSession> sessions = scanned(log.lines());
    QVERIFY(!sessions.isEmpty());
    const QList<SessionLine> lines = collectSessionLines(sessions, QList<int>{0}, device());
    // The expected text comes straight from the trace file the log was built from, so the log and
    // the session scan have to bring it through unchanged.
    const QList<SbcFixture::TraceMessage> trace = SbcFixture::readTrace(dataFile(QStringLiteral("sipp/basic_uac.log")));
    const QString stamp = trace.at(0).time();

    const QStringList text = messageText(lines, stamp, 0, true);
    QStringList expected{stamp
                             + QStringLiteral("  ---- Incoming SIP Message from 127.0.0.1:15071 to SIPInterface #0 "
                                              "(Trunk A) UDP TO=#0 SIP0 ----"),
                         QString()};
    expected += trimmed(trace.at(0).lines);
    QCOMPARE(text, expected);

    // the second message, without its header
    int second = 1;
    // Lines that continue a record start with a blank, so the search from index 1 stops at the
    // next record, which is the second message. The log must contain one, or at() runs past the
    // end.
    while (lines.at(second).text.startsWith(u' '))
        ++second;
    QStringList answer{QString()};
    answer += trimmed(trace.at(1).lines);
    QCOMPARE(messageText(lines, stamp, second, false), answer);
}

// The log has two lines, at index 0 and 1. Start -1 gives the header, the empty line and the
// OPTIONS line, 3 in all. Start 2 is past the end and gives no text, yet the viewer is still set
// from the lines.
void TestMessagePane::startAndEnd()
{
    Log log;
    log.line(QStringLiteral("10:00:00.000"), QStringLiteral("x"), Header);
    log.more(QStringLiteral("OPTIONS sip:a SIP/2.0"));
    QObject tab;
    QList<SessionLine> lines = linesOf(log.lines());
    lines[0].viewer = ViewerRef(nullptr, &tab);
    ViewerRef viewer;
    QCOMPARE(messageText(lines, QStringLiteral("t"), -1, true, &viewer).size(), 3); // -1 reads as 0
    QCOMPARE(viewer.object(), &tab);
    viewer = ViewerRef();
    QVERIFY(messageText(lines, QStringLiteral("t"), 2, true, &viewer).isEmpty());
    QCOMPARE(viewer.object(), &tab); // still reported
    QObject other;
    // A different object is put in first, to show that the caller's value is left as it was when
    // there are no lines.
    viewer = ViewerRef(nullptr, &other);
    QVERIFY(messageText({}, QStringLiteral("t"), 0, true, &viewer).isEmpty());
    QCOMPARE(viewer.object(), &other); // no lines: not written
}

void TestMessagePane::tenRecordsAtMost()
{
    Log log;
    log.line(QStringLiteral("10:00:00.000"), QStringLiteral("x"), Header);
    log.more(QStringLiteral("INVITE sip:a SIP/2.0"));
    // These records have an empty tag and so carry on the message. The header's record counts as
    // the first, so parts 2 to 10 get in and 11 and 12 are left out.
    for (int n = 2; n <= 12; ++n)
        log.line(QStringLiteral("10:00:00.000"), QString(), QStringLiteral("X-Part: %1").arg(n));
    const QStringList text = messageText(linesOf(log.lines()), QStringLiteral("t"), 0, false);
    QCOMPARE(text.last(), QStringLiteral("X-Part: 10"));
    // The empty line and the INVITE line, then the nine parts from 2 to 10.
    QCOMPARE(text.size(), 2 + 9);
}

void TestMessagePane::cutRecordsJoined()
{
    // Records open with "(N ...)": a tagged record without it is the rest of a cut record and is
    // joined without a blank; the next numbered record of the session ends the message.
    Log log;
    log.line(QStringLiteral("10:00:00.000"), QStringLiteral("x"), QStringLiteral("(N 1) ") + Header);
    log.more(QStringLiteral("INVITE sip:a SIP/2.0"));
    log.more(QStringLiteral("Call-ID: 1-23"));
    // There is no "(N ...)" in front, so this goes straight onto "Call-ID: 1-23" and gives
    // "1-23456@host"; a blank between them would spoil the value.
    log.line(QStringLiteral("10:00:00.001"), QStringLiteral("x"), QStringLiteral("456@host"));
    log.more(QStringLiteral("{\"a\":"));
    // The cut falls inside the JSON, so the pieces have to be joined before formatting: neither
    // "{"a":" nor "1}" is a document by itself.
    log.line(QStringLiteral("10:00:00.002"), QStringLiteral("x"), QStringLiteral("1}"));
    log.line(QStringLiteral("10:00:00.003"), QStringLiteral("x"), QStringLiteral("(N 2) new record"));
    const QStringList text = messageText(linesOf(log.lines()), QStringLiteral("t"), 0, false);
    QCOMPARE(text, QStringList({QString(), QStringLiteral("INVITE sip:a SIP/2.0"),
                                QStringLiteral("Call-ID: 1-23456@host"), QStringLiteral("{\n    \"a\": 1\n}\n")}));

    // without record numbers every tagged record is a record of its own: the next one ends it
    Log plain;
    // The tag is the same as above, but the opening record has no number, so the next tagged
    // record is not taken as the rest of it.
    plain.line(QStringLiteral("10:00:00.000"), QStringLiteral("x"), Header);
    plain.more(QStringLiteral("INVITE sip:a SIP/2.0"));
    plain.line(QStringLiteral("10:00:00.001"), QStringLiteral("x"), QStringLiteral("SIPTransaction: next"));
    QCOMPARE(messageText(linesOf(plain.lines()), QStringLiteral("t"), 0, false),
             QStringList({QString(), QStringLiteral("INVITE sip:a SIP/2.0")}));
}

// A round trip: what MessageBlock::append() writes has to be readable by messageText(). An unknown
// peer gives the short header without an address, and the line added after the block must stay out
// of the message.
void TestMessagePane::messageBlock()
{
    QStringList elements;
    MessageBlock::append(elements, u"10:00:00.000", MessageBlock::incomingSipHeader(MessageBlock::UnknownPeer),
                         u"INVITE sip:a SIP/2.0", {QStringLiteral("Via: SIP/2.0/UDP x"), QStringLiteral("Call-ID: c")});
    elements.append(QStringLiteral("after the block\n"));
    QCOMPARE(messageText(linesOf(elements), QStringLiteral("10:00:00.000"), 0, true),
             QStringList({QStringLiteral("10:00:00.000  ---- Incoming SIP Message"), QString(),
                          QStringLiteral("INVITE sip:a SIP/2.0"), QStringLiteral("Via: SIP/2.0/UDP x"),
                          QStringLiteral("Call-ID: c")}));
}

// Three empty lines in a row shrink to one. Valid JSON on a line of its own becomes a single list
// item with line breaks inside, indents of four blanks and a line end, and the empty line after it
// is kept.
void TestMessagePane::blankRunsAndJson()
{
    Log log;
    log.line(QStringLiteral("10:00:00.000"), QStringLiteral("x"), Header);
    for (const QString& l : {QStringLiteral("INVITE sip:a SIP/2.0"), QStringLiteral("Via: v"), QString(), QString(),
                             QString(), QStringLiteral("{\"a\":1,\"b\":[true]}"), QString(), QStringLiteral("end")})
        log.more(l);
    const QStringList text = messageText(linesOf(log.lines()), QStringLiteral("t"), 0, false);
    QCOMPARE(text, QStringList({QString(), QStringLiteral("INVITE sip:a SIP/2.0"), QStringLiteral("Via: v"), QString(),
                                QStringLiteral("{\n    \"a\": 1,\n    \"b\": [\n        true\n    ]\n}\n"), QString(),
                                QStringLiteral("end")}));
}

// The JSON stands on the header line itself: the text before "{" stays as the header and the rest
// becomes the body, with no empty line between. As the closing brace is missing, the text is
// merely broken into lines, "type":"event" keeps its tight colon where valid JSON gets a blank,
// and a warning is added.
void TestMessagePane::voiceBotRecordWithBadJson()
{
    Log log;
    log.line(QStringLiteral("10:00:00.000"), QStringLiteral("x"),
             QStringLiteral("Incoming message from SBC 10.0.0.1: {\"type\":\"event\",\"name\":\"x\""));
    log.line(QStringLiteral("10:00:00.001"), QStringLiteral("x"), QStringLiteral("next"));
    const QStringList text = messageText(linesOf(log.lines()), QStringLiteral("t"), 0, true);
    QCOMPARE(text, QStringList({QStringLiteral("t  Incoming message from SBC 10.0.0.1:"),
                                QStringLiteral(" {\n    \"type\":\"event\",\n    \"name\":\"x\"\n\nWARNING: invalid "
                                               "JSON document\n")}));
}

// The distance is counted in lines from the event to the line with the reason; 5 is still within
// reach and 6 is not.
void TestMessagePane::pstnEvent_data()
{
    QTest::addColumn<int>("distance");
    QTest::addColumn<bool>("added");
    QTest::newRow("five lines on") << 5 << true;
    QTest::newRow("six lines on") << 6 << false;
}

void TestMessagePane::pstnEvent()
{
    QFETCH(int, distance);
    QFETCH(bool, added);
    Log log;
    // "Trunk:3" and "BChannel=4" both come out as "name: value", whichever sign joins them, while
    // "[tag]" and "#n" are left out.
    log.line(QStringLiteral("10:00:00.000"), QStringLiteral("x"),
             QStringLiteral("pstn recv <-- ON_HOOK(Trunk:3 BChannel=4) SlotMap: 7 [tag] #n"));
    // Runs distance - 1 times, so the reason line lands exactly at index distance: 4 fillers for
    // 5, 5 fillers for 6.
    for (int i = 1; i < distance; ++i)
        log.line(QStringLiteral("10:00:00.000"), QStringLiteral("x"), QStringLiteral("other"));
    log.line(QStringLiteral("10:00:00.000"), QStringLiteral("x"),
             QStringLiteral("LOCAL_ON_HOOK_EV (trunk=3 Reason=normal)"));
    QStringList expected{QStringLiteral("t  ---- Incoming Message"),
                         QString(),
                         QStringLiteral("pstn recv <-- ON_HOOK"),
                         QStringLiteral("Trunk: 3"),
                         QStringLiteral("BChannel: 4"),
                         QStringLiteral("SlotMap: 7")};
    if (added)
        expected.append(QStringLiteral("Reason: normal")); // "trunk: 3" is there already
    QCOMPARE(messageText(linesOf(log.lines()), QStringLiteral("t"), 0, true), expected);
}

void TestMessagePane::highlighter_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("length"); // of the coloured range from 0; 0 for none, -1 for the whole line
    QTest::addColumn<QString>("colour");
    // Three of the colours depend on the theme and are passed in; SDP lines and JSON keys use the
    // same one in both. The lengths include the separator: "Via:" is 4, "v=" is 2, and the JSON
    // key is four blanks, six characters with quotes and a colon, 4 + 6 + 1 = 11.
    const auto rows = [](bool dark, const QString& cyan, const QString& blue, const QString& magenta) {
        const char* theme = dark ? "dark: " : "light: ";
        QTest::addRow("%sheader line", theme)
            << dark << QStringLiteral("t  ---- Incoming SIP Message from x") << -1 << cyan;
        QTest::addRow("%sheader name", theme) << dark << QStringLiteral("Via: SIP/2.0/UDP x") << 4 << blue;
        QTest::addRow("%sstart line", theme) << dark << QStringLiteral("INVITE sip:b@y SIP/2.0") << -1 << magenta;
        QTest::addRow("%ssdp line", theme) << dark << QStringLiteral("v=0") << 2 << QStringLiteral("#808000");
        QTest::addRow("%sjson key", theme)
            << dark << QStringLiteral("    \"type\": 1,") << 11 << QStringLiteral("#808000");
        QTest::addRow("%splain", theme) << dark << QStringLiteral("plain text") << 0 << QString();
    };
    rows(false, QStringLiteral("#008080"), QStringLiteral("#0000ff"), QStringLiteral("#800080"));
    rows(true, QStringLiteral("#00c8c8"), QStringLiteral("#0082f8"), QStringLiteral("#dc00dc"));
}

void TestMessagePane::highlighter()
{
    QFETCH(bool, dark);
    QFETCH(QString, line);
    QFETCH(int, length);
    QFETCH(QString, colour);
    // The theme has to be set before the highlighter is built and is put back right after, so the
    // dark rows pass only if the colours are taken at construction. Putting it back at once also
    // keeps a failed check, which returns early, from leaving the dark theme to later rows.
    Settings::instance()->setDarkTheme(dark);
    QTextDocument doc;
    SipHighlighter highlighter(&doc);
    Settings::instance()->setDarkTheme(false);
    // the first pass is deferred; later changes are highlighted at once in a laid-out document
    doc.documentLayout();
    QCoreApplication::processEvents();
    doc.setPlainText(line);
    const QList<QTextLayout::FormatRange> formats = doc.firstBlock().layout()->formats();
    if (length == 0) {
        QVERIFY(formats.isEmpty());
        // Leaves here because first() below needs a list that is not empty.
        return;
    }
    QCOMPARE(formats.size(), 1);
    QCOMPARE(formats.first().start, 0);
    // A length of -1 in the data stands for the whole line, so "INVITE sip:b@y SIP/2.0" has to be
    // coloured from its first character to its last.
    QCOMPARE(formats.first().length, length < 0 ? int(line.size()) : length);
    QCOMPARE(formats.first().format.foreground().color().name(), colour);
}

QUILLON_TEST_MAIN(TestMessagePane)

#include "tst_messagepane.moc"
