#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>

#include "http/UrlPath.h"

namespace {

constexpr std::string_view kShared = "/home/ann/Vellumport Shared";

TEST(UrlPathTest, TargetMapsUnderTheSharedFolderOrIsRefused) {
    const std::optional<std::string> refused;
    const auto local = [](std::string_view path) {
        return std::optional(std::string(kShared) + std::string(path));
    };
    const struct {
        std::string_view target;
        std::optional<std::string> expected;
    } cases[] = {
        {"/a%20b.txt", local("/a b.txt")},
        {"/Photos/IMG_1.JPG", local("/Photos/IMG_1.JPG")},
        {"/", local("/")},  // the folder itself; answering it is the caller's business
        {"/.dir", local("/.dir")},
        {"/a.txt?x=1&y=/../..", local("/a.txt")},  // the query is cut off before anything else
        {"/a%3Fb", local("/a?b")},
        {"/a%2fb", local("/a/b")},
        {"/%E4%B8%AD.txt", local("/\xE4\xB8\xAD.txt")},
        {"/a+b", local("/a+b")},
        {"/..\\x", local("/..\\x")},  // a backslash is an ordinary file name character here
        {"/./a", local("/./a")},
        {"/...", local("/...")},
        {"/a..b/..c", local("/a..b/..c")},
        {"/..", refused},
        {"/../", refused},
        {"/a/../b", refused},
        {"/a/..", refused},
        {"/%2e%2e/etc/passwd", refused},
        {"/%2E%2E", refused},
        {"/a/..%2fb", refused},
        {"/a%2f..", refused},
        {"/%00x", refused},
        {std::string_view("/a\0b", 4), refused},
        {"/%zz", refused},
        {"/a%4", refused},
        {"/a%4g", refused},
        {"/%", refused},
        {"a.txt", refused},  // joined without a separator it would name a file beside the folder
        {"", refused},
        {"?x", refused},
        {"%2fa", refused},
    };
    for (const auto& c : cases) EXPECT_EQ(MapRequestTarget(kShared, c.target), c.expected) << c.target;
}

TEST(UrlPathTest, LocalPathMustStayBelowPathMax) {
    const size_t longest = PATH_MAX - 1 - kShared.size();  // room for the terminating zero byte
    const std::string fits = "/" + std::string(longest - 1, 'a');
    EXPECT_TRUE(MapRequestTarget(kShared, fits).has_value());
    EXPECT_EQ(MapRequestTarget(kShared, fits + "a"), std::nullopt);
    EXPECT_EQ(DecodeUrlPath("/" + std::string(PATH_MAX - 1, 'a')), "");
}

TEST(UrlPathTest, DecodedPathKeepsTheLeadingSlashAndIsEmptyOnFailure) {
    EXPECT_EQ(DecodeUrlPath("/a%20b/c?q"), "/a b/c");
    EXPECT_EQ(DecodeUrlPath("/a/../b"), "/a/../b");  // refusing parent segments is the mapping's job
    EXPECT_EQ(DecodeUrlPath("/%zz"), "");
    EXPECT_EQ(DecodeUrlPath("x"), "");
}

}  // namespace
