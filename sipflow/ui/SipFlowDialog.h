#pragma once

#include "sipflow/SessionLines.h"
#include "sipflow/SipSession.h"

#include <QDialog>
#include <QList>
#include <QModelIndexList>
#include <QPointer>

#include <functional>

class CdrHighlighter;
class LogViewer;
class LogViewerManager;
class QAction;
class QComboBox;
class QIODevice;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSortFilterProxyModel;
class QSplitter;
class QTabWidget;
class QTableView;
class SessionTableModel;
class SipFlowWidget;
class SipHighlighter;

// The "SIP Flow Diagram" window: the sessions found in one tab (and the tabs included in its SIP
// flow) or in all tabs, the ladder of the selected ones, and the text of a clicked message.
// Built on the heap without a parent; the constructor searches, createWidgets builds the window.
class SipFlowDialog final : public QDialog
{
    Q_OBJECT
public:
    SipFlowDialog(LogViewerManager* manager, LogViewer* viewer);
    ~SipFlowDialog() override;

    bool hasNoSessions() const;
    // The search could not run because another one was still showing its progress.
    bool searchRefused() const { return m_searchRefused; }
    void createWidgets();

    // The sessions found; the table's "#" cell n stands for element n - 1.
    const QList<SipSession>& sessions() const;
    QTableView* table() const { return sessionsTable; }
    SipFlowWidget* flow() const { return flowWidget; }
    QPlainTextEdit* messageView() const { return messagePane; }
    // The "CDR" pane; null when the table has no "Term Reason" column.
    QPlainTextEdit* cdrView() const { return cdrPane; }
    QComboBox* showFilter() const { return showFilterCombo; }
    QLabel* counter() const { return countLabel; }
    int selectedSessionIndex() const { return selectedSession; }

    // The selected view rows in `column`, rows hidden by the "Show:" filter left out, by row.
    QModelIndexList selectedRows(int column) const;
    // The kind of the first index's session; NoSelection for none.
    SessionKind selectedSessionKind(const QModelIndexList& indexes) const;
    // The lines of the sessions of these rows ("#" cells), as the diagram reads them.
    QList<SessionLine> collectSessionLines(const QModelIndexList& indexes, bool* allUnknown = nullptr) const;
    // What the diagram shows: the rows drawn last, and their collected lines.
    const QModelIndexList& drawnRows() const { return drawnSelection; }
    const QList<SessionLine>& drawnLines() const { return m_drawnLines; }
    // The text of a message of the drawn diagram (see the row's timeStamp and lineNum).
    QStringList messageText(const QString& timeStamp, int lineIndex, bool withPrefix, LogViewer** viewer) const;

    // The sessions table's menu for the current selection, as a right click shows it; null when
    // no shown row is selected. The caller runs and deletes it.
    QMenu* createSessionsContextMenu();
    // What the FILTER tab receives for the selected rows, and for every shown session whose
    // "From" (4) or "To" (5) cell equals the first selected row's.
    QString selectedSessionsFilterText() const;
    QString sameValueFilterText(int column) const;

    // Where the exports ask for their file: a test puts its answer here. Arguments: parent,
    // caption, proposed path, filters.
    using SaveFileName = std::function<QString(QWidget*, const QString&, const QString&, const QString&)>;
    static void setSaveFileNameForTests(SaveFileName ask);

public Q_SLOTS:
    void showSelectedSessions();
    void onMessageClicked(const QString& timeStamp, const QString& seqNum, int lineNum);
    void onShowFilterChanged(const QString& entry);
    void exportSessions();
    void refresh();
    void reject() override;

    // Filled in by the SIP flow extras: the CDR pane, the flow exports, Find Session and the
    // sessions' context menu.
    void showCdrs();
    void exportFlowAsTxt();
    void exportFlowAsHtml();
    void openFindDialog();
    void onNextClicked();
    void onPreviousClicked();
    void showSessionsContextMenu(const QPoint& pos);

Q_SIGNALS:
    void messageClicked(const QString& seqNum, LogViewer* viewer);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    int findSessions(QWidget* progressParent);
    void showCount();
    void setColumnWidths();
    int rightPaneWidth() const;
    void restoreLayout(int rightPaneWidth);
    void correctSplitterSizes();
    void storeLayout();
    void forgetDrawing();
    void exportFlow(bool html);
    // Writes an export file; an "Error" box tells when it cannot be written.
    bool writeExport(const QString& path, const std::function<bool(QIODevice&)>& write);
    // Appends the FILTER-tab lines of the sessions of these rows.
    void collectFilterLines(QStringList& out, const QModelIndexList& indexes) const;
    // Hands the text to a new FILTER tab (addTo null) or to the tab that the menu entry names,
    // then brings the main window back to the front.
    void sendToFilterTab(const QString& text, QAction* addTo);
    void copyCellToClipboard(int column) const;
    // Asks for an export file in the export folder (the documents folder when that cannot be
    // written) and stores the chosen folder; empty when cancelled.
    QString askSaveFileName(const QString& caption, const QString& fileName, const QString& filters);

    SipFlowWidget* flowWidget = nullptr;
    QScrollArea* flowScrollArea = nullptr;
    QSplitter* mainSplitter = nullptr;
    QSplitter* rightSplitter = nullptr;
    QTabWidget* paneTabs = nullptr;
    QPlainTextEdit* messagePane = nullptr;
    QPlainTextEdit* cdrPane = nullptr; // only with the "Term Reason" column
    SipHighlighter* sipHighlighter = nullptr;
    CdrHighlighter* cdrHighlighter = nullptr;
    QTableView* sessionsTable = nullptr;
    SessionTableModel* sessionsModel = nullptr;
    QSortFilterProxyModel* sessionsProxy = nullptr;
    QPointer<LogViewerManager> manager;
    QList<QPointer<LogViewer>> tabs;
    QPointer<LogViewer> sourceViewer;
    bool allTabs = false;
    int selectedSession = 0;
    QModelIndexList drawnSelection;
    QList<SessionLine> m_drawnLines;
    QLabel* showLabel = nullptr;
    QComboBox* showFilterCombo = nullptr;
    QLabel* countLabel = nullptr;
    QPushButton* findButton = nullptr;
    QPushButton* nextButton = nullptr;
    QPushButton* previousButton = nullptr;
    QPushButton* exportButton = nullptr;
    QPushButton* refreshButton = nullptr;
    int rightPaneCorrection = 0;
    int bottomPaneCorrection = 0;
    QPointer<QWidget> previousActiveWindow;
    bool m_searchRefused = false;
    bool m_layoutStored = false;
};
