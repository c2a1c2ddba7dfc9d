#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "http/images/ThumbnailCache.h"

namespace {

namespace fs = std::filesystem;

class ThumbnailCacheTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = fs::temp_directory_path().string() + "/thumbnail-cache-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        folder_ = root_ + "/cache/vellumport-server";
    }
    void TearDown() override { fs::remove_all(root_); }

    // A picture of `bytes` bytes made in the cache's folder, as the picture maker makes one.
    static std::string Made(ThumbnailCache& cache, size_t bytes, char fill = 'p') {
        const std::string path = cache.NewFile();
        std::ofstream(path, std::ios::binary) << std::string(bytes, fill);
        return path;
    }
    std::set<std::string> Kept() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.insert(entry.path().filename().string());
        return names;
    }
    static std::string Content(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string root_;
    std::string folder_;
};

// Every part of what a picture is made from names a different picture; the key is one plain file name.
TEST_F(ThumbnailCacheTest, KeyChangesWithEachPartOfTheSource) {
    struct stat base {};
    base.st_dev = 0x803;
    base.st_ino = 0x1234;
    base.st_size = 5000;
    base.st_mtim = {1700000000, 5};
    const std::string key = ThumbnailCache::KeyOf(base, "thumbnail", "image/jpeg");
    EXPECT_EQ(key.find('/'), std::string::npos);
    EXPECT_EQ(ThumbnailCache::KeyOf(base, "thumbnail", "image/jpeg"), key);
    struct stat other = base;
    other.st_dev = 0x804;
    std::set<std::string> keys{key, ThumbnailCache::KeyOf(other, "thumbnail", "image/jpeg")};
    other = base;
    other.st_ino = 0x1235;
    keys.insert(ThumbnailCache::KeyOf(other, "thumbnail", "image/jpeg"));
    other = base;
    other.st_size = 5001;
    keys.insert(ThumbnailCache::KeyOf(other, "thumbnail", "image/jpeg"));
    other = base;
    other.st_mtim.tv_sec += 1;
    keys.insert(ThumbnailCache::KeyOf(other, "thumbnail", "image/jpeg"));
    other = base;
    other.st_mtim.tv_nsec += 1;  // rewritten within the same second
    keys.insert(ThumbnailCache::KeyOf(other, "thumbnail", "image/jpeg"));
    keys.insert(ThumbnailCache::KeyOf(base, "small", "image/jpeg"));
    keys.insert(ThumbnailCache::KeyOf(base, "thumbnail", "image/png"));  // a hard link with another ending
    EXPECT_EQ(keys.size(), 8u);
    EXPECT_EQ(ThumbnailCache::KeyOf(base, "thumbnail", "image/../x").find('/'), std::string::npos);
}

// A kept picture is found with its bytes as made, also by the next run, which removes files left half made.
TEST_F(ThumbnailCacheTest, KeptPictureIsFoundAgainAlsoByTheNextRun) {
    std::string unfinished;
    {
        ThumbnailCache cache(folder_, 1 << 20);
        EXPECT_EQ(cache.Find("a"), "");
        const std::string made = Made(cache, 100, 'a');
        const std::string kept = cache.Keep(made, "a");
        ASSERT_FALSE(kept.empty());
        EXPECT_FALSE(fs::exists(made));
        EXPECT_EQ(cache.Find("a"), kept);
        EXPECT_EQ(Content(kept), std::string(100, 'a'));
        EXPECT_EQ(cache.Find("b"), "");
        unfinished = Made(cache, 10);
        EXPECT_EQ(fs::status(folder_).permissions() & fs::perms::all, fs::perms::owner_all);
    }
    ThumbnailCache next(folder_, 1 << 20);
    EXPECT_EQ(Content(next.Find("a")), std::string(100, 'a'));
    EXPECT_EQ(next.Bytes(), 100u);
    EXPECT_FALSE(fs::exists(unfinished));
}

// Over its capacity the cache removes the least recently used pictures first; a find counts as a use,
// and a picture bigger than the whole cache is not kept at all.
TEST_F(ThumbnailCacheTest, LeastRecentlyUsedGoFirst) {
    ThumbnailCache cache(folder_, 300);
    for (const char* key : {"a", "b", "c"}) ASSERT_FALSE(cache.Keep(Made(cache, 100), key).empty());
    EXPECT_FALSE(cache.Find("a").empty());
    ASSERT_FALSE(cache.Keep(Made(cache, 100), "d").empty());
    EXPECT_EQ(Kept(), (std::set<std::string>{"a", "c", "d"}));
    EXPECT_EQ(cache.Find("b"), "");
    ASSERT_FALSE(cache.Keep(Made(cache, 150), "e").empty());
    EXPECT_EQ(Kept(), (std::set<std::string>{"d", "e"}));
    EXPECT_EQ(cache.Bytes(), 250u);

    const std::string huge = Made(cache, 301);
    EXPECT_EQ(cache.Keep(huge, "f"), "");
    EXPECT_TRUE(fs::exists(huge)) << "left to its maker, who sends and deletes it";
    fs::remove(huge);
    EXPECT_EQ(Kept(), (std::set<std::string>{"d", "e"}));

    // Keeping again under a key replaces the picture and counts its bytes once.
    ASSERT_FALSE(cache.Keep(Made(cache, 50, 'n'), "d").empty());
    EXPECT_EQ(cache.Bytes(), 200u);
    EXPECT_EQ(Content(cache.Find("d")), std::string(50, 'n'));
}

// The next run removes the pictures used longest ago first, as the files' times record them.
TEST_F(ThumbnailCacheTest, NextRunRemovesThePicturesUsedLongestAgo) {
    {
        ThumbnailCache cache(folder_, 1000);
        for (const char* key : {"a", "b", "c"}) ASSERT_FALSE(cache.Keep(Made(cache, 100), key).empty());
        // Uses far apart in time, whatever the file system's clock resolution: "b" oldest, then "c", "a".
        const auto now = fs::file_time_type::clock::now();
        fs::last_write_time(folder_ + "/b", now - std::chrono::hours(3));
        fs::last_write_time(folder_ + "/c", now - std::chrono::hours(2));
        fs::last_write_time(folder_ + "/a", now - std::chrono::hours(1));
    }
    ThumbnailCache smaller(folder_, 150);
    EXPECT_EQ(smaller.Bytes(), 100u);
    EXPECT_EQ(Kept(), (std::set<std::string>{"a"}));
}

// A picture removed behind the cache's back is made again rather than answered with a missing file.
TEST_F(ThumbnailCacheTest, PictureRemovedFromTheFolderIsForgotten) {
    ThumbnailCache cache(folder_, 1000);
    const std::string kept = cache.Keep(Made(cache, 100), "a");
    ASSERT_FALSE(kept.empty());
    fs::remove(kept);
    EXPECT_EQ(cache.Find("a"), "");
    EXPECT_EQ(cache.Bytes(), 0u);
}

// A folder that cannot be made leaves the cache unused: nothing is found and nothing is kept.
TEST_F(ThumbnailCacheTest, UnusableFolderKeepsNothing) {
    std::ofstream(root_ + "/file") << "x";
    ThumbnailCache cache(root_ + "/file/vellumport-server", 1000);
    EXPECT_EQ(cache.NewFile(), "");
    EXPECT_EQ(cache.Find("a"), "");
    const std::string made = root_ + "/made";
    std::ofstream(made) << "picture";
    EXPECT_EQ(cache.Keep(made, "a"), "");
    EXPECT_TRUE(fs::exists(made));
}

}  // namespace
