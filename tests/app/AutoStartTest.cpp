/*
 * Exercises the desktop autostart entry on real files in a temporary folder. ApplyAutoStart takes
 * the entry, the wanted state, whether there is an account, and the program path; it writes or
 * deletes the file and returns the state that results. The other tests write the entry directly or
 * plant a file by hand, and IsAutoStartEnabled then tells whether that entry counts as on.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/AutoStart.h"
#include "platform/AutoStartEntry.h"

namespace {

TEST(AutoStart, EntryStartsTheProgramHiddenAndIsRemovedAgain) {
    QTemporaryDir dir;
    // The "autostart" folder does not exist yet, so turning the entry on must also create its
    // parent folder.
    AutoStartEntry entry(dir.filePath(QStringLiteral("autostart/vellumport-server.desktop")));
    EXPECT_FALSE(IsAutoStartEnabled(entry));

    EXPECT_TRUE(
        ApplyAutoStart(entry, true, true, QStringLiteral("/opt/Vellumport Server/bin/VellumportServer")));
    EXPECT_TRUE(IsAutoStartEnabled(entry));
    EXPECT_EQ(entry.Command(), QStringLiteral("\"/opt/Vellumport Server/bin/VellumportServer\" /start"));

    QFile file(entry.FilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    file.close();

    // Turning off needs no program path. The false here is the resulting state, not a failure.
    EXPECT_FALSE(ApplyAutoStart(entry, false, true, QString()));
    EXPECT_FALSE(IsAutoStartEnabled(entry));
    EXPECT_FALSE(QFile::exists(entry.FilePath()));
}

TEST(AutoStart, NotTurnedOnWithoutAnAccount) {
    QTemporaryDir dir;
    AutoStartEntry entry(dir.filePath(QStringLiteral("vellumport-server.desktop")));
    EXPECT_FALSE(ApplyAutoStart(entry, true, false, QStringLiteral("/bin/true")));
    EXPECT_FALSE(QFile::exists(entry.FilePath()));
}

TEST(AutoStart, QuotingSurvivesAwkwardPaths) {
    QTemporaryDir dir;
    AutoStartEntry entry(dir.filePath(QStringLiteral("vellumport-server.desktop")));
    const QString path = QStringLiteral("/home/a \"b\"/$x/back\\slash/VellumportServer");
    ASSERT_TRUE(entry.Write(path, QStringLiteral("/start")));
    // Command() returns the text still escaped: inside the quotes a backslash precedes each quote,
    // dollar sign and backslash, while the argument stays unquoted.
    EXPECT_EQ(entry.Command(),
              QStringLiteral("\"/home/a \\\"b\\\"/\\$x/back\\\\slash/VellumportServer\" /start"));
}

TEST(AutoStart, EntryTheDesktopSwitchedOffOrWithoutCommandIsOff) {
    struct Case {
        const char* entry;
        bool on;
    } cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=\n", false},
        {"[Desktop Entry]\nExec=/bin/vp /start\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=/bin/vp /start\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=/bin/vp /start\nHidden = True\n", false},
        {"[Desktop Entry]\nExec=/bin/vp /start\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true},
        {"[Desktop Entry]\nExec=/bin/vp /start\n[Other]\nHidden=true\n", true},
        {"[Desktop Entry]\nExec=/bin/vp /start\nHiddenX=true\n", true},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("vellumport-server.desktop"));
    for (const Case& c : cases) {
        // WriteOnly truncates the file, so nothing of the previous case is left in it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.entry);
        file.close();
        EXPECT_EQ(IsAutoStartEnabled(AutoStartEntry(path)), c.on) << c.entry;
    }
}

}  // namespace
