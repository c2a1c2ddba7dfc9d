#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/StagingFolder.h"

namespace {

void Touch(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

TEST(StagingFolder, FilesAreDeletedThenTheFolder) {
    QTemporaryDir shared;
    const QString staging = StagingFolderPath(shared.path());
    ASSERT_TRUE(QDir().mkpath(staging + "/upload"));
    Touch(staging + "/upload/half.jpg.part");
    Touch(staging + "/.hidden.part");
    Touch(staging + "/b.part");
    Touch(shared.path() + "/keep.txt");

    CleanStagingFolder(shared.path());
    // A sub-folder is not descended into and keeps the folder alive.
    EXPECT_TRUE(QFile::exists(staging + "/upload/half.jpg.part"));
    EXPECT_FALSE(QFile::exists(staging + "/.hidden.part"));
    EXPECT_FALSE(QFile::exists(staging + "/b.part"));

    ASSERT_TRUE(QDir(staging + "/upload").removeRecursively());
    Touch(staging + "/c.part");
    CleanStagingFolder(shared.path());
    EXPECT_FALSE(QFile::exists(staging));
    EXPECT_TRUE(QFile::exists(shared.path() + "/keep.txt"));
}

TEST(StagingFolder, LinkedFolderIsNotFollowed) {
    QTemporaryDir shared, outside;
    Touch(outside.path() + "/precious");
    ASSERT_TRUE(QFile::link(outside.path(), StagingFolderPath(shared.path())));
    CleanStagingFolder(shared.path());
    EXPECT_TRUE(QFile::exists(outside.path() + "/precious"));
}

}  // namespace
