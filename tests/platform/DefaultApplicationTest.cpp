#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ScopedEnvironment.h"
#include "platform/DefaultApplication.h"

namespace {

// The real xdg-mime, in an XDG environment of the test's own: a desktop without a file manager answers
// "none", one with says which.
TEST(DefaultApplication, NamesTheFileManagerOrNone) {
    if (QStandardPaths::findExecutable("xdg-mime").isEmpty())
        GTEST_SKIP() << "skipped: xdg-mime is not installed";
    QTemporaryDir dir;
    ScopedEnvironment env;
    env.Set("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    env.Set("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    env.Set("XDG_DATA_DIRS", dir.filePath("system").toUtf8());
    env.Set("XDG_CURRENT_DESKTOP", std::nullopt);
    EXPECT_EQ(DefaultApplicationId("inode/directory"), QString());

    ASSERT_TRUE(QDir().mkpath(dir.filePath("config")));
    QFile list(dir.filePath("config/mimeapps.list"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\ninode/directory=test-files.desktop\n");
    list.close();
    ASSERT_TRUE(QDir().mkpath(dir.filePath("system/applications")));
    QFile entry(dir.filePath("system/applications/test-files.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Files\nExec=files %U\nMimeType=inode/directory;\n");
    entry.close();
    EXPECT_EQ(DefaultApplicationId("inode/directory"), QString("test-files.desktop"));
}

}  // namespace
