/*
 * Turns a password into hexadecimal Blowfish blocks and back, under the key from PasswordKey.h.
 * Encoding and decoding share one block routine, which leaves padding to its callers. Input that
 * cannot be a stored password decodes to an empty text, never to an error.
 */
#include "app/PasswordCipher.h"

#include <nettle/blowfish.h>

#include "PasswordKey.h"

namespace {

constexpr int kMaxStoredHexDigits = 512;
constexpr int kMaxPasswordBytes = 64;

// Reverses the bytes inside each 4-byte half: 1 2 3 4 5 6 7 8 becomes 4 3 2 1 8 7 6 5. A second
// call restores the block.
void SwapHalves(uint8_t* block) {
    std::swap(block[0], block[3]);
    std::swap(block[1], block[2]);
    std::swap(block[4], block[7]);
    std::swap(block[5], block[6]);
}

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

// Hexadecimal to bytes; an odd-length text reads as if a "0" stood in front. Empty on a non-hex digit.
QByteArray FromHex(QString hex) {
    if (hex.size() % 2) hex.prepend(QLatin1Char('0'));
    QByteArray bytes(hex.size() / 2, '\0');
    for (int i = 0; i < bytes.size(); ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return {};
        bytes[i] = char(high << 4 | low);
    }
    return bytes;
}

QByteArray PasswordKeyBytes() {
    return QByteArray(kPasswordKey);
}

}  // namespace

// Works on a copy of `blocks`. Bytes after the last whole block come back unchanged, so callers
// pad first.
QByteArray BlowfishEcbLittleEndian(const QByteArray& key, const QByteArray& blocks, bool encrypt) {
    blowfish_ctx ctx;
    blowfish_set_key(&ctx, size_t(key.size()), reinterpret_cast<const uint8_t*>(key.constData()));
    QByteArray out = blocks;
    auto* data = reinterpret_cast<uint8_t*>(out.data());
    // nettle reads each half big-endian; the stored form reads them little-endian.
    for (qsizetype at = 0; at + BLOWFISH_BLOCK_SIZE <= out.size(); at += BLOWFISH_BLOCK_SIZE) {
        uint8_t* block = data + at;
        SwapHalves(block);
        if (encrypt)
            blowfish_encrypt(&ctx, BLOWFISH_BLOCK_SIZE, block, block);
        else
            blowfish_decrypt(&ctx, BLOWFISH_BLOCK_SIZE, block, block);
        SwapHalves(block);
    }
    return out;
}

QString EncodePassword(const QString& password) {
    const QByteArray text = password.toUtf8();
    QByteArray plain;
    plain.append(char(uint8_t(text.size())));
    plain.append(text);
    // The outer remainder avoids a needless block: a 7-byte password plus its length byte fills 8
    // and gets no padding, a 3-byte one makes 4 and gets 4 zeros.
    plain.append((BLOWFISH_BLOCK_SIZE - plain.size() % BLOWFISH_BLOCK_SIZE) % BLOWFISH_BLOCK_SIZE, '\0');
    return QString::fromLatin1(BlowfishEcbLittleEndian(PasswordKeyBytes(), plain, true).toHex().toUpper());
}

QString DecodePassword(const QString& stored) {
    if (stored.isEmpty() || stored.size() > kMaxStoredHexDigits) return {};
    QByteArray bytes = FromHex(stored);
    if (bytes.isEmpty()) return {};
    bytes.append((BLOWFISH_BLOCK_SIZE - bytes.size() % BLOWFISH_BLOCK_SIZE) % BLOWFISH_BLOCK_SIZE, '\0');
    const QByteArray plain = BlowfishEcbLittleEndian(PasswordKeyBytes(), bytes, false);
    const int length = uint8_t(plain[0]);
    // A text that merely looks hexadecimal deciphers to arbitrary bytes; a first byte of 64 or
    // more gives it away.
    if (length >= kMaxPasswordBytes) return {};
    return QString::fromUtf8(plain.mid(1, length));
}
