/*
 * Types into the go-to-line dialog, clicks a button and checks both the gotoLine signal and the
 * dialog's result. OK emits exactly once, with 0 when the text gives no usable number; Cancel
 * emits nothing.
 */
#include "views/GotoLineDialog.h"

#include "TestMain.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

class TestGotoLineDialog final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void okEmits_data();
    void okEmits();
    void cancelEmitsNothing();
};

void TestGotoLineDialog::okEmits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("line");
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("number") << "12" << 12;
    // Fifteen digits do not fit an int, so the line is 0, as for empty input.
    QTest::newRow("beyond int") << "999999999999999" << 0;
    // The "x" is refused as it is typed, which leaves "42" in the field.
    QTest::newRow("letters are masked out") << "4x2" << 42;
}

void TestGotoLineDialog::okEmits()
{
    QFETCH(QString, typed);
    QFETCH(int, line);
    GotoLineDialog dialog(nullptr);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Go To Line"));
    QSignalSpy spy(&dialog, &GotoLineDialog::gotoLine);
    dialog.show();
    QTest::keyClicks(dialog.lineEdit(), typed);
    // click() runs the connected slots before it returns, so the signal and the result can be
    // checked without an event loop.
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), line);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestGotoLineDialog::cancelEmitsNothing()
{
    GotoLineDialog dialog(nullptr);
    QSignalSpy spy(&dialog, &GotoLineDialog::gotoLine);
    dialog.show();
    // A valid number is typed first, so the missing signal is due to Cancel and not to an empty
    // field.
    QTest::keyClicks(dialog.lineEdit(), QStringLiteral("5"));
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    QCOMPARE(spy.count(), 0);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

QUILLON_TEST_MAIN(TestGotoLineDialog)
#include "tst_gotolinedialog.moc"
