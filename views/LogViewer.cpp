/*
 * Shows one log in a read-only text view and serves searching, filtering, marking and highlighting
 * on it. Text enters through appendLiveText(), which trims old lines at the top, or
 * appendFileText(), which inserts at a cursor of its own. Searches work on the document, partly
 * through one raw copy shared within a command; filters work on a snapshot and hand their output
 * to the manager. Marks are a sorted list of block numbers, drawn together with the current line
 * as extra selections. Menu entries and keys lead to the same marking methods, and the SIP flow
 * window is created elsewhere and registered here.
 */
#include "views/LogViewer.h"

#include "settings/Settings.h"
#include "sipflow/parsers/SbcScan.h"
#include "sipflow/ui/SessionSearchRunner.h"
#include "views/LineFilter.h"
#include "views/LogHighlighter.h"
#include "views/LogViewerManager.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>
#include <QWheelEvent>

namespace {

// Without a manager, or with one whose parent is not a widget, the viewer is created without a
// parent.
QWidget* widgetParentOf(LogViewerManager* manager)
{
    if (!manager)
        return nullptr;
    return qobject_cast<QWidget*>(manager->parent());
}

// Five colours in rotation; the index must not be negative, as % would keep the sign.
const QColor& wordHighlightColour(int index)
{
    static const QColor colours[] = {QColor(Qt::yellow), QColor(Qt::magenta), QColor(Qt::cyan), QColor(Qt::green),
                                     QColor(Qt::red)};
    return colours[index % 5];
}

// QTextCursor::selectedText() puts this character where a selection crosses from one block to the
// next.
constexpr QChar ParagraphSeparator(0x2029);

} // namespace

LogViewer::LogViewer(LogViewerManager* manager_)
    : QPlainTextEdit(widgetParentOf(manager_))
    , manager(manager_)
{
    // The document becomes the highlighter's parent and deletes it, so the viewer's destructor
    // need not.
    highlighter = new LogHighlighter(document());
    initialize();
}

LogViewer::~LogViewer()
{
    // The tab's SIP flow window closes with it (storing its layout as any close does).
    if (QDialog* dialog = sipFlowDialog.data()) {
        // Forgetting the dialog and cutting its connections must come before close(): otherwise
        // its rejected signal would call onSipFlowClosed() on a viewer that is being destroyed.
        sipFlowDialog = nullptr;
        dialog->disconnect(this);
        dialog->close();
        dialog->deleteLater();
    }
}

void LogViewer::initialize()
{
    setReadOnly(true);
    setTabStopDistance(4.0);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Without an undo history, text trimmed from a running log is really released and does not
    // pile up in memory.
    document()->setUndoRedoEnabled(false);

    // The inactive selection colours are made equal to the active ones, so a selection looks the
    // same when another widget has the focus.
    QPalette p = palette();
    p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Highlight));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::HighlightedText));
    setPalette(p);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &LogViewer::showContextMenu);

    Settings* settings = Settings::instance();
    // The dark theme uses fixed colours; the colours from the settings apply to the light theme
    // only.
    if (settings->darkTheme()) {
        setTextColor(QColor(200, 200, 200));
        setBaseColor(QColor(35, 35, 35));
        setCurrentLineFgColor(QColor(Qt::white));
        setCurrentLineBgColor(QColor(53, 53, 53));
        setMarkedLineFgColor(QColor(Qt::white));
        setMarkedLineBgColor(QColor(98, 0, 238));
        setCurrentMarkedLineBgColor(QColor(115, 15, 252));
    } else {
        setTextColor(settings->foregroundColor());
        setBaseColor(settings->backgroundColor());
        setCurrentLineFgColor(settings->currentLineFgColor());
        setCurrentLineBgColor(settings->currentLineBgColor());
        setMarkedLineFgColor(settings->markedLineFgColor());
        setMarkedLineBgColor(settings->markedLineBgColor());
        setCurrentMarkedLineBgColor(settings->currentMarkedLineBgColor());
    }
    applySettings();
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &LogViewer::updateExtraSelections);
    autoScroll = settings->autoScroll();
    // This copy of the cursor marks where appendFileText() inserts, independent of where the
    // reader later puts the view's cursor.
    insertCursor = textCursor();
}

// A lower line limit takes effect at the next appendLiveText(); nothing is trimmed here.
void LogViewer::applySettings()
{
    Settings* settings = Settings::instance();
    QFont font = settings->font();
    // Log text needs no complex shaping; skipping it where the script allows makes the
    // layout of every shown line several times cheaper.
    font.setStyleStrategy(QFont::PreferNoShaping);
    setFont(font);
    maxLines = settings->scrollbackLines();
}

// Trims first, then inserts, then either follows the end or puts the reader's view back. The
// scroll values are taken before the first change, since both steps can shift them.
void LogViewer::appendLiveText(const QString& text)
{
    QTextDocument* doc = document();
    QScrollBar* hbar = horizontalScrollBar();
    const int hValue = hbar->value();
    const int firstVisible = firstVisibleBlock().blockNumber();

    // The view hears of the trim and the insertion once, afterwards: left to itself it lays
    // out the bottom lines and scrolls the old picture twice per batch, only to repaint it all.
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    const bool layoutSignalsBlocked = layout->blockSignals(true);

    int removed = 0;
    const int blocks = doc->blockCount();
    // With a limit of 1000 and 1200 blocks, min(1200 - 1 - 1000, 1199) = 199 blocks go and 1001
    // stay, so the last block, often a still open line, comes on top of the limit. A negative
    // limit counts as 0, and the last block survives even then. The batch inserted below is not
    // counted until the next call.
    if (blocks > maxLines) {
        removed = qMin(blocks - 1 - qMax(maxLines, 0), blocks - 1);
        if (removed > 0) {
            // One selection by position: walking block by block costs tens of µs per block.
            QTextCursor trim(doc);
            trim.movePosition(QTextCursor::Start);
            // Selecting up to the start of block number `removed` takes the earlier blocks
            // together with their separators, leaving no empty line at the top.
            trim.setPosition(doc->findBlockByNumber(removed).position(), QTextCursor::KeepAnchor);
            trim.removeSelectedText();
        }
    }

    // Inserting at the end continues the last block, so a line that arrives in two batches is
    // joined again.
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    end.insertText(text);

    layout->blockSignals(layoutSignalsBlocked);
    // The signals held back above are sent once by hand, unless someone else had already blocked
    // them; then that block stays in force and nothing is sent.
    if (!layoutSignalsBlocked) {
        Q_EMIT layout->documentSizeChanged(layout->documentSize());
        Q_EMIT layout->update();
    }

    // A cursor at the very end moves along with the insertion, so a reader who has gone to the end
    // keeps following the log even with autoScroll off.
    if (autoScroll || textCursor().block() == doc->lastBlock()) {
        QPlainTextEdit::moveCursor(QTextCursor::End);
        return;
    }

    // Keep the reader's place; a remembered block that was trimmed away gives the new top.
    const int expected = qMax(0, firstVisible - removed);
    if (firstVisibleBlock().blockNumber() != expected) {
        const QTextCursor saved = textCursor();
        // The view is scrolled by moving the cursor for a moment. The vertical value is read
        // before the saved cursor returns and set again after it, so that restoring the cursor
        // cannot shift the view.
        setTextCursor(QTextCursor(doc->findBlockByNumber(expected)));
        ensureCursorVisible();
        const int vValue = verticalScrollBar()->value();
        setTextCursor(saved);
        verticalScrollBar()->setValue(vValue);
    }
    hbar->setValue(hValue);
}

void LogViewer::appendFileText(const QString& text)
{
    // insertCursor advances past what it inserts, so successive pieces of a file line up in call
    // order.
    insertCursor.insertText(text);
    // At first the view's own cursor shares the insertion point and is carried to the end of the
    // text. It is put back to the start once; later pieces leave the reader's position alone.
    if (firstInsert) {
        firstInsert = false;
        QPlainTextEdit::moveCursor(QTextCursor::Start);
    }
}

void LogViewer::clear()
{
    document()->clear();
}

// Lines count from 0; a number outside the document is ignored.
void LogViewer::gotoLine(int n)
{
    if (n < 0 || n >= document()->blockCount())
        return;
    goToBlock(n);
}

// Centring is switched on for this jump only, so that ordinary cursor movement does not recentre
// the view. The block number is not checked here.
void LogViewer::goToBlock(int n)
{
    setCenterOnScroll(true);
    setTextCursor(QTextCursor(document()->findBlockByNumber(n)));
    setCenterOnScroll(false);
}

void LogViewer::setLineWrap(bool on)
{
    setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

// Takes the opposite sense of the field. Even when disabled, appendLiveText() follows the end
// while the cursor is in the last block.
void LogViewer::setNoAutoScroll(bool disabled)
{
    autoScroll = !disabled;
}

void LogViewer::moveCursor(QTextCursor::MoveOperation op)
{
    QPlainTextEdit::moveCursor(op, QTextCursor::MoveAnchor);
}

// The list must stay sorted, as nextMark() and previousMark() search it by bisection. A line
// marked twice is stored twice, so the key and the menu ask isMarked() first.
void LogViewer::markLine()
{
    marks.append(textCursor().blockNumber());
    std::sort(marks.begin(), marks.end());
    updateExtraSelections();
}

void LogViewer::unmarkLine()
{
    // Removes every entry for the line and keeps the order of the rest, so no sort is needed.
    marks.removeAll(textCursor().blockNumber());
    updateExtraSelections();
}

bool LogViewer::isMarked(int blockNumber) const
{
    return marks.contains(blockNumber);
}

// Returns whether a mark lies below the cursor; with move false it only asks, which the context
// menu uses. With marks 3, 10, 20 and the cursor on 10, upper_bound skips the 10 and gives 20.
// There is no wrap at the end.
bool LogViewer::nextMark(bool move)
{
    const int current = textCursor().blockNumber();
    const auto it = std::upper_bound(marks.cbegin(), marks.cend(), current);
    if (it == marks.cend())
        return false;
    if (move)
        goToBlock(*it);
    return true;
}

// The counterpart upwards: with marks 3, 10, 20 and the cursor on 10, lower_bound stops at 10 and
// the entry before it is 3. At the first mark, or above it, the answer is false.
bool LogViewer::previousMark(bool move)
{
    const int current = textCursor().blockNumber();
    const auto it = std::lower_bound(marks.cbegin(), marks.cend(), current);
    if (it == marks.cbegin())
        return false;
    if (move)
        goToBlock(*std::prev(it));
    return true;
}

// Rebuilds the whole set each time, since setExtraSelections() replaces the previous one.
void LogViewer::updateExtraSelections()
{
    QList<QTextEdit::ExtraSelection> selections;
    QTextEdit::ExtraSelection line;
    line.format.setForeground(currentLineFg);
    line.format.setBackground(currentLineBg);
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    line.cursor = textCursor();
    // Dropping the selection makes the full-width colour stand for the cursor's line and not for a
    // selected range.
    line.cursor.clearSelection();
    selections.append(line);

    const int blocks = document()->blockCount();
    const int current = textCursor().blockNumber();
    // Marks come after the current line and so are drawn over it; a mark on the current line
    // therefore needs a background of its own to show both.
    for (const int mark : std::as_const(marks)) {
        // A mark beyond the end of the document is left out of the drawing but stays in the list.
        if (mark < 0 || mark >= blocks)
            continue;
        QTextEdit::ExtraSelection marked;
        marked.format.setForeground(markedLineFg);
        marked.format.setBackground(mark == current ? currentMarkedLineBg : markedLineBg);
        marked.format.setProperty(QTextFormat::FullWidthSelection, true);
        marked.cursor = QTextCursor(document()->findBlockByNumber(mark));
        selections.append(marked);
    }
    setExtraSelections(selections);
    // Sent for each rebuild, so also when only a mark or a line colour has changed.
    Q_EMIT cursorPosChanged(this);
}

// The colour index moves on with each call, even when the word was there already and keeps its
// colour; the sixth call starts again with yellow.
void LogViewer::highlightText(const QString& word)
{
    highlighter->addWordHighlight(word, wordHighlightColour(highlightColorIndex));
    highlighter->rehighlight();
    highlightColorIndex = (highlightColorIndex + 1) % 5;
}

// The colour index is not reset, so the next word continues the rotation.
void LogViewer::onClearHighlight()
{
    highlighter->clearWordHighlights();
    highlighter->rehighlight();
}

// Loading alone changes no line on screen; the rehighlight must follow it.
void LogViewer::reloadHighlightRules()
{
    highlighter->loadKeywordRules();
    highlighter->rehighlight();
}

QColor LogViewer::textColor() const
{
    return palette().brush(QPalette::Text).color();
}

QColor LogViewer::baseColor() const
{
    return palette().brush(QPalette::Base).color();
}

// An equal colour returns early and spares the widget a palette change.
void LogViewer::setTextColor(const QColor& colour)
{
    if (colour == textColor())
        return;
    QPalette p = palette();
    p.setBrush(QPalette::Text, colour);
    setPalette(p);
}

void LogViewer::setBaseColor(const QColor& colour)
{
    if (colour == baseColor())
        return;
    QPalette p = palette();
    p.setBrush(QPalette::Base, colour);
    setPalette(p);
}

// Each generated setter ignores an unchanged colour and otherwise redraws the line selections at
// once, so setting several colours rebuilds them several times.
#define LOGVIEWER_LINE_COLOUR_SETTER(Setter, member) \
    void LogViewer::Setter(const QColor& colour) \
    { \
        if (colour == member) \
            return; \
        member = colour; \
        updateExtraSelections(); \
    }

LOGVIEWER_LINE_COLOUR_SETTER(setCurrentLineFgColor, currentLineFg)
LOGVIEWER_LINE_COLOUR_SETTER(setCurrentLineBgColor, currentLineBg)
LOGVIEWER_LINE_COLOUR_SETTER(setMarkedLineFgColor, markedLineFg)
LOGVIEWER_LINE_COLOUR_SETTER(setMarkedLineBgColor, markedLineBg)
LOGVIEWER_LINE_COLOUR_SETTER(setCurrentMarkedLineBgColor, currentMarkedLineBg)

#undef LOGVIEWER_LINE_COLOUR_SETTER

// ---- search

QRegularExpression LogViewer::searchExpression(const QString& text) const
{
    // Literal text is escaped before the word boundaries go around it, so the boundaries stay
    // operators: "a.b" as a whole word becomes "\ba\.b\b".
    Settings* settings = Settings::instance();
    QString pattern = settings->regularExpressions() ? text : QRegularExpression::escape(text);
    if (settings->wholeWords())
        pattern = QStringLiteral("\\b") + pattern + QStringLiteral("\\b");
    return QRegularExpression(pattern, settings->caseSensitive() ? QRegularExpression::NoPatternOption
                                                                 : QRegularExpression::CaseInsensitiveOption);
}

namespace {

// Up to this many blocks are read one by one, so a hit near the cursor costs no copy of the whole
// document.
constexpr int QuickBlocks = 1024;

// One block's part of a document find, as QTextDocument::find does it: forward, the first
// match starting at or after offset; backward, the last match starting at or before it.
bool findInLine(QStringView line, const QRegularExpression& expression, qsizetype offset, bool backward,
                qsizetype* start, qsizetype* length)
{
    // An offset equal to the length is allowed: an expression such as "$" can match at the very
    // end, and an empty line has no other position.
    if (offset < 0 || offset > line.size())
        return false;
    QRegularExpressionMatch match;
    const qsizetype index =
        backward ? line.lastIndexOf(expression, offset, &match) : line.indexOf(expression, offset, &match);
    if (index < 0)
        return false;
    *start = index;
    *length = match.capturedLength();
    return true;
}

} // namespace

// The hit that QTextDocument::find(expression, from, flags) gives, searching no further than
// block `limit` (the last block forward, the first backward). The result is the same; only
// the blocks beyond the first thousand are read from one raw-text copy instead of one
// string per block, which is what a search through a million lines spends its time on.
QTextCursor LogViewer::documentFind(const QRegularExpression& expression, int from, bool backward, int limit,
                                    QString* raw) const
{
    QTextDocument* doc = document();
    // A null cursor stands for "no hit" throughout, and an invalid expression ends the same way.
    if (!expression.isValid())
        return QTextCursor();
    // Backwards, the search starts one character before `from`, so a hit beginning exactly there
    // is not found again; from position 0 nothing is left.
    int pos = from;
    if (backward && --pos < 0)
        return QTextCursor();
    QTextBlock block = doc->findBlock(pos);
    if (!block.isValid())
        return QTextCursor();
    qsizetype offset = pos - block.position();
    // The anchor goes to the start of the hit and the position to its end, which gives a selection
    // that findFromCursor() can continue from on either side.
    const auto hitCursor = [doc](int position, qsizetype length) {
        QTextCursor c(doc);
        c.setPosition(position);
        c.setPosition(position + int(length), QTextCursor::KeepAnchor);
        return c;
    };
    const auto beyond = [&](const QTextBlock& b) {
        return !b.isValid() || (backward ? b.blockNumber() < limit : b.blockNumber() > limit);
    };

    for (int quick = 0; quick < QuickBlocks; ++quick) {
        if (beyond(block))
            return QTextCursor();
        QString text = block.text();
        // Non-breaking spaces count as plain ones. The exchange is one character for one, so match
        // positions still fit the block.
        text.replace(QChar::Nbsp, u' ');
        qsizetype start = 0, length = 0;
        if (findInLine(text, expression, offset, backward, &start, &length))
            return hitCursor(block.position() + int(start), length);
        block = backward ? block.previous() : block.next();
        // length() includes the block's separator, so one less is the end of its text. Past the
        // first block this gives -1 for an invalid block, but beyond() is asked before the offset
        // is used.
        offset = backward ? block.length() - 1 : 0;
    }
    if (beyond(block))
        return QTextCursor();

    // The rest in one copy: the blocks from here to the limit, U+2029 between them.
    const QTextBlock last = doc->findBlockByNumber(limit);
    // The range runs from the start of one outer block to the end of the other, without the final
    // separator; backwards, the limit block is the upper end.
    const int rangeStart = backward ? last.position() : block.position();
    const int rangeEnd = backward ? block.position() + block.length() - 1 : last.position() + last.length() - 1;
    // Raw-text indexes are document positions (selectedText() is several times slower).
    // One copy serves both the find from the cursor and the wrap check after it.
    if (raw->isNull()) {
        *raw = doc->toRawText();
        // What follows relies on one character per document position and on '\n' between lines, so
        // the preparation has to provide both. An already filled copy is not refreshed: the
        // document must not change while it is in use.
        LineFilter::prepareRawText(*raw, true);
    }
    const QStringView all = QStringView(*raw).mid(rangeStart, rangeEnd - rangeStart);
    // Checked once here, the copy need not be checked again at each whole-text run, which
    // would read it to its end every time (quadratic over many candidate lines).
    const std::optional<QRegularExpression> whole = LineFilter::isValidUtf16(all)
                                                        ? LineFilter::wholeTextExpression(expression)
                                                        : std::optional<QRegularExpression>();
    if (!backward) {
        qsizetype lineStart = 0;
        for (;;) {
            // Without a usable whole-text expression this step is skipped and each line is tried
            // in turn.
            if (whole) {
                // jump to the line where the whole-text search lands; nothing there, nothing at all
                const QRegularExpressionMatch candidate =
                    whole->match(all, lineStart, QRegularExpression::NormalMatch,
                                 QRegularExpression::DontCheckSubjectStringMatchOption);
                qsizetype at = candidate.hasMatch() ? candidate.capturedStart() : -1;
                if (at < 0 && all.endsWith(u'\n'))
                    at = all.size(); // "^" misses an empty last line: try it on its own
                if (at < 0)
                    return QTextCursor();
                // Goes back from the landing point to the start of its line: in "ab\ncd" with at =
                // 4, the break at 2 gives lineStart 3. For "ab\n" and at = 3 it also gives 3, the
                // empty last line.
                if (at > lineStart)
                    lineStart = all.lastIndexOf(u'\n', at - 1) + 1;
            }
            const qsizetype sep = all.indexOf(u'\n', lineStart);
            const QStringView line = sep < 0 ? all.mid(lineStart) : all.mid(lineStart, sep - lineStart);
            qsizetype start = 0, length = 0;
            // The candidate only picks the line. The original expression, run on that line alone,
            // decides; if it finds nothing, the search goes on with the next line.
            if (findInLine(line, expression, 0, false, &start, &length))
                return hitCursor(rangeStart + int(lineStart + start), length);
            if (sep < 0)
                return QTextCursor();
            lineStart = sep + 1;
        }
    }
    // Backwards, the whole-text expression cannot lead to the last hit, so it only answers whether
    // there is one at all. The last condition keeps an empty last line, which it misses, in play.
    if (whole
        && !whole->match(all, 0, QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption)
                .hasMatch()
        && !(all.endsWith(u'\n') && expression.match(QStringView()).hasMatch()))
        return QTextCursor();
    qsizetype lineEnd = all.size();
    for (;;) {
        // The guard matters at lineEnd 0, where lastIndexOf() would get -1 and start from the end
        // of the text again. In "ab\ncd", lineEnd 5 yields "cd" from 3, and lineEnd 2 then yields
        // "ab" from 0.
        const qsizetype sep = lineEnd > 0 ? all.lastIndexOf(u'\n', lineEnd - 1) : -1;
        const qsizetype lineStart = sep + 1;
        const QStringView line = all.mid(lineStart, lineEnd - lineStart);
        qsizetype start = 0, length = 0;
        if (findInLine(line, expression, line.size(), true, &start, &length))
            return hitCursor(rangeStart + int(lineStart + start), length);
        if (sep < 0)
            return QTextCursor();
        lineEnd = sep;
    }
}

// The view's find: the document find from the cursor's selection, selected and shown.
bool LogViewer::findFromCursor(const QRegularExpression& expression, bool backward, QString* raw)
{
    // Starting behind the current selection, or before it when going backwards, steps over the hit
    // that is selected now.
    const QTextCursor cursor = textCursor();
    const int from = backward ? cursor.selectionStart() : cursor.selectionEnd();
    const QTextCursor hit = documentFind(expression, from, backward, backward ? 0 : document()->blockCount() - 1, raw);
    if (hit.isNull())
        return false;
    setTextCursor(hit);
    return true;
}

// Whether a document find from the start (or, backwards, from the end) would hit, given
// that the find from the cursor just failed: only the blocks on the far side of the
// cursor, its own block included, can still hold a hit. Matches never span blocks.
bool LogViewer::canFindFrom(const QRegularExpression& expression, bool fromStart, QString* raw) const
{
    const int cursorBlock = textCursor().blockNumber();
    if (fromStart)
        return !documentFind(expression, 0, false, cursorBlock, raw).isNull();
    // The last document position is characterCount() - 1, as the count includes the final
    // separator; documentFind() steps one back from there itself.
    return !documentFind(expression, document()->characterCount() - 1, true, cursorBlock, raw).isNull();
}

// A hit is selected; otherwise the user is asked whether to start over, but only if canFindFrom()
// has found something on the other side. An invalid expression hits nowhere and ends in the "not
// found" message.
void LogViewer::findNext(const QString& text)
{
    // A wrap noted for the opposite direction lapses as soon as the search turns round.
    wrapToEndPending = false;
    if (wrapToStartPending) {
        QPlainTextEdit::moveCursor(QTextCursor::Start);
        wrapToStartPending = false;
    }
    const QRegularExpression expression = findExpression(text);
    // Shared by the two searches of this call. The repeated call after a "Yes" has its own, so
    // lines that arrived while the question was open are searched too.
    QString raw;
    if (findFromCursor(expression, false, &raw))
        return;
    if (canFindFrom(expression, true, &raw)) {
        const auto answer = QMessageBox::question(
            this, tr("Question"),
            tr("Next occurence of \"%1\" not found.\nContinue search from start of the file?").arg(text),
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            // The flag makes the repeated call move the cursor to the start; that call also clears
            // it, so a later search continues from its hit.
            wrapToStartPending = true;
            findNext(text);
        }
    } else {
        QMessageBox::information(this, tr("Information"), tr("The keyword \"%1\" was not found.").arg(text),
                                 QMessageBox::Ok);
    }
}

// Mirrors findNext() with the end of the document as the place to start over, and additionally
// gives the view the focus on a hit.
void LogViewer::findPrevious(const QString& text)
{
    wrapToStartPending = false;
    if (wrapToEndPending) {
        QPlainTextEdit::moveCursor(QTextCursor::End);
        wrapToEndPending = false;
    }
    QString raw;
    if (findFromCursor(findExpression(text), true, &raw)) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    if (canFindFrom(findExpression(text), false, &raw)) {
        const auto answer = QMessageBox::question(
            this, tr("Question"),
            tr("Next occurence of \"%1\" not found.\nContinue search from end of the file?").arg(text),
            QMessageBox::Yes | QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            wrapToEndPending = true;
            findPrevious(text);
        }
    } else {
        QMessageBox::information(this, tr("Information"), tr("The keyword \"%1\" was not found.").arg(text),
                                 QMessageBox::Ok);
    }
}

// The search expression with the letter case that the find flag gives it: a document find
// takes case sensitivity from its flag, which is set exactly when the option is on.
QRegularExpression LogViewer::findExpression(const QString& text) const
{
    QRegularExpression expression = searchExpression(text);
    QRegularExpression::PatternOptions options = expression.patternOptions();
    if (Settings::instance()->caseSensitive())
        options &= ~QRegularExpression::CaseInsensitiveOption;
    else
        options |= QRegularExpression::CaseInsensitiveOption;
    expression.setPatternOptions(options);
    return expression;
}

void LogViewer::locateText(const QString& text)
{
    if (text.isEmpty())
        return;
    // Searches from the cursor, then once more from the start. If both fail, the reader's cursor
    // comes back. find() takes the text literally here and ignores the search options.
    const QTextCursor remembered = textCursor();
    if (!find(text)) {
        QPlainTextEdit::moveCursor(QTextCursor::Start);
        if (!find(text)) {
            setTextCursor(remembered);
            return;
        }
    }
    const QTextCursor hit = textCursor();
    const int hitBlock = hit.blockNumber();
    const int first = firstVisibleBlock().blockNumber();
    // Runs the cursor below the hit to pull the hit towards the top of the view. With block 80 on
    // top and the hit in 100, it goes 19 blocks down to 119; setting the hit again afterwards
    // restores the selection.
    for (int i = 0; i < hitBlock - first - 1; ++i) {
        QPlainTextEdit::moveCursor(QTextCursor::NextBlock);
        ensureCursorVisible();
    }
    ensureCursorVisible();
    setTextCursor(hit);
    if (manager)
        manager->setCurrentViewer(this);
}

// ---- line filters

QString LogViewer::runFilter(int passes, const FilterRun& run)
{
    // The filter walks a snapshot: live appends let through by the progress display's
    // event processing may trim or extend the document meanwhile.
    // The raw text keeps one line per block (U+2029 between them, never inside), whatever the
    // lines hold; with "\n" between them the filters can let the regex engine skip lines.
    QString snapshot = document()->toRawText();
    // Works on the local copy, so the document keeps its own separators.
    LineFilter::prepareRawText(snapshot, false);
    // An empty text must not make the total 0, as the progress callback divides by it. A filter
    // that walks the text twice counts each line twice: 5000 lines in 2 passes give 10000, and
    // 2500 done is step 2 of 10.
    const qsizetype total = qMax<qsizetype>(1, LineFilter::lineCount(snapshot)) * passes;

    const QCursor previousCursor = viewport()->cursor();
    viewport()->setCursor(Qt::WaitCursor);
    QProgressDialog progress(tr("Filtering data..."), tr("Abort"), 0, 10, this);
    progress.setWindowFlags(progress.windowFlags() | Qt::FramelessWindowHint);
    // There is no way to cancel: the filter runs to its end once started.
    progress.setCancelButton(nullptr);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(0);
    progress.setValue(0);
    progress.show();

    int shown = 0;
    const QString out = run(snapshot, [&](qsizetype done) {
        // The product is formed in 64 bits. The bar moves only when a whole tenth is reached,
        // which limits how often events are processed during a run.
        const int v = int((10 * qint64(done)) / total);
        if (v > shown) {
            shown = v;
            progress.setValue(v); // window-modal: processes pending events once
        }
    });
    progress.close();
    viewport()->setCursor(previousCursor);
    return out;
}

QString LogViewer::filterBySession(const QString& sid)
{
    // With no session there is nothing to filter by, so the text is not walked and the result is
    // empty.
    if (sid.isEmpty())
        return QString();
    return runFilter(1, [&](QStringView text, const auto& p) { return LineFilter::bySession(text, sid, p); });
}

QString LogViewer::filterByRegex(const QString& pattern)
{
    return runFilter(1, [&](QStringView text, const auto& p) { return LineFilter::byRegex(text, pattern, p); });
}

QString LogViewer::filterCdrs()
{
    return filterByRegex(LineFilter::cdrPattern());
}

QString LogViewer::filterErrors()
{
    return filterByRegex(LineFilter::errorPattern());
}

QString LogViewer::filterWarnings()
{
    return filterByRegex(LineFilter::warningPattern());
}

QString LogViewer::filterSelectedText()
{
    // The selection is copied before the run, because events processed during it may change the
    // cursor. An empty selection is not caught here; the menu offers this only when
    // selectionUsable() holds.
    const QString selected = textCursor().selectedText();
    return runFilter(1,
                     [&](QStringView text, const auto& p) { return LineFilter::containing(text, selected, true, p); });
}

QString LogViewer::filterOutSelectedText()
{
    const QString selected = textCursor().selectedText();
    return runFilter(1,
                     [&](QStringView text, const auto& p) { return LineFilter::containing(text, selected, false, p); });
}

QString LogViewer::filterOutNonCalls()
{
    // The factor 2 has to agree with the number of passes that outNonCalls() reports progress for.
    return runFilter(2, [&](QStringView text, const auto& p) { return LineFilter::outNonCalls(text, p); });
}

void LogViewer::filterSessionToNewTab()
{
    // This and the handlers that follow use the manager unchecked; the context menu adds their
    // entries only when there is one.
    manager->showFilterOutput(filterBySession(sessionIdAtCursor()));
}

void LogViewer::filterSelectedTextToNewTab()
{
    manager->showFilterOutput(filterSelectedText());
}

void LogViewer::filterOutSelectedTextToNewTab()
{
    manager->showFilterOutput(filterOutSelectedText());
}

void LogViewer::filterCdrsToNewTab()
{
    manager->showFilterOutput(filterCdrs());
}

void LogViewer::filterOutNonCallsToNewTab()
{
    manager->showFilterOutput(filterOutNonCalls());
}

void LogViewer::filterErrorsToNewTab()
{
    manager->showFilterOutput(filterErrors());
}

void LogViewer::filterWarningsToNewTab()
{
    manager->showFilterOutput(filterWarnings());
}

void LogViewer::filterSessionToTab(QAction* action)
{
    // In the handlers ending in ToTab, the action is the submenu entry chosen, which tells the
    // manager where the output goes.
    manager->addFilterOutput(action, filterBySession(sessionIdAtCursor()));
}

void LogViewer::filterSelectedTextToTab(QAction* action)
{
    manager->addFilterOutput(action, filterSelectedText());
}

void LogViewer::filterOutSelectedTextToTab(QAction* action)
{
    manager->addFilterOutput(action, filterOutSelectedText());
}

void LogViewer::filterCdrsToTab(QAction* action)
{
    manager->addFilterOutput(action, filterCdrs());
}

void LogViewer::filterOutNonCallsToTab(QAction* action)
{
    manager->addFilterOutput(action, filterOutNonCalls());
}

void LogViewer::filterErrorsToTab(QAction* action)
{
    manager->addFilterOutput(action, filterErrors());
}

void LogViewer::filterWarningsToTab(QAction* action)
{
    manager->addFilterOutput(action, filterWarnings());
}

void LogViewer::highlightSelection()
{
    const QString selected = textCursor().selectedText();
    if (!selected.isEmpty())
        highlightText(selected);
}

void LogViewer::onNextMark()
{
    nextMark(true);
}

void LogViewer::onPreviousMark()
{
    previousMark(true);
}

// Demands a selection within one line: highlighting looks at single blocks, so text that crosses a
// separator could not be found there.
bool LogViewer::selectionUsable() const
{
    const QString selected = textCursor().selectedText();
    return !selected.isEmpty() && !selected.contains(ParagraphSeparator);
}

// Builds the menu for the present selection, session and marks. The caller owns the result and has
// to delete it.
QMenu* LogViewer::createContextMenu(const QPoint& pos)
{
    QMenu* menu = createStandardContextMenu(pos);

    const bool usable = selectionUsable();
    const QString sid = sessionIdAtCursor();
    bool highlightAdded = false;
    if (usable) {
        menu->addSeparator();
        menu->addAction(tr("Highlight Selected Text"), this, &LogViewer::highlightSelection);
        // Remembers that this group already has its separator, so "Clear Highlight" joins it and
        // opens a group of its own only when it stands alone.
        highlightAdded = true;
    } else if (!sid.isEmpty()) {
        menu->addSeparator();
        menu->addAction(tr("Highlight [%1]").arg(sid), this, &LogViewer::highlightSession);
        highlightAdded = true;
    }
    if (highlighter->hasWordHighlights()) {
        if (!highlightAdded)
            menu->addSeparator();
        menu->addAction(tr("Clear Highlight"), this, &LogViewer::onClearHighlight);
    }

    const int blocks = document()->blockCount();
    if (blocks > 2 && manager) {
        menu->addSeparator();
        QStringList names;
        const bool canCreate = manager->filterTabNames(names);
        // A filter tab is taken off its own list of targets, so its output cannot be added to the
        // text it was made from.
        if (manager->deviceName(this, true).startsWith(QLatin1String("FILTER")))
            names.removeOne(manager->deviceName(this, true));

        // Without target tabs the entry is a plain action that opens a new tab. Otherwise it
        // becomes a submenu, whose triggered signal brings whichever entry was picked to one slot.
        auto addEntry = [&](const QString& text, void (LogViewer::*toNewTab)(), void (LogViewer::*toTab)(QAction*)) {
            if (names.isEmpty()) {
                menu->addAction(text, this, toNewTab);
                return;
            }
            QMenu* sub = menu->addMenu(text);
            if (canCreate)
                sub->addAction(tr("Create New Tab"));
            for (const QString& name : std::as_const(names))
                sub->addAction(tr("Add To %1").arg(name));
            connect(sub, &QMenu::triggered, this, toTab);
        };
        if (!sid.isEmpty())
            addEntry(tr("Filter [%1]").arg(sid), &LogViewer::filterSessionToNewTab, &LogViewer::filterSessionToTab);
        if (usable) {
            addEntry(tr("Filter Selected Text"), &LogViewer::filterSelectedTextToNewTab,
                     &LogViewer::filterSelectedTextToTab);
            addEntry(tr("Filter Out Selected Text"), &LogViewer::filterOutSelectedTextToNewTab,
                     &LogViewer::filterOutSelectedTextToTab);
        }
        addEntry(tr("Filter CDRs"), &LogViewer::filterCdrsToNewTab, &LogViewer::filterCdrsToTab);
        addEntry(tr("Filter Out Non-Calls"), &LogViewer::filterOutNonCallsToNewTab, &LogViewer::filterOutNonCallsToTab);
        addEntry(tr("Filter Errors"), &LogViewer::filterErrorsToNewTab, &LogViewer::filterErrorsToTab);
        addEntry(tr("Filter Warnings"), &LogViewer::filterWarningsToNewTab, &LogViewer::filterWarningsToTab);

        if (manager->isFileViewer(this)) {
            menu->addSeparator();
            QAction* mark = isMarked(textCursor().blockNumber())
                                ? menu->addAction(tr("Unmark Line"), this, &LogViewer::unmarkLine)
                                : menu->addAction(tr("Mark Line"), this, &LogViewer::markLine);
            // The menu lives only while it is open, so the shortcuts here mainly show the keys;
            // keyPressEvent() handles them the rest of the time.
            mark->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F2));
            if (!marks.isEmpty()) {
                // Asking with false leaves the cursor alone, so an entry appears only when there
                // is a mark to go to.
                if (nextMark(false))
                    menu->addAction(tr("Next Mark"), this, &LogViewer::onNextMark)
                        ->setShortcut(QKeySequence(Qt::Key_F2));
                if (previousMark(false))
                    menu->addAction(tr("Previous Mark"), this, &LogViewer::onPreviousMark)
                        ->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F2));
            }
        }
    }
    return menu;
}

void LogViewer::showContextMenu(const QPoint& pos)
{
    QMenu* menu = createContextMenu(pos);
    menu->exec(mapToGlobal(pos));
    // exec() returns when the menu has closed; deleting it here keeps menus from gathering on the
    // viewer.
    delete menu;
}

// ---- SIP flow hooks

void LogViewer::showSipFlow()
{
    // A viewer has one flow window at most: an open one is brought forward, otherwise the signal
    // asks for one, to be registered through setSipFlowDialog().
    if (sipFlowDialog) {
        sipFlowDialog->raise();
        return;
    }
    Q_EMIT sipFlowRequested(this);
}

void LogViewer::closeSipFlow()
{
    // The pointer is not cleared here; the dialog's rejected signal leads to onSipFlowClosed(),
    // which does that.
    if (sipFlowDialog)
        sipFlowDialog->close();
}

void LogViewer::onSipFlowClosed()
{
    // Called from the dialog's own signal, so the deletion has to wait until the dialog has
    // returned to the event loop.
    if (sipFlowDialog)
        sipFlowDialog->deleteLater();
    sipFlowDialog = nullptr;
}

void LogViewer::setSipFlowDialog(QDialog* dialog)
{
    sipFlowDialog = dialog;
    if (dialog) {
        // Both ways of finishing a dialog lead to the same clean-up. Passing null just forgets the
        // present dialog without closing it.
        connect(dialog, &QDialog::accepted, this, &LogViewer::onSipFlowClosed);
        connect(dialog, &QDialog::rejected, this, &LogViewer::onSipFlowClosed);
    }
}

QDialog* LogViewer::currentSipFlowDialog() const
{
    return sipFlowDialog;
}

QString LogViewer::sessionIdAtCursor() const
{
    QTextBlock block = textCursor().block();
    // Lines that begin with a space continue an entry, so the search climbs to the line that opens
    // it and reads the tag there. It stops at block 0, and a first line without a tag gives an
    // empty string.
    while (block.text().startsWith(u' ') && block.blockNumber() > 0)
        block = block.previous();
    const QRegularExpressionMatch m = LineFilter::sessionTagExpression().match(block.text());
    return m.hasMatch() ? m.captured(1) : QString();
}

void LogViewer::highlightSession()
{
    const QString sid = sessionIdAtCursor();
    // The brackets keep the highlight to the tag itself and leave the bare id elsewhere in a line
    // alone.
    if (!sid.isEmpty())
        highlightText(QStringLiteral("[") + sid + QStringLiteral("]"));
}

TabText LogViewer::sessionText() const
{
    TabText tab;
    const QTextDocument* doc = document();
    // Copies each block's text, so the result no longer depends on the document; line indexes
    // equal block numbers, which is what cursorLine counts in.
    tab.lines.reserve(doc->blockCount());
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next())
        tab.lines.append(block.text());
    tab.cursorLine = textCursor().blockNumber();
    tab.viewer = ViewerRef::of(const_cast<LogViewer*>(this));
    return tab;
}

int LogViewer::findSipSessions(QList<SipSession>& sessions, QProgressDialog* progress)
{
    DialogProgress shown(progress);
    // Without a dialog the scan gets a null pointer and not the wrapper around a null dialog.
    return SbcScan().scan(sessionText(), sessions, progress ? &shown : nullptr);
}

QStringList LogViewer::localFilesFromMime(const QMimeData* mime)
{
    QStringList files;
    // A URL that is not a local file yields an empty string in the list, so the caller has to sort
    // those out.
    if (!mime || !mime->hasUrls())
        return files;
    const QList<QUrl> urls = mime->urls();
    for (const QUrl& url : urls)
        files.append(url.toLocalFile());
    return files;
}

// ---- events

void LogViewer::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers() == Qt::ControlModifier) {
        // One notch of a common wheel is 120, giving one zoom step up or down; a smaller movement
        // divides to 0. The event is used up even without a manager, so Ctrl and wheel do not
        // scroll.
        if (manager)
            manager->zoom(event->angleDelta().y() / 120);
        event->accept();
        return;
    }
    QPlainTextEdit::wheelEvent(event);
}

void LogViewer::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked out, so the comparisons below see only the real modifier keys.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_F2) {
        if (mods == Qt::ControlModifier) {
            if (isMarked(textCursor().blockNumber()))
                unmarkLine();
            else
                markLine();
        } else if (mods == Qt::ShiftModifier) {
            previousMark(true);
        } else {
            // F2 goes to the next mark alone and also with any modifier other than plain Ctrl or
            // plain Shift.
            nextMark(true);
        }
        event->accept();
        return;
    }
    // Ctrl+Z empties the view, and with the undo history off the text cannot be brought back. Tabs
    // whose name begins with "FILTER" are spared, but the key is used up there too.
    if (event->key() == Qt::Key_Z && mods == Qt::ControlModifier) {
        const QString name = manager ? manager->deviceName(this, true) : QString();
        if (!name.startsWith(QLatin1String("FILTER")))
            setPlainText(QString());
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void LogViewer::dragEnterEvent(QDragEnterEvent* event)
{
    // Any drag is accepted here and while moving; what it holds is looked at only in dropEvent().
    event->acceptProposedAction();
}

void LogViewer::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void LogViewer::dropEvent(QDropEvent* event)
{
    // A web link has no local form: only real local paths are handed on.
    QStringList files = localFilesFromMime(event->mimeData());
    // An empty string equals a null one in this comparison, so entries without a local path go,
    // and a drop of web links alone sends no signal.
    files.removeAll(QString());
    if (!files.isEmpty())
        Q_EMIT fileDropped(files);
    event->acceptProposedAction();
}
