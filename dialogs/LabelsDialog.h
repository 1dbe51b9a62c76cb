/*
 * Declares a dialog for editing up to 50 address and label pairs, with validate guarding OK and
 * accept saving them.
 */
#pragma once

#include <QDialog>

class QDialogButtonBox;
class QTableWidget;

class LabelsDialog final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int RowCount = 50;

    explicit LabelsDialog(QWidget* parent = nullptr);

    void accept() override;

private Q_SLOTS:
    void validate();

private:
    void loadLabels();

    QTableWidget* m_table = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};
