#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTableView;

// Find Session: edits the process-wide criteria (FindCriteria::current) and searches the
// sessions table of the window that opened it, forwards and backwards; stays open between searches.
class FindDialog final : public QDialog
{
    Q_OBJECT
public:
    // showEntry is the window's current "Show:" entry: the Type list offers what it lets through.
    FindDialog(QTableView* sessionsTable, const QString& showEntry, QWidget* parent);
    ~FindDialog() override;

public Q_SLOTS:
    void onNextClicked();
    void onPreviousClicked();

private:
    void storeCriteria();

    QLabel* sidLabel = nullptr;
    QLineEdit* sidEdit = nullptr;
    QLabel* typeLabel = nullptr;
    QComboBox* typeCombo = nullptr;
    QLabel* fromLabel = nullptr;
    QLineEdit* fromEdit = nullptr;
    QLabel* toLabel = nullptr;
    QLineEdit* toEdit = nullptr;
    QLabel* startTimeLabel = nullptr;
    QLineEdit* startTimeEdit = nullptr;
    QLabel* endTimeLabel = nullptr;
    QLineEdit* endTimeEdit = nullptr;
    QLabel* termReasonLabel = nullptr;
    QComboBox* termReasonCombo = nullptr; // only with the "Term Reason" column
    QCheckBox* matchCaseBox = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QLabel* spacerLabel = nullptr;
    QTableView* sessionsTable = nullptr; // the window's; not owned
};

// Selects the next (previous) shown row of the table, from its current row, that meets the
// stored criteria; says "The specified text was not found." over `parent` when none does.
void findNextSession(QTableView* table, QWidget* parent);
void findPreviousSession(QTableView* table, QWidget* parent);
