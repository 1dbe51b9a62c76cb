/*
 * Drives OptionDialog through its child widgets and checks what reaches an ini file in a temporary
 * directory. initTestCase points the settings store at that file and has the openssl command line
 * tool make keys and certificates, so it has to succeed before the tests mean anything; init then
 * empties the store between tests. Most tests seed the store, build a dialog, edit widgets, call
 * accept or reject, and read the result through a second QSettings object on the same file. Where
 * a message box or file chooser may open, a ModalAnswerer is created before the blocking call. The
 * later tests call the certificate and key validators directly, then go through the browse slots
 * that report a refused file.
 */
#include "dialogs/OptionDialog.h"
#include "settings/Settings.h"

#include "ModalAnswerer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// Lets literals in braces serve as a QStringList, for the openssl arguments as well as the
// severity rows. QLatin1String reads one byte as one character, so the items have to stay within
// Latin-1.
static QStringList list(std::initializer_list<const char*> items)
{
    QStringList result;
    for (const char* item : items)
        result.append(QLatin1String(item));
    return result;
}

// Qt Test runs the private slots in the order they are declared, and a slot named like a test plus
// "_data" supplies its rows. Helpers stay in the plain private section, otherwise they would be
// run as tests.
class TestOptionDialog final : public QObject
{
    Q_OBJECT

private:
    // Removed with its contents when the test object is destroyed, so the generated keys live
    // through the whole run.
    QTemporaryDir m_dir;
    // Empty until initTestCase fills it; the store and the independent readers must both use this
    // one path.
    QString m_ini;

    static QSettings* store() { return Settings::instance(); }

    // Reads through a separate QSettings object rather than the store, so the test sees what is in
    // the file under the literal key name. A key that is absent gives an invalid QVariant, which
    // converts to 0, false or an empty string.
    QVariant stored(const QString& key)
    {
        store()->sync();
        QSettings file(m_ini, QSettings::IniFormat);
        return file.value(key);
    }

    // Finds a widget by object name and type anywhere below the dialog. Both must match, so
    // renaming a widget or changing its class in the dialog means changing the tests too.
    template <typename T> static T* child(QWidget* dialog, const char* name)
    {
        T* widget = dialog->findChild<T*>(QLatin1String(name));
        Q_ASSERT(widget);
        return widget;
    }

    // Check boxes are found by their visible text, compared exactly, so a changed caption or an
    // added "&" mnemonic breaks the lookup. The first match wins.
    static QCheckBox* box(QWidget* dialog, const QString& text)
    {
        const QList<QCheckBox*> boxes = dialog->findChildren<QCheckBox*>();
        for (QCheckBox* b : boxes) {
            if (b->text() == text)
                return b;
        }
        // qFatal ends the whole run, so callers can use the result without a null check; the
        // return after it merely satisfies the signature.
        qFatal("no check box %s", qPrintable(text));
        return nullptr;
    }

    // Builds the path without looking for the file, which the "missing.pem" cases depend on.
    QString pem(const char* name) const { return m_dir.filePath(QLatin1String(name)); }

    // Runs the tool inside the temporary directory, so the bare file names in the arguments are
    // created and found there.
    bool openssl(std::initializer_list<const char*> items)
    {
        QProcess p;
        p.setWorkingDirectory(m_dir.path());
        p.start(QStringLiteral("openssl"), list(items));
        // waitForFinished is false when the program could not be started or takes longer than 30
        // seconds. The exit status is tested before the exit code because the code means nothing
        // after a crash.
        return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

private Q_SLOTS:
    // Runs once, before init and the first test. A failing QVERIFY leaves the function at once, so
    // later steps can rely on the files made by earlier ones.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_ini = m_dir.filePath(QStringLiteral("options.ini"));
        // The store must be tied to the temporary file here, because init already clears it before
        // the first test runs.
        Settings::initWithFile(m_ini);

        // Keys of each algorithm with a certificate of their own, a locked key and a file that is neither.
        QVERIFY(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "rsa.pem", "-out", "cert.pem",
                         "-days", "2", "-subj", "/CN=quillon-test"}));
        // With -noout the curve parameters are not written as a block of their own, so ec.pem
        // holds just the private key. It must exist before the next command, which signs a
        // certificate with it.
        QVERIFY(openssl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", "ec.pem"}));
        QVERIFY(openssl(
            {"req", "-x509", "-key", "ec.pem", "-out", "ec-cert.pem", "-days", "2", "-subj", "/CN=quillon-test"}));
        // DSA takes three steps in this order: shared parameters, a key made from them, then a
        // certificate signed with that key.
        QVERIFY(openssl({"genpkey", "-genparam", "-algorithm", "DSA", "-pkeyopt", "dsa_paramgen_bits:1024", "-out",
                         "dsa-param.pem"}));
        QVERIFY(openssl({"genpkey", "-paramfile", "dsa-param.pem", "-out", "dsa.pem"}));
        QVERIFY(openssl(
            {"req", "-x509", "-key", "dsa.pem", "-out", "dsa-cert.pem", "-days", "2", "-subj", "/CN=quillon-test"}));
        // The key itself is well formed but encrypted under a pass phrase, which makes it the case
        // of a key that cannot be read without asking for one.
        QVERIFY(openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-aes256", "-pass",
                         "pass:secret", "-out", "locked.pem"}));
        QFile junk(pem("junk.pem"));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not a certificate\n");
        junk.close();
        // Stands in for a program chosen as external viewer: the name has no extension and the
        // file is executable.
        QFile viewer(pem("viewer"));
        QVERIFY(viewer.open(QIODevice::WriteOnly));
        viewer.write("#!/bin/sh\n");
        viewer.close();
        // The owner's execute bit is added to the present permissions; setting it alone would take
        // away read and write access.
        viewer.setPermissions(viewer.permissions() | QFileDevice::ExeOwner);
    }

    // Runs before each test and again before each data row. Without it, values accepted in one row
    // would show up as stored settings in the next, and the checks for an empty file would fail.
    void init()
    {
        store()->clear();
        store()->sync();
    }

    // Changes one control of each kind of setting, accepts, and reads the keys back. The later
    // comparisons cover fields nobody touched, and the key count at the end covers the rest.
    void acceptWritesEveryKey()
    {
        OptionDialog dialog;
        child<QLineEdit>(&dialog, "udpPortEdit")->setText(QStringLiteral("5140"));
        child<QLineEdit>(&dialog, "tcpPortEdit")->setText(QStringLiteral("6514"));
        child<QLineEdit>(&dialog, "scrollbackEdit")->setText(QStringLiteral("50000"));
        child<QLineEdit>(&dialog, "allowedEdit")->setText(QStringLiteral("10.0.0.1, 10.0.0.2"));
        child<QLineEdit>(&dialog, "viewerEdit")->setText(QStringLiteral("/usr/bin/gedit"));
        // The row index itself is what gets stored, as GroupBy 4 and ContentFilterMode 1 show
        // below. Reordering the rows of these boxes would therefore change the meaning of existing
        // settings files.
        child<QComboBox>(&dialog, "groupByBox")->setCurrentIndex(4);
        child<QComboBox>(&dialog, "displayModeBox")->setCurrentIndex(1);
        box(&dialog, QStringLiteral("Dark theme"))->setChecked(true);
        box(&dialog, QStringLiteral("Show date"))->setChecked(true);
        box(&dialog, QStringLiteral("Check new version"))->setChecked(false);
        box(&dialog, QStringLiteral("debug"))->setChecked(false);
        box(&dialog, QStringLiteral("info"))->setChecked(false);
        // Called directly on a dialog that was never shown, so no event loop is needed and the
        // result is available on return.
        dialog.accept();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));

        QCOMPARE(stored(QStringLiteral("Syslog/SyslogPort")).toInt(), 5140);
        QCOMPARE(stored(QStringLiteral("Syslog/SyslogTcpPort")).toInt(), 6514);
        QCOMPARE(stored(QStringLiteral("Syslog/ScrollbackLines")).toInt(), 50000);
        QCOMPARE(stored(QStringLiteral("Syslog/AllowedIPs")).toString(), QStringLiteral("10.0.0.1, 10.0.0.2"));
        QCOMPARE(stored(QStringLiteral("File/ExternalViewer")).toString(), QStringLiteral("/usr/bin/gedit"));
        QCOMPARE(stored(QStringLiteral("SIPFlow/GroupBy")).toInt(), 4);
        QCOMPARE(stored(QStringLiteral("Syslog/ContentFilterMode")).toInt(), 1);
        QCOMPARE(stored(QStringLiteral("Window/DarkTheme")).toBool(), true);
        QCOMPARE(stored(QStringLiteral("Syslog/UseDate")).toBool(), true);
        QCOMPARE(stored(QStringLiteral("Upgrade/CheckNewVersion")).toBool(), false);
        // Severities are bits counted from emerg as bit 0. Clearing info (bit 6, 64) and debug
        // (bit 7, 128) from the full mask gives 255 - 64 - 128 = 63, which is 0x3f.
        QCOMPARE(stored(QStringLiteral("Syslog/ReceiveSeverities")).toInt(), 0x3f);
        // Untouched fields keep their defaults, and every key of the dialog is written.
        QCOMPARE(stored(QStringLiteral("Window/FontSize")).toInt(), 9);
        QCOMPARE(stored(QStringLiteral("Window/FontFamily")).toString(), QStringLiteral("Bitstream Vera Sans Mono"));
        QCOMPARE(stored(QStringLiteral("Syslog/SyslogInterface")).toString(), QStringLiteral("Any"));
        QCOMPARE(stored(QStringLiteral("File/SplitMultiLines")).toInt(), 1);
        QCOMPARE(stored(QStringLiteral("File/LogFileCount")).toInt(), 100);
        QCOMPARE(stored(QStringLiteral("Window/MultiTab")).toBool(), true);
        QCOMPARE(stored(QStringLiteral("Syslog/AutoStartSyslog")).toBool(), true);
        QSettings file(m_ini, QSettings::IniFormat);
        // init emptied the file, so these 43 keys all come from the accept above. A setting added
        // to or removed from the dialog has to change this number as well.
        QCOMPARE(file.allKeys().size(), 43);
    }

    void cancelWritesNothing()
    {
        // Gives the file some content first, so that the comparison is between two real files and
        // not two empty ones.
        store()->setValue(QStringLiteral("Syslog/SyslogPort"), 1600);
        store()->sync();
        QFile before(m_ini);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();

        OptionDialog dialog;
        child<QLineEdit>(&dialog, "udpPortEdit")->setText(QStringLiteral("9999"));
        box(&dialog, QStringLiteral("Dark theme"))->setChecked(true);
        dialog.reject();
        // Flushes anything the dialog may have put in the store; without this, a write still
        // pending after reject would not show in the file.
        store()->sync();
        QFile after(m_ini);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // Comparing raw bytes also catches keys that were added with default values, which looking
        // up single keys would miss.
        QCOMPARE(after.readAll(), bytes);
    }

    // Sizes 13 and 70 are not among the dialog's standard entries, so the box has to make room for
    // them instead of falling back to a near value.
    void storedFontSizeIsKept_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("listed") << 12;
        QTest::newRow("unlisted") << 13;
        QTest::newRow("unlisted large") << 70;
    }

    void storedFontSizeIsKept()
    {
        QFETCH(int, size);
        store()->setValue(QStringLiteral("Window/FontSize"), size);
        OptionDialog dialog;
        auto* sizes = child<QComboBox>(&dialog, "fontSizeBox");
        QCOMPARE(sizes->currentText(), QString::number(size));
        // findText returns the first row with that text, so the selected row must be that one and
        // not a duplicate further down.
        QCOMPARE(sizes->findText(QString::number(size)), sizes->currentIndex());
        dialog.accept();
        QCOMPARE(stored(QStringLiteral("Window/FontSize")).toInt(), size);
    }

    // The rows after "Any" depend on the machine, so the test states which addresses must not
    // appear instead of expecting a fixed list. On a machine without a usable network the loop may
    // not run at all.
    void interfaceList()
    {
        OptionDialog dialog;
        auto* interfaces = child<QComboBox>(&dialog, "interfaceBox");
        QCOMPARE(interfaces->itemText(0), QStringLiteral("Any"));
        QCOMPARE(interfaces->currentIndex(), 0);
        for (int i = 1; i < interfaces->count(); ++i) {
            const QString text = interfaces->itemText(i);
            // Text that is not an address parses to a null QHostAddress, which is not loopback.
            // The two prefix checks below rule out link-local addresses of IPv4 and IPv6.
            QVERIFY2(!QHostAddress(text).isLoopback(), qPrintable(text));
            QVERIFY(!text.startsWith(QLatin1String("169.254")));
            QVERIFY(!text.startsWith(QLatin1String("fe80:")));
        }
    }

    void storedInterfaceIsKept_data()
    {
        QTest::addColumn<QString>("interface");
        QTest::newRow("any") << QStringLiteral("Any");
        // The address belongs to a block reserved for documentation, so no adapter of the test
        // machine should have it.
        QTest::newRow("absent address") << QStringLiteral("198.51.100.77");
    }

    // A stored address whose adapter is gone, for example an unplugged one, must still be shown
    // and survive accept; otherwise merely opening and confirming the dialog would change the
    // interface.
    void storedInterfaceIsKept()
    {
        QFETCH(QString, interface);
        store()->setValue(QStringLiteral("Syslog/SyslogInterface"), interface);
        OptionDialog dialog;
        QCOMPARE(child<QComboBox>(&dialog, "interfaceBox")->currentText(), interface);
        dialog.accept();
        QCOMPARE(stored(QStringLiteral("Syslog/SyslogInterface")).toString(), interface);
    }

    // The input is judged key by key. For "70000" the text grows to 7000, and the last 0 is
    // dropped because 70000 exceeds 65535. "301" stops at 30 in the same way, while the minus sign
    // and the letter x are skipped and typing goes on.
    void typingBeyondTheRangeIsRefused_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("udp 70000") << QByteArray("udpPortEdit") << QStringLiteral("70000") << QStringLiteral("7000");
        QTest::newRow("udp 65535") << QByteArray("udpPortEdit") << QStringLiteral("65535") << QStringLiteral("65535");
        QTest::newRow("tcp negative") << QByteArray("tcpPortEdit") << QStringLiteral("-5") << QStringLiteral("5");
        QTest::newRow("file size 301") << QByteArray("fileSizeEdit") << QStringLiteral("301") << QStringLiteral("30");
        QTest::newRow("scrollback letters")
            << QByteArray("scrollbackEdit") << QStringLiteral("2x000") << QStringLiteral("2000");
    }

    void typingBeyondTheRangeIsRefused()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        OptionDialog dialog;
        auto* edit = child<QLineEdit>(&dialog, field.constData());
        // The field starts with a stored or default number, to which the typed keys would
        // otherwise be appended.
        edit->clear();
        // keyClicks sends real key events, which pass through the field's input check; setText
        // would bypass it.
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), shown);
    }

    // The key and value columns matter just for accepted rows. An empty port counts as 0 and is
    // stored, whereas an empty scrollback is refused just like 5.
    void outOfRangeNumbersAreNotStored_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        QTest::newRow("scrollback 5") << QByteArray("scrollbackEdit") << QStringLiteral("5") << false << QString() << 0;
        QTest::newRow("scrollback empty") << QByteArray("scrollbackEdit") << QString() << false << QString() << 0;
        QTest::newRow("udp 70000") << QByteArray("udpPortEdit") << QStringLiteral("70000") << false << QString() << 0;
        QTest::newRow("udp empty is 0") << QByteArray("udpPortEdit") << QString() << true
                                        << QStringLiteral("Syslog/SyslogPort") << 0;
        QTest::newRow("file count 10000") << QByteArray("fileCountEdit") << QStringLiteral("10000") << true
                                          << QStringLiteral("File/LogFileCount") << 10000;
    }

    void outOfRangeNumbersAreNotStored()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, key);
        QFETCH(int, value);
        OptionDialog dialog;
        // setText is not held back by a validator, so numbers that cannot be typed, such as port
        // 70000, still reach accept, which has to check them again.
        child<QLineEdit>(&dialog, field.constData())->setText(text);
        // Must exist before accept, since a warning box blocks inside that call until something
        // closes it.
        ModalAnswerer answerer;
        dialog.accept();
        QCOMPARE(answerer.count(), accepted ? 0 : 1);
        if (!accepted) {
            QCOMPARE(answerer.last().title, QStringLiteral("Warning"));
            // Rejected is also the value a new dialog starts with, so this shows that accept
            // stopped before closing the dialog, not that reject was called.
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
            // No sync is needed here: QSettings objects on the same file within one process see
            // each other's unsaved changes.
            QSettings file(m_ini, QSettings::IniFormat);
            QVERIFY(file.allKeys().isEmpty());
        } else {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(stored(key).toInt(), value);
        }
    }

    // Nothing creates the two paths, yet the row with both is accepted. Accept thus asks for
    // filled fields in secure mode, not for readable files, and a missing CA is no obstacle.
    void secureMode_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("key without certificate") << QStringLiteral("/k.pem") << QString() << true << false;
        QTest::newRow("certificate without key") << QString() << QStringLiteral("/c.pem") << true << false;
        QTest::newRow("both, no CA") << QStringLiteral("/k.pem") << QStringLiteral("/c.pem") << true << true;
        QTest::newRow("not secure, no paths") << QString() << QString() << false << true;
    }

    void secureMode()
    {
        QFETCH(QString, key);
        QFETCH(QString, certificate);
        QFETCH(bool, secure);
        QFETCH(bool, accepted);
        OptionDialog dialog;
        child<QLineEdit>(&dialog, "keyEdit")->setText(key);
        child<QLineEdit>(&dialog, "certificateEdit")->setText(certificate);
        box(&dialog, QStringLiteral("Secure"))->setChecked(secure);
        ModalAnswerer answerer;
        dialog.accept();
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        QCOMPARE(answerer.count(), accepted ? 0 : 1);
        if (!accepted) {
            QCOMPARE(answerer.last().title, QStringLiteral("Warning"));
            // The full text is compared, so this refusal cannot be mistaken for the warning about
            // a number out of range.
            QCOMPARE(answerer.last().text,
                     QStringLiteral("Private key and certificate must be configured to use secure mode"));
            QSettings file(m_ini, QSettings::IniFormat);
            QVERIFY(file.allKeys().isEmpty());
        } else {
            QCOMPARE(stored(QStringLiteral("Syslog/SyslogTcpSecure")).toBool(), secure);
            QCOMPARE(stored(QStringLiteral("Syslog/TlsKey")).toString(), key);
        }
    }

    // The third entry appears just when the stored value is 2, so the old setting can still be
    // shown and kept, while settings of 0 or 1 are offered two choices.
    void splitLinesEntries_data()
    {
        QTest::addColumn<int>("storedValue");
        QTest::addColumn<int>("entries");
        QTest::newRow("disable") << 0 << 2;
        QTest::newRow("enable") << 1 << 2;
        QTest::newRow("legacy") << 2 << 3;
    }

    void splitLinesEntries()
    {
        QFETCH(int, storedValue);
        QFETCH(int, entries);
        store()->setValue(QStringLiteral("File/SplitMultiLines"), storedValue);
        OptionDialog dialog;
        auto* split = child<QComboBox>(&dialog, "splitLinesBox");
        QCOMPARE(split->count(), entries);
        // The value doubles as the row index, so the extra entry has to come last.
        QCOMPARE(split->currentIndex(), storedValue);
    }

    // The names stand in bit order, emerg being bit 0 and debug bit 7. Those two together give 1 +
    // 128 = 129, which is 0x81, and all eight give 255.
    void severityMask_data()
    {
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<int>("mask");
        QTest::newRow("all") << list({"emerg", "alert", "crit", "error", "warn", "notice", "info", "debug"}) << 255;
        QTest::newRow("none") << QStringList{} << 0;
        QTest::newRow("emerg and debug") << list({"emerg", "debug"}) << 0x81;
    }

    void severityMask()
    {
        QFETCH(QStringList, checked);
        QFETCH(int, mask);
        OptionDialog dialog;
        // Sets each of the eight boxes, including those to be cleared, because a new dialog starts
        // with boxes already checked.
        for (const char* name : {"emerg", "alert", "crit", "error", "warn", "notice", "info", "debug"})
            box(&dialog, QLatin1String(name))->setChecked(checked.contains(QLatin1String(name)));
        dialog.accept();
        QCOMPARE(stored(QStringLiteral("Syslog/ReceiveSeverities")).toInt(), mask);

        // And the stored mask checks the same boxes again.
        OptionDialog again;
        for (const char* name : {"emerg", "alert", "crit", "error", "warn", "notice", "info", "debug"})
            QCOMPARE(box(&again, QLatin1String(name))->isChecked(), checked.contains(QLatin1String(name)));
    }

    // Checks which controls follow another check box, then accepts while some of them are
    // disabled, to show that their values are not lost.
    void enablingRules()
    {
        // Gives the address field some text, so the end of the test can tell a kept value from a
        // blanked one.
        store()->setValue(QStringLiteral("Syslog/AllowedIPs"), QStringLiteral("10.1.1.1"));
        OptionDialog dialog;
        QCheckBox* multiTab = box(&dialog, QStringLiteral("Use multiple tabs to separate between devices"));
        QCheckBox* alwaysShow = box(&dialog, QStringLiteral("Always show device tab name"));
        // Checked before the tabs are switched off, so that the box is both checked and disabled
        // when the dialog is accepted.
        alwaysShow->setChecked(true);
        QVERIFY(alwaysShow->isEnabled());
        multiTab->setChecked(false);
        QVERIFY(!alwaysShow->isEnabled());

        QCheckBox* ipFilter = box(&dialog, QStringLiteral("Filter incoming traffic"));
        auto* allowed = child<QLineEdit>(&dialog, "allowedEdit");
        QVERIFY(!allowed->isEnabled());
        // click() acts like a user: it toggles the box and also emits clicked, which setChecked
        // does not. The second click returns the filter to off, so the address field is disabled
        // again at accept.
        ipFilter->click();
        QVERIFY(allowed->isEnabled());
        ipFilter->click();
        QVERIFY(!allowed->isEnabled());

        QCheckBox* perDevice = box(&dialog, QStringLiteral("Create separate log files for each device"));
        QCheckBox* labels = box(&dialog, QStringLiteral("Use device labels for file names"));
        QVERIFY(!labels->isEnabled());
        perDevice->click();
        QVERIFY(labels->isEnabled());

        // Disabled controls are written as they stand.
        dialog.accept();
        QCOMPARE(stored(QStringLiteral("Window/AlwaysShowTab")).toBool(), true);
        QCOMPARE(stored(QStringLiteral("Syslog/AllowedIPs")).toString(), QStringLiteral("10.1.1.1"));
    }

    void certificateChecks()
    {
        QVERIFY(isValidCertificateFile(pem("cert.pem")));
        QVERIFY(!isValidCertificateFile(pem("junk.pem")));
        // A correct PEM file of the wrong kind: it holds a private key and no certificate, so
        // looking for PEM markers would not be enough.
        QVERIFY(!isValidCertificateFile(pem("rsa.pem")));
        QVERIFY(!isValidCertificateFile(pem("missing.pem")));
    }

    void privateKeyChecks_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<bool>("valid");
        // An empty certificate name becomes an empty string, meaning no certificate was given.
        // Passing it to pem would yield a path to the directory instead.
        auto row = [this](const char* name, const char* key, const char* certificate, bool valid) {
            QTest::newRow(name) << pem(key) << (*certificate ? pem(certificate) : QString()) << valid;
        };
        // Every algorithm the TLS listener loads, alone and beside its certificate.
        row("rsa", "rsa.pem", "", true);
        row("ec", "ec.pem", "", true);
        row("dsa", "dsa.pem", "", true);
        row("rsa with its certificate", "rsa.pem", "cert.pem", true);
        row("ec with its certificate", "ec.pem", "ec-cert.pem", true);
        row("dsa with its certificate", "dsa.pem", "dsa-cert.pem", true);
        // The listener would read the key with the certificate's algorithm and fail.
        row("ec beside an rsa certificate", "ec.pem", "cert.pem", false);
        row("rsa beside an ec certificate", "rsa.pem", "ec-cert.pem", false);
        // Without a readable certificate there is no algorithm to compare, so the key is judged by
        // itself and passes.
        row("certificate field holds no certificate", "ec.pem", "junk.pem", true);
        // The validator takes two paths and no pass phrase, so a locked key counts as invalid.
        row("encrypted", "locked.pem", "", false);
        row("a certificate", "cert.pem", "", false);
        row("not pem", "junk.pem", "", false);
        row("missing", "missing.pem", "", false);
    }

    void privateKeyChecks()
    {
        QFETCH(QString, key);
        QFETCH(QString, certificate);
        QFETCH(bool, valid);
        QCOMPARE(isValidPrivateKeyFile(key, certificate), valid);
    }

    // An empty file means that the chooser is cancelled, and an empty error means that no message
    // box is expected. The certificate column fills the certificate field beforehand, because the
    // key check depends on it.
    void browseChecksTheChosenFile_data()
    {
        QTest::addColumn<QByteArray>("slot");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("error");
        QTest::newRow("certificate") << QByteArray("browseCertificate") << QByteArray("certificateEdit") << QString()
                                     << QStringLiteral("cert.pem") << QString();
        QTest::newRow("not a certificate")
            << QByteArray("browseCertificate") << QByteArray("certificateEdit") << QString()
            << QStringLiteral("junk.pem") << QStringLiteral("Invalid certificate file.");
        QTest::newRow("ca not a certificate")
            << QByteArray("browseCaCertificate") << QByteArray("caCertificateEdit") << QString()
            << QStringLiteral("rsa.pem") << QStringLiteral("Invalid CA certificate file.");
        QTest::newRow("key") << QByteArray("browsePrivateKey") << QByteArray("keyEdit") << QString()
                             << QStringLiteral("rsa.pem") << QString();
        QTest::newRow("ec key with its certificate") << QByteArray("browsePrivateKey") << QByteArray("keyEdit")
                                                     << pem("ec-cert.pem") << QStringLiteral("ec.pem") << QString();
        QTest::newRow("ec key with an rsa certificate")
            << QByteArray("browsePrivateKey") << QByteArray("keyEdit") << pem("cert.pem") << QStringLiteral("ec.pem")
            << QStringLiteral("Invalid key file.");
        QTest::newRow("cancelled") << QByteArray("browsePrivateKey") << QByteArray("keyEdit") << QString() << QString()
                                   << QString();
        // A program has no extension: the chooser must list such files.
        QTest::newRow("viewer") << QByteArray("browseExternalViewer") << QByteArray("viewerEdit") << QString()
                                << QStringLiteral("viewer") << QString();
    }

    // Calls a browse slot, answers its chooser from a callback, and then checks whether the field
    // took the new path or kept the old one.
    void browseChecksTheChosenFile()
    {
        QFETCH(QByteArray, slot);
        QFETCH(QByteArray, field);
        QFETCH(QString, certificate);
        QFETCH(QString, file);
        QFETCH(QString, error);
        OptionDialog dialog;
        child<QLineEdit>(&dialog, "certificateEdit")->setText(certificate);
        auto* edit = child<QLineEdit>(&dialog, field.constData());
        // The file does not exist, but its path does two jobs: its directory is where the chooser
        // must open, and its text shows later whether the field was overwritten.
        edit->setText(m_dir.filePath(QStringLiteral("old.pem")));
        ModalAnswerer answerer;
        bool chooserSeen = false;
        QStringList filters;
        // Runs while the slot call below is still blocked in the chooser. The captured locals
        // outlive that call, so capturing by reference works.
        answerer.onDialog([&](QDialog& shown) {
            auto* chooser = qobject_cast<QFileDialog*>(&shown);
            QVERIFY(chooser);
            // A QVERIFY that fails inside the lambda leaves just the lambda, so the outer function
            // checks this flag to learn whether a chooser really came up.
            chooserSeen = true;
            // Both sides go through absolutePath, so a difference in how the path is written does
            // not matter.
            QCOMPARE(QDir(chooser->directory()).absolutePath(), QDir(m_dir.path()).absolutePath());
            filters = chooser->nameFilters();
            if (file.isEmpty()) {
                chooser->reject();
                return;
            }
            chooser->selectFile(m_dir.filePath(file));
            // QFileDialog makes accept protected, while it is public in QDialog. The call is
            // virtual, so the chooser's own accept still runs and takes over the selected file.
            static_cast<QDialog*>(chooser)->accept();
        });
        // Calls the slot by name, which works whatever its access level, and returns false if no
        // such slot exists. Within one thread the call is direct, so the chooser and any message
        // box are closed on return.
        QVERIFY(QMetaObject::invokeMethod(&dialog, slot.constData()));
        QVERIFY(chooserSeen);
        QCOMPARE(filters.last(), QStringLiteral("All Files (*)"));
        QVERIFY2(filters.filter(QStringLiteral("*.app")).isEmpty(), qPrintable(filters.join(u';')));
        // A cancelled chooser and a refused file share the other branch, because both must leave
        // the field as it was.
        if (error.isEmpty() && !file.isEmpty()) {
            // The field shows the path with the platform's separators, while filePath uses forward
            // slashes.
            QCOMPARE(edit->text(), QDir::toNativeSeparators(m_dir.filePath(file)));
        } else {
            QCOMPARE(edit->text(), m_dir.filePath(QStringLiteral("old.pem")));
            // The chooser itself, then the box when the chosen file is refused.
            QCOMPARE(answerer.count(), error.isEmpty() ? 1 : 2);
            if (!error.isEmpty()) {
                QCOMPARE(answerer.last().text, error);
                QCOMPARE(answerer.last().title, QStringLiteral("Error"));
            }
        }
    }
};

// Supplies a main with an application object, which the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source file, and it must come after the
// class.
QTEST_MAIN(TestOptionDialog)
#include "tst_optiondialog.moc"
