#pragma once

#include <QDialog>
#include <QList>
#include <QRadioButton>
#include <QStringList>

// Answers the capture dialog: takes its interface button `choice` (from 0) and presses Start, or
// cancels when there is no such button. `offered`, when given, receives the buttons' texts.
inline int chooseInterface(QDialog& dialog, int choice, QStringList* offered = nullptr)
{
    const QList<QRadioButton*> buttons = dialog.findChildren<QRadioButton*>();
    if (offered) {
        offered->clear();
        for (const QRadioButton* b : buttons)
            *offered << b->text();
    }
    if (choice < 0 || choice >= buttons.size()) {
        dialog.reject();
    } else {
        buttons.at(choice)->setChecked(true);
        dialog.accept();
    }
    return dialog.result();
}
