/*
 * Drives a status bar through its setters and right clicks, then compares the label markup, the
 * status values that reach the settings file, and the menu and signals that follow. A slot ending
 * in _data fills a table, and its partner runs once for each row with a fresh bar. Expected markup
 * is spelled out in full, with v() for the highlighted values, so even one blank more or less in a
 * label fails. stored() reads the file behind Settings, which ties these tests to the temporary
 * configuration of the test support.
 */
#include "app/StatusBar.h"
#include "settings/Settings.h"

#include "TestMain.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Expected markup of a highlighted value. The blank after the opening tag is part of the compared
// text, so v("ON") holds a blank and then ON between the tags.
QString v(const QString& text)
{
    return QStringLiteral("<b style=\"color:#e75d13;\"> ") + text + QStringLiteral("</b>");
}

} // namespace

class TestStatusBar : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initialTexts();
    void lineColumnAndTotals();
    void listenerState_data();
    void listenerState();
    void writeLog();
    void webConnection_data();
    void webConnection();
    void contextMenu_data();
    void contextMenu();

private:
    QVariant stored(const QString& key);
};

// Syncs the settings, then opens the file with a QSettings of its own, so the answer is what was
// written out and not just what the bar asked for. A key absent from the file gives an invalid
// QVariant, which toBool() turns into false.
QVariant TestStatusBar::stored(const QString& key)
{
    Settings::instance()->sync();
    return QSettings(TestSupport::TemporaryConfiguration::current()->settingsFile(), QSettings::IniFormat).value(key);
}

void TestStatusBar::initialTexts()
{
    // No setter is called before the comparisons: a new bar by itself shows UDP as the listener,
    // OFF for both switches and zeros for the counters.
    StatusBar bar;
    QCOMPARE(bar.listenerWidget()->text(), QStringLiteral("&nbsp;&nbsp;Syslog Listener: ") + v(QStringLiteral("UDP"))
                                               + QStringLiteral("&nbsp;&nbsp;"));
    QCOMPARE(bar.writeLogWidget()->text(),
             QStringLiteral("&nbsp;&nbsp;Write Log: ") + v(QStringLiteral("OFF")) + QStringLiteral("&nbsp;&nbsp;"));
    QCOMPARE(bar.webConnectionWidget()->text(), QStringLiteral("&nbsp;&nbsp;Web Connection: ")
                                                    + v(QStringLiteral("OFF")) + QStringLiteral("&nbsp;&nbsp;"));
    QCOMPARE(bar.totalsWidget()->text(), QStringLiteral("&nbsp;&nbsp;Total: ") + v(QStringLiteral("0"))
                                             + QStringLiteral("&nbsp; Error: ") + v(QStringLiteral("0"))
                                             + QStringLiteral("&nbsp; Warning: ") + v(QStringLiteral("0")));
    QCOMPARE(bar.lineColumnWidget()->text(), QStringLiteral(" Line: ") + v(QStringLiteral("0"))
                                                 + QStringLiteral("&nbsp; Column: ") + v(QStringLiteral("0"))
                                                 + QStringLiteral(" "));
    // The first display stores both status keys.
    QCOMPARE(stored(QStringLiteral("Status/SyslogListener")).toBool(), true);
    QCOMPARE(stored(QStringLiteral("Status/FileWriter")).toBool(), false);

    // Permanent widgets sit right of the line/column label, totals rightmost.
    bar.resize(1200, 30);
    // The x positions compared below come from the layout, so the bar has to be shown and exposed
    // before they mean anything.
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QVERIFY(bar.lineColumnWidget()->x() < bar.listenerWidget()->x());
    QVERIFY(bar.listenerWidget()->x() < bar.writeLogWidget()->x());
    QVERIFY(bar.writeLogWidget()->x() < bar.webConnectionWidget()->x());
    QVERIFY(bar.webConnectionWidget()->x() < bar.totalsWidget()->x());
    // The labels carry markup and non-breaking blanks, so the format is pinned to rich text and
    // not left to detection.
    QCOMPARE(bar.lineColumnWidget()->textFormat(), Qt::RichText);
}

void TestStatusBar::lineColumnAndTotals()
{
    StatusBar bar;
    // Six digits here and seven in the totals below show that numbers appear without group
    // separators.
    bar.setLineColumn(123456, 7);
    QCOMPARE(bar.lineColumnWidget()->text(), QStringLiteral(" Line: ") + v(QStringLiteral("123456"))
                                                 + QStringLiteral("&nbsp; Column: ") + v(QStringLiteral("7"))
                                                 + QStringLiteral(" "));
    bar.setTotals(1234567, 12, 3);
    QCOMPARE(bar.totalsWidget()->text(), QStringLiteral("&nbsp;&nbsp;Total: ") + v(QStringLiteral("1234567"))
                                             + QStringLiteral("&nbsp; Error: ") + v(QStringLiteral("12"))
                                             + QStringLiteral("&nbsp; Warning: ") + v(QStringLiteral("3")));
}

void TestStatusBar::listenerState_data()
{
    QTest::addColumn<bool>("udp");
    QTest::addColumn<bool>("tcp");
    QTest::addColumn<bool>("wireshark");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("status");
    // The stored status is true when UDP or TCP is on. Capture by itself shows Wireshark but
    // stores false, while TCP with capture stores true. Names are joined with a plus sign in the
    // fixed order UDP, TCP, Wireshark.
    QTest::newRow("none") << false << false << false << QStringLiteral("OFF") << false;
    QTest::newRow("udp") << true << false << false << QStringLiteral("UDP") << true;
    QTest::newRow("tcp") << false << true << false << QStringLiteral("TCP") << true;
    QTest::newRow("capture only") << false << false << true << QStringLiteral("Wireshark") << false;
    QTest::newRow("udp+tcp") << true << true << false << QStringLiteral("UDP+TCP") << true;
    QTest::newRow("tcp+capture") << false << true << true << QStringLiteral("TCP+Wireshark") << true;
    QTest::newRow("all") << true << true << true << QStringLiteral("UDP+TCP+Wireshark") << true;
}

void TestStatusBar::listenerState()
{
    QFETCH(bool, udp);
    QFETCH(bool, tcp);
    QFETCH(bool, wireshark);
    QFETCH(QString, shown);
    QFETCH(bool, status);
    StatusBar bar;
    bar.setListenerState(udp, tcp, wireshark);
    QCOMPARE(bar.listenerWidget()->text(),
             QStringLiteral("&nbsp;&nbsp;Syslog Listener: ") + v(shown) + QStringLiteral("&nbsp;&nbsp;"));
    QCOMPARE(stored(QStringLiteral("Status/SyslogListener")).toBool(), status);
}

void TestStatusBar::writeLog()
{
    StatusBar bar;
    bar.setWriteLog(true);
    QCOMPARE(bar.writeLogWidget()->text(),
             QStringLiteral("&nbsp;&nbsp;Write Log: ") + v(QStringLiteral("ON")) + QStringLiteral("&nbsp;&nbsp;"));
    QCOMPARE(stored(QStringLiteral("Status/FileWriter")).toBool(), true);
    // Switching off after the stored true shows that the key is overwritten, which a new bar that
    // is already OFF could not show.
    bar.setWriteLog(false);
    QCOMPARE(stored(QStringLiteral("Status/FileWriter")).toBool(), false);
}

void TestStatusBar::webConnection_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // An empty text reads OFF. Up to 20 characters stay as they are; from 21 on the first 17 are
    // kept and three dots follow, which makes 20 again. The last row has 24 characters and is cut
    // after "-w", so the count of other connections goes too.
    QTest::newRow("empty") << QString() << QStringLiteral("OFF");
    QTest::newRow("short") << QStringLiteral("10.0.0.1-web") << QStringLiteral("10.0.0.1-web");
    QTest::newRow("20 chars") << QStringLiteral("12345678901234567890") << QStringLiteral("12345678901234567890");
    QTest::newRow("21 chars") << QStringLiteral("123456789012345678901") << QStringLiteral("12345678901234567...");
    QTest::newRow("others") << QStringLiteral("192.168.100.200-web (+2)") << QStringLiteral("192.168.100.200-w...");
}

void TestStatusBar::webConnection()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    StatusBar bar;
    bar.setWebConnection(text);
    QCOMPARE(bar.webConnectionWidget()->text(),
             QStringLiteral("&nbsp;&nbsp;Web Connection: ") + v(shown) + QStringLiteral("&nbsp;&nbsp;"));
}

void TestStatusBar::contextMenu_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("opens");
    // An empty choice goes with the rows where no menu may open; the test then expects neither
    // signal.
    QTest::newRow("line/column label") << QStringLiteral("lineColumn") << QString() << false;
    QTest::newRow("listener label") << QStringLiteral("listener") << QString() << false;
    QTest::newRow("totals, errors") << QStringLiteral("totals") << QStringLiteral("Find errors") << true;
    QTest::newRow("totals, warnings") << QStringLiteral("totals") << QStringLiteral("Find warnings") << true;
    QTest::newRow("just left of totals") << QStringLiteral("gap") << QStringLiteral("Find errors") << true;
}

void TestStatusBar::contextMenu()
{
    QFETCH(QString, where);
    QFETCH(QString, choice);
    QFETCH(bool, opens);

    QMainWindow window;
    // The bar is made on the heap because setStatusBar() hands it to the window, which deletes it.
    auto* bar = new StatusBar(&window);
    window.setStatusBar(bar);
    bar->setTotals(1, 2, 3);
    window.resize(1400, 300);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The spies are attached before the click, since a signal sent earlier would not be counted.
    QSignalSpy errSpy(bar, &StatusBar::findErrTriggered);
    QSignalSpy warnSpy(bar, &StatusBar::findWarnTriggered);

    QWidget* target = bar;
    QPoint pos;
    if (where == QLatin1String("lineColumn")) {
        target = bar->lineColumnWidget();
        pos = QPoint(5, target->height() / 2);
    } else if (where == QLatin1String("listener")) {
        target = bar->listenerWidget();
        pos = QPoint(5, target->height() / 2);
    } else if (where == QLatin1String("totals")) {
        target = bar->totalsWidget();
        pos = QPoint(target->width() / 2, target->height() / 2);
    } else {
        // A point 20 pixels left of the totals label, which relies on that label being the
        // rightmost. The event goes straight to the bar here, not through a label.
        pos = QPoint(bar->width() - bar->totalsWidget()->width() - 20, bar->height() / 2);
    }

    bool shown = false;
    // Queued before the click is sent, so it runs in whichever event loop turns first: one that
    // the open menu runs inside sendEvent(), or the processEvents() call below. Without it a menu
    // with its own loop would block the test.
    QTimer::singleShot(0, this, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no popup open, shown stays false, which is what the rows with opens set to false
        // expect.
        if (!menu)
            return;
        shown = true;
        const QList<QAction*> entries = menu->actions();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0)->text(), QStringLiteral("Find errors"));
        QCOMPARE(entries.at(1)->text(), QStringLiteral("Find warnings"));
        for (QAction* entry : entries) {
            if (entry->text() == choice)
                entry->trigger();
        }
        // Closes the menu even when no entry matched the choice, so that a menu loop can end and
        // sendEvent() can return.
        menu->close();
    });
    // A right click goes to the label first and reaches the status bar when the label ignores it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, target->mapToGlobal(pos));
    QApplication::sendEvent(target, &event);
    QApplication::processEvents();

    QCOMPARE(shown, opens);
    // The chosen entry must send its signal exactly once and the other signal must stay silent;
    // with an empty choice both counts are 0.
    QCOMPARE(errSpy.count(), choice == QLatin1String("Find errors") ? 1 : 0);
    QCOMPARE(warnSpy.count(), choice == QLatin1String("Find warnings") ? 1 : 0);
}

QUILLON_TEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
