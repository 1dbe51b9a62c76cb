/*
 * Checks the text of the CDR pane and its colours. Records made by hand go through
 * appendCdrDetails(), which writes the lines of one record, and through cdrPaneLines(), which puts
 * the records of the selected sessions together under a title and headings. The highlighter is
 * then tested apart from both, on single lines of the kinds that the pane can show, in the light
 * and the dark theme. Labels, padding and tabs are compared exactly, because the highlighter finds
 * its parts by that text.
 */
#include "TestMain.h"
#include "settings/Settings.h"
#include "sipflow/CdrHighlighter.h"
#include "sipflow/CdrText.h"

#include <QAbstractTextDocumentLayout>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

// The fields are shown as they stand, so values that parsing would have changed, such as LCL or
// the two blanks in the IP group, must come out untouched. The release time is empty on purpose,
// to see its line left out.
Cdr sbcRecord(const QString& leg, const QString& callId)
{
    Cdr r;
    r.recordType = QStringLiteral("SBC");
    r.leg = leg;
    r.legDetail = QStringLiteral("ext-leg 2");
    r.callId = callId;
    r.source = QStringLiteral("+15550001@carrier");
    r.destination = QStringLiteral("+15551234@carrier");
    r.duration = QStringLiteral("3");
    r.termReason = QStringLiteral("NORMAL_CALL_CLEAR");
    r.termSide = QStringLiteral("LCL");
    r.directMedia = QStringLiteral("No");
    r.setupTime = QStringLiteral("10:00:00.130 UTC Sat Dec 26 2026");
    r.connectTime = QStringLiteral("10:00:02.000 UTC Sat Dec 26 2026");
    r.releaseTime = QString();
    r.ipGroup = QStringLiteral("Carrier  Trunk");
    r.srd = QStringLiteral("SRD_1");
    r.sipInterface = QStringLiteral("SIPIF");
    r.proxySet = QStringLiteral("PS_Carrier");
    r.ipProfile = QStringLiteral("IPP_1");
    r.mediaRealm = QStringLiteral("MR_Default");
    return r;
}

// Holds two values that mean there is nothing to show: the coder N/A and a connect time of all
// zeros. Neither may get a line in the pane.
Cdr gatewayRecord()
{
    Cdr r;
    r.recordType = QStringLiteral("GW");
    r.leg = QStringLiteral("remote");
    r.trunk = QStringLiteral("0");
    r.bChannel = QStringLiteral("5");
    r.source = QStringLiteral("100");
    r.destination = QStringLiteral("200");
    r.callId = QStringLiteral("c1");
    r.duration = QStringLiteral("0");
    r.termReason = QStringLiteral("NO_ANSWER");
    r.termSide = QStringLiteral("RMT");
    r.coder = QStringLiteral("N/A");
    r.setupTime = QStringLiteral("10:00:00.000");
    r.connectTime = QStringLiteral("00:00:00.000"); // not answered
    r.releaseTime = QStringLiteral("10:00:09.000");
    return r;
}

// Sets only what the pane reads in these tests, the heading's sid and the records; the rest stays
// at its defaults.
SipSession session(const QString& sid, const QList<Cdr>& cdrs)
{
    SipSession s;
    s.sid = sid;
    s.cdrs = cdrs;
    return s;
}

// A syntax highlighter puts its colours into the layout of the block and not into the text's own
// character formats, so they are read from there. Each range reads start, plus, length and colour:
// "0+11 #0000ff" is the first eleven characters in blue.
QString formatsOf(const QTextBlock& block)
{
    QStringList out;
    for (const QTextLayout::FormatRange& f : block.layout()->formats())
        out.append(QStringLiteral("%1+%2 %3").arg(f.start).arg(f.length).arg(f.format.foreground().color().name()));
    return out.join(QStringLiteral(", "));
}

} // namespace

// Two test slots share their names with the helpers that build records. Inside the class the slot
// hides the helper, so calls to the helper need the leading colons.
class TestCdrPane final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void sbcRecord();
    void gatewayRecord();
    void paneForSelection_data();
    void paneForSelection();
    void highlighter_data();
    void highlighter();
};

void TestCdrPane::sbcRecord()
{
    QStringList lines;
    // Leg and leg detail share one line, the detail in brackets, and the duration gains its unit.
    // The list ends with an empty line, which parts this record from the next one in the pane.
    appendCdrDetails(lines, ::sbcRecord(QStringLiteral("local"), QStringLiteral("call-1@pbx")));
    QCOMPARE(lines, QStringList({
                        QStringLiteral("Leg:           \tlocal (ext-leg 2)"),
                        QStringLiteral("Call ID:       \tcall-1@pbx"),
                        QStringLiteral("Source URI:    \t+15550001@carrier"),
                        QStringLiteral("Dest URI:      \t+15551234@carrier"),
                        QStringLiteral("---"),
                        QStringLiteral("Duration:      \t3 sec"),
                        QStringLiteral("Term Reason:   \tNORMAL_CALL_CLEAR"),
                        QStringLiteral("Term Side:     \tLCL"),
                        QStringLiteral("Direct Media:  \tNo"),
                        QStringLiteral("---"),
                        QStringLiteral("Setup Time:    \t10:00:00.130 UTC Sat Dec 26 2026"),
                        QStringLiteral("Connect Time:  \t10:00:02.000 UTC Sat Dec 26 2026"),
                        QStringLiteral("---"),
                        QStringLiteral("IP Group:      \tCarrier  Trunk"),
                        QStringLiteral("SRD:           \tSRD_1"),
                        QStringLiteral("SIP Interface: \tSIPIF"),
                        QStringLiteral("Proxy Set:     \tPS_Carrier"),
                        QStringLiteral("IP Profile:    \tIPP_1"),
                        QStringLiteral("Media Realm:   \tMR_Default"),
                        QString(),
                    }));
}

void TestCdrPane::gatewayRecord()
{
    QStringList lines;
    appendCdrDetails(lines, ::gatewayRecord());
    // A gateway record has its own labels and a wider padding than an SBC one, apart from the leg
    // line, which is the same for both. The times are padded less again, so a label can't be moved
    // between the two layouts unchanged.
    QCOMPARE(lines, QStringList({
                        QStringLiteral("Leg:           \tremote"),
                        QStringLiteral("Type:            \tGW"),
                        QStringLiteral("Trunk:           \t0"),
                        QStringLiteral("BChannel:        \t5"),
                        QStringLiteral("---"),
                        QStringLiteral("Source Num:      \t100"),
                        QStringLiteral("Dest Num:        \t200"),
                        QStringLiteral("Call ID:         \tc1"),
                        QStringLiteral("---"),
                        QStringLiteral("Duration:        \t0 sec"),
                        QStringLiteral("Term Reason:     \tNO_ANSWER"),
                        QStringLiteral("Term Side:       \tRMT"),
                        QStringLiteral("---"),
                        QStringLiteral("Setup Time:  \t10:00:00.000"),
                        QStringLiteral("Release Time:\t10:00:09.000"),
                        QString(),
                    }));
    Cdr coded = ::gatewayRecord();
    coded.coder = QStringLiteral("G711Alaw64k");
    lines.clear();
    appendCdrDetails(lines, coded);
    // A real coder gets its line right after the termination side. That is index 12, where the
    // record without one has its separator.
    QCOMPARE(lines.at(12), QStringLiteral("Coder:           \tG711Alaw64k"));
}

// Tells when headings appear and when "not available" does. A heading needs more than one selected
// session, and the note needs a selection without a single record.
void TestCdrPane::paneForSelection_data()
{
    QTest::addColumn<QList<SipSession>>("selected");
    QTest::addColumn<QStringList>("heads"); // the lines that are no record lines, in order
    const Cdr local = ::sbcRecord(QStringLiteral("local"), QStringLiteral("L"));
    const Cdr remote = ::sbcRecord(QStringLiteral("remote"), QStringLiteral("R"));
    const QString title = QStringLiteral("CALL DETAIL RECORD (CDR)");
    // With nothing selected the pane is just its title and an empty line, without the note that
    // records are missing.
    QTest::newRow("nothing selected") << QList<SipSession>() << QStringList{title, QString()};
    QTest::newRow("one session without records") << QList<SipSession>{session(QStringLiteral("ab:1"), {})}
                                                 << QStringList{title, QString(), QStringLiteral("not available")};
    // The records go in as remote, local and come out as L, R: the order in the pane follows the
    // leg and not the log.
    QTest::newRow("one session: local leg first, no heading")
        << QList<SipSession>{session(QStringLiteral("ab:1"), {remote, local})}
        << QStringList{title, QString(), QStringLiteral("Call ID:       \tL"), QStringLiteral("Call ID:       \tR")};
    // The first session shows its heading though it has no records, and the second shows its
    // record without a heading because its sid is empty. The underline is as long as the heading,
    // nine characters for "SID: ab:1". One record among the sessions is enough to keep the note
    // away.
    QTest::newRow("several: headings, also of a session without records")
        << QList<SipSession>{session(QStringLiteral("ab:1"), {}), session(QString(), {remote}),
                             session(QStringLiteral("ab:3"), {local})}
        << QStringList{title,
                       QString(),
                       QStringLiteral("SID: ab:1"),
                       QStringLiteral("========="),
                       QStringLiteral("Call ID:       \tR"),
                       QStringLiteral("SID: ab:3"),
                       QStringLiteral("========="),
                       QStringLiteral("Call ID:       \tL")};
    // The note comes once, after the last heading, and not under each session.
    QTest::newRow("several without any record")
        << QList<SipSession>{session(QStringLiteral("a"), {}), session(QStringLiteral("b"), {})}
        << QStringList{title,
                       QString(),
                       QStringLiteral("SID: a"),
                       QStringLiteral("======"),
                       QStringLiteral("SID: b"),
                       QStringLiteral("======"),
                       QStringLiteral("not available")};
}

void TestCdrPane::paneForSelection()
{
    QFETCH(QList<SipSession>, selected);
    QFETCH(QStringList, heads);
    // The pane takes pointers to the sessions. They point into the fetched list, which must stay
    // unchanged until the lines are made.
    QList<const SipSession*> pointers;
    for (const SipSession& s : selected)
        pointers.append(&s);
    // Only the lines that show structure are compared below, so a change in the record lines
    // breaks the two tests above and not each row here.
    const QStringList pane = cdrPaneLines(pointers);
    QStringList shown;
    for (int i = 0; i < pane.size(); ++i) {
        const QString& line = pane.at(i);
        // a record shows here by its Call ID line; the empty lines of the head stay
        if (i < 2 || line.startsWith(QLatin1String("SID: ")) || line.startsWith(u'=')
            || line.startsWith(QLatin1String("Call ID")) || line == QLatin1String("not available"))
            shown.append(line);
    }
    QCOMPARE(shown, heads);
}

void TestCdrPane::highlighter_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("formats");
    // The rows are written once and added for both themes with the colours of each. The theme goes
    // in front of the row's name to keep the names apart.
    const auto rows = [](bool dark, const QString& blue, const QString& green, const QString& magenta) {
        const char* theme = dark ? "dark: " : "light: ";
        const QString yellow = QStringLiteral("#808000"); // the same in both themes
        const QString red = QStringLiteral("#ff0000");
        QTest::addRow("%stitle", theme) << dark << QStringLiteral("CALL DETAIL RECORD (CDR)")
                                        << QStringLiteral("0+24 ") + green;
        // The whole line of 28 characters takes one colour. The second colon, inside the brackets,
        // must not make a label of what stands before it.
        QTest::addRow("%sleg line, label and all", theme)
            << dark << QStringLiteral("Leg:           \tlocal (x: y)") << QStringLiteral("0+28 ") + magenta;
        QTest::addRow("%snot available", theme)
            << dark << QStringLiteral("not available") << QStringLiteral("0+13 ") + magenta;
        QTest::addRow("%sseparator", theme) << dark << QStringLiteral("---") << QStringLiteral("0+3 ") + yellow;
        // The label's colour ends with its colon: "Setup Time:" has eleven characters, and the
        // value behind it keeps the default colour.
        QTest::addRow("%slabel", theme) << dark << QStringLiteral("Setup Time:    \t10:00:00.130")
                                        << QStringLiteral("0+11 ") + blue;
        QTest::addRow("%sSID heading", theme) << dark << QStringLiteral("SID: ab:1") << QStringLiteral("0+4 ") + blue;
        // The colour of the reason starts at the colon, index 11, and covers the padding and the
        // tab too. The line has 33 characters, so 22 are left for it.
        QTest::addRow("%snormal clearing", theme)
            << dark << QStringLiteral("Term Reason:   \tNORMAL_CALL_CLEAR")
            << QStringLiteral("0+11 ") + blue + QStringLiteral(", 11+22 ") + green;
        QTest::addRow("%sbusy", theme) << dark << QStringLiteral("Term Reason:     \tUSER_BUSY")
                                       << QStringLiteral("0+11 ") + blue + QStringLiteral(", 11+16 ") + yellow;
        QTest::addRow("%sno answer", theme) << dark << QStringLiteral("Term Reason:   \tNO_ANSWER_FROM_USER_ALERTED")
                                            << QStringLiteral("0+11 ") + blue + QStringLiteral(", 11+32 ") + yellow;
        // The colour stops before the blank and the bracketed number: 11 and 21 make 32, where
        // RELEASE_DUE_TO_X ends, while the line itself goes on to 36.
        QTest::addRow("%sother reason", theme) << dark << QStringLiteral("Term Reason:   \tRELEASE_DUE_TO_X (3)")
                                               << QStringLiteral("0+11 ") + blue + QStringLiteral(", 11+21 ") + red;
        // Without a reason no second range begins at the colon, so the label keeps it and is
        // twelve characters long instead of eleven.
        QTest::addRow("%sempty reason: the label only", theme)
            << dark << QStringLiteral("Term Reason:   \t") << QStringLiteral("0+12 ") + blue;
        // The line of equals signs gets no colour, unlike the separator of three dashes.
        QTest::addRow("%sunderline", theme) << dark << QStringLiteral("=========") << QString();
    };
    rows(false, QStringLiteral("#0000ff"), QStringLiteral("#008000"), QStringLiteral("#800080"));
    rows(true, QStringLiteral("#0064da"), QStringLiteral("#00c800"), QStringLiteral("#c800c8"));
}

void TestCdrPane::highlighter()
{
    QFETCH(bool, dark);
    QFETCH(QString, line);
    QFETCH(QString, formats);
    // The theme must be set before the highlighter is made, since a later change doesn't reach its
    // colours.
    Settings::instance()->setDarkTheme(dark);
    QTextDocument doc;
    CdrHighlighter highlighter(&doc);
    Settings::instance()->setDarkTheme(false); // read once, when made
    // Called for its effect: the first call gives the document its layout, and the change signal
    // that drives the highlighter comes only once there is one.
    doc.documentLayout();
    // Lets a highlighting run that may still be queued from the making of the highlighter finish
    // first, so that the text set next is coloured at once.
    QCoreApplication::processEvents();
    doc.setPlainText(line);
    QCOMPARE(formatsOf(doc.firstBlock()), formats);
}

QUILLON_TEST_MAIN(TestCdrPane)

#include "tst_cdrpane.moc"
