/*
 * Pins down a lenient Base64 decoder that stops at the first character it does not know and keeps
 * what it has decoded so far. The tests cover the bytes produced, the length of the valid prefix
 * and the limit set by the output buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "http/Base64.h"

namespace {

std::string Decode(std::string_view text) {
    // Four characters give at most three bytes, so a buffer as long as the text is large enough;
    // the returned count then trims it.
    std::string output(text.size(), '\0');
    output.resize(DecodeBase64(text, output));
    return output;
}

TEST(Base64Test, DecodesUpToTheFirstCharacterOutsideTheAlphabet) {
    const struct {
        std::string_view text;
        std::string_view bytes;
    } cases[] = {
        {"", ""},
        {"Zg", "f"},
        {"Zm8", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg", "foob"},
        {"Zm9vYmE", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"Zm9vY", "foo"},  // a single trailing character gives nothing
        {"Z", ""},
        {"Zg==Zm9v", "f"},  // padding ends the text
        {"Zm 9v", "f"},
        {"-_8A", ""},  // the URL-safe alphabet is not ours
        {"+/+/", "\xfb\xff\xbf"},
        {std::string_view("AAAA\0Zg", 7), std::string_view("\0\0\0", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.text), c.bytes) << c.text;
}

TEST(Base64Test, AlphabetPrefixCountsOnlyAlphabetCharacters) {
    EXPECT_EQ(Base64AlphabetPrefix("Zm9v=="), 4u);
    EXPECT_EQ(Base64AlphabetPrefix("az09+/\xc3"), 6u);
    EXPECT_EQ(Base64AlphabetPrefix(" Zm9v"), 0u);
}

TEST(Base64Test, NeverWritesPastTheOutput) {
    // The x bytes show any write past the two-byte span: only "fo" may replace them.
    char output[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(DecodeBase64("Zm9vYmFy", std::span<char>(output, 2)), 2u);
    EXPECT_EQ(std::string_view(output, 4), "foxx");
}

}  // namespace
