#include <gtest/gtest.h>

#include "PasswordKey.h"
#include "app/PasswordCipher.h"

namespace {

QByteArray Hex(const char* text) {
    return QByteArray::fromHex(text);
}

// The stored form reads block halves little-endian; the published vectors are written big-endian.
QByteArray SwapHalves(QByteArray block) {
    std::swap(block[0], block[3]);
    std::swap(block[1], block[2]);
    std::swap(block[4], block[7]);
    std::swap(block[5], block[6]);
    return block;
}

struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Published Blowfish test vectors (key, plaintext, ciphertext).
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
};

TEST(PasswordCipher, MatchesPublishedBlowfishVectors) {
    for (const Vector& v : kVectors) {
        const QByteArray cipher = BlowfishEcbLittleEndian(Hex(v.key), SwapHalves(Hex(v.plain)), true);
        EXPECT_EQ(SwapHalves(cipher).toHex().toUpper(), QByteArray(v.cipher)) << v.key;
        EXPECT_EQ(BlowfishEcbLittleEndian(Hex(v.key), cipher, false), SwapHalves(Hex(v.plain))) << v.key;
    }
}

TEST(PasswordCipher, StoredLengthFollowsTheBlockPadding) {
    EXPECT_EQ(EncodePassword(QStringLiteral("1234567")).size(), 16);  // length byte + 7 = one block
    EXPECT_EQ(EncodePassword(QStringLiteral("12345678")).size(), 32);
    EXPECT_EQ(EncodePassword(QString()).size(), 16);
    const QString stored = EncodePassword(QStringLiteral("secret"));
    EXPECT_EQ(stored, stored.toUpper());
    EXPECT_TRUE(QByteArray::fromHex(stored.toLatin1()).toHex().toUpper() == stored.toLatin1());
}

TEST(PasswordCipher, RoundTripsEveryLengthUpTo63) {
    QString password;
    for (int length = 0; length < 64; ++length) {
        EXPECT_EQ(DecodePassword(EncodePassword(password)), password) << length;
        password += QChar(u'a' + length % 26);
    }
    EXPECT_EQ(DecodePassword(EncodePassword(QStringLiteral("pässwörd"))), QStringLiteral("pässwörd"));
}

TEST(PasswordCipher, DecodingEdgeCases) {
    const QString stored = EncodePassword(QStringLiteral("abc"));
    // Lower-case digits read the same.
    EXPECT_EQ(DecodePassword(stored.toLower()), QStringLiteral("abc"));
    // An odd-length text reads as if a "0" stood in front.
    const QString withLeadingZero = QStringLiteral("0") + stored.mid(1);
    EXPECT_EQ(DecodePassword(withLeadingZero.mid(1)), DecodePassword(withLeadingZero));
    // A partial last block is completed with zero bytes.
    const QString twoBlocks = EncodePassword(QStringLiteral("abcdefghij"));
    EXPECT_EQ(DecodePassword(twoBlocks.left(20)),
              DecodePassword(twoBlocks.left(20) + QString(12, QLatin1Char('0'))));
    EXPECT_EQ(DecodePassword(twoBlocks.left(20)).left(7), QStringLiteral("abcdefg"));
    // Not a stored password: empty results.
    EXPECT_EQ(DecodePassword(QString()), QString());
    EXPECT_EQ(DecodePassword(QStringLiteral("plain text")), QString());
    EXPECT_EQ(DecodePassword(QString(513, QLatin1Char('0'))), QString());
    // 512 digits are still read (a long stored password with padding blocks behind it).
    EXPECT_EQ(DecodePassword(stored + QString(512 - stored.size(), QLatin1Char('0'))), QStringLiteral("abc"));
}

TEST(PasswordCipher, LengthByteOf64OrMoreDecodesToNothing) {
    // Encipher a block whose length byte is 64 and one whose length byte is 0.
    for (char length : {char(64), char(200), char(0)}) {
        QByteArray plain(8, 'x');
        plain[0] = length;
        const QString stored =
            QString::fromLatin1(BlowfishEcbLittleEndian(QByteArray(kPasswordKey), plain, true).toHex());
        EXPECT_EQ(DecodePassword(stored), QString()) << int(uint8_t(length));
    }
}

}  // namespace
