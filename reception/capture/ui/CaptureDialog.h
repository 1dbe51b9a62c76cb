#pragma once

#include "reception/capture/Tshark.h"

#include <QDialog>
#include <QList>
#include <QPair>

class QRadioButton;

// Chooses the interface that tshark captures on, remembering the choice in
// Internal/CaptureInterface (the whole button text, so an interface whose addresses changed is not
// preselected any more).
class CaptureDialog final : public QDialog
{
    Q_OBJECT
public:
    CaptureDialog(const QList<TsharkInterface>& interfaces, QWidget* parent = nullptr);
    ~CaptureDialog() override;

    void accept() override;
    // tshark's number of the chosen interface; -1 until the dialog is accepted.
    int interfaceIndex() const { return m_interfaceIndex; }

private:
    QList<QPair<int, QRadioButton*>> m_entries;
    int m_interfaceIndex = -1;
};
