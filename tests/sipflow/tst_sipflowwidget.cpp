/*
 * Draws small SIP flow diagrams and checks the widget's size, its painted pixels and the clicks it
 * reports. A test puts columns and rows into the FlowDiagram the widget holds, calls
 * updateLayout(), asks messageGeometry() for a row's line and then probes a grabbed picture or
 * clicks at points relative to it. Sizes follow from the font's measures, so initTestCase()
 * installs the fonts first. The theme is a shared setting, which the test that changes it has to
 * put back.
 */
#include "ViewTestSupport.h"
#include "app/FontInstaller.h"
#include "sipflow/ui/SipFlowWidget.h"

#include <QFontInfo>
#include <QImage>
#include <QSignalSpy>

namespace {

// The widget with columns "a" (peer), "dev" (device), "b" (peer) and the given rows, laid out.
// Rows: label, from, to, sessionIndex, labelOnly.
struct Row
{
    QString label;
    // Column indexes: 0 is a, 1 is dev, 2 is b. A from greater than to gives an arrow pointing
    // left.
    int from;
    int to;
    // Selects the line pattern, which repeats after three sessions: 0 and 3 are solid, 1 and 4
    // have dashes of 4 on 8, 2 and 5 of 6 on 12.
    int session = 0;
    bool labelOnly = false;
};

void fill(SipFlowWidget& w, const QList<Row>& rows)
{
    w.clear();
    FlowDiagram& d = w.diagram();
    d.addEntity(QStringLiteral("a"), QStringLiteral("Trunk"), false);
    d.addEntity(QStringLiteral("dev"), QStringLiteral("Device"), true);
    d.addEntity(QStringLiteral("b"), QString(), false);
    int n = 0;
    for (const Row& r : rows) {
        // Row 1 gets the time 10:00:01, the full time 10:00:01.000 and the id 1; clicks() expects
        // the last two back from the signal.
        const QString time = QStringLiteral("10:00:%1").arg(n, 2, 10, QLatin1Char('0'));
        d.addMessage(r.label, time, time + QStringLiteral(".000"), r.from, r.to, QString::number(n), n, r.session,
                     r.labelOnly);
        ++n;
    }
    w.updateLayout();
}

// The widget inside a window, as the scroll area holds it: nothing paints its background.
struct Hosted
{
    // Has to stay before the widget, whose initialiser uses it. As the parent it also deletes the
    // widget.
    QWidget host;
    SipFlowWidget* widget = new SipFlowWidget(&host);
    SipFlowWidget& operator*() { return *widget; }
};

// The grab shows the window's background where the widget paints nothing.
bool differs(const QImage& image, int x, int y)
{
    const QColor c = image.pixelColor(x, y);
    const QColor bg = QApplication::palette().color(QPalette::Window);
    // One channel more than 40 off the window colour is enough, so a half-covered line counts as
    // ink and faint smoothing does not.
    return qAbs(c.red() - bg.red()) > 40 || qAbs(c.green() - bg.green()) > 40 || qAbs(c.blue() - bg.blue()) > 40;
}

// A horizontal line at y covers half of rows y - 1 and y.
bool inked(const QImage& image, int x, int y)
{
    return differs(image, x, y) || differs(image, x, y - 1);
}

// Ink along a row's line from x0 to x1 (exclusive), as a string of '#' and '.'.
QString profile(const QImage& image, int y, int x0, int x1)
{
    QString out;
    for (int x = x0; x < x1; ++x)
        out += inked(image, x, y) ? u'#' : u'.';
    return out;
}

bool near(const QColor& c, const QColor& expected)
{
    return qAbs(c.red() - expected.red()) <= 4 && qAbs(c.green() - expected.green()) <= 4
           && qAbs(c.blue() - expected.blue()) <= 4;
}

} // namespace

class TestSipFlowWidget final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void fontAndSize();
    void linePatterns_data();
    void linePatterns();
    void labelOnlyRowHasNoArrow();
    void boxColours();
    void themeColours_data();
    void themeColours();
    void clicks_data();
    void clicks();
    void paintsDeepRows();
    void tooLargeIsRefused();
};

void TestSipFlowWidget::initTestCase()
{
    FontInstaller().install();
}

void TestSipFlowWidget::fontAndSize()
{
    Hosted hosted;
    SipFlowWidget& w = *hosted;
    // QFontInfo gives the font really used, so this fails if the family is missing and another one
    // steps in.
    QCOMPARE(QFontInfo(w.diagramFont()).family(), QStringLiteral("Bitstream Vera Sans Mono"));
    QCOMPARE(w.charWidth(), QFontMetrics(w.diagramFont()).horizontalAdvance(u'O'));
    QCOMPARE(w.lineHeight(), QFontMetrics(w.diagramFont()).height());
    w.updateLayout();
    // An empty diagram is ten line heights tall and each row adds two, so two rows make 14. The
    // line of row 1 lies at 9, two below that of row 0.
    QCOMPARE(w.size(), QSize(0, 10 * w.lineHeight()));
    fill(w, {{QStringLiteral("INVITE"), 0, 1}, {QStringLiteral("200 OK"), 1, 0}});
    QCOMPARE(w.size(), QSize(int(w.diagram().width()), 14 * w.lineHeight()));
    QCOMPARE(w.sizeHint(), w.size());
    int x1 = 0;
    int x2 = 0;
    int y = 0;
    w.messageGeometry(1, x1, x2, y);
    QCOMPARE(y, 9 * w.lineHeight());
    // Row 1 runs from column 1 to column 0: x1 is where the arrow starts, here its right end.
    QCOMPARE(x1, w.diagram().entity(1).x);
}

void TestSipFlowWidget::linePatterns_data()
{
    QTest::addColumn<int>("session");
    // A dash shows two pixels more ink than its nominal length, one on each side: 4 on 8 gives 6
    // inked and 2 empty, 6 on 12 gives 8 and 4. The last # of a dashed period already belongs to
    // the next dash.
    QTest::addColumn<QString>("period"); // the ink of one period, from a dash's start
    QTest::newRow("first session solid") << 0 << QStringLiteral("########");
    QTest::newRow("fourth solid") << 3 << QStringLiteral("########");
    QTest::newRow("second: 4 on 8") << 1 << QStringLiteral("#####..#");
    QTest::newRow("fifth: 4 on 8") << 4 << QStringLiteral("#####..#");
    QTest::newRow("third: 6 on 12") << 2 << QStringLiteral("#######....#");
    QTest::newRow("sixth: 6 on 12") << 5 << QStringLiteral("#######....#");
}

void TestSipFlowWidget::linePatterns()
{
    QFETCH(int, session);
    QFETCH(QString, period);
    Hosted hosted;
    SipFlowWidget& w = *hosted;
    fill(w, {{QStringLiteral("INVITE"), 0, 2, session}});
    const QImage image = w.grab().toImage();
    int x1 = 0;
    int x2 = 0;
    int y = 0;
    w.messageGeometry(0, x1, x2, y);
    // dashes start at the left end of the arrow; look well inside it
    const int from = x1 + 4 * 24;
    // The start is 96 pixels in, which is 12 periods of 8 or 8 periods of 12, so either pattern
    // begins at a dash. Three periods show that it repeats.
    const QString ink = profile(image, y, from, from + 3 * int(period.size()));
    QCOMPARE(ink, period + period + period);
    // the arrow head: filled at the end, none at the start
    QVERIFY(inked(image, x2 - 9, y + 3));
    QVERIFY(!inked(image, x1 + 3, y + 4));
}

void TestSipFlowWidget::labelOnlyRowHasNoArrow()
{
    Hosted hosted;
    SipFlowWidget& w = *hosted;
    fill(w, {{QStringLiteral("activity"), 0, 1, 0, true}, {QStringLiteral("done"), 0, 1}});
    const QImage image = w.grab().toImage();
    int x1 = 0, x2 = 0, y0 = 0, y1 = 0;
    w.messageGeometry(0, x1, x2, y0);
    // Both rows join the same columns, so overwriting x1 and x2 does no harm.
    w.messageGeometry(1, x1, x2, y1);
    // Leaves out 20 pixels at each end, where the lifelines and the arrow head would count as ink.
    QCOMPARE(profile(image, y0, x1 + 20, x2 - 20), QString(x2 - x1 - 40, u'.'));
    QVERIFY(!inked(image, x2 - 9, y0 + 3));
    QCOMPARE(profile(image, y1, x1 + 20, x2 - 20), QString(x2 - x1 - 40, u'#'));
    // its label still reports a click
    QSignalSpy clicked(&w, &SipFlowWidget::messageClicked);
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(int(w.diagram().labelLeft(0)) + 2, y0 - 3));
    QCOMPARE(clicked.size(), 1);
}

void TestSipFlowWidget::boxColours()
{
    Hosted hosted;
    SipFlowWidget& w = *hosted;
    fill(w, {{QStringLiteral("INVITE"), 0, 1}});
    // Samples a point 3 pixels inside the left edge of the box. Each call grabs again, so a swap
    // made in between shows.
    const auto boxColour = [&w](int column) {
        const FlowEntity& e = w.diagram().entity(column);
        return w.grab().toImage().pixelColor(e.x - e.boxWidth / 2 + 3, e.y + w.lineHeight()).name();
    };
    QCOMPARE(boxColour(0), QStringLiteral("#4a87bd"));
    QCOMPARE(boxColour(1), QStringLiteral("#2c5070"));
    // swapped parties keep the colour of the position they move to
    w.diagram().swapEntities(0, 1);
    w.updateLayout();
    QCOMPARE(boxColour(0), QStringLiteral("#4a87bd"));
    // Shows that the swap took place; otherwise the unchanged colours would prove nothing.
    QCOMPARE(w.diagram().entityName(1), QStringLiteral("a"));
    QCOMPARE(boxColour(1), QStringLiteral("#2c5070"));
}

void TestSipFlowWidget::themeColours_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("arrow");
    QTest::newRow("light") << false << QStringLiteral("#000000");
    QTest::newRow("dark") << true << QStringLiteral("#dcdcdc");
}

void TestSipFlowWidget::themeColours()
{
    QFETCH(bool, dark);
    QFETCH(QString, arrow);
    Settings::instance()->setDarkTheme(dark);
    Hosted hosted;
    SipFlowWidget& w = *hosted;
    fill(w, {{QStringLiteral("INVITE"), 0, 1}, {QStringLiteral("180 Ringing"), 1, 0}});
    w.setSelected(1);
    const QImage image = w.grab().toImage();
    // Put back before the first check: a failing check returns from the function at once and would
    // leave the dark theme on for later tests.
    Settings::instance()->setDarkTheme(false);
    int x1 = 0, x2 = 0, y = 0;
    w.messageGeometry(0, x1, x2, y);
    const QColor head = image.pixelColor(x2 - 9, y); // inside the arrow head
    QVERIFY2(near(head, QColor(arrow)), qPrintable(head.name()));
    // the selected row's label and the time margin in the highlight blue, in both themes
    const auto bluish = [&image](const QRect& area) {
        for (int yy = area.top(); yy <= area.bottom(); ++yy)
            for (int xx = area.left(); xx <= area.right(); ++xx) {
                const QColor c = image.pixelColor(xx, yy);
                // Black, white and #dcdcdc have equal channels, a difference of 0, so plain text
                // and background do not pass.
                if (c.blue() - c.red() > 25)
                    return true;
            }
        return false;
    };
    const int lh = w.lineHeight();
    int y1 = 0;
    w.messageGeometry(1, x1, x2, y1);
    // A label takes the line height above its row's line. y1 belongs to row 1, while y still holds
    // the height of row 0.
    const QRect selectedLabel(int(w.diagram().labelLeft(1)), y1 - lh, int(w.diagram().labelWidth(1)), lh);
    QVERIFY(bluish(selectedLabel));
    const QRect otherLabel(int(w.diagram().labelLeft(0)), y - lh, int(w.diagram().labelWidth(0)), lh);
    QVERIFY(!bluish(otherLabel));
    // Eight characters hold a time such as 10:00:00, and one more keeps it off the middle of the
    // first column. This is row 0, so the blue does not come from the selection.
    const QRect margin(w.diagram().entity(0).x - 9 * w.charWidth(), y - lh, 8 * w.charWidth(), lh);
    QVERIFY(bluish(margin));
}

void TestSipFlowWidget::clicks_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<int>("dy");
    // -1 marks a click that must do nothing; the selected row is then expected to stay 0, as it is
    // after fill().
    QTest::addColumn<int>("selected");
    QTest::newRow("left button on the second label") << Qt::LeftButton << -3 << 1;
    QTest::newRow("right button selects too") << Qt::RightButton << -3 << 1;
    QTest::newRow("on the arrow, between labels") << Qt::LeftButton << 2 << -1;
}

void TestSipFlowWidget::clicks()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(int, dy);
    QFETCH(int, selected);
    Hosted hosted;
    SipFlowWidget& w = *hosted;
    fill(w, {{QStringLiteral("INVITE"), 0, 1}, {QStringLiteral("180 Ringing"), 1, 0}});
    hosted.host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hosted.host));
    const QImage before = w.grab().toImage();
    QSignalSpy clicked(&w, &SipFlowWidget::messageClicked);
    int x1 = 0, x2 = 0, y = 0;
    w.messageGeometry(1, x1, x2, y);
    QTest::mouseClick(&w, button, {}, QPoint(int(w.diagram().labelLeft(1)) + 3, y + dy));
    if (selected < 0) {
        QCOMPARE(clicked.size(), 0);
        QCOMPARE(w.selectedRow(), 0);
        QCOMPARE(w.grab().toImage(), before);
        return;
    }
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.first().at(0).toString(), QStringLiteral("10:00:01.000"));
    QCOMPARE(clicked.first().at(1).toString(), QStringLiteral("1"));
    QCOMPARE(clicked.first().at(2).toInt(), 1);
    QCOMPARE(w.selectedRow(), selected);
}

void TestSipFlowWidget::paintsDeepRows()
{
    // The picture far down a long diagram is whole: the rows there are found by number.
    Hosted hosted;
    SipFlowWidget& w = *hosted;
    FlowDiagram& d = w.diagram();
    d.addEntity(QStringLiteral("a"), QString(), false);
    d.addEntity(QStringLiteral("b"), QString(), true);
    // Row 99998 gets the second session's dashes; the last row, 99999, gets only a label.
    for (int i = 0; i < 100000; ++i)
        d.addMessage(QStringLiteral("BYE"), {}, {}, 0, 1, {}, i, i == 99998 ? 1 : 0, i == 99999);
    w.updateLayout();
    int x1 = 0, x2 = 0, y = 0;
    w.messageGeometry(99998, x1, x2, y);
    // Grabs just five line heights of the diagram, starting two above the line of row 99998. In
    // the image that line lies at 2 line heights and the next row's at 4.
    const QRect band(0, y - 2 * w.lineHeight(), w.width(), 5 * w.lineHeight());
    const QImage image = w.grab(band).toImage();
    const int yy = 2 * w.lineHeight();
    // 40 pixels are five periods of 8, so the sample starts at a dash and spans two periods.
    QCOMPARE(profile(image, yy, x1 + 40, x1 + 56), QStringLiteral("#####..######..#")); // dashed, session 2
    QCOMPARE(profile(image, yy + 2 * w.lineHeight(), x1 + 40, x1 + 48), QStringLiteral("........")); // label only
    QVERIFY(inked(image, x1, yy + w.lineHeight())); // the lifelines go on
}

void TestSipFlowWidget::tooLargeIsRefused()
{
    Hosted hosted;
    SipFlowWidget& w = *hosted;
    FlowDiagram& d = w.diagram();
    d.addEntity(QStringLiteral("a"), QString(), false);
    d.addEntity(QStringLiteral("b"), QString(), true);
    // One row more than fits the largest widget height, at two line heights per row. With a line
    // height of 16, 16777215 / 32 is 524287, and 524288 rows need 16777216 pixels, one too many.
    const int rows = QWIDGETSIZE_MAX / (2 * w.lineHeight()) + 1;
    for (int i = 0; i < rows; ++i)
        d.addMessage(QStringLiteral("m"), {}, {}, 0, 1, {}, i, 0, false);
    w.updateLayout();
    QVERIFY(w.isTooLarge());
    QVERIFY(w.tooLargeText().contains(QString::number(rows)));
    // The widget stays small enough for its notice instead of taking the diagram's height.
    QVERIFY(w.height() < 20 * w.lineHeight());
    const QImage image = w.grab().toImage();
    bool ink = false;
    for (int y = 0; y < image.height() && !ink; ++y)
        for (int x = 0; x < image.width() && !ink; ++x)
            ink = image.pixelColor(x, y).alpha() > 100;
    QVERIFY(ink);
    QSignalSpy clicked(&w, &SipFlowWidget::messageClicked);
    // The diagram still holds its rows, but a click on the notice must not report one.
    QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(clicked.size(), 0);
}

QUILLON_TEST_MAIN(TestSipFlowWidget)
#include "tst_sipflowwidget.moc"
