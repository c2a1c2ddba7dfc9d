/*
 * Decodes Base64 through a 256-entry table built at compile time. The decoder first measures the
 * valid prefix with the same table, then reads only inside it, so its loops need no check for
 * invalid characters.
 */
#include "http/Base64.h"

#include <array>
#include <cstdint>

namespace {

constexpr int8_t kInvalid = -1;

constexpr std::array<int8_t, 256> MakeDecodeTable() {
    std::array<int8_t, 256> table{};
    // Zero is the value of 'A', so unused entries need a distinct marker.
    table.fill(kInvalid);
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = int8_t(i);
    return table;
}

constexpr std::array<int8_t, 256> kDecodeTable = MakeDecodeTable();

// The index must lie in the alphabet prefix: kInvalid would convert to 0xFFFFFFFF and spoil the
// whole group.
uint32_t SextetAt(std::string_view text, size_t index) {
    return uint32_t(kDecodeTable[static_cast<unsigned char>(text[index])]);
}

}  // namespace

size_t Base64AlphabetPrefix(std::string_view text) {
    size_t count = 0;
    while (count < text.size() && kDecodeTable[static_cast<unsigned char>(text[count])] != kInvalid) ++count;
    return count;
}

size_t DecodeBase64(std::string_view text, std::span<char> output) {
    const size_t characters = Base64AlphabetPrefix(text);
    size_t written = 0;
    // Bytes beyond the output's end are dropped; the mask lets callers pass shifted groups as they
    // are.
    auto put = [&](uint32_t byte) {
        if (written < output.size()) output[written++] = char(byte & 0xFF);
    };
    size_t i = 0;
    for (; i + 4 <= characters; i += 4) {
        // "TWFu" is 19, 22, 5, 46, which packs to 0x4D616E, the bytes "Man".
        const uint32_t bits = SextetAt(text, i) << 18 | SextetAt(text, i + 1) << 12 |
                              SextetAt(text, i + 2) << 6 | SextetAt(text, i + 3);
        put(bits >> 16);
        put(bits >> 8);
        put(bits);
    }
    const size_t rest = characters - i;
    // One leftover character holds just 6 bits, too few for a byte.
    if (rest >= 2) {
        const uint32_t bits = SextetAt(text, i) << 18 | SextetAt(text, i + 1) << 12 |
                              (rest == 3 ? SextetAt(text, i + 2) << 6 : 0);
        put(bits >> 16);
        if (rest == 3) put(bits >> 8);
    }
    return written;
}
