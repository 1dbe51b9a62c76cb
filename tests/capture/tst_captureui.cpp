/*
 * Puts the capture dialog and the windowed conversion of capture files through their paces with
 * made-up input. Dialogs get an invented interface list and are operated through their real
 * buttons, while conversion errors are gathered by a callback instead of a message box. Remembered
 * choices go through the shared Settings instance, so initTestCase has to point it at a temporary
 * ini file before any test touches it.
 */
#include "PcapFiles.h"
#include "StandIn.h"

#include "reception/capture/ui/CaptureDialog.h"
#include "reception/capture/ui/CaptureFileConversion.h"
#include "settings/Settings.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

QList<TsharkInterface> interfaces(const QStringList& spec)
{
    QList<TsharkInterface> list;
    int index = 1;
    for (const QString& s : spec)
        list.append({index++, s.section(u' ', 0, 0), s.section(u' ', 1)});
    return list;
}

// Compares the whole label, and gives nullptr when no button carries it.
QPushButton* button(QDialog& dialog, const QString& text)
{
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// An empty string means that no radio button is checked, as the row without interfaces expects.
QString checkedText(QDialog& dialog)
{
    for (QRadioButton* b : dialog.findChildren<QRadioButton*>()) {
        if (b->isChecked())
            return b->text();
    }
    return {};
}

} // namespace

class TestCaptureUi final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void preselection_data();
    void preselection();
    void startStoresTheChoice();
    void cancelStoresNothing();
    void conversionErrors_data();
    void conversionErrors();
    void conversionOfARealCapture();

private:
    QTemporaryDir m_dir;
};

void TestCaptureUi::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Settings::initWithFile(m_dir.filePath(QStringLiteral("t.ini")));
    // Child processes inherit HOME, so a real tshark doesn't pick up the profile of whoever runs
    // the tests.
    qputenv("HOME", m_dir.filePath(QStringLiteral("home")).toUtf8());
}

void TestCaptureUi::init()
{
    // Runs before each data row too, so the path set by conversionErrors lasts for its own row
    // only.
    Tshark::setStandInForTests(QString());
}

void TestCaptureUi::preselection_data()
{
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("checked");

    const QStringList two{QStringLiteral("eth0 10.1.2.3"), QStringLiteral("eth1 10.9.9.9")};
    QTest::newRow("remembered") << "eth1 (10.9.9.9)" << two << "eth1 (10.9.9.9)";
    QTest::newRow("address changed") << "eth1 (10.9.9.8)" << two << "eth0 (10.1.2.3)";
    QTest::newRow("case matters") << "ETH1 (10.9.9.9)" << two << "eth0 (10.1.2.3)";
    QTest::newRow("nothing remembered") << "" << two << "eth0 (10.1.2.3)";
    QTest::newRow("nothing offered") << "eth1 (10.9.9.9)" << QStringList() << "";
}

void TestCaptureUi::preselection()
{
    QFETCH(QString, remembered);
    QFETCH(QStringList, offered);
    QFETCH(QString, checked);
    Settings::instance()->setCaptureInterface(remembered);
    CaptureDialog dialog(interfaces(offered));
    QCOMPARE(checkedText(dialog), checked);
    // A preselected button is not yet a choice; the index stays -1 until Start is clicked.
    QCOMPARE(dialog.interfaceIndex(), -1);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Capture traffic"));
    QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
}

void TestCaptureUi::startStoresTheChoice()
{
    Settings::instance()->setCaptureInterface(QString());
    QList<TsharkInterface> offered =
        interfaces({QStringLiteral("eth0 10.1.2.3"), QStringLiteral("eth1 10.9.9.9, 2001:db8::1")});
    // 7 is neither the list position (1) nor the number given by interfaces() (2), so only the
    // interface's own index passes the check below.
    offered[1].index = 7;
    CaptureDialog dialog(offered);
    dialog.show();
    dialog.findChildren<QRadioButton*>().at(1)->click();
    QPushButton* start = button(dialog, QStringLiteral("Start"));
    QVERIFY(start);
    start->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.interfaceIndex(), 7);
    // Stored in the form that preselection compares with, so the next dialog can find it again.
    QCOMPARE(Settings::instance()->captureInterface(), QStringLiteral("eth1 (10.9.9.9, 2001:db8::1)"));
}

void TestCaptureUi::cancelStoresNothing()
{
    Settings::instance()->setCaptureInterface(QStringLiteral("before"));
    CaptureDialog dialog(interfaces({QStringLiteral("eth0 10.1.2.3")}));
    dialog.show();
    button(dialog, QStringLiteral("Cancel"))->click();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.interfaceIndex(), -1);
    QCOMPARE(Settings::instance()->captureInterface(), QStringLiteral("before"));
}

void TestCaptureUi::conversionErrors_data()
{
    QTest::addColumn<QByteArray>("script"); // empty: no tshark at all
    QTest::addColumn<QString>("message");

    QTest::newRow("no tshark") << QByteArray() << "Can't find Wireshark executable.";
    // The script answers a version query with success and fails on other calls, so the error comes
    // from the conversion itself.
    QTest::newRow("tshark fails")
        << QByteArray("[ \"$1\" = --version ] && exit 0\necho 'tshark: The file appears to be damaged.' >&2; exit 2")
        << "Failed to parse Wireshark capture file.\n\ntshark: The file appears to be damaged.";
}

void TestCaptureUi::conversionErrors()
{
    QFETCH(QByteArray, script);
    QFETCH(QString, message);
    // Each row gets a folder named after its tag, "no tshark" becoming "no_tshark"; that one stays
    // empty because its script is empty.
    const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'_'));
    QDir().mkpath(folder);
    if (!script.isEmpty())
        writeStandIn(folder, script);
    Tshark::setStandInForTests(folder + QStringLiteral("/tshark"));

    QWidget window;
    // An unusual cursor and a filled output string make it visible if a failed call leaves either
    // in the wrong state.
    window.setCursor(Qt::IBeamCursor);
    QString converted = QStringLiteral("left over");
    QStringList shown;
    QVERIFY(!convertCaptureFile(&window, m_dir.filePath(QStringLiteral("any.pcap")), converted,
                                [&shown](const QString& text) { shown << text; }));
    QCOMPARE(shown, QStringList{message});
    QVERIFY(converted.isEmpty());
    QCOMPARE(window.cursor().shape(), Qt::IBeamCursor);
}

void TestCaptureUi::conversionOfARealCapture()
{
    if (realTshark().isEmpty())
        QSKIP("tshark is not installed");
    // The priority 134 is 16 * 8 + 6, local0.info.
    PcapFiles::Packet p;
    p.payload = "<134>Jan  1 00:00:00 host converted";
    const QString path = m_dir.filePath(QStringLiteral("real.pcapng"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(PcapFiles::pcapng({p}));
    // Closing flushes the buffer, so another process reading the path sees the whole capture.
    f.close();

    QWidget window;
    window.show();
    QString converted;
    // QFAIL leaves only the lambda; the QVERIFY around the call is what ends the test.
    QVERIFY(convertCaptureFile(&window, path, converted, [](const QString& text) { QFAIL(qPrintable(text)); }));
    QFile text(converted);
    QVERIFY(text.open(QIODevice::ReadOnly));
    QVERIFY(text.readAll().endsWith("host converted\n"));
    QCOMPARE(window.cursor().shape(), Qt::ArrowCursor);
}

QTEST_MAIN(TestCaptureUi)
#include "tst_captureui.moc"
