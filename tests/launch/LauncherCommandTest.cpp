/*
 * Runs LauncherCommand inside the test process with two fake launch functions in place of the
 * library. The fakes append what they receive to calls and return answer, both shared by all tests
 * here. RunLauncher empties calls but leaves answer alone, so a test sets answer first, runs, then
 * inspects calls. Together the tests cover the choice of function, the returned code, empty
 * arguments and the length limit.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "LaunchProbe.h"
#include "launch/launcher/LauncherCommand.h"

using launchtest::U16;
using tovastart::LauncherCommand;

namespace {

// What the launcher handed to the library: which function, and each text or null.
struct Call {
    std::string function;
    std::optional<std::u16string> file, parameters, directory;
    bool processAsked = false;
};
std::vector<Call> calls;
int answer = 1;

// Copies the text, so the record doesn't depend on the pointer after the call. Null becomes
// nullopt while an empty text stays an empty string, which lets a test tell the two apart.
std::optional<std::u16string> Text(const char16_t* text) {
    return text ? std::optional<std::u16string>(text) : std::nullopt;
}
int FakeElevated(const char16_t* file, const char16_t* parameters, const char16_t* directory, int* process) {
    calls.push_back({"elevated", Text(file), Text(parameters), Text(directory), process != nullptr});
    return answer;
}
int FakeNonElevated(const char16_t* file, const char16_t* parameters, const char16_t* directory,
                    int* process) {
    calls.push_back({"non-elevated", Text(file), Text(parameters), Text(directory), process != nullptr});
    return answer;
}

int RunLauncher(std::vector<std::string> arguments) {
    calls.clear();
    arguments.insert(arguments.begin(), "Tovastart64");
    std::vector<const char*> argv;
    // The pointers refer to the strings in arguments, so they are taken only after the insert
    // above, which may move those strings.
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    return LauncherCommand::FromArguments(static_cast<int>(argv.size()), argv.data())
        .Run(FakeElevated, FakeNonElevated);
}

TEST(LauncherCommandTest, TheSwitchChoosesTheLaunchFunction) {
    // The elevated cases have "-" or "/" followed by E in either case, and "-Elevate" shows that
    // further letters don't matter. A bare "E", a doubled dash or a backslash falls to the
    // non-elevated function.
    const struct {
        const char* mode;
        const char* function;
    } cases[] = {
        {"-E", "elevated"},       {"-e", "elevated"},     {"/E", "elevated"},     {"/e", "elevated"},
        {"-Elevate", "elevated"}, {"-x", "non-elevated"}, {"/N", "non-elevated"}, {"-", "non-elevated"},
        {"E", "non-elevated"},    {"e", "non-elevated"},  {"", "non-elevated"},   {"--E", "non-elevated"},
        {"\\E", "non-elevated"},
    };
    answer = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(1, RunLauncher({c.mode, "/bin/true"}));
        // ASSERT rather than EXPECT, because calls[0] below must not be read from an empty vector.
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(c.function, calls[0].function);
        EXPECT_EQ(u"/bin/true", calls[0].file);
        EXPECT_FALSE(calls[0].processAsked);
    }
}

TEST(LauncherCommandTest, TheExitCodeIsTheLibrarysAnswerOrZeroWithoutAProgram) {
    for (int result : {0, 1}) {
        answer = result;
        EXPECT_EQ(result, RunLauncher({"-N", "prog"}));
        EXPECT_EQ(result, RunLauncher({"-E", "prog"}));
    }
    // With the fakes set to answer 1, a 0 below can only come from the launcher itself.
    answer = 1;
    const std::vector<std::vector<std::string>> nothing = {
        {}, {"-E"}, {"-N", ""}, {"-E", "", "params", "/tmp"}};
    for (const auto& arguments : nothing) {
        EXPECT_EQ(0, RunLauncher(arguments));
        EXPECT_TRUE(calls.empty());
    }
}

TEST(LauncherCommandTest, EmptyParametersAndDirectoryArePassedAsNull) {
    const struct {
        std::vector<std::string> arguments;
        std::optional<std::u16string> parameters, directory;
    } cases[] = {
        {{"-N", "prog"}, std::nullopt, std::nullopt},
        {{"-N", "prog", ""}, std::nullopt, std::nullopt},
        {{"-N", "prog", "", ""}, std::nullopt, std::nullopt},
        {{"-N", "prog", "", "/srv"}, std::nullopt, u"/srv"},
        {{"-N", "prog", "-v \"a b\""}, u"-v \"a b\"", std::nullopt},
        {{"-N", "prog", "x", "/srv", "ignored", "also ignored"}, u"x", u"/srv"},
    };
    answer = 1;
    for (const auto& c : cases) {
        RunLauncher(c.arguments);
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(c.parameters, calls[0].parameters);
        EXPECT_EQ(c.directory, calls[0].directory);
    }
}

TEST(LauncherCommandTest, ArgumentsOver258UnitsOrNotUtf8StartNothing) {
    answer = 1;
    const std::string clef = "\xF0\x9D\x84\x9E";  // two UTF-16 units
    std::string clefs129, clefs130;
    // 129 clefs are 258 units but 516 bytes, and must pass; 130 clefs are 260 units and must not.
    // This shows the limit counts UTF-16 units, neither bytes nor characters.
    for (int i = 0; i < 129; ++i) clefs129 += clef;
    clefs130 = clefs129 + clef;
    // The last literal is split because b, a and d are hex digits and would otherwise be read as
    // part of the \xFF escape.
    const struct {
        std::string text;
        bool fits;
    } texts[] = {
        {std::string(258, 'a'), true},
        {std::string(259, 'a'), false},
        {clefs129, true},
        {clefs130, false},
        {"\xFF"
         "bad",
         false},
    };
    for (const auto& t : texts) {
        for (int position = 0; position < 3; ++position) {
            // Position 0 is the program, which is argv[2] once RunLauncher has put the program
            // name in front, hence the + 2.
            SCOPED_TRACE(std::to_string(t.text.size()) + " bytes at position " +
                         std::to_string(position + 2));
            std::vector<std::string> arguments = {"-N", "prog", "params", "/dir"};
            arguments[position + 1] = t.text;
            EXPECT_EQ(t.fits ? 1 : 0, RunLauncher(arguments));
            ASSERT_EQ(t.fits ? 1u : 0u, calls.size());
            if (t.fits) {
                const std::optional<std::u16string> passed[] = {calls[0].file, calls[0].parameters,
                                                                calls[0].directory};
                EXPECT_EQ(U16(t.text), passed[position]);
            }
        }
    }
}

}  // namespace
