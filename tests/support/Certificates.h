#pragma once

#include <QString>

#include <optional>

class QTemporaryDir;

namespace TestSupport {

// PEM files made at test time with the openssl program; no key is ever committed.
struct Certificates
{
    QString caCertificate;
    QString caKey;
    QString serverCertificate; // for 127.0.0.1 and localhost, signed by the CA
    QString serverKey;
    QString clientCertificate; // for client authentication, signed by the CA
    QString clientKey;
};

enum class KeyType { Rsa, Ec };

// Makes a CA, a server certificate and a client certificate in `dir`. Empty, with the reason in
// `error`, when openssl is missing or fails.
std::optional<Certificates> makeCertificates(const QTemporaryDir& dir, QString* error = nullptr,
                                             KeyType keyType = KeyType::Ec);

} // namespace TestSupport
