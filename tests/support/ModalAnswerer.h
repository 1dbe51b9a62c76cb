#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>

#include <functional>

// Answers the modal boxes and dialogs that code without a seam shows while it lives, and records
// them. It acts on the dialog's Show event, which comes inside exec() before the dialog's own
// event loop runs, and queues the answer into that loop: nothing polls and nothing races a timer.
// Message boxes get the chosen button (their default one when none is chosen or the box lacks
// it); other dialogs go to the handler, or are rejected. Progress dialogs are left alone.
class ModalAnswerer final : public QObject
{
public:
    struct Seen
    {
        QString title;
        QString text; // a message box's text; empty for other dialogs
    };

    explicit ModalAnswerer(QMessageBox::StandardButton button = QMessageBox::NoButton)
        : m_button(button)
    {
        qApp->installEventFilter(this);
    }
    ~ModalAnswerer() override { qApp->removeEventFilter(this); }

    void press(QMessageBox::StandardButton button) { m_button = button; }
    void onDialog(std::function<void(QDialog&)> handler) { m_onDialog = std::move(handler); }

    int count() const { return int(m_seen.size()); }
    const QList<Seen>& seen() const { return m_seen; }
    Seen last() const { return m_seen.isEmpty() ? Seen() : m_seen.last(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (!dialog || !dialog->isModal() || qobject_cast<QProgressDialog*>(dialog) || m_answering.contains(dialog))
            return false;
        auto* box = qobject_cast<QMessageBox*>(dialog);
        m_seen.append({dialog->windowTitle(), box ? box->text() : QString()});
        m_answering.append(dialog);
        const QPointer<QDialog> guarded(dialog);
        QMetaObject::invokeMethod(
            this,
            [this, dialog, guarded, button = m_button] {
                m_answering.removeAll(dialog);
                if (guarded)
                    answer(*guarded, button);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    void answer(QDialog& dialog, QMessageBox::StandardButton button)
    {
        if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
            QAbstractButton* b = button != QMessageBox::NoButton ? box->button(button) : nullptr;
            if (!b)
                b = box->defaultButton();
            if (!b && !box->buttons().isEmpty())
                b = box->buttons().first();
            if (b)
                b->click();
            else
                box->accept();
        } else if (m_onDialog) {
            m_onDialog(dialog);
        } else {
            dialog.reject();
        }
    }

    QMessageBox::StandardButton m_button;
    std::function<void(QDialog&)> m_onDialog;
    QList<Seen> m_seen;
    QList<QDialog*> m_answering;
};
