// Log files named in shared folders: only a file of this user's own, under its only name, is written.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "platform/OwnFileAppend.h"

namespace {

// Gives the bytes Qt itself uses for a file name, so the POSIX calls below reach the same file as
// the QFile ones.
std::string Native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Each case puts something different at the same log path and asks for it to be opened. The victim
// file is read again after refusals too, so a refusal that comes only after a write is caught.
TEST(OwnFileAppend, OnlyThisUsersOwnFileUnderItsOnlyNameIsOpened) {
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim.txt");
    const QString path = dir.filePath("access.log");
    // Null where the account does not exist; the case that needs it then reports that it cannot be
    // made.
    const passwd* nobody = ::getpwnam("nobody");
    const struct {
        const char* name;
        std::function<bool()> prepare;  // false: the case cannot be made here
        const char* reason;             // nullptr: opened
    } cases[] = {
        {"new file", [] { return true; }, nullptr},
        {"own file",
         [&] {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) &&
                    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
         },
         nullptr},
        {"link to a file", [&] { return QFile::link(victim, path); }, "it is a symbolic link"},
        {"second name of a file", [&] { return ::link(Native(victim).c_str(), Native(path).c_str()) == 0; },
         "it has other names (hard links)"},
        {"pipe", [&] { return ::mkfifo(Native(path).c_str(), 0666) == 0; }, "it is not a regular file"},
        {"another user's file",
         [&] {
             // Only root may give a file away. The checks run left to right, so `nobody` is used
             // only when it is not null.
             return ::geteuid() == 0 && nobody && QFile(path).open(QIODevice::WriteOnly) &&
                    ::chown(Native(path).c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
         },
         "it belongs to another user"},
        {"missing folder", [&] { return true; }, "No such file or directory"},
    };
    for (const auto& c : cases) {
        // Clears what the last case left, removing a link and not its target; otherwise making the
        // next link or pipe would fail because the name exists.
        QFile::remove(path);
        {
            // Written afresh each round, so damage from one case cannot show in the next. The
            // inner block closes the file, which flushes the text before the test goes on.
            QFile file(victim);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("precious\n");
        }
        if (!c.prepare()) {
            std::printf("skipped: %s (needs root and the account nobody)\n", c.name);
            continue;
        }
        // This case is recognized by its name, so renaming it in the table would also change the
        // path it tests.
        const std::string target =
            std::string(c.name) == "missing folder" ? Native(dir.filePath("no/log")) : Native(path);
        std::string reason;
        const int fd = OpenOwnFileForAppend(target, reason);
        if (c.reason) {
            EXPECT_EQ(fd, -1) << c.name;
            EXPECT_EQ(reason, c.reason) << c.name;
        } else {
            ASSERT_GE(fd, 0) << c.name << ": " << reason;
            EXPECT_EQ(::write(fd, "line\n", 5), 5) << c.name;
            ::close(fd);
            struct stat info {};
            ASSERT_EQ(::stat(target.c_str(), &info), 0);
            // The mask keeps the group and other bits: 0600 gives 0, while 0640 would give 040 and
            // fail.
            EXPECT_EQ(info.st_mode & 0077, 0u) << c.name << ": the log is the owner's alone";
        }
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), "precious\n") << c.name << ": another file was written";
    }
}

}  // namespace
