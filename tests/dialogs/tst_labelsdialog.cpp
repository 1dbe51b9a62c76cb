/*
 * Tests the table dialog that edits device labels and stores them as a JSON array under one
 * settings key. Each test starts from a cleared store, optionally puts JSON text into it, edits
 * cells through the table and compares the stored bytes or the parsed array after accept or
 * reject. Together they fix the rules for rows: both cells filled or both empty while editing,
 * incomplete rows left out on saving, and at most 50 rows kept.
 */
#include "dialogs/LabelsDialog.h"
#include "settings/Settings.h"

#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

class TestLabelsDialog final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_ini;

    static Settings* store() { return Settings::instance(); }

    // Reads the raw bytes through a separate QSettings object after a sync, so the tests see what
    // is in the file. An absent key gives an empty array.
    QByteArray storedLabels()
    {
        store()->sync();
        return QSettings(m_ini, QSettings::IniFormat).value(QStringLiteral("SIPFlow/DeviceLabels")).toByteArray();
    }

    static QTableWidget* table(QWidget* dialog) { return dialog->findChild<QTableWidget*>(); }

    static bool okEnabled(QWidget* dialog)
    {
        return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->isEnabled();
    }

    // A cell that was never filled may have no item, so one is created then; the table takes
    // ownership of it.
    static void edit(QWidget* dialog, int row, int column, const QString& text)
    {
        QTableWidget* t = table(dialog);
        if (QTableWidgetItem* item = t->item(row, column))
            item->setText(text);
        else
            t->setItem(row, column, new QTableWidgetItem(text));
    }

    // A cell without an item reads as empty text, so the tests needn't care whether the dialog
    // creates items for blank cells.
    static QString cell(QWidget* dialog, int row, int column)
    {
        const QTableWidgetItem* item = table(dialog)->item(row, column);
        return item ? item->text() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_ini = m_dir.filePath(QStringLiteral("labels.ini"));
        Settings::initWithFile(m_ini);
    }

    void init()
    {
        store()->clear();
        store()->sync();
    }

    void freshStoreWritesEmptyArray()
    {
        LabelsDialog dialog;
        QCOMPARE(table(&dialog)->rowCount(), 50);
        QCOMPARE(table(&dialog)->columnCount(), 2);
        QCOMPARE(table(&dialog)->horizontalHeaderItem(0)->text(), QStringLiteral("IP Address"));
        QCOMPARE(table(&dialog)->verticalHeaderItem(49)->text(), QStringLiteral("50"));
        QVERIFY(okEnabled(&dialog));
        dialog.accept();
        // Accepting an untouched table still stores a JSON array, an empty one, rather than
        // leaving the key out.
        QCOMPARE(storedLabels(), QByteArray("[\n]\n"));
    }

    void rowsWrittenInOrder()
    {
        LabelsDialog dialog;
        // Row 6 is filled before row 1 to show that the output follows the table and not the order
        // of editing. The blank rows between them are skipped, the trailing space in the address
        // is kept and the quotes are escaped.
        edit(&dialog, 6, 0, QStringLiteral("10.0.0.7"));
        edit(&dialog, 6, 1, QStringLiteral("Gateway"));
        edit(&dialog, 1, 0, QStringLiteral("10.0.0.2 "));
        edit(&dialog, 1, 1, QStringLiteral("SBC \"east\""));
        QVERIFY(okEnabled(&dialog));
        dialog.accept();
        QCOMPARE(storedLabels(), QByteArray("[\n"
                                            "    {\n"
                                            "        \"ip\": \"10.0.0.2 \",\n"
                                            "        \"label\": \"SBC \\\"east\\\"\"\n"
                                            "    },\n"
                                            "    {\n"
                                            "        \"ip\": \"10.0.0.7\",\n"
                                            "        \"label\": \"Gateway\"\n"
                                            "    }\n"
                                            "]\n"));
    }

    void incompleteRowDisablesOk()
    {
        LabelsDialog dialog;
        edit(&dialog, 2, 0, QStringLiteral("10.0.0.3"));
        // OK depends on each row having both cells or neither. Row 2 passes through address only,
        // both, a blank label, no label and finally neither, and the button has to follow every
        // step.
        QVERIFY(!okEnabled(&dialog));
        edit(&dialog, 2, 1, QStringLiteral("Proxy"));
        QVERIFY(okEnabled(&dialog));
        edit(&dialog, 2, 1, QStringLiteral(" "));
        QVERIFY(okEnabled(&dialog)); // blanks count as text
        edit(&dialog, 2, 1, QString());
        QVERIFY(!okEnabled(&dialog));
        edit(&dialog, 2, 0, QString());
        QVERIFY(okEnabled(&dialog));
    }

    void storedLabelsLoad_data()
    {
        QTest::addColumn<QByteArray>("storedText");
        QTest::addColumn<QString>("ip0");
        QTest::addColumn<QString>("label0");
        QTest::addColumn<QString>("ip1");
        QTest::addColumn<QString>("label1");
        // The null array means that nothing is stored at all; storedLabelsLoad() tests for it with
        // isNull().
        QTest::newRow("nothing") << QByteArray() << QString() << QString() << QString() << QString();
        QTest::newRow("not json") << QByteArray("10.0.0.1=Proxy") << QString() << QString() << QString() << QString();
        // Valid JSON with an object at the top loads nothing, since the labels must be in an
        // array.
        QTest::newRow("an object") << QByteArray(R"({"ip": "10.0.0.1", "label": "Proxy"})") << QString() << QString()
                                   << QString() << QString();
        QTest::newRow("two labels") << QByteArray(
            R"([{"ip": "10.0.0.1", "label": "Proxy"}, {"label": "B", "ip": "10.0.0.2"}])")
                                    << QStringLiteral("10.0.0.1") << QStringLiteral("Proxy")
                                    << QStringLiteral("10.0.0.2") << QStringLiteral("B");
        // A missing member or one that is not a string, such as the number 5, becomes an empty
        // cell while the other member is still shown.
        QTest::newRow("missing and odd members")
            << QByteArray(R"([{"ip": "10.0.0.1"}, {"ip": 5, "label": "X"}])") << QStringLiteral("10.0.0.1") << QString()
            << QString() << QStringLiteral("X");
        // An element that is not an object still takes up its row, so the second element lands in
        // row 1.
        QTest::newRow("not an object") << QByteArray(R"(["10.0.0.1", {"ip": "a", "label": "b"}])") << QString()
                                       << QString() << QStringLiteral("a") << QStringLiteral("b");
    }

    void storedLabelsLoad()
    {
        QFETCH(QByteArray, storedText);
        QFETCH(QString, ip0);
        QFETCH(QString, label0);
        QFETCH(QString, ip1);
        QFETCH(QString, label1);
        if (!storedText.isNull())
            store()->setDeviceLabels(storedText);
        LabelsDialog dialog;
        QCOMPARE(cell(&dialog, 0, 0), ip0);
        QCOMPARE(cell(&dialog, 0, 1), label0);
        QCOMPARE(cell(&dialog, 1, 0), ip1);
        QCOMPARE(cell(&dialog, 1, 1), label1);
        // Half-filled rows that come from the store don't disable OK, unlike those made by
        // editing; the row with an address but no label covers this.
        QVERIFY(okEnabled(&dialog));
    }

    void incompleteStoredRowIsDroppedAtOk()
    {
        store()->setDeviceLabels(R"([{"ip": "10.0.0.1"}, {"ip": "10.0.0.2", "label": "B"}])");
        LabelsDialog dialog;
        dialog.accept();
        const QJsonDocument doc = QJsonDocument::fromJson(storedLabels());
        // The first entry has no label, so accepting leaves it out and the complete one moves to
        // index 0.
        QCOMPARE(doc.array().size(), 1);
        QCOMPARE(doc.array().at(0).toObject().value(QLatin1String("label")).toString(), QStringLiteral("B"));
    }

    void onlyFiftyRowsKept()
    {
        QJsonArray many;
        // Sixty entries are ten more than the table holds. Numbering starts at 0, so the last one
        // kept is number 49 and the entries from 50 to 59 are gone after accepting.
        for (int i = 0; i < 60; ++i) {
            QJsonObject o;
            o.insert(QLatin1String("ip"), QStringLiteral("10.0.1.%1").arg(i));
            o.insert(QLatin1String("label"), QStringLiteral("dev%1").arg(i));
            many.append(o);
        }
        store()->setDeviceLabels(QJsonDocument(many).toJson());
        LabelsDialog dialog;
        QCOMPARE(cell(&dialog, 49, 1), QStringLiteral("dev49"));
        dialog.accept();
        const QJsonArray written = QJsonDocument::fromJson(storedLabels()).array();
        QCOMPARE(written.size(), 50);
        QCOMPARE(written.last().toObject().value(QLatin1String("ip")).toString(), QStringLiteral("10.0.1.49"));
    }

    void cancelKeepsUnreadableText()
    {
        store()->setDeviceLabels("garbage{");
        LabelsDialog dialog;
        // The edited row is complete and could be saved, so only the cancel keeps it from
        // replacing the stored text.
        edit(&dialog, 0, 0, QStringLiteral("10.0.0.1"));
        edit(&dialog, 0, 1, QStringLiteral("A"));
        dialog.reject();
        QCOMPARE(storedLabels(), QByteArray("garbage{"));
    }
};

QTEST_MAIN(TestLabelsDialog)
#include "tst_labelsdialog.moc"
