/*
 * Drives real main windows with UDP, TCP and file input and checks what comes out: tabs, totals,
 * titles, message boxes and written files. init() runs before each test and data row, giving it a
 * new port, known settings and an emptied prompter. A test then builds a window, reaches its inner
 * state through MainWindowProbe and feeds it by socket, by file or by a SyslogBatch handed
 * straight to routeBatch. Listening, loading and writing finish later than the calls that start
 * them, so results are awaited with the QTRY macros. The settings are shared by the whole run, so
 * a test that changes a key init() does not set has to restore it.
 */
#include "app/FileOpening.h"
#include "app/LiveSources.h"
#include "app/LogWriting.h"
#include "app/MainWindow.h"
#include "app/MenuBar.h"
#include "app/WindowContext.h"
#include "reception/FileWriter.h"
#include "reception/SyslogBatch.h"
#include "reception/SyslogListener.h"
#include "settings/Settings.h"
#include "views/LogViewer.h"
#include "views/LogViewerManager.h"
#include "views/SearchLineEdit.h"
#include "views/SearchTabDialog.h"
#include "views/TabWidget.h"

#include "FreePort.h"
#include "MainWindowProbe.h"
#include "ModalAnswerer.h"
#include "PopupAnswerer.h"
#include "ReadFile.h"
#include "ScriptedPrompter.h"
#include "TestMain.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QUrl>

#include <atomic>
#include <memory>

namespace {

using TestSupport::freeTcpPort;
using TestSupport::freeUdpPort;
using TestSupport::readFile;

// Joins the text of the tabs that hold a plain text editor and skips other widgets. The line feed
// after each tab keeps a search from matching across two tabs.
QString allText(TabWidget* tabs)
{
    QString text;
    for (int i = 0; i < tabs->count(); ++i)
        if (auto* v = qobject_cast<QPlainTextEdit*>(tabs->widget(i)))
            text += v->toPlainText() + QLatin1Char('\n');
    return text;
}

// The datagram is with the kernel when writeDatagram returns, so the socket may go at once.
// Nothing tells the caller that it was received, so callers wait for its effect.
void send(quint16 port, const QByteArray& datagram)
{
    QUdpSocket s;
    s.writeDatagram(datagram, QHostAddress::LocalHost, port);
}

// The priority 134 is 16 * 8 + 6, local0.info. The host in the header names the device, so one
// sender on the loopback address can play several devices.
QByteArray message(const char* host, const QByteArray& text)
{
    return QByteArray("<134>Dec 21 10:00:00 ") + host + ' ' + text;
}

// Looks only at the direct entries of the top menus, not into submenus, and compares the text with
// its ampersand, as in "&Clean". Returns null when nothing matches.
QAction* menuEntry(MenuBar* menu, const QString& text)
{
    for (const QMenu* m : menu->topMenus()) {
        for (QAction* a : m->actions()) {
            if (a->text() == text)
                return a;
        }
    }
    return nullptr;
}

QStringList tabTitles(const QTabWidget* tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles.append(tabs->tabText(i));
    return titles;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    // One directory serves the whole run, so files of earlier tests can still be there; names
    // carry the port or an index, or the file is removed.
    QTemporaryDir tmp;
    quint16 port = 0;
    // Stored as File/RecentWriteFile, which makes it the file that a window writes to when it is
    // told to write but gets no name.
    QString logPath;
    // The windows keep a pointer to this, so it has to outlive them; as a member it does, since
    // each test destroys its windows before it returns.
    ScriptedPrompter prompts;

    // A shell script with this command as the external viewer; "$1" is the viewer's argument.
    bool useViewerScript(const QString& command)
    {
        // The path is the same for every call, so a new script replaces the one before it.
        const QString script = tmp.filePath(QStringLiteral("viewer.sh"));
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        f.write((QStringLiteral("#!/bin/sh\n") + command + u'\n').toUtf8());
        // Closed before the script is used: Linux refuses to run a file that is still open for
        // writing.
        f.close();
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Settings::instance()->setValue(QStringLiteral("File/ExternalViewer"), script);
        return true;
    }

private Q_SLOTS:
    void init()
    {
        // Later checks compare the number of boxes and dialogs exactly, so records of the test
        // before would make them fail.
        prompts.clear();
        Settings* s = Settings::instance();
        port = freeUdpPort();
        logPath = tmp.filePath(QStringLiteral("written-%1.txt").arg(port));
        s->setValue(QStringLiteral("Syslog/SyslogPort"), port);
        // Zero turns the TCP listener off. Tests that need it set a port of their own and put the
        // zero back.
        s->setValue(QStringLiteral("Syslog/SyslogTcpPort"), 0);
        s->setValue(QStringLiteral("Syslog/AutoStartSyslog"), false);
        s->setValue(QStringLiteral("Syslog/WriteLog"), false);
        s->setValue(QStringLiteral("Syslog/LogPerDevice"), false);
        s->setValue(QStringLiteral("Window/MultiTab"), true);
        s->setValue(QStringLiteral("File/RecentWriteFile"), logPath);
        s->setValue(QStringLiteral("File/OpenClearsTabs"), true);
        s->setValue(QStringLiteral("File/ExternalViewer"), QStringLiteral("/bin/true"));
        s->setValue(QStringLiteral("Upgrade/CheckNewVersion"), false);
        s->setValue(QStringLiteral("WebConnect/AutoConnect"), false);
        // High enough that the few batches of the ordinary tests do not count as too much traffic;
        // overload() lowers it to 3.
        s->setValue(QStringLiteral("Internal/OverloadThreshold"), 200);
        s->setValue(QStringLiteral("Internal/SyslogUpdateInterval"), 50);
        // Tabs and labels are kept in the settings and come back in the next window, so what
        // protectedTabAcrossRestart() or switchTab() stored would otherwise appear in the tests
        // after them.
        s->saveTabs({}, {});
        s->setSipFlowTabs({});
        s->setDeviceLabels(QByteArray());
    }

    void geometry()
    {
        // The preferred size is 140 times 8 by 44 times 17, which is 1120 by 748. In the 1200 by
        // 700 area the width still fits, but the height is held to 680, 20 less than there is.
        QCOMPARE(MainWindow::defaultWindowSize(QSize(1200, 700), 8, 17), QSize(1120, 680));
        QCOMPARE(MainWindow::defaultWindowSize(QSize(3000, 2000), 8, 17), QSize(1120, 748));
    }

    void startupDecision_data()
    {
        QTest::addColumn<bool>("autoConnect");
        QTest::addColumn<bool>("autoStart");
        QTest::addColumn<bool>("writeLog");
        QTest::addColumn<int>("file"); // 0 none, 1 readable, 2 missing, 3 a directory
        QTest::addColumn<bool>("listens");
        QTest::addColumn<bool>("opens");

        QTest::newRow("nothing") << false << false << false << 0 << false << false;
        QTest::newRow("autostart") << false << true << false << 0 << true << false;
        // A readable file takes the place of listening even with autostart on. When the file
        // cannot be read, as in the rows below, autostart decides again.
        QTest::newRow("readable file") << false << true << false << 1 << false << true;
        QTest::newRow("missing file, autostart") << false << true << false << 2 << true << false;
        QTest::newRow("missing file, no autostart") << false << false << false << 2 << false << false;
        QTest::newRow("directory, autostart") << false << true << false << 3 << true << false;
        // With writeLog the name is where the log goes, not what is opened, so the window listens
        // although the file is readable.
        QTest::newRow("writeLog names the output") << false << true << true << 1 << true << false;
        // Connecting automatically rules out both other starts, the readable file included.
        QTest::newRow("autoconnect wins") << true << true << false << 1 << false << false;
    }

    void startupDecision()
    {
        QFETCH(bool, autoConnect);
        QFETCH(bool, autoStart);
        QFETCH(bool, writeLog);
        QFETCH(int, file);
        QFETCH(bool, listens);
        QFETCH(bool, opens);
        Settings* s = Settings::instance();
        s->setValue(QStringLiteral("WebConnect/AutoConnect"), autoConnect);
        s->setValue(QStringLiteral("Syslog/AutoStartSyslog"), autoStart);

        const QString input = tmp.filePath(QStringLiteral("input-%1.log").arg(port));
        {
            // The inner block closes the file, and so flushes it, before the window is built and
            // may open it.
            QFile f(input);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Dec 21 10:00:00 10.9.9.9 local0.info from the file\n");
        }
        const QString name = file == 0   ? QString()
                             : file == 1 ? input
                             : file == 2 ? tmp.filePath(QStringLiteral("missing.log"))
                                         : tmp.path();
        // The decision falls inside the constructor, so listening() can be checked at once. Only
        // the results of loading and of starting the writer have to be awaited.
        MainWindow w(name, writeLog, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        QCOMPARE(p.listening(), listens);
        if (opens)
            QTRY_VERIFY(allText(p.tabs()).contains(QLatin1String("from the file")));
        else
            QVERIFY(!p.reading());
        if (writeLog && file == 1) {
            QCOMPARE(p.writePath(), input);
            QVERIFY(!p.writer()); // waits for the listener's running report
            // QTRY_VERIFY runs the event loop while it waits, which lets the listener's report
            // come in and start the writer.
            QTRY_VERIFY(p.writer());
        }
        if (!listens && !opens)
            QCOMPARE(w.windowTitle(), QStringLiteral("Quillon"));
        // A named file that cannot be read is reported, by name.
        if (file >= 2 && !autoConnect) {
            QTRY_COMPARE(prompts.boxes.size(), 1);
            QCOMPARE(prompts.lastBox().title, QStringLiteral("Error"));
            QCOMPARE(prompts.lastBox().text, QStringLiteral("Can't open ") + name);
        } else {
            QVERIFY(prompts.boxes.isEmpty());
        }
        // The name is built from the port, and a later row may be given the same port.
        QFile::remove(input);
    }

    // Datagrams from the test appear in one tab per device, with the totals, and in the file.
    void liveUdp()
    {
        // The second argument asks for writing and the fourth for listening at once. There is no
        // file name, so the log goes to logPath.
        MainWindow w(QString(), true, false, true, nullptr, &prompts);
        MainWindowProbe p(&w);
        QVERIFY(p.listening());
        // The writer has to be there before the first datagram is sent, or early messages could be
        // shown and yet be missing from the file.
        QTRY_VERIFY(p.writer());

        send(port, message("10.1.1.1", "first device says hi"));
        send(port, message("10.1.1.2", "second device says hi"));
        // A viewer is found by device and source. The source is "syslog" for live traffic and the
        // file's path for loaded files.
        QTRY_VERIFY_WITH_TIMEOUT(p.viewers()->findViewer(QStringLiteral("10.1.1.1"), QStringLiteral("syslog")), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(p.viewers()->findViewer(QStringLiteral("10.1.1.2"), QStringLiteral("syslog")), 5000);
        QVERIFY(p.viewers()
                    ->findViewer(QStringLiteral("10.1.1.1"), QStringLiteral("syslog"))
                    ->toPlainText()
                    .contains(QLatin1String("first device says hi")));
        // The total comes from the combined batch and not from the device's own, so it may follow
        // the tabs a little later and is awaited separately.
        QTRY_COMPARE(p.total(), 2);

        // Paused: nothing is received; resumed: traffic flows again.
        p.togglePause();
        QVERIFY(!p.listening());
        send(port, message("10.1.1.1", "while paused"));
        // That something does not arrive cannot be awaited, so the paused datagram gets a fixed
        // time in which it could wrongly show up. The check comes after the next message has been
        // seen.
        QTest::qWait(400);
        p.togglePause();
        QVERIFY(p.listening());
        // listening() is true as soon as the start is asked for, before the socket is bound. A
        // datagram sent before there is a bound port would be lost.
        QTRY_VERIFY(p.udp() && p.udp()->boundPort() != 0);
        send(port, message("10.1.1.1", "after resume"));
        QTRY_VERIFY_WITH_TIMEOUT(allText(p.tabs()).contains(QLatin1String("after resume")), 5000);
        QVERIFY(!allText(p.tabs()).contains(QLatin1String("while paused")));

        // Turning writing off ends the writer, so the file can be read in full right after.
        p.toggleWriteLog();
        QVERIFY(!p.writer());
        const QString written = readFile(logPath);
        QVERIFY2(written.contains(QLatin1String("first device says hi")), qPrintable(written));
        QVERIFY(written.contains(QLatin1String("second device says hi")));
        QVERIFY(written.contains(QLatin1String("after resume")));
        QCOMPARE(Settings::instance()->writeLog(), false);
    }

    void takenPort()
    {
        QUdpSocket holder;
        // DontShareAddress keeps the port for this socket alone, so the window's own bind has to
        // fail.
        QVERIFY(holder.bind(QHostAddress::Any, port, QUdpSocket::DontShareAddress));
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        p.startListening();
        // The failed bind is reported after startListening() has returned, so the box is awaited;
        // by then listening() must be false again.
        QTRY_VERIFY_WITH_TIMEOUT(!prompts.boxes.isEmpty(), 5000);
        QCOMPARE(prompts.lastBox().title, QStringLiteral("Error"));
        QCOMPARE(prompts.lastBox().text,
                 QStringLiteral("Can't start listening on UDP port %1.\nClose other syslog servers.").arg(port));
        QVERIFY(!p.listening());
    }

    // A flood while the GUI thread is held: one overload line, every message still written.
    void overload()
    {
        // Set before the window is built, so the low threshold is in force from the start.
        Settings::instance()->setValue(QStringLiteral("Internal/OverloadThreshold"), 3);
        MainWindow w(QString(), true, false, true, nullptr, &prompts);
        MainWindowProbe p(&w);
        QTRY_VERIFY(p.writer());

        constexpr int devices = 10;
        constexpr int perDevice = 50;
        QUdpSocket s;
        // The devices take turns, so the 500 datagrams arrive mixed and not device by device. A
        // pause of 2 ms after every 20 makes 25 pauses in all.
        for (int i = 0; i < perDevice; ++i)
            for (int d = 0; d < devices; ++d) {
                const QByteArray host = "10.2.0." + QByteArray::number(d + 1);
                // The number is unique across devices: the third device's eighth message is 2 *
                // 1000 + 7, so 2007.
                s.writeDatagram(message(host.constData(), "flood " + QByteArray::number(d * 1000 + i)),
                                QHostAddress::LocalHost, port);
                // Paced so the kernel's receive buffer never drops: loss here is not the window's.
                if ((i * devices + d) % 20 == 0)
                    QThread::msleep(2);
            }
        QThread::msleep(2500); // the GUI thread is held while the listener queues its batches
        // The total counts every message received, also those left out of the display, so it must
        // still reach 500.
        QTRY_COMPARE_WITH_TIMEOUT(p.total(), devices * perDevice, 10000);
        // The overload state has to end by itself once the queue has been worked off.
        QTRY_VERIFY(!p.overloaded());

        const QString shown = allText(p.tabs());
        QCOMPARE(shown.count(QLatin1String("Too much traffic - some messages are not displayed")), 1);
        // Writing is stopped before the file is read, so what the writer still holds is in it.
        p.stopWriting();
        const QString written = readFile(logPath);
        QCOMPARE(written.count(QLatin1String(" flood ")), devices * perDevice);
        QVERIFY(!written.contains(QLatin1String("Too much traffic")));
    }

    // Batches still queued when listening stops are written, not dropped.
    void stopKeepsQueuedBatches()
    {
        MainWindow w(QString(), true, false, true, nullptr, &prompts);
        MainWindowProbe p(&w);
        QTRY_VERIFY(p.writer());
        // Frozen display does not stop counting or writing, so the messages still have to reach
        // the file.
        p.setFreeze(true);
        for (int i = 0; i < 20; ++i)
            send(port, message("10.3.0.1", "queued " + QByteArray::number(i)));
        // A plain sleep and not qWait: the event loop must not run here, or the window would take
        // the batches before listening stops and the queue would be empty.
        QThread::msleep(1200); // batches wait in the listener's queue
        // The order matters: stopping the listener hands its queued batches to the writer, which
        // must still exist then. With the two calls swapped there would be nothing to take them.
        p.stopListening();
        p.stopWriting();
        QCOMPARE(readFile(logPath).count(QLatin1String(" queued ")), 20);
    }

    void totalsWrap()
    {
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        // The counter starts again at ten million: 9999990 + 10 gives 0, not 10000000.
        p.setTotal(9999990);
        SyslogBatch b;
        // A batch carries its text by raw pointer. The test creates the string and does not delete
        // it after handing the batch to routeBatch.
        b.text = new QString(QStringLiteral("x\n"));
        b.lines = 10;
        p.routeBatch(b);
        QCOMPARE(p.total(), 0);
    }

    void frozenStillWrites()
    {
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        p.setWritePath(logPath);
        p.startWriting();
        p.setFreeze(true);
        // One message travels as two batches. This one has a device key and is meant for that
        // device's tab; the combined one further down has no key but carries the line count.
        SyslogBatch device;
        device.text = new QString(QStringLiteral("10:00:00.000  10.4.0.1  local0.info     frozen line\n"));
        device.deviceKey = QStringLiteral("10.4.0.1");
        p.routeBatch(device);
        SyslogBatch combined;
        combined.text = new QString(QStringLiteral("10:00:00.000  10.4.0.1  local0.info     frozen line\n"));
        combined.lines = 1;
        p.routeBatch(combined);
        // One message gives a total of 1 although two batches were routed, since only the combined
        // one brought a line count.
        QCOMPARE(p.total(), 1);
        // While frozen the device gets no tab, though its message is counted here and found in the
        // file below.
        QVERIFY(!p.viewers()->findViewer(QStringLiteral("10.4.0.1"), QStringLiteral("syslog")));
        p.stopWriting();
        QVERIFY(readFile(logPath).contains(QLatin1String("frozen line")));
    }

    void optionsRestart_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("listenerRestart");
        QTest::addColumn<bool>("writerRestart");

        // The rows fall into three groups: the log size needs no restart, reception settings renew
        // the listener, and settings that decide the file names renew the writer.
        QTest::newRow("log file size") << "File/LogFileSize" << QVariant(3) << false << false;
        QTest::newRow("receive severities") << "Syslog/ReceiveSeverities" << QVariant(7) << true << false;
        QTest::newRow("blocked IPs") << "Syslog/BlockedIPs" << QVariant(QStringLiteral("10.0.0.9")) << true << false;
        QTest::newRow("use date") << "Syslog/UseDate" << QVariant(true) << true << false;
        QTest::newRow("log per device") << "Syslog/LogPerDevice" << QVariant(true) << false << true;
        QTest::newRow("labels in file names") << "Syslog/FilesUseDeviceLabels" << QVariant(true) << false << true;
    }

    void optionsRestart()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(bool, listenerRestart);
        QFETCH(bool, writerRestart);
        Settings* s = Settings::instance();
        // init() does not reset these keys, so the old value is kept here and stored again at the
        // end.
        const QVariant old = s->value(key);

        MainWindow w(QString(), true, false, true, nullptr, &prompts);
        MainWindowProbe p(&w);
        QTRY_VERIFY(p.writer());
        // The addresses are kept to compare after the dialog: an unchanged pointer means that the
        // object was left running.
        SyslogListener* listener = p.udp();
        FileWriter* writer = p.writer();
        // The user's change is stored by the dialog's accept; the test makes it right after.
        prompts.onDialog = [key, value](QDialog& dialog) {
            QObject::connect(&dialog, &QDialog::accepted, &dialog,
                             [key, value] { Settings::instance()->setValue(key, value); });
            dialog.accept();
            return dialog.result();
        };
        p.showOptions();
        QCOMPARE(prompts.dialogsRun, QStringList{QStringLiteral("OptionDialog")});
        QCOMPARE(p.udp() != listener, listenerRestart);
        QCOMPARE(p.writer() != writer, writerRestart);
        // Whatever was restarted has to be running again when showOptions() returns, so there is
        // no waiting here.
        QVERIFY(p.listening());
        QVERIFY(p.writer());
        s->setValue(key, old);
    }

    void optionsRejectedChangesNothing()
    {
        MainWindow w(QString(), false, false, true, nullptr, &prompts);
        MainWindowProbe p(&w);
        SyslogListener* listener = p.udp();
        // No onDialog hook is set in this test, so the dialog ends as cancelled, which the last
        // part of switchTab() relies on too.
        p.showOptions();
        QCOMPARE(prompts.dialogsRun, QStringList{QStringLiteral("OptionDialog")});
        QCOMPARE(p.udp(), listener);
    }

    // A TCP/TLS listener that cannot listen is reported and not counted as listening.
    void tcpPortTaken()
    {
        QTcpServer holder;
        QVERIFY(holder.listen(QHostAddress::Any, 0));
        Settings* s = Settings::instance();
        // With UDP off, TCP is the only source, so its failure alone decides what listening() says
        // at the end.
        s->setValue(QStringLiteral("Syslog/SyslogPort"), 0);
        s->setValue(QStringLiteral("Syslog/SyslogTcpPort"), holder.serverPort());
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        p.startListening();
        // Still true here, because the failure has not been reported yet. It turns false once the
        // box has come.
        QVERIFY(p.listening());
        QTRY_VERIFY_WITH_TIMEOUT(!prompts.boxes.isEmpty(), 5000);
        QCOMPARE(prompts.lastBox().title, QStringLiteral("Error"));
        QVERIFY(!prompts.lastBox().text.isEmpty());
        QVERIFY(!p.listening());
        s->setValue(QStringLiteral("Syslog/SyslogTcpPort"), 0);
    }

    // Only TCP configured and writing asked for at start-up: writing starts with the listener.
    void tcpOnlyStartsWritingAtOnce()
    {
        Settings* s = Settings::instance();
        s->setValue(QStringLiteral("Syslog/SyslogPort"), 0);
        const quint16 tcpPort = freeTcpPort();
        QVERIFY(tcpPort != 0);
        s->setValue(QStringLiteral("Syslog/SyslogTcpPort"), tcpPort);
        MainWindow w(QString(), true, false, true, nullptr, &prompts);
        MainWindowProbe p(&w);
        // Both are checked without waiting. With UDP the writer waits for the listener's report,
        // but here it must exist when the constructor returns.
        QVERIFY(p.listening());
        QVERIFY(p.writer());
        s->setValue(QStringLiteral("Syslog/SyslogTcpPort"), 0);
    }

    void saveAsFailureIsReported()
    {
        // Opens for writing and refuses every byte (no space left), whoever runs the test.
        const QString name = QStringLiteral("full-%1.txt").arg(port);
        const QString target = tmp.filePath(name);
        // A link left by an earlier run of this name would make QFile::link fail.
        QFile::remove(target);
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), target));
        Settings::instance()->setValue(QStringLiteral("File/RecentDirectory"), tmp.path());
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        // The tab needs some text, because saving an empty view would write no byte and so could
        // not fail.
        SyslogBatch b;
        b.text = new QString(QStringLiteral("10:00:00.000  10.9.0.2  local0.info     to save\n"));
        b.deviceKey = QStringLiteral("10.9.0.2");
        p.routeBatch(b);
        // The answer is prepared first, since saveAs() asks its question before it returns.
        prompts.answerFile(target);
        p.saveAs();
        QCOMPARE(prompts.fileQuestions.size(), 1);
        QCOMPARE(prompts.fileQuestions.first().caption, QStringLiteral("Save As"));
        QCOMPARE(prompts.fileQuestions.first().directory, tmp.filePath(QStringLiteral("syslog.txt")));
        QCOMPARE(prompts.fileQuestions.first().overwrite, Prompter::Overwrite::Confirm);
        QCOMPARE(prompts.lastBox().title, QStringLiteral("Error"));
        // This removes the link only and leaves the device it points to alone.
        QFile::remove(target);
        Settings::instance()->setValue(QStringLiteral("File/RecentDirectory"), tmp.path());
    }

    // The file holds the tab's lines, each ending in a line feed, and nothing more.
    void saveAsWritesTheLines_data()
    {
        QTest::addColumn<QString>("shown");
        QTest::newRow("two lines") << QStringLiteral("10:00:00.000  10.9.0.3  local0.info     one\n"
                                                     "10:00:01.000  10.9.0.3  local0.info     two\n");
        QTest::newRow("empty view") << QString();
    }

    void saveAsWritesTheLines()
    {
        QFETCH(QString, shown);
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        // In the "empty view" row nothing is routed, so the file has to come out empty, without a
        // line feed of its own.
        if (!shown.isEmpty()) {
            SyslogBatch b;
            b.text = new QString(shown);
            b.deviceKey = QStringLiteral("10.9.0.3");
            p.routeBatch(b);
        }
        // The row's name is part of the file name, as in "saved-two lines.txt", so one row cannot
        // pass on the file of another.
        const QString out =
            tmp.filePath(QStringLiteral("saved-%1.txt").arg(QString::fromLatin1(QTest::currentDataTag())));
        prompts.answerFile(out);
        p.saveAs();
        QVERIFY(prompts.boxes.isEmpty());
        // The comparison is exact, so a missing or an additional line feed at the end fails it.
        QCOMPARE(readFile(out), shown);
    }

    // Every file chooser lists files without a dot in their name, such as /var/log/syslog.
    void fileDialogsListEveryFile_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("open") << "open";
        QTest::newRow("file monitor") << "monitor";
        QTest::newRow("save as") << "save";
        QTest::newRow("write log as") << "write";
    }

    void fileDialogsListEveryFile()
    {
        QFETCH(QString, action);
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        // No file is prepared as an answer: the test looks only at the question each action asked.
        if (action == QLatin1String("open"))
            p.open();
        else if (action == QLatin1String("monitor"))
            p.toggleMonitor();
        else if (action == QLatin1String("save"))
            p.saveAs();
        else
            p.writeLogAs();
        QCOMPARE(prompts.fileQuestions.size(), 1);
        const QString filter = prompts.fileQuestions.first().filter;
        // Qt separates filters with two semicolons and takes a lone star as any name, with or
        // without a dot. The entry has to be the last one in the list.
        QVERIFY2(filter.endsWith(QLatin1String(";;All Files (*)")), qPrintable(filter));
    }

    void darkThemeChangeEndsTheProgram()
    {
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        // The value is read first so the hook can store its opposite and the test can put it back,
        // whatever the theme was.
        const bool dark = Settings::instance()->darkTheme();
        prompts.onDialog = [dark](QDialog& dialog) {
            QObject::connect(&dialog, &QDialog::accepted, &dialog,
                             [dark] { Settings::instance()->setValue(QStringLiteral("Window/DarkTheme"), !dark); });
            dialog.accept();
            return dialog.result();
        };
        p.showOptions();
        QCOMPARE(prompts.dialogsRun.size(), 1);
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.lastBox().title, QStringLiteral("Theme changed"));
        QCOMPARE(prompts.lastBox().text, QStringLiteral("Application must be restarted to apply new theme"));
        Settings::instance()->setValue(QStringLiteral("Window/DarkTheme"), dark);
        // exit() outside the main loop leaves every later event loop quitting at once; one run
        // of the application loop clears that for the tests that follow.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();
        // Shows that modal loops work again: the box must stay open long enough to be answered and
        // counted. If loops still quit at once, the count would be 0.
        ModalAnswerer probe;
        QMessageBox::information(nullptr, QStringLiteral("probe"), QStringLiteral("probe"));
        QCOMPARE(probe.count(), 1);
    }

    void windowTitle()
    {
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        QCOMPARE(w.windowTitle(), QStringLiteral("Quillon"));
        const QString out = tmp.filePath(QStringLiteral("sys.txt"));
        p.setWritePath(out);
        p.startWriting();
        SyslogBatch b;
        b.text = new QString(QStringLiteral("10:00:00.000  10.9.0.1  local0.info     x\n"));
        b.deviceKey = QStringLiteral("10.9.0.1");
        p.routeBatch(b); // takes over the placeholder: no tab change, yet the title names the source
        QCOMPARE(w.windowTitle(),
                 QStringLiteral("Quillon - [syslog] - writing log to [%1]").arg(QDir::toNativeSeparators(out)));
        p.stopWriting();
        // The writer is stopped while the layout changes, so the next start takes the new one.
        p.setLogPerDevice(true);
        p.startWriting();
        QCOMPARE(w.windowTitle(), QStringLiteral("Quillon - [syslog] - writing log to [%1]")
                                      .arg(QDir::toNativeSeparators(tmp.filePath(QStringLiteral("sys_<ip>.txt")))));
        // While nothing has been counted, the title shows the name pattern with <ip>. Once the
        // total is above zero it shows the file of the current tab's device, here
        // sys_10.9.0.1.txt.
        p.setTotal(1);
        // Setting the total through the probe is not followed by a new title, so the refresh is
        // asked for here.
        p.updateWindowTitle();
        QCOMPARE(w.windowTitle(), QStringLiteral("Quillon - [syslog] - writing log to [%1]")
                                      .arg(QDir::toNativeSeparators(tmp.filePath(QStringLiteral("sys_10.9.0.1.txt")))));
        p.stopWriting();
    }

    void findTakesShortSelections_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("taken");
        // The two rows sit on either side of the limit: 39 characters are taken into the search
        // box, 40 are not.
        QTest::newRow("39") << 39 << true;
        QTest::newRow("40") << 40 << false;
    }

    void findTakesShortSelections()
    {
        QFETCH(int, length);
        QFETCH(bool, taken);
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        w.show();
        MainWindowProbe p(&w);
        auto* view = qobject_cast<QPlainTextEdit*>(p.tabs()->currentWidget());
        QVERIFY(view);
        view->setPlainText(QString(length, QLatin1Char('a')));
        view->selectAll();
        // Text put in beforehand tells a selection that was ignored, which leaves "before", from
        // one that emptied the box.
        p.menu()->searchLineEdit()->setText(QStringLiteral("before"));
        p.find();
        QCOMPARE(p.menu()->searchLineEdit()->text(),
                 taken ? QString(length, QLatin1Char('a')) : QStringLiteral("before"));
        // In both cases the whole box is selected, so typing replaces what is there.
        QCOMPARE(p.menu()->searchLineEdit()->selectedText(), p.menu()->searchLineEdit()->text());
    }

    void findNextWithEmptyBoxDoesNothing()
    {
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        p.menu()->searchLineEdit()->clear();
        // Has to exist before the searches: a box that did open would otherwise wait for a click
        // and hold up the test.
        ModalAnswerer boxes;
        p.findNext();
        p.findPrevious();
        QCOMPARE(boxes.count(), 0); // a search for "" would have said "not found"
    }

    // Three files with OpenClearsTabs: one clear at the first start, each file under its own
    // source, the totals restarting at each file.
    void openThreeFiles()
    {
        QStringList files;
        // File i gets i + 1 lines, so 1, 2 and 3. The last file alone gives a total of 3, while a
        // total running over all files would be 6.
        for (int i = 0; i < 3; ++i) {
            files << tmp.filePath(QStringLiteral("three-%1.log").arg(i));
            QFile f(files.last());
            QVERIFY(f.open(QIODevice::WriteOnly));
            for (int n = 0; n <= i; ++n)
                f.write(QStringLiteral("Dec 21 10:00:0%1 10.10.0.1 local0.info file %2 line %3\n")
                            .arg(n)
                            .arg(i)
                            .arg(n)
                            .toUtf8());
        }
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        // This live tab is the evidence for the clearing: it is there before the files are opened
        // and must be gone after.
        SyslogBatch live;
        live.text = new QString(QStringLiteral("10:00:00.000  10.10.0.9  local0.info     live line\n"));
        live.deviceKey = QStringLiteral("10.10.0.9");
        p.routeBatch(live);
        QVERIFY(p.viewers()->findViewer(QStringLiteral("10.10.0.9"), QStringLiteral("syslog")));
        p.openFiles(files, false);
        // reading() has to stay true from the first file to the last; if it dropped between two
        // files, this wait would end too early.
        QTRY_VERIFY_WITH_TIMEOUT(!p.reading(), 10000);
        QVERIFY(!p.viewers()->findViewer(QStringLiteral("10.10.0.9"), QStringLiteral("syslog")));
        // The same device appears in all three files and has one viewer for each, so a later file
        // must not clear the tabs of an earlier one.
        for (const QString& f : files)
            QVERIFY2(p.viewers()->findViewer(QStringLiteral("10.10.0.1"), f), qPrintable(f));
        QCOMPARE(p.total(), 3); // the last file's lines only
    }

    // Closing the window while UDP and TCP traffic flows neither hangs nor crashes, and what was
    // taken in reaches the file.
    void destroyWhileTrafficFlows()
    {
        const quint16 tcpPort = freeTcpPort();
        QVERIFY(tcpPort != 0);
        Settings::instance()->setValue(QStringLiteral("Syslog/SyslogTcpPort"), tcpPort);
        // Created with new so that the test decides when it is destroyed, namely while the sender
        // is still running.
        auto* w = new MainWindow(QString(), true, false, true, nullptr, &prompts);
        MainWindowProbe p(w);
        QTRY_VERIFY(p.writer());
        std::atomic<bool> go{true};
        // The thread holds a reference to go, which must therefore live until the thread has
        // ended. The ports are copied, so it touches no member of the test.
        std::unique_ptr<QThread> sender(QThread::create([&go, tcpPort, udpPort = port] {
            // The sockets are created inside the thread, because a Qt socket has to be used in the
            // thread it belongs to.
            QUdpSocket udp;
            QTcpSocket tcp;
            tcp.connectToHost(QHostAddress::LocalHost, tcpPort);
            tcp.waitForConnected(2000);
            for (int i = 0; go.load(); ++i) {
                udp.writeDatagram(message("10.13.0.1", "busy " + QByteArray::number(i)), QHostAddress::LocalHost,
                                  udpPort);
                tcp.write(message("10.13.0.2", "busy tcp " + QByteArray::number(i)) + '\n');
                // The short limit brings the loop back to its check of go even when nobody reads
                // from the connection any more.
                tcp.waitForBytesWritten(10);
                if (i % 50 == 0)
                    QThread::msleep(1);
            }
        }));
        sender->start();
        QTRY_VERIFY_WITH_TIMEOUT(p.total() > 100, 10000);
        // The window is closed and deleted before go turns false, so traffic is still arriving
        // while it is taken apart. Stopping the sender first would leave nothing to test.
        w->close();
        delete w;
        go = false;
        // The thread must have ended before its QThread object is destroyed and before go goes out
        // of scope.
        sender->wait();
        QVERIFY(readFile(logPath).contains(QLatin1String(" busy ")));
        Settings::instance()->setValue(QStringLiteral("Syslog/SyslogTcpPort"), 0);
    }

    // Closing the window while a big file loads neither hangs nor crashes.
    void destroyDuringLoad()
    {
        const QString path = tmp.filePath(QStringLiteral("big.log"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray chunk;
            // A line is 59 bytes, so 1000 lines written 600 times make about 35 MB, spread over
            // seven devices. That is well below the size limit but long enough to catch the load
            // under way.
            for (int i = 0; i < 1000; ++i)
                chunk +=
                    "Dec 21 10:00:00 10.12.0." + QByteArray::number(i % 7 + 1) + " local0.info a line of a big file\n";
            for (int i = 0; i < 600; ++i)
                f.write(chunk);
        }
        auto* w = new MainWindow(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(w);
        p.openFiles({path}, false);
        // The load must have begun but not ended: a total above zero shows the first, reading()
        // the second.
        QTRY_VERIFY_WITH_TIMEOUT(p.total() > 0, 20000);
        QVERIFY(p.reading());
        // Another request meanwhile is refused and leaves the load running.
        p.openFiles({path}, false);
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.lastBox().title, QStringLiteral("Information"));
        QCOMPARE(prompts.lastBox().text, QStringLiteral("Wait until the file is fully loaded."));
        QVERIFY(p.reading());
        w->close();
        delete w;
        QFile::remove(path);
    }

    void followRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("json") << "a.json"
                              << "Can't monitor json file.";
        QTest::newRow("zrxlsx") << "a.zrxlsx"
                                << "Can't monitor xlsx file.";
    }

    void followRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        const QString path = tmp.filePath(name);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Both rows have the same content, so only the ending of the name can decide which
            // message appears.
            f.write("{}\n");
        }
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        p.openFiles({path}, true);
        // The refusal comes before any reader is started, so the box is there when openFiles()
        // returns.
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.lastBox().title, QStringLiteral("Error"));
        QCOMPARE(prompts.lastBox().text, text);
        QVERIFY(!p.reading());
    }

    void fileTooBig()
    {
        const QString path = tmp.filePath(QStringLiteral("sparse.log"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The limit is 300 * 1024 * 1024, which is 314572800 bytes; this is one byte more.
            QVERIFY(f.resize(314572801)); // sparse: no disk space used
        }
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        p.openFiles({path}, false);
        QTRY_VERIFY_WITH_TIMEOUT(!prompts.boxes.isEmpty(), 10000);
        QCOMPARE(prompts.lastBox().title, QStringLiteral("Error"));
        QCOMPARE(prompts.lastBox().text, QStringLiteral("File is too big. Maximum supported size is 300 MB."));
        // The box may come before the reader has wound up, so the end of reading is awaited as
        // well.
        QTRY_VERIFY(!p.reading());
        QFile::remove(path);
    }

    // An unreadable file among others is skipped without a message.
    void unreadableMiddleFileSkipped()
    {
        const QString a = tmp.filePath(QStringLiteral("skip-a.log"));
        const QString c = tmp.filePath(QStringLiteral("skip-c.log"));
        for (const QString& path : {a, c}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Dec 21 10:00:00 10.11.0.1 local0.info readable\n");
        }
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        // The missing file stands in the middle, so the load has to go on past it to c. A single
        // missing file named at start-up is reported, as startupDecision() checks.
        p.openFiles({a, tmp.filePath(QStringLiteral("not-there.log")), c}, false);
        QTRY_VERIFY_WITH_TIMEOUT(!p.reading(), 10000);
        QVERIFY(p.viewers()->findViewer(QStringLiteral("10.11.0.1"), a));
        QVERIFY(p.viewers()->findViewer(QStringLiteral("10.11.0.1"), c));
        QVERIFY(prompts.boxes.isEmpty());
    }

    void lineWrapTwice()
    {
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        p.toggleLineWrap();
        QVERIFY(p.lineWrap());
        p.toggleLineWrap();
        QVERIFY(!p.lineWrap());
    }

    // The external viewer gets one argument, a file that holds the current view's text.
    void externalViewer()
    {
        const QString copy = tmp.filePath(QStringLiteral("viewer-copy.txt"));
        // The quotes around $1 and around the target keep paths with blanks in one piece.
        QVERIFY(useViewerScript(QStringLiteral("cp \"$1\" '%1'").arg(copy)));
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        p.openInExternalViewer();
        // The view is empty, so the copy must be empty too. Its existence is awaited first, since
        // an empty text alone would say little.
        QTRY_VERIFY(QFile::exists(copy));
        QTRY_COMPARE(readFile(copy), QString());
        QFile::remove(copy);
    }

    // While writing, the viewer gets the file the current tab's lines really go to.
    void externalViewerGetsTheWrittenFile_data()
    {
        QTest::addColumn<bool>("perDevice");
        QTest::newRow("one file") << false;
        QTest::newRow("one file per device") << true;
    }

    void externalViewerGetsTheWrittenFile()
    {
        QFETCH(bool, perDevice);
        const QString argument = tmp.filePath(QStringLiteral("argument.txt"));
        QFile::remove(argument);
        // QString::arg replaces only numbered markers, so %s reaches printf unchanged. printf adds
        // no line feed, and the file holds exactly the argument.
        QVERIFY(useViewerScript(QStringLiteral("printf '%s' \"$1\" > '%1'").arg(argument)));
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        // The layout and the path are set before writing starts, because the writer is created
        // with them.
        p.setLogPerDevice(perDevice);
        p.setWritePath(logPath);
        p.startWriting();
        // The same line goes into both batches, as it does for live traffic, so the test works
        // with either layout.
        const QString line = QStringLiteral("10:00:00.000  10.14.0.1  local0.info     for the viewer\n");
        SyslogBatch device;
        device.text = new QString(line);
        device.deviceKey = QStringLiteral("10.14.0.1");
        p.routeBatch(device);
        SyslogBatch combined;
        combined.text = new QString(line);
        combined.lines = 1;
        p.routeBatch(combined);
        // With a file per device the name depends on the device, so the writer is asked for it;
        // otherwise it is the path set above.
        const QString expected = perDevice ? p.writer()->filePath(QStringLiteral("10.14.0.1")) : logPath;
        // Writing takes place later than routing, so the line is awaited in the file before the
        // viewer is opened.
        QTRY_VERIFY(readFile(expected).contains(QLatin1String("for the viewer")));
        p.openInExternalViewer();
        // The shell creates the file before printf fills it, so the comparison is repeated until
        // the text is complete.
        QTRY_COMPARE(readFile(argument), expected);
        QVERIFY(prompts.boxes.isEmpty());
        p.stopWriting();
    }

    void externalViewerThatCannotStart()
    {
        const QString missing = tmp.filePath(QStringLiteral("no-such-viewer"));
        Settings::instance()->setValue(QStringLiteral("File/ExternalViewer"), missing);
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        p.openInExternalViewer();
        // A viewer that cannot start is reported before openInExternalViewer() returns, so there
        // is no waiting here.
        QCOMPARE(prompts.boxes.size(), 1);
        QCOMPARE(prompts.lastBox().title, QStringLiteral("Error"));
        QVERIFY2(prompts.lastBox().text.contains(missing), qPrintable(prompts.lastBox().text));
    }

    // The file road.

    void openFileIntoTabs()
    {
        const QString path = tmp.filePath(QStringLiteral("two-hosts.log"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Dec 21 10:00:00 10.5.0.1 local0.info one\n"
                    "Dec 21 10:00:01 10.5.0.2 local0.warning two\n");
        }
        MainWindow w(QString(), false, false, true, nullptr, &prompts);
        MainWindowProbe p(&w);
        // Listening is on before the file is opened, so that its stop can be seen.
        QVERIFY(p.listening());
        p.openFiles({path}, false);
        QTRY_VERIFY(!p.reading());
        QVERIFY(!p.listening()); // OpenClearsTabs stops the live sources
        QVERIFY(p.viewers()->findViewer(QStringLiteral("10.5.0.1"), path));
        QVERIFY(p.viewers()->findViewer(QStringLiteral("10.5.0.2"), path));
        QCOMPARE(p.total(), 2);

        // Opening it again replaces its tabs.
        const int count = p.tabs()->count();
        p.openFiles({path}, false);
        QTRY_VERIFY(!p.reading());
        QCOMPARE(p.tabs()->count(), count);
    }

    void followFile()
    {
        const QString path = tmp.filePath(QStringLiteral("growing.log"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Dec 21 10:00:00 10.6.0.1 local0.info before\n");
        }
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        p.openFiles({path}, true);
        // A followed file keeps reading() true after its present lines are shown, so the text is
        // awaited and not the end of reading.
        QTRY_VERIFY_WITH_TIMEOUT(allText(p.tabs()).contains(QLatin1String("before")), 5000);
        QVERIFY(w.windowTitle().endsWith(QLatin1String(" - monitor")));
        {
            QFile f(path);
            // Append keeps the lines already read, so the follower sees the same file grow.
            QVERIFY(f.open(QIODevice::Append));
            f.write("Dec 21 10:00:02 10.6.0.1 local0.info appended later\n");
        }
        QTRY_VERIFY_WITH_TIMEOUT(allText(p.tabs()).contains(QLatin1String("appended later")), 10000);
        QVERIFY(p.reading());
        // Starting to listen stops following.
        p.startListening();
        // Following has ended by the time startListening() returns, so file and live traffic do
        // not run side by side.
        QVERIFY(!p.reading());
        QVERIFY(p.listening());
    }

    void dropFile()
    {
        const QString path = tmp.filePath(QStringLiteral("dropped.log"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Dec 21 10:00:00 10.7.0.1 local0.info dropped text\n");
        }
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        w.show();
        MainWindowProbe p(&w);
        // A text editor receives drags on its viewport and could take the drop for itself. The
        // events go there to show that the file is opened in that case too.
        auto* view = qobject_cast<QPlainTextEdit*>(p.tabs()->currentWidget());
        QVERIFY(view);
        // Both events hold only a pointer to this data, so it has to live until the drop has been
        // handled.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &drop);
        QTRY_VERIFY_WITH_TIMEOUT(allText(p.tabs()).contains(QLatin1String("dropped text")), 5000);
    }

    void paste_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("opens");
        // The limit lies between these rows: a text of 255 characters is ignored, one of 256 is
        // opened.
        QTest::newRow("255") << 255 << false;
        QTest::newRow("256") << 256 << true;
    }

    void paste()
    {
        QFETCH(int, length);
        QFETCH(bool, opens);
        QString text = QStringLiteral("Dec 21 10:00:00 10.8.0.1 local0.info pasted ");
        // Fills up to the exact length, counting the line feed: the start has 44 characters, so
        // 256 takes 211 times x.
        text += QString(length - text.size() - 1, QLatin1Char('x')) + QLatin1Char('\n');
        QCOMPARE(text.size(), length);
        QApplication::clipboard()->setText(text);
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        p.paste();
        if (!opens) {
            // No load has begun when paste() returns, so the missing text need not be waited for.
            QVERIFY(!p.reading());
            QVERIFY(!allText(p.tabs()).contains(QLatin1String("pasted")));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(allText(p.tabs()).contains(QLatin1String("pasted")), 5000);
        // Pasted text goes the way of a file: it is stored as clipboard.txt, and the path of that
        // file becomes the tab's source.
        const QString source = p.viewers()->currentFileName();
        QVERIFY2(source.endsWith(QLatin1String("clipboard.txt")), qPrintable(source));
        const QFileInfo dir(QFileInfo(source).absolutePath());
        // Pasted text can be private, so its directory must give group and others neither read nor
        // execute permission. Any of the four bits left in the mask fails the check.
        QCOMPARE(dir.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
                 QFile::Permissions());
    }

    // A tab protected from its tab menu is back in the next window on the same store, and its
    // device's syslog lands in it; File > Clean brings it back, empty.
    void protectedTabAcrossRestart()
    {
        {
            // The end of this block destroys the first window, which stands for leaving the
            // program. The settings it leaves behind are what the second window starts from.
            MainWindow w(QString(), false, false, true, nullptr, &prompts);
            MainWindowProbe p(&w);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            QTRY_VERIFY_WITH_TIMEOUT(p.udp() && p.udp()->boundPort() != 0, 5000);
            send(port, message("10.1.1.1", "before the restart"));
            send(port, message("10.1.1.2", "another device"));
            // Two devices make two tabs and not three, because the first one takes over the empty
            // placeholder.
            QTRY_COMPARE_WITH_TIMEOUT(p.tabs()->count(), 2, 5000);
            // Has to be in place before the click, since a context menu runs its own event loop
            // until something is chosen.
            PopupAnswerer answerer;
            answerer.choose(QStringLiteral("Protect Tab"));
            // The tab is looked up by its title, so the test does not depend on which device came
            // first.
            rightClickTab(p.tabs(), tabTitles(p.tabs()).indexOf(QStringLiteral("10.1.1.1")));
            QCOMPARE(answerer.count(), 1);
        }

        MainWindow w(QString(), false, false, true, nullptr, &prompts);
        MainWindowProbe p(&w);
        // Only the protected tab returns; that of the other device is gone.
        QCOMPARE(tabTitles(p.tabs()), QStringList({QStringLiteral("10.1.1.1")}));
        LogViewer* restored = p.viewers()->currentViewer();
        QVERIFY(restored && restored->isProtectedTab());
        // The tab comes back without its text: what was received before the restart is not
        // restored.
        QCOMPARE(restored->toPlainText(), QString());
        QVERIFY(p.tabs()->closeButton(0)->isHidden());

        QTRY_VERIFY_WITH_TIMEOUT(p.udp() && p.udp()->boundPort() != 0, 5000);
        send(port, message("10.1.1.1", "after the restart"));
        QTRY_VERIFY_WITH_TIMEOUT(restored->toPlainText().contains(QLatin1String("after the restart")), 5000);
        // The device's new message went into the restored tab and did not open a second one for
        // the same device.
        QCOMPARE(p.tabs()->count(), 1);

        send(port, message("10.1.1.2", "another device again"));
        QTRY_COMPARE_WITH_TIMEOUT(p.tabs()->count(), 2, 5000);
        menuEntry(p.menu(), QStringLiteral("&Clean"))->trigger();
        QCOMPARE(tabTitles(p.tabs()), QStringList({QStringLiteral("10.1.1.1")}));
        // The current viewer is asked for again and the old pointer is not used, since cleaning
        // may have replaced the viewer.
        QVERIFY(p.viewers()->currentViewer()->isProtectedTab());
        QCOMPARE(p.viewers()->currentViewer()->toPlainText(), QString());
    }

    // View > Switch Tab: typed text narrows the list, Enter goes to the leftmost tab of the title.
    void switchTab()
    {
        // Two devices share one label, so two tabs have the same title and only the address tells
        // them apart.
        Settings::instance()->setDeviceLabels(
            QByteArray(R"([{"ip":"10.1.1.1","label":"SBC-A"},{"ip":"10.1.1.3","label":"SBC-A"}])"));
        MainWindow w(QString(), false, false, false, nullptr, &prompts);
        MainWindowProbe p(&w);
        for (const char* key : {"10.1.1.1", "10.1.1.2", "10.1.1.3"}) {
            QString text = QStringLiteral("10:00:00.000  x  local0.info    m\n");
            p.viewers()->addData(&text, QLatin1String(key), QStringLiteral("syslog"));
        }
        QCOMPARE(tabTitles(p.tabs()),
                 QStringList({QStringLiteral("10.1.1.2"), QStringLiteral("SBC-A"), QStringLiteral("SBC-A")}));
        // The device added last is the current one, so the jump to index 1 below is a real change.
        QCOMPARE(p.tabs()->currentIndex(), 2);

        QStringList rows;
        prompts.onDialog = [&](QDialog& dialog) {
            auto* search = qobject_cast<SearchTabDialog*>(&dialog);
            // Should another dialog come up, it is cancelled and rows stays empty, so the
            // comparison below fails.
            if (!search)
                return int(QDialog::Rejected);
            search->show();
            // Typed in lower case, it still has to match SBC-A.
            QTest::keyClicks(search->searchField(), QStringLiteral("sbc"));
            // A hidden row is recorded as an empty string, so the list shows which rows were
            // filtered out and where they stand.
            for (int i = 0; i < search->tabList()->count(); ++i)
                rows.append(search->tabList()->item(i)->isHidden() ? QString() : search->tabList()->item(i)->text());
            QTest::keyClick(search->searchField(), Qt::Key_Return);
            return search->result();
        };
        QAction* entry = menuEntry(p.menu(), QStringLiteral("Switch &Tab"));
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(prompts.dialogsRun, QStringList({QStringLiteral("SearchTabDialog")}));
        QCOMPARE(rows,
                 QStringList({QString(), QStringLiteral("SBC-A | 10.1.1.1"), QStringLiteral("SBC-A | 10.1.1.3")}));
        // Both visible rows carry the title SBC-A; Enter picks index 1, the leftmost of them.
        QCOMPARE(p.tabs()->currentIndex(), 1);

        // Cancelled: the current tab stays.
        p.tabs()->setCurrentIndex(0);
        prompts.onDialog = nullptr;
        entry->trigger();
        QCOMPARE(p.tabs()->currentIndex(), 0);
    }

    // The program itself: --start --writeLog FILE --config x.ini, messages from logger.
    void processLevel()
    {
        const QString exe = QStringLiteral(QUILLON_EXE);
        if (!QFile::exists(exe))
            QSKIP("quillon not built");
        if (QStandardPaths::findExecutable(QStringLiteral("logger")).isEmpty())
            QSKIP("logger missing");
        const QString ini = tmp.filePath(QStringLiteral("process.ini"));
        const QString out = tmp.filePath(QStringLiteral("process-out.txt"));
        const quint16 udpPort = freeUdpPort();
        {
            // The block ends the QSettings object, which writes the file, before the program reads
            // it.
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(QStringLiteral("Syslog/SyslogPort"), udpPort);
            s.setValue(QStringLiteral("Upgrade/CheckNewVersion"), false);
        }
        QProcess quillon;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform needs no display, and a configuration directory of its own keeps
        // the user's settings out of the run.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("xdg")));
        quillon.setProcessEnvironment(env);
        quillon.start(exe,
                      {QStringLiteral("--config"), ini, QStringLiteral("--start"), QStringLiteral("--writeLog"), out});
        QVERIFY(quillon.waitForStarted());
        // The file appears when writing starts, which follows the listener's report when UDP is in
        // use. Once it exists, messages can be sent.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
        for (int i = 0; i < 3; ++i)
            QProcess::execute(QStringLiteral("logger"),
                              {QStringLiteral("-d"), QStringLiteral("-n"), QStringLiteral("127.0.0.1"),
                               QStringLiteral("-P"), QString::number(udpPort),
                               QStringLiteral("from logger %1").arg(i)});
        QTRY_VERIFY_WITH_TIMEOUT(readFile(out).count(QLatin1String("from logger")) == 3, 15000);
        // On Unix this sends SIGTERM. The program has to handle it and leave with code 0; a
        // process killed by the signal would be seen as a crash exit below.
        quillon.terminate();
        QVERIFY(quillon.waitForFinished(10000));
        QCOMPARE(quillon.exitStatus(), QProcess::NormalExit);
        QCOMPARE(quillon.exitCode(), 0);
    }
};

QUILLON_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
