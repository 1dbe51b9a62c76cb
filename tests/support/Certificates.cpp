/*
 * Creates a small certificate set for tests by running the openssl command line tool: a
 * self-signed CA, then a server and a client certificate signed by it. makeCertificates first
 * writes the extension files, then the CA, then the two leaves, since each step reads files left
 * by the one before. The helpers return false and fill the optional error text, and the first
 * failure ends the whole run with an empty result.
 */
#include "Certificates.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

namespace TestSupport {

namespace {

// Succeeds only if openssl starts, ends in time and exits normally with 0. On failure the error
// holds the arguments and the output of the tool.
bool runOpenssl(const QStringList& arguments, QString* error)
{
    QProcess p;
    // Merged channels put openssl's error messages into what readAll() returns below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), arguments);
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit
        || p.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl %1: %2").arg(arguments.join(u' '), QString::fromLocal8Bit(p.readAll()));
        return false;
    }
    return true;
}

bool writeFile(const QString& path, const QByteArray& content, QString* error)
{
    QFile f(path);
    // A short write also counts as failure, so openssl is not handed a truncated file.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size())
        return true;
    if (error)
        *error = QStringLiteral("%1: %2").arg(path, f.errorString());
    return false;
}

// Gives the arguments that make req generate a key. With -nodes the key is stored without a
// passphrase; otherwise openssl would ask for one and the unattended run could not go on.
QStringList newKey(KeyType type)
{
    if (type == KeyType::Rsa)
        return {QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes")};
    return {QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
            QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
}

} // namespace

// The result holds only paths into dir, so the caller must keep the QTemporaryDir alive as long as
// the certificates are in use.
std::optional<Certificates> makeCertificates(const QTemporaryDir& dir, QString* error, KeyType keyType)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
        if (error)
            *error = QStringLiteral("openssl is not installed");
        return std::nullopt;
    }
    Certificates c;
    c.caCertificate = dir.filePath(QStringLiteral("ca.pem"));
    c.caKey = dir.filePath(QStringLiteral("ca.key"));
    c.serverCertificate = dir.filePath(QStringLiteral("server.pem"));
    c.serverKey = dir.filePath(QStringLiteral("server.key"));
    c.clientCertificate = dir.filePath(QStringLiteral("client.pem"));
    c.clientKey = dir.filePath(QStringLiteral("client.key"));
    const QString serverExt = dir.filePath(QStringLiteral("server.ext"));
    const QString clientExt = dir.filePath(QStringLiteral("client.ext"));
    if (!writeFile(serverExt,
                   "basicConstraints=CA:FALSE\n"
                   "keyUsage=critical,digitalSignature,keyEncipherment\n"
                   "extendedKeyUsage=serverAuth\n"
                   "subjectAltName=IP:127.0.0.1,DNS:localhost\n",
                   error)
        || !writeFile(clientExt,
                      "basicConstraints=CA:FALSE\n"
                      "keyUsage=critical,digitalSignature,keyEncipherment\n"
                      "extendedKeyUsage=clientAuth\n",
                      error))
        return std::nullopt;

    const QString days = QStringLiteral("2");
    // With -x509, req writes a self-signed certificate instead of a request. CA:TRUE and
    // keyCertSign are what allow it to sign the leaves.
    if (!runOpenssl(
            QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + newKey(keyType)
                + QStringList{QStringLiteral("-keyout"), c.caKey, QStringLiteral("-out"), c.caCertificate,
                              QStringLiteral("-subj"), QStringLiteral("/CN=Quillon Test CA"), QStringLiteral("-addext"),
                              QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
                              QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-days"), days},
            error))
        return std::nullopt;

    struct Leaf
    {
        QString certificate;
        QString key;
        QString subject;
        QString extensions;
        QString serial;
    };
    // The serial numbers differ because certificates from one issuer must be told apart by them.
    const Leaf leaves[] = {
        {c.serverCertificate, c.serverKey, QStringLiteral("/CN=localhost"), serverExt, QStringLiteral("2")},
        {c.clientCertificate, c.clientKey, QStringLiteral("/CN=Quillon Test Client"), clientExt, QStringLiteral("3")},
    };
    for (const Leaf& leaf : leaves) {
        const QString request = leaf.certificate + QStringLiteral(".csr");
        // Each leaf takes two steps: a new key with a signing request, then the certificate signed
        // by the CA. The || skips signing if the request failed. Extensions are given at signing,
        // through -extfile, because the request carries none.
        if (!runOpenssl(QStringList{QStringLiteral("req")} + newKey(keyType)
                            + QStringList{QStringLiteral("-keyout"), leaf.key, QStringLiteral("-out"), request,
                                          QStringLiteral("-subj"), leaf.subject},
                        error)
            || !runOpenssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), request,
                            QStringLiteral("-CA"), c.caCertificate, QStringLiteral("-CAkey"), c.caKey,
                            QStringLiteral("-set_serial"), leaf.serial, QStringLiteral("-days"), days,
                            QStringLiteral("-extfile"), leaf.extensions, QStringLiteral("-out"), leaf.certificate},
                           error))
            return std::nullopt;
    }
    return c;
}

} // namespace TestSupport
