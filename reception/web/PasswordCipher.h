#pragma once

#include <QByteArray>
#include <QString>

// Reversible scrambling of the web passwords kept in the settings store: a version byte (0x03), a
// flags byte, then one random byte, a CRC-16 and the (possibly compressed) UTF-8 payload, XOR-chained
// with a 64-bit key, written as Base64. Every failure gives an empty result.
class PasswordCipher final
{
public:
    enum Error { NoError = 0, NoKeySet = 1, UnknownVersion = 2, IntegrityFailed = 3 };

    PasswordCipher();
    explicit PasswordCipher(quint64 key);

    void setKey(quint64 key);
    bool hasKey() const { return !m_keyParts.isEmpty(); }

    QByteArray encryptToByteArray(const QByteArray& plain);
    QByteArray encryptToByteArray(const QString& plain);
    QString encryptToString(const QString& plain);
    QString encryptToString(const QByteArray& plain);

    QByteArray decryptToByteArray(const QByteArray& cipher);
    QByteArray decryptToByteArray(const QString& cipherText);
    QString decryptToString(const QString& cipherText);
    QString decryptToString(const QByteArray& cipher);

    int lastError() const { return m_lastError; }

    // Where the installation keeps its key: a user-only file in the application's configuration
    // directory, apart from the settings store (which may be exported).
    static QString defaultKeyFile();
    // Reads the key from fileName, or makes a random one and stores it there (mode 0600) when the
    // file does not exist yet. Returns false, with a warning, when neither works.
    static bool loadOrCreateKey(const QString& fileName, quint64* key);

private:
    void splitKey();

    quint64 m_key = 0;
    QByteArray m_keyParts;
    int m_compressionMode;
    int m_integrityMode;
    int m_lastError = NoError;
};

// The process-wide cipher, keyed from defaultKeyFile() on first use. Reading the key never touches
// the settings store, so it may run before the command line has chosen the store. GUI thread only.
PasswordCipher& passwordCipher();
