/*
 * Lets the user enter search criteria and moves the current row of a sessions table to the next or
 * previous match. The dialog writes its fields to the shared FindCriteria::current before a
 * search, and findSession reads them from there, so findNextSession and findPreviousSession also
 * work without an open dialog. Row numbers are those of the table's own model, so a search follows
 * the sort order the user sees.
 */
#include "sipflow/ui/FindDialog.h"

#include "sipflow/FindCriteria.h"
#include "sipflow/SessionFind.h"
#include "sipflow/SessionTableModel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

namespace {

// The column exists when the count is greater than its index. A null table, or one without a
// model, gives false.
bool hasTermReasonColumn(const QTableView* table)
{
    return table && table->model() && table->model()->columnCount() > SessionTableModel::TermReasonColumn;
}

// The distinct trimmed texts of a column, in row order, after an empty first entry.
QStringList columnEntries(const QAbstractItemModel& model, int column, const std::function<bool(const QString&)>& take)
{
    // take sees the cell untrimmed, and an empty function lets each cell through. The cells " a"
    // and "a" give one entry "a".
    QStringList entries{QString()};
    QSet<QString> seen;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QString cell = model.index(r, column).data().toString();
        if (take && !take(cell))
            continue;
        const QString text = cell.trimmed();
        if (!seen.contains(text)) {
            seen.insert(text);
            entries.append(text);
        }
    }
    return entries;
}

// Searches from the current row and makes the row found the current and selected one. With no
// current row a forward search starts from -1, ahead of row 0, while a backward search has nowhere
// to start and ends in the warning.
void findSession(QTableView* table, QWidget* parent, bool forward)
{
    if (!table || !table->model())
        return;
    const QModelIndex current = table->selectionModel()->currentIndex();
    int found = -1;
    if (forward || current.isValid())
        found = findSessionRow(
            *table->model(), current.isValid() ? current.row() : -1, forward,
            [table](int row) { return table->isRowHidden(row); }, FindCriteria::current());
    if (found < 0) {
        QMessageBox::warning(parent, forward ? FindDialog::tr("Find Next") : FindDialog::tr("Find Previous"),
                             FindDialog::tr("The specified text was not found."), QMessageBox::Ok);
        return;
    }
    const QModelIndex index = table->model()->index(found, 0);
    // Replaces the whole selection, so whatever listens to the selection follows the search as it
    // would a click.
    table->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    table->scrollTo(index);
}

} // namespace

// Fills the text fields from the stored criteria and offers Type and Term Reason values that occur
// in the table; both lists start on their empty first entry. The table pointer is kept without
// ownership, so the table must outlive the dialog.
FindDialog::FindDialog(QTableView* table, const QString& showEntry, QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
    , sessionsTable(table)
{
    setWindowTitle(tr("Find Session"));
    const FindCriteria& criteria = FindCriteria::current();
    const QFontMetrics appFont(QApplication::font());
    const int wide = appFont.horizontalAdvance(QString(40, u'_'));
    const int narrow = appFont.horizontalAdvance(QString(14, u'_'));

    const auto lineEdit = [this](const QString& text) {
        auto* edit = new QLineEdit(this);
        edit->setText(text);
        return edit;
    };
    sidLabel = new QLabel(tr("SID:"), this);
    sidEdit = lineEdit(criteria.sidText);
    sidEdit->setObjectName(QStringLiteral("sidEdit"));
    sidEdit->setMinimumWidth(wide);
    typeLabel = new QLabel(tr("Type:"), this);
    typeCombo = new QComboBox(this);
    typeCombo->setObjectName(QStringLiteral("typeCombo"));
    fromLabel = new QLabel(tr("From:"), this);
    fromEdit = lineEdit(criteria.fromText);
    fromEdit->setObjectName(QStringLiteral("fromEdit"));
    fromEdit->setMinimumWidth(wide);
    toLabel = new QLabel(tr("To:"), this);
    toEdit = lineEdit(criteria.toText);
    toEdit->setObjectName(QStringLiteral("toEdit"));
    toEdit->setMinimumWidth(wide);
    startTimeLabel = new QLabel(tr("Start Time:"), this);
    startTimeEdit = new QLineEdit(this);
    startTimeEdit->setObjectName(QStringLiteral("startTimeEdit"));
    // The mask accepts digits but does not demand them. Its colons are part of the text, so a
    // field left blank reads back as "::" and not as an empty string. The mask is set before the
    // text so that the stored time is fitted into it.
    startTimeEdit->setInputMask(QStringLiteral("99:99:99"));
    startTimeEdit->setText(criteria.startTime);
    startTimeEdit->setMaximumWidth(narrow);
    endTimeLabel = new QLabel(tr("        End Time:"), this);
    endTimeEdit = new QLineEdit(this);
    endTimeEdit->setObjectName(QStringLiteral("endTimeEdit"));
    endTimeEdit->setInputMask(QStringLiteral("99:99:99"));
    endTimeEdit->setText(criteria.endTime);
    endTimeEdit->setMaximumWidth(narrow);
    matchCaseBox = new QCheckBox(tr("Match case"), this);
    matchCaseBox->setObjectName(QStringLiteral("matchCaseBox"));
    matchCaseBox->setChecked(criteria.matchCase);
    spacerLabel = new QLabel(QStringLiteral("  "), this);

    if (sessionsTable && sessionsTable->model()) {
        const QAbstractItemModel& model = *sessionsTable->model();
        const bool all = showEntry == QLatin1String("All");
        typeCombo->addItems(columnEntries(model, SessionTableModel::TypeColumn, [&](const QString& type) {
            return all || typeMatchesShowFilter(type, showEntry);
        }));
        // Without this column both Term Reason pointers stay null; the layout below and
        // storeCriteria test termReasonCombo for that.
        if (hasTermReasonColumn(sessionsTable)) {
            termReasonLabel = new QLabel(tr("Term Reason:"), this);
            termReasonCombo = new QComboBox(this);
            termReasonCombo->setObjectName(QStringLiteral("termReasonCombo"));
            termReasonCombo->addItems(columnEntries(model, SessionTableModel::TermReasonColumn, {}));
        }
    } else {
        typeCombo->addItem(QString());
    }

    buttonBox = new QDialogButtonBox(Qt::Vertical, this);
    // Buttons with ActionRole do not accept or reject the dialog by themselves, so it stays open
    // after a search, and Cancel has to be connected to reject.
    QPushButton* next = buttonBox->addButton(tr("&Next >>"), QDialogButtonBox::ActionRole);
    // Set after the text, because the "&" in it gives the button a mnemonic shortcut, which this
    // one replaces.
    next->setShortcut(QKeySequence::FindNext);
    QPushButton* previous = buttonBox->addButton(tr("<< &Prev"), QDialogButtonBox::ActionRole);
    previous->setShortcut(QKeySequence::FindPrevious);
    QPushButton* cancel = buttonBox->addButton(tr("Cancel"), QDialogButtonBox::ActionRole);
    connect(next, &QPushButton::clicked, this, &FindDialog::onNextClicked);
    connect(previous, &QPushButton::clicked, this, &FindDialog::onPreviousClicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* grid = new QGridLayout(this);
    grid->addWidget(sidLabel, 0, 0);
    grid->addWidget(sidEdit, 0, 1, 1, 3);
    grid->addWidget(spacerLabel, 0, 4);
    grid->addWidget(buttonBox, 0, 5, 4, 1);
    grid->addWidget(typeLabel, 1, 0);
    grid->addWidget(typeCombo, 1, 1, 1, 3);
    grid->addWidget(startTimeLabel, 2, 0);
    grid->addWidget(startTimeEdit, 2, 1);
    grid->addWidget(endTimeLabel, 2, 2);
    grid->addWidget(endTimeEdit, 2, 3);
    grid->addWidget(fromLabel, 3, 0);
    grid->addWidget(fromEdit, 3, 1, 1, 3);
    grid->addWidget(toLabel, 4, 0);
    grid->addWidget(toEdit, 4, 1, 1, 3);
    if (termReasonCombo) {
        grid->addWidget(termReasonLabel, 5, 0);
        grid->addWidget(termReasonCombo, 5, 1, 1, 3);
    }
    grid->addWidget(matchCaseBox, 7, 0, 1, 3);
}

FindDialog::~FindDialog() = default;

// Copies the fields to the shared criteria, replacing those of an earlier search. They outlast the
// dialog, so the next one opened starts with these texts.
void FindDialog::storeCriteria()
{
    FindCriteria& c = FindCriteria::current();
    c.sidText = sidEdit->text().trimmed();
    c.typeText = typeCombo->currentText();
    c.startTime = startTimeEdit->text().trimmed();
    c.endTime = endTimeEdit->text().trimmed();
    c.fromText = fromEdit->text().trimmed();
    c.toText = toEdit->text().trimmed();
    // The column is checked again because the table's model may have lost it since the dialog was
    // built; an empty text is stored then.
    c.termReasonText =
        termReasonCombo && hasTermReasonColumn(sessionsTable) ? termReasonCombo->currentText() : QString();
    c.matchCase = matchCaseBox->isChecked();
}

void FindDialog::onNextClicked()
{
    // Must come before the search, which takes its criteria from the shared store and not from the
    // fields.
    storeCriteria();
    findNextSession(sessionsTable, this);
}

void FindDialog::onPreviousClicked()
{
    storeCriteria();
    findPreviousSession(sessionsTable, this);
}

// Does nothing, without a message, for a null table or one without a model. parent serves as the
// owner of the warning box.
void findNextSession(QTableView* table, QWidget* parent)
{
    findSession(table, parent, true);
}

void findPreviousSession(QTableView* table, QWidget* parent)
{
    findSession(table, parent, false);
}
