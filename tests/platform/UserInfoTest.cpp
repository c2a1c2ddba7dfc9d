/*
 * Tests which folder is given as the parent of the user's documents folder, using a made-up home
 * and a user-dirs.dirs file rewritten for each case. SetUp redirects HOME and XDG_CONFIG_HOME, so
 * it has to run before DocumentsParent is asked.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "ScopedEnvironment.h"
#include "platform/UserInfo.h"

namespace {

// A home folder and an XDG configuration of the test's own; the caller's environment comes back after.
class DocumentsParentTest : public testing::Test {
protected:
    void SetUp() override {
        env_.Set("HOME", Home().toUtf8());
        env_.Set("XDG_CONFIG_HOME", dir_.filePath("config").toUtf8());
        // The config folder has to exist already, since SetDocumentsDir opens a file in it without
        // making the folder.
        ASSERT_TRUE(QDir().mkpath(Home()) && QDir().mkpath(dir_.filePath("config")));
    }
    QString Home() const { return dir_.filePath("home/ann"); }
    // What xdg-user-dirs writes.
    void SetDocumentsDir(const QString& value) {
        QFile file(dir_.filePath("config/user-dirs.dirs"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("XDG_DOCUMENTS_DIR=\"" + value.toUtf8() + "\"\n");
    }

    QTemporaryDir dir_;
    ScopedEnvironment env_;
};

TEST_F(DocumentsParentTest, HomeWhenTheDocumentsFolderIsGoneOrIsHomeItself) {
    // The only documents folder made below home. "$HOME/Gone" and "elsewhere/Documents" never
    // exist, so home is expected for both, while this one gives its parent "papers".
    ASSERT_TRUE(QDir().mkpath(Home() + "/papers/Documents"));
    const struct {
        QString documentsDir;
        QString parent;
    } cases[] = {
        {"$HOME/papers/Documents", Home() + "/papers"},
        {"$HOME/", Home()},
        {"$HOME", Home()},
        {"$HOME/Gone", Home()},
        {dir_.filePath("elsewhere/Documents"), Home()},
    };
    for (const auto& c : cases) {
        SetDocumentsDir(c.documentsDir);
        EXPECT_EQ(DocumentsParent(), c.parent) << qPrintable(c.documentsDir);
    }
}

}  // namespace
