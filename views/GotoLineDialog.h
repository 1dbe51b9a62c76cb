/*
 * Declares a modest dialog whose result leaves through a signal; the edit field stays owned by it.
 */
#pragma once

#include <QDialog>

class QLineEdit;

class GotoLineDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit GotoLineDialog(QWidget* parent);

    QLineEdit* lineEdit() const { return edit; }

Q_SIGNALS:
    void gotoLine(int line);

private:
    void createWidgets();
    void onAccepted();

    QLineEdit* edit = nullptr;
};
