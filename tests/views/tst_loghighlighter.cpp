/*
 * Checks which colours the log highlighter leaves on the lines of a document, for severity
 * classes, SIP and JSON text, keyword rules, word highlights and the dark theme. A test builds its
 * text, loads it into a document with the highlighter attached, and reads the stored layout
 * formats back. Rules and theme live in the shared Settings object, so a test sets them before it
 * builds the document, and cleanup() resets them after each test and data row. The test for
 * appended batches drives whole viewers instead, because there the text has to arrive in pieces.
 */
#include "ViewTestSupport.h"

#include "views/LogHighlighter.h"
#include "views/LogViewer.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <memory>

namespace {

// Format at a position of a block as the highlighter left it; invalid when none covers it.
QTextCharFormat formatAt(const QTextBlock& block, int pos)
{
    // A range runs from start up to but not including start + length, so start 1 with length 2
    // covers positions 1 and 2. Outside every range this stays default-constructed, without any
    // property.
    QTextCharFormat found;
    const auto ranges = block.layout()->formats();
    for (const QTextLayout::FormatRange& r : ranges) {
        if (pos >= r.start && pos < r.start + r.length)
            found = r.format; // later ranges win, as when drawn
    }
    return found;
}

// An invalid colour means that no foreground was set. The property check is needed because an
// unset brush still reports black, which would look the same as the black expected for debug
// lines.
QColor fg(const QTextBlock& block, int pos)
{
    const QTextCharFormat f = formatAt(block, pos);
    return f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor();
}

// The fixed prefix takes 24 columns and the severity is padded to 15, so the message starts at
// column 24 + 15 = 39. A severity longer than 15 characters is not cut and would shift the
// message.
QString line(const QString& severity, const QString& message)
{
    return QStringLiteral("10:00:00.000  10.1.1.1  ") + severity.leftJustified(15) + message;
}

struct Doc
{
    QTextDocument doc;
    LogHighlighter* highlighter;
    explicit Doc(const QStringList& lines)
        : highlighter(new LogHighlighter(&doc))
    {
        // the highlighter's first pass is deferred to the event loop; later changes are
        // highlighted at once, but only in a document that has a layout (as a view's has)
        doc.documentLayout();
        QCoreApplication::processEvents();
        doc.setPlainText(lines.join(u'\n'));
    }
    QTextBlock block(int n) const { return doc.findBlockByNumber(n); }
};

} // namespace

class TestLogHighlighter final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void severities_data();
    void severities();
    void continuationKeepsColour();
    void sipMessage();
    void markerAndJson();
    void shortLineWithoutPreviousClass();
    void keywordRules_data();
    void keywordRules();
    void keywordLineBreaksTheChain();
    void keywordOrder_data();
    void keywordOrder();
    void appendedBatches_data();
    void appendedBatches();
    void wordHighlightsOverlap();
    void darkTheme();
};

void TestLogHighlighter::cleanup()
{
    Settings::instance()->clearHighlights();
    Settings::instance()->setDarkTheme(false);
}

void TestLogHighlighter::severities_data()
{
    QTest::addColumn<QString>("severity");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("debug") << "local0.debug" << QColor(Qt::black);
    QTest::newRow("info") << "local0.info" << QColor(Qt::blue);
    QTest::newRow("notice") << "local0.notice" << QColor(Qt::darkGreen);
    QTest::newRow("warn") << "local0.warning" << QColor(Qt::magenta);
    QTest::newRow("err") << "daemon.err" << QColor(Qt::red);
    QTest::newRow("crit") << "kern.crit" << QColor(Qt::red);
    QTest::newRow("alert") << "kern.alert" << QColor(Qt::red);
    QTest::newRow("emerg") << "kern.emerg" << QColor(Qt::red);
    QTest::newRow("none") << "local0.other" << QColor();
}

void TestLogHighlighter::severities()
{
    QFETCH(QString, severity);
    QFETCH(QColor, colour);
    Doc d({line(severity, QStringLiteral("some text"))});
    QCOMPARE(fg(d.block(0), 0), colour);
    // Column 30 lies in the severity field (24 to 38), so the colour is checked beyond the time
    // stamp as well.
    QCOMPARE(fg(d.block(0), 30), colour);
}

void TestLogHighlighter::continuationKeepsColour()
{
    // The second line has no severity and takes blue from the line above. The third also follows
    // the info line, yet its opening parenthesis turns it dark green. The err line then starts a
    // class of its own.
    Doc d({line(QStringLiteral("local0.info"), QStringLiteral("head")),
           QStringLiteral("                 plain continuation"), QStringLiteral("        (parenthesised"),
           line(QStringLiteral("local0.err"), QStringLiteral("x"))});
    QCOMPARE(fg(d.block(0), 0), QColor(Qt::blue));
    QCOMPARE(fg(d.block(1), 20), QColor(Qt::blue));
    QCOMPARE(fg(d.block(2), 10), QColor(Qt::darkGreen));
    QCOMPARE(fg(d.block(3), 0), QColor(Qt::red));
}

void TestLogHighlighter::sipMessage()
{
    Doc d({line(QStringLiteral("local0.info"), QStringLiteral("[SID=1] invite sip:100@h SIP/2.0")),
           QStringLiteral("      Via: SIP/2.0/UDP 1.2.3.4"), QStringLiteral("      v=0"),
           QStringLiteral("      something else"), line(QStringLiteral("local0.notice"), QStringLiteral("next"))});
    const QColor darkMagenta(Qt::darkMagenta);
    QCOMPARE(fg(d.block(0), 0), darkMagenta);
    // Via: only the indentation and the header name are blue, the rest keeps the default colour
    QCOMPARE(fg(d.block(1), 0), QColor(Qt::blue));
    // After six spaces "Via:" takes columns 6 to 9, so the colon is the last blue column and 10
    // the first uncoloured one.
    QCOMPARE(fg(d.block(1), 9), QColor(Qt::blue));
    QCOMPARE(fg(d.block(1), 10), QColor());
    QCOMPARE(fg(d.block(2), 7), QColor(Qt::darkYellow));
    QCOMPARE(fg(d.block(2), 8), QColor());
    QCOMPARE(d.block(2).userState(), 17);
    // This line is neither a header nor SDP and takes the colour of the message's first line, so
    // the lines in between must not end the message.
    QCOMPARE(fg(d.block(3), 10), darkMagenta);
    QCOMPARE(fg(d.block(4), 0), QColor(Qt::darkGreen));
}

void TestLogHighlighter::markerAndJson()
{
    // The marker text outranks the debug class, which would be black. The lone brace then starts a
    // block whose following lines stay dark yellow, although they do not begin with a brace.
    Doc d({line(QStringLiteral("local0.debug"), QStringLiteral("--- Incoming SIP Message from x")), QStringLiteral("{"),
           QStringLiteral("   \"key\": 1,"), QStringLiteral("   \"other\": 2")});
    QCOMPARE(fg(d.block(0), 0), QColor(Qt::darkCyan));
    QCOMPARE(fg(d.block(1), 0), QColor(Qt::darkYellow));
    QCOMPARE(fg(d.block(2), 5), QColor(Qt::darkYellow));
    QCOMPARE(fg(d.block(3), 5), QColor(Qt::darkYellow));
}

void TestLogHighlighter::shortLineWithoutPreviousClass()
{
    // The first line holds ".info" but is too short for a severity column, so it gets no class.
    // With no class to continue, the parenthesis on the second line has no effect, unlike in
    // continuationKeepsColour().
    Doc d({QStringLiteral("short .info line"), QStringLiteral("(not green either")});
    QCOMPARE(fg(d.block(0), 0), QColor());
    QCOMPARE(fg(d.block(1), 0), QColor());
}

void TestLogHighlighter::keywordRules_data()
{
    QTest::addColumn<QString>("keyword");
    // Mode 0 colours the whole line on a hit, mode 1 just the matched text.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("probe");
    QTest::addColumn<QColor>("expected");
    const QColor orange(255, 128, 0);
    // the line: severity "local0.info" (blue), message "ALARM raised" starting at column 39
    QTest::newRow("whole line") << "ALARM" << 0 << 0 << orange;
    QTest::newRow("match only: the match") << "AL+ARM" << 1 << 40 << orange;
    // In match-only mode a hit also suppresses the class colour: column 0 is left unset, not blue.
    QTest::newRow("match only: rest stays uncoloured") << "ALARM" << 1 << 0 << QColor();
    QTest::newRow("regular expression") << "A.A[RM]+" << 0 << 0 << orange;
    QTest::newRow("no match: class colour") << "nothing" << 0 << 0 << QColor(Qt::blue);
    QTest::newRow("invalid expression never matches") << "(" << 0 << 0 << QColor(Qt::blue);
}

void TestLogHighlighter::keywordRules()
{
    QFETCH(QString, keyword);
    QFETCH(int, mode);
    QFETCH(int, probe);
    QFETCH(QColor, expected);
    Settings* s = Settings::instance();
    s->setKeywordList({keyword});
    s->setHighlightColor(keyword, QColor(255, 128, 0));
    s->setHighlightMode(keyword, mode);
    Doc d({line(QStringLiteral("local0.info"), QStringLiteral("ALARM raised"))});
    QCOMPARE(fg(d.block(0), probe), expected);
}

void TestLogHighlighter::keywordLineBreaksTheChain()
{
    Settings* s = Settings::instance();
    s->setKeywordList({QStringLiteral("ALARM")});
    s->setHighlightColor(QStringLiteral("ALARM"), QColor(Qt::red));
    Doc d({line(QStringLiteral("local0.info"), QStringLiteral("ALARM")), QStringLiteral("   (continuation")});
    // -1 is Qt's value for a block without a state. The keyword hit leaves the line like that, so
    // the next line has nothing to continue and even its parenthesis is not coloured.
    QCOMPARE(d.block(0).userState(), -1);
    QCOMPARE(fg(d.block(1), 5), QColor());

    // reloading the rules re-colours on the next highlighting pass
    s->setKeywordList({});
    d.highlighter->loadKeywordRules();
    d.highlighter->rehighlight();
    QCOMPARE(fg(d.block(0), 0), QColor(Qt::blue));
}

void TestLogHighlighter::keywordOrder_data()
{
    QTest::addColumn<QStringList>("keywords");
    QTest::addColumn<QColor>("expected");
    // Both rules colour the whole line: the one applied last wins, whatever the keywords hash to.
    QTest::newRow("ALARM last") << QStringList{QStringLiteral("raised"), QStringLiteral("ALARM")} << QColor(Qt::red);
    QTest::newRow("raised last") << QStringList{QStringLiteral("ALARM"), QStringLiteral("raised")} << QColor(Qt::green);
}

void TestLogHighlighter::keywordOrder()
{
    QFETCH(QStringList, keywords);
    QFETCH(QColor, expected);
    // The colours are set in the same order for both rows, so only the order of the keyword list
    // can decide the result.
    Settings* s = Settings::instance();
    s->setKeywordList(keywords);
    s->setHighlightColor(QStringLiteral("ALARM"), QColor(Qt::red));
    s->setHighlightColor(QStringLiteral("raised"), QColor(Qt::green));
    Doc d({line(QStringLiteral("local0.info"), QStringLiteral("ALARM raised"))});
    QCOMPARE(fg(d.block(0), 0), expected);
}

// Live batches and file chunks go into the document's last, empty block, which an earlier pass
// classified as a continuation of the line above it.
void TestLogHighlighter::appendedBatches_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<QString>("second");
    QTest::addColumn<int>("probe"); // a column in the second batch's second line
    QTest::addColumn<QColor>("expected");
    const QString err = line(QStringLiteral("local0.err"), QStringLiteral("failed")) + u'\n';
    const QString invite = line(QStringLiteral("local0.notice"), QStringLiteral("INVITE sip:1@h SIP/2.0")) + u'\n';
    const QString continuation = QStringLiteral("                                             more\n");
    const QString via = QStringLiteral("      Via: SIP/2.0/UDP 10.0.0.1\n");
    const QString sdp = QStringLiteral("      v=0\n");
    QTest::newRow("live continuation") << true << err + continuation << 46 << QColor(Qt::red);
    QTest::newRow("live SIP header name") << true << invite + via << 8 << QColor(Qt::blue);
    QTest::newRow("live SIP header value") << true << invite + via << 12 << QColor();
    QTest::newRow("live SDP line") << true << invite + sdp << 7 << QColor(Qt::darkYellow);
    QTest::newRow("file chunk continuation") << false << err + continuation << 46 << QColor(Qt::red);
    QTest::newRow("file chunk SIP header") << false << invite + via << 12 << QColor();
}

void TestLogHighlighter::appendedBatches()
{
    QFETCH(bool, live);
    QFETCH(QString, second);
    QFETCH(int, probe);
    QFETCH(QColor, expected);
    ViewEnv env;
    const QString first = line(QStringLiteral("local0.info"), QStringLiteral("first")) + u'\n';
    for (const QString& batch : {first, second}) {
        if (live)
            env.live(QStringLiteral("10.1.1.1"), batch);
        else
            env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/logs/a.log"), batch);
    }
    const QTextDocument* doc = env.viewer(0)->document();
    // One line from the first batch, two from the second and the empty block after the last
    // newline make 4.
    QCOMPARE(doc->blockCount(), 4);
    QCOMPARE(fg(doc->findBlockByNumber(0), 0), QColor(Qt::blue));
    // After the first batch this was the empty last block and continued the blue info line. It
    // must drop that state when the second batch fills it, or block 2 would inherit the wrong
    // class.
    QVERIFY(fg(doc->findBlockByNumber(1), 0) != QColor(Qt::blue));
    QCOMPARE(fg(doc->findBlockByNumber(2), probe), expected);
}

void TestLogHighlighter::wordHighlightsOverlap()
{
    // "aa" occurs at columns 1 and 2, and the two hits share column 2. Columns 1 to 3 must all be
    // coloured; a search that resumes after each hit would miss column 3.
    Doc d({QStringLiteral("xaaay")});
    QVERIFY(!d.highlighter->hasWordHighlights());
    d.highlighter->addWordHighlight(QStringLiteral("aa"), QColor(Qt::yellow));
    d.highlighter->addWordHighlight(QStringLiteral("aa"), QColor(Qt::red)); // first colour stays
    d.highlighter->rehighlight();
    QVERIFY(d.highlighter->hasWordHighlights());
    for (int i = 1; i <= 3; ++i)
        QCOMPARE(formatAt(d.block(0), i).background().color(), QColor(Qt::yellow));
    QVERIFY(!formatAt(d.block(0), 0).hasProperty(QTextFormat::BackgroundBrush));
    QVERIFY(!formatAt(d.block(0), 4).hasProperty(QTextFormat::BackgroundBrush));
    d.highlighter->clearWordHighlights();
    QVERIFY(!d.highlighter->hasWordHighlights());
}

void TestLogHighlighter::darkTheme()
{
    Settings::instance()->setDarkTheme(true);
    Doc d({line(QStringLiteral("local0.info"), QStringLiteral("x")),
           line(QStringLiteral("local0.err"), QStringLiteral("x")),
           line(QStringLiteral("local0.debug"), QStringLiteral("x")),
           line(QStringLiteral("local0.notice"), QStringLiteral("x"))});
    QCOMPARE(fg(d.block(0), 0), QColor(0, 130, 248));
    QCOMPARE(fg(d.block(1), 0), QColor(Qt::red));
    QCOMPARE(fg(d.block(2), 0), QColor(200, 200, 200));
    QCOMPARE(fg(d.block(3), 0), QColor(0, 200, 0));
}

// Q_OBJECT is used inside a .cpp file, so moc's result has to be included after the class; without
// it the meta-object would be undefined at link time.
QUILLON_TEST_MAIN(TestLogHighlighter)
#include "tst_loghighlighter.moc"
