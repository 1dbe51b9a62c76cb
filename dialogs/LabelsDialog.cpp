/*
 * Edits a fixed table that pairs IP addresses with labels, stored in Settings as a JSON array of
 * objects with the keys "ip" and "label". The constructor builds the table and fills it through
 * loadLabels; after that each cell change runs validate, which keeps OK enabled while no row is
 * half filled. accept turns the complete rows back into JSON.
 */
#include "dialogs/LabelsDialog.h"

#include "settings/Settings.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTableWidget>

namespace {

// A cell that was never filled has no item; it reads as empty text.
QString cellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

LabelsDialog::LabelsDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(tr("Device Labels"));

    m_table = new QTableWidget(RowCount, 2, this);
    m_table->setHorizontalHeaderLabels({tr("IP Address"), tr("Label")});
    QStringList rowNames;
    rowNames.reserve(RowCount);
    for (int row = 1; row <= RowCount; ++row)
        rowNames.append(QString::number(row));
    m_table->setVerticalHeaderLabels(rowNames);
    m_table->horizontalHeader()->setStretchLastSection(true);

    auto* group = new QGroupBox(tr("Labels for tabs and SIP Flow Diagram"), this);
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(m_table);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &LabelsDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QGridLayout(this);
    layout->addWidget(group, 0, 0, 1, 3);
    layout->addWidget(m_buttons, 1, 2);

    loadLabels();
    // Connected after loadLabels, since setting items also emits cellChanged and would run
    // validate for the cells being filled.
    connect(m_table, &QTableWidget::cellChanged, this, &LabelsDialog::validate);
}

// Unreadable JSON leaves the table without items, which cellText copes with. JSON that is not an
// array gives no labels, so the rows are filled with blank items.
void LabelsDialog::loadLabels()
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(Settings::instance()->deviceLabels(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return;
    const QJsonArray labels = document.array();
    for (int row = 0; row < RowCount; ++row) {
        QString ip;
        QString label;
        if (row < labels.size()) {
            const QJsonObject object = labels.at(row).toObject();
            ip = object.value(QLatin1String("ip")).toString();
            label = object.value(QLatin1String("label")).toString();
        }
        m_table->setItem(row, 0, new QTableWidgetItem(ip));
        m_table->setItem(row, 1, new QTableWidgetItem(label));
    }
}

void LabelsDialog::validate()
{
    bool complete = true;
    // A row passes when both cells are filled or both are empty; the loop ends at the first that
    // does not.
    for (int row = 0; row < RowCount && complete; ++row)
        complete = cellText(m_table, row, 0).isEmpty() == cellText(m_table, row, 1).isEmpty();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(complete);
}

void LabelsDialog::accept()
{
    QJsonArray labels;
    for (int row = 0; row < RowCount; ++row) {
        const QString ip = cellText(m_table, row, 0);
        const QString label = cellText(m_table, row, 1);
        // Blank rows are dropped, so labels in rows 1 and 3 come back in rows 1 and 2 next time.
        if (ip.isEmpty() || label.isEmpty())
            continue;
        QJsonObject object;
        object.insert(QLatin1String("ip"), ip);
        object.insert(QLatin1String("label"), label);
        labels.append(object);
    }
    Settings::instance()->setDeviceLabels(QJsonDocument(labels).toJson(QJsonDocument::Indented));
    QDialog::accept();
}
