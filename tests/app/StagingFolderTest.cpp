/*
 * Runs CleanStagingFolder on temporary folders and checks which files survive. Touch sets file
 * times relative to the fixed kNow, which is also passed in as the current time, so results do not
 * depend on the clock.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/StagingFolder.h"

namespace {

constexpr std::time_t kNow = 1'800'000'000;
constexpr std::time_t kDay = 24 * 60 * 60;

// A file last written at `written`.
void Touch(const QString& path, std::time_t written = kNow) {
    // The file must exist before utimensat can stamp it; a failed ASSERT leaves only this helper,
    // not the calling test.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const timespec times[2] = {{written, 0}, {written, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

TEST(StagingFolder, WhatNoPhoneWillContinueIsDeletedThenTheEmptyFolder) {
    QTemporaryDir shared;
    const QString staging = StagingFolderPath(shared.path());
    ASSERT_TRUE(QDir().mkpath(staging + "/upload"));
    Touch(staging + "/upload/half.jpg.part", kNow - 2 * kDay);
    Touch(staging + "/.hidden.part", kNow - 2 * kDay);
    Touch(staging + "/old.part", kNow - kDay - 1);
    Touch(staging + "/old.part.ranges", kNow - kDay - 1);
    // Exactly one day old with a .ranges file 60 seconds old, this pair stays, while old.part, one
    // second older, goes.
    Touch(staging + "/recent.part", kNow - kDay);
    Touch(staging + "/recent.part.ranges", kNow - 60);
    Touch(staging + "/whole.part", kNow - 60);
    Touch(shared.path() + "/keep.txt", kNow - 9 * kDay);

    CleanStagingFolder(shared.path(), kNow);
    // A sub-folder is not descended into.
    EXPECT_TRUE(QFile::exists(staging + "/upload/half.jpg.part"));
    EXPECT_FALSE(QFile::exists(staging + "/.hidden.part"));
    EXPECT_FALSE(QFile::exists(staging + "/old.part"));
    EXPECT_FALSE(QFile::exists(staging + "/old.part.ranges"));
    EXPECT_TRUE(QFile::exists(staging + "/recent.part")) << "a phone may still continue it";
    EXPECT_TRUE(QFile::exists(staging + "/recent.part.ranges"));
    EXPECT_FALSE(QFile::exists(staging + "/whole.part")) << "a whole file is never continued";

    ASSERT_TRUE(QDir(staging + "/upload").removeRecursively());
    // By now recent.part is three days old and its .ranges file over two, so both go; with upload
    // removed as well, the folder is empty and can go too.
    CleanStagingFolder(shared.path(), kNow + 2 * kDay);
    EXPECT_FALSE(QFile::exists(staging));
    EXPECT_TRUE(QFile::exists(shared.path() + "/keep.txt"));
}

TEST(StagingFolder, LinkedFolderIsNotFollowed) {
    QTemporaryDir shared, outside;
    // Old enough to be deleted if the link were followed.
    Touch(outside.path() + "/precious", kNow - 9 * kDay);
    ASSERT_TRUE(QFile::link(outside.path(), StagingFolderPath(shared.path())));
    CleanStagingFolder(shared.path(), kNow);
    EXPECT_TRUE(QFile::exists(outside.path() + "/precious"));
}

}  // namespace
