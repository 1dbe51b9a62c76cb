#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

// Answers the next modal message box: records its title and text and presses its default
// (or first) button, so code that blocks in QMessageBox::exec can run inside a test.
class ModalCatcher
{
public:
    QString title;
    QString text;
    int seen = 0;

    void arm()
    {
        QTimer::singleShot(0, qApp, [this] { poll(); });
    }

private:
    void poll()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            QTimer::singleShot(10, qApp, [this] { poll(); });
            return;
        }
        title = box->windowTitle();
        text = box->text();
        ++seen;
        box->accept();
    }
};
