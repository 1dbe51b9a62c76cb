/*
 * Tests SearchLineEdit, a line edit with search options, a remembered history and a hint. The four
 * constructor flags set the entries of its options menu, and setters and menu entries report
 * changes by signals. Pressing Return puts the current text into the history, which in turn feeds
 * the completer, so the history and completion tests drive the box with setText() and key clicks.
 * Tests that depend on focus or on a popup first wait until the window is really shown or active.
 */
#include "settings/Settings.h"
#include "views/SearchLineEdit.h"

#include "TestMain.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QFile>
#include <QMenu>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

class TestSearchLineEdit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void optionsFollowConstructor();
    void settersSignalOnlyOnChange();
    void menuEntriesEmit();
    void pasteKeepsFirstLine();
    void programTextKeepsLineFeeds();
    void historyKeepsTwentyNewest();
    void historyDoesNotReorder();
    void emptyReturnIsRemembered();
    void hintOnlyWithoutFocus();
    void completion_data();
    void completion();
    void magnifierPlacement();
    void darkMagnifier();
};

void TestSearchLineEdit::initTestCase()
{
    QApplication::setCursorFlashTime(0); // a blinking cursor would make screen grabs differ
}

void TestSearchLineEdit::optionsFollowConstructor()
{
    // The flags come in the same order as the menu entries: case, whole words, regular
    // expressions, unfiltered completion. Other code picks entries by this index, so the order is
    // part of what is tested.
    SearchLineEdit box(true, false, true, false);
    const QList<QAction*> entries = box.optionsMenuWidget()->actions();
    QCOMPARE(entries.size(), 4);
    const QStringList texts{QStringLiteral("Case Sensitive"), QStringLiteral("Whole Words Only"),
                            QStringLiteral("Use Regular Expressions"), QStringLiteral("Unfiltered Completion")};
    const QList<bool> checks{true, false, true, false};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(entries.at(i)->text(), texts.at(i));
        QVERIFY(entries.at(i)->isCheckable());
        QCOMPARE(entries.at(i)->isChecked(), checks.at(i));
    }
    QCOMPARE(box.historyCompleter()->completionMode(), QCompleter::PopupCompletion);
    // Asks through the base class, because the completer must be installed in QLineEdit itself to
    // react to typing and not just be held by the derived class.
    QCOMPARE(static_cast<QLineEdit&>(box).completer(), box.historyCompleter());

    SearchLineEdit unfiltered(false, false, false, true);
    QCOMPARE(unfiltered.historyCompleter()->completionMode(), QCompleter::UnfilteredPopupCompletion);
}

void TestSearchLineEdit::settersSignalOnlyOnChange()
{
    SearchLineEdit box(false, true, false, false);
    QSignalSpy cs(&box, &SearchLineEdit::caseSensitiveToggled);
    QSignalSpy ww(&box, &SearchLineEdit::wholeWordsToggled);
    QSignalSpy re(&box, &SearchLineEdit::regularExpressionsToggled);

    // Each setter first gets the value the box already has, which must stay silent. Whole words
    // starts on, so its quiet call passes true and its real change passes false.
    box.setCaseSensitive(false);
    box.setWholeWords(true);
    box.setRegularExpressions(false);
    QCOMPARE(cs.count() + ww.count() + re.count(), 0);

    box.setCaseSensitive(true);
    box.setWholeWords(false);
    box.setRegularExpressions(true);
    QCOMPARE(cs.count(), 1);
    QCOMPARE(cs.at(0).at(0).toBool(), true);
    QCOMPARE(ww.count(), 1);
    QCOMPARE(ww.at(0).at(0).toBool(), false);
    QCOMPARE(re.count(), 1);
    QCOMPARE(re.at(0).at(0).toBool(), true);
}

void TestSearchLineEdit::menuEntriesEmit()
{
    SearchLineEdit box(false, false, false, false);
    QSignalSpy uc(&box, &SearchLineEdit::unfilteredCompletionToggled);
    QSignalSpy ww(&box, &SearchLineEdit::wholeWordsToggled);
    const QList<QAction*> entries = box.optionsMenuWidget()->actions();
    // Index 3 is the unfiltered completion entry. Triggering it has to emit the signal and also
    // switch the completer's mode at once; a second trigger switches it back.
    entries.at(3)->trigger();
    QCOMPARE(uc.count(), 1);
    QCOMPARE(uc.at(0).at(0).toBool(), true);
    QCOMPARE(box.historyCompleter()->completionMode(), QCompleter::UnfilteredPopupCompletion);
    entries.at(3)->trigger();
    QCOMPARE(box.historyCompleter()->completionMode(), QCompleter::PopupCompletion);
    entries.at(1)->trigger();
    QCOMPARE(ww.count(), 1);
}

void TestSearchLineEdit::pasteKeepsFirstLine()
{
    SearchLineEdit box(false, false, false, false);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.setFocus();
    // Only the part before the line feed may arrive in the box. This cut applies to pasting:
    // programTextKeepsLineFeeds() shows that setText() leaves the same character in place.
    QApplication::clipboard()->setText(QStringLiteral("INVITE sip:100\nsecond line"));
    QTest::keySequence(&box, QKeySequence::Paste);
    QCOMPARE(box.text(), QStringLiteral("INVITE sip:100"));

    // Typing after the cut goes on normally.
    QTest::keyClicks(&box, QStringLiteral("@x"));
    QCOMPARE(box.text(), QStringLiteral("INVITE sip:100@x"));
}

void TestSearchLineEdit::programTextKeepsLineFeeds()
{
    SearchLineEdit box(false, false, false, false);
    box.setText(QStringLiteral("a\nb"));
    QCOMPARE(box.text(), QStringLiteral("a\nb"));
}

void TestSearchLineEdit::historyKeepsTwentyNewest()
{
    SearchLineEdit box(false, false, false, false);
    // Enters "text 0" to "text 20", one more than the limit of twenty. The newest comes first, so
    // "text 20" leads, "text 1" is last and "text 0" has been dropped. The completer's model must
    // shrink along with the list.
    for (int i = 0; i < 21; ++i) {
        box.setText(QStringLiteral("text %1").arg(i));
        QTest::keyClick(&box, Qt::Key_Return);
    }
    const QStringList history = box.searchHistory();
    QCOMPARE(history.size(), 20);
    QCOMPARE(history.first(), QStringLiteral("text 20"));
    QCOMPARE(history.last(), QStringLiteral("text 1"));
    QCOMPARE(box.historyCompleter()->model()->rowCount(), 20);
}

void TestSearchLineEdit::historyDoesNotReorder()
{
    SearchLineEdit box(false, false, false, false);
    // The second "one" is already known and stays at the end instead of moving to the front. "One"
    // differs in case, so it counts as new and goes first.
    for (const char* t : {"one", "two", "three", "one", "One"}) {
        box.setText(QString::fromLatin1(t));
        QTest::keyClick(&box, Qt::Key_Return);
    }
    QCOMPARE(box.searchHistory(), (QStringList{QStringLiteral("One"), QStringLiteral("three"), QStringLiteral("two"),
                                               QStringLiteral("one")}));
}

// An empty text is stored like any other, and the second Return adds nothing because the empty
// entry is already there. The result is one empty string, not an empty list.
void TestSearchLineEdit::emptyReturnIsRemembered()
{
    SearchLineEdit box(false, false, false, false);
    QTest::keyClick(&box, Qt::Key_Return);
    QTest::keyClick(&box, Qt::Key_Return);
    QCOMPARE(box.searchHistory(), QStringList{QString()});
}

void TestSearchLineEdit::hintOnlyWithoutFocus()
{
    QWidget window;
    auto* box = new SearchLineEdit(false, false, false, false, &window);
    auto* other = new QLineEdit(&window);
    box->setGeometry(0, 0, 160, 26);
    other->setGeometry(0, 30, 160, 26);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Grabs the box with the given hint. Comparing a grab with a hint to one without tells whether
    // the hint is drawn, with no need to know its colour or position. Each call sets its own hint,
    // so the order of two calls in one comparison does not matter.
    auto grabWith = [box](const QString& hint) {
        box->setHint(hint);
        return box->grab().toImage();
    };

    other->setFocus();
    QTRY_VERIFY(!box->hasFocus());
    QVERIFY(grabWith(QStringLiteral("<type text>")) != grabWith(QString()));

    // Typed text hides the hint too.
    box->setText(QStringLiteral("x"));
    QCOMPARE(grabWith(QStringLiteral("<type text>")), grabWith(QString()));
    // Empties the box again, so that in the last step focus is the only thing that can hide the
    // hint.
    box->clear();

    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    QCOMPARE(grabWith(QStringLiteral("<type text>")), grabWith(QString()));
}

void TestSearchLineEdit::completion_data()
{
    QTest::addColumn<bool>("unfiltered");
    QTest::addColumn<int>("offered");
    // Typing "ap" matches apple and apricot, so the filtered mode offers 2 entries. The unfiltered
    // mode offers the whole history, all 4.
    QTest::newRow("filtered") << false << 2;
    QTest::newRow("unfiltered") << true << 4;
}

void TestSearchLineEdit::completion()
{
    QFETCH(bool, unfiltered);
    QFETCH(int, offered);
    SearchLineEdit box(false, false, false, unfiltered);
    for (const char* t : {"apple", "banana", "apricot", "cherry"}) {
        box.setText(QString::fromLatin1(t));
        QTest::keyClick(&box, Qt::Key_Return);
    }
    // The last word entered is still in the box after Return, so it has to be cleared or the typed
    // letters would be appended to it.
    box.clear();
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    box.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&box));
    box.setFocus();
    QTest::keyClicks(&box, QStringLiteral("ap"));
    QCompleter* completer = box.historyCompleter();
    QTRY_VERIFY(completer->popup()->isVisible());
    QCOMPARE(completer->popup()->model()->rowCount(), offered);
    completer->popup()->hide();
}

void TestSearchLineEdit::magnifierPlacement()
{
    SearchLineEdit box(false, false, false, false);
    const int iconWidth = box.magnifier()->iconSize().width();
    // The text must start to the right of the icon, hence a left margin of the icon's width plus 3
    // pixels.
    QCOMPARE(box.textMargins().left(), iconWidth + 3);
    QCOMPARE(box.magnifier()->styleSheet(),
             QStringLiteral("QToolButton { border: none; padding: 0px; margin-left: 1px; }"));
    box.resize(160, 40);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // Centres the icon vertically and moves it up by one pixel: an icon 16 high in a box of 40
    // gives (40 - 16) / 2 - 1 = 11. The box is made taller than usual so that the result is
    // clearly above zero, and a position that was never set could not pass.
    const int expected = (box.height() - box.magnifier()->iconSize().height()) / 2 - 1;
    QVERIFY(expected > 0);
    QCOMPARE(box.magnifier()->y(), expected);
}

void TestSearchLineEdit::darkMagnifier()
{
    if (!QFile::exists(QStringLiteral(":/images/Magnifying-dark.png")))
        QSKIP("icon resources not built in");
    const auto image = [](const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); };
    for (const bool dark : {false, true}) {
        // The theme is set before each box is built, since a new box picks its icon by the current
        // setting. Icon size and text margin are compared with the picture of that theme, as the
        // two pictures need not be equally large.
        Settings::instance()->setDarkTheme(dark);
        SearchLineEdit box(false, false, false, false);
        const QString name =
            dark ? QStringLiteral(":/images/Magnifying-dark.png") : QStringLiteral(":/images/Magnifying.png");
        QCOMPARE(image(box.magnifier()->icon()), image(QIcon(name)));
        QCOMPARE(box.magnifier()->iconSize(), QPixmap(name).size());
        QCOMPARE(box.textMargins().left(), QPixmap(name).width() + 3);
    }
    // This class has no init() that resets the settings, so the test puts the light theme back
    // itself.
    Settings::instance()->setDarkTheme(false);
}

QUILLON_TEST_MAIN(TestSearchLineEdit)
#include "tst_searchlineedit.moc"
