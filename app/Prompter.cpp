/*
 * Answers the window's questions with Qt's static file choosers and message boxes, or by running a
 * dialog the caller built. Each DialogPrompter call returns only after the user has answered,
 * while timers and signals go on being delivered, so the caller's state may have changed by then.
 */
#include "app/Prompter.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

QString Prompter::allFilesFilter()
{
#ifdef Q_OS_WIN
    return QStringLiteral("All Files (*.*)");
#else
    return QStringLiteral("All Files (*)");
#endif
}

QStringList DialogPrompter::openFileNames(QWidget* parent, const QString& caption, const QString& directory,
                                          const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, directory, filter);
}

QString DialogPrompter::openFileName(QWidget* parent, const QString& caption, const QString& directory,
                                     const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, directory, filter);
}

QString DialogPrompter::saveFileName(QWidget* parent, const QString& caption, const QString& proposal,
                                     const QString& filter, Overwrite overwrite)
{
    // The nullptr means that the chosen filter is not reported back. With empty options Qt itself
    // asks before an existing file is accepted; DontConfirm drops that question.
    return QFileDialog::getSaveFileName(parent, caption, proposal, filter, nullptr,
                                        overwrite == Overwrite::DontConfirm ? QFileDialog::DontConfirmOverwrite
                                                                            : QFileDialog::Options());
}

void DialogPrompter::information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

void DialogPrompter::warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

int DialogPrompter::run(QDialog& dialog)
{
    return dialog.exec();
}
