/*
 * Declares a line edit that keeps its search options in menu actions and its past texts in a list
 * shown through a completer. The slots change an option from outside, and the signals report a
 * change whether it came from the menu or from a slot that sets the action.
 */
#pragma once

#include <QLineEdit>
#include <QStringList>

class QAction;
class QCompleter;
class QMenu;
class QStringListModel;
class QToolButton;

// Tool-bar search field: a magnifier that opens the search options, a hint while empty and
// a completion list of the texts searched before in this run.
class SearchLineEdit final : public QLineEdit
{
    Q_OBJECT
public:
    SearchLineEdit(bool caseSensitive, bool wholeWords, bool regularExpressions, bool unfilteredCompletion,
                   QWidget* parent = nullptr);
    ~SearchLineEdit() override;

    void setHint(const QString& text);
    QString hintText() const { return hint; }
    // Newest first, without duplicates.
    QStringList searchHistory() const { return history; }
    QMenu* optionsMenuWidget() const { return optionsMenu; }
    QToolButton* magnifier() const { return magnifierButton; }
    QCompleter* historyCompleter() const { return completer; }

public Q_SLOTS:
    void setCaseSensitive(bool on);
    void setWholeWords(bool on);
    void setRegularExpressions(bool on);
    // Sets only the completer's mode; the menu entry's toggled signal is connected to it.
    void setUnfilteredCompletion(bool on);
    void showOptionsMenu();

Q_SIGNALS:
    void caseSensitiveToggled(bool checked);
    void wholeWordsToggled(bool checked);
    void regularExpressionsToggled(bool checked);
    void unfilteredCompletionToggled(bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private Q_SLOTS:
    void onTextEdited(const QString& text);
    void onReturnPressed();

private:
    void setup(bool caseSensitive, bool wholeWords, bool regularExpressions, bool unfilteredCompletion);

    QToolButton* magnifierButton = nullptr;
    QMenu* optionsMenu = nullptr;
    // The check marks of these four actions are the only record of the options; no separate flags
    // exist to keep in step.
    QAction* caseSensitiveAction = nullptr;
    QAction* wholeWordsAction = nullptr;
    QAction* regularExpressionsAction = nullptr;
    QAction* unfilteredCompletionAction = nullptr;
    QString hint;
    QStringList history;
    QStringListModel* historyModel = nullptr;
    // Created without a parent, like its model, so the destructor must delete both.
    QCompleter* completer = nullptr;
};
