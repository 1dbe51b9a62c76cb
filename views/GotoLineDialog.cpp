/*
 * Asks for a line number and hands it over by signal rather than by return value: the constructor
 * builds the widgets, and OK runs onAccepted, which emits before closing.
 */
#include "views/GotoLineDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

GotoLineDialog::GotoLineDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Go To Line"));
    setMinimumSize(260, 90);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    QFont dialogFont;
    dialogFont.setPointSize(8);
    setFont(dialogFont);
    createWidgets();
}

void GotoLineDialog::createWidgets()
{
    auto* label = new QLabel(tr("Line Number:"), this);
    edit = new QLineEdit(this);
    // The mask takes digits only, up to 15 of them, more than an int can hold.
    edit->setInputMask(QStringLiteral("999999999999999"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(edit, 0, 1, 1, 2);
    layout->addWidget(buttons, 1, 1);
    connect(buttons, &QDialogButtonBox::accepted, this, &GotoLineDialog::onAccepted);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void GotoLineDialog::onAccepted()
{
    bool ok = false;
    int line = edit->text().toInt(&ok, 10);
    // An empty field or a number above 2147483647, such as 3000000000, is sent as 0.
    if (!ok)
        line = 0;
    Q_EMIT gotoLine(line);
    accept();
}
