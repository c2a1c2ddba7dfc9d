#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace {

using Switch = CommandLine::Switch;

TEST(CommandLine, InstallerSwitchPrecedence) {
    struct Case {
        QStringList arguments;
        Switch expected;
        bool startHidden;
    } cases[] = {
        {{"-ADDFIREWALL", "-UNINSTALL"}, Switch::AddFirewall, false},
        {{"-uninstall", "removefirewall"}, Switch::RemoveFirewall, false},
        {{"-REMOVEFIREWALL"}, Switch::RemoveFirewall, false},
        {{"/start", "-Uninstall"}, Switch::Uninstall, true},
        {{"/START"}, Switch::None, true},
        {{}, Switch::None, false},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
        EXPECT_TRUE(parsed.error.isEmpty()) << qPrintable(c.arguments.join(' '));
        EXPECT_EQ(parsed.line.installerSwitch, c.expected) << qPrintable(c.arguments.join(' '));
        EXPECT_EQ(parsed.line.startHidden, c.startHidden) << qPrintable(c.arguments.join(' '));
    }
}

TEST(CommandLine, SwitchesAreWholeArgumentsAndOptionValuesAreNotSwitches) {
    // A folder whose name holds a switch text must not uninstall anything.
    ParsedCommandLine parsed = ParseCommandLine({"--folder", "/home/a/-UNINSTALL", "--user", "-uninstall"});
    ASSERT_TRUE(parsed.error.isEmpty());
    EXPECT_EQ(parsed.line.installerSwitch, Switch::None);
    EXPECT_EQ(*parsed.line.folder, "/home/a/-UNINSTALL");
    EXPECT_EQ(*parsed.line.user, "-uninstall");

    EXPECT_FALSE(ParseCommandLine({"x-UNINSTALL"}).error.isEmpty());
    EXPECT_FALSE(ParseCommandLine({"/STARTING"}).error.isEmpty());
}

TEST(CommandLine, Options) {
    const ParsedCommandLine parsed =
        ParseCommandLine({"--headless", "--user=u", "--password-stdin", "--port", "38204", "--autostart", "OFF"});
    ASSERT_TRUE(parsed.error.isEmpty()) << qPrintable(parsed.error);
    EXPECT_TRUE(parsed.line.headless);
    EXPECT_EQ(*parsed.line.user, "u");
    EXPECT_TRUE(parsed.line.passwordFromStdin);
    EXPECT_EQ(*parsed.line.port, 38204);
    EXPECT_EQ(*parsed.line.autostart, false);
    EXPECT_TRUE(parsed.line.Configures());
    EXPECT_FALSE(ParseCommandLine({"--headless"}).line.Configures());
}

TEST(CommandLine, BadValuesAreRefusedWithTheirReason) {
    struct Case {
        QStringList arguments;
        const char* mentions;
    } cases[] = {
        {{"--port", "0"}, "--port"},       {{"--port", "70000"}, "--port"}, {{"--port", "abc"}, "abc"},
        {{"--port", "12x"}, "12x"},        {{"--port"}, "needs a value"},   {{"--autostart", "yes"}, "yes"},
        {{"--bogus"}, "unknown argument"}, {{"--user"}, "--user"},
    };
    for (const Case& c : cases) {
        const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
        EXPECT_TRUE(parsed.error.contains(QLatin1String(c.mentions))) << qPrintable(parsed.error);
    }
}

}  // namespace
