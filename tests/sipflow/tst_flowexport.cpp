/*
 * Checks the text and HTML forms of a flow diagram, from exact bytes to behaviour in a browser. A
 * test adds columns and rows, calls layout(), and passes the diagram to flowAsText() or
 * flowAsHtml() with a source for the message lines of a row. Whole results are compared with
 * stored files, widths and shortening are worked out by hand, and the page's ladder is compared
 * with that of the text. The last two tests load a page in Chromium and examine the DOM it dumps.
 */
#include "Chromium.h"
#include "sipflow/FlowExport.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

QString dataFile(const QString& name)
{
    // The macro has to expand to a string literal, since it is joined with "/export/" at compile
    // time.
    return QStringLiteral(QUILLON_SIPFLOW_DATA "/export/") + name;
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    // Opened without QIODevice::Text, so line ends are not converted and the comparison is byte
    // for byte. A file that can't be opened gives an empty array, which differs from the export
    // and so fails the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Three columns (a labelled, an unlabelled device, a labelled one); a row backwards over two
// columns, a row to its own column, a 35-character label; repeated, long and empty times.
FlowDiagram goldenDiagram()
{
    FlowDiagram d;
    d.addEntity(QStringLiteral("10.0.0.1"), QStringLiteral("Proxy"), false);
    d.addEntity(QStringLiteral("10.1.1.1"), QString(), true);
    d.addEntity(QStringLiteral("10.3.0.9"), QStringLiteral("Carrier"), false);
    d.addMessage(QStringLiteral("INVITE (SDP)"), QStringLiteral("12:00:01"), QStringLiteral("[12:00:01.100]"), 0, 1,
                 QStringLiteral("1"), 0, 0, false);
    d.addMessage(QStringLiteral("INVITE"), QStringLiteral("12:00:01"), QStringLiteral("[12:00:01.120]"), 1, 2,
                 QStringLiteral("2"), 1, 0, false);
    d.addMessage(QStringLiteral("180 Ringing"), QStringLiteral("12:00:01.250"), QStringLiteral("[12:00:01.250]"), 2, 0,
                 QStringLiteral("3"), 2, 0, false);
    // Line number 3 is what goldenText() goes by to give this row no text.
    d.addMessage(QStringLiteral("OPTIONS"), QString(), QString(), 1, 1, QStringLiteral("4"), 3, 0, false);
    d.addMessage(QStringLiteral("200 OK with a reason text of 35 chs"), QStringLiteral("12:00:02"),
                 QStringLiteral("[12:00:02.000]"), 0, 1, QStringLiteral("5"), 4, 0, false);
    // The exports work on the laid-out diagram, so this has to come after the last row is added.
    d.layout(7, 14);
    return d;
}

// Each row's message: leading empty lines (skipped), a start line, headers, an empty line, SDP;
// the row at line 3 has no text.
QStringList goldenText(const FlowMessage& row)
{
    if (row.lineNum == 3)
        return {QString(), QString()};
    // The first word of the label opens the start line: "INVITE (SDP)" gives "INVITE sip:b@...",
    // "180 Ringing" gives "180 sip:b@...". The line number makes branch and Call-ID differ from
    // row to row.
    const QString method = row.label.section(u' ', 0, 0);
    return {QString(),
            QStringLiteral("%1 sip:b@10.3.0.9 SIP/2.0").arg(method),
            QStringLiteral("Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK%1").arg(row.lineNum),
            QStringLiteral("Call-ID: c%1@x").arg(row.lineNum),
            QString(),
            QStringLiteral("v=0"),
            QStringLiteral("o=- 1 1 IN IP4 10.0.0.1"),
            QStringLiteral("a line of body text")};
}

// The ladder of an HTML page as its reader sees it: no markup, entities read.
QString visibleLadder(const QString& html)
{
    // The 6 is the length of "<pre>\n", so the ladder begins on the line after the tag.
    const qsizetype start = html.indexOf(QLatin1String("<pre>\n")) + 6;
    QString ladder = html.mid(start, html.indexOf(QLatin1String("</pre>"), start) - start);
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    // The order of these steps matters. Tags go before entities are read, or a label's "&lt;b&gt;"
    // would turn into a tag and vanish. "&amp;" is read last, or "&amp;lt;" would be read twice
    // and end up as "<".
    ladder.remove(tag);
    ladder.replace(QLatin1String("&lt;"), QLatin1String("<"));
    ladder.replace(QLatin1String("&gt;"), QLatin1String(">"));
    ladder.replace(QLatin1String("&quot;"), QLatin1String("\""));
    ladder.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return ladder;
}

// Cuts off the details section together with the two line ends in front of its heading, so the
// result ends with the last line of the ladder.
QString textLadder(const QString& text)
{
    return text.left(text.indexOf(QLatin1String("\n\nMessage Details")));
}

// Text as the browser serialises it inside an element.
QString serialised(QString text)
{
    // "&" has to go first, or the "&" of a fresh "&lt;" would be escaped again. Quotes stay plain,
    // because a browser writes them so in element text even where the page had "&quot;".
    text.replace(u'&', QLatin1String("&amp;"));
    text.replace(u'<', QLatin1String("&lt;"));
    text.replace(u'>', QLatin1String("&gt;"));
    return text;
}

} // namespace

class TestFlowExport final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void goldenFiles();
    void emptyDiagram();
    void pitchAndShortening_data();
    void pitchAndShortening();
    void htmlEscapesAfterLayout();
    void pageInBrowser();
    void markupShownAsText();
};

// A single differing byte fails the test, so a deliberate change of either format needs new stored
// files as well.
void TestFlowExport::goldenFiles()
{
    const FlowDiagram d = goldenDiagram();
    QCOMPARE(flowAsText(d, goldenText).toUtf8(), fileBytes(dataFile(QStringLiteral("flow.txt"))));
    QCOMPARE(flowAsHtml(d, goldenText).toUtf8(), fileBytes(dataFile(QStringLiteral("flow.html"))));
}

void TestFlowExport::emptyDiagram()
{
    FlowDiagram d;
    d.addEntity(QStringLiteral("a"), QStringLiteral("A"), false);
    d.addEntity(QStringLiteral("b"), QString(), true);
    d.layout(7, 14);
    // Without rows there are two caption lines, two lines of lifelines and the details heading.
    // The bars stand at characters 10 and 39 with 28 blanks between them, and each caption starts
    // two characters left of its bar, at 8 and 37. Column b has no label, so nothing follows the
    // blanks on the first line.
    const QString bars = QStringLiteral("          |") + QString(28, u' ') + QStringLiteral("|\n");
    QCOMPARE(flowAsText(d, {}), QStringLiteral("        A") + QString(28, u' ') + QStringLiteral("\n")
                                    + QStringLiteral("        a") + QString(28, u' ') + QStringLiteral("b\n") + bars
                                    + bars + QStringLiteral("\n\nMessage Details"));
}

// The pitch is the number of characters between two bars. It is 28 for short row labels and grows
// with longer ones, while a long caption does not widen it. A caption gets pitch - 4 characters
// with its dots: 21 + 3 = 24 of 28, 23 + 3 = 26 of 30. At pitch 40 the row text is cut to 33 + 3 =
// 36, which leaves no room for " F1".
void TestFlowExport::pitchAndShortening_data()
{
    QTest::addColumn<QString>("rowLabel");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<QString>("rowText");
    QTest::addColumn<QString>("captionText");
    const QString thirty = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123");
    QTest::newRow("short labels") << QStringLiteral("INVITE") << QStringLiteral("Proxy") << 28
                                  << QStringLiteral("INVITE F1") << QStringLiteral("Proxy");
    QTest::newRow("30-character caption")
        << QStringLiteral("BYE") << thirty << 28 << QStringLiteral("BYE F1") << thirty.left(21) + QStringLiteral("...");
    QTest::newRow("22-character label") << QStringLiteral("NOTIFY-ABCDEFGHIJKLMNO") << thirty << 30
                                        << QStringLiteral("NOTIFY-ABCDEFGHIJKLMNO F1")
                                        << thirty.left(23) + QStringLiteral("...");
    QTest::newRow("35-character label: the widest pitch")
        << QStringLiteral("NOTIFY-ABCDEFGHIJKLMNOPQRSTUVWXYZ01") << thirty << 40
        << QStringLiteral("NOTIFY-ABCDEFGHIJKLMNOPQRSTUVWXYZ...")
        << thirty.left(26) + QStringLiteral("..."); // as the diagram keeps it: fits the pitch
}

void TestFlowExport::pitchAndShortening()
{
    QFETCH(QString, rowLabel);
    QFETCH(QString, caption);
    QFETCH(int, pitch);
    QFETCH(QString, rowText);
    QFETCH(QString, captionText);
    FlowDiagram d;
    d.addEntity(QStringLiteral("x"), caption, false);
    d.addEntity(QStringLiteral("y"), QString(), false);
    d.addMessage(rowLabel, QStringLiteral("10:00:00"), QStringLiteral("[10:00:00.000]"), 0, 1, {}, 0, 0, false);
    d.layout(7, 14);
    const QStringList lines = flowAsText(d, {}).split(u'\n');
    QCOMPARE(lines.at(0), QStringLiteral("        ") + captionText + QString(pitch - captionText.size() + 1, u' '));
    QCOMPARE(lines.at(2), QStringLiteral("          |") + QString(pitch, u' ') + u'|');
    // Integer division puts an odd blank on the right: "INVITE F1" in a pitch of 28 has 9 blanks
    // before it and 10 after.
    const int gap = (pitch - int(rowText.size())) / 2;
    QCOMPARE(lines.at(3), QStringLiteral(" 10:00:00 |") + QString(gap, u' ') + rowText
                              + QString(pitch - gap - rowText.size(), u' ') + u'|');
    // The arrowhead takes the last place before the bar, so a pitch of 28 is 27 dashes and ">".
    QCOMPARE(lines.at(4), QStringLiteral("          |") + QString(pitch - 1, u'-') + QStringLiteral(">|"));
}

void TestFlowExport::htmlEscapesAfterLayout()
{
    FlowDiagram d;
    d.addEntity(QStringLiteral("<b>\"A&B\"</b>"), QStringLiteral("<script>x</script>"), false);
    d.addEntity(QStringLiteral("10.1.1.1"), QStringLiteral("%2 & co"), true);
    // Names, labels, time and stamp all carry markup characters here, and "%2" would be taken for
    // a placeholder if the page were filled by chained arg() calls. The INVITE goes from column 1
    // to column 0, so layout() mirrors the columns too.
    d.addMessage(QStringLiteral("INVITE <i>&\""), QStringLiteral("1<2&3"), QStringLiteral("[%2 \"&\"]"), 1, 0, {}, 0, 0,
                 false);
    d.layout(7, 14);
    const FlowMessageText text = [](const FlowMessage&) {
        return QStringList{QStringLiteral("INVITE sip:<a>@b SIP/2.0"),
                           QStringLiteral("From: \"Bob & <Alice>\" <sip:a@b>"),
                           QStringLiteral("<script>alert(1)</script>")};
    };
    const QString html = flowAsHtml(d, text);
    // the page shows the same ladder as the text file: widths counted before escaping
    QCOMPARE(visibleLadder(html), textLadder(flowAsText(d, text)));
    // no markup of the log's reaches the page; the heading keeps a label's "%2"
    QCOMPARE(html.count(QLatin1String("<script")), 1);
    QVERIFY(!html.contains(QLatin1String("<b>")) && !html.contains(QLatin1String("<i>")));
    // The heading gives sender and receiver as label with the name in brackets, in the direction
    // of the message. The log's parts are escaped, while the "->" between them is the page's own
    // and stays plain.
    QVERIFY(html.contains(
        QLatin1String("<h3>F1 | INVITE &lt;i&gt;&amp;&quot; | %2 &amp; co (10.1.1.1) -> &lt;script&gt;x&lt;/script&gt; "
                      "(&lt;b&gt;&quot;A&amp;B&quot;&lt;/b&gt;) | [%2 &quot;&amp;&quot;]</h3>")));
    // Just the header name with its colon goes into the span. A line without such a name, like the
    // script line, is written without a span.
    QVERIFY(html.contains(
        QLatin1String("<span class=\"header\">From:</span> &quot;Bob &amp; &lt;Alice&gt;&quot; &lt;sip:a@b&gt;\n")));
    QVERIFY(html.contains(QLatin1String("\n&lt;script&gt;alert(1)&lt;/script&gt;\n")));
    // The page states its charset at the top of the head, in line with the UTF-8 bytes that
    // toUtf8() gives.
    QVERIFY(html.startsWith(QLatin1String("<html>\n<head>\n<meta charset=\"utf-8\">\n")));
}

void TestFlowExport::pageInBrowser()
{
    QUILLON_REQUIRE_CHROMIUM();
    const QString page = dataFile(QStringLiteral("flow.html"));
    QString error;
    const QString opened = Chromium::dumpDom(page, {}, &error);
    QVERIFY2(!opened.isEmpty(), qPrintable(error));
    // On opening, the first row and its data block are the active pair. Of the five blocks the
    // other four are hidden, among them that of the row without text.
    QCOMPARE(Chromium::activeAndShown(opened), QStringList({QStringLiteral("F1"), QStringLiteral("F1_DATA")}));
    QCOMPARE(opened.count(QLatin1String("class=\"data hidden\"")), 4);

    // A click has to move the selection, not add to it: F3 and its block become the one active
    // pair, and F1's block is hidden again.
    const QString clicked = Chromium::dumpDom(page, QStringLiteral("document.getElementById('F3').click();"), &error);
    QVERIFY2(!clicked.isEmpty(), qPrintable(error));
    QCOMPARE(Chromium::activeAndShown(clicked), QStringList({QStringLiteral("F3"), QStringLiteral("F3_DATA")}));
    QVERIFY(clicked.contains(QLatin1String("<div class=\"data hidden\" id=\"F1_DATA\">")));
}

void TestFlowExport::markupShownAsText()
{
    QUILLON_REQUIRE_CHROMIUM();
    FlowDiagram d;
    d.addEntity(QStringLiteral("\"quoted\" & co"), QStringLiteral("<script>x()</script>"), false);
    d.addEntity(QStringLiteral("10.1.1.1"), QString(), true);
    d.addMessage(QStringLiteral("<b>INVITE</b>"), QStringLiteral("10:00:00"), QStringLiteral("[10:00:00.000]"), 0, 1,
                 {}, 0, 0, false);
    d.addMessage(QStringLiteral("200 \"OK\""), QStringLiteral("10:00:01"), QStringLiteral("[10:00:01.000]"), 1, 0, {},
                 1, 0, false);
    d.layout(7, 14);
    // Both rows get this message. Its lines put markup into a header value, beside quotes, and
    // behind a "</pre>" that would end the surrounding block if it were written raw.
    const QStringList message{QStringLiteral("INVITE sip:a@b SIP/2.0"),
                              QStringLiteral("Subject: <script>alert(1)</script>"),
                              QStringLiteral("X: \"a\" & <b>b</b>"), QStringLiteral("</pre><script>alert(2)</script>")};
    // The directory is deleted with its contents when dir goes out of scope, so the browser has to
    // read the page within this function.
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("flow.html"));
    QFile file(page);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(flowAsHtml(d, [&](const FlowMessage&) { return message; }).toUtf8());
    // Closed before the browser reads the page, because the last bytes may still be in QFile's
    // buffer.
    file.close();

    QString error;
    const QString opened = Chromium::dumpDom(page, {}, &error);
    QVERIFY2(!opened.isEmpty(), qPrintable(error));
    QCOMPARE(opened.count(QLatin1String("<script")), 1); // the page's own
    const QString dom = Chromium::dumpDom(page, QStringLiteral("document.getElementById('F2').click();"), &error);
    QVERIFY2(!dom.isEmpty(), qPrintable(error));
    QVERIFY(!dom.contains(QLatin1String("<b>")));
    QVERIFY(dom.contains(
        QStringLiteral("<span class=\"node\">%1</span>").arg(serialised(QStringLiteral("<script>x()</script>")))));
    QVERIFY(dom.contains(
        QStringLiteral("<span class=\"node\">%1</span>").arg(serialised(QStringLiteral("\"quoted\" & co")))));
    QVERIFY(dom.contains(serialised(QStringLiteral("<b>INVITE</b> F1"))));
    // The leading blank belongs to the expected text: "X:" stands in its own span and the rest of
    // the line follows it.
    QVERIFY(dom.contains(serialised(QStringLiteral(" \"a\" & <b>b</b>\n"))));
    QVERIFY(dom.contains(serialised(QStringLiteral("</pre><script>alert(2)</script>\n"))));
    // the page's script still works on it
    QCOMPARE(Chromium::activeAndShown(dom), QStringList({QStringLiteral("F2"), QStringLiteral("F2_DATA")}));
}

QTEST_GUILESS_MAIN(TestFlowExport)
#include "tst_flowexport.moc"
