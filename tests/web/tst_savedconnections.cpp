/*
 * Checks how web connections are kept in the settings: as parallel lists in an ini file, with
 * scrambled passwords, plus the values of the last form and a memory for the current run. The
 * tests write through the shared Settings object, let SavedConnections load or save, and compare
 * the result; some also read the file's raw bytes to see that no plain password is in it. Settings
 * is one object for the whole process, so it is pointed at a temporary file first and emptied
 * before each test.
 */
#include "reception/web/PasswordCipher.h"
#include "reception/web/SavedConnections.h"
#include "settings/Settings.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

class TestSavedConnections final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_ini;

    static Settings* store() { return Settings::instance(); }

    // Syncs first, because values may still be waiting in memory and a search of the file would
    // miss them.
    QByteArray iniBytes()
    {
        store()->sync();
        QFile f(m_ini);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The defaults are those of a stored entry that lacks the optional lists: https, proxy on,
    // local time off. urlPrefix is left unset.
    static WebConnectionParams params(const QString& address, const QString& user, const QString& password,
                                      bool http = false, bool proxy = true, bool localTime = false)
    {
        WebConnectionParams p;
        p.address = address;
        p.username = user;
        p.password = password;
        p.useHttp = http;
        p.useProxy = proxy;
        p.localTime = localTime;
        return p;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_ini = m_dir.filePath(u"t.ini"_s);
        // Comes before the first use of store(), so that the tests work on the temporary file. The
        // cipher needs a key, or no password could be read back.
        Settings::initWithFile(m_ini);
        QVERIFY(passwordCipher().hasKey());
    }

    // Also runs before each data row. Without it, keys written by one row would be found by the
    // next.
    void init()
    {
        store()->clear();
        store()->sync();
    }

    // Names, addresses, user names and transports decide how many entries there are, while the
    // shorter lists of passwords, proxies and local times are filled up with defaults.
    void listsOfUnequalLength()
    {
        Settings* s = store();
        s->setDeviceConnectorNames({u"b"_s, u"a"_s, u"c"_s, u"b"_s});
        s->setDeviceConnectorIPs({u"ip-b"_s, u"ip-a"_s, u"ip-c"_s, u"ip-b2"_s});
        s->setDeviceConnectorUsernames({u"ub"_s, u"ua"_s, u"uc"_s, u"ub2"_s});
        // The transport is compared with case: "HTTP" is not "http", so entry a is loaded as
        // https.
        s->setDeviceConnectorTransports({u"http"_s, u"HTTP"_s, u"https"_s});
        // The second text can't be unscrambled, and c has none at all. Both end up with an empty
        // password and the entry is kept.
        s->setDeviceConnectorPasswordsEncrypted({passwordCipher().encryptToString(u"pb"_s), u"not scrambled"_s});
        s->setDeviceConnectorProxies({u"no"_s});
        s->setDeviceConnectorLocalTimes({u"yes"_s, u"yes"_s});

        SavedConnections saved;
        saved.load();
        // Three transports: the fourth entry (a second "b") is not read.
        QCOMPARE(saved.names(), (QStringList{u"a"_s, u"b"_s, u"c"_s}));
        QCOMPARE(*saved.find(u"b"_s), params(u"ip-b"_s, u"ub"_s, u"pb"_s, true, false, true));
        QCOMPARE(*saved.find(u"a"_s), params(u"ip-a"_s, u"ua"_s, QString(), false, true, true));
        QCOMPARE(*saved.find(u"c"_s), params(u"ip-c"_s, u"uc"_s, QString(), false, true, false));
        QVERIFY(!saved.find(u"d"_s));
    }

    // Loading puts entries in by name, in list order, so the second x replaces the first and one
    // entry remains.
    void laterEntryOfTheSameNameWins()
    {
        Settings* s = store();
        s->setDeviceConnectorNames({u"x"_s, u"x"_s});
        s->setDeviceConnectorIPs({u"first"_s, u"second"_s});
        s->setDeviceConnectorUsernames({u"u"_s, u"u"_s});
        s->setDeviceConnectorTransports({u"https"_s, u"https"_s});
        SavedConnections saved;
        saved.load();
        QCOMPARE(saved.names(), QStringList{u"x"_s});
        QCOMPARE(saved.find(u"x"_s)->address, u"second"_s);
    }

    void saveWritesParallelListsScrambled()
    {
        SavedConnections saved;
        // Put in before a, yet saved after it: the lists are written in name order, and each
        // position has to mean the same connection in all of them.
        saved.put(u"b"_s, params(u"https://10.0.0.2/"_s, u"u2"_s, u"pass-two"_s, false, false, true));
        WebConnectionParams withPrefix = params(u"10.0.0.1:8080"_s, u"u1"_s, u"pass-one"_s, true);
        withPrefix.urlPrefix = u"http://"_s;
        saved.put(u"a"_s, withPrefix);
        saved.save();

        const QSettings raw(m_ini, QSettings::IniFormat);
        const auto list = [&raw](const char* key) {
            return raw.value(u"WebConnect/"_s + QLatin1String(key)).toStringList();
        };
        QCOMPARE(list("DeviceConnectorNames"), (QStringList{u"a"_s, u"b"_s}));
        QCOMPARE(list("DeviceConnectorIPs"), (QStringList{u"10.0.0.1:8080"_s, u"https://10.0.0.2/"_s}));
        QCOMPARE(list("DeviceConnectorUsernames"), (QStringList{u"u1"_s, u"u2"_s}));
        QCOMPARE(list("DeviceConnectorTransports"), (QStringList{u"http"_s, u"https"_s}));
        QCOMPARE(list("DeviceConnectorProxies"), (QStringList{u"yes"_s, u"no"_s}));
        QCOMPARE(list("DeviceConnectorLocalTimes"), (QStringList{u"no"_s, u"yes"_s}));
        QCOMPARE(list("DeviceConnectorPasswordsEncrypted").size(), 2);
        // Both passwords begin with "pass-", so one search covers the two.
        QVERIFY(!iniBytes().contains("pass-"));

        SavedConnections again;
        again.load();
        QCOMPARE(*again.find(u"a"_s), params(u"10.0.0.1:8080"_s, u"u1"_s, u"pass-one"_s, true));
        QCOMPARE(*again.find(u"b"_s), params(u"https://10.0.0.2/"_s, u"u2"_s, u"pass-two"_s, false, false, true));

        again.remove(u"a"_s);
        again.remove(u"b"_s);
        // An empty set has to overwrite the stored lists. If saving skipped it, the removed
        // connections would come back with the next load.
        again.save();
        QVERIFY(raw.value(u"WebConnect/DeviceConnectorNames"_s).toStringList().isEmpty());
        SavedConnections none;
        none.load();
        QVERIFY(none.isEmpty());
    }

    // Sorted by character code, so capitals come before small letters and b and B are two separate
    // connections.
    void namesInCaseSensitiveOrder()
    {
        SavedConnections saved;
        for (const QString& name : {u"b"_s, u"B"_s, u"a"_s, u"Z"_s})
            saved.put(name, params(u"h"_s, u"u"_s, u"p"_s));
        QCOMPARE(saved.names(), (QStringList{u"B"_s, u"Z"_s, u"a"_s, u"b"_s}));
    }

    // Each plain key is moved on its own and wins over the scrambled value already there. A plain
    // list replaces the whole scrambled list: x and y take the place of kept. Where no plain key
    // exists, the scrambled value stays.
    void plainPasswordsMoved_data()
    {
        QTest::addColumn<bool>("single"); // the plain single key is there
        QTest::addColumn<QStringList>("plainList");
        QTest::addColumn<QString>("expectedSingle");
        QTest::addColumn<QStringList>("expectedList");
        QTest::newRow("single only") << true << QStringList() << u"old"_s << QStringList{u"kept"_s};
        QTest::newRow("list only") << false << QStringList{u"x"_s, u"y"_s} << u"current"_s
                                   << QStringList{u"x"_s, u"y"_s};
        QTest::newRow("both") << true << QStringList{u"z"_s} << u"old"_s << QStringList{u"z"_s};
        QTest::newRow("neither") << false << QStringList() << u"current"_s << QStringList{u"kept"_s};
    }

    void plainPasswordsMoved()
    {
        QFETCH(bool, single);
        QFETCH(QStringList, plainList);
        QFETCH(QString, expectedSingle);
        QFETCH(QStringList, expectedList);
        Settings* s = store();
        // Scrambled values are set in each row, so that the result shows whether they were
        // replaced or left alone.
        s->setDeviceConnectorPasswordEncrypted(passwordCipher().encryptToString(u"current"_s));
        s->setDeviceConnectorPasswordsEncrypted({passwordCipher().encryptToString(u"kept"_s)});
        if (single)
            s->setDeviceConnectorPassword(u"old"_s);
        if (!plainList.isEmpty())
            s->setDeviceConnectorPasswords(plainList);

        SavedConnections::movePlainPasswords();
        QCOMPARE(passwordCipher().decryptToString(s->deviceConnectorPasswordEncrypted()), expectedSingle);
        QStringList list;
        for (const QString& text : s->deviceConnectorPasswordsEncrypted())
            list << passwordCipher().decryptToString(text);
        QCOMPARE(list, expectedList);
        // The plain keys have to be gone, not just empty. A key left behind would be moved again
        // at the next call and would overwrite a newer password.
        QVERIFY(!s->contains(u"WebConnect/DeviceConnectorPassword"_s));
        QVERIFY(!s->contains(u"WebConnect/DeviceConnectorPasswords"_s));
        QVERIFY(!iniBytes().contains("old"));
    }

    void lastForm()
    {
        // With an empty store the form offers the factory login and the box for remembering is
        // ticked.
        SavedConnections::Form fresh = SavedConnections::lastForm();
        QCOMPARE(fresh.params, params(QString(), u"Rubex"_s, u"Rubex"_s));
        QVERIFY(fresh.rememberPassword);

        const WebConnectionParams p = params(u"10.1.1.1"_s, u"me"_s, u"hunter2"_s, true, false, true);
        SavedConnections::storeForm(p, true);
        // Changes the flag alone. The password stored just before stays, so the form below still
        // equals p.
        SavedConnections::storeRememberPassword(false);
        SavedConnections::Form form = SavedConnections::lastForm();
        QCOMPARE(form.params, p);
        QVERIFY(!form.rememberPassword);
        QVERIFY(!iniBytes().contains("hunter2"));

        // Not remembered: the next form offers the factory password.
        SavedConnections::storeForm(p, false);
        QCOMPARE(store()->deviceConnectorPasswordEncrypted(), QString());
        QCOMPARE(SavedConnections::lastForm().params.password, u"Rubex"_s);

        // A text that does not read back gives an empty password, not the factory one.
        QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
        store()->setDeviceConnectorPasswordEncrypted(u"AAAAAAAA"_s);
        QCOMPARE(SavedConnections::lastForm().params.password, QString());
    }

    // Taking the flag also clears it in the store, so one request leads to one automatic
    // connection. A flag that was never set reads as false.
    void autoConnectIsTakenOnce()
    {
        QVERIFY(!SavedConnections::takeAutoConnect());
        store()->setAutoConnect(true);
        QVERIFY(SavedConnections::takeAutoConnect());
        QVERIFY(!store()->autoConnect());
        QVERIFY(!SavedConnections::takeAutoConnect());
    }

    // Looked up by the exact address and kept in memory, not in the file. A connection without an
    // address is not kept, since there would be nothing to find it by.
    void connectionsOfThisRun()
    {
        const WebConnectionParams p = params(u"10.9.9.9"_s, u"u"_s, u"p"_s);
        SavedConnections::rememberConnection(p);
        QCOMPARE(SavedConnections::rememberedConnection(u"10.9.9.9"_s), std::optional(p));
        QVERIFY(!SavedConnections::rememberedConnection(u"10.9.9.8"_s));
        SavedConnections::rememberConnection(params(QString(), u"u"_s, u"p"_s));
        QVERIFY(!SavedConnections::rememberedConnection(QString()));
        QVERIFY(!iniBytes().contains("10.9.9.9"));
    }
};

QTEST_GUILESS_MAIN(TestSavedConnections)
#include "tst_savedconnections.moc"
