/*
 * Exercises web connections end to end against the fake device: login, streamed records, a lost
 * session, disconnecting, and the built program run as a child process. The address and login
 * arrive in three ways: from options stored in the settings before the window starts, through the
 * connect dialog filled in by a helper, or on the child's command line. The poll timer runs at a
 * short interval here, so records arrive through the event loop and the tests wait for them. Log
 * files are read once writing has stopped or, for the child, checked repeatedly while it runs.
 */
#include "FakeDevice.h"
#include "WebWindowProbe.h"

#include "app/CommandLine.h"
#include "reception/DeviceKeys.h"
#include "reception/web/ui/ConnectDialog.h"
#include "settings/Settings.h"

#include "ReadFile.h"
#include "ScriptedPrompter.h"
#include "TestMain.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using TestSupport::readFile;

namespace {

// Fills the connect dialog as a user would and presses Connect once its loop runs.
int connectThroughForm(QDialog& dialog, const QString& address, bool useHttp)
{
    // Fields are found by object name, so these names are a contract with the dialog: after a
    // renaming, findChild() returns null and this dereferences it.
    dialog.findChild<QLineEdit*>(u"addressEdit"_s)->setText(address);
    dialog.findChild<QLineEdit*>(u"usernameEdit"_s)->setText(u"admin"_s);
    dialog.findChild<QLineEdit*>(u"passwordEdit"_s)->setText(u"secret"_s);
    dialog.findChild<QCheckBox*>(u"useHttpBox"_s)->setChecked(useHttp);
    const auto* box = dialog.findChild<QDialogButtonBox*>(u"buttonBox"_s);
    for (QAbstractButton* b : box->buttons()) {
        // The click is posted, not made: it runs once exec() has started the dialog's loop.
        // Clicking here directly would come before there is a loop to end.
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
            QTimer::singleShot(0, b, &QAbstractButton::click);
    }
    return dialog.exec();
}

// Builds one line as the device streams it. The closing newline lets several records be joined
// into a single write.
QByteArray record(const char* text)
{
    return QByteArray("Jun  3 14:02:11 local0.info ") + text + '\n';
}

} // namespace

// The web connection in the running window: logins against the fake device, the stream in its
// own "-web" tab and in the written log, session restarts, disconnects, and the program itself
// started with "--connect".
class TestWebWindow final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    ScriptedPrompter m_prompts;
    QString m_logPath;

    static QString webKey(const FakeDevice& device) { return device.address() + DeviceKeys::WebSuffix; }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_tmp.isValid()); }

    void init()
    {
        m_prompts.clear();
        Settings* s = Settings::instance();
        s->clear();
        s->setValue(u"Syslog/SyslogPort"_s, 0);
        s->setValue(u"Syslog/SyslogTcpPort"_s, 0);
        s->setValue(u"Window/MultiTab"_s, true);
        s->setValue(u"Upgrade/CheckNewVersion"_s, false);
        // Short, so that the window's own timer fetches the lines; no test here calls poll().
        s->setValue(u"Internal/SyslogUpdateInterval"_s, 20);
        m_logPath = m_tmp.filePath(u"web-%1.txt"_s.arg(QLatin1String(QTest::currentTestFunction())));
        // The start-up test never sets a write path, so the window has to take it from this
        // setting.
        s->setValue(u"File/RecentWriteFile"_s, m_logPath);
    }

    // "--connect" over HTTPS with the device's certificate checked: at start-up the window logs
    // in, streams into the device's tab and the log file, logs in again when the device forgets
    // the session, takes a changed receive filter, and "Disconnect From" ends it.
    void connectOptionStreamsIntoItsTab()
    {
        TestCertificates certificates(m_tmp.path());
        QVERIFY2(certificates.make(), qPrintable(certificates.error()));
        // The authority has to be trusted before the window connects, or the checked login would
        // be refused.
        certificates.trustCa();
        FakeDevice device;
        const QSslConfiguration tls = certificates.server(u"server"_s);
        QVERIFY(device.listen(&tls));

        // The first word stands for the program name; address, user and password follow the
        // option.
        const CommandLine commandLine =
            CommandLine::scan({u"quillon"_s, u"--connect"_s, device.address(), u"admin"_s, u"secret"_s});
        QString error;
        // Moves the options into the settings, where the window looks for them at start-up; hence
        // before it is constructed.
        QVERIFY2(commandLine.applyStoreActions(&error), qPrintable(error));
        Settings::instance()->setWriteLog(true);
        // The connect dialog runs its real loop, which the login needs; any other dialog, such as
        // the options, is accepted at once.
        m_prompts.onDialog = [](QDialog& d) {
            return qobject_cast<ConnectDialog*>(&d) ? d.exec() : int(QDialog::Accepted);
        };

        MainWindow w(QString(), false, false, false, nullptr, &m_prompts);
        WebWindowProbe p(&w);
        const QString key = webKey(device);
        QTRY_VERIFY_WITH_TIMEOUT(
            p.tabText(key, DeviceKeys::WebSource).contains(u"connected to https://"_s + device.address()), 15000);
        QCOMPARE(p.viewers()->deviceName(p.viewers()->currentViewer(), false), key);
        QCOMPARE(p.webStatus(), device.address());
        QVERIFY(p.webMenuEntries().contains(u"Disconnect From "_s + device.address()));
        // A record written before the stream is open would reach nobody, so this wait comes before
        // each first write.
        QTRY_COMPARE(device.openStreams(), 1);
        device.streamWrite(record("first streamed line"));
        QTRY_VERIFY(p.tabText(key, DeviceKeys::WebSource).contains(u"first streamed line"_s));

        // The device restarts and forgets the session: the stream ends, the window logs in again.
        device.dropSessions();
        // With the sessions dropped beforehand, the reconnect meets a device that no longer knows
        // it and has to log in anew.
        device.endStreams();
        QTRY_VERIFY_WITH_TIMEOUT(p.tabText(key, DeviceKeys::WebSource).contains(u"reconnected"_s), 15000);
        QTRY_COMPARE(device.openStreams(), 1);

        Settings* s = Settings::instance();
        s->setReceiveFilter(true);
        s->setBlockedReceivePattern(u"blockme"_s);
        // The settings were changed behind the window's back; accepting the options dialog makes
        // it take them over, with the stream still open.
        p.showOptions();
        // Both records travel in one write, the blocked one first. Once the second is shown the
        // first has been dealt with, so its absence proves the filter and not a delay.
        device.streamWrite(record("blockme please") + record("after the filter"));
        QTRY_VERIFY(p.tabText(key, DeviceKeys::WebSource).contains(u"after the filter"_s));
        QVERIFY(!p.tabText(key, DeviceKeys::WebSource).contains(u"blockme"_s));

        // Counted beforehand, as the check is for exactly one further log-off, whatever the
        // earlier session changes caused.
        const int logoffs = device.count("/PressLogOff");
        QVERIFY(p.triggerWebMenu(u"Disconnect From "_s + device.address()));
        QVERIFY(p.tabText(key, DeviceKeys::WebSource).trimmed().endsWith(u"disconnected by user"_s));
        QCOMPARE(p.webStatus(), u"OFF"_s);
        QTRY_COMPARE(device.count("/PressLogOff"), logoffs + 1);
        p.stopWriting();
        const QString written = readFile(m_logPath);
        for (const QString& text : {u"connected to https://"_s, u"first streamed line"_s, u"reconnected"_s,
                                    u"after the filter"_s, u"disconnected by user"_s})
            QVERIFY2(written.contains(text), qPrintable(text));
        // The password given on the command line must not show up in the log.
        QVERIFY(!written.contains(u"secret"_s));
    }

    // Two devices connected from the menu's dialog; "Disconnect From All" ends both, each with
    // its "disconnected by user" in its tab and in the log file.
    void disconnectFromAll()
    {
        // Both devices are declared before the window and so outlive it, including the log-offs of
        // its connections.
        FakeDevice first;
        FakeDevice second;
        QVERIFY(first.listen());
        QVERIFY(second.listen());
        QStringList addresses{first.address(), second.address()};
        // Each dialog takes the next address, so the order of the menu calls decides which device
        // is named first in the status.
        m_prompts.onDialog = [&addresses](QDialog& d) { return connectThroughForm(d, addresses.takeFirst(), true); };

        MainWindow w(QString(), false, false, false, nullptr, &m_prompts);
        WebWindowProbe p(&w);
        p.setWritePath(m_logPath);
        p.startWriting();
        QVERIFY(p.triggerWebMenu(u"Connect &To..."_s));
        QVERIFY(p.triggerWebMenu(u"Connect &To..."_s));
        QCOMPARE(p.webStatus(), first.address() + u" (+1)"_s);
        QTRY_COMPARE(first.openStreams() + second.openStreams(), 2);
        first.streamWrite(record("from the first"));
        second.streamWrite(record("from the second"));
        QTRY_VERIFY(p.tabText(webKey(first), DeviceKeys::WebSource).contains(u"from the first"_s));
        QTRY_VERIFY(p.tabText(webKey(second), DeviceKeys::WebSource).contains(u"from the second"_s));

        QVERIFY(p.triggerWebMenu(u"Disconnect From All"_s));
        for (const FakeDevice* device : {&first, &second})
            QVERIFY(p.tabText(webKey(*device), DeviceKeys::WebSource).trimmed().endsWith(u"disconnected by user"_s));
        QCOMPARE(p.webMenuEntries(), QStringList{u"Connect &To..."_s});
        QTRY_COMPARE(first.count("/PressLogOff") + second.count("/PressLogOff"), 2);
        p.stopWriting();
        const QString written = readFile(m_logPath);
        // One file serves both devices here, so each contributes one closing line.
        QCOMPARE(written.count(u"disconnected by user"_s), 2);
        QVERIFY(written.contains(u"from the first"_s) && written.contains(u"from the second"_s));
        QVERIFY(m_prompts.boxes.isEmpty());
    }

    // The program itself: "quillon --connect 127.0.0.1:PORT admin secret --writeLog FILE" writes the
    // device's log, and ending it logs off from the device.
    void programConnectsAtStartUp()
    {
        const QString exe = QStringLiteral(QUILLON_EXE);
        if (!QFile::exists(exe))
            QSKIP("quillon not built");
        FakeDevice device;
        QVERIFY(device.listen());
        const QString ini = m_tmp.filePath(u"process.ini"_s);
        {
            // The settings object writes its file when the scope ends, before the child starts and
            // reads it.
            QSettings s(ini, QSettings::IniFormat);
            s.setValue(u"Syslog/SyslogPort"_s, 0);
            s.setValue(u"Upgrade/CheckNewVersion"_s, false);
            // The device listens without TLS here, so the child has to be told to use plain HTTP.
            s.setValue(u"WebConnect/DeviceConnectorUseHttp"_s, true);
        }
        QProcess quillon;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets the child run without a display; the configuration directory set next keeps it away
        // from the user's own files.
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, m_tmp.filePath(u"xdg"_s));
        quillon.setProcessEnvironment(env);
        quillon.start(exe, {u"--config"_s, ini, u"--connect"_s, device.address(), u"admin"_s, u"secret"_s,
                            u"--writeLog"_s, m_logPath});
        QVERIFY(quillon.waitForStarted());
        // The waiting macros run this process's event loop, without which the device could not
        // answer the child's login.
        QTRY_COMPARE_WITH_TIMEOUT(device.openStreams(), 1, 20000);
        device.streamWrite(record("seen by the program"));
        QTRY_VERIFY_WITH_TIMEOUT(readFile(m_logPath).contains(u"seen by the program"_s), 15000);
        QVERIFY(readFile(m_logPath).contains(u"connected to http://"_s + device.address()));
        quillon.terminate();
        // The process waits for its log-off, which this process's event loop must answer.
        QTRY_VERIFY_WITH_TIMEOUT(quillon.state() == QProcess::NotRunning, 10000);
        // A process killed by the signal would report a crash; a normal exit with code 0 shows
        // that it shut itself down in order.
        QCOMPARE(quillon.exitStatus(), QProcess::NormalExit);
        QCOMPARE(quillon.exitCode(), 0);
        QCOMPARE(device.count("/PressLogOff"), 1);
        QVERIFY(!readFile(m_logPath).contains(u"secret"_s));
        // The connection asked for on the command line must not be left in the ini file as one to
        // repeat at each start.
        QVERIFY(!QSettings(ini, QSettings::IniFormat).value(u"WebConnect/AutoConnect"_s).toBool());
    }
};

QUILLON_TEST_MAIN(TestWebWindow)
#include "tst_webwindow.moc"
