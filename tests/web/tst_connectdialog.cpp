/*
 * Drives the connection dialog through its own widgets, mostly against a FakeDevice on loopback,
 * and compares what the form shows, what params() returns and what the settings store holds. Form
 * finds the widgets, dialog() builds a dialog with recorded messages, and saveConnections() fills
 * the store beforehand. The store, the network manager and the message list are shared by the
 * tests, so init() resets them before each one. Checks right after a click see the form while the
 * login is under way; later results need a wait that runs the event loop.
 */
#include "FakeDevice.h"
#include "reception/web/DeviceConnector.h"
#include "reception/web/PasswordCipher.h"
#include "reception/web/ui/ConnectDialog.h"
#include "settings/Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

using namespace Qt::Literals::StringLiterals;

namespace {

// The dialog's widgets, found by name.
struct Form
{
    // findChild returns null for an unknown name, so these names must match the dialog's object
    // names. The pointers belong to the dialog, and a Form must not be used after it is gone.
    explicit Form(QWidget* d)
        : address(d->findChild<QLineEdit*>(u"addressEdit"_s))
        , username(d->findChild<QLineEdit*>(u"usernameEdit"_s))
        , password(d->findChild<QLineEdit*>(u"passwordEdit"_s))
        , useHttp(d->findChild<QCheckBox*>(u"useHttpBox"_s))
        , noProxy(d->findChild<QCheckBox*>(u"noProxyBox"_s))
        , remember(d->findChild<QCheckBox*>(u"rememberBox"_s))
        , localTime(d->findChild<QCheckBox*>(u"localTimeBox"_s))
        , names(d->findChild<QComboBox*>(u"nameCombo"_s))
        , save(d->findChild<QPushButton*>(u"saveButton"_s))
        , remove(d->findChild<QPushButton*>(u"deleteButton"_s))
        , status(d->findChild<QTextBrowser*>(u"statusView"_s))
    {
        // The connect button is found by its role in the button box and not by an object name. It
        // stays null if the box has no button with the accept role.
        const auto* box = d->findChild<QDialogButtonBox*>(u"buttonBox"_s);
        for (QAbstractButton* b : box->buttons()) {
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                connect = b;
        }
    }

    void fill(const QString& a, const QString& u, const QString& p) const
    {
        address->setText(a);
        username->setText(u);
        password->setText(p);
    }

    // The texts in list order, including the blank first entry that the dialog puts before the
    // saved names.
    QStringList items() const
    {
        QStringList out;
        for (int i = 0; i < names->count(); ++i)
            out << names->itemText(i);
        return out;
    }

    QLineEdit* address;
    QLineEdit* username;
    QLineEdit* password;
    QCheckBox* useHttp;
    QCheckBox* noProxy;
    QCheckBox* remember;
    QCheckBox* localTime;
    QComboBox* names;
    QPushButton* save;
    QPushButton* remove;
    QTextBrowser* status;
    QAbstractButton* connect = nullptr;
};

} // namespace

// Qt Test runs the private slots in order: initTestCase once, init before each test and each data
// row, and a slot ending in _data to supply the rows of its namesake.
class TestConnectDialog final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QNetworkAccessManager m_manager;
    QStringList m_messages;

    static Settings* store() { return Settings::instance(); }

    // A dialog whose information boxes are recorded instead of shown.
    std::unique_ptr<ConnectDialog> dialog(const QString& defaultAddress = QString(),
                                          const QStringList& existing = QStringList())
    {
        // A real information box would wait for a user and block click(). The recorder is
        // installed after construction, so it catches messages from then on. The dialog uses the
        // shared manager, so it must not outlive this object.
        auto d = std::make_unique<ConnectDialog>(defaultAddress, existing, &m_manager);
        d->setInformer([this](QWidget*, const QString& text) { m_messages << text; });
        return d;
    }

    // The store keeps connections as parallel lists, where one index means one connection, so
    // names and addresses must have the same length. The other values derive from the name: "A"
    // gets the user "A-user" and the password "A-pass", with HTTP, no proxy and local time.
    static void saveConnections(const QStringList& names, const QStringList& addresses)
    {
        Settings* s = store();
        s->setDeviceConnectorNames(names);
        s->setDeviceConnectorIPs(addresses);
        QStringList users, passwords, transports;
        for (const QString& n : names) {
            users << n + u"-user"_s;
            passwords << passwordCipher().encryptToString(n + u"-pass"_s);
            transports << u"http"_s;
        }
        s->setDeviceConnectorUsernames(users);
        s->setDeviceConnectorPasswordsEncrypted(passwords);
        s->setDeviceConnectorTransports(transports);
        s->setDeviceConnectorProxies(QStringList(names.size(), u"no"_s));
        s->setDeviceConnectorLocalTimes(QStringList(names.size(), u"yes"_s));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here skips the tests, so none of them runs without the temporary settings
        // file.
        QVERIFY(m_dir.isValid());
        Settings::initWithFile(m_dir.filePath(u"t.ini"_s));
    }

    void init()
    {
        store()->clear();
        m_messages.clear();
        // Cookies are kept by host and not by port, and each device here is on 127.0.0.1. Without
        // a new jar, a "sess1" cookie from one test would reach the next test's device, which
        // numbers its sessions from 1 again. The manager owns the jar.
        m_manager.setCookieJar(new QNetworkCookieJar(&m_manager));
    }

    void freshForm()
    {
        const auto d = dialog();
        const Form f(d.get());
        QCOMPARE(d->windowTitle(), u"Web Connection"_s);
        QCOMPARE(f.address->text(), QString());
        QCOMPARE(f.username->text(), u"Rubex"_s);
        QCOMPARE(f.password->text(), u"Rubex"_s);
        QCOMPARE(f.password->echoMode(), QLineEdit::Password);
        QVERIFY(f.remember->isChecked());
        QVERIFY(!f.useHttp->isChecked());
        QVERIFY(!f.noProxy->isChecked());
        QVERIFY(!f.localTime->isChecked());
        QCOMPARE(f.names->count(), 0);
        QVERIFY(f.connect->isEnabled());

        // Connect depends on the user name and the password only; both take at most 64 characters.
        f.address->clear();
        QVERIFY(f.connect->isEnabled());
        // One empty field is enough to disable the button. It comes back only after both are
        // filled: 70 typed characters leave 64 in the user name, then one character goes into the
        // password.
        f.password->clear();
        QVERIFY(!f.connect->isEnabled());
        f.username->clear();
        QTest::keyClicks(f.username, QString(70, u'u'));
        QCOMPARE(f.username->text().size(), 64);
        QTest::keyClicks(f.password, u"p"_s);
        QVERIFY(f.connect->isEnabled());
    }

    // Making the dialog is enough to move the password: it shows the plain one, stores it
    // encrypted and removes the plain entry.
    void plainPasswordOfAnOlderStore()
    {
        store()->setDeviceConnectorPassword(u"legacy"_s);
        const auto d = dialog();
        QCOMPARE(Form(d.get()).password->text(), u"legacy"_s);
        QVERIFY(!store()->hasPlainPassword());
        QCOMPARE(passwordCipher().decryptToString(store()->deviceConnectorPasswordEncrypted()), u"legacy"_s);
    }

    void typedAddress_data()
    {
        QTest::addColumn<QString>("typed"); // %1 stands for the device's address
        QTest::addColumn<bool>("boxBefore");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("boxAfter");
        QTest::newRow("https and a slash") << "https://%1/" << true << "https://"
                                           << "%1" << false;
        QTest::newRow("http sets the box") << "http://%1" << false << "http://"
                                           << "%1" << true;
        QTest::newRow("no scheme: the box decides") << "%1" << true << "http://"
                                                    << "%1" << true;
        QTest::newRow("capital scheme is text") << "HTTPS://%1" << false << "https://"
                                                << "HTTPS://%1" << false;
    }

    void typedAddress()
    {
        QFETCH(QString, typed);
        QFETCH(bool, boxBefore);
        QFETCH(QString, prefix);
        QFETCH(QString, address);
        QFETCH(bool, boxAfter);
        FakeDevice device;
        QVERIFY(device.listen());
        const auto d = dialog();
        const Form f(d.get());
        f.fill(typed.arg(device.address()), u"admin"_s, u"secret"_s);
        f.useHttp->setChecked(boxBefore);
        // Nothing below runs the event loop, so the checks see what the click does by itself: it
        // splits the address, corrects the box, writes the store and locks the form. The device
        // speaks plain HTTP even for the https rows, as no reply is needed.
        f.connect->click();
        QCOMPARE(d->params().urlPrefix, prefix);
        QCOMPARE(d->params().address, address.arg(device.address()));
        QCOMPARE(f.useHttp->isChecked(), boxAfter);
        QCOMPARE(d->params().useHttp, boxAfter);
        QCOMPARE(store()->deviceConnectorIP(), address.arg(device.address()));
        QCOMPARE(store()->deviceConnectorUseHttp(), boxAfter);
        for (QWidget* w : std::initializer_list<QWidget*>{f.address, f.username, f.password, f.useHttp, f.noProxy,
                                                          f.remember, f.localTime, f.connect})
            QVERIFY(!w->isEnabled());
        // The list of saved connections stays usable during the attempt.
        QVERIFY(f.names->isEnabled());
    }

    void existingConnectionRefused()
    {
        FakeDevice device;
        QVERIFY(device.listen());
        // The device's address is passed as already connected, so typing exactly that text is
        // refused with one message and the form stays enabled.
        const auto d = dialog(QString(), {device.address()});
        const Form f(d.get());
        f.fill(device.address(), u"admin"_s, u"secret"_s);
        f.connect->click();
        QCOMPARE(m_messages, QStringList{u"Web Connection with %1 already exists."_s.arg(device.address())});
        QVERIFY(f.connect->isEnabled());
        // The check compares the text as typed.
        f.address->setText(u"http://"_s + device.address());
        f.connect->click();
        QCOMPARE(m_messages.size(), 1);
        QVERIFY(!f.connect->isEnabled());
        // One request for the root page in total: the refused click sent nothing, and the second
        // one started a login.
        QTRY_VERIFY(device.count("/") == 1);
    }

    void successfulLoginAccepts()
    {
        FakeDevice device;
        QVERIFY(device.listen());
        const auto d = dialog();
        const Form f(d.get());
        // The spy is set up before the click so that it cannot miss the signal. wait() runs the
        // event loop, which the dialog and the device both need to exchange requests.
        QSignalSpy accepted(d.get(), &QDialog::accepted);
        f.fill(device.address(), u"admin"_s, u"secret"_s);
        f.useHttp->setChecked(true);
        f.localTime->setChecked(true);
        f.connect->click();
        QVERIFY(accepted.wait(10000));
        QVERIFY(f.status->toPlainText().contains(u"connecting to device\nsending username\nsending password"_s));
        QVERIFY(f.status->toPlainText().endsWith(u"version: 7.40A.600.001\ndone"_s));
        // The device reports 7.40A.600.001, and major 7 with minor 40 becomes the code 74.
        QCOMPARE(d->deviceVersion().code, 74);
        QCOMPARE(d->params().password, u"secret"_s);
        QVERIFY(d->params().localTime);
        QVERIFY(d->params().useProxy);
        QCOMPARE(store()->deviceConnectorUsername(), u"admin"_s);
        QVERIFY(store()->deviceConnectorRememberPassword());
        QCOMPARE(passwordCipher().decryptToString(store()->deviceConnectorPasswordEncrypted()), u"secret"_s);
        QVERIFY(store()->deviceConnectorLocalTime());

        // A later dialog for the same device starts from this connection.
        store()->setDeviceConnectorUsername(u"someone else"_s);
        // The last-used user name was just overwritten, so finding "admin" again shows that the
        // values come from what was kept for this device's address.
        const auto next = dialog(device.address());
        const Form g(next.get());
        QCOMPARE(g.username->text(), u"admin"_s);
        QCOMPARE(g.password->text(), u"secret"_s);
        QVERIFY(g.useHttp->isChecked());
    }

    // The password choice is applied on the click, before the login has finished. In the last
    // check the temporary dialog lives until the end of the full expression, long enough for its
    // text to be read.
    void notRememberedPasswordIsNotStored()
    {
        FakeDevice device;
        QVERIFY(device.listen());
        const auto d = dialog();
        const Form f(d.get());
        f.fill(u"http://"_s + device.address(), u"admin"_s, u"secret"_s);
        f.remember->setChecked(false);
        f.connect->click();
        QCOMPARE(store()->deviceConnectorPasswordEncrypted(), QString());
        QVERIFY(!store()->deviceConnectorRememberPassword());
        // Another device's dialog then offers the factory password.
        QCOMPARE(Form(dialog(u"elsewhere"_s).get()).password->text(), u"Rubex"_s);
    }

    void failedLoginReenablesTheForm()
    {
        FakeDevice device;
        // Replaces both login steps. The first returns a mode and a challenge. The second fails
        // with an escaped reason: "&lt;a" in the XML decodes to "<a", and the view has to show
        // that as text and not turn it into a link.
        device.setHandler("/UE/Login", [&device](const FakeDevice::Request& r) {
            if (r.form().value(u"c0"_s) == u"0")
                return FakeDevice::Response::text(200, "<r><m>1</m><r>R1</r></r>");
            return FakeDevice::Response::text(
                200,
                "<?xml version=\"1.0\"?><a><login>no</login><reason>&lt;a href='x'&gt;locked&lt;/a&gt;</reason></a>");
        });
        QVERIFY(device.listen());
        const auto d = dialog();
        const Form f(d.get());
        QSignalSpy finished(d.get(), &QDialog::finished);
        f.fill(u"http://"_s + device.address(), u"admin"_s, u"wrong"_s);
        f.connect->click();
        QTRY_VERIFY(f.connect->isEnabled());
        QVERIFY(f.address->isEnabled() && f.password->isEnabled() && f.remember->isEnabled());
        QVERIFY(f.status->toPlainText().endsWith(u"ERROR: <a href='x'>locked</a>"_s));
        QVERIFY(f.status->toHtml().contains(u"#8b0000"_s));
        // A failed login leaves the dialog open, so the user can correct the form and try again.
        QCOMPARE(finished.count(), 0);
        // Another press makes a new attempt.
        f.connect->click();
        QTRY_COMPARE(device.count("/"), 2);
    }

    void saveChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // Each row leaves exactly one field empty, so the message can only come from that field.
        QTest::newRow("no name") << ""
                                 << "a"
                                 << "u"
                                 << "p"
                                 << "Session name is empty.";
        QTest::newRow("no address") << "n"
                                    << ""
                                    << "u"
                                    << "p"
                                    << "Address is empty.";
        QTest::newRow("no user name") << "n"
                                      << "a"
                                      << ""
                                      << "p"
                                      << "Username is empty.";
        QTest::newRow("no password") << "n"
                                     << "a"
                                     << "u"
                                     << ""
                                     << "Password is empty.";
    }

    // An incomplete form gives exactly one message and adds no name to the store.
    void saveChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, message);
        const auto d = dialog();
        const Form f(d.get());
        f.names->setEditText(name);
        f.fill(address, user, password);
        f.save->click();
        QCOMPARE(m_messages, QStringList{message});
        QVERIFY(store()->deviceConnectorNames().isEmpty());
    }

    void saveAndSelect()
    {
        const auto d = dialog();
        const Form f(d.get());
        f.fill(u"10.2.2.2"_s, u"lab-user"_s, u"lab-pass"_s);
        f.localTime->setChecked(true);
        f.names->setEditText(u"lab"_s);
        f.save->click();
        // The blank entry stays first, and the saved name becomes the current one. Saving also
        // writes the values as the last connection, as the address below shows.
        QCOMPARE(f.items(), (QStringList{QString(), u"lab"_s}));
        QCOMPARE(f.names->currentText(), u"lab"_s);
        QCOMPARE(f.password->text(), u"lab-pass"_s);
        QCOMPARE(store()->deviceConnectorNames(), QStringList{u"lab"_s});
        QCOMPARE(store()->deviceConnectorIP(), u"10.2.2.2"_s);

        // Not remembered: saved without its password, and the field shows that.
        f.remember->setChecked(false);
        f.names->setEditText(u"Other"_s);
        f.fill(u"10.3.3.3"_s, u"o"_s, u"typed"_s);
        f.save->click();
        // The names are expected in character code order: "Other" starts with 79 and "lab" with
        // 108. An order that ignores case would put "lab" first.
        QCOMPARE(f.items(), (QStringList{QString(), u"Other"_s, u"lab"_s}));
        QCOMPARE(f.password->text(), QString());
        QCOMPARE(f.address->text(), u"10.3.3.3"_s);

        // Picking a saved connection fills the form and writes it as the last one; Remember stays.
        f.names->setCurrentIndex(2);
        QCOMPARE(f.address->text(), u"10.2.2.2"_s);
        QCOMPARE(f.password->text(), u"lab-pass"_s);
        QVERIFY(f.localTime->isChecked());
        QVERIFY(!f.remember->isChecked());
        QCOMPARE(store()->deviceConnectorIP(), u"10.2.2.2"_s);
        // With Remember off, the last connection is stored without a password, although the form
        // shows the one saved under "lab".
        QCOMPARE(store()->deviceConnectorPasswordEncrypted(), QString());

        // Deleting removes the selected name and goes back to the blank entry. That empties the
        // user name and password too, instead of bringing back the factory values of a fresh form.
        f.remove->click();
        QCOMPARE(f.items(), (QStringList{QString(), u"Other"_s}));
        QCOMPARE(f.names->currentText(), QString());
        QCOMPARE(f.address->text(), QString());
        QCOMPARE(f.username->text(), QString());
        QCOMPARE(f.password->text(), QString());
        QCOMPARE(store()->deviceConnectorIP(), QString());
        QCOMPARE(store()->deviceConnectorNames(), QStringList{u"Other"_s});
    }

    void storedConnectionsListed()
    {
        saveConnections({u"b"_s, u"A"_s, u"a"_s}, {u"1.1.1.1"_s, u"2.2.2.2"_s, u"3.3.3.3"_s});
        const auto d = dialog();
        const Form f(d.get());
        QCOMPARE(f.items(), (QStringList{QString(), u"A"_s, u"a"_s, u"b"_s}));
        QCOMPARE(f.address->text(), QString());
        f.names->setCurrentIndex(1);
        QCOMPARE(f.address->text(), u"2.2.2.2"_s);
        QCOMPARE(f.username->text(), u"A-user"_s);
        QCOMPARE(f.password->text(), u"A-pass"_s);
        // The stored "http" sets the HTTP box, "no" for the proxy sets the no-proxy box, and "yes"
        // sets local time.
        QVERIFY(f.useHttp->isChecked());
        QVERIFY(f.noProxy->isChecked());
        QVERIFY(f.localTime->isChecked());
    }

    // The values and the flag must be in the store before the dialog is made. The flag is already
    // cleared when dialog() returns, so a second dialog would wait for the user.
    void connectsByItselfOnce()
    {
        FakeDevice device;
        QVERIFY(device.listen());
        store()->setDeviceConnectorIP(device.address());
        store()->setDeviceConnectorUsername(u"admin"_s);
        store()->setDeviceConnectorPasswordEncrypted(passwordCipher().encryptToString(u"secret"_s));
        store()->setDeviceConnectorUseHttp(true);
        store()->setAutoConnect(true);
        const auto d = dialog();
        QVERIFY(!store()->autoConnect());
        // Set up after the dialog has started, yet in time: the login needs the event loop, which
        // first runs in wait().
        QSignalSpy accepted(d.get(), &QDialog::accepted);
        QVERIFY(accepted.wait(10000));
        QCOMPARE(d->params().address, device.address());
    }

    // The whole road: modal dialog, login, connection streaming.
    void openWebConnectionStartsTheStream()
    {
        FakeDevice device;
        QVERIFY(device.listen());
        store()->setDeviceConnectorIP(u"http://"_s + device.address() + u"/"_s);
        store()->setDeviceConnectorUsername(u"admin"_s);
        store()->setDeviceConnectorPasswordEncrypted(passwordCipher().encryptToString(u"secret"_s));
        store()->setDeviceConnectorUseProxy(false);
        store()->setAutoConnect(true);
        // The returned connector is handed to this owner. Declared after the device, the owner is
        // destroyed first, so the connection ends while the device still exists.
        QObject owner;
        DeviceConnector* c = openWebConnection(QString(), QStringList(), nullptr);
        QVERIFY(c);
        c->setParent(&owner);
        QCOMPARE(c->addressLabel(), device.address());
        QCOMPARE(c->deviceKey(), device.address() + u"-web"_s);
        QCOMPARE(c->baseUrl(), u"http://"_s + device.address());
        QCOMPARE(c->manager()->proxy().type(), QNetworkProxy::NoProxy);
        // The device has written no log data, so this text comes from the connector itself: its
        // own line about the connection is in the first batch.
        WebBatch first;
        QVERIFY(c->takeBatch(first) >= 0);
        QVERIFY(first.text.endsWith(u"syslog.info    connected to http://"_s + device.address() + u'\n'));
        QTRY_COMPARE(device.openStreams(), 1);
        // The device logs a request before it opens the stream for it, so once a stream is open
        // last() has an entry. The session cookie from the login must have come with it.
        QVERIFY(device.requests().last().session);
    }
};

// The test class is defined in this source file, so its meta-object code has to be included here,
// after the definition.
QTEST_MAIN(TestConnectDialog)
#include "tst_connectdialog.moc"
