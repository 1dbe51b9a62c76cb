/*
 * Tests the temporary configuration, the free ports, the generated certificates and the modal
 * answerer, each against real Qt classes instead of mocks. The certificate test runs once per key
 * type from its data function. The answerer tests call exec() directly and would hang if no answer
 * came, since nobody is there to press a button.
 */
#include "Certificates.h"
#include "FreePort.h"
#include "ModalAnswerer.h"
#include "TestMain.h"

#include "settings/Settings.h"

#include <QProgressDialog>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUdpSocket>

// The helpers other tests stand on: if one of them is wrong, those tests prove nothing.
class TestTestSupport final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void configurationIsTemporary();
    void freePortsCanBeTaken();
    void certificatesVerify_data();
    void certificatesVerify();
    void answererPressesTheChosenButton();
    void answererHandlesOtherDialogs();
};

void TestTestSupport::configurationIsTemporary()
{
    const TestSupport::TemporaryConfiguration* configuration = TestSupport::TemporaryConfiguration::current();
    QVERIFY(configuration);
    QCOMPARE(Settings::instance()->fileName(), configuration->settingsFile());
    // The variable names a subdirectory, so only the leading part of the path is compared.
    QVERIFY(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")).startsWith(configuration->filePath(QString())));
}

void TestTestSupport::freePortsCanBeTaken()
{
    QUdpSocket udp;
    // The helper has released its socket by the time it returns, so binding the same port here
    // must succeed.
    QVERIFY(udp.bind(QHostAddress::LocalHost, TestSupport::freeUdpPort()));
    QTcpServer tcp;
    QVERIFY(tcp.listen(QHostAddress::LocalHost, TestSupport::freeTcpPort()));
}

// Pairs the requested key type with the algorithm that QSslKey must later parse the key files as.
void TestTestSupport::certificatesVerify_data()
{
    QTest::addColumn<TestSupport::KeyType>("keyType");
    QTest::addColumn<QSsl::KeyAlgorithm>("algorithm");
    QTest::newRow("EC") << TestSupport::KeyType::Ec << QSsl::Ec;
    QTest::newRow("RSA") << TestSupport::KeyType::Rsa << QSsl::Rsa;
}

void TestTestSupport::certificatesVerify()
{
    QFETCH(TestSupport::KeyType, keyType);
    QFETCH(QSsl::KeyAlgorithm, algorithm);
    QTemporaryDir dir;
    QString error;
    const auto made = TestSupport::makeCertificates(dir, &error, keyType);
    // Only a missing program skips the test, and it is recognised by this wording in the error
    // text. Other failures go on to the check below and fail with their reason.
    if (!made && error.contains(QLatin1String("not installed")))
        QSKIP("openssl missing");
    QVERIFY2(made, qPrintable(error));

    // value(0) turns an empty list into a null certificate, so an unreadable file shows up in the
    // null check below and not as an index out of range.
    const auto load = [](const QString& path) { return QSslCertificate::fromPath(path).value(0); };
    const QSslCertificate ca = load(made->caCertificate);
    const QSslCertificate server = load(made->serverCertificate);
    const QSslCertificate client = load(made->clientCertificate);
    QVERIFY(!ca.isNull() && !server.isNull() && !client.isNull());
    // verify() looks the root up in the default configuration's CA list.
    const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
    // The default configuration is shared by the whole process. The old one is kept in `before`
    // and set back after the checks, so that later tests do not trust this CA.
    QSslConfiguration trusting = before;
    trusting.setCaCertificates({ca});
    QSslConfiguration::setDefaultConfiguration(trusting);
    const auto errors = [](const QList<QSslCertificate>& chain, const QString& host = QString()) {
        QStringList texts;
        for (const QSslError& e : QSslCertificate::verify(chain, host))
            texts << e.errorString();
        return texts.join(QLatin1String("; "));
    };
    // An empty error text means that the chain verified; on failure QCOMPARE prints the joined
    // reasons.
    for (const QString& host : {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")})
        QCOMPARE(errors({server}, host), QString());
    // A host the certificate does not name must give an error, which shows that the two passes
    // above did check the host.
    QVERIFY(!errors({server}, QStringLiteral("example.invalid")).isEmpty());
    // Without a host only the chain is checked; the client certificate is not tied to one.
    QCOMPARE(errors({client}), QString());
    QSslConfiguration::setDefaultConfiguration(before);

    for (const QString& path : {made->serverKey, made->clientKey, made->caKey}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A key read with the wrong algorithm is null, so this checks the key type as well as the
        // PEM format.
        QVERIFY2(!QSslKey(f.readAll(), algorithm).isNull(), qPrintable(path));
    }
}

void TestTestSupport::answererPressesTheChosenButton()
{
    ModalAnswerer answerer(QMessageBox::No);
    QCOMPARE(QMessageBox::question(nullptr, QStringLiteral("Question"), QStringLiteral("Go on?")), QMessageBox::No);
    // The button is captured when a box is shown, so it has to be changed before the next call.
    // With NoButton the answerer falls back to the box's default, which the next call sets to Yes.
    answerer.press(QMessageBox::NoButton); // the default button
    QCOMPARE(QMessageBox::question(nullptr, QStringLiteral("Again"), QStringLiteral("Sure?"),
                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes),
             QMessageBox::Yes);
    QCOMPARE(answerer.count(), 2);
    QCOMPARE(answerer.seen().first().title, QStringLiteral("Question"));
    QCOMPARE(answerer.seen().first().text, QStringLiteral("Go on?"));
    QCOMPARE(answerer.last().title, QStringLiteral("Again"));
}

void TestTestSupport::answererHandlesOtherDialogs()
{
    ModalAnswerer answerer;
    QDialog plain;
    plain.setWindowTitle(QStringLiteral("Plain"));
    // No handler is set yet, so the dialog is rejected.
    QCOMPARE(plain.exec(), int(QDialog::Rejected));

    // A box that a dialog shows while it runs is answered in the dialog's loop.
    answerer.onDialog([](QDialog& dialog) {
        // This call blocks in a nested loop while the outer answer is still running. The answer
        // for the inner box is delivered in that loop, and only then can accept() close the outer
        // dialog.
        QMessageBox::information(&dialog, QStringLiteral("Inner"), QStringLiteral("inside"));
        dialog.accept();
    });
    QDialog outer;
    QCOMPARE(outer.exec(), int(QDialog::Accepted));
    // Counted in the order shown: the plain dialog, the outer one, then the inner box, which is
    // why the box is the last one seen.
    QCOMPARE(answerer.count(), 3);
    QCOMPARE(answerer.last().text, QStringLiteral("inside"));

    QProgressDialog progress(QStringLiteral("Loading"), QString(), 0, 10);
    // Makes the dialog modal, so that only its type can exempt it from being answered.
    progress.setWindowModality(Qt::WindowModal);
    progress.show();
    // An answer queued by mistake would run here and close the dialog before the next check.
    QCoreApplication::processEvents();
    QVERIFY(progress.isVisible());
    QCOMPARE(answerer.count(), 3);
}

QUILLON_TEST_MAIN(TestTestSupport)
#include "tst_testsupport.moc"
