#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QStringList>

class QDialogButtonBox;
class QGroupBox;
class QKeyEvent;
class QListWidget;
class QShowEvent;

// The search field of the Switch Tab dialog: Up and Down are offered to the list first, so
// the selection moves while the focus stays in the field.
class SearchTabLineEdit final : public QLineEdit
{
    Q_OBJECT
public:
    explicit SearchTabLineEdit(QWidget* parent);

Q_SIGNALS:
    void upDownPressed(QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Lists the open tabs and narrows the list to the rows holding what is typed.
class SearchTabDialog final : public QDialog
{
    Q_OBJECT
public:
    // names and toolTips in tab order; currentName is the current tab's title.
    SearchTabDialog(const QStringList& names, const QStringList& toolTips, const QString& currentName, QWidget* parent);
    ~SearchTabDialog() override;

    // The title of the current row while it is shown, else empty.
    QString selectedName() const;

    QListWidget* tabList() const { return list; }
    SearchTabLineEdit* searchField() const { return search; }
    QDialogButtonBox* buttons() const { return buttonBox; }

public Q_SLOTS:
    void filterTabs(const QString& text);
    void forwardKey(QKeyEvent* event);

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool currentRowVisible() const;
    void updateOk();

    QGroupBox* openTabsBox = nullptr;
    QListWidget* list = nullptr;
    QGroupBox* searchBox = nullptr;
    SearchTabLineEdit* search = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QStringList names;
    QStringList toolTips;
};
