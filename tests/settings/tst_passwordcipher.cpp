/*
 * Checks PasswordCipher from both sides: texts assembled here byte by byte must decrypt, and texts
 * it encrypts must come apart into the same layout. That layout is a version byte, a flags byte
 * and a scrambled block with a random byte, an optional check and the payload. The helpers redo
 * the format without calling the class, so a mistake made alike in its encrypt and decrypt paths
 * would still show. Further tests cover damaged input, a missing key and the key file, whose key
 * must stay the same from one load to the next.
 */
#include "reception/web/PasswordCipher.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The eight bytes all differ, so taking them in the wrong order shows up in the results.
constexpr quint64 TestKey = 0x0123456789ABCDEFull;

// Builds a cipher text by hand: version, flags, then random byte + check + payload chained with the key.
QByteArray handBuilt(quint64 key, char version, char flags, char randomByte, const QByteArray& check,
                     const QByteArray& payload)
{
    QByteArray block = QByteArray(1, randomByte) + check + payload;
    char previous = 0;
    for (qsizetype i = 0; i < block.size(); ++i) {
        // Key bytes are used from the lowest up and repeat after eight. With TestKey, random byte
        // 0x5a xor 0xef gives 0xb5, and that 0xb5 goes into the next byte together with 0xcd.
        block[i] = char(block[i] ^ char((key >> (8 * (i % 8))) & 0xff) ^ previous);
        previous = block[i];
    }
    return QByteArray(1, version) + flags + block;
}

QByteArray crc(const QByteArray& data)
{
    const quint16 c = qChecksum(data, Qt::ChecksumIso3309);
    // High byte first: 0x906e becomes 90 6e. The explicit length below keeps a zero byte in the
    // array.
    const char bytes[2] = {char(c >> 8), char(c & 0xff)};
    return QByteArray(bytes, 2);
}

QByteArray unscrambledBlock(quint64 key, const QByteArray& cipher)
{
    QByteArray block = cipher.mid(2);
    char previous = 0;
    for (qsizetype i = 0; i < block.size(); ++i) {
        // The chain runs over scrambled bytes, so this one is kept before block[i] is overwritten.
        const char c = block[i];
        block[i] = char(c ^ char((key >> (8 * (i % 8))) & 0xff) ^ previous);
        previous = c;
    }
    return block;
}

bool userOnly(const QString& fileName)
{
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    // An empty permission set passes too, so the caller checks first that the file exists.
    return (QFile::permissions(fileName) & others) == 0;
}

} // namespace

// QtTest runs the private slots in declaration order; a slot ending in _data supplies the rows for
// the slot of the same name without it.
class TestPasswordCipher final : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void checksumOfTheStandard();
    void decryptsHandBuiltTexts_data();
    void decryptsHandBuiltTexts();
    void encryptedLayout();
    void roundTrip_data();
    void roundTrip();
    void saltMakesTextsDiffer();
    void rejects_data();
    void rejects();
    void shortInputGivesEmptyWithoutWarning();
    void noKey();
    void skipsForeignCharacters();
    void keyFile();
    void damagedKeyFileIsKept();
};

void TestPasswordCipher::checksumOfTheStandard()
{
    // 0x906e is the published check value of CRC-16/X-25 for these nine digits. The hand-built
    // texts rely on crc() being right.
    QCOMPARE(crc("123456789"), QByteArray("\x90\x6E", 2));
}

void TestPasswordCipher::decryptsHandBuiltTexts_data()
{
    QTest::addColumn<QByteArray>("cipher");
    QTest::addColumn<QByteArray>("plain");
    const QByteArray pw = "pa\xc3\x9f-w0rd";
    const QByteArray longPw(200, 'x');
    const QByteArray packed = qCompress(longPw, 9);
    const QByteArray sha1 = QCryptographicHash::hash(pw, QCryptographicHash::Sha1);
    QTest::newRow("0x02 CRC") << handBuilt(TestKey, 3, 0x02, char(0x5a), crc(pw), pw) << pw;
    // The check covers the packed bytes, not the password they unpack to.
    QTest::newRow("0x03 CRC, compressed") << handBuilt(TestKey, 3, 0x03, char(0xff), crc(packed), packed) << longPw;
    QTest::newRow("0x04 SHA-1") << handBuilt(TestKey, 3, 0x04, 0x00, sha1, pw) << pw;
    // Both check flags are set but only two check bytes are present, so looking for a SHA-1 would
    // eat into the payload.
    QTest::newRow("0x06 only the CRC counts") << handBuilt(TestKey, 3, 0x06, 0x11, crc(pw), pw) << pw;
    QTest::newRow("0x00 no check") << handBuilt(TestKey, 3, 0x00, 0x22, {}, pw) << pw;
    QTest::newRow("empty password") << handBuilt(TestKey, 3, 0x02, 0x33, crc({}), {}) << QByteArray();
}

void TestPasswordCipher::decryptsHandBuiltTexts()
{
    QFETCH(QByteArray, cipher);
    QFETCH(QByteArray, plain);
    PasswordCipher c(TestKey);
    QCOMPARE(c.decryptToByteArray(cipher), plain);
    QCOMPARE(c.lastError(), int(PasswordCipher::NoError));
    QCOMPARE(c.decryptToString(QString::fromLatin1(cipher.toBase64())), QString::fromUtf8(plain));
}

void TestPasswordCipher::encryptedLayout()
{
    PasswordCipher c(TestKey);
    const QByteArray cipher = c.encryptToByteArray(QByteArray("secret"));
    // Header 2, random byte 1, CRC 2 and payload 6 make 11 bytes, so a short password stays
    // uncompressed.
    QCOMPARE(cipher.size(), 2 + 1 + 2 + 6);
    QCOMPARE(cipher.at(0), char(0x03));
    QCOMPARE(cipher.at(1), char(0x02));
    const QByteArray block = unscrambledBlock(TestKey, cipher);
    QCOMPARE(block.mid(1, 2), crc("secret"));
    QCOMPARE(block.mid(3), QByteArray("secret"));
}

void TestPasswordCipher::roundTrip_data()
{
    QTest::addColumn<QString>("plain");
    QTest::addColumn<int>("flags");
    QTest::newRow("empty") << QString() << 0x02;
    QTest::newRow("one byte") << QStringLiteral("x") << 0x02;
    QTest::newRow("13 bytes") << QStringLiteral("1234567890abc") << 0x02;
    QTest::newRow("non-ASCII") << QStringLiteral("Пароль-密码-é") << 0x02;
    // 300 equal letters shrink when packed, so flag 0x01 joins 0x02.
    QTest::newRow("long repetitive") << QString(300, u'a') << 0x03;
}

void TestPasswordCipher::roundTrip()
{
    QFETCH(QString, plain);
    QFETCH(int, flags);
    PasswordCipher c(TestKey);
    const QString text = c.encryptToString(plain);
    QVERIFY(!text.isEmpty());
    QVERIFY(text != plain);
    QCOMPARE(QByteArray::fromBase64(text.toLatin1()).at(1), char(flags));
    // A fresh object shows that decrypting needs nothing but the key and the text.
    QCOMPARE(PasswordCipher(TestKey).decryptToString(text), plain);
}

void TestPasswordCipher::saltMakesTextsDiffer()
{
    PasswordCipher c(TestKey);
    QSet<QString> texts;
    for (int i = 0; i < 16; ++i) {
        const QString text = c.encryptToString(QStringLiteral("same"));
        QCOMPARE(c.decryptToString(text), QStringLiteral("same"));
        texts.insert(text);
    }
    // One random byte allows at most 256 texts per password, so some may coincide; a single
    // difference is enough.
    QVERIFY(texts.size() > 1);
}

void TestPasswordCipher::rejects_data()
{
    QTest::addColumn<QByteArray>("cipher");
    QTest::addColumn<quint64>("key");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("warning");
    PasswordCipher c(TestKey);
    QByteArray tampered = c.encryptToByteArray(QByteArray("password"));
    // Nothing is chained after the last byte, so only the last payload byte decodes wrongly, by
    // one bit.
    tampered[tampered.size() - 1] = char(tampered.back() ^ 0x01);
    QByteArray otherVersion = c.encryptToByteArray(QByteArray("password"));
    otherVersion[0] = 0x02;
    QTest::newRow("tampered") << tampered << TestKey << int(PasswordCipher::IntegrityFailed) << QByteArray();
    // Xor 0x100 changes key byte 1, which serves block bytes 1 and 9: the first CRC byte and the
    // seventh letter.
    QTest::newRow("wrong key") << handBuilt(TestKey, 3, 0x02, 0x44, crc("password"), "password") << (TestKey ^ 0x100)
                               << int(PasswordCipher::IntegrityFailed) << QByteArray();
    QTest::newRow("CRC cut short") << handBuilt(TestKey, 3, 0x02, 0x01, "\x01", {}) << TestKey
                                   << int(PasswordCipher::IntegrityFailed) << QByteArray();
    // One byte less than the 20 of a SHA-1.
    QTest::newRow("SHA-1 cut short") << handBuilt(TestKey, 3, 0x04, 0x01, QByteArray(19, 'h'), {}) << TestKey
                                     << int(PasswordCipher::IntegrityFailed) << QByteArray();
    QTest::newRow("other version") << otherVersion << TestKey << int(PasswordCipher::UnknownVersion)
                                   << QByteArray("Invalid version or not a cyphertext.");
}

void TestPasswordCipher::rejects()
{
    QFETCH(QByteArray, cipher);
    QFETCH(quint64, key);
    QFETCH(int, error);
    QFETCH(QByteArray, warning);
    // An announced message that never arrives fails the test, so rows without a warning must not
    // announce one.
    if (!warning.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, warning.constData());
    PasswordCipher c(key);
    QCOMPARE(c.decryptToByteArray(cipher), QByteArray());
    QCOMPARE(c.lastError(), error);
}

void TestPasswordCipher::shortInputGivesEmptyWithoutWarning()
{
    PasswordCipher c(TestKey);
    QTest::ignoreMessage(QtWarningMsg, "Invalid version or not a cyphertext.");
    // This decodes to three zero bytes, long enough for the version to be examined and refused.
    c.decryptToString(QStringLiteral("AAAA"));
    QCOMPARE(c.lastError(), int(PasswordCipher::UnknownVersion));
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    QCOMPARE(c.decryptToString(QStringLiteral("AwI=")), QString()); // two bytes
    QCOMPARE(c.lastError(), int(PasswordCipher::UnknownVersion)); // left as it was
}

void TestPasswordCipher::noKey()
{
    PasswordCipher c;
    QVERIFY(!c.hasKey());
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QCOMPARE(c.encryptToString(QStringLiteral("pw")), QString());
    QCOMPARE(c.lastError(), int(PasswordCipher::NoKeySet));
    // Each ignoreMessage() call covers one message, so the second attempt needs its own.
    QTest::ignoreMessage(QtWarningMsg, "No key set.");
    QCOMPARE(c.decryptToString(PasswordCipher(TestKey).encryptToString(QStringLiteral("pw"))), QString());
    QCOMPARE(c.lastError(), int(PasswordCipher::NoKeySet));
}

void TestPasswordCipher::skipsForeignCharacters()
{
    PasswordCipher c(TestKey);
    QString text = c.encryptToString(QStringLiteral("hunter2"));
    // The later position goes first, so the insertion at 1 cannot shift it.
    text.insert(4, QStringLiteral("\n*"));
    text.insert(1, u' ');
    QCOMPARE(c.decryptToString(text), QStringLiteral("hunter2"));
}

void TestPasswordCipher::keyFile()
{
    QTemporaryDir dir;
    // Neither folder exists yet, so creating the key has to create them as well.
    const QString file = dir.filePath(QStringLiteral("conf/quillon/password.key"));
    quint64 first = 0;
    QVERIFY(PasswordCipher::loadOrCreateKey(file, &first));
    QVERIFY(QFile::exists(file));
    QVERIFY(userOnly(file));
    quint64 again = 0;
    QVERIFY(PasswordCipher::loadOrCreateKey(file, &again));
    QCOMPARE(again, first);

    // A text written under the stored key reads back with the key loaded in a later run.
    const QString text = PasswordCipher(first).encryptToString(QStringLiteral("pw"));
    QCOMPARE(PasswordCipher(again).decryptToString(text), QStringLiteral("pw"));

    QTemporaryDir other;
    quint64 second = 0;
    // A second new file gets a key of its own, which rules out a fixed built-in key.
    QVERIFY(PasswordCipher::loadOrCreateKey(other.filePath(QStringLiteral("password.key")), &second));
    QVERIFY(second != first);
}

void TestPasswordCipher::damagedKeyFileIsKept()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("password.key"));
    {
        // The enclosing block closes the file, so its content is on disk before the loader reads
        // it.
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a key\n");
    }
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Password key file .* is damaged")));
    quint64 key = 0;
    QVERIFY(!PasswordCipher::loadOrCreateKey(file, &key));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Overwriting the file would make texts encrypted under its former key unreadable.
    QCOMPARE(f.readAll(), QByteArray("not a key\n"));
}

QTEST_GUILESS_MAIN(TestPasswordCipher)
#include "tst_passwordcipher.moc"
