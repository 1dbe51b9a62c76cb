/*
 * Shows the open tabs in a list under a search field and lets the user pick one by typing, by
 * arrow keys or by mouse. Typing hides the rows that do not match and moves the selection to one
 * that does, while Up and Down are passed from the field to the list. Ok is enabled only while the
 * current row is visible, and the caller then reads the chosen title from selectedName.
 */
#include "views/SearchTabDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

SearchTabLineEdit::SearchTabLineEdit(QWidget* parent)
    : QLineEdit(parent)
{ }

void SearchTabLineEdit::keyPressEvent(QKeyEvent* event)
{
    // The event belongs to the caller and lives only for this call, so receivers must be connected
    // directly, not queued.
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down)
        Q_EMIT upDownPressed(event);
    QLineEdit::keyPressEvent(event);
}

SearchTabDialog::SearchTabDialog(const QStringList& names_, const QStringList& toolTips_, const QString& currentName,
                                 QWidget* parent)
    : QDialog(parent)
    , names(names_)
    , toolTips(toolTips_)
{
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    setMinimumSize(240, 320);
    setWindowTitle(QStringLiteral("Switch Tab"));

    searchBox = new QGroupBox(tr("Search"), this);
    searchBox->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    search = new SearchTabLineEdit(searchBox);
    auto* searchLayout = new QVBoxLayout(searchBox);
    searchLayout->addWidget(search);
    connect(search, &QLineEdit::textChanged, this, &SearchTabDialog::filterTabs);
    connect(search, &SearchTabLineEdit::upDownPressed, this, &SearchTabDialog::forwardKey);

    openTabsBox = new QGroupBox(tr("Open Tabs"), this);
    list = new QListWidget(openTabsBox);
    auto* listLayout = new QVBoxLayout(openTabsBox);
    listLayout->addWidget(list);
    int current = 0;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& title = names.at(i);
        // value() gives an empty tip when toolTips is shorter than names. Title "A" with tip
        // "b.log" is listed as "A | b.log"; an empty or equal tip leaves just "A".
        const QString tip = toolTips.value(i);
        list->addItem(tip.isEmpty() || tip == title ? title : title + QStringLiteral(" | ") + tip);
        // Without a match row 0 is selected; with equal titles the last one wins.
        if (title == currentName)
            current = int(i);
    }
    if (list->count() > 0)
        list->setCurrentRow(current);

    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The list's selection follows Up and Down from the field; Ok follows the selection.
    connect(list, &QListWidget::currentRowChanged, this, &SearchTabDialog::updateOk);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(searchBox);
    layout->addWidget(openTabsBox);
    layout->addWidget(buttonBox);

    // The first row was selected before updateOk was connected, so the button's starting state is
    // set here. It needs buttonBox to exist.
    updateOk();
}

SearchTabDialog::~SearchTabDialog() = default;

bool SearchTabDialog::currentRowVisible() const
{
    const QListWidgetItem* item = list->currentItem();
    return item && !item->isHidden();
}

QString SearchTabDialog::selectedName() const
{
    // Rows are hidden, never removed or sorted, so a row number is also the index into names. The
    // title comes from there because the row's text may carry the tip.
    return currentRowVisible() ? names.value(list->currentRow()) : QString();
}

void SearchTabDialog::filterTabs(const QString& text)
{
    for (int i = 0; i < list->count(); ++i) {
        QListWidgetItem* item = list->item(i);
        // The whole row text is searched, tip included; an empty search shows every row again.
        item->setHidden(!text.isEmpty() && !item->text().contains(text, Qt::CaseInsensitive));
    }
    // A current row that still matches is kept. If nothing matches, the hidden row stays current
    // and selectedName returns an empty string.
    if (!currentRowVisible()) {
        for (int i = 0; i < list->count(); ++i) {
            if (!list->item(i)->isHidden()) {
                list->setCurrentRow(i);
                break;
            }
        }
    }
    // Needed even when the row did not change, since its visibility may have.
    updateOk();
}

void SearchTabDialog::forwardKey(QKeyEvent* event)
{
    // sendEvent delivers at once and does not take ownership, so the event is still valid when the
    // field handles it afterwards.
    QApplication::sendEvent(list, event);
}

void SearchTabDialog::updateOk()
{
    QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok);
    const bool visible = currentRowVisible();
    ok->setEnabled(visible);
    ok->setDefault(visible);
}

void SearchTabDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    search->setFocus(Qt::OtherFocusReason);
}
