/*
 * Declares the text view behind a log tab: a QPlainTextEdit with line marks, highlighting, search,
 * line filters and a SIP flow window on top. LogViewerManager creates the views, feeds them
 * through appendLiveText or appendFileText and passes settings, fonts and find commands on to
 * them. The view answers through signals, which the manager connects in addViewer. The filter
 * methods return their lines as one string, so a result can be shown in another tab without
 * touching this one. The protection and SIP flow flags are merely held here; the manager acts on
 * them and saves them.
 */
#pragma once

#include <QColor>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QTextCursor>

#include <functional>

class LogHighlighter;
class LogViewerManager;
class QAction;
class QMenu;
class QMimeData;
class QDialog;
class QProgressDialog;
// Incomplete types are enough for the declarations below, even for TabText returned by value. Code
// that calls sessionText or findSipSessions needs the full definitions.
struct SipSession;
struct TabText;

class LogViewer final : public QPlainTextEdit
{
    Q_OBJECT
public:
    // There is no parent argument: the view gets its parent when the manager puts it into the tab
    // widget.
    explicit LogViewer(LogViewerManager* manager);
    ~LogViewer() override;

    void initialize();
    void applySettings();

    void appendLiveText(const QString& text);
    void appendFileText(const QString& text);
    // Hides the non-virtual QPlainTextEdit::clear, so a call through a base class pointer runs
    // Qt's version instead of this one.
    void clear();

    void setLineWrap(bool on);
    void setNoAutoScroll(bool disabled);
    bool noAutoScroll() const { return !autoScroll; }
    // Hides the base class moveCursor, which also accepts a move mode. A call with two arguments
    // must be qualified with QPlainTextEdit.
    void moveCursor(QTextCursor::MoveOperation op);

    void markLine();
    void unmarkLine();
    bool nextMark(bool move);
    bool previousMark(bool move);
    // Qt counts blocks from 0, so the first line of the text is block 0.
    bool isMarked(int blockNumber) const;
    // Returns the live list, not a snapshot: copy it before a loop that adds or removes marks.
    const QList<int>& markedLines() const { return marks; }
    void updateExtraSelections();

    void highlightText(const QString& word);
    void onClearHighlight();
    void reloadHighlightRules();
    LogHighlighter* logHighlighter() const { return highlighter; }

    // Tab flags kept for the tab manager (protected tabs, SIP flow inclusion).
    bool isProtectedTab() const { return protectedTab; }
    // Stores the flag and nothing more. The caller also has to hide the close button and save the
    // tab list, as toggleTabProtection in the manager does.
    void setProtectedTab(bool on) { protectedTab = on; }
    bool isIncludedInSipFlow() const { return includeInSipFlow; }
    // Stores the flag only; the tab's own indicator and the saved list are updated by the
    // manager's toggleSipFlowInclusion.
    void setIncludeInSipFlow(bool on) { includeInSipFlow = on; }

    QColor textColor() const;
    QColor baseColor() const;
    QColor currentLineFgColor() const { return currentLineFg; }
    QColor currentLineBgColor() const { return currentLineBg; }
    QColor markedLineFgColor() const { return markedLineFg; }
    QColor markedLineBgColor() const { return markedLineBg; }
    QColor currentMarkedLineBgColor() const { return currentMarkedLineBg; }
    void setTextColor(const QColor& colour);
    void setBaseColor(const QColor& colour);
    void setCurrentLineFgColor(const QColor& colour);
    void setCurrentLineBgColor(const QColor& colour);
    void setMarkedLineFgColor(const QColor& colour);
    void setMarkedLineBgColor(const QColor& colour);
    void setCurrentMarkedLineBgColor(const QColor& colour);

    // Search.
    QRegularExpression searchExpression(const QString& text) const;
    void findNext(const QString& text);
    void findPrevious(const QString& text);
    void locateText(const QString& text);

    // Line filters; each returns whole lines, each followed by "\n".
    QString filterBySession(const QString& sid);
    QString filterByRegex(const QString& pattern);
    QString filterCdrs();
    QString filterErrors();
    QString filterWarnings();
    QString filterSelectedText();
    QString filterOutSelectedText();
    QString filterOutNonCalls();

    void filterSessionToNewTab();
    void filterSelectedTextToNewTab();
    void filterOutSelectedTextToNewTab();
    void filterCdrsToNewTab();
    void filterOutNonCallsToNewTab();
    void filterErrorsToNewTab();
    void filterWarningsToNewTab();
    // The manager's addFilterOutput reads the target tab from the text of such an action, so the
    // wording "Add To" plus the tab name is part of the contract between menu and manager.
    void filterSessionToTab(QAction* action);
    void filterSelectedTextToTab(QAction* action);
    void filterOutSelectedTextToTab(QAction* action);
    void filterCdrsToTab(QAction* action);
    void filterOutNonCallsToTab(QAction* action);
    void filterErrorsToTab(QAction* action);
    void filterWarningsToTab(QAction* action);
    void highlightSelection();
    void onNextMark();
    void onPreviousMark();

    // The context menu as it would be shown at pos; the caller owns it.
    QMenu* createContextMenu(const QPoint& pos);
    void showContextMenu(const QPoint& pos);

    // SIP flow of this tab. The window is built by its own feature: it listens to
    // sipFlowRequested and hands the window back with setSipFlowDialog.
    void showSipFlow();
    void closeSipFlow();
    void onSipFlowClosed();
    void setSipFlowDialog(QDialog* dialog);
    QDialog* currentSipFlowDialog() const;
    QString sessionIdAtCursor() const;
    void highlightSession();
    // The tab's lines and cursor line, taken once, for the session scans.
    TabText sessionText() const;
    // The SBC and gateway session scan of this tab (appends; returns the cursor's session or -1).
    int findSipSessions(QList<SipSession>& sessions, QProgressDialog* progress);

    static QStringList localFilesFromMime(const QMimeData* mime);

public Q_SLOTS:
    void gotoLine(int n);

Q_SIGNALS:
    // Passes the view itself, so that the manager can compare it with the current page and ignore
    // tabs in the background.
    void cursorPosChanged(QWidget* view);
    void fileDropped(QStringList files);
    // Asked for this tab's SIP flow window; whoever builds that window connects here.
    void sipFlowRequested(LogViewer* viewer);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    using FilterRun = std::function<QString(QStringView text, const std::function<void(qsizetype)>& progress)>;
    // The run callback gets a non-owning QStringView and must not keep it after returning; its
    // result is a QString that owns its text.
    QString runFilter(int passes, const FilterRun& run);
    void goToBlock(int n);
    bool selectionUsable() const;
    bool canFindFrom(const QRegularExpression& expression, bool fromStart, QString* raw) const;
    QTextCursor documentFind(const QRegularExpression& expression, int from, bool backward, int limit,
                             QString* raw) const;
    bool findFromCursor(const QRegularExpression& expression, bool backward, QString* raw);
    QRegularExpression findExpression(const QString& text) const;

    bool protectedTab = false;
    bool includeInSipFlow = false;
    bool firstInsert = true;
    int maxLines = 10000;
    QColor currentLineFg;
    QColor currentLineBg;
    QColor markedLineFg;
    QColor markedLineBg;
    QColor currentMarkedLineBg;
    LogHighlighter* highlighter = nullptr;
    int highlightColorIndex = 0;
    bool wrapToEndPending = false;
    bool wrapToStartPending = false;
    bool autoScroll = true;
    LogViewerManager* manager = nullptr;
    // QPointer becomes null by itself when the dialog is deleted, so a window destroyed by other
    // code leaves no dangling pointer here.
    QPointer<QDialog> sipFlowDialog;
    QList<int> marks;
    // Separate from the cursor the user sees: moving or editing through it leaves the user's own
    // position and selection object alone.
    QTextCursor insertCursor;
};
