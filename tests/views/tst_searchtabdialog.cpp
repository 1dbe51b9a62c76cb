/*
 * Drives the tab search dialog with simulated keys and checks which rows stay visible, which one
 * is selected and whether OK can be pressed. Each test opens the dialog in a real window through
 * Shown, types into the search field, and reads the outcome back with shownRows, okEnabled and the
 * dialog's own accessors. The filtering test takes its input and expected values from a data
 * table, while the others each follow one fixed sequence of keys. Every dialog is a local object,
 * so no test depends on what another has typed.
 */
#include "views/SearchTabDialog.h"

#include "TestMain.h"

#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace {

// Texts of the rows the filter has left visible, in list order. Filtered rows stay in the list as
// hidden items, so count() alone would not show the effect of the filter.
QStringList shownRows(const SearchTabDialog& dialog)
{
    QStringList rows;
    const QListWidget* list = dialog.tabList();
    for (int i = 0; i < list->count(); ++i) {
        if (!list->item(i)->isHidden())
            rows.append(list->item(i)->text());
    }
    return rows;
}

// True only if OK is both enabled and the default button, the one that Enter presses. False
// therefore means that at least one of the two is missing.
bool okEnabled(const SearchTabDialog& dialog)
{
    const QPushButton* ok = dialog.buttons()->button(QDialogButtonBox::Ok);
    return ok->isEnabled() && ok->isDefault();
}

struct Shown
{
    SearchTabDialog dialog;
    // Returns once the window is really on screen, because the tests go on to send keys and ask
    // for the focus widget. QVERIFY compiles here since a constructor, like a void function, may
    // use a plain return.
    Shown(const QStringList& names, const QStringList& toolTips, const QString& current)
        : dialog(names, toolTips, current, nullptr)
    {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }
};

} // namespace

class TestSearchTabDialog final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void filtering_data();
    void filtering();
    void deletingTheTextShowsEveryRow();
    void upDownMoveTheList();
    void enterAccepts();
};

// The dialog opens with current, then typed is entered; shown and selected describe the state
// after that. A row reads "name | tooltip", or just the name where the tooltip repeats it or is
// empty.
void TestSearchTabDialog::filtering_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("toolTips");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("selected");

    const QStringList names{QStringLiteral("SBC-A"), QStringLiteral("10.1.1.2")};
    const QStringList tips{QStringLiteral("10.1.1.1"), QStringLiteral("10.1.1.2")};
    const QStringList both{QStringLiteral("SBC-A | 10.1.1.1"), QStringLiteral("10.1.1.2")};
    const QStringList first{QStringLiteral("SBC-A | 10.1.1.1")};
    const QString current = QStringLiteral("10.1.1.2");

    QTest::newRow("as opened") << names << tips << current << QString() << both << current;
    QTest::newRow("part of an address") << names << tips << current << QStringLiteral("1.1.1") << first
                                        << QStringLiteral("SBC-A");
    QTest::newRow("label in lower case") << names << tips << current << QStringLiteral("sbc") << first
                                         << QStringLiteral("SBC-A");
    QTest::newRow("nothing matches") << names << tips << current << QStringLiteral("zz") << QStringList() << QString();
    // k occurs only in the tooltips, so all three rows stay. The name A fits rows 0 and 2 alike,
    // which is why filtering() also checks the row number.
    QTest::newRow("current title twice: the later row")
        << QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}
        << QStringList{QStringLiteral("k1"), QStringLiteral("k2"), QStringLiteral("k3")} << QStringLiteral("A")
        << QStringLiteral("k")
        << QStringList{QStringLiteral("A | k1"), QStringLiteral("B | k2"), QStringLiteral("A | k3")}
        << QStringLiteral("A");
    QTest::newRow("current title unknown: the first row")
        << names << tips << QStringLiteral("gone") << QString() << both << QStringLiteral("SBC-A");
    QTest::newRow("empty tooltip") << QStringList{QStringLiteral("x")} << QStringList{QString()} << QString()
                                   << QString() << QStringList{QStringLiteral("x")} << QStringLiteral("x");
    QTest::newRow("no tabs") << QStringList() << QStringList() << QString() << QString() << QStringList() << QString();
}

void TestSearchTabDialog::filtering()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, toolTips);
    QFETCH(QString, current);
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    QFETCH(QString, selected);
    Shown s(names, toolTips, current);
    QTest::keyClicks(s.dialog.searchField(), typed);
    QCOMPARE(shownRows(s.dialog), shown);
    QCOMPARE(s.dialog.selectedName(), selected);
    // An empty expected name stands for no selection, and then OK must be off.
    QCOMPARE(okEnabled(s.dialog), !selected.isEmpty());
    // The count picks out the table row with equal titles, the only one with three names. A new
    // row with three names would be held to this check as well.
    if (names.size() == 3) // the later of two equal titles
        QCOMPARE(s.dialog.tabList()->currentRow(), 2);
}

void TestSearchTabDialog::deletingTheTextShowsEveryRow()
{
    Shown s({QStringLiteral("10.1.1.1"), QStringLiteral("10.1.1.2")},
            {QStringLiteral("10.1.1.1"), QStringLiteral("10.1.1.2")}, QStringLiteral("10.1.1.2"));
    QTest::keyClicks(s.dialog.searchField(), QStringLiteral("zz"));
    QVERIFY(!okEnabled(s.dialog));
    QTest::keyClick(s.dialog.searchField(), Qt::Key_Backspace);
    QTest::keyClick(s.dialog.searchField(), Qt::Key_Backspace);
    QCOMPARE(shownRows(s.dialog).size(), 2);
    QVERIFY(okEnabled(s.dialog));
    QCOMPARE(s.dialog.selectedName(), QStringLiteral("10.1.1.2"));
}

void TestSearchTabDialog::upDownMoveTheList()
{
    Shown s({QStringLiteral("10.0.0.1"), QStringLiteral("10.1.0.2"), QStringLiteral("10.0.0.3"),
             QStringLiteral("10.0.0.4")},
            {}, QStringLiteral("10.0.0.1"));
    SearchTabLineEdit* field = s.dialog.searchField();
    QCOMPARE(s.dialog.focusWidget(), field);
    QTest::keyClicks(field, QStringLiteral("10.0"));
    // With the cursor in the middle of the text, a jump to the start or the end would show if the
    // arrow keys acted on the field.
    field->setCursorPosition(2);

    QTest::keyClick(field, Qt::Key_Down); // over the hidden row
    QCOMPARE(s.dialog.selectedName(), QStringLiteral("10.0.0.3"));
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Up);
    QCOMPARE(s.dialog.selectedName(), QStringLiteral("10.0.0.3"));
    QCOMPARE(field->text(), QStringLiteral("10.0"));
    QCOMPARE(field->cursorPosition(), 2);
    QCOMPARE(s.dialog.focusWidget(), field);
}

void TestSearchTabDialog::enterAccepts()
{
    Shown s({QStringLiteral("SBC-A"), QStringLiteral("10.1.1.2")},
            {QStringLiteral("10.1.1.1"), QStringLiteral("10.1.1.2")}, QStringLiteral("10.1.1.2"));
    QTest::keyClicks(s.dialog.searchField(), QStringLiteral("sbc"));
    QTest::keyClick(s.dialog.searchField(), Qt::Key_Return);
    // The name is read after Enter has accepted the dialog, so the selection must still be there
    // for the caller at that point.
    QCOMPARE(s.dialog.result(), int(QDialog::Accepted));
    QCOMPARE(s.dialog.selectedName(), QStringLiteral("SBC-A"));

    // Without a visible row Enter does nothing: only Cancel closes the dialog.
    Shown none({QStringLiteral("SBC-A")}, {QStringLiteral("10.1.1.1")}, QStringLiteral("SBC-A"));
    QTest::keyClicks(none.dialog.searchField(), QStringLiteral("zz"));
    QTest::keyClick(none.dialog.searchField(), Qt::Key_Return);
    QVERIFY(none.dialog.isVisible());
}

QUILLON_TEST_MAIN(TestSearchTabDialog)
#include "tst_searchtabdialog.moc"
