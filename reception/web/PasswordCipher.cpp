/*
 * Turns passwords into scrambled bytes or Base64 text and back, and looks after the 64-bit key
 * this needs. Encryption optionally compresses, prefixes a checksum and a random byte, then runs
 * an XOR chain over the whole block; decryption undoes these steps in reverse, guided by the flags
 * byte in the data. The string overloads only convert and hand over to the byte array versions. A
 * key has to be set first: without one both directions return an empty result and record NoKeySet.
 * The key comes from a file that is created on first use and shared by later runs.
 */
#include "reception/web/PasswordCipher.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <cstdlib>

namespace {

// The flag bits combine in the second byte of the output: a compressed payload with a CRC gives
// 0x03. Encryption here never sets FlagSha1, but decryption still accepts it.
constexpr char Version = 0x03;
constexpr char FlagCompressed = 0x01;
constexpr char FlagCrc = 0x02;
constexpr char FlagSha1 = 0x04;
constexpr int Sha1Size = 20;

enum CompressionMode { CompressAuto = 1 };
enum IntegrityMode { IntegrityCrc = 1 };

// High byte first, so a CRC of 0xABCD is stored as AB CD. Both directions use this function, which
// keeps the byte order consistent.
QByteArray crcBytes(const QByteArray& data)
{
    const quint16 crc = qChecksum(data, Qt::ChecksumIso3309);
    QByteArray out(2, Qt::Uninitialized);
    out[0] = char(crc >> 8);
    out[1] = char(crc & 0xff);
    return out;
}

// Expects exactly 16 hex digits once surrounding whitespace, such as the final newline, is
// trimmed. Use the key only when this returns true, since a failed conversion still writes to it.
bool parseKey(const QByteArray& text, quint64* key)
{
    const QByteArray hex = text.trimmed();
    if (hex.size() != 16)
        return false;
    bool ok = false;
    *key = hex.toULongLong(&ok, 16);
    return ok;
}

} // namespace

PasswordCipher::PasswordCipher()
    : m_compressionMode(CompressAuto)
    , m_integrityMode(IntegrityCrc)
{
    std::srand(unsigned(QDateTime::currentMSecsSinceEpoch() & 0xffff));
}

PasswordCipher::PasswordCipher(quint64 key)
    : PasswordCipher()
{
    setKey(key);
}

void PasswordCipher::setKey(quint64 key)
{
    m_key = key;
    splitKey();
}

// Lowest byte first: key 0x0102030405060708 gives parts 08, 07, and so on up to 01. Stored
// passwords depend on this order. The parts being non-empty is also what marks a key as set, so a
// key of 0 counts as one.
void PasswordCipher::splitKey()
{
    m_keyParts.resize(8);
    for (int i = 0; i < 8; ++i)
        m_keyParts[i] = char((m_key >> (8 * i)) & 0xff);
}

QByteArray PasswordCipher::encryptToByteArray(const QByteArray& plain)
{
    if (m_keyParts.isEmpty()) {
        qWarning("No key set.");
        m_lastError = NoKeySet;
        return {};
    }
    char flags = 0;
    QByteArray payload = plain;
    if (m_compressionMode == CompressAuto) {
        const QByteArray compressed = qCompress(payload, 9);
        // qCompress adds a length header and zlib framing, so short passwords usually grow; they
        // then stay as they are and the flag stays clear.
        if (compressed.size() < payload.size()) {
            payload = compressed;
            flags |= FlagCompressed;
        }
    }
    QByteArray block;
    block.reserve(1 + 2 + payload.size());
    block += char(std::rand() & 0xff);
    if (m_integrityMode == IntegrityCrc) {
        flags |= FlagCrc;
        // The CRC covers the payload as stored, after compression, so decryption can check it
        // before unpacking.
        block += crcBytes(payload);
    }
    block += payload;

    // Each output byte feeds into the next, so the leading random byte alters everything after it.
    // With key parts 08 and 07, bytes 41 10 become 41^08^00 = 49, then 10^07^49 = 5E.
    char previous = 0;
    for (qsizetype i = 0; i < block.size(); ++i) {
        block[i] = char(block[i] ^ m_keyParts[i % 8] ^ previous);
        previous = block[i];
    }
    m_lastError = NoError;
    return QByteArray(1, Version) + flags + block;
}

QByteArray PasswordCipher::encryptToByteArray(const QString& plain)
{
    return encryptToByteArray(plain.toUtf8());
}

QString PasswordCipher::encryptToString(const QString& plain)
{
    return encryptToString(plain.toUtf8());
}

QString PasswordCipher::encryptToString(const QByteArray& plain)
{
    return QString::fromLatin1(encryptToByteArray(plain).toBase64());
}

QByteArray PasswordCipher::decryptToByteArray(const QByteArray& cipher)
{
    if (m_keyParts.isEmpty()) {
        qWarning("No key set.");
        m_lastError = NoKeySet;
        return {};
    }
    if (cipher.size() < 3)
        return {};
    if (cipher.at(0) != Version) {
        m_lastError = UnknownVersion;
        qWarning("Invalid version or not a cyphertext.");
        return {};
    }
    const char flags = cipher.at(1);
    QByteArray block = cipher.mid(2);
    // The chain runs on the scrambled bytes, so the original byte is kept before it is
    // overwritten. Bytes 49 5E with key parts 08 and 07 give 41 10 again.
    char previous = 0;
    for (qsizetype i = 0; i < block.size(); ++i) {
        const char c = block.at(i);
        block[i] = char(c ^ m_keyParts[i % 8] ^ previous);
        previous = c;
    }
    block.remove(0, 1); // the random byte

    QByteArray payload;
    // The flags in the data decide which check applies, not m_integrityMode, which only steers
    // encryption.
    if (flags & FlagCrc) {
        if (block.size() < 2) {
            m_lastError = IntegrityFailed;
            return {};
        }
        payload = block.mid(2);
        if (crcBytes(payload) != block.left(2)) {
            m_lastError = IntegrityFailed;
            return {};
        }
    } else if (flags & FlagSha1) {
        if (block.size() < Sha1Size) {
            m_lastError = IntegrityFailed;
            return {};
        }
        payload = block.mid(Sha1Size);
        if (QCryptographicHash::hash(payload, QCryptographicHash::Sha1) != block.left(Sha1Size)) {
            m_lastError = IntegrityFailed;
            return {};
        }
    } else {
        payload = block;
    }
    if (flags & FlagCompressed)
        payload = qUncompress(payload);
    m_lastError = NoError;
    return payload;
}

QByteArray PasswordCipher::decryptToByteArray(const QString& cipherText)
{
    return decryptToByteArray(QByteArray::fromBase64(cipherText.toLatin1()));
}

QString PasswordCipher::decryptToString(const QString& cipherText)
{
    return QString::fromUtf8(decryptToByteArray(cipherText));
}

QString PasswordCipher::decryptToString(const QByteArray& cipher)
{
    return QString::fromUtf8(decryptToByteArray(cipher));
}

QString PasswordCipher::defaultKeyFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Orvana/quillon/password.key");
}

bool PasswordCipher::loadOrCreateKey(const QString& fileName, quint64* key)
{
    QFile existing(fileName);
    if (existing.open(QIODevice::ReadOnly)) {
        if (parseKey(existing.read(64), key))
            return true;
        qWarning("Password key file %s is damaged: remembered web passwords cannot be read.",
                 qPrintable(QDir::toNativeSeparators(fileName)));
        return false;
    }
    // An existing file that cannot be opened is left alone, as is a damaged one above: a new key
    // could not unscramble the passwords stored under the old one.
    if (existing.exists()) {
        qWarning("Cannot read the password key file %s.", qPrintable(QDir::toNativeSeparators(fileName)));
        return false;
    }

    // Written aside and moved into place without replacing, so two first starts agree on one key.
    const QString dir = QFileInfo(fileName).absolutePath();
    // Placed in the target's own directory so that the rename stays within one file system.
    // Nothing is created until open(), which is why mkpath() can still come first below.
    QTemporaryFile temp(dir + QStringLiteral("/password.key.XXXXXX"));
    const quint64 fresh = QRandomGenerator::system()->generate64();
    if (QDir().mkpath(dir) && temp.open()) {
        // Padded because parseKey() insists on 16 digits: 0x1a2b is written as 0000000000001a2b.
        temp.write(QByteArray::number(fresh, 16).rightJustified(16, '0') + '\n');
        if (temp.flush() && temp.rename(fileName)) {
            // The object follows the file to its new name, so without this its destructor would
            // delete the key just stored.
            temp.setAutoRemove(false);
            *key = fresh;
            return true;
        }
    }
    // The rename also fails when another process has stored its key meanwhile; that key is then
    // adopted and the fresh one dropped.
    QFile winner(fileName);
    if (winner.open(QIODevice::ReadOnly) && parseKey(winner.read(64), key))
        return true;
    qWarning("Cannot store the password key in %s: web passwords cannot be remembered.",
             qPrintable(QDir::toNativeSeparators(fileName)));
    return false;
}

PasswordCipher& passwordCipher()
{
    // Runs once per process. If no key can be loaded the cipher stays without one, and the file is
    // not tried again.
    static PasswordCipher cipher = [] {
        quint64 key = 0;
        return PasswordCipher::loadOrCreateKey(PasswordCipher::defaultKeyFile(), &key) ? PasswordCipher(key)
                                                                                       : PasswordCipher();
    }();
    return cipher;
}
