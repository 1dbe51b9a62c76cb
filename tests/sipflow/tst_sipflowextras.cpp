// The SIP flow window's extras on real SIPp sessions in a real tab: the CDR pane, the flow
// exports (the HTML page in a real browser), Find Session and the sessions' context menu.

#include "Chromium.h"
#include "DialectFixture.h"
#include "ReadFile.h"
#include "SipFlowWindowFixture.h"
#include "app/FontInstaller.h"
#include "sipflow/FindCriteria.h"
#include "sipflow/SessionTableModel.h"
#include "sipflow/ui/SipFlowWidget.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTextBlock>
#include <QTextLayout>

using namespace SipFlowWindowFixture;
using TestSupport::readFile;

namespace {

// Reads the current index, not the selection, so the two can differ, for example after
// clearSelection(). With no current index the row is -1.
int currentRow(SipFlowDialog* w)
{
    return w->table()->selectionModel()->currentIndex().row();
}

// Goes through the model the view holds, so `row` is a position there, not a fixed session number.
// An invalid index gives an empty string, so a wrong row shows up as a text mismatch in the
// comparison.
QString cell(SipFlowDialog* w, int row, int column)
{
    return w->table()->model()->index(row, column).data().toString();
}

// The lines of a tab's text that a session tag owns: from a line with the tag up to a line
// with another one.
QString taggedLines(const QString& text, const QString& tag)
{
    // The capture leaves the brackets out: a line with "[SID=ab:1]" gives "SID=ab:1", which is the
    // form callers must pass as `tag`.
    static const QRegularExpression anyTag(QStringLiteral(R"(\[(SID[=:][A-Za-z0-9:\-]+)\])"));
    QString out;
    QString current;
    // Lines before the first tag have an empty owner and are dropped. Each line taken gets its
    // newline back, so a non-empty result always ends in one; callers rely on that when they join
    // two blocks.
    for (const QString& line : text.split(u'\n')) {
        const QRegularExpressionMatch m = anyTag.match(line);
        // A line without a tag leaves the owner alone. That is how the message text under a tagged
        // header line stays with its session.
        if (m.hasMatch())
            current = m.captured(1);
        if (current == tag)
            out += line + u'\n';
    }
    return out;
}

// The texts of a menu's entries, submenus as "title: entry, entry", separators as "-".
QStringList entries(const QMenu* menu)
{
    // Submenus are flattened by recursion into one string each, so a whole menu compares with a
    // single QCOMPARE and its order is checked too.
    QStringList out;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            out.append(QStringLiteral("-"));
        else if (a->menu())
            out.append(a->text() + QStringLiteral(": ") + entries(a->menu()).join(QStringLiteral(", ")));
        else
            out.append(a->text());
    }
    return out;
}

// Looks at this menu's own level only and compares the full text, mnemonic "&" included. The
// result is null when nothing matches.
QAction* entry(const QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Chooses an entry of a submenu as a click does.
void choose(QMenu* menu, const QString& submenu, const QString& text)
{
    // The QVERIFY2 macros return from this helper only. The failure is recorded, but the calling
    // test goes on with its next line. The entry must have a submenu, which the filter entries
    // have only while a FILTER tab is open.
    QAction* sub = entry(menu, submenu);
    QVERIFY2(sub && sub->menu(), qPrintable(submenu));
    QAction* a = entry(sub->menu(), text);
    QVERIFY2(a, qPrintable(text));
    a->trigger();
}

// Adds the lookup of the numbered result tabs to the fixture's environment.
struct Env : SipFlowWindowFixture::WindowEnv
{
    // Numbers start at 1, so n = 2 looks for "FILTER#2". Tests also use a null result as proof
    // that no such tab was opened.
    LogViewer* filterTab(int n) const
    {
        return manager->findViewer(QStringLiteral("FILTER#%1").arg(n), QStringLiteral("FILTER#%1").arg(n));
    }
};

// Answers the save dialog of the exports with `answer`, remembering what it was asked.
struct SaveAnswer
{
    // Stays null unless a test sets it, and a null name is what a cancelled dialog returns.
    QString answer;
    QString asked; // caption|proposed path|filters
    // Tells "never asked" (0) apart from "asked and cancelled" (1 with an empty answer).
    int count = 0;
    // The hook is global to SipFlowDialog and holds `this`, so the object must stay where it was
    // built until its destructor runs; a copy would leave the hook writing to the first one.
    SaveAnswer()
    {
        SipFlowDialog::setSaveFileNameForTests(
            [this](QWidget*, const QString& caption, const QString& path, const QString& filters) {
                ++count;
                asked = caption + u'|' + path + u'|' + filters;
                return answer;
            });
    }
    // An empty function takes the hook out again, so no later export calls into a destroyed
    // object.
    ~SaveAnswer() { SipFlowDialog::setSaveFileNameForTests({}); }
};

// A window on the SIPp log whose exports go to a folder of the test's, answered by `save`.
struct ExportEnv
{
    // The member order matters. Destruction runs backwards: the save hook goes first, then the
    // environment, and the folder is deleted last, when nothing of the test uses it any more.
    QTemporaryDir dir;
    Env env;
    SaveAnswer save;
    // Set at the end of the constructor; tests check it before use because a constructor cannot
    // report a failed open through QVERIFY.
    SipFlowDialog* w = nullptr;
    explicit ExportEnv(const QString& folder = QString())
    {
        // Without a name the export folder is the temporary one itself. With a name it is a path
        // below it that is not created, so "gone" gives a setting that points to nothing. It is
        // set before the window opens.
        Settings::instance()->setExportDirectory(folder.isEmpty() ? dir.path() : dir.filePath(folder));
        w = env.openOnSipp();
    }
};

} // namespace

// Qt Test runs initTestCase() once and init() and cleanup() around every test slot. Each slot
// builds its own environment, so the slots do not depend on their order.
class TestSipFlowExtras final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void cdrPane();
    void exportRefusedOrCancelled();
    void exportText();
    void exportHtmlWorksInABrowser();
    void exportNotWritable();

    void nextAndPrevious();
    void findDialogStoresAndSearches();
    void criteriaSharedByWindows();

    void menuEntries();
    void filterSelectedSessions();
    void filterIntoExistingTabs();
    void filterAllSessionsTo();
    void copyToClipboard();
    void phoneSessionsConverted();
};

void TestSipFlowExtras::initTestCase()
{
    FontInstaller().install();
}

// Settings and the search criteria live as long as the process, so whatever one test changes would
// reach the next. The tests count on all sessions being shown, on the CDR pane being there and on
// empty criteria at the start.
void TestSipFlowExtras::init()
{
    Settings* s = Settings::instance();
    s->setShowCalls(QString());
    s->setShowCDRs(true);
    s->setGroupBy(2);
    s->setSavePosition(false);
    FindCriteria::current() = FindCriteria();
}

void TestSipFlowExtras::cleanup()
{
    // Qt Test calls cleanup() after a failed test too, so windows left by an early return are
    // closed before the next test counts or searches anything.
    for (SipFlowDialog* d : openWindows())
        d->close();
    settle();
}

void TestSipFlowExtras::cdrPane()
{
    Env env;
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/cdr.log"),
             readFile(dataFile(QStringLiteral("sbc_calls.log"))));
    SipFlowDialog* w = env.open(env.viewer(0));
    QVERIFY(w && w->cdrView());
    // Pins which session is in the first row, since the texts expected below belong to that call.
    QCOMPARE(cell(w, 0, SessionTableModel::SidColumn), QStringLiteral("3f2a1b:0:101"));

    // the first call: its local leg first, though the log has the remote record first
    const QStringList pane = w->cdrView()->toPlainText().split(u'\n');
    QCOMPARE(pane.mid(0, 3), QStringList({QStringLiteral("CALL DETAIL RECORD (CDR)"), QString(),
                                          QStringLiteral("Leg:           \tlocal")}));
    // `pane` is a list of lines, so this matches a whole line, padding and tab included.
    QVERIFY(pane.contains(QStringLiteral("Term Reason:   \tNORMAL_UNSPECIFIED")));
    // One check for two things: a missing remote leg gives -1, which is not greater than the index
    // of the line found above, so both presence and order are proven.
    QVERIFY(pane.indexOf(QStringLiteral("Leg:           \tremote (ext-leg 2)"))
            > pane.indexOf(QStringLiteral("Term Reason:   \tNORMAL_UNSPECIFIED")));
    QVERIFY(!pane.contains(QStringLiteral("not available")));
    // The cursor at 0 means the pane starts at its top instead of at the end of the text just put
    // in.
    QCOMPARE(w->cdrView()->textCursor().position(), 0);
    // coloured: the title line is dark green
    const QTextBlock title = w->cdrView()->document()->firstBlock();
    // The colour is read from the layout's extra formats, where a syntax highlighter puts them,
    // not from the text's own character format. value(0) gives a default entry if there are none,
    // so a missing colour fails the comparison instead of reading past the list.
    QCOMPARE(title.layout()->formats().value(0).format.foreground().color(), QColor(Qt::darkGreen));

    // several sessions: a heading each
    selectRows(w, {0, 1});
    // The underline is as long as its heading: "SID: 3f2a1b:0:101" has 17 characters.
    const QString both = w->cdrView()->toPlainText();
    QVERIFY(both.contains(QStringLiteral("SID: 3f2a1b:0:101\n=================\nLeg:")));
    QVERIFY(both.contains(QStringLiteral("\nSID: %1\n").arg(cell(w, 1, SessionTableModel::SidColumn))));
}

void TestSipFlowExtras::exportRefusedOrCancelled()
{
    ExportEnv e;
    QVERIFY(e.w);
    SipFlowDialog* w = e.w;
    QTemporaryDir& dir = e.dir;
    SaveAnswer& save = e.save;
    // Has to exist before the export is called, because a modal box blocks that call until
    // something answers it.
    ModalAnswerer boxes(QMessageBox::Ok);
    // The window opens with a session selected, so the selection has to be removed to reach the
    // refusal.
    w->table()->selectionModel()->clearSelection();
    w->exportFlowAsTxt();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().title, QStringLiteral("Warning"));
    QCOMPARE(boxes.last().text, QStringLiteral("No session is selected."));
    // The refusal comes before the save dialog: the user is not asked for a name that could not be
    // used.
    QCOMPARE(save.count, 0);

    selectRows(w, {0});
    w->exportFlowAsHtml(); // cancelled: nothing changes
    // `answer` is still null here, so the dialog was opened with this proposal and then cancelled.
    QCOMPARE(save.asked,
             QStringLiteral("Export flow diagram|%1/flow.html|HTML File (*.html);;All Files (*.*)").arg(dir.path()));
    QCOMPARE(Settings::instance()->exportDirectory(), dir.path());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    // Still the one box from the refusal above: cancelling is not reported as an error.
    QCOMPARE(boxes.count(), 1);
}

void TestSipFlowExtras::exportText()
{
    ExportEnv e(QStringLiteral("gone")); // not there: the documents folder is proposed
    QVERIFY(e.w);
    SipFlowDialog* w = e.w;
    QTemporaryDir& dir = e.dir;
    SaveAnswer& save = e.save;
    // The answer differs from the proposed folder on purpose, so the change of the setting below
    // can be seen.
    save.answer = dir.filePath(QStringLiteral("call.txt"));
    w->exportFlowAsTxt();
    QCOMPARE(save.asked, QStringLiteral("Export flow diagram|%1/flow.txt|TXT File (*.txt);;All Files (*.*)")
                             .arg(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)));
    // A finished export remembers the folder of the chosen file: the setting started as the
    // missing "gone" below this folder and is now the folder itself.
    QCOMPARE(Settings::instance()->exportDirectory(), dir.path());

    const QString text = readFile(save.answer);
    const QStringList lines = text.split(u'\n');
    // the first SIPp call: columns, six rows, then every message's text from its start line
    const QString bar = QStringLiteral("          |                            |");
    const QString right = QStringLiteral("          |--------------------------->|");
    const QString left = QStringLiteral("          |<---------------------------|");
    // 17 lines: two for the column heads, a bar, two for each of the six messages, a bar and an
    // empty line. The time stands only at the first row here, and the spaces count because the
    // drawing needs its columns to line up.
    QCOMPARE(lines.mid(0, 17),
             QStringList({QStringLiteral("        Trunk A                      Device"),
                          QStringLiteral("        127.0.0.1                    10.1.1.1"), bar,
                          QStringLiteral(" 22:25:16 |      INVITE (SDP) F1       |"), right,
                          QStringLiteral("          |       180 Ringing F2       |"), left,
                          QStringLiteral("          |      200 OK (SDP) F3       |"), left,
                          QStringLiteral("          |           ACK F4           |"), right,
                          QStringLiteral("          |           BYE F5           |"), right,
                          QStringLiteral("          |         200 OK F6          |"), left, bar, QString()}));
    // The diagram's own "F1" to "F6" are not counted, since they stand inside a row and not after
    // an empty line.
    QCOMPARE(text.count(QRegularExpression(QStringLiteral(R"(\n\nF\d \| )"))), 6); // every message
    const qsizetype details = text.indexOf(
        QLatin1String("\n\nMessage Details\n\nF1 | INVITE (SDP) | Trunk A (127.0.0.1) -> Device (10.1.1.1) | "));
    QVERIFY(details > 0);
    // Searches from the details on, and an absent text gives -1, so this also fails when the
    // message is missing there.
    QVERIFY(text.indexOf(QLatin1String("\n\nINVITE sip:service@127.0.0.1:15070 SIP/2.0\nVia: SIP/2.0/UDP"), details)
            > 0);
    QVERIFY(text.contains(QLatin1String("\n\nF6 | 200 OK | ")));
    QVERIFY(!text.contains(QLatin1String("---- Incoming"))); // no header lines in the details
    QVERIFY(!text.contains(QLatin1String("<span")));
}

void TestSipFlowExtras::exportHtmlWorksInABrowser()
{
    QUILLON_REQUIRE_CHROMIUM();
    ExportEnv e;
    QVERIFY(e.w);
    SipFlowDialog* w = e.w;
    QTemporaryDir& dir = e.dir;
    SaveAnswer& save = e.save;
    save.answer = dir.filePath(QStringLiteral("flow.html"));
    w->exportFlowAsHtml();
    QVERIFY(QFile::exists(save.answer));

    QString error;
    // No script is passed, so this is the state the page opens in: the first message chosen and
    // its text shown.
    const QString opened = Chromium::dumpDom(save.answer, {}, &error);
    QVERIFY2(!opened.isEmpty(), qPrintable(error));
    QCOMPARE(Chromium::activeAndShown(opened), QStringList({QStringLiteral("F1"), QStringLiteral("F1_DATA")}));
    QCOMPARE(opened.count(QLatin1String("<script")), 1);

    const QString clicked =
        Chromium::dumpDom(save.answer, QStringLiteral("document.getElementById('F3').click();"), &error);
    QVERIFY2(!clicked.isEmpty(), qPrintable(error));
    // The list holds F3 alone, so the click has also taken the mark from F1 and hidden its text.
    QCOMPARE(Chromium::activeAndShown(clicked), QStringList({QStringLiteral("F3"), QStringLiteral("F3_DATA")}));
    // The start line is looked for from F3's block on, so the same text further up does not count.
    // Without the block both positions are -1 and the check fails.
    const qsizetype shown = clicked.indexOf(QLatin1String("id=\"F3_DATA\""));
    QVERIFY(clicked.indexOf(QLatin1String("<span class=\"request\">SIP/2.0 200 OK</span>"), shown) > shown);
}

void TestSipFlowExtras::exportNotWritable()
{
    ExportEnv e;
    QVERIFY(e.w);
    SipFlowDialog* w = e.w;
    QTemporaryDir& dir = e.dir;
    SaveAnswer& save = e.save;
    // The folder "missing" does not exist and opening a file does not create it. Unlike a
    // permission, this fails for every user account.
    save.answer = dir.filePath(QStringLiteral("missing/flow.txt"));
    ModalAnswerer boxes(QMessageBox::Ok);
    w->exportFlowAsTxt();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().title, QStringLiteral("Error"));
    QVERIFY(boxes.last().text.contains(QLatin1String("flow.txt")));
}

void TestSipFlowExtras::nextAndPrevious()
{
    Env env;
    SipFlowDialog* w = env.openOnSipp();
    QVERIFY(w);
    ModalAnswerer boxes(QMessageBox::Ok);
    // the first use: only the whole day bounds the time, so ">>" takes the next shown row
    QCOMPARE(currentRow(w), 0);
    w->onNextClicked();
    QCOMPARE(currentRow(w), 1);
    // The step moves the selection; it does not add the new row to the old one.
    QCOMPARE(w->selectedRows(1).size(), 1);
    QCOMPARE(w->flow()->diagram().shownMessageCount(), 6); // redrawn for the new row
    w->onPreviousClicked();
    QCOMPARE(currentRow(w), 0);
    QCOMPARE(boxes.count(), 0);
    // From the first row there is nothing further up. The search does not wrap round to the last
    // row; it reports and leaves the current row as it was.
    w->onPreviousClicked();
    QCOMPARE(boxes.count(), 1);
    QCOMPARE(boxes.last().title, QStringLiteral("Find Previous"));
    QCOMPARE(boxes.last().text, QStringLiteral("The specified text was not found."));
    QCOMPARE(currentRow(w), 0);

    // rows that the "Show:" filter hides are never found
    FindCriteria::current().sidText = QStringLiteral("rg");
    // The registration "rg:1" matches the text but is hidden among calls only, so the search must
    // end in the box.
    w->showFilter()->setCurrentText(QStringLiteral("Calls"));
    w->onNextClicked();
    QCOMPARE(boxes.count(), 2);
    QCOMPARE(boxes.last().title, QStringLiteral("Find Next"));
    w->showFilter()->setCurrentText(QStringLiteral("All"));
    // The same search as the button's, now by key, succeeds once the row is shown again.
    QTest::keyClick(w, Qt::Key_F3); // FindNext
    QCOMPARE(cell(w, currentRow(w), SessionTableModel::SidColumn), QStringLiteral("rg:1"));
}

void TestSipFlowExtras::findDialogStoresAndSearches()
{
    Env env;
    SipFlowDialog* w = env.openOnSipp();
    QVERIFY(w);
    FindCriteria::current().typeText = QStringLiteral("INVITE"); // from an earlier run: not preselected
    // Set before the dialog opens, because its type list is filled from the sessions shown at that
    // moment.
    w->showFilter()->setCurrentText(QStringLiteral("Registers"));
    ModalAnswerer answer;
    QStringList types;
    // Starts as true so that the check below fails if the dialog never appears and the handler
    // never runs.
    bool hasTermReason = true;
    // Runs while openFindDialog() is still blocked in the dialog. A failing check here leaves only
    // the handler, so the results are carried out in the captured variables and compared
    // afterwards.
    answer.onDialog([&](QDialog& d) {
        QCOMPARE(d.windowTitle(), QStringLiteral("Find Session"));
        auto* type = d.findChild<QComboBox*>(QStringLiteral("typeCombo"));
        for (int i = 0; i < type->count(); ++i)
            types.append(type->itemText(i));
        hasTermReason = d.findChild<QComboBox*>(QStringLiteral("termReasonCombo")) != nullptr;
        QCOMPARE(d.findChild<QLineEdit*>(QStringLiteral("startTimeEdit"))->text(), QStringLiteral("00:00:00"));
        // The blanks and the capitals are deliberate: the text is stored trimmed, as "OP", and
        // still finds "op:1".
        d.findChild<QLineEdit*>(QStringLiteral("sidEdit"))->setText(QStringLiteral("  OP "));
        d.findChild<QLineEdit*>(QStringLiteral("endTimeEdit"))->clear(); // no upper bound
        QPushButton* next = nullptr;
        // The button is found by its text, mnemonic included, so a changed label ends in the
        // QVERIFY below and not in a null click.
        for (QAbstractButton* b : d.findChild<QDialogButtonBox*>()->buttons())
            if (b->text() == QLatin1String("&Next >>"))
                next = qobject_cast<QPushButton*>(b);
        QVERIFY(next);
        // The OPTIONS session is hidden among registrations only. Changing the filter behind the
        // open dialog shows that the search uses the rows shown at the click.
        w->showFilter()->setCurrentText(QStringLiteral("All"));
        next->click();
        // Ends the modal loop. The criteria were stored by the click, so rejecting the dialog does
        // not take them back.
        d.reject();
    });
    w->openFindDialog();
    // The empty first entry stands for no limit on the type. It is also the one chosen, which is
    // why the earlier "INVITE" is gone from the criteria below.
    QCOMPARE(types, QStringList({QString(), QStringLiteral("REGISTER")}));
    QVERIFY(!hasTermReason);
    const FindCriteria& c = FindCriteria::current();
    QCOMPARE(c.sidText, QStringLiteral("OP"));
    QCOMPARE(c.typeText, QString());
    // A cleared time field is stored as its bare separators, not as an empty string.
    QCOMPARE(c.endTime, QStringLiteral("::"));
    QCOMPARE(cell(w, currentRow(w), SessionTableModel::SidColumn), QStringLiteral("op:1"));
}

void TestSipFlowExtras::criteriaSharedByWindows()
{
    Env env;
    SipFlowDialog* first = env.openOnSipp(QStringLiteral("10.1.1.1"));
    SipFlowDialog* second = env.openOnSipp(QStringLiteral("10.1.1.2"));
    QVERIFY(first && second && first != second);
    // set in the first window's dialog ...
    ModalAnswerer answer(QMessageBox::Ok);
    answer.onDialog([](QDialog& d) {
        d.findChild<QLineEdit*>(QStringLiteral("fromEdit"))->setText(QStringLiteral("FRANK"));
        d.findChild<QLineEdit*>(QStringLiteral("sidEdit"))->setText(QStringLiteral("op"));
        for (QAbstractButton* b : d.findChild<QDialogButtonBox*>()->buttons())
            if (b->text() == QLatin1String("<< &Prev"))
                b->click(); // from the first row up: not found, a box over the dialog
        d.reject();
    });
    first->openFindDialog();
    // Two modal windows were seen: the Find dialog at index 0 and the not-found box it raised at
    // index 1.
    QCOMPARE(answer.seen().size(), 2);
    QCOMPARE(answer.seen().at(1).title, QStringLiteral("Find Previous"));
    QCOMPARE(currentRow(first), 0);
    // ... searched with in the second
    second->onNextClicked();
    // Nothing was typed in this window, so finding the session proves that the criteria are not
    // kept per window.
    QCOMPARE(cell(second, currentRow(second), SessionTableModel::SidColumn), QStringLiteral("op:1"));
}

void TestSipFlowExtras::menuEntries()
{
    Env env;
    SipFlowDialog* w = env.openOnSipp();
    QVERIFY(w);
    const QString from = cell(w, 0, SessionTableModel::FromColumn);
    const QString to = cell(w, 0, SessionTableModel::ToColumn);
    // The names become part of the expected labels below; empty ones would make those comparisons
    // say nothing.
    QVERIFY(!from.isEmpty() && !to.isEmpty());

    // The caller owns the returned menu. Each reset() below deletes the old one, which is needed
    // because the entries are built for the selection and the tabs of that moment.
    std::unique_ptr<QMenu> menu(w->createSessionsContextMenu());
    QVERIFY(menu);
    QCOMPARE(entries(menu.get()),
             QStringList({QStringLiteral("Filter selected session"), QStringLiteral("Filter all sessions from ") + from,
                          QStringLiteral("Filter all sessions to ") + to, QStringLiteral("-"),
                          QStringLiteral("Copy SID to clipboard"), QStringLiteral("Copy From to clipboard"),
                          QStringLiteral("Copy To to clipboard")}));

    selectRows(w, {0, 1});
    menu.reset(w->createSessionsContextMenu());
    QCOMPARE(entries(menu.get()).first(), QStringLiteral("Filter selected sessions"));
    QVERIFY(!entries(menu.get()).contains(QStringLiteral("Copy SID to clipboard")));

    // FILTER tabs open: submenus, "Create New Tab" while fewer than five
    selectRows(w, {0});
    // Each call opens one more tab, so "x" and "y" give FILTER#1 and FILTER#2.
    env.manager->showFilterOutput(QStringLiteral("x"));
    env.manager->showFilterOutput(QStringLiteral("y"));
    menu.reset(w->createSessionsContextMenu());
    QCOMPARE(entries(menu.get()).first(),
             QStringLiteral("Filter selected session: Create New Tab, Add To FILTER#1, Add To FILTER#2"));
    // Three more make five tabs, the limit, and "Create New Tab" is no longer offered.
    for (int i = 0; i < 3; ++i)
        env.manager->showFilterOutput(QStringLiteral("z"));
    menu.reset(w->createSessionsContextMenu());
    QCOMPARE(entries(menu.get()).at(2), QStringLiteral("Filter all sessions to ") + to
                                            + QStringLiteral(": Add To FILTER#1, Add To FILTER#2, Add To FILTER#3, "
                                                             "Add To FILTER#4, Add To FILTER#5"));

    // nothing shown selected: no menu
    w->showFilter()->setCurrentText(QStringLiteral("Options"));
    selectRows(w, {0});
    // The first row is a call, which this filter hides, so selecting it does not count. The menu
    // is then null, and whoever shows it must check for that.
    QVERIFY(w->selectedRows(1).isEmpty());
    QVERIFY(!w->createSessionsContextMenu());
}

void TestSipFlowExtras::filterSelectedSessions()
{
    Env env;
    SipFlowDialog* w = env.openOnSipp();
    QVERIFY(w);
    // The expected text is worked out from the log tab itself, apart from the code that does the
    // filtering.
    const QString tab = env.viewer(0)->toPlainText();
    std::unique_ptr<QMenu> menu(w->createSessionsContextMenu());
    // No FILTER tab is open yet, so the entry acts directly. After this one is, the same entry
    // becomes a submenu and choose() is needed.
    entry(menu.get(), QStringLiteral("Filter selected session"))->trigger();
    QVERIFY(env.filterTab(1));
    QCOMPARE(env.filterTab(1)->toPlainText(), taggedLines(tab, QStringLiteral("SID=ab:1")));
    QCOMPARE(env.manager->currentViewer(), env.filterTab(1));

    // two sessions: one block each, an empty line between them
    selectRows(w, {0, 1});
    menu.reset(w->createSessionsContextMenu());
    choose(menu.get(), QStringLiteral("Filter selected sessions"), QStringLiteral("Create New Tab"));
    QVERIFY(env.filterTab(2));
    // taggedLines() ends the first block with a newline, so the one added here makes the empty
    // line.
    QCOMPARE(env.filterTab(2)->toPlainText(),
             taggedLines(tab, QStringLiteral("SID=ab:1")) + u'\n' + taggedLines(tab, QStringLiteral("SID=ab:2")));
}

void TestSipFlowExtras::filterIntoExistingTabs()
{
    Env env;
    SipFlowDialog* w = env.openOnSipp();
    QVERIFY(w);
    const QString tab = env.viewer(0)->toPlainText();
    // Its time lies before the SIPp messages of 22:25:16, so a merge by time must keep it as the
    // first line.
    env.manager->showFilterOutput(QStringLiteral("09:00:00.000  earlier line"));
    selectRows(w, {3});
    std::unique_ptr<QMenu> menu(w->createSessionsContextMenu());
    choose(menu.get(), QStringLiteral("Filter selected session"), QStringLiteral("Add To FILTER#1"));
    // The lines went into the open tab and no second one was made.
    QVERIFY(!env.filterTab(2));
    const QString merged = env.filterTab(1)->toPlainText();
    QVERIFY(merged.startsWith(QLatin1String("09:00:00.000  earlier line\n")));
    // Empty parts are skipped because every text contains the empty string, so they would prove
    // nothing.
    for (const QString& line : taggedLines(tab, QStringLiteral("SID=op:1")).split(u'\n', Qt::SkipEmptyParts))
        QVERIFY2(merged.contains(line), qPrintable(line));
}

void TestSipFlowExtras::filterAllSessionsTo()
{
    Env env;
    SipFlowDialog* w = env.openOnSipp();
    QVERIFY(w);
    const QString tab = env.viewer(0)->toPlainText();
    // Looked up anew at each use, since a row number taken before a sort may belong to another
    // session afterwards. -1 means the session is not in the table.
    const auto rowOf = [w](const QString& sid) {
        for (int r = 0; r < w->table()->model()->rowCount(); ++r)
            if (cell(w, r, SessionTableModel::SidColumn) == sid)
                return r;
        return -1;
    };
    // both calls go to the same party: gathered in the order found, whatever the sort order
    w->table()->sortByColumn(0, Qt::DescendingOrder);
    // Only "ab:2" is selected, yet the expected text begins with "ab:1": the sessions are gathered
    // by party, not by selection.
    selectRows(w, {rowOf(QStringLiteral("ab:2"))});
    const QString to = cell(w, rowOf(QStringLiteral("ab:2")), SessionTableModel::ToColumn);
    // Without a common To party the entry would gather one call only, and the order could not be
    // checked.
    QCOMPARE(cell(w, rowOf(QStringLiteral("ab:1")), SessionTableModel::ToColumn), to);
    std::unique_ptr<QMenu> menu(w->createSessionsContextMenu());
    entry(menu.get(), QStringLiteral("Filter all sessions to ") + to)->trigger();
    QCOMPARE(env.filterTab(1)->toPlainText(),
             taggedLines(tab, QStringLiteral("SID=ab:1")) + u'\n' + taggedLines(tab, QStringLiteral("SID=ab:2")));

    // the registration and the OPTIONS ping come from the same party; the ping is not shown
    w->showFilter()->setCurrentText(QStringLiteral("Registers"));
    selectRows(w, {rowOf(QStringLiteral("rg:1"))});
    const QString from = cell(w, rowOf(QStringLiteral("rg:1")), SessionTableModel::FromColumn);
    // Both must share the From party, or the ping's absence from the result would not show that
    // hidden sessions are left out.
    QCOMPARE(cell(w, rowOf(QStringLiteral("op:1")), SessionTableModel::FromColumn), from);
    menu.reset(w->createSessionsContextMenu());
    choose(menu.get(), QStringLiteral("Filter all sessions from ") + from, QStringLiteral("Create New Tab"));
    QCOMPARE(env.filterTab(2)->toPlainText(), taggedLines(tab, QStringLiteral("SID=rg:1")));
}

void TestSipFlowExtras::copyToClipboard()
{
    Env env;
    SipFlowDialog* w = env.openOnSipp();
    QVERIFY(w);
    selectRows(w, {2});
    std::unique_ptr<QMenu> menu(w->createSessionsContextMenu());
    // Triggering an entry does not use up the menu, so the same one serves all three copies.
    entry(menu.get(), QStringLiteral("Copy SID to clipboard"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("rg:1"));
    entry(menu.get(), QStringLiteral("Copy From to clipboard"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), cell(w, 2, SessionTableModel::FromColumn));
    entry(menu.get(), QStringLiteral("Copy To to clipboard"))->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), cell(w, 2, SessionTableModel::ToColumn));
}

void TestSipFlowExtras::phoneSessionsConverted()
{
    using namespace DialectFixture;
    const DialectFixture::Log log =
        dialectLog(Dialect::Pellor, readTrace(sippFile(QStringLiteral("basic_uac.log"))), false);
    Env env;
    // join() puts newlines only between the lines, so the last one is added to end the file with a
    // complete line.
    env.file(hostOf(Dialect::Pellor), QStringLiteral("/tmp/phone.log"), log.lines().join(u'\n') + u'\n');
    SipFlowDialog* w = env.open(env.viewer(0));
    QVERIFY(w);
    // Makes sure the session was recognised as the phone's kind; otherwise the checks below would
    // not be about the conversion.
    QCOMPARE(w->selectedSessionKind(w->selectedRows(1)), SessionKind::Pellor);
    std::unique_ptr<QMenu> menu(w->createSessionsContextMenu());
    entry(menu.get(), QStringLiteral("Filter selected session"))->trigger();
    QVERIFY(env.filterTab(1));
    const QString text = env.filterTab(1)->toPlainText();
    // The phone log's own message marks must be gone from the converted text.
    QVERIFY(!text.contains(QLatin1String("^^--")));
    // header line, empty line, start line, empty line, the further lines indented, an empty line
    static const QRegularExpression message(QStringLiteral(
        R"(---- Outgoing SIP Message to [^\n]+\n\nINVITE sip:\S+ SIP/2.0\n\n    Via: [^\n]+\n(    [^\n]*\n)+\n)"));
    QVERIFY2(message.match(text).hasMatch(), qPrintable(text.left(800)));
    // One header line for each end mark in the session's raw lines, so no message is lost or
    // written twice.
    QCOMPARE(text.count(QLatin1String("---- ")), w->sessions().first().lines.count(QStringLiteral("^^--END--\n")));
}

QUILLON_TEST_MAIN(TestSipFlowExtras)
#include "tst_sipflowextras.moc"
