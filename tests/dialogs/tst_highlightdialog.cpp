/*
 * Drives the highlight dialog through its widgets and then looks at what it left in the settings
 * file. The helpers find widgets by type or button text, so a test reads as a series of user
 * steps: add, select, pick a colour, accept or reject. Each test starts from a cleared store with
 * a known foreground colour. Tests that need existing keywords put them into the store before
 * building the dialog, and results are read back through a separate QSettings object on the same
 * file.
 */
#include "dialogs/HighlightDialog.h"
#include "settings/Settings.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestHighlightDialog final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_ini;

    static Settings* store() { return Settings::instance(); }

    // Syncs the store first so that pending changes are on disk before the file is opened. Each
    // call destroys the object returned by the previous one, so an older pointer must not be used
    // afterwards; an open group goes with it.
    QSettings* file()
    {
        store()->sync();
        m_file.reset(new QSettings(m_ini, QSettings::IniFormat));
        return m_file.get();
    }
    std::unique_ptr<QSettings> m_file;

    // The key holds the Base64 form of the keyword's UTF-8 bytes: "abc" with "_Color" gives
    // "Highlight/YWJj_Color".
    static QString key(const QString& keyword, const char* suffix)
    {
        return QLatin1String("Highlight/") + QString::fromLatin1(keyword.toUtf8().toBase64()) + QLatin1String(suffix);
    }

    // The text must match exactly, including any mnemonic ampersand. A missing button aborts the
    // whole test program, so callers can use the result without a check.
    static QPushButton* button(QWidget* dialog, const char* text)
    {
        const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
        for (QPushButton* b : buttons) {
            if (b->text() == QLatin1String(text))
                return b;
        }
        qFatal("no button %s", text);
        return nullptr;
    }

    static void add(QWidget* dialog, const QString& keyword)
    {
        dialog->findChild<QLineEdit*>()->setText(keyword);
        button(dialog, "Add")->click();
    }

    static QStringList shown(QWidget* dialog)
    {
        auto* list = dialog->findChild<QListWidget*>();
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts.append(list->item(i)->text());
        return texts;
    }

    // The match is case-sensitive because "abc" and "Abc" are separate entries. An unknown keyword
    // yields a null item, which leaves the list with no current entry.
    static void select(QWidget* dialog, const QString& keyword)
    {
        auto* list = dialog->findChild<QListWidget*>();
        list->setCurrentItem(list->findItems(keyword, Qt::MatchExactly | Qt::MatchCaseSensitive).value(0));
    }

    // Chooses a colour for the current keyword through the dialog's own colour dialog.
    static void pickColor(QWidget* dialog, const QColor& color)
    {
        // The colour button is recognised by having no text, so the dialog must not gain another
        // button without one.
        QPushButton* colorButton = nullptr;
        for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
            if (b->text().isEmpty())
                colorButton = b;
        }
        colorButton->click();
        // The colour dialog is looked up after click() returns, so it has to be open as a child by
        // then without blocking in a loop of its own.
        auto* colors = dialog->findChild<QColorDialog*>();
        QVERIFY(colors);
        colors->setCurrentColor(color);
        colors->accept();
    }

    // Stores the colour and mode only; the keyword appears in the dialog once the test also puts
    // it into the keyword list.
    void storeKeyword(const QString& keyword, QRgb argb, int mode)
    {
        store()->setHighlightColor(keyword, QColor::fromRgba(argb));
        store()->setHighlightMode(keyword, mode);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_ini = m_dir.filePath(QStringLiteral("highlight.ini"));
        Settings::initWithFile(m_ini);
    }

    void init()
    {
        store()->clear();
        // New keywords are expected to start with this foreground colour, so the tests below
        // compare against 0xff203040.
        store()->setValue(QStringLiteral("Window/ForegroundColor"), 0xff203040u);
        store()->sync();
    }

    void addEditRemove()
    {
        HighlightDialog dialog;
        add(&dialog, QStringLiteral("abc"));
        // The repeated keyword must be ignored, while "Abc" counts as new because case matters:
        // four additions give three entries.
        add(&dialog, QStringLiteral("abc"));
        add(&dialog, QStringLiteral("Abc"));
        add(&dialog, QStringLiteral("INVITE"));
        QCOMPARE(shown(&dialog), (QStringList{QStringLiteral("abc"), QStringLiteral("Abc"), QStringLiteral("INVITE")}));

        select(&dialog, QStringLiteral("Abc"));
        pickColor(&dialog, QColor(0x12, 0x34, 0x56));
        dialog.findChild<QComboBox*>()->setCurrentIndex(1);
        // Moving to another entry must not lose the colour and mode just given to "Abc"; both are
        // checked in the file below.
        select(&dialog, QStringLiteral("INVITE"));
        button(&dialog, "Remove")->click();
        QCOMPARE(shown(&dialog), (QStringList{QStringLiteral("abc"), QStringLiteral("Abc")}));
        dialog.accept();

        QSettings* ini = file();
        QCOMPARE(ini->value(QStringLiteral("Highlight/KeywordList")).toStringList(),
                 (QStringList{QStringLiteral("abc"), QStringLiteral("Abc")}));
        // The literal key pins the stored format independently of the key() helper.
        QCOMPARE(ini->value(QStringLiteral("Highlight/YWJj_Color")).toUInt(), 0xff203040u);
        QCOMPARE(ini->value(QStringLiteral("Highlight/YWJj_Mode")).toInt(), 0);
        QCOMPARE(ini->value(key(QStringLiteral("Abc"), "_Color")).toUInt(), 0xff123456u);
        QCOMPARE(ini->value(key(QStringLiteral("Abc"), "_Mode")).toInt(), 1);
        // A keyword added and removed before accepting must leave no keys behind.
        QVERIFY(!ini->contains(key(QStringLiteral("INVITE"), "_Color")));
        QVERIFY(!ini->contains(key(QStringLiteral("INVITE"), "_Mode")));
    }

    void addAfterKeywordModeItemStartsAsLine()
    {
        storeKeyword(QStringLiteral("err"), 0xffff0000u, 1);
        store()->setKeywordList({QStringLiteral("err")});
        HighlightDialog dialog;
        select(&dialog, QStringLiteral("err"));
        QCOMPARE(dialog.findChild<QComboBox*>()->currentIndex(), 1);
        add(&dialog, QStringLiteral("warn"));
        // The new entry becomes the current one and starts in mode 0 instead of taking over mode 1
        // from "err".
        QCOMPARE(dialog.findChild<QComboBox*>()->currentIndex(), 0);
        dialog.accept();
        QSettings* ini = file();
        QCOMPARE(ini->value(key(QStringLiteral("warn"), "_Color")).toUInt(), 0xff203040u);
        QCOMPARE(ini->value(key(QStringLiteral("warn"), "_Mode")).toInt(), 0);
        QCOMPARE(ini->value(key(QStringLiteral("err"), "_Mode")).toInt(), 1);
    }

    void enterInTheFieldAddsWithoutClosing()
    {
        HighlightDialog dialog;
        dialog.show();
        auto* field = dialog.findChild<QLineEdit*>();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("REGISTER"));
        QTest::keyClick(field, Qt::Key_Return);
        // Return in a dialog can press its default button, so this makes sure that the key added
        // the keyword and did not close the window.
        QVERIFY(dialog.isVisible());
        QCOMPARE(shown(&dialog), QStringList{QStringLiteral("REGISTER")});
        // The text stays selected, so typing the next keyword replaces it.
        QCOMPARE(field->selectedText(), QStringLiteral("REGISTER"));
    }

    void updateMovesColourAndMode()
    {
        storeKeyword(QStringLiteral("abc"), 0xff00aa00u, 1);
        store()->setKeywordList({QStringLiteral("abc")});
        HighlightDialog dialog;
        select(&dialog, QStringLiteral("abc"));
        dialog.findChild<QLineEdit*>()->setText(QStringLiteral("xyz"));
        button(&dialog, "Update")->click();
        QCOMPARE(shown(&dialog), QStringList{QStringLiteral("xyz")});
        dialog.accept();
        QSettings* ini = file();
        QCOMPARE(ini->value(QStringLiteral("Highlight/KeywordList")).toStringList(),
                 QStringList{QStringLiteral("xyz")});
        QCOMPARE(ini->value(key(QStringLiteral("xyz"), "_Color")).toUInt(), 0xff00aa00u);
        QCOMPARE(ini->value(key(QStringLiteral("xyz"), "_Mode")).toInt(), 1);
        // After the rename the keys of the old keyword must be gone, or they would stay in the
        // file with no list entry.
        QVERIFY(!ini->contains(QStringLiteral("Highlight/YWJj_Color")));
    }

    void updateOntoAnotherKeywordKeepsBoth()
    {
        store()->setKeywordList({QStringLiteral("a1"), QStringLiteral("b2")});
        HighlightDialog dialog;
        select(&dialog, QStringLiteral("a1"));
        dialog.findChild<QLineEdit*>()->setText(QStringLiteral("b2"));
        button(&dialog, "Update")->click();
        // Renaming "a1" to the existing "b2" would create a duplicate, so the list stays as it is
        // and "b2" becomes the current entry.
        QCOMPARE(shown(&dialog), (QStringList{QStringLiteral("a1"), QStringLiteral("b2")}));
        QCOMPARE(dialog.findChild<QListWidget*>()->currentItem()->text(), QStringLiteral("b2"));
    }

    void removeAllLeavesEmptyList()
    {
        store()->setKeywordList({QStringLiteral("one"), QStringLiteral("two")});
        storeKeyword(QStringLiteral("one"), 0xff0000ffu, 0);
        HighlightDialog dialog;
        select(&dialog, QStringLiteral("one"));
        button(&dialog, "Remove")->click();
        // No entry is selected between the clicks: after a removal the dialog itself must make a
        // remaining one current.
        button(&dialog, "Remove")->click();
        button(&dialog, "Remove")->click(); // nothing left: no effect
        QVERIFY(shown(&dialog).isEmpty());
        dialog.accept();
        QSettings* ini = file();
        ini->beginGroup(QStringLiteral("Highlight"));
        // The list key is still written when empty, and the colour and mode stored for "one" have
        // to be gone.
        QCOMPARE(ini->allKeys(), QStringList{QStringLiteral("KeywordList")});
        QVERIFY(ini->value(QStringLiteral("KeywordList")).toStringList().isEmpty());
    }

    void cancelLeavesStoreAsItWas()
    {
        store()->setKeywordList({QStringLiteral("keep")});
        storeKeyword(QStringLiteral("keep"), 0xff112233u, 1);
        // The starting values must be on disk before the bytes are taken, or a later sync would
        // change the file by itself.
        store()->sync();
        QFile before(m_ini);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        {
            HighlightDialog dialog;
            add(&dialog, QStringLiteral("new"));
            select(&dialog, QStringLiteral("keep"));
            button(&dialog, "Remove")->click();
            dialog.reject();
        }
        // The dialog is already destroyed here, so this sync would flush anything it had put into
        // the store despite the cancel.
        store()->sync();
        QFile after(m_ini);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
    }

    void slashInBase64RoundTrips()
    {
        // "ab?" is "YWI/" in Base64: its keys sit in a subgroup of Highlight.
        const QString keyword = QStringLiteral("ab?");
        {
            HighlightDialog dialog;
            add(&dialog, keyword);
            pickColor(&dialog, QColor(0xaa, 0xbb, 0xcc));
            dialog.findChild<QComboBox*>()->setCurrentIndex(1);
            dialog.accept();
        }
        // QSettings treats the slash as a group separator, so the last part of this key is just
        // "_Color".
        QVERIFY(file()->contains(QStringLiteral("Highlight/YWI/_Color")));
        HighlightDialog again;
        select(&again, keyword);
        QCOMPARE(again.findChild<QComboBox*>()->currentIndex(), 1);
        // Accepting without a change has to read the nested keys and write the same colour back.
        again.accept();
        QCOMPARE(file()->value(QStringLiteral("Highlight/YWI/_Color")).toUInt(), 0xffaabbccu);
    }

    void reopenShowsSortedOpaque()
    {
        store()->setKeywordList({QStringLiteral("zeta"), QStringLiteral("Beta"), QStringLiteral("alpha")});
        storeKeyword(QStringLiteral("zeta"), 0x80102030u, 0);
        HighlightDialog dialog;
        // Capitals sort before small letters, so "Beta" comes ahead of "alpha".
        QCOMPARE(shown(&dialog),
                 (QStringList{QStringLiteral("Beta"), QStringLiteral("alpha"), QStringLiteral("zeta")}));
        select(&dialog, QStringLiteral("zeta"));
        const QColor preview = dialog.findChild<QLabel*>()->palette().color(QPalette::WindowText);
        // The stored alpha of 0x80 is dropped for display, while red, green and blue stay 0x10,
        // 0x20 and 0x30.
        QCOMPARE(preview.alpha(), 255);
        QCOMPARE(preview.rgb(), QColor(0x10, 0x20, 0x30).rgb());
    }

    void modeWithoutKeywordStoresNothing()
    {
        HighlightDialog dialog;
        dialog.findChild<QComboBox*>()->setCurrentIndex(1);
        dialog.accept();
        QCOMPARE(file()->value(QStringLiteral("Highlight/KeywordList")).toStringList(), QStringList());
        QSettings* ini = file();
        ini->beginGroup(QStringLiteral("Highlight"));
        // With no current entry the mode change has nothing to belong to, so no mode key may
        // appear, not even one for an empty keyword.
        QCOMPARE(ini->allKeys(), QStringList{QStringLiteral("KeywordList")});
    }
};

QTEST_MAIN(TestHighlightDialog)
#include "tst_highlightdialog.moc"
