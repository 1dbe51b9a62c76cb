/*
 * Searches log tabs for SIP sessions and shows them in a window with a table, a flow diagram and
 * text panes. The constructor runs the search; createWidgets builds the rest from what was found,
 * so methods that may run earlier test sessionsTable or flowWidget for null. A new selection goes
 * to showSelectedSessions, which collects its lines into m_drawnLines, draws them and fills the
 * panes; clicks and diagram exports read the same lines. The table shows a sorting proxy, so its
 * row numbers are not the model's, and a session is looked up by the number in its row.
 */
#include "sipflow/ui/SipFlowDialog.h"

#include "settings/Settings.h"
#include "sipflow/CdrHighlighter.h"
#include "sipflow/CdrText.h"
#include "sipflow/DiagramBuilder.h"
#include "sipflow/FlowExport.h"
#include "sipflow/MessageText.h"
#include "sipflow/SessionFilterText.h"
#include "sipflow/SessionSearch.h"
#include "sipflow/SessionTableModel.h"
#include "sipflow/SipHighlighter.h"
#include "sipflow/ui/FindDialog.h"
#include "sipflow/ui/SessionSearchRunner.h"
#include "sipflow/ui/SipFlowWidget.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One function object shared by the process. While it is empty, askSaveFileName opens the real
// file dialog.
SipFlowDialog::SaveFileName& saveFileNameSeam()
{
    static SipFlowDialog::SaveFileName ask;
    return ask;
}

constexpr Qt::WindowFlags WindowFlags = Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                                        | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;

using ColumnGetter = int (Settings::*)() const;
using ColumnSetter = void (Settings::*)(int);
// Entry c of this table and of SetColumnWidths belongs to table column c. Both must keep the same
// order and length, because restoreLayout and storeLayout index them with loops up to 7.
constexpr ColumnGetter ColumnWidths[] = {&Settings::sipFlowWindowColumn1, &Settings::sipFlowWindowColumn2,
                                         &Settings::sipFlowWindowColumn3, &Settings::sipFlowWindowColumn4,
                                         &Settings::sipFlowWindowColumn5, &Settings::sipFlowWindowColumn6,
                                         &Settings::sipFlowWindowColumn7};
constexpr ColumnSetter SetColumnWidths[] = {&Settings::setSipFlowWindowColumn1, &Settings::setSipFlowWindowColumn2,
                                            &Settings::setSipFlowWindowColumn3, &Settings::setSipFlowWindowColumn4,
                                            &Settings::setSipFlowWindowColumn5, &Settings::setSipFlowWindowColumn6,
                                            &Settings::setSipFlowWindowColumn7};

// The folder the exports propose: the export folder, or the documents folder when that cannot
// be written to.
QString exportFolder()
{
    const QString folder = Settings::instance()->exportDirectory();
    const QFileInfo info(folder);
    if (info.isDir() && info.isWritable())
        return folder;
    // The home folder is the last resort, for when the platform reports no documents folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return documents.isEmpty() ? QDir::homePath() : documents;
}

} // namespace

// Searches at once but builds no widgets, so hasNoSessions can be asked before createWidgets is
// called. allTabs records that no viewer was given, because sourceViewer may also turn null later
// when its tab closes, and refresh has to tell the two apart. The active window is noted here for
// sendToFilterTab to return to.
SipFlowDialog::SipFlowDialog(LogViewerManager* manager_, LogViewer* viewer)
    : QDialog(nullptr, WindowFlags)
    , manager(manager_)
    , sourceViewer(viewer)
    , allTabs(viewer == nullptr)
    , previousActiveWindow(QApplication::activeWindow())
{
    // Must exist before findSessions, which puts the sessions found into it.
    sessionsModel = new SessionTableModel(this);
    if (manager)
        for (LogViewer* tab : manager->sipFlowViewers(viewer))
            tabs.append(tab);
    findSessions(nullptr);
}

SipFlowDialog::~SipFlowDialog() = default;

void SipFlowDialog::setSaveFileNameForTests(SaveFileName ask)
{
    saveFileNameSeam() = std::move(ask);
}

bool SipFlowDialog::hasNoSessions() const
{
    return sessionsModel->sessions().isEmpty();
}

const QList<SipSession>& SipFlowDialog::sessions() const
{
    return sessionsModel->sessions();
}

// Searches the tabs that are still open and replaces the model's sessions with what was found. A
// refused search finds nothing and so empties the model too; m_searchRefused tells that case from
// tabs without sessions. Pointers into the old session list must not be kept across this call.
int SipFlowDialog::findSessions(QWidget* progressParent)
{
    QList<LogViewer*> searched;
    for (const QPointer<LogViewer>& tab : std::as_const(tabs))
        if (tab)
            searched.append(tab);
    QList<SipSession> found;
    const SessionSearchRun run = searchSessions(manager, searched, found, progressParent);
    m_searchRefused = run.refused;
    selectedSession = run.selectedSession;
    sessionsModel->setSessions(std::move(found), Settings::instance()->showCDRs());
    return run.result;
}

void SipFlowDialog::showCount()
{
    countLabel->setText(sessionsModel->countText());
}

// Builds the window from the sessions already in the model: their kinds fill the Show box, and the
// Term Reason column decides whether there is a CDR pane. Signals are connected in between, so the
// order of steps matters here.
void SipFlowDialog::createWidgets()
{
    Settings* settings = Settings::instance();
    countLabel = new QLabel(this);
    showCount();
    const QSet<SessionKind> kinds = sessionsModel->kinds();

    sessionsProxy = new QSortFilterProxyModel(this);
    sessionsProxy->setSourceModel(sessionsModel);
    sessionsTable = new QTableView(this);
    // The model has to be set before the selection model is connected further down, since setModel
    // gives the view a new selection model.
    sessionsTable->setModel(sessionsProxy);
    sessionsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sessionsTable->verticalHeader()->hide();
    sessionsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    sessionsTable->setSelectionMode(QAbstractItemView::ExtendedSelection);
    sessionsTable->setSortingEnabled(true);
    sessionsTable->sortByColumn(SessionTableModel::NumberColumn, Qt::AscendingOrder);
    sessionsTable->setContextMenuPolicy(Qt::CustomContextMenu);
    QHeaderView* header = sessionsTable->horizontalHeader();
    header->setHighlightSections(false);
    QFont headerFont = header->font();
    headerFont.setWeight(QFont::Bold);
    header->setFont(headerFont);

    setColumnWidths();
    header->setStretchLastSection(true);
    // Adds up the column widths just set, so it must follow setColumnWidths. The sum is kept until
    // restoreLayout uses it as the default width of the right side.
    const int paneWidth = rightPaneWidth();

    messagePane = new QPlainTextEdit(this);
    messagePane->setReadOnly(true);
    messagePane->setLineWrapMode(QPlainTextEdit::NoWrap);
    messagePane->setFont(settings->font());
    sipHighlighter = new SipHighlighter(messagePane->document());
    paneTabs = new QTabWidget(this);
    paneTabs->addTab(messagePane, tr("Message"));
    // cdrPane stays null without this column, and showCdrs and forgetDrawing test for that.
    if (sessionsModel->hasTermReasonColumn()) {
        cdrPane = new QPlainTextEdit(this);
        cdrPane->setReadOnly(true);
        cdrPane->setLineWrapMode(QPlainTextEdit::NoWrap);
        cdrPane->setFont(settings->font());
        cdrHighlighter = new CdrHighlighter(cdrPane->document());
        paneTabs->addTab(cdrPane, tr("CDR"));
    } else {
        paneTabs->tabBar()->hide();
    }

    flowWidget = new SipFlowWidget(this);

    showLabel = new QLabel(tr("Show: "), this);
    showFilterCombo = new QComboBox(this);
    showFilterCombo->addItems(showFilterEntries(kinds));
    // Connected after addItems on purpose: filling the box changes its text, and the slot would
    // store that first entry over the saved one before it is read below. Choosing the saved entry
    // then runs the slot, which hides the rows that do not fit.
    connect(showFilterCombo, &QComboBox::currentTextChanged, this, &SipFlowDialog::onShowFilterChanged);
    const int stored = showFilterCombo->findText(settings->showCalls(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (stored >= 0)
        showFilterCombo->setCurrentIndex(stored);

    const auto button = [this](const QString& text) {
        auto* b = new QPushButton(text, this);
        // The buttons take no focus, so it stays in the table, and with autoDefault off the Enter
        // key does not press one of them.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoDefault(false);
        return b;
    };
    findButton = button(tr("Find"));
    nextButton = button(QStringLiteral(">>"));
    nextButton->setToolTip(tr("Next"));
    previousButton = button(QStringLiteral("<<"));
    previousButton->setToolTip(tr("Previous"));
    for (QPushButton* arrow : {nextButton, previousButton})
        arrow->setMinimumWidth(3 * arrow->fontMetrics().horizontalAdvance(arrow->text()));
    exportButton = button(tr("Export"));
    auto* exportMenu = new QMenu(exportButton);
    QAction* exportSessionsAction = exportMenu->addAction(tr("Export sessions"));
    QAction* exportTxtAction = exportMenu->addAction(tr("Export flow diagram as TXT"));
    QAction* exportHtmlAction = exportMenu->addAction(tr("Export flow diagram as HTML"));
    exportButton->setMenu(exportMenu);
    refreshButton = button(tr("Refresh"));

    // Made without a parent, like rightSplitter; the splitters take ownership when the widgets are
    // added to them.
    auto* tableArea = new QWidget;
    auto* grid = new QGridLayout(tableArea);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(sessionsTable, 0, 0, 1, 9);
    grid->addWidget(previousButton, 1, 0);
    grid->addWidget(findButton, 1, 1);
    grid->addWidget(nextButton, 1, 2);
    grid->addWidget(exportButton, 1, 3);
    grid->addWidget(refreshButton, 1, 4);
    grid->setColumnMinimumWidth(5, showLabel->fontMetrics().horizontalAdvance(QStringLiteral("...")));
    grid->addWidget(showLabel, 1, 6, Qt::AlignRight);
    grid->addWidget(showFilterCombo, 1, 7);
    grid->addWidget(countLabel, 1, 8, Qt::AlignRight);

    flowScrollArea = new QScrollArea(this);
    flowScrollArea->setFrameShape(QFrame::NoFrame);
    flowScrollArea->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    flowScrollArea->setWidget(flowWidget);
    rightSplitter = new QSplitter(Qt::Vertical);
    rightSplitter->addWidget(tableArea);
    rightSplitter->addWidget(paneTabs);
    rightSplitter->setStretchFactor(1, 1);
    mainSplitter = new QSplitter(Qt::Horizontal, this);
    mainSplitter->addWidget(flowScrollArea);
    mainSplitter->addWidget(rightSplitter);
    mainSplitter->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(mainSplitter);

    // Connected before the first row is selected at the end, so that this selection draws the
    // diagram.
    connect(sessionsTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SipFlowDialog::showSelectedSessions);
    connect(sessionsTable, &QWidget::customContextMenuRequested, this, &SipFlowDialog::showSessionsContextMenu);
    connect(flowWidget, &SipFlowWidget::messageClicked, this, &SipFlowDialog::onMessageClicked);
    connect(findButton, &QPushButton::clicked, this, &SipFlowDialog::openFindDialog);
    connect(nextButton, &QPushButton::clicked, this, &SipFlowDialog::onNextClicked);
    connect(previousButton, &QPushButton::clicked, this, &SipFlowDialog::onPreviousClicked);
    connect(exportSessionsAction, &QAction::triggered, this, &SipFlowDialog::exportSessions);
    connect(exportTxtAction, &QAction::triggered, this, &SipFlowDialog::exportFlowAsTxt);
    connect(exportHtmlAction, &QAction::triggered, this, &SipFlowDialog::exportFlowAsHtml);
    connect(refreshButton, &QPushButton::clicked, this, &SipFlowDialog::refresh);

    sessionsTable->setFocus(Qt::OtherFocusReason);
    restoreLayout(paneWidth);

    // selectedSession comes from the search, which knows nothing of the Show filter. If that row
    // is hidden, the first shown row takes its place: with row 3 chosen and rows 0 and 3 hidden,
    // row 1 is selected. If no row is shown the hidden one is selected, but selectedRows drops it
    // and nothing is drawn.
    const int rows = sessionsProxy->rowCount();
    if (selectedSession >= 0 && selectedSession < rows && sessionsTable->isRowHidden(selectedSession)) {
        for (int r = 0; r < rows; ++r) {
            if (!sessionsTable->isRowHidden(r)) {
                selectedSession = r;
                break;
            }
        }
    }
    if (selectedSession >= 0 && selectedSession < rows)
        sessionsTable->selectRow(selectedSession);
}

// Sizes the columns from sample texts in the table's font. From and To instead follow their widest
// content plus some padding, up to a limit.
void SipFlowDialog::setColumnWidths()
{
    const QFontMetrics fm(sessionsTable->font());
    const auto advance = [&fm](const char* text) { return fm.horizontalAdvance(QString::fromLatin1(text)); };
    const QSet<SessionKind> kinds = sessionsModel->kinds();
    sessionsTable->setColumnWidth(SessionTableModel::NumberColumn, advance("99__"));
    sessionsTable->setColumnWidth(SessionTableModel::SidColumn, advance("999999:0:9999__"));
    sessionsTable->setColumnWidth(SessionTableModel::TypeColumn, advance("SUBSCRIBE__"));
    // Sessions of this kind get room for a date in front of the time.
    sessionsTable->setColumnWidth(SessionTableModel::TimeColumn, kinds.contains(SessionKind::Brevane)
                                                                     ? advance("00/00_00:00:00__")
                                                                     : advance("00:00:00__"));
    const bool termReasons = sessionsModel->hasTermReasonColumn();
    if (termReasons)
        sessionsTable->setColumnWidth(SessionTableModel::TermReasonColumn, advance("NORMAL_CALL_CLEAR__"));
    // From and To get a lower limit when the Term Reason column also needs space. If the widest
    // From takes 80 pixels, the padding 30 and the limit is 150, the column gets 110; content of
    // 140 pixels would be cut to 150.
    const int cap = termReasons ? advance("+999888777777@00.0") : advance("+999888777777@00.00.00.00");
    const int pad = advance("______");
    int from = 0;
    int to = 0;
    for (const SipSession& s : sessionsModel->sessions()) {
        from = std::max(from, fm.horizontalAdvance(s.shownFrom()) + pad);
        to = std::max(to, fm.horizontalAdvance(s.shownTo()) + pad);
    }
    sessionsTable->setColumnWidth(SessionTableModel::FromColumn, std::min(from, cap));
    sessionsTable->setColumnWidth(SessionTableModel::ToColumn, std::min(to, cap));
}

// Width at which the table shows its columns side by side. Seven columns of 100 pixels with a
// frame of 1 and no margins give 7 * 101, plus twice the vertical header's width, plus 30.
int SipFlowDialog::rightPaneWidth() const
{
    const int headerWidth = sessionsTable->verticalHeader()->width();
    const QMargins margins = sessionsTable->contentsMargins();
    int width = headerWidth;
    for (int c = 0; c < sessionsModel->columnCount(); ++c)
        width += sessionsTable->columnWidth(c) + sessionsTable->frameWidth() + margins.left() + margins.right();
    return width + headerWidth + 30;
}

// Sets window size, splitter sizes and column widths, first from defaults that fit the screen,
// then from the settings when savePosition is on. Needs both splitters and the table to exist.
void SipFlowDialog::restoreLayout(int paneWidth)
{
    Settings* settings = Settings::instance();
    const QRect available = screen() ? screen()->availableGeometry() : QRect(0, 0, 1280, 1024);
    const int w = available.width();
    const int h = available.height();
    const int lh = QFontMetrics(sessionsTable->font()).height();
    const int hh = mainSplitter->handleWidth();
    const int vh = rightSplitter->handleWidth();

    int right = paneWidth;
    // The window is to be twice the pane wide, at least 1200 and at most the screen less 60; left
    // is what remains. With a pane of 500, a handle of 5 and a screen of 1920, that is 1200 - 500
    // - 5 = 695.
    int left = std::min(std::max(2 * paneWidth, 1200), w - 60) - right - hh;
    const int half = (h - 20) / 2;
    // Heights count in text lines: 20 above and 24 below, the handle taken from the latter.
    // Neither part may exceed half the usable height, so the window still fits a low screen.
    int top = std::min(20 * lh, half);
    int bottom = std::min(24 * lh - vh, half);
    const bool restore = settings->savePosition();
    if (restore) {
        // A stored value of zero or less counts as not stored and leaves the default in place.
        const auto stored = [](int value, int& into) {
            if (value > 0)
                into = value;
        };
        stored(settings->sipFlowWindowSizeH1(), left);
        stored(settings->sipFlowWindowSizeH2(), right);
        stored(settings->sipFlowWindowSizeV1(), top);
        stored(settings->sipFlowWindowSizeV2(), bottom);
    }
    mainSplitter->setSizes({left, right});
    rightSplitter->setSizes({top, bottom});
    resize(left + right + hh, top + bottom + vh);
    if (restore) {
        const QPoint position = settings->sipFlowWindowPosition();
        // The point (0, 0) stands for no stored position, so the window system places the window
        // then.
        if (position != QPoint(0, 0))
            move(position);
        if (settings->sipFlowWindowMaximized())
            setWindowState(windowState() | Qt::WindowMaximized);
        const int columns = sessionsModel->columnCount();
        // The settings hold seven widths, while the model may have fewer columns.
        for (int c = 0; c < 7 && c < columns; ++c) {
            const int width = (settings->*ColumnWidths[c])();
            if (width > 0)
                sessionsTable->setColumnWidth(c, width);
        }
    }
    // These members first hold the sizes asked for. The zero timer runs correctSplitterSizes from
    // the event loop, where the layout has had its chance to assign the real sizes.
    rightPaneCorrection = right;
    bottomPaneCorrection = bottom;
    QTimer::singleShot(0, this, &SipFlowDialog::correctSplitterSizes);
}

// Turns the sizes asked for into the difference from the sizes obtained. Asked 500 and given 478,
// the correction is 22, and storeLayout saves 478 + 22 = 500, so the pane does not shrink with
// each opening. It must run once per restoreLayout, since a second run would subtract again.
void SipFlowDialog::correctSplitterSizes()
{
    rightPaneCorrection -= mainSplitter->sizes().value(1);
    bottomPaneCorrection -= rightSplitter->sizes().value(1);
}

// Saves the layout whether or not savePosition is on; restoreLayout is where that setting is
// asked. Before createWidgets there is nothing to save.
void SipFlowDialog::storeLayout()
{
    if (!sessionsTable)
        return;
    Settings* settings = Settings::instance();
    const bool maximized = isMaximized();
    settings->setSipFlowWindowMaximized(maximized);
    // The sizes of a maximized window are not saved, so the last normal size and position stay in
    // the settings. Column widths are saved in both states.
    if (!maximized) {
        settings->setSipFlowWindowSizeH1(mainSplitter->sizes().value(0));
        settings->setSipFlowWindowSizeH2(mainSplitter->sizes().value(1) + rightPaneCorrection);
        settings->setSipFlowWindowSizeV1(rightSplitter->sizes().value(0));
        settings->setSipFlowWindowSizeV2(rightSplitter->sizes().value(1) + bottomPaneCorrection);
        settings->setSipFlowWindowPosition(pos());
    }
    const int columns = sessionsModel->columnCount();
    for (int c = 0; c < 7 && c < columns; ++c)
        (settings->*SetColumnWidths[c])(sessionsTable->columnWidth(c));
}

void SipFlowDialog::closeEvent(QCloseEvent* event)
{
    storeLayout();
    // QDialog::closeEvent calls reject for a visible dialog, and the flag keeps that call from
    // storing the layout a second time. It is reset afterwards so that a later Escape in the same
    // window stores again.
    m_layoutStored = true;
    QDialog::closeEvent(event);
    m_layoutStored = false;
}

// Escape rejects the dialog without a close event: the layout is stored here as well.
void SipFlowDialog::reject()
{
    if (!m_layoutStored)
        storeLayout();
    QDialog::reject();
}

void SipFlowDialog::keyPressEvent(QKeyEvent* event)
{
    // The platform's own key bindings decide. Other keys, Escape among them, go on to QDialog.
    if (event->matches(QKeySequence::Find))
        openFindDialog();
    else if (event->matches(QKeySequence::FindNext))
        onNextClicked();
    else if (event->matches(QKeySequence::FindPrevious))
        onPreviousClicked();
    else
        QDialog::keyPressEvent(event);
}

// The selected rows the user can see, from top to bottom, as proxy indexes in the given column.
// Hidden rows can remain in the view's selection after a filter change, so they are taken out
// here; the sort is needed because the selection model gives no fixed order.
QModelIndexList SipFlowDialog::selectedRows(int column) const
{
    if (!sessionsTable)
        return {};
    QModelIndexList rows = sessionsTable->selectionModel()->selectedRows(column);
    rows.removeIf([this](const QModelIndex& index) { return sessionsTable->isRowHidden(index.row()); });
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    return rows;
}

// The first row's session decides for the whole selection. Column 0 holds the session number,
// which finds the session in the model whatever the table's sort order.
SessionKind SipFlowDialog::selectedSessionKind(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty())
        return SessionKind::NoSelection;
    const SipSession* s = sessionsModel->sessionNumber(indexes.first().siblingAtColumn(0).data().toInt());
    return s ? s->kind : SessionKind::NoSelection;
}

QList<SessionLine> SipFlowDialog::collectSessionLines(const QModelIndexList& indexes, bool* allUnknown) const
{
    // The leading :: selects the free function; without it the method would find itself.
    return ::collectSessionLines(sessionsModel->sessions(), indexes, deviceNamesOf(manager), allUnknown);
}

// Must run before the sessions are replaced. A new selection on the same rows would otherwise
// equal drawnSelection, and showSelectedSessions would leave the old diagram standing.
void SipFlowDialog::forgetDrawing()
{
    drawnSelection.clear();
    m_drawnLines.clear();
    if (flowWidget) {
        flowWidget->clear();
        flowWidget->updateLayout();
    }
    if (messagePane)
        messagePane->clear();
    if (cdrPane)
        cdrPane->clear();
}

// Draws the selected sessions as one diagram and updates the message pane, title and CDR pane with
// it. An empty selection keeps the last drawing, and an unchanged one is not drawn again, so extra
// calls cost little.
void SipFlowDialog::showSelectedSessions()
{
    if (!flowWidget)
        return;
    const QModelIndexList selection = selectedRows(SessionTableModel::SidColumn);
    if (selection.isEmpty() || selection == drawnSelection)
        return;
    drawnSelection = selection;

    Settings* settings = Settings::instance();
    DiagramInput input;
    input.multipleSessions = selection.size() > 1;
    input.groupBy = settings->groupBy();
    // Kept in a member, since the message texts shown on a click or written by an export are
    // looked up in these lines later. allUnknown is filled by the same call and has to be known
    // before the diagram is built.
    m_drawnLines = collectSessionLines(selection, &input.allUnknown);
    input.kind = selectedSessionKind(selection);
    input.showResponseNames = settings->showResponseNames();
    input.deviceLabels = settings->deviceLabels();

    flowWidget->clear();
    buildDiagram(m_drawnLines, input, flowWidget->diagram());
    flowWidget->updateLayout();

    const FlowDiagram& diagram = flowWidget->diagram();
    // The first message is shown as if it had been clicked, so messageClicked is emitted here as
    // well. A diagram without messages just clears the pane.
    if (diagram.shownMessageCount() > 0) {
        const FlowMessage& first = diagram.shownMessage(0);
        onMessageClicked(first.timeStamp, first.seqNum, first.lineNum);
    } else {
        messagePane->clear();
    }
    QStringList sids;
    for (const QModelIndex& index : selection)
        sids.append(index.data().toString());
    setWindowTitle(diagramTitle(diagram, sids));
    showCdrs();
}

// Looks a message up in the lines of the last drawing and gives an empty list before there is one.
// *viewer is written only when lines were drawn, so callers should set it to null beforehand.
QStringList SipFlowDialog::messageText(const QString& timeStamp, int lineIndex, bool withPrefix,
                                       LogViewer** viewer) const
{
    if (drawnSelection.isEmpty())
        return {};
    ViewerRef tab;
    const QStringList text = ::messageText(m_drawnLines, timeStamp, lineIndex, withPrefix, &tab);
    if (viewer && !m_drawnLines.isEmpty())
        *viewer = tab.get();
    return text;
}

void SipFlowDialog::onMessageClicked(const QString& timeStamp, const QString& seqNum, int lineNum)
{
    messagePane->clear();
    LogViewer* viewer = nullptr;
    const QStringList text = messageText(timeStamp, lineNum, true, &viewer);
    if (!text.isEmpty())
        messagePane->setPlainText(text.join(u'\n'));
    // Puts the cursor back at the start, so that a long message is shown from its first line.
    QTextCursor cursor(messagePane->document());
    cursor.movePosition(QTextCursor::Start);
    messagePane->setTextCursor(cursor);
    // Emitted even when no text was found; viewer is null if nothing was drawn, so receivers have
    // to expect that.
    Q_EMIT messageClicked(seqNum, viewer);
}

// Hides or shows rows in the view; the proxy itself still contains them. Code that walks proxy
// rows therefore has to ask isRowHidden.
void SipFlowDialog::onShowFilterChanged(const QString& entry)
{
    if (!sessionsTable)
        return;
    const bool all = entry == QLatin1String("All");
    const int rows = sessionsProxy->rowCount();
    for (int r = 0; r < rows; ++r) {
        const bool shown =
            all
            || typeMatchesShowFilter(sessionsProxy->index(r, SessionTableModel::TypeColumn).data().toString(), entry);
        // Hidden equal to shown means the row is in the wrong state; rows already right are left
        // alone.
        if (sessionsTable->isRowHidden(r) == shown)
            sessionsTable->setRowHidden(r, !shown);
    }
    Settings::instance()->setShowCalls(entry);
    const QModelIndex current = sessionsTable->selectionModel()->currentIndex();
    // When the filter hides the current row, the next shown row below it is selected. If there is
    // none below, the selection stays as it was.
    if (current.isValid() && sessionsTable->isRowHidden(current.row())) {
        for (int r = current.row() + 1; r < rows; ++r) {
            if (!sessionsTable->isRowHidden(r)) {
                sessionsTable->selectRow(r);
                break;
            }
        }
    }
    // Redraws when the filter took rows out of a larger selection. After selectRow above this
    // changes nothing, because that selection is already drawn.
    showSelectedSessions();
}

// Proposes a file in the export folder and remembers the folder of the chosen file for the next
// export. An empty result means the user cancelled, and the setting then stays as it is.
QString SipFlowDialog::askSaveFileName(const QString& caption, const QString& fileName, const QString& filters)
{
    const QString proposed = exportFolder() + u'/' + fileName;
    const SaveFileName& seam = saveFileNameSeam();
    const QString path =
        seam ? seam(this, caption, proposed, filters) : QFileDialog::getSaveFileName(this, caption, proposed, filters);
    if (path.isEmpty())
        return path;
    Settings::instance()->setExportDirectory(QFileInfo(path).absolutePath());
    return path;
}

// Overwrites the file with what write produces and reports a failure to the user. The steps are
// chained so that a failed one stops the rest; flush is among them because data still in the
// buffer could fail to reach the disk after write returned true.
bool SipFlowDialog::writeExport(const QString& path, const std::function<bool(QIODevice&)>& write)
{
    QFile file(path);
    const bool written =
        file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text) && write(file) && file.flush();
    if (!written)
        QMessageBox::critical(this, tr("Error"),
                              tr("Cannot write %1:\n%2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return written;
}

void SipFlowDialog::exportSessions()
{
    const QString path =
        askSaveFileName(tr("Export sessions"), QStringLiteral("sessions.csv"), tr("CSV File (*.csv);;All Files (*.*)"));
    if (path.isEmpty())
        return;
    // Rows come from the proxy and hidden ones are left out, so the file matches the table as
    // sorted and filtered.
    writeExport(path, [this](QIODevice& out) {
        return writeTableCsv(out, *sessionsProxy, [this](int row) { return !sessionsTable->isRowHidden(row); });
    });
}

void SipFlowDialog::refresh()
{
    // Another window's search still shows its progress: searching now would nest.
    if (SessionSearch::Guard::busy())
        return;
    // Rows are remembered by position, not by session, since the sessions are about to be
    // replaced.
    const QModelIndexList selected = sessionsTable->selectionModel()->selectedRows();
    const int remembered = selected.isEmpty() ? 0 : selected.last().row();
    QList<std::pair<int, int>> widths;
    for (int c = 0; c < sessionsModel->columnCount(); ++c)
        widths.append({c, sessionsTable->columnWidth(c)});
    const int columnsBefore = sessionsModel->columnCount();
    setCursor(Qt::WaitCursor);

    // The list is made anew, so tabs opened since are included. If the window was made for one tab
    // and that tab has closed, sourceViewer is null, which must not be passed on as a request for
    // the whole set of tabs; the list then stays empty.
    tabs.clear();
    if (manager && (allTabs || sourceViewer))
        for (LogViewer* tab : manager->sipFlowViewers(sourceViewer))
            tabs.append(tab);
    // The drawn rows stand for the sessions being replaced.
    forgetDrawing();
    findSessions(this);
    showCount();
    // Rows are hidden by their number in the view, so the filter has to be applied again to the
    // new sessions.
    onShowFilterChanged(showFilterCombo->currentText());

    unsetCursor();
    // The last column is stretched to fill the table. If a column was added, the old last width
    // was such a stretched one and is dropped: going from 6 to 7 columns, the widths of columns 0
    // to 4 are put back.
    if (sessionsModel->columnCount() > columnsBefore && !widths.isEmpty())
        widths.removeLast();
    for (const auto& [column, width] : std::as_const(widths))
        sessionsTable->setColumnWidth(column, width);
    // With row 8 remembered and five rows found, row 0 is selected instead.
    const int rows = sessionsProxy->rowCount();
    if (rows > 0)
        sessionsTable->selectRow(remembered < rows ? remembered : 0);
}

// Fills the CDR pane for the visible selected sessions in table order. The session pointers lead
// into the model and are used up before returning, so a later search cannot leave them dangling.
void SipFlowDialog::showCdrs()
{
    if (!cdrPane)
        return;
    QList<const SipSession*> selected;
    for (const QModelIndex& index : selectedRows(SessionTableModel::NumberColumn))
        if (const SipSession* s = sessionsModel->sessionNumber(index.data().toInt()))
            selected.append(s);
    cdrPane->setPlainText(cdrPaneLines(selected).join(u'\n'));
    QTextCursor cursor(cdrPane->document());
    cursor.movePosition(QTextCursor::Start);
    cdrPane->setTextCursor(cursor);
}

void SipFlowDialog::exportFlowAsTxt()
{
    exportFlow(false);
}

void SipFlowDialog::exportFlowAsHtml()
{
    exportFlow(true);
}

// Writes the diagram as it is drawn now, without building it again. A selection is required;
// cancelling the file dialog ends the export without a message.
void SipFlowDialog::exportFlow(bool html)
{
    if (!sessionsTable || sessionsTable->selectionModel()->selectedRows(0).isEmpty()) {
        QMessageBox::warning(this, tr("Warning"), tr("No session is selected."));
        return;
    }
    const QString path = html ? askSaveFileName(tr("Export flow diagram"), QStringLiteral("flow.html"),
                                                tr("HTML File (*.html);;All Files (*.*)"))
                              : askSaveFileName(tr("Export flow diagram"), QStringLiteral("flow.txt"),
                                                tr("TXT File (*.txt);;All Files (*.*)"));
    if (path.isEmpty())
        return;
    // The exporter asks for message texts through this function. They come from m_drawnLines
    // without the line prefix, unlike those in the message pane.
    const FlowMessageText text = [this](const FlowMessage& row) {
        return messageText(row.time, row.lineNum, false, nullptr);
    };
    // The output is complete in memory before the file is opened, so success is simply the full
    // byte count written.
    const QByteArray bytes =
        (html ? flowAsHtml(flowWidget->diagram(), text) : flowAsText(flowWidget->diagram(), text)).toUtf8();
    writeExport(path, [&bytes](QIODevice& out) { return out.write(bytes) == bytes.size(); });
}

void SipFlowDialog::openFindDialog()
{
    if (!sessionsTable)
        return;
    // The window may go while the dialog runs (its tab closed); the dialog goes with it then.
    QPointer<FindDialog> dialog = new FindDialog(sessionsTable, showFilterCombo->currentText(), this);
    dialog->exec();
    delete dialog.data();
}

// Repeats the search with the criteria last stored by the Find dialog, which need not be open.
void SipFlowDialog::onNextClicked()
{
    if (sessionsTable)
        findNextSession(sessionsTable, this);
}

void SipFlowDialog::onPreviousClicked()
{
    if (sessionsTable)
        findPreviousSession(sessionsTable, this);
}

// Adds the log lines of the given rows to out. The kind comes from the current selection and not
// from indexes, so a caller that passes rows one at a time gets the same treatment for each.
void SipFlowDialog::collectFilterLines(QStringList& out, const QModelIndexList& indexes) const
{
    const SessionKind kind = selectedSessionKind(selectedRows(SessionTableModel::SidColumn));
    if (keepsDisplayLines(kind)) {
        // The tab's own lines of each session, found again by its tag; a session whose tab
        // gives none (gone, or a tag no line carries) falls back to its stored lines below.
        bool gathered = false;
        // Sessions whose tab has closed or that hold no lines are passed over.
        for (const QModelIndex& index : indexes) {
            const SipSession* s = sessionsModel->sessionNumber(index.siblingAtColumn(0).data().toInt());
            LogViewer* viewer = s ? s->viewer.get() : nullptr;
            if (!viewer || s->lines.isEmpty())
                continue;
            const QString text = viewer->filterBySession(s->filterTag());
            if (!text.isEmpty()) {
                out.append(text);
                gathered = true;
            }
        }
        // One session with text from its tab is enough to end here; the stored lines below serve
        // when not one of the rows gave any.
        if (gathered)
            return;
    }
    appendFilterLines(out, collectSessionLines(indexes), kind);
}

QString SipFlowDialog::selectedSessionsFilterText() const
{
    QStringList out;
    const QModelIndexList rows = selectedRows(SessionTableModel::SidColumn);
    if (!rows.isEmpty())
        collectFilterLines(out, rows);
    return out.join(u'\n');
}

// Gathers the shown sessions whose cell in this column has the same text as the topmost selected
// row. If that value also occurs in source rows 0, 3 and 5, their lines are added in that order.
QString SipFlowDialog::sameValueFilterText(int column) const
{
    const QModelIndexList rows = selectedRows(SessionTableModel::SidColumn);
    if (rows.isEmpty())
        return QString();
    const QString value = rows.first().siblingAtColumn(column).data().toString();
    QStringList out;
    // In the order the sessions were found, whatever the table's sort order.
    for (int r = 0; r < sessionsModel->rowCount(); ++r) {
        // mapFromSource turns the model's row into the table's, which is the number isRowHidden
        // expects.
        const QModelIndex row = sessionsProxy->mapFromSource(sessionsModel->index(r, SessionTableModel::SidColumn));
        if (!row.isValid() || sessionsTable->isRowHidden(row.row()))
            continue;
        if (row.siblingAtColumn(column).data().toString() == value)
            collectFilterLines(out, {row});
    }
    return out.join(u'\n');
}

// Without an action the manager shows the text by its default way. Otherwise the chosen submenu
// action is handed over, and the manager tells from it where the text goes. The window that was
// active before this one then comes to the front.
void SipFlowDialog::sendToFilterTab(const QString& text, QAction* addTo)
{
    if (!manager)
        return;
    if (addTo)
        manager->addFilterOutput(addTo, text);
    else
        manager->showFilterOutput(text);
    if (previousActiveWindow)
        previousActiveWindow->activateWindow();
}

// Copies from the topmost selected row; with nothing selected the clipboard keeps its content.
void SipFlowDialog::copyCellToClipboard(int column) const
{
    const QModelIndexList rows = selectedRows(SessionTableModel::SidColumn);
    if (!rows.isEmpty())
        QGuiApplication::clipboard()->setText(rows.first().siblingAtColumn(column).data().toString());
}

// Builds a menu for the current selection, or returns null when no visible row is selected. The
// caller has to delete it. Filter entries need a manager, and the copy entries appear for a single
// session.
QMenu* SipFlowDialog::createSessionsContextMenu()
{
    const QModelIndexList rows = selectedRows(SessionTableModel::SidColumn);
    if (rows.isEmpty())
        return nullptr;
    const QString from = rows.first().siblingAtColumn(SessionTableModel::FromColumn).data().toString();
    const QString to = rows.first().siblingAtColumn(SessionTableModel::ToColumn).data().toString();
    const bool single = rows.size() == 1;
    QStringList filterTabs;
    const bool canCreate = manager && manager->filterTabNames(filterTabs);

    auto* menu = new QMenu(sessionsTable);
    // These run when an entry is triggered, not while the menu is built, so the lines are gathered
    // just for the entry chosen.
    const auto selectedText = [this] { return selectedSessionsFilterText(); };
    const auto fromText = [this] { return sameValueFilterText(SessionTableModel::FromColumn); };
    const auto toText = [this] { return sameValueFilterText(SessionTableModel::ToColumn); };
    // One entry per way of gathering: a plain action while there is no FILTER tab, else a
    // submenu of "Create New Tab" (while one may be made) and "Add To" each tab.
    const auto addFilterEntry = [&](const QString& title, const std::function<QString()>& gather) {
        if (filterTabs.isEmpty()) {
            // gather is captured by value, because the connection outlives the call that passed it
            // in; the same holds for the submenu below.
            connect(menu->addAction(title), &QAction::triggered, this,
                    [this, gather] { sendToFilterTab(gather(), nullptr); });
            return;
        }
        QMenu* sub = menu->addMenu(title);
        if (canCreate)
            sub->addAction(tr("Create New Tab"));
        for (const QString& name : std::as_const(filterTabs))
            sub->addAction(QStringLiteral("Add To ") + name);
        // One connection serves the whole submenu, and the triggered action says which tab was
        // meant.
        connect(sub, &QMenu::triggered, this, [this, gather](QAction* action) { sendToFilterTab(gather(), action); });
    };
    if (manager) {
        addFilterEntry(single ? tr("Filter selected session") : tr("Filter selected sessions"), selectedText);
        if (!from.isEmpty())
            addFilterEntry(tr("Filter all sessions from ") + from, fromText);
        if (!to.isEmpty())
            addFilterEntry(tr("Filter all sessions to ") + to, toText);
    }
    if (single) {
        menu->addSeparator();
        const auto addCopy = [&](const QString& title, int column) {
            connect(menu->addAction(title), &QAction::triggered, this, [this, column] { copyCellToClipboard(column); });
        };
        addCopy(tr("Copy SID to clipboard"), SessionTableModel::SidColumn);
        if (!from.isEmpty())
            addCopy(tr("Copy From to clipboard"), SessionTableModel::FromColumn);
        if (!to.isEmpty())
            addCopy(tr("Copy To to clipboard"), SessionTableModel::ToColumn);
    }
    return menu;
}

void SipFlowDialog::showSessionsContextMenu(const QPoint& pos)
{
    // exec runs its own event loop, in which the table and its menu may be destroyed. The QPointer
    // is null then, and the delete does nothing.
    QPointer<QMenu> menu = createSessionsContextMenu();
    if (!menu)
        return;
    // The position comes in the coordinates of the table's viewport.
    menu->exec(sessionsTable->viewport()->mapToGlobal(pos));
    delete menu.data();
}
