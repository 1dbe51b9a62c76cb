#pragma once

#include "app/Prompter.h"

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>

// A Prompter for tests: answers file choosers from a script, records every box and runs dialogs
// through a handler, all at once and on the calling thread.
class ScriptedPrompter final : public Prompter
{
public:
    enum class Kind { Information, Warning };
    struct Box
    {
        Kind kind;
        QString title;
        QString text;
    };
    struct FileQuestion
    {
        QString caption;
        QString directory; // the proposal of a save chooser
        QString filter;
        Overwrite overwrite = Overwrite::Confirm;
    };

    // The next file chooser takes the first answer left; with none left it is cancelled.
    void answerFiles(const QStringList& files) { m_answers.append(files); }
    void answerFile(const QString& file) { m_answers.append(QStringList{file}); }

    // Dialogs the code runs; without a handler they are rejected.
    std::function<int(QDialog&)> onDialog;

    QList<Box> boxes;
    QList<FileQuestion> fileQuestions;
    QStringList dialogsRun; // class names

    Box lastBox() const { return boxes.isEmpty() ? Box{Kind::Information, {}, {}} : boxes.last(); }
    void clear()
    {
        boxes.clear();
        fileQuestions.clear();
        dialogsRun.clear();
        m_answers.clear();
        onDialog = nullptr;
    }

    QStringList openFileNames(QWidget*, const QString& caption, const QString& directory,
                              const QString& filter) override
    {
        fileQuestions.append({caption, directory, filter});
        return nextAnswer();
    }
    QString openFileName(QWidget*, const QString& caption, const QString& directory, const QString& filter) override
    {
        fileQuestions.append({caption, directory, filter});
        return nextAnswer().value(0);
    }
    QString saveFileName(QWidget*, const QString& caption, const QString& proposal, const QString& filter,
                         Overwrite overwrite) override
    {
        fileQuestions.append({caption, proposal, filter, overwrite});
        return nextAnswer().value(0);
    }
    void information(QWidget*, const QString& title, const QString& text) override
    {
        boxes.append({Kind::Information, title, text});
    }
    void warning(QWidget*, const QString& title, const QString& text) override
    {
        boxes.append({Kind::Warning, title, text});
    }
    int run(QDialog& dialog) override
    {
        dialogsRun.append(QString::fromLatin1(dialog.metaObject()->className()));
        if (onDialog)
            return onDialog(dialog);
        dialog.reject();
        return QDialog::Rejected;
    }

private:
    QStringList nextAnswer() { return m_answers.isEmpty() ? QStringList() : m_answers.takeFirst(); }

    QList<QStringList> m_answers;
};
