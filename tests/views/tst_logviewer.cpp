/*
 * Drives the log viewer through a tab manager and checks trimming, scrolling, marks, searching,
 * filtering, drops and the context menu. A test builds a ViewEnv, feeds it live or file text, then
 * acts on a viewer by calls, key presses or sent events and reads back its cursor, text,
 * selections or tabs. init() puts the shared Settings into a known state first, and tests that
 * need other limits or search options change them before they create the ViewEnv. The text fed in
 * ends with a newline, so n lines give n + 1 blocks, the last one empty.
 */
#include "ViewTestSupport.h"

#include "views/LineFilter.h"
#include "views/LogHighlighter.h"

#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

// Separators are skipped, so the result can be compared with a plain list of entries in menu
// order.
QStringList actionTexts(const QMenu* menu)
{
    QStringList texts;
    const auto actions = menu->actions();
    for (const QAction* a : actions) {
        if (!a->isSeparator())
            texts.append(a->text());
    }
    return texts;
}

// Gives null both when no entry has this text and when the entry is a plain action without a
// submenu. Where that difference matters, use action() and look at its menu().
QMenu* submenu(const QMenu* menu, const QString& text)
{
    const auto actions = menu->actions();
    for (QAction* a : actions) {
        if (a->text() == text)
            return a->menu();
    }
    return nullptr;
}

QAction* action(const QMenu* menu, const QString& text)
{
    const auto actions = menu->actions();
    for (QAction* a : actions) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

// Puts the cursor at column 0 of a zero-based block and drops any selection, so a search that
// follows starts at the head of that line.
void setCursorBlock(LogViewer* v, int block)
{
    v->setTextCursor(QTextCursor(v->document()->findBlockByNumber(block)));
}

// Both events go to the viewport, since that is the widget of a scroll area that receives drags.
// The enter event comes first, as in a real drag. The mime data stays with the caller and must
// outlive the call.
void sendDrop(LogViewer* v, QMimeData* mime)
{
    const QPoint p(10, 10);
    QDragEnterEvent enter(p, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(v->viewport(), &enter);
    QDropEvent drop(QPointF(p), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(v->viewport(), &drop);
}

// Both texts keep the columns of a log line, with the severity padded to 15, and end in a space so
// that a test can append its own number.
const QString errLine = QStringLiteral("10:00:00.000  10.1.1.1  daemon.err     failure ");
const QString infoLine = QStringLiteral("10:00:00.000  10.1.1.1  local0.info    fine ");

} // namespace

class TestLogViewer final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void trimming_data();
    void trimming();
    void trimmingKeepsNewestLines();
    void readingPositionKept();
    void followsFromLastLine();
    void fileTextShownFromTop();
    void marks();
    void ctrlZ();
    void ctrlWheel();
    void drops();
    void wordHighlightCycle();
    void gotoLine();
    void searchOptions_data();
    void searchOptions();
    void searchWrapQuestion();
    void searchNotFound();
    void wrapQuestionOnlyWhenBlockFindCanHit();
    void searchMatchesDocumentFind_data();
    void searchMatchesDocumentFind();
    void wrapQuestionFarAway();
    void findPreviousWrapsAndFocuses();
    void locateText();
    void sessionIdAtCursor();
    void filterWhileLiveAppendsTrim();
    void contextMenuShapes();
    void filterEntryOpensFilterTab();
};

// Runs before each test function and each data row. Without it the scroll-back of 1000 lines from
// trimming(), for example, would still apply to the tests after it.
void TestLogViewer::init()
{
    Settings* s = Settings::instance();
    s->setScrollbackLines(10000);
    s->setAutoScroll(true);
    s->setCaseSensitive(false);
    s->setWholeWords(false);
    s->setRegularExpressions(true);
}

void TestLogViewer::trimming_data()
{
    // A scroll-back of 1000 allows 1001 blocks, the lines and the empty one. So 1001 blocks lose
    // nothing, 1002 lose 1 and 1005 lose 4.
    QTest::addColumn<int>("blocks");
    QTest::addColumn<int>("removed");
    QTest::newRow("limit + 1") << 1001 << 0;
    QTest::newRow("limit + 2") << 1002 << 1;
    QTest::newRow("limit + 5") << 1005 << 4;
}

void TestLogViewer::trimming()
{
    QFETCH(int, blocks);
    QFETCH(int, removed);
    Settings::instance()->setScrollbackLines(1000); // the smallest scroll-back there is
    ViewEnv env;
    // The cut is made before a batch is added, not after, so this first batch stays whole even
    // where it exceeds the limit.
    env.live(QStringLiteral("10.1.1.1"), numberedLines(0, blocks - 1));
    LogViewer* v = env.manager->currentViewer();
    QCOMPARE(v->blockCount(), blocks);
    setCursorBlock(v, 3);
    v->markLine(); // marks are block numbers: trimming does not move them
    env.live(QStringLiteral("10.1.1.1"), QStringLiteral("new\n"));
    QCOMPARE(v->document()->firstBlock().text(), QStringLiteral("line%1").arg(removed));
    // With 1005 blocks, 4 are cut, 1001 remain and the new line makes 1002. A view can thus exceed
    // the limit by the size of its last batch.
    QCOMPARE(v->blockCount(), blocks - removed + 1);
    QCOMPARE(v->document()->lastBlock().previous().text(), QStringLiteral("new"));
    QCOMPARE(v->markedLines(), QList<int>({3}));
}

void TestLogViewer::trimmingKeepsNewestLines()
{
    Settings::instance()->setScrollbackLines(1000);
    ViewEnv env;
    for (int batch = 0; batch < 400; ++batch)
        env.live(QStringLiteral("10.1.1.1"), numberedLines(batch * 3, 3));
    LogViewer* v = env.manager->currentViewer();
    // before the last batch the document was cut to 1001 blocks (1000 lines + the empty one)
    QCOMPARE(v->blockCount(), 1000 + 3 + 1);
    const QStringList lines = v->toPlainText().split(u'\n');
    QCOMPARE(lines.last(), QString());
    // The 400 batches bring 1200 lines, numbered 0 to 1199, and the last 1003 survive. Index 0
    // therefore holds line197 and index 1002 holds line1199; a lost or doubled line in between
    // would shift the numbers.
    for (int i = 0; i < 1003; ++i)
        QCOMPARE(lines.at(i), QStringLiteral("line%1").arg(1200 - 1003 + i));
}

void TestLogViewer::readingPositionKept()
{
    Settings::instance()->setScrollbackLines(1000);
    ViewEnv env;
    // The view needs its real size before scroll positions mean anything, so the window is shown
    // and awaited first.
    env.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&env.window));
    const QString wide = QString(300, u'w');
    env.live(QStringLiteral("10.1.1.1"), numberedLines(0, 1000, wide));
    LogViewer* v = env.manager->currentViewer();
    v->setNoAutoScroll(true);
    // The cursor is placed before the scroll bars are set, because setting it scrolls the view
    // until it is visible.
    setCursorBlock(v, 60);
    v->verticalScrollBar()->setValue(50);
    v->horizontalScrollBar()->setValue(40);
    QCoreApplication::processEvents();
    const QString firstText = v->cursorForPosition(QPoint(2, 2)).block().text();
    QCOMPARE(firstText, wide + QStringLiteral("50"));

    env.live(QStringLiteral("10.1.1.1"), numberedLines(1000, 20, wide));
    QCoreApplication::processEvents();
    QCOMPARE(v->document()->firstBlock().text(), wide + QStringLiteral("0")); // nothing trimmed yet (1001 blocks)
    env.live(QStringLiteral("10.1.1.1"), numberedLines(1020, 20, wide));
    QCoreApplication::processEvents();
    QCOMPARE(v->document()->firstBlock().text(), wide + QStringLiteral("20"));
    QCOMPARE(v->cursorForPosition(QPoint(2, 2)).block().text(), firstText);
    QCOMPARE(v->horizontalScrollBar()->value(), 40);
    QCOMPARE(v->textCursor().block().text(), wide + QStringLiteral("60"));
}

void TestLogViewer::followsFromLastLine()
{
    ViewEnv env;
    env.live(QStringLiteral("10.1.1.1"), numberedLines(0, 50));
    LogViewer* v = env.manager->currentViewer();
    // Even with auto-scroll off, a view follows new text if its cursor is on the last line when
    // the text arrives.
    v->setNoAutoScroll(true);
    v->moveCursor(QTextCursor::End);
    env.live(QStringLiteral("10.1.1.1"), numberedLines(50, 5));
    QCOMPARE(v->textCursor().position(), v->document()->characterCount() - 1);
    // parked in the middle: the cursor stays
    setCursorBlock(v, 10);
    env.live(QStringLiteral("10.1.1.1"), numberedLines(55, 5));
    QCOMPARE(v->textCursor().blockNumber(), 10);
    // auto-scroll on: always to the end
    v->setNoAutoScroll(false);
    env.live(QStringLiteral("10.1.1.1"), numberedLines(60, 5));
    QCOMPARE(v->textCursor().blockNumber(), v->blockCount() - 1);
}

void TestLogViewer::fileTextShownFromTop()
{
    ViewEnv env;
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/a.log"), numberedLines(0, 20));
    LogViewer* v = env.manager->currentViewer();
    // Auto-scroll is on, yet a file view leaves the cursor at the start, unlike a live view, so
    // that reading begins at the top.
    QCOMPARE(v->textCursor().position(), 0);
    setCursorBlock(v, 3);
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/a.log"), numberedLines(20, 20));
    QCOMPARE(v->textCursor().blockNumber(), 3);
    // 20 + 20 lines and the empty block. That line39 sits in block 39 shows that the second chunk
    // joined on without a lost or extra line.
    QCOMPARE(v->blockCount(), 41);
    QCOMPARE(v->document()->findBlockByNumber(39).text(), QStringLiteral("line39"));
}

void TestLogViewer::marks()
{
    ViewEnv env;
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/a.log"), numberedLines(0, 10));
    LogViewer* v = env.manager->currentViewer();
    setCursorBlock(v, 2);
    QTest::keyClick(v, Qt::Key_F2, Qt::ControlModifier);
    setCursorBlock(v, 5);
    QTest::keyClick(v, Qt::Key_F2, Qt::ControlModifier);
    QCOMPARE(v->markedLines(), QList<int>({2, 5}));

    // the marked cursor line is drawn with the current-marked background, the other mark plainly
    const auto selections = v->extraSelections();
    // One selection for the cursor line and one for each mark. The cursor line comes first, so the
    // mark on the same block, in entry 2, is laid over it.
    QCOMPARE(selections.size(), 3);
    QCOMPARE(selections.at(1).cursor.blockNumber(), 2);
    QCOMPARE(selections.at(1).format.background().color(), v->markedLineBgColor());
    QCOMPARE(selections.at(2).format.background().color(), v->currentMarkedLineBgColor());
    QCOMPARE(selections.at(0).format.background().color(), v->currentLineBgColor());

    setCursorBlock(v, 0);
    QTest::keyClick(v, Qt::Key_F2);
    QCOMPARE(v->textCursor().blockNumber(), 2);
    QTest::keyClick(v, Qt::Key_F2);
    QCOMPARE(v->textCursor().blockNumber(), 5);
    // Stepping through the marks does not wrap around; the return value tells whether there was a
    // mark to go to.
    QVERIFY(!v->nextMark(true)); // no later mark: nothing moves
    QCOMPARE(v->textCursor().blockNumber(), 5);
    QTest::keyClick(v, Qt::Key_F2, Qt::ShiftModifier);
    QCOMPARE(v->textCursor().blockNumber(), 2);

    // marking twice then Ctrl+F2 removes every mark of that line
    v->markLine();
    // markLine() adds a mark even where one exists, while Ctrl+F2 toggles. The list stays sorted
    // and keeps duplicates, so removal has to take out every equal entry.
    QCOMPARE(v->markedLines(), QList<int>({2, 2, 5}));
    QTest::keyClick(v, Qt::Key_F2, Qt::ControlModifier);
    QCOMPARE(v->markedLines(), QList<int>({5}));
}

void TestLogViewer::ctrlZ()
{
    ViewEnv env;
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/a.log"), numberedLines(0, 10));
    LogViewer* v = env.manager->currentViewer();
    setCursorBlock(v, 4);
    v->markLine();
    QTest::keyClick(v, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(v->toPlainText(), QString());
    QCOMPARE(v->markedLines(), QList<int>({4})); // kept, drawn again once the line exists
    // Only the selection of the cursor line is left, since there is no block 4 to draw the mark
    // on.
    QCOMPARE(v->extraSelections().size(), 1);
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/a.log"), numberedLines(0, 10));
    // Builds the selections again from the kept mark now that block 4 is back: the cursor line and
    // the mark make 2.
    v->updateExtraSelections();
    QCOMPARE(v->extraSelections().size(), 2);

    env.manager->showFilterOutput(QStringLiteral("a\nb\n"));
    LogViewer* filter = env.manager->currentViewer();
    QVERIFY(filter != v);
    QTest::keyClick(filter, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(filter->toPlainText(), QStringLiteral("a\nb\n"));
}

void TestLogViewer::ctrlWheel()
{
    ViewEnv env;
    env.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&env.window));
    env.live(QStringLiteral("10.1.1.1"), numberedLines(0, 500));
    LogViewer* v = env.manager->currentViewer();
    v->verticalScrollBar()->setValue(100);
    const int size = v->font().pointSize();
    auto wheel = [&](int delta) {
        // The last point is the angle in eighths of a degree, where one notch of a usual wheel
        // counts 120. The pixel delta is left empty.
        QWheelEvent e(QPointF(20, 20), v->viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(v->viewport(), &e);
    };
    wheel(60);
    QCOMPARE(v->font().pointSize(), size);
    QCOMPARE(v->verticalScrollBar()->value(), 100);
    // Two whole notches give two points. If the 60 from before were carried over, 300 / 120 would
    // still give 2. The first visible line must stay the same while the font grows.
    wheel(240);
    QCOMPARE(v->font().pointSize(), size + 2);
    QCOMPARE(v->verticalScrollBar()->value(), 100);
}

void TestLogViewer::drops()
{
    ViewEnv env;
    LogViewer* v = env.manager->currentViewer();
    QSignalSpy spy(env.manager, &LogViewerManager::fileDropped);

    QMimeData both;
    both.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.log")), QUrl(QStringLiteral("https://example.org/a"))});
    // Each URL gives one entry, and one that is no local file gives an empty string, so the
    // entries line up with the URLs.
    QCOMPARE(LogViewer::localFilesFromMime(&both), QStringList({QStringLiteral("/tmp/x.log"), QString()}));
    sendDrop(v, &both);
    QCOMPARE(spy.count(), 1);
    // The empty entry is not passed on in the signal. A drop of web links alone leaves no file at
    // all, and then no signal is sent.
    QCOMPARE(spy.at(0).at(0).toStringList(), QStringList({QStringLiteral("/tmp/x.log")}));

    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/a"))});
    sendDrop(v, &web);
    QCOMPARE(spy.count(), 1);

    QMimeData text;
    text.setText(QStringLiteral("dropped words"));
    // Dropped text must neither be taken for a file nor be inserted into the log, as a plain text
    // editor would do.
    sendDrop(v, &text);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(v->toPlainText(), QString());
}

void TestLogViewer::wordHighlightCycle()
{
    ViewEnv env;
    // With its space each word takes 3 columns, so word i starts at column 3 * i. The second "w0"
    // starts at column 18, beyond the columns checked below.
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/a.log"), QStringLiteral("w0 w1 w2 w3 w4 w5 w0\n"));
    LogViewer* v = env.manager->currentViewer();
    const QStringList words = {QStringLiteral("w0"), QStringLiteral("w1"), QStringLiteral("w2"),
                               QStringLiteral("w3"), QStringLiteral("w4"), QStringLiteral("w5")};
    for (const QString& w : words)
        v->highlightText(w);
    // Five colours are handed out in turn, so the sixth word gets yellow again.
    const QList<QColor> expected = {Qt::yellow, Qt::magenta, Qt::cyan, Qt::green, Qt::red, Qt::yellow};
    const QTextBlock block = v->document()->firstBlock();
    const auto ranges = block.layout()->formats();
    for (int i = 0; i < 6; ++i) {
        QColor found;
        for (const auto& r : ranges) {
            if (r.start == i * 3)
                found = r.format.background().color();
        }
        QCOMPARE(found, expected.at(i));
    }
    v->onClearHighlight();
    QVERIFY(!v->logHighlighter()->hasWordHighlights());
}

void TestLogViewer::gotoLine()
{
    ViewEnv env;
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/a.log"), numberedLines(0, 30));
    LogViewer* v = env.manager->currentViewer();
    // Line numbers are zero-based. With 30 lines and the empty block, 0 to 30 are valid;
    // blockCount(), which is 31, and -1 leave the cursor where it is.
    v->gotoLine(12);
    QCOMPARE(v->textCursor().blockNumber(), 12);
    QCOMPARE(v->textCursor().positionInBlock(), 0);
    v->gotoLine(v->blockCount());
    QCOMPARE(v->textCursor().blockNumber(), 12);
    v->gotoLine(-1);
    QCOMPARE(v->textCursor().blockNumber(), 12);
    v->gotoLine(0);
    QCOMPARE(v->textCursor().blockNumber(), 0);
}

void TestLogViewer::searchOptions_data()
{
    // Hits are compared by their text. For a plain "a.b" the dot must not take the x of "axb", so
    // the first hit is the head of "a.bc"; as a regular expression the same text already matches
    // "axb".
    QTest::addColumn<bool>("regex");
    QTest::addColumn<bool>("wholeWords");
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("found"); // selected text, empty when not found

    // document: "axb a.bc a.b ERROR error"
    QTest::newRow("plain dot, whole words") << false << true << false << "a.b"
                                            << "a.b";
    QTest::newRow("plain dot is no wildcard") << false << false << false << "a.b"
                                              << "a.b";
    QTest::newRow("regex dot is a wildcard") << true << false << false << "a.b"
                                             << "axb";
    QTest::newRow("case-insensitive finds capitals") << true << false << false << "error"
                                                     << "ERROR";
    QTest::newRow("case-sensitive skips them") << true << false << true << "error"
                                               << "error";
    QTest::newRow("whole words around an alternation") << true << true << false << "bc|xb"
                                                       << "xb";
}

void TestLogViewer::searchOptions()
{
    QFETCH(bool, regex);
    QFETCH(bool, wholeWords);
    QFETCH(bool, caseSensitive);
    QFETCH(QString, text);
    QFETCH(QString, found);
    Settings* s = Settings::instance();
    s->setRegularExpressions(regex);
    s->setWholeWords(wholeWords);
    s->setCaseSensitive(caseSensitive);
    ViewEnv env;
    env.file(QStringLiteral("h"), QStringLiteral("/tmp/a.log"), QStringLiteral("axb a.bc a.b ERROR error\n"));
    LogViewer* v = env.manager->currentViewer();
    env.manager->findNext(text);
    QCOMPARE(v->textCursor().selectedText(), found);
}

void TestLogViewer::searchWrapQuestion()
{
    ViewEnv env;
    env.file(QStringLiteral("h"), QStringLiteral("/tmp/a.log"), QStringLiteral("hit one\nnothing\nhit two\n"));
    LogViewer* v = env.manager->currentViewer();
    v->findNext(QStringLiteral("hit"));
    v->findNext(QStringLiteral("hit"));
    QCOMPARE(v->textCursor().blockNumber(), 2);

    // The box is modal and holds up findNext(), so the answer must be in place before the call.
    // press() does the same for the next box.
    ModalAnswerer seen(QMessageBox::No);
    v->findNext(QStringLiteral("hit"));
    QCOMPARE(seen.last().title, QStringLiteral("Question"));
    QCOMPARE(seen.last().text,
             QStringLiteral("Next occurence of \"hit\" not found.\nContinue search from start of the file?"));
    // Both hits are used up, so the search has reached the end and asks. After No the second hit
    // stays selected.
    QCOMPARE(v->textCursor().blockNumber(), 2);
    QVERIFY(v->textCursor().hasSelection());

    seen.press(QMessageBox::Yes);
    v->findNext(QStringLiteral("hit"));
    QCOMPARE(seen.count(), 2);
    QCOMPARE(v->textCursor().blockNumber(), 0);
    QCOMPARE(v->textCursor().selectedText(), QStringLiteral("hit"));
}

void TestLogViewer::searchNotFound()
{
    ViewEnv env;
    LogViewer* v = env.manager->currentViewer();
    // Where the whole text has no hit there is nothing to wrap to, so the question is left out and
    // the user is told at once.
    ModalAnswerer seen(QMessageBox::Ok);
    v->findNext(QStringLiteral("absent")); // empty document
    QCOMPARE(seen.last().title, QStringLiteral("Information"));
    QCOMPARE(seen.last().text, QStringLiteral("The keyword \"absent\" was not found."));

    env.file(QStringLiteral("h"), QStringLiteral("/tmp/a.log"), QStringLiteral("some text\n"));
    seen.press(QMessageBox::Ok);
    v->findPrevious(QStringLiteral("absent"));
    QCOMPARE(seen.count(), 2);
    QCOMPARE(seen.last().title, QStringLiteral("Information"));
}

void TestLogViewer::wrapQuestionOnlyWhenBlockFindCanHit()
{
    // The whole text holds "one\ntwo", but no single line does: nothing to wrap to.
    ViewEnv env;
    env.file(QStringLiteral("h"), QStringLiteral("/tmp/a.log"), QStringLiteral("one\ntwo\n"));
    LogViewer* v = env.manager->currentViewer();
    ModalAnswerer seen(QMessageBox::Yes);
    v->findNext(QStringLiteral("one\\ntwo"));
    QCOMPARE(seen.last().title, QStringLiteral("Information"));
    seen.press(QMessageBox::Yes);
    // Starting at the end gives the backward search the whole text to cover, as the top does for
    // the forward one. The final count of 2 shows that neither search asked the question before
    // its message.
    v->moveCursor(QTextCursor::End);
    v->findPrevious(QStringLiteral("one\\ntwo"));
    QCOMPARE(seen.last().title, QStringLiteral("Information"));
    QCOMPARE(seen.count(), 2);
}

void TestLogViewer::searchMatchesDocumentFind_data()
{
    // In the rows named "far" the hit is over a thousand lines from the start block: 1000 to 2100
    // is 1100 lines, 1900 back to 40 is 1860. In the "near" rows it is closer, as from 2600 back
    // to 2100.
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("startBlock");
    QTest::addColumn<bool>("backward");
    // hits more than a thousand lines away are read from the raw-text copy
    QTest::newRow("near, forward") << "needle" << 5 << false;
    QTest::newRow("far, forward") << "needle" << 1000 << false;
    QTest::newRow("far, backward") << "needle" << 1900 << true;
    QTest::newRow("near, backward") << "needle" << 2600 << true;
    QTest::newRow("anchored, far") << "^line 2\\d+5$" << 900 << false;
    QTest::newRow("non-breaking space reads as space") << "nb sp" << 10 << false;
    QTest::newRow("non-breaking space, far") << "nb sp" << 2500 << true;
    QTest::newRow("line separator stays inside its line") << "sep\\x{2028}x" << 0 << false;
    QTest::newRow("lookbehind at a line start") << "(?<!\\s)line 1999\\b" << 100 << false;
    QTest::newRow("end of line, far") << "needle\\s*$" << 1000 << false;
    QTest::newRow("the empty last line, far") << "^$" << 1500 << false;
    QTest::newRow("start of line, far backward") << "^line 4\\d$" << 2900 << true;
    QTest::newRow("only across lines: no hit") << "needle\\s+line" << 1000 << false;
    QTest::newRow("only across lines backward: no hit") << "needle\\nline" << 2900 << true;
}

void TestLogViewer::searchMatchesDocumentFind()
{
    QFETCH(QString, pattern);
    QFETCH(int, startBlock);
    QFETCH(bool, backward);
    ViewEnv env;
    QString text;
    for (int i = 0; i < 3000; ++i) {
        text += QStringLiteral("line %1").arg(i);
        if (i == 40 || i == 2100)
            text += QStringLiteral(" needle");
        if (i == 20 || i == 1200)
            text += QStringLiteral(" nb") + QChar(QChar::Nbsp) + QStringLiteral("sp");
        if (i == 1800)
            text += QStringLiteral(" sep") + QChar(QChar::LineSeparator) + QStringLiteral("x");
        text += u'\n';
    }
    env.file(QStringLiteral("h"), QStringLiteral("/tmp/a.log"), text);
    LogViewer* v = env.manager->currentViewer();
    setCursorBlock(v, startBlock);
    const QTextCursor start = v->textCursor();
    const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
    // QTextDocument::find() searches block by block and serves as the reference: the viewer must
    // select the same range whichever way it reads the text. Case is ignored here to agree with
    // the setting made in init().
    const QTextCursor expected =
        v->document()->find(re, start, backward ? QTextDocument::FindBackward : QTextDocument::FindFlags());
    ModalAnswerer seen(QMessageBox::Ok);
    if (backward)
        v->findPrevious(pattern);
    else
        v->findNext(pattern);
    // Without a reference hit the viewer must show its message and leave the cursor alone. With
    // one, no box may appear.
    if (expected.isNull()) {
        QCOMPARE(seen.last().title, QStringLiteral("Information"));
        QCOMPARE(v->textCursor().position(), start.position());
        return;
    }
    QCOMPARE(seen.count(), 0);
    QCOMPARE(v->textCursor().selectionStart(), expected.selectionStart());
    QCOMPARE(v->textCursor().selectionEnd(), expected.selectionEnd());
}

void TestLogViewer::wrapQuestionFarAway()
{
    // the only hit lies more than a thousand lines behind the cursor, each way
    ViewEnv env;
    QString text;
    for (int i = 0; i < 3000; ++i)
        text += (i == 1500 ? QStringLiteral("the needle") : QStringLiteral("line %1").arg(i)) + u'\n';
    env.file(QStringLiteral("h"), QStringLiteral("/tmp/a.log"), text);
    LogViewer* v = env.manager->currentViewer();
    setCursorBlock(v, 2900);
    ModalAnswerer seen(QMessageBox::Yes);
    v->findNext(QStringLiteral("needle"));
    QCOMPARE(seen.last().title, QStringLiteral("Question"));
    QCOMPARE(v->textCursor().blockNumber(), 1500);
    setCursorBlock(v, 10);
    seen.press(QMessageBox::Yes);
    v->findPrevious(QStringLiteral("needle"));
    QCOMPARE(seen.count(), 2);
    QCOMPARE(seen.last().text,
             QStringLiteral("Next occurence of \"needle\" not found.\nContinue search from end of the file?"));
    QCOMPARE(v->textCursor().blockNumber(), 1500);
}

void TestLogViewer::findPreviousWrapsAndFocuses()
{
    ViewEnv env;
    env.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&env.window));
    env.file(QStringLiteral("h"), QStringLiteral("/tmp/a.log"), QStringLiteral("hit one\nnothing\nhit two\n"));
    LogViewer* v = env.manager->currentViewer();
    // Declared after env, so it is destroyed first and leaves its parent window, which therefore
    // does not try to delete an object on the stack.
    QLineEdit other(&env.window);
    other.show();
    other.setFocus();
    QCoreApplication::processEvents();
    v->findNext(QStringLiteral("hit"));
    QCOMPARE(env.window.focusWidget(), &other); // Find Next leaves the focus where it was
    ModalAnswerer seen(QMessageBox::Yes);
    // The cursor is on the first hit, so nothing lies before it and the wrap leads to the last
    // hit, in block 2. Unlike findNext(), findPrevious() moves the focus to the viewer.
    v->findPrevious(QStringLiteral("hit"));
    QCOMPARE(seen.last().text,
             QStringLiteral("Next occurence of \"hit\" not found.\nContinue search from end of the file?"));
    QCOMPARE(v->textCursor().blockNumber(), 2);
    QCOMPARE(env.window.focusWidget(), v);
}

void TestLogViewer::locateText()
{
    ViewEnv env;
    env.file(QStringLiteral("h"), QStringLiteral("/tmp/a.log"), numberedLines(0, 40));
    env.file(QStringLiteral("g"), QStringLiteral("/tmp/a.log"), numberedLines(0, 5, QStringLiteral("other")));
    // The path is the same for both, so host and path together have to tell the two viewers apart.
    LogViewer* v = env.manager->findViewer(QStringLiteral("h"), QStringLiteral("/tmp/a.log"));
    LogViewer* g = env.manager->findViewer(QStringLiteral("g"), QStringLiteral("/tmp/a.log"));
    env.manager->setCurrentViewer(g);
    setCursorBlock(v, 30);
    // Unlike findNext(), this takes a hit on the other side of the cursor without asking. A hit
    // also brings the viewer's tab to the front; a miss changes neither cursor nor tab.
    v->locateText(QStringLiteral("LINE7")); // only above the cursor; case is ignored
    QCOMPARE(v->textCursor().blockNumber(), 7);
    QCOMPARE(v->textCursor().selectedText(), QStringLiteral("line7"));
    QCOMPARE(env.manager->currentViewer(), v);

    env.manager->setCurrentViewer(g);
    setCursorBlock(v, 12);
    v->locateText(QStringLiteral("absent"));
    QCOMPARE(v->textCursor().blockNumber(), 12);
    QCOMPARE(env.manager->currentViewer(), g);
}

void TestLogViewer::sessionIdAtCursor()
{
    ViewEnv env;
    env.file(QStringLiteral("h"), QStringLiteral("/tmp/a.log"),
             QStringLiteral("  [SID=top] first block is a continuation\n"
                            "10:00 [SID=abc-1:2] INVITE sip:x SIP/2.0\n"
                            "   Via: x\n"
                            "10:01 no tag here\n"
                            "   [SID=hidden] in a continuation\n"
                            "10:02 [SID:z9] REGISTER\n"));
    LogViewer* v = env.manager->currentViewer();
    // An indented line continues the nearest line above that is not indented. Block 2 thus gets
    // its ID from block 1, and block 4 gets none, because its own tag is not read and block 3 has
    // none. Block 0 has nothing above it, so its own tag counts. Both "=" and ":" may follow SID.
    const QList<QPair<int, QString>> cases = {{0, QStringLiteral("SID=top")},
                                              {1, QStringLiteral("SID=abc-1:2")},
                                              {2, QStringLiteral("SID=abc-1:2")},
                                              {3, QString()},
                                              {4, QString()},
                                              {5, QStringLiteral("SID:z9")}};
    for (const auto& c : cases) {
        setCursorBlock(v, c.first);
        QCOMPARE(v->sessionIdAtCursor(), c.second);
    }
    setCursorBlock(v, 5);
    v->highlightSession();
    QVERIFY(v->logHighlighter()->hasWordHighlights());
}

void TestLogViewer::filterWhileLiveAppendsTrim()
{
    Settings::instance()->setScrollbackLines(2000);
    ViewEnv env;
    QString initial;
    for (int i = 0; i < 2000; ++i)
        initial += (i % 3 == 0 ? errLine : infoLine) + QString::number(i) + u'\n';
    env.live(QStringLiteral("10.1.1.1"), initial);
    LogViewer* v = env.manager->currentViewer();
    // Taken before live text arrives: the filter has to work on the text as it stood when it was
    // started.
    const QString expected = LineFilter::byRegex(v->toPlainText(), LineFilter::errorPattern());

    int ticks = 0;
    QTimer feeder;
    // An interval of 0 fires whenever the event loop runs. Here that happens inside
    // filterErrors(), which must process events while it works for the test to mean anything.
    feeder.setInterval(0);
    connect(&feeder, &QTimer::timeout, &feeder, [&] {
        ++ticks;
        QString more;
        for (int i = 0; i < 300; ++i)
            more += errLine + QStringLiteral("live") + QString::number(ticks * 1000 + i) + u'\n';
        env.live(QStringLiteral("10.1.1.1"), more);
    });
    feeder.start();
    const QString out = v->filterErrors();
    feeder.stop();
    QVERIFY(ticks > 0); // live text really arrived while the filter ran
    // The first live batch finds 2001 blocks and cuts nothing; the second finds 2301 and cuts 300.
    // That the oldest lines are gone shows that at least two batches came in.
    QVERIFY(!v->toPlainText().contains(initial.left(100)));
    // The live lines carry the err severity too, so one that slipped into the filter's input would
    // show up here, as would an initial line lost to trimming.
    QCOMPARE(out, expected);
}

void TestLogViewer::contextMenuShapes()
{
    ViewEnv env;
    QString text;
    for (int i = 0; i < 5; ++i)
        text += errLine + QString::number(i) + u'\n';
    env.live(QStringLiteral("10.1.1.1"), text);
    LogViewer* live = env.manager->currentViewer();

    {
        // The caller owns the menu. Each state below gets a new one, since the entries depend on
        // the tabs and the selection at the time of creation.
        std::unique_ptr<QMenu> menu(live->createContextMenu(QPoint(1, 1)));
        const QStringList texts = actionTexts(menu.get());
        QVERIFY(texts.contains(QStringLiteral("Filter CDRs")));
        QVERIFY(action(menu.get(), QStringLiteral("Filter Errors"))->menu() == nullptr); // no filter tab: plain
        QVERIFY(!texts.contains(QStringLiteral("Mark Line"))); // live tab: no mark entries
        QVERIFY(!texts.contains(QStringLiteral("Highlight Selected Text")));
        QVERIFY(!texts.contains(QStringLiteral("Filter Selected Text")));
    }

    // Once filter tabs exist, a filter entry becomes a submenu that offers them as targets.
    env.manager->showFilterOutput(QStringLiteral("a\nb\nc\n"));
    LogViewer* filter1 = env.manager->currentViewer();
    env.manager->showFilterOutput(QStringLiteral("d\ne\nf\n"));
    {
        std::unique_ptr<QMenu> menu(live->createContextMenu(QPoint(1, 1)));
        QMenu* sub = submenu(menu.get(), QStringLiteral("Filter Errors"));
        QVERIFY(sub);
        QCOMPARE(actionTexts(sub), QStringList({QStringLiteral("Create New Tab"), QStringLiteral("Add To FILTER#1"),
                                                QStringLiteral("Add To FILTER#2")}));
    }
    {
        std::unique_ptr<QMenu> menu(filter1->createContextMenu(QPoint(1, 1)));
        QMenu* sub = submenu(menu.get(), QStringLiteral("Filter Warnings"));
        QVERIFY(sub);
        // A filter tab is not offered as its own target, so FILTER#1 lists only FILTER#2.
        QCOMPARE(actionTexts(sub), QStringList({QStringLiteral("Create New Tab"), QStringLiteral("Add To FILTER#2")}));
        QVERIFY(actionTexts(menu.get()).contains(QStringLiteral("Mark Line"))); // filter tabs count as file tabs
    }
    // These bring the number of filter tabs to five. At that point no further tab is offered, and
    // the submenu's 5 entries are the existing ones.
    env.manager->showFilterOutput(QStringLiteral("g\n"));
    env.manager->showFilterOutput(QStringLiteral("h\n"));
    env.manager->showFilterOutput(QStringLiteral("i\n"));
    {
        std::unique_ptr<QMenu> menu(live->createContextMenu(QPoint(1, 1)));
        QMenu* sub = submenu(menu.get(), QStringLiteral("Filter CDRs"));
        QVERIFY(sub);
        QVERIFY(!actionTexts(sub).contains(QStringLiteral("Create New Tab")));
        QCOMPARE(actionTexts(sub).size(), 5);
    }

    // a selection inside one line offers the selected-text entries; across two lines it does not
    QTextCursor c(live->document()->findBlockByNumber(1));
    c.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 5);
    live->setTextCursor(c);
    {
        std::unique_ptr<QMenu> menu(live->createContextMenu(QPoint(1, 1)));
        QVERIFY(actionTexts(menu.get()).contains(QStringLiteral("Highlight Selected Text")));
        QVERIFY(actionTexts(menu.get()).contains(QStringLiteral("Filter Selected Text")));
    }
    // The anchor stays in block 1 while the end moves to block 2, so the selection now spans two
    // lines. It has to be set on the viewer again, because c is a separate cursor.
    c.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
    live->setTextCursor(c);
    {
        std::unique_ptr<QMenu> menu(live->createContextMenu(QPoint(1, 1)));
        QVERIFY(!actionTexts(menu.get()).contains(QStringLiteral("Highlight Selected Text")));
        QVERIFY(!actionTexts(menu.get()).contains(QStringLiteral("Filter Out Selected Text")));
    }

    // one line plus the final empty block: no filter and no mark entries
    env.file(QStringLiteral("h"), QStringLiteral("/tmp/one.log"), QStringLiteral("only line\n"));
    LogViewer* one = env.manager->findViewer(QStringLiteral("h"), QStringLiteral("/tmp/one.log"));
    {
        std::unique_ptr<QMenu> menu(one->createContextMenu(QPoint(1, 1)));
        QVERIFY(!actionTexts(menu.get()).contains(QStringLiteral("Filter CDRs")));
        QVERIFY(!actionTexts(menu.get()).contains(QStringLiteral("Mark Line")));
    }
}

void TestLogViewer::filterEntryOpensFilterTab()
{
    ViewEnv env;
    const QString text = errLine + u"1\n" + infoLine + u"2\n" + errLine + u"3\n" + errLine + u"4\n";
    env.file(QStringLiteral("10.1.1.1"), QStringLiteral("/tmp/a.log"), text);
    LogViewer* v = env.manager->currentViewer();
    std::unique_ptr<QMenu> menu(v->createContextMenu(QPoint(1, 1)));
    // No filter tab exists yet, so the entry is a plain action and triggering it runs the filter
    // directly.
    action(menu.get(), QStringLiteral("Filter Errors"))->trigger();
    LogViewer* filter = env.manager->currentViewer();
    QVERIFY(filter != v);
    QCOMPARE(env.tabs->tabText(env.tabs->currentIndex()), QStringLiteral("FILTER#1"));
    QCOMPARE(filter->toPlainText(), errLine + u"1\n" + errLine + u"3\n" + errLine + u"4\n");

    // the mark entries of a file tab
    setCursorBlock(v, 1);
    menu.reset(v->createContextMenu(QPoint(1, 1)));
    QAction* mark = action(menu.get(), QStringLiteral("Mark Line"));
    QVERIFY(mark);
    QCOMPARE(mark->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_F2));
    mark->trigger();
    // The only mark is on block 1, so from block 0 there is one ahead and none behind, and the
    // menu offers just that direction.
    setCursorBlock(v, 0);
    // reset() deletes the earlier menu, so action pointers taken from it, such as mark, must not
    // be used from here on.
    menu.reset(v->createContextMenu(QPoint(1, 1)));
    QVERIFY(action(menu.get(), QStringLiteral("Next Mark")));
    QVERIFY(!action(menu.get(), QStringLiteral("Previous Mark")));

    // an empty output warns and makes no tab
    const int count = env.tabs->count();
    ModalAnswerer seen(QMessageBox::Ok);
    // The cursor line has no session tag, so this ends in a box and no tab. The second box comes
    // from showFilterOutput(), which is given empty text because no line belongs to that session.
    v->filterSessionToNewTab();
    QCOMPARE(env.tabs->count(), count);
    seen.press(QMessageBox::Ok);
    env.manager->showFilterOutput(v->filterBySession(QStringLiteral("SID=nowhere")));
    QCOMPARE(seen.last().title, QStringLiteral("Warning"));
    QCOMPARE(seen.last().text, QStringLiteral("Filter output is empty."));
    QCOMPARE(seen.count(), 2);
    QCOMPARE(env.tabs->count(), count);
}

QUILLON_TEST_MAIN(TestLogViewer)
#include "tst_logviewer.moc"
