#pragma once

#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

// How the main window and its controllers ask the user something: file choosers, message boxes
// and the modal dialogs they build. DialogPrompter shows the real ones; tests give the window a
// prompter of their own that answers at once, so no test races a timer against a modal dialog.
class Prompter
{
public:
    enum class Overwrite { Confirm, DontConfirm };

    virtual ~Prompter() = default;

    // Empty (or an empty list) when the user cancels.
    virtual QStringList openFileNames(QWidget* parent, const QString& caption, const QString& directory,
                                      const QString& filter) = 0;
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& directory,
                                 const QString& filter) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& proposal,
                                 const QString& filter, Overwrite overwrite) = 0;

    // Boxes with a single Ok button.
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;

    // Runs a dialog the caller built, modally; returns its result (QDialog::Accepted or Rejected).
    virtual int run(QDialog& dialog) = 0;

    // The filter entry that lists every file: on Linux and macOS "*.*" would hide files without a
    // dot, such as /var/log/syslog.
    static QString allFilesFilter();
};

class DialogPrompter final : public Prompter
{
public:
    QStringList openFileNames(QWidget* parent, const QString& caption, const QString& directory,
                              const QString& filter) override;
    QString openFileName(QWidget* parent, const QString& caption, const QString& directory,
                         const QString& filter) override;
    QString saveFileName(QWidget* parent, const QString& caption, const QString& proposal, const QString& filter,
                         Overwrite overwrite) override;
    void information(QWidget* parent, const QString& title, const QString& text) override;
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    int run(QDialog& dialog) override;
};
