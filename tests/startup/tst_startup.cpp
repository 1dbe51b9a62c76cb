/*
 * Starts the QUILLON_PROGRAM binary as a child process and judges it from outside, by its exit
 * code, error output, the settings files it leaves and its window. Before each test function and
 * each data row, init() replaces m_home, on which path(), environment() and the working directory
 * depend. Tests of runs that end by themselves go through run(), which waits for the end. Tests of
 * a program that stays open hold their own QProcess, so that they can send it data or ask it to
 * quit.
 */
#include "reception/web/PasswordCipher.h"

#include "FreePort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

// Runs the built program as a user would, each run in its own home with its own configuration.
class TestStartup final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void configThenSaveConfig();
    void connectStoresScrambledPassword();
    void connectWithoutPasswordKeepsStoredOne();
    void saveConfigFailureExitsNonZero();
    void configAfterLoadConfigIsIgnored();
    void saveConfigWithoutFileUsesNativeStore();
    void loadConfigOfOwnFileKeepsStore();
    void storeOnlyRunsNeedNoDisplay_data();
    void storeOnlyRunsNeedNoDisplay();
    void storeThatCannotKeepSettings_data();
    void storeThatCannotKeepSettings();
    void connectWithDamagedKeyFails_data();
    void connectWithDamagedKeyFails();
    void tuningOutOfRangeStillReceivesAndQuits();
    void startsAndQuitsOnRequest();
    void showsItsWindow();

private:
    QProcessEnvironment environment() const;
    int run(const QStringList& args, QByteArray* err = nullptr);
    int run(const QProcessEnvironment& env, const QStringList& args, QByteArray* err);
    QString path(const QString& name) const { return m_home->filePath(name); }
    // Lies below the XDG_CONFIG_HOME that environment() sets, so the two must be changed together.
    QString nativeStore() const { return path(QStringLiteral("config/Orvana/quillon.conf")); }
    void writeIni(const QString& file, int keys);
    QString quietStore();

    std::unique_ptr<QTemporaryDir> m_home;
};

// Starts from the system environment so that library paths and the like survive, then redirects
// the home and XDG directories into m_home. Settings, keys and fonts of the person running the
// tests are thus neither read nor changed. The offscreen platform lets the window code run without
// a display.
QProcessEnvironment TestStartup::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void TestStartup::init()
{
    // The new directory is created first; the assignment then destroys the previous one together
    // with its files.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir().mkpath(path(QStringLiteral("run"))));
    // The runtime directory is limited to its owner, as the XDG specification demands of
    // XDG_RUNTIME_DIR.
    QFile::setPermissions(path(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

int TestStartup::run(const QStringList& args, QByteArray* err)
{
    return run(environment(), args, err);
}

// Returns the program's exit code, or a negative value if there is none: -1 if it did not start or
// did not end within 60 seconds, -2 if it crashed. Tests that expect a failure therefore check for
// a code above 0, which a hang or crash cannot satisfy. On -1 the caller's err is left untouched.
int TestStartup::run(const QProcessEnvironment& env, const QStringList& args, QByteArray* err)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_home->path());
    p.start(QStringLiteral(QUILLON_PROGRAM), args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Waits for the killed process to be gone, so that it is not still running when QProcess
        // is destroyed.
        p.waitForFinished();
        return -1;
    }
    if (err)
        *err = p.readAllStandardError();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

// Writes one key in each of the numbered groups plus the port, so the file holds keys + 1 entries.
// With 6, these are Group0/Key to Group5/Key and Syslog/SyslogPort, which is the 7 that later
// tests count.
void TestStartup::writeIni(const QString& file, int keys)
{
    QSettings ini(file, QSettings::IniFormat);
    for (int i = 0; i < keys; ++i)
        ini.setValue(QStringLiteral("Group%1/Key").arg(i), i);
    ini.setValue(QStringLiteral("Syslog/SyslogPort"), 2514);
    ini.sync();
}

// A store that keeps the program off the network: no listening, no update check.
QString TestStartup::quietStore()
{
    const QString file = path(QStringLiteral("quiet.ini"));
    QSettings ini(file, QSettings::IniFormat);
    ini.setValue(QStringLiteral("Syslog/AutoStartSyslog"), false);
    ini.setValue(QStringLiteral("Syslog/SyslogPort"), 0);
    ini.setValue(QStringLiteral("Upgrade/CheckNewVersion"), false);
    ini.setValue(QStringLiteral("WebConnect/AutoConnect"), false);
    ini.sync();
    return file;
}

void TestStartup::configThenSaveConfig()
{
    writeIni(path(QStringLiteral("a.ini")), 3);
    // Relative names work here because run() makes m_home the working directory, the same place
    // path() points to.
    QCOMPARE(run({QStringLiteral("--config"), QStringLiteral("a.ini"), QStringLiteral("--saveConfig"),
                  QStringLiteral("b.ini")}),
             0);
    const QSettings a(path(QStringLiteral("a.ini")), QSettings::IniFormat);
    const QSettings b(path(QStringLiteral("b.ini")), QSettings::IniFormat);
    QCOMPARE(b.allKeys(), a.allKeys());
    QCOMPARE(b.value(QStringLiteral("Syslog/SyslogPort")).toInt(), 2514);
    // With --config the named file takes the place of the native store, which must not even be
    // created.
    QVERIFY(!QFile::exists(nativeStore()));
}

void TestStartup::connectStoresScrambledPassword()
{
    QCOMPARE(run({QStringLiteral("--connect"), QStringLiteral("10.1.2.3"), QStringLiteral("admin"),
                  QStringLiteral("pw"), QStringLiteral("--saveConfig"), QStringLiteral("out.ini")}),
             0);
    quint64 key = 0;
    // Reads the key file below the run's own configuration directory. The decryption further down
    // proves that this is the key the program used.
    QVERIFY(PasswordCipher::loadOrCreateKey(path(QStringLiteral("config/Orvana/quillon/password.key")), &key));

    // Both the export and the store itself hold the connection; neither holds the password in clear.
    for (const QString& file : {path(QStringLiteral("out.ini")), nativeStore()}) {
        const QSettings ini(file, QSettings::IniFormat);
        QVERIFY2(ini.value(QStringLiteral("WebConnect/AutoConnect")).toBool(), qPrintable(file));
        QCOMPARE(ini.value(QStringLiteral("WebConnect/DeviceConnectorIP")).toString(), QStringLiteral("10.1.2.3"));
        QCOMPARE(ini.value(QStringLiteral("WebConnect/DeviceConnectorUsername")).toString(), QStringLiteral("admin"));
        const QString stored = ini.value(QStringLiteral("WebConnect/DeviceConnectorPasswordEncrypted")).toString();
        QVERIFY(!stored.isEmpty());
        QVERIFY(stored != QStringLiteral("pw"));
        QCOMPARE(PasswordCipher(key).decryptToString(stored), QStringLiteral("pw"));
        QFile raw(file);
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // An ini file writes key=value, so a clear password would show up as "=pw". The equals
        // sign keeps a chance "pw" inside the scrambled text from counting.
        QVERIFY(!raw.readAll().contains("=pw"));
    }
    // The key itself is never exported.
    QFile out(path(QStringLiteral("out.ini")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    // Looks for the key as lowercase hexadecimal text without leading zeros; a key of 255 would be
    // searched for as "ff".
    QVERIFY(!out.readAll().contains(QByteArray::number(key, 16)));
}

void TestStartup::connectWithoutPasswordKeepsStoredOne()
{
    {
        // The inner block ends the life of this QSettings object, which writes a.ini to disk
        // before the program starts.
        QSettings a(path(QStringLiteral("a.ini")), QSettings::IniFormat);
        a.setValue(QStringLiteral("WebConnect/DeviceConnectorPasswordEncrypted"), QStringLiteral("AwKold"));
    }
    // Only an address and a user follow --connect. The text stored for the password must come
    // through unchanged, while the other connection values are replaced.
    QCOMPARE(run({QStringLiteral("--config"), QStringLiteral("a.ini"), QStringLiteral("--connect"),
                  QStringLiteral("sbc.lab"), QStringLiteral("ops"), QStringLiteral("--saveConfig"),
                  QStringLiteral("b.ini")}),
             0);
    const QSettings b(path(QStringLiteral("b.ini")), QSettings::IniFormat);
    QCOMPARE(b.value(QStringLiteral("WebConnect/DeviceConnectorIP")).toString(), QStringLiteral("sbc.lab"));
    QCOMPARE(b.value(QStringLiteral("WebConnect/DeviceConnectorUsername")).toString(), QStringLiteral("ops"));
    QCOMPARE(b.value(QStringLiteral("WebConnect/DeviceConnectorPasswordEncrypted")).toString(),
             QStringLiteral("AwKold"));
    QVERIFY(b.value(QStringLiteral("WebConnect/AutoConnect")).toBool());
}

void TestStartup::saveConfigFailureExitsNonZero()
{
    // A regular file stands where the path needs a directory, so blocker/out.ini cannot be created
    // whatever the user's permissions are.
    QFile blocker(path(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QByteArray err;
    const int code = run({QStringLiteral("--saveConfig"), QStringLiteral("blocker/out.ini")}, &err);
    QVERIFY(code > 0);
    const QList<QByteArray> lines = err.trimmed().split('\n');
    // Splitting empty output also gives one item, so the check for the file name below is what
    // proves that a message was printed.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains("blocker/out.ini"), err.constData());
}

void TestStartup::configAfterLoadConfigIsIgnored()
{
    writeIni(path(QStringLiteral("x.ini")), 6);
    // Once --loadConfig has run against the native store, a later --config must not switch to
    // another one. The 6 + 1 entries of x.ini therefore end up in the native store, and y.ini
    // never appears.
    QCOMPARE(run({QStringLiteral("--loadConfig"), QStringLiteral("x.ini"), QStringLiteral("--config"),
                  QStringLiteral("y.ini"), QStringLiteral("--saveConfig"), QStringLiteral("out.ini")}),
             0);
    QVERIFY(!QFile::exists(path(QStringLiteral("y.ini"))));
    const QSettings native(nativeStore(), QSettings::IniFormat);
    QCOMPARE(native.allKeys().size(), 7);
    QCOMPARE(native.value(QStringLiteral("Syslog/SyslogPort")).toInt(), 2514);
}

void TestStartup::saveConfigWithoutFileUsesNativeStore()
{
    writeIni(path(QStringLiteral("a.ini")), 1);
    // The scan ends at --saveConfig, so a.ini is never selected and the export goes to config.ini.
    // As a.ini holds two entries and the fresh native store none, an empty export shows which
    // store was used. The file must exist even with nothing to write.
    QCOMPARE(run({QStringLiteral("--saveConfig"), QStringLiteral("--config"), QStringLiteral("a.ini")}), 0);
    QVERIFY(QFile::exists(path(QStringLiteral("config.ini"))));
    const QSettings exported(path(QStringLiteral("config.ini")), QSettings::IniFormat);
    QVERIFY(exported.allKeys().isEmpty());
}

void TestStartup::loadConfigOfOwnFileKeepsStore()
{
    writeIni(path(QStringLiteral("a.ini")), 6);
    // The file a.ini is store and import source at once. Emptying the store before reading the
    // source would lose the settings, so both a.ini and the export must still hold 7 entries.
    QCOMPARE(run({QStringLiteral("--config"), QStringLiteral("a.ini"), QStringLiteral("--loadConfig"),
                  QStringLiteral("a.ini"), QStringLiteral("--saveConfig"), QStringLiteral("b.ini")}),
             0);
    const QSettings a(path(QStringLiteral("a.ini")), QSettings::IniFormat);
    const QSettings b(path(QStringLiteral("b.ini")), QSettings::IniFormat);
    QCOMPARE(a.allKeys().size(), 7);
    QCOMPARE(b.allKeys().size(), 7);
}

void TestStartup::storeOnlyRunsNeedNoDisplay_data()
{
    QTest::addColumn<QStringList>("args");
    // Names the file in which the result is looked for: the export if there is one, otherwise the
    // store chosen with --config.
    QTest::addColumn<QString>("store");
    QTest::newRow("loadConfig then saveConfig")
        << QStringList{QStringLiteral("--config"), QStringLiteral("a.ini"),        QStringLiteral("--loadConfig"),
                       QStringLiteral("x.ini"),    QStringLiteral("--saveConfig"), QStringLiteral("b.ini")}
        << QStringLiteral("b.ini");
    // Nothing is saved here, yet the run must still end by itself; otherwise run() gives up after
    // a minute and returns -1.
    QTest::newRow("loadConfig alone") << QStringList{QStringLiteral("--config"), QStringLiteral("a.ini"),
                                                     QStringLiteral("--loadConfig"), QStringLiteral("x.ini")}
                                      << QStringLiteral("a.ini");
}

void TestStartup::storeOnlyRunsNeedNoDisplay()
{
    QFETCH(QStringList, args);
    QFETCH(QString, store);
    writeIni(path(QStringLiteral("x.ini")), 6);
    QProcessEnvironment env = environment();
    // environment() selects the offscreen platform and inherits the caller's display variables.
    // Either could hide an attempt to open a window, so all three names are removed.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1StringView(name));
    QByteArray err;
    QCOMPARE(run(env, args, &err), 0);
    const QSettings result(path(store), QSettings::IniFormat);
    QCOMPARE(result.allKeys().size(), 7);
    QCOMPARE(result.value(QStringLiteral("Syslog/SyslogPort")).toInt(), 2514);
}

void TestStartup::storeThatCannotKeepSettings_data()
{
    QTest::addColumn<QString>("store");
    QTest::addColumn<QStringList>("args");
    // Appended to every row, so that each run ends with a save and also has an export that must
    // not hide the failing store.
    const QStringList save{QStringLiteral("--saveConfig"), QStringLiteral("out.ini")};
    // An existing directory stands where the store's file should be, while the last row uses a
    // path that leads through a regular file.
    QTest::newRow("directory, saveConfig") << QStringLiteral("dir") << save;
    QTest::newRow("directory, connect") << QStringLiteral("dir")
                                        << QStringList{QStringLiteral("--connect"), QStringLiteral("10.0.0.9")} + save;
    QTest::newRow("unwritable, connect") << QStringLiteral("blocker/store.ini")
                                         << QStringList{QStringLiteral("--connect"), QStringLiteral("10.0.0.9")} + save;
}

void TestStartup::storeThatCannotKeepSettings()
{
    QFETCH(QString, store);
    QFETCH(QStringList, args);
    QVERIFY(QDir().mkpath(path(QStringLiteral("dir"))));
    // A regular file as a directory component fails even for root.
    QFile blocker(path(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QByteArray err;
    // The store comes first because --config has no effect once another store action has run.
    const int code = run(QStringList{QStringLiteral("--config"), store} + args, &err);
    QVERIFY2(code > 0, err.constData());
    QVERIFY2(err.contains(store.toUtf8()), err.constData());
}

void TestStartup::connectWithDamagedKeyFails_data()
{
    QTest::addColumn<QStringList>("args");
    const QStringList connect{QStringLiteral("--connect"), QStringLiteral("10.1.2.3"), QStringLiteral("admin"),
                              QStringLiteral("pw")};
    QTest::newRow("connect") << connect;
    // With a save behind it, the failed connect must also keep out.ini from being written. In the
    // row above, that file is not asked for at all.
    QTest::newRow("connect, saveConfig") << connect
                                                + QStringList{QStringLiteral("--saveConfig"),
                                                              QStringLiteral("out.ini")};
}

void TestStartup::connectWithDamagedKeyFails()
{
    QFETCH(QStringList, args);
    const QString keyFile = path(QStringLiteral("config/Orvana/quillon/password.key"));
    // The program has not run yet in this fresh home, so the directory for the key must be made
    // here.
    QVERIFY(QDir().mkpath(QFileInfo(keyFile).absolutePath()));
    QFile key(keyFile);
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.write("not a key\n");
    key.close();
    // If the program wrongly went on after the failed connect, this store would keep it from
    // listening or connecting.
    const QString store = quietStore();

    QByteArray err;
    const int code = run(QStringList{QStringLiteral("--config"), store} + args, &err);
    QVERIFY2(code > 0, err.constData());
    QVERIFY2(err.contains("password"), err.constData());
    // Nothing of the connection is stored without its password.
    const QSettings ini(store, QSettings::IniFormat);
    QVERIFY(!ini.contains(QStringLiteral("WebConnect/DeviceConnectorIP")));
    // quietStore() wrote false for this key, so a true value could only come from the refused
    // connect.
    QVERIFY(!ini.value(QStringLiteral("WebConnect/AutoConnect")).toBool());
    QVERIFY(!QFile::exists(path(QStringLiteral("out.ini"))));
}

// Values that once kept the listener from ever stopping and the display from ever being fed.
void TestStartup::tuningOutOfRangeStillReceivesAndQuits()
{
    const quint16 port = TestSupport::freeUdpPort();
    QVERIFY(port != 0);
    const QString store = quietStore();
    {
        // Reopens the quiet store to switch listening back on with a port of its own. The block
        // closes the object, and so writes the file, before the program starts.
        QSettings ini(store, QSettings::IniFormat);
        ini.setValue(QStringLiteral("Syslog/AutoStartSyslog"), true);
        ini.setValue(QStringLiteral("Syslog/SyslogPort"), port);
        ini.setValue(QStringLiteral("Internal/ListenerNoPacketsTimeout"), -1);
        ini.setValue(QStringLiteral("Internal/SyslogUpdateInterval"), -1);
        ini.setValue(QStringLiteral("Internal/ListenerFlushTimeout"), 0);
        // Given as text because 99999999999 is beyond the 2147483647 that a 32-bit int can hold.
        ini.setValue(QStringLiteral("File/LogFileCount"), QStringLiteral("99999999999"));
    }
    const QString written = path(QStringLiteral("written.txt"));
    // run() would block until the program ends, but here datagrams must be sent while it is
    // running.
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setWorkingDirectory(m_home->path());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(QUILLON_PROGRAM),
            {QStringLiteral("--config"), store, QStringLiteral("--writeLog"), written});
    QVERIFY(p.waitForStarted());

    // Sent until it shows up in the log file: the listener binds a moment after the start.
    QUdpSocket sender;
    // Every call sends another datagram and then reads the whole log file. Datagrams sent before
    // the listener has bound its port are lost, so a single send could miss it; repeats in the log
    // do no harm.
    auto arrived = [&] {
        sender.writeDatagram("<14>Mar 17 13:25:58 10.9.8.7 tuning-check", QHostAddress::LocalHost, port);
        QFile file(written);
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("tuning-check");
    };
    QTRY_VERIFY_WITH_TIMEOUT(arrived(), 30000);
    p.terminate();
    QVERIFY2(p.waitForFinished(30000), "the program did not stop");
    // A process killed by the termination signal would count as a crash, so a normal exit with 0
    // shows that the program handled the request and shut down in order.
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
}

void TestStartup::startsAndQuitsOnRequest()
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setWorkingDirectory(m_home->path());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(QUILLON_PROGRAM), {QStringLiteral("--config"), quietStore()});
    QVERIFY(p.waitForStarted());
    // The fonts directory is made just before the window, well after the quit request is wired.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path(QStringLiteral("data/quillon/fonts"))), 30000);
    // waitForFinished() returns false when the time runs out, so still running after a second is
    // the good outcome.
    QVERIFY2(!p.waitForFinished(1000), "the program ended by itself");
    p.terminate();
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // The window stores its geometry as it closes; only the flush at exit brings it to the disk.
    const QSettings store(path(QStringLiteral("quiet.ini")), QSettings::IniFormat);
    // A missing key gives a default QSize of -1 by -1, which is not valid, so this fails if the
    // geometry never reached the file.
    QVERIFY(store.value(QStringLiteral("Window/WindowSize")).toSize().isValid());
}

void TestStartup::showsItsWindow()
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xwininfo = QStandardPaths::findExecutable(QStringLiteral("xwininfo"));
    if (xvfb.isEmpty() || xwininfo.isEmpty())
        QSKIP("Xvfb and xwininfo are needed to see the window");

    QProcess server;
    // With -displayfd 1 the X server picks a free display number itself and prints it on standard
    // output, which avoids clashes with displays already in use.
    server.start(xvfb,
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                  QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24")});
    QVERIFY(server.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(server.canReadLine(), 30000);
    // A line reading "99" becomes the display name ":99".
    const QString display = QLatin1Char(':') + QString::fromLatin1(server.readLine().trimmed());

    QProcessEnvironment env = environment();
    // Replaces the offscreen platform from environment(), under which no window would reach the X
    // server.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), display);
    // Declared after the server, so if a check fails early this process is destroyed, and thereby
    // killed, before its display goes away.
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(m_home->path());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(QUILLON_PROGRAM), {QStringLiteral("--config"), quietStore()});
    QVERIFY(p.waitForStarted());

    // Runs xwininfo afresh on every call, because its output shows only the windows of that moment
    // and the check below repeats until the title appears.
    auto windowTree = [&] {
        QProcess info;
        info.start(xwininfo, {QStringLiteral("-display"), display, QStringLiteral("-root"), QStringLiteral("-tree")});
        info.waitForFinished(10000);
        return QString::fromUtf8(info.readAllStandardOutput());
    };
    // Accepts the quoted title "Quillon" alone or followed by " - " and more text, but not a
    // longer word that merely begins with it.
    const QRegularExpression titled(QStringLiteral("\"Quillon( - [^\"]*)?\""));
    QTRY_VERIFY_WITH_TIMEOUT(windowTree().contains(titled), 30000);

    p.terminate();
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    // The server is stopped only after the program has ended, since losing the display would make
    // the program fail instead of exiting with 0.
    server.terminate();
    server.waitForFinished(10000);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
