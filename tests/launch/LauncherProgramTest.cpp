#include <gtest/gtest.h>
#include <unistd.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <set>

#include "LaunchProbe.h"

using namespace launchtest;

namespace {

struct Finished {
    // Stays -1 when the program can't start, crashes or runs past 60 seconds, so such a run never
    // matches an expected code.
    int exitCode = -1;
    QString output;
};

Finished Execute(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Brings standard error into output, where the dynamic loader's complaint about a missing
    // library appears.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Finished result;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) return result;
    result.exitCode = process.exitCode();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

TEST(LauncherProgramTest, ExitCodesOfTheLauncher) {
    ScratchDir dir;
    const std::string out = dir.File("out");
    const std::string script = dir.Script("write.sh", "echo \"$1\" > " + out);
    const struct {
        QStringList arguments;
        int exitCode;
        bool starts;
        bool needsRoot;
    } cases[] = {
        {{}, 0, false, false},
        {{"-E"}, 0, false, false},
        {{"-N", ""}, 0, false, false},
        {{"-N", Q(script), "ran"}, 1, true, false},
        {{"plain", Q(script), "ran"}, 1, true, false},
        {{"-E", Q(script), "ran"}, 1, true, true},  // already root: started directly
        {{"-N", "/nonexistent/program"}, 0, false, false},
        {{"-N", Q(script), QString(259, 'a')}, 0, false, false},
        {{"-N", Q(script), "ran", QString(259, 'd')}, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').left(80).toStdString());
        if (c.needsRoot && ::geteuid() != 0) continue;
        std::filesystem::remove(out);
        const Finished finished = Execute(TOVASTART_PROGRAM, c.arguments);
        EXPECT_EQ(c.exitCode, finished.exitCode);
        // Only a missing program explains itself; what starts, or cannot, is told by the exit code.
        const bool noProgram = c.arguments.size() < 2 || c.arguments[1].isEmpty();
        EXPECT_EQ(noProgram, finished.output.startsWith("Usage: ")) << finished.output.toStdString();
        if (c.starts) {
            EXPECT_EQ("ran\n", WaitForFile(out).value_or("(none)"));
        } else {
            EXPECT_TRUE(StaysAbsent(out));
        }
    }
}

// The library's dynamic symbols: exactly the two functions under the version node, which is what the
// launcher binds to.
TEST(LauncherProgramTest, TheLibraryExportsTwoFunctionsAndTheLauncherBindsToThem) {
    Finished exported = Execute("nm", {"-D", "--defined-only", TOVAHOOK_LIBRARY});
    ASSERT_EQ(0, exported.exitCode) << exported.output.toStdString();
    std::set<std::string> names;
    for (const QString& line : exported.output.split('\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(' ', Qt::SkipEmptyParts);
        // A symbol line has three fields: address, type and name. Type A is the entry for the
        // version node itself, not a function.
        if (fields.size() == 3 && fields[1] != "A") names.insert(fields[2].toStdString());
    }
    EXPECT_EQ((std::set<std::string>{"LaunchElevated@@TOVAHOOK_1", "LaunchNonElevated@@TOVAHOOK_1"}), names);

    Finished imported = Execute("nm", {"-D", "--undefined-only", TOVASTART_PROGRAM});
    ASSERT_EQ(0, imported.exitCode);
    // nm shows a reference with a single "@", while the default version of a definition above has
    // "@@".
    EXPECT_TRUE(imported.output.contains("LaunchElevated@TOVAHOOK_1"));
    EXPECT_TRUE(imported.output.contains("LaunchNonElevated@TOVAHOOK_1"));
}

TEST(LauncherProgramTest, InstalledLauncherFindsTheLibraryBesideItAndCannotStartWithout) {
    ScratchDir prefix;
    Finished install = Execute(CMAKE_COMMAND, {"--install", LAUNCH_BUILD_DIR, "--prefix", Q(prefix.Path()),
                                               "--component", "launch"});
    ASSERT_EQ(0, install.exitCode) << install.output.toStdString();
    const std::string library = prefix.File("lib/libTovahook64.so");
    const std::string launcher = prefix.File("bin/Tovastart64");
    ASSERT_TRUE(std::filesystem::exists(library));
    ASSERT_TRUE(std::filesystem::exists(launcher));

    const std::string out = prefix.File("out");
    const std::string script = prefix.Script("write.sh", "echo ran > " + out);
    EXPECT_EQ(1, Execute(Q(launcher), {"-N", Q(script)}).exitCode);
    EXPECT_TRUE(WaitForFile(out));

    std::filesystem::remove(library);
    Finished without = Execute(Q(launcher), {"-N", Q(script)});
    // The loader exits with 127 when a needed library is missing, before main runs. A launcher
    // that could still find another copy, such as the one in the build folder, would not fail
    // here.
    EXPECT_EQ(127, without.exitCode);
    EXPECT_TRUE(without.output.contains("libTovahook64.so")) << without.output.toStdString();
}

}  // namespace
