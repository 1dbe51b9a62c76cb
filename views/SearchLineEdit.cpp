/*
 * Builds a search field whose options live in checkable menu entries and whose past searches feed
 * a completer. Setup creates the entries, the magnifier button and the completer; from then on a
 * toggled entry is passed on as the field's own signal. Typed text is cut to one line, and Return
 * adds it to the history, which is copied into the completer's model. The search itself is left to
 * whoever listens to the signals.
 */
#include "views/SearchLineEdit.h"

#include "settings/Settings.h"

#include <QAction>
#include <QCompleter>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QStringListModel>
#include <QToolButton>

namespace {
constexpr qsizetype maxHistory = 20;
}

SearchLineEdit::SearchLineEdit(bool caseSensitive, bool wholeWords, bool regularExpressions, bool unfilteredCompletion,
                               QWidget* parent)
    : QLineEdit(parent)
    , magnifierButton(new QToolButton(this))
    , optionsMenu(new QMenu(this))
{
    setup(caseSensitive, wholeWords, regularExpressions, unfilteredCompletion);
}

// The completer reads from the model, so it is detached from the field and deleted first, and the
// model goes last.
SearchLineEdit::~SearchLineEdit()
{
    // The completer and its model have no parent, so they are released here.
    setCompleter(nullptr);
    delete completer;
    delete historyModel;
}

void SearchLineEdit::setup(bool caseSensitive, bool wholeWords, bool regularExpressions, bool unfilteredCompletion)
{
    // The check state is set before the toggled signals are connected, so the starting values
    // reach no listener as changes.
    auto makeOption = [this](const QString& text, bool checked) {
        auto* action = new QAction(text, this);
        action->setCheckable(true);
        action->setChecked(checked);
        optionsMenu->addAction(action);
        return action;
    };
    caseSensitiveAction = makeOption(QStringLiteral("Case Sensitive"), caseSensitive);
    wholeWordsAction = makeOption(QStringLiteral("Whole Words Only"), wholeWords);
    regularExpressionsAction = makeOption(QStringLiteral("Use Regular Expressions"), regularExpressions);
    unfilteredCompletionAction = makeOption(QStringLiteral("Unfiltered Completion"), unfilteredCompletion);
    connect(caseSensitiveAction, &QAction::toggled, this, &SearchLineEdit::caseSensitiveToggled);
    connect(wholeWordsAction, &QAction::toggled, this, &SearchLineEdit::wholeWordsToggled);
    connect(regularExpressionsAction, &QAction::toggled, this, &SearchLineEdit::regularExpressionsToggled);
    connect(unfilteredCompletionAction, &QAction::toggled, this, &SearchLineEdit::unfilteredCompletionToggled);
    connect(unfilteredCompletionAction, &QAction::toggled, this, &SearchLineEdit::setUnfilteredCompletion);

    const QPixmap picture(Settings::instance()->darkTheme() ? QStringLiteral(":/images/Magnifying-dark.png")
                                                            : QStringLiteral(":/images/Magnifying.png"));
    magnifierButton->setIcon(QIcon(picture));
    magnifierButton->setIconSize(picture.size());
    magnifierButton->setCursor(Qt::ArrowCursor);
    magnifierButton->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; margin-left: 1px; }"));
    // Keeps typed text clear of the button: a picture 16 pixels wide gives a left margin of 19.
    setTextMargins(picture.width() + 3, 0, 0, 0);

    connect(magnifierButton, &QToolButton::clicked, this, &SearchLineEdit::showOptionsMenu);
    connect(this, &QLineEdit::textEdited, this, &SearchLineEdit::onTextEdited);

    historyModel = new QStringListModel(history);
    completer = new QCompleter(historyModel);
    // Called directly because the entry was checked before its signal was connected, and because
    // the completer did not exist until now.
    setUnfilteredCompletion(unfilteredCompletion);
    setCompleter(completer);

    // Connected before the main window's own search, so the history is current when it runs.
    connect(this, &QLineEdit::returnPressed, this, &SearchLineEdit::onReturnPressed);
}

void SearchLineEdit::setHint(const QString& text)
{
    hint = text;
    update();
}

// Like the next two setters, this goes through the menu entry, so the menu stays in step and the
// signal is emitted only when the state really changes.
void SearchLineEdit::setCaseSensitive(bool on)
{
    caseSensitiveAction->setChecked(on);
}

void SearchLineEdit::setWholeWords(bool on)
{
    wholeWordsAction->setChecked(on);
}

void SearchLineEdit::setRegularExpressions(bool on)
{
    regularExpressionsAction->setChecked(on);
}

void SearchLineEdit::setUnfilteredCompletion(bool on)
{
    // Null until setup has created the completer.
    if (completer)
        completer->setCompletionMode(on ? QCompleter::UnfilteredPopupCompletion : QCompleter::PopupCompletion);
}

void SearchLineEdit::showOptionsMenu()
{
    optionsMenu->exec(QCursor::pos());
}

void SearchLineEdit::onTextEdited(const QString& text)
{
    // Keeps the part before the first line feed, so "ab\ncd" becomes "ab". setText does not emit
    // textEdited, so this slot is not entered again.
    const qsizetype lineFeed = text.indexOf(QLatin1Char('\n'));
    if (lineFeed >= 0)
        setText(text.left(lineFeed));
}

void SearchLineEdit::onReturnPressed()
{
    const QString current = text();
    // A text already present keeps its old place; the comparison is case-sensitive, so "Error" and
    // "error" are two entries.
    if (history.contains(current))
        return;
    // Newest first, so when a 21st text arrives the one dropped from the end is the oldest.
    history.prepend(current);
    if (history.size() > maxHistory)
        history.removeLast();
    // The model holds its own copy of the list and must be refreshed after each change to the
    // history.
    historyModel->setStringList(history);
}

void SearchLineEdit::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    // The hint is painted over the finished field and is never part of text(), so a search cannot
    // pick it up.
    if (!text().isEmpty() || hint.isEmpty() || hasFocus())
        return;
    QPainter painter(this);
    painter.setPen(QColor(Qt::lightGray));
    const QMargins margins = textMargins();
    const QRect area = rect().translated(margins.left(), margins.top());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, hint);
}

void SearchLineEdit::resizeEvent(QResizeEvent* event)
{
    QLineEdit::resizeEvent(event);
    // Centres the button, one pixel up: height 24 with a 16 pixel icon gives 3. At height 18 the
    // result is 0 and the button stays where it is.
    const int y = (height() - magnifierButton->iconSize().height()) / 2 - 1;
    if (y > 0)
        magnifierButton->move(magnifierButton->x(), y);
}
